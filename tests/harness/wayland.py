"""wayland.py: what the Wayland tests drive the game with.

- WaylandSession: a private sway on its headless backend (scripts/wayland-session), its windows
  read from the compositor's tree, screenshots of them (grim), keys (wtype), its output's mode and
  scale; a machine where sway cannot run skips, with sway's own reason;
- KWinSession: a private KWin on its virtual backend at a fractional scale (scripts/kwin-session),
  screenshots of its whole output (scripts/kwin-screenshot);
- WaylandGame: a game on either session, found by its process, closed by the compositor;
- Pointer: a virtual pointer (scripts/wayland-pointer), since neither has input devices;
- x11_first_frame_at: the same build's first frame on X11, to compare with.
"""
import io
import json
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

# Everything the Wayland tests run; scripts/install-deps installs them all, so one that is missing
# is a fault of the machine's set-up, not a reason to skip.
TOOLS = ("sway", "swaymsg", "grim", "wtype", "setpriv", "Xvfb", "xdotool")


class Window:
    """A toplevel of the compositor's tree: its process, app_id, shell, rectangle in layout
    pixels (x, y, width, height), content size and title."""

    def __init__(self, node):
        rect, geometry = node["rect"], node["geometry"]
        self.pid, self.app_id, self.shell = node["pid"], node.get("app_id"), node.get("shell")
        self.x, self.y, self.width, self.height = rect["x"], rect["y"], rect["width"], rect["height"]
        self.content = (geometry["width"], geometry["height"])
        self.title = node.get("name")

    def __repr__(self):
        return (f"<{self.shell} window of process {self.pid}, app_id {self.app_id}, "
                f"title {self.title!r}, {self.width} x {self.height} at {self.x},{self.y}, "
                f"content {self.content[0]} x {self.content[1]}>")


class ScriptSession:
    """A private desktop run by one of the scripts (scripts/wayland-session, scripts/kwin-session)
    around a command that prints the session's variables and waits for the end of its input:
    closing that input ends the session."""

    def begin(self, folder, tools, words, variables, cannot):
        """Starts the script with `words` (its options) and returns the values of `variables`
        as the session printed them. A tool missing is a failure; a script that says the
        desktop cannot run here (77) skips, with its reason, `cannot` when it gives none."""
        missing = [tool for tool in tools if shutil.which(tool) is None]
        if missing:
            raise CommandFailed(f"not installed: {' '.join(missing)} (scripts/install-deps "
                                "installs them)")
        script = ROOT / "scripts" / words[0]
        self.log = folder / f"{words[0]}.log"
        shown = " ".join(f"${name}" for name in variables)
        with open(self.log, "wb") as said:
            self.process = subprocess.Popen(
                [script, *words[1:], "sh", "-c", f'echo "{shown}"; exec cat >/dev/null'],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=said, text=True)
        line = self.process.stdout.readline().split()
        if len(line) != len(variables):
            status = self.process.wait(timeout=60)
            said = self.log.read_text(errors="replace").strip()
            if status == 77:
                pytest.skip(said.splitlines()[-1] if said else cannot)
            raise CommandFailed(f"scripts/{' '.join(words)}: status {status}; it said:\n{said}")
        return line

    def own_env(self):
        """What a client needs to reach this session."""
        raise NotImplementedError

    def env(self, extra=None):
        """The environment of a client of this session: no X display, no scale setting."""
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "SDL_VIDEODRIVER", "VELMORA_SCALE", "GDK_SCALE")}
        env.update(self.own_env())
        env.update(extra or {})
        return env

    def stop(self):
        self.process.stdin.close()
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class WaylandSession(ScriptSession):
    """A private sway (scripts/wayland-session)."""

    def __init__(self, folder, size="1024x768"):
        self.runtime, self.display, self.socket, self.user, self.output = self.begin(
            folder, TOOLS, ["wayland-session", "--size", size],
            ("XDG_RUNTIME_DIR", "WAYLAND_DISPLAY", "SWAYSOCK", "WAYLAND_SESSION_USER",
             "WAYLAND_SESSION_OUTPUT"), "sway cannot run here")
        rect = json.loads(self.swaymsg("-t", "get_outputs").stdout)[0]["rect"]
        self.layout = (rect["width"], rect["height"])

    def own_env(self):
        return {"XDG_RUNTIME_DIR": self.runtime, "WAYLAND_DISPLAY": self.display,
                "SWAYSOCK": self.socket}

    def swaymsg(self, *args):
        return run(["swaymsg", "-s", self.socket, *args], env=self.env(), timeout=10)

    def set_output(self, *settings):
        """Changes the output: set_output("mode", "400x400", "scale", "2")."""
        self.swaymsg("output", self.output, *settings)

    def windows(self):
        found = []

        def walk(node):
            if node.get("pid"):
                found.append(Window(node))
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(json.loads(self.swaymsg("-t", "get_tree").stdout))
        return found

    def windows_of(self, pid):
        return [w for w in self.windows() if w.pid == pid]

    def shot(self, window, check=True):
        """A screenshot of the window's rectangle through the compositor, at the output's scale,
        as an RGB picture; None when it could not be taken and check is off."""
        done = subprocess.run(["grim", "-t", "ppm", "-g",
                               f"{window.x},{window.y} {window.width}x{window.height}", "-"],
                              env=self.env(), capture_output=True, timeout=10)
        if done.returncode != 0:
            if check:
                raise CommandFailed(f"grim of {window}: status {done.returncode}; it said:\n"
                                    f"{done.stderr.decode(errors='replace')}")
            return None
        return Image.open(io.BytesIO(done.stdout)).convert("RGB")

    def key(self, name):
        """A key through wtype's virtual keyboard. The keyboard appears on the seat when wtype
        starts, and a client binds it only after a round trip of its own: keys typed at once are
        lost, so wtype waits a moment before typing."""
        run(["wtype", "-s", "250", "-k", name], env=self.env(), timeout=10)

    def kill(self, pid):
        """Closes the process's windows as the compositor's close does."""
        self.swaymsg(f"[pid={pid}]", "kill")

class KWinSession(ScriptSession):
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


class WaylandGame(Game):
    """A game on a Wayland session, as `user` (the user sway runs as) when there is one; HOME is
    its folder."""

    def __init__(self, program, folder, session, user=None, env=None, log=None, args=()):
        super().__init__(program, folder, session, args=args,
                         env={"HOME": str(folder), **(env or {})},
                         prefix=user.prefix() if user else (), log=log)

    def find_window(self, limit=10.0):
        windows = wait_until(lambda: self.session.windows_of(self.process.pid) or
                             (self.process.poll() is not None and ["gone"]), limit)
        assert windows and windows != ["gone"], \
            f"no window (status {self.process.poll()}); the game said:\n{self.said()[:300]}"
        self.window = windows[0]
        return self.window

    def close(self, limit=5.0):
        self.session.kill(self.process.pid)
        return self.wait(limit)

    def status_within(self, limit):
        """The exit status, or None when the game still runs after `limit` seconds."""
        try:
            return self.process.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            return None


class Pointer:
    """scripts/wayland-pointer: a pointer on the session's seat, each command answered once the
    compositor has it. Made before the game starts, so the game finds it on the seat."""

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
        time.sleep(0.03)  # a frame of the game reads its events in turns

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
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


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
