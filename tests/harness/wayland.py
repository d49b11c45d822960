"""wayland.py: what the Wayland tests drive the game with.

- WaylandSession: the driver's private sway (tests/driver/velmora.py: scripts/wayland-session,
  its windows from the compositor's tree, grim, wtype, its output's mode and scale); a machine
  where sway cannot run skips, with sway's own reason;
- KWinSession: a private KWin on its virtual backend at a fractional scale (scripts/kwin-session),
  screenshots of its whole output (scripts/kwin-screenshot);
- WaylandGame (the driver's): a game on either session, found by its process, closed by the
  compositor;
- Pointer: a virtual pointer (scripts/wayland-pointer), since neither has input devices;
- x11_first_frame_at: the same build's first frame on X11, to compare with.
"""
import io
import os
import re
import select
import shutil
import subprocess
import sys
import time

import pytest
from PIL import Image

from conftest import (BUILD, ROOT, CommandFailed, Game, OtherUser, XSession, first_frame_shown,
                      run, wait_until)
import velmora  # noqa: E402 (conftest puts the driver's folder on the path)
from velmora import Window, WaylandGame  # noqa: E402,F401 (for the suites)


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


class Pointer:
    """scripts/wayland-pointer: a pointer on the session's seat, each command answered once the
    compositor has it. Made before the game starts, so the game finds it on the seat. Its events
    reach the game in order, in the one pointer queue the game reads an event a frame from: a
    test waits for a command's effect (the files, the picture) before it types a key."""

    def __init__(self, session, folder):
        self.log = folder / "pointer.log"
        # KWin's fake input is offered to the session's own user only (KWinSession).
        script = getattr(session, "tools", ROOT / "scripts") / "wayland-pointer"
        with open(self.log, "wb") as said:
            self.process = subprocess.Popen(
                [*getattr(session, "prefix", []), sys.executable, script,
                 *map(str, session.layout)],
                env=session.env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=said)
        self.pending = b""
        self.ready = self.answer() == "ok"

    def answer(self, limit=5.0):
        deadline = time.monotonic() + limit
        fd = self.process.stdout.fileno()
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                return None
            data = os.read(fd, 256)
            if not data:
                return None
            self.pending += data
        line, self.pending = self.pending.split(b"\n", 1)
        return line.decode().strip()

    def said(self):
        return self.log.read_text(errors="replace")

    def do(self, *words):
        assert self.ready, f"no virtual pointer; scripts/wayland-pointer said:\n{self.said()}"
        line = " ".join(map(str, words))
        self.process.stdin.write(line.encode() + b"\n")
        self.process.stdin.flush()
        assert self.answer() == "ok", \
            f"the pointer did not take '{line}'; scripts/wayland-pointer said:\n{self.said()}"

    def move(self, window, x, y):
        """To (x, y) in the window's content, or to a layout position with no window."""
        self.do("move", (window.x if window else 0) + x, (window.y if window else 0) + y)

    def click(self, window, x, y, button):
        self.move(window, x, y)
        self.do("press", button)
        self.do("release", button)

    def sweep_and_click(self, window, rate, seconds, x, y, button):
        """A fast mouse's flick and click: moves at `rate` a second over the window's board for
        `seconds`, then at once to (x, y) in the window, and a click there, with no pause
        between them."""
        assert self.ready, f"no virtual pointer; scripts/wayland-pointer said:\n{self.said()}"
        lines = [f"sweep {rate} {seconds} {window.x + 10} {window.y + 10} 250 250",
                 f"move {window.x + x} {window.y + y}", f"press {button}", f"release {button}"]
        self.process.stdin.write("".join(line + "\n" for line in lines).encode())
        self.process.stdin.flush()
        for line in lines:
            answer = self.answer(limit=5.0 + seconds)
            assert answer is not None and answer.startswith("ok"), \
                f"the pointer did not take '{line}'; scripts/wayland-pointer said:\n{self.said()}"

    def drag(self, window, x1, y1, x2, y2, button):
        self.move(window, x1, y1)
        self.do("press", button)
        self.move(window, x2, y2)
        self.do("release", button)

    def stop(self):
        self.process.stdin.close()
        velmora.end(self.process, 5)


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
