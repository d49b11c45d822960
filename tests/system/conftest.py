"""conftest.py: what every system suite shares, to drive the real game from outside through the
driver (tests/driver/velmora/).

- run(): a command whose failure names the command and shows its output; need(): a skip when a
  program is not installed;
- scratch, module_scratch: a folder under /tmp that any user may enter (for games run as another
  user), for one test or for a module;
- OtherUser: run a program as an ordinary user, from a copy that user can reach;
- display: a private X server (scripts/xvfb-session) and an Xlib connection to it, for one test;
- games: starts games (the driver's Game) in a folder on a display and kills those still running
  at the end; each has its window, its first frame, its keys, its close box and its exit status;
- differing_pixels(), progress(): two pictures compared, the progress file's text.
- FastMouse (the driver's): XTest moves and clicks in a window, at a mouse's rate.

A suite whose every test skipped ends with 77, which ctest shows as skipped; the reasons are in
pytest's short summary (-rs).
"""
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "driver"))
import velmora  # noqa: E402 (the driver of the real game, shared with bench/measure/*)
from velmora import (BUILD, COVERED, FLAGGED, REVEALED, ROOT,  # noqa: E402,F401 (for the suites)
                     FastMouse, first_frame_shown, wait_until)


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


OtherUser = velmora.OtherUser


# The X server of the tests, its windows and games on it: the driver's.
XSession = velmora.Xvfb
Game = velmora.Game


@pytest.fixture
def display():
    """A private X server of 1024 x 768 for one test."""
    need("Xvfb", "xdotool")
    session = XSession()
    yield session
    session.stop()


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
