"""conftest.py: what every suite of the harness shares, to drive the real game from outside.

- run(): a command whose failure names the command and shows its output;
- scratch: a folder under /tmp that any user may enter (for games run as another user);
- OtherUser: run a program as an ordinary user, from a copy that user can reach;
- display: a private X server (scripts/xvfb-session) and an Xlib connection to it;
- game: starts the game in a folder on that display; its window, its first frame, its files and
  its exit status.

A suite whose every test skipped ends with 77, which ctest shows as skipped; the reasons are in
pytest's short summary (-rs).
"""
import os
import pwd
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("VELMORA_BUILD", ROOT / "build")).resolve()

# The colours of the board, as the game draws them.
COVERED = (40, 40, 100)
REVEALED = (20, 20, 60)
FLAGGED = (150, 70, 30)


class CommandFailed(AssertionError):
    """A command that ended badly: its words, its status and what it said."""


def run(args, *, check=True, timeout=600, **kwargs):
    """Runs a command to its end; its output in .stdout (stderr joined). A failure names the
    command and shows what it said."""
    kwargs.setdefault("stdout", subprocess.PIPE)
    kwargs.setdefault("stderr", subprocess.STDOUT)
    try:
        done = subprocess.run([str(a) for a in args], text=True, timeout=timeout, **kwargs)
    except subprocess.TimeoutExpired as expired:
        raise CommandFailed(f"{' '.join(map(str, args))}: still running after {timeout} s; "
                            f"it said:\n{expired.output or ''}") from None
    if check and done.returncode != 0:
        raise CommandFailed(f"{' '.join(map(str, args))}: status {done.returncode}; "
                            f"it said:\n{done.stdout or ''}{done.stderr or ''}")
    return done


def wait_until(check, limit=10.0, step=0.05):
    """Polls until check() gives something true, for at most `limit` seconds; its last value."""
    deadline = time.monotonic() + limit
    while True:
        value = check()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(step)


def need(*programs):
    """Skips the test, saying which, when a program is not installed."""
    missing = [p for p in programs if shutil.which(p) is None]
    if missing:
        pytest.skip(f"not installed: {' '.join(missing)}")


def new_scratch():
    """A fresh folder under /tmp, mode 0755: another user can enter it."""
    folder = Path(tempfile.mkdtemp(prefix="velmora-harness-", dir="/tmp"))
    folder.chmod(0o755)
    return folder


@pytest.fixture
def scratch():
    """A fresh folder under /tmp for one test, mode 0755, removed afterwards."""
    folder = new_scratch()
    yield folder
    shutil.rmtree(folder, ignore_errors=True)


@pytest.fixture(scope="module")
def module_scratch():
    """A fresh folder under /tmp shared by the tests of a module, removed afterwards."""
    folder = new_scratch()
    yield folder
    shutil.rmtree(folder, ignore_errors=True)


class OtherUser:
    """An ordinary user to run programs as when the tests run as root (root writes anywhere)."""

    def __init__(self, name):
        entry = pwd.getpwnam(name)
        self.name, self.uid, self.gid = name, entry.pw_uid, entry.pw_gid

    def prefix(self):
        """The words that run a command as this user."""
        return ["setpriv", f"--reuid={self.uid}", f"--regid={self.gid}", "--clear-groups"]

    def reachable(self, program, folder):
        """A copy of the program in the folder (which the user can enter), mode 0755. The build
        folder may sit where the user cannot go: a clone inside a private folder."""
        copy = Path(folder) / Path(program).name
        shutil.copy2(program, copy)
        copy.chmod(0o755)
        return copy

    def owns(self, path):
        os.chown(path, self.uid, self.gid)


class XSession:
    """A private X server: its display name and an Xlib connection for reading windows."""

    def __init__(self, size="1024x768"):
        need("Xvfb", "xdotool")
        from Xlib import display as xdisplay
        self.process = subprocess.Popen([ROOT / "scripts/xvfb-session", size],
                                        stdout=subprocess.PIPE, text=True)
        number = self.process.stdout.readline().strip()
        if not number:
            self.process.wait(timeout=5)
            raise CommandFailed(f"scripts/xvfb-session {size}: no display number "
                                f"(status {self.process.returncode})")
        self.name = f":{number}"
        self.x = xdisplay.Display(self.name)

    def env(self, extra=None):
        """The environment of a program on this display (no Wayland, no scale setting)."""
        env = {k: v for k, v in os.environ.items()
               if k not in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "VELMORA_SCALE", "GDK_SCALE")}
        env["DISPLAY"] = self.name
        env.update(extra or {})
        return env

    def xdotool(self, *args):
        return run(["xdotool", *args], env=self.env(), timeout=10)

    def windows_named(self, name):
        """The mapped top-level windows with that caption (read with Xlib: xdotool misses a
        name that is only a UTF8_STRING _NET_WM_NAME)."""
        from Xlib import X, error
        found = []
        for child in self.x.screen().root.query_tree().children:
            try:
                if child.get_wm_name() == name and \
                        child.get_attributes().map_state == X.IsViewable:
                    found.append(child)
            except error.XError:
                continue  # a window that went away between two requests
        return found

    def picture(self, window):
        """What a window shows now, as a PIL image; None when it cannot be read."""
        from PIL import Image
        from Xlib import X, error
        try:
            geometry = window.get_geometry()
            raw = window.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xFFFFFFFF)
        except error.XError:
            return None
        return Image.frombytes("RGB", (geometry.width, geometry.height), raw.data, "raw", "BGRX")

    def close_box(self, window):
        """Asks a window to close, as a window manager's close box does (WM_DELETE_WINDOW)."""
        from Xlib import X, protocol
        protocols = self.x.intern_atom("WM_PROTOCOLS")
        delete = self.x.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                             data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(event, event_mask=0)
        self.x.flush()

    def stop(self):
        self.x.close()
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


@pytest.fixture
def display():
    """A private X server of 1024 x 768 for one test."""
    session = XSession()
    yield session
    session.stop()


def first_frame_shown(picture):
    """True when a picture of the window is a first frame: the status bar's message box covered,
    the corner cell of the solved origin block open or flagged."""
    return picture is not None and picture.size == (270, 330) and \
        picture.getpixel((265, 285)) == COVERED and picture.getpixel((2, 2)) in (REVEALED, FLAGGED)


class Game:
    """One run of a game program: started in a folder on a display, stderr to a log."""

    def __init__(self, program, folder, session, args=(), env=None, prefix=(), log=None):
        self.folder, self.session = Path(folder), session
        self.log = Path(log or self.folder.parent / f"{self.folder.name}.log")
        with open(self.log, "ab") as out:
            self.process = subprocess.Popen([*prefix, str(program), *args], cwd=self.folder,
                                            env=session.env(env), stdin=subprocess.DEVNULL,
                                            stdout=out, stderr=subprocess.STDOUT)
        self.window = None

    def said(self):
        return self.log.read_text(errors="replace")

    def find_window(self, limit=10.0):
        """Waits for the game's window named Velmora; fails with what the game said."""
        windows = wait_until(lambda: self.session.windows_named("Velmora") or
                             (self.process.poll() is not None and ["gone"]), limit)
        assert windows and windows != ["gone"], \
            f"no window named Velmora (status {self.process.poll()}); the game said:\n{self.said()}"
        self.window = windows[0]
        return self.window

    def first_frame(self, limit=10.0):
        """The window's first frame, once it shows one."""
        if self.window is None:
            self.find_window()
        picture = wait_until(lambda: (lambda p: p if first_frame_shown(p) else None)(
            self.session.picture(self.window)), limit)
        assert picture is not None, "the window never showed a first frame"
        return picture

    def key(self, name):
        self.session.xdotool("key", "--window", str(self.window.id), name)

    def close(self, limit=10.0):
        """Closes the window as a close box does; the exit status."""
        self.session.close_box(self.window)
        return self.wait(limit)

    def wait(self, limit=10.0):
        """The exit status, waiting at most `limit` seconds; fails when the game goes on."""
        try:
            return self.process.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError(f"the game did not end within {limit} s; it said:\n{self.said()}")

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


@pytest.fixture
def games():
    """Starts games (games(program, folder, session, ...)); kills those still running at the end."""
    started = []

    def start(*args, **kwargs):
        game = Game(*args, **kwargs)
        started.append(game)
        return game
    yield start
    for game in started:
        game.kill()


def differing_pixels(a, b):
    """Pixels that differ between two pictures; every pixel when their sizes differ."""
    if a.size != b.size:
        return max(a.size[0] * a.size[1], b.size[0] * b.size[1])
    return sum(1 for p, q in zip(a.getdata(), b.getdata()) if p != q)


def progress(folder):
    """The progress file's text with its line ends as one space each ("9 9 0 0 50"), or None."""
    try:
        return " ".join((Path(folder) / "data.kx_ini").read_text().split("\n"))
    except FileNotFoundError:
        return None


def pytest_sessionfinish(session, exitstatus):
    """A suite where nothing ran but skips ends with 77: ctest then shows it as skipped."""
    reporter = session.config.pluginmanager.get_plugin("terminalreporter")
    if reporter is None or exitstatus != 0:
        return
    stats = reporter.stats
    if stats.get("skipped") and not stats.get("passed") and not stats.get("failed"):
        session.exitstatus = 77
