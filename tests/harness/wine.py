"""wine.py: what the Windows tests run Windows programs with.

- windows_build(): the Linux programs the tests use and the Windows build (scripts/build-windows);
- WineSession: a session of scripts/wine-session (a fresh Wine prefix, its one Wine server and a
  virtual X server), held open for as long as the fixture lives; a set-up step that fails is
  named with what it said;
- the X side shared by both kinds of window: find one by name, its size, its picture, a close as
  a close box asks for it.
"""
import io
import os
import platform
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest
from PIL import Image

from conftest import BUILD, ROOT, CommandFailed, run, wait_until

WINDOWS_BUILD = Path(os.environ.get("VELMORA_WINDOWS_BUILD", ROOT / "build-windows")).resolve()


def need_wine():
    """Skips, saying why, where Wine cannot run the Windows build."""
    if platform.machine() != "x86_64" or shutil.which("wine") is None or \
            shutil.which("x86_64-w64-mingw32-gcc-posix") is None:
        pytest.skip("Wine cannot run here (it needs an x86-64 machine, wine and MinGW-w64)")


def windows_build(*linux_targets):
    """Builds the Linux targets the tests use, then the Windows check programs, the game and its
    zip; the zip's path."""
    if not (BUILD / "CMakeCache.txt").exists():
        run(["cmake", "-S", ROOT, "-B", BUILD])
    run(["cmake", "--build", BUILD, "-j", "2", "--target", *linux_targets], timeout=1800)
    run([ROOT / "scripts/build-windows"], cwd=ROOT, timeout=3600,
        env={**os.environ, "VELMORA_WINDOWS_BUILD": str(WINDOWS_BUILD)})
    zips = sorted((WINDOWS_BUILD / "game").glob("velmora-*-win64.zip"),
                  key=lambda p: p.stat().st_mtime)
    assert zips, f"scripts/build-windows made no zip in {WINDOWS_BUILD / 'game'}"
    return zips[-1]


# What the session's shell hands over once its set-up has passed.
HANDED = ("wine_session_dir", "wine_session_boot_seconds", "DISPLAY", "WINEPREFIX", "WINEARCH",
          "WINEDEBUG", "WINEDLLOVERRIDES", "HOME")


class WineSession:
    """scripts/wine-session's session, run by a shell that waits for the end of its input and
    then stops it (wine_session_stop)."""

    def __init__(self, screen="640x480"):
        self.log = Path(tempfile.mkstemp(prefix="velmora-wine-session-", suffix=".log")[1])
        script = (f'set -u; . "{ROOT}/scripts/wine-session"; trap wine_session_stop EXIT; '
                  'wine_session_start || exit 1; '
                  f'for v in {" ".join(HANDED)}; do printf "%s=%s\\n" "$v" "${{!v}}"; done; '
                  'echo ready; exec 1>&-; cat >/dev/null')
        with open(self.log, "wb") as said:
            self.process = subprocess.Popen(["bash", "-c", script], stdin=subprocess.PIPE,
                                            stdout=subprocess.PIPE, stderr=said, text=True,
                                            env={**os.environ, "WINE_SESSION_SCREEN": screen})
        handed = {}
        for line in self.process.stdout:
            if line.strip() == "ready":
                break
            name, _, value = line.rstrip("\n").partition("=")
            handed[name] = value
        if set(handed) != set(HANDED):
            status = self.process.wait(timeout=900)
            said = self.said()
            self.log.unlink(missing_ok=True)
            raise CommandFailed("the Wine session's set-up (wine_session_start of "
                                f"scripts/wine-session): status {status}; it said:\n{said}")
        self.dir = Path(handed.pop("wine_session_dir"))
        self.boot_seconds = int(handed.pop("wine_session_boot_seconds"))
        self.display = handed["DISPLAY"]
        self.vars = handed

    def said(self):
        return self.log.read_text(errors="replace")

    def env(self, extra=None):
        env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
        env.update(self.vars)
        env.update(extra or {})
        return env

    def path(self, file):
        """The file's name as Windows programs see it."""
        return run(["winepath", "--windows", file], env=self.env(), stderr=subprocess.PIPE,
                   timeout=120).stdout.strip()

    def start(self, args, cwd, log):
        """A Windows program started in a folder, its output in the log."""
        with open(log, "ab") as out:
            return subprocess.Popen(["wine", *map(str, args)], cwd=cwd, env=self.env(),
                                    stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=subprocess.STDOUT)

    def stop(self):
        self.process.stdin.close()
        try:
            self.process.wait(timeout=900)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        finally:
            self.log.unlink(missing_ok=True)


class X:
    """Windows on an X display, through xdotool, xwd and the game's close_window tool."""

    def __init__(self, display):
        self.display = display

    def env(self):
        return {**os.environ, "DISPLAY": self.display}

    def xdotool(self, *args, check=True, timeout=10):
        return run(["xdotool", *map(str, args)], env=self.env(), timeout=timeout, check=check,
                   stderr=subprocess.DEVNULL)

    def find(self, process, name="Velmora", others=()):
        """The X window of the process's window of that name (not one of `others`), once it
        shows; None when the process ends first. A first start under Wine on a loaded machine
        can take long: ten minutes is a guard, not a time it should take."""
        found = wait_until(lambda: [w for w in self.visible(name) if w not in others] or
                           (process.poll() is not None and ["gone"]), 600, 0.1)
        return found[0] if found and found != ["gone"] else None

    def visible(self, name="Velmora"):
        """The visible windows of that name."""
        return self.xdotool("search", "--onlyvisible", "--name", f"^{name}$",
                            check=False).stdout.split()

    def size(self, window):
        """"W x H" of a window, as xdotool gives its geometry."""
        said = self.xdotool("getwindowgeometry", window).stdout
        for line in said.splitlines():
            if "Geometry:" in line:
                return line.split("Geometry:")[1].strip().replace("x", " x ")
        raise AssertionError(f"xdotool getwindowgeometry {window} said:\n{said}")

    def picture(self, window):
        """What the window shows, as an RGB picture."""
        shot = subprocess.run(f"xwd -id {window} -silent | convert xwd:- png:-", shell=True,
                              env=self.env(), capture_output=True, timeout=20)
        if shot.returncode != 0 or not shot.stdout:
            raise CommandFailed(f"xwd -id {window} | convert: status {shot.returncode}; it said:"
                                f"\n{shot.stderr.decode(errors='replace')}")
        return Image.open(io.BytesIO(shot.stdout)).convert("RGB")

    def close(self, window):
        """Asks the window to close, as a close box does (the game's tools/close_window)."""
        run([BUILD / "tools/close_window", window], env=self.env(), timeout=20)


def wait_status(process, limit):
    """The exit status, or None when the process still runs after `limit` seconds."""
    try:
        return process.wait(timeout=limit)
    except subprocess.TimeoutExpired:
        return None
