"""wine.py: what the Windows tests run Windows programs with.

- windows_build(): the Linux programs the tests use and the Windows build (scripts/build-windows),
  or only its zip when the build is already done (VELMORA_WINDOWS_BUILT names its folder: CTest's
  set-up test windows_build, which runs this file, has built it for every Windows suite);
- WineSession: a session of scripts/wine-session (a fresh Wine prefix, its one Wine server and a
  virtual X server), held open for as long as the fixture lives; a set-up step that fails is
  named with what it said;
- X: the driver's X display (tests/driver/velmora.py) with windows named by their ids as
  xdotool takes them: found by name, their size, their picture, the close box.
"""
import os
import platform
import shutil
import sys
from pathlib import Path

import pytest

from conftest import BUILD, ROOT, CommandFailed, run
import velmora  # noqa: E402 (conftest puts the driver's folder on the path)

WINDOWS_BUILD = Path(os.environ.get("VELMORA_WINDOWS_BUILD", ROOT / "build-windows")).resolve()


def wine_missing():
    """Why Wine cannot run the Windows build here; None where it can."""
    if platform.machine() != "x86_64" or shutil.which("wine") is None or \
            shutil.which("x86_64-w64-mingw32-gcc-posix") is None:
        return "Wine cannot run here (it needs an x86-64 machine, wine and MinGW-w64)"
    return None


def need_wine():
    """Skips, saying why, where Wine cannot run the Windows build."""
    if wine_missing():
        pytest.skip(wine_missing())


def windows_build(*linux_targets):
    """Builds the Linux targets the tests use, then the Windows check programs, the game and its
    zip; the zip's path. Where the set-up test has built them already, only the zip's path."""
    if os.environ.get("VELMORA_WINDOWS_BUILT") != str(WINDOWS_BUILD):
        if not (BUILD / "CMakeCache.txt").exists():
            run(["cmake", "-S", ROOT, "-B", BUILD])
        if linux_targets:
            run(["cmake", "--build", BUILD, "-j", "2", "--target", *linux_targets],
                timeout=1800)
        run([ROOT / "scripts/build-windows"], cwd=ROOT, timeout=3600,
            env={**os.environ, "VELMORA_WINDOWS_BUILD": str(WINDOWS_BUILD)})
    zips = sorted((WINDOWS_BUILD / "game").glob("velmora-*-win64.zip"),
                  key=lambda p: p.stat().st_mtime)
    assert zips, f"scripts/build-windows made no zip in {WINDOWS_BUILD / 'game'}"
    return zips[-1]


# The Wine session is the driver's (tests/driver/velmora.py).
WineSession = velmora.WineSession


class X(velmora.X11):
    """Windows on an X display through the driver, named by their ids as xdotool takes them."""

    def xdotool(self, *args, check=True, timeout=10):
        return super().xdotool(*args, check=check, timeout=timeout)

    def find(self, process, name="Velmora", others=()):
        """The id of the process's window of that name (not one of `others`), once it shows;
        None when the process ends first. A first start under Wine on a loaded machine can take
        long: ten minutes is a guard, not a time it should take."""
        return velmora.first_window(lambda: [w for w in self.visible(name) if w not in others],
                                    process, 600, 0.1)

    def visible(self, name="Velmora"):
        """The ids of the visible windows of that name."""
        return [str(window.id) for window in self.windows_named(name)]

    def size(self, window):
        """"W x H" of a window."""
        return "{} x {}".format(*super().size(window))

    def picture(self, window):
        """What the window shows, as an RGB picture."""
        picture = super().picture(window)
        if picture is None:
            raise CommandFailed(f"the pixels of window {window} could not be read")
        return picture

    def close(self, window):
        """Asks the window to close, as a close box does."""
        self.close_box(window)


# The exit status, or None when the process still runs after `limit` seconds.
wait_status = velmora.status_within


if __name__ == "__main__":
    # CTest's set-up test windows_build: `wine.py LINUX_TARGET...` builds once what the Windows
    # suites use; 77 (a skip) where Wine cannot run them.
    if wine_missing():
        print(wine_missing())
        sys.exit(77)
    os.environ.pop("VELMORA_WINDOWS_BUILT", None)
    print(f"built: {windows_build(*sys.argv[1:])}")
