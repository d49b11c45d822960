"""wayland.py: what the Wayland tests drive the game with.

- WaylandSession: the driver's private sway (tests/driver/velmora/: scripts/wayland-session,
  its windows from the compositor's tree, grim, wtype, its output's mode and scale); a machine
  where sway cannot run skips, with sway's own reason;
- KWinSession: a private KWin on its virtual backend at a fractional scale (scripts/kwin-session),
  screenshots of its whole output (scripts/kwin-screenshot);
- WaylandGame (the driver's): a game on either session, found by its process, closed by the
  compositor;
- Pointer (the driver's): a virtual pointer (scripts/wayland-pointer), since neither has input
  devices;
- x11_first_frame_at: the same build's first frame on X11, to compare with.
"""
import io
import os
import re
import shutil
import subprocess
import sys
import time

import pytest
from PIL import Image

from conftest import (BUILD, ROOT, CommandFailed, Game, OtherUser, XSession, first_frame_shown,
                      run, wait_until)
import velmora  # noqa: E402 (conftest puts the driver's folder on the path)
from velmora import Pointer, Window, WaylandGame  # noqa: E402,F401 (for the suites)


class SkippedWhereItCannotRun:
    """A session of the driver's that skips the test, with the desktop's own reason, where the
    desktop cannot run here (its script ended with 77)."""

    def begin(self, *args):
        try:
            return super().begin(*args)
        except velmora.CannotRun as cannot:
            pytest.skip(str(cannot))


class WaylandSession(SkippedWhereItCannotRun, velmora.WaylandSession):
    """A private sway (the driver's); a sway that cannot run skips."""


class KWinSession(SkippedWhereItCannotRun, velmora.ScriptSession):
    """A private KWin at a fractional scale (scripts/kwin-session). Windows are found in
    screenshots of the whole output, whose desktop is black."""

    def __init__(self, folder, scale="1.5", size="1024x768"):
        self.runtime, self.display, self.bus, self.user = self.begin(
            folder, ("kwin_wayland", "dbus-daemon", "setpriv", "Xvfb", "xdotool"),
            ["kwin-session", "--size", size, "--scale", scale],
            ("XDG_RUNTIME_DIR", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
             "KWIN_SESSION_USER"), "KWin cannot run here")
        self.scale = float(scale)
        self.layout = tuple(int(n) for n in size.split("x"))
        # The screenshot service and the fake input answer only the session's own user, who
        # may not reach this checkout (a clone inside a private folder): the scripts they run
        # are copied where that user can read them.
        user = session_user(self)
        self.prefix = user.prefix() if user else []
        self.tools = folder / "kwin-tools"
        self.tools.mkdir()
        for name in ("kwin-screenshot", "wayland-pointer"):
            shutil.copy(ROOT / "scripts" / name, self.tools / name)
            (self.tools / name).chmod(0o755)

    def own_env(self):
        return {"XDG_RUNTIME_DIR": self.runtime, "WAYLAND_DISPLAY": self.display,
                "DBUS_SESSION_BUS_ADDRESS": self.bus}

    def screen(self):
        """The whole output at its own pixels (1536 x 1152 for 1024 x 768 at 1.5), as RGB."""
        # KWin makes its compositing anew when the output's scale changes, its screenshot
        # service with it: asked meanwhile, the service is not there for a moment.
        deadline = time.monotonic() + 5
        while True:
            done = subprocess.run([*self.prefix, sys.executable, self.tools / "kwin-screenshot"],
                                  env=self.env(), capture_output=True, timeout=20)
            if done.returncode == 0 or b"No such object path" not in done.stderr or \
                    time.monotonic() > deadline:
                break
            time.sleep(0.1)
        if done.returncode != 0:
            raise CommandFailed(f"kwin-screenshot: status {done.returncode}; it said:\n"
                                f"{done.stderr.decode(errors='replace')}")
        return Image.open(io.BytesIO(done.stdout)).convert("RGB")

    def set_scale(self, scale):
        """Sets the output's scale while the session runs, as the display settings do."""
        run([*self.prefix, "kscreen-doctor", f"output.Virtual-0.scale.{scale}"],
            env=self.env({"QT_QPA_PLATFORM": "wayland", "HOME": self.runtime}), timeout=20)
        self.scale = float(scale)


def session_user(session):
    """The user a session's games run as: the one its compositor runs as (an ordinary user when
    the tests run as root), or None when that is the tests' own."""
    return OtherUser(session.user) if os.getuid() == 0 else None


def reachable_game(scratch, user):
    """The game of this build; as root, a copy the game's user can reach (a build inside a private
    clone cannot be entered by that user). The game is one program and finds the rest through the
    system."""
    built = BUILD / "game/velmora"
    assert built.exists(), f"no game at {built} (build it first)"
    if user is None:
        return built
    folder = scratch / "bin"
    folder.mkdir()
    return user.reachable(built, folder)


def folder_maker(scratch, user):
    """make(name): a fresh game folder in the scratch folder, owned by the games' user."""
    def make(name):
        folder = scratch / name
        folder.mkdir()
        if user:
            user.owns(folder)
        return folder
    return make


def x11_first_frame_at(scale, size, folder):
    """The same build's first frame on X11 drawn at --scale `scale` (`size` pixels), in a new
    folder, the pointer away from the window."""
    session = XSession()
    try:
        session.xdotool("mousemove", "1023", "767")
        folder.mkdir()
        game = Game(BUILD / "game/velmora", folder, session, args=("--scale", scale))
        try:
            game.find_window()
            picture = wait_until(lambda: (lambda p: p if p.size == size and first_frame_shown(
                p.resize((270, 330), resample=0)) else None)(session.picture(game.window)), 10.0)
            assert picture is not None, \
                f"no first frame at {scale}x on X11; the game said:\n{game.said()}"
            return picture
        finally:
            game.kill()
    finally:
        session.stop()


def attached_buffer(log, width, height):
    """True when a client's WAYLAND_DEBUG log shows a buffer of width x height made (in shared
    memory, or through linux-dmabuf in one step) and then attached to a surface."""
    text = log.read_text(errors="replace")
    made = re.findall(r"(?:create_buffer\(new id (wl_buffer@\d+), \d+|create_immed\(new id "
                      rf"(wl_buffer@\d+)), {width}, {height}\b", text)
    return any(f"attach({a or b}, " in text for a, b in made)


def files_whole(folder):
    """What is not whole in a game folder: every block file is 81 lines "r f m" of 0s and 1s,
    the progress file "vx vy\\ncx cy score"."""
    problems = []
    for block in sorted(folder.glob("*.kx_block")):
        data = block.read_bytes()
        lines = data.decode(errors="replace").split("\n")
        if len(data) != 486 or sum(1 for line in lines if re.fullmatch(r"[01] [01] [01]", line)) != 81:
            problems.append(f"{block.name} is not whole")
    if not (folder / "0,0.kx_block").exists():
        problems.append("no 0,0.kx_block")
    try:
        progress = (folder / "data.kx_ini").read_text()
    except FileNotFoundError:
        progress = None
    if progress is None or not re.fullmatch(r"(1[0-8]|[0-9]) (1[0-8]|[0-9])\n-?[0-9]+ -?[0-9]+ "
                                            r"-?[0-9]+", progress):
        problems.append("data.kx_ini is not whole")
    return problems
