"""velmora: the one driver of the real game, on every system it runs on: starts it, finds its
window, waits for its first frame by one rule, sends input and closes it as a close box does.

This module (tests/driver/velmora/__init__.py):
- first_frame_shown(): the one rule for "the first frame is shown" (the C++ X11 driver beside it,
  tests/driver/x11_driver.h, keeps the same rule for the end-to-end tests and the start timer);
- save_in_flight(): a save half-way; glow_probe() and glow_at(): a point the pointer's glow
  lights once the game has read every pointer event before the move there, the sign that a
  command which changes no file was taken;
- start_logged(): how every game is started, on every system: no input, its output in a log;
- X11: an X display (an Xlib connection): windows by caption, their pixels, keys, the close box
  (WM_DELETE_WINDOW); Xvfb: a private X server of scripts/xvfb-session; FastMouse: XTest moves
  and clicks in a window at a mouse's rate;
- WineSession: a session of scripts/wine-session (a fresh Wine prefix, its Wine server and an X
  server) for Windows programs, and how a Windows program is started in it;
- Game: one run of the game (or, with launcher wine, of velmora.exe) in a folder on a display;
  its window, first frame, keys, close box and exit status;
- WaylandSession: a private sway (scripts/wayland-session): its windows from the compositor's
  tree, their pictures (grim), keys (wtype), its output; WaylandGame: the game on it, found by
  its process and closed by the compositor; Pointer: the one virtual pointer of a Wayland
  session (scripts/wayland-pointer), moves, clicks, drags and fast sweeps. ScriptSession is what
  sway's session shares with other desktops run by a script (KWin's, in tests/system/wayland.py);
  OtherUser: whom a game runs as when the driver runs as root (the user the session runs as).
Beside it: web.py, the browser's game (a static server, the page in Chromium and in Firefox),
marionette.py (Firefox's own protocol) and webkit.py (the page in WebKitGTK).
The starts are timed by bench/start_timer, which keeps the same rule in C++: polled from Python
the same first frames were seen 5-7 ms later, a sixth of a 40 ms start.

Tests (tests/system, through conftest.py) and the measuring scripts (bench/measure/*) import it:
    sys.path.insert(0, str(ROOT / "tests/driver")); import velmora
"""
import io
import json
import os
import pwd
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[3]
BUILD = Path(os.environ.get("VELMORA_BUILD", ROOT / "build")).resolve()
# What chooses the game's language: a game started here speaks its own Chinese unless the caller
# names one (env=, args=).
LANGUAGE_SETTINGS = ("LC_ALL", "LC_MESSAGES", "LANG", "VELMORA_LANG")

# The colours of the board, as the game draws them.
COVERED = (40, 40, 100)
REVEALED = (20, 20, 60)
FLAGGED = (150, 70, 30)

# The window's size at scale 1, and where the first frame's two marks are: the status bar's
# message box (covered) and the corner cell of the solved origin block (opened or flagged).
BOARD = (270, 330)
STATUS_BOX = (265, 285)
CORNER = (2, 2)


def first_frame_shown(picture, scale=1):
    """True when a picture of the window (PIL) is a first frame drawn at `scale`: its size is the
    board's at that scale and both marks show."""
    if picture is None or picture.size != tuple(int(n * scale + 0.5) for n in BOARD):
        return False
    box, corner = ((int(x * scale), int(y * scale)) for x, y in (STATUS_BOX, CORNER))
    return picture.getpixel(box) == COVERED and picture.getpixel(corner) in (REVEALED, FLAGGED)


def start_logged(args, cwd, env, log):
    """A program started in a folder (None: this one) with no input, what it says on stdout and
    stderr added to the log: how the driver starts every game, on every system."""
    with open(log, "ab") as out:
        return subprocess.Popen(list(map(str, args)), cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                stdout=out, stderr=subprocess.STDOUT)


def status_within(process, limit):
    """The process's exit status, or None when it still runs after `limit` seconds."""
    try:
        return process.wait(timeout=limit)
    except subprocess.TimeoutExpired:
        return None


def end(process, limit):
    """Waits at most `limit` seconds for the process to end on its own, then kills it."""
    if status_within(process, limit) is None:
        process.kill()
        process.wait()


def wait_until(check, limit=10.0, step=0.05):
    """Polls until check() gives something true, for at most `limit` seconds; its last value."""
    deadline = time.monotonic() + limit
    while True:
        value = check()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(step)


def first_window(windows, process, limit, step=0.05):
    """The first of windows() once it gives any; None when `process` ends first or none comes
    within `limit` seconds."""
    found = wait_until(lambda: windows() or (process.poll() is not None and ["gone"]), limit, step)
    return found[0] if found and found != ["gone"] else None


# The pointer's glow lights the board's grid lines (pure white on the board, keyed out) within
# GLOW_REACH pixels of the pointer; further away they show the covered colour. The lines cross
# every CELL pixels.
GLOW_REACH = 50
CELL = 30


def glow_probe(away_from):
    """A crossing of the board's grid lines as far as can be from every point of `away_from`
    (window pixels at scale 1), and more than the glow's reach from each: a pointer moved there
    after a command lights it only once the game has read every pointer event before that move.
    The game reads one pointer event a frame, and a command whose effect leaves the files as they
    were (a click on the status bar, on an opened cell) shows no other sign of being taken."""
    crossings = [(CELL * i, CELL * j) for j in range(1, 9) for i in range(1, 9)]
    best = max(crossings, key=lambda c: min((abs(c[0] - x) ** 2 + abs(c[1] - y) ** 2
                                             for x, y in away_from), default=1 << 30))
    nearest = min((((best[0] - x) ** 2 + (best[1] - y) ** 2) ** 0.5 for x, y in away_from),
                  default=GLOW_REACH + 10)
    if nearest <= GLOW_REACH + 2:
        raise DriverFailed(f"no crossing of the grid beyond the glow's reach of {away_from}")
    return best


def covered_cell(picture, cell=30):
    """A covered cell of the first 9 x 9 of the window's board at scale 1, (column, row), the
    middle of the board first; None if none. The middle and four points round it are looked at:
    an opened mine's icon has the covered colour at its middle."""
    cells = sorted(((c, r) for c in range(9) for r in range(9)),
                   key=lambda at: abs(at[0] - 4) + abs(at[1] - 4))
    points = [(0, 0), (-9, -9), (9, -9), (-9, 9), (9, 9)]
    for c, r in cells:
        middle = (cell * c + cell // 2, cell * r + cell // 2)
        if all(picture.getpixel((middle[0] + dx, middle[1] + dy)) == COVERED
               for dx, dy in points):
            return c, r
    return None


def glow_at(picture, point):
    """The glow lights the grid's crossing at `point` (from glow_probe): the pointer is there, in
    the frame the window shows. The glow is white at a low alpha over the covered colour, so a
    lit grid pixel is that colour made lighter, red and green alike, never an icon's colour."""
    if picture is None:
        return False
    r, g, b = picture.getpixel(point)[:3]
    return r == g and b > r > COVERED[0]


def save_in_flight(folder):
    """A save of the game in `folder` is half-way through: one of its temporaries is still there
    (beside the world's files on Linux, in .velmora-temporaries on Windows). A save renames them
    onto the world's files one by one, the progress file first and its blocks after it."""
    temporaries = folder / ".velmora-temporaries"
    return any(folder.glob(".velmora-*.tmp")) or \
        (temporaries.is_dir() and any(temporaries.iterdir()))


class DriverFailed(AssertionError):
    """The game or a tool did not do what the driver waited for; the message says what."""


class X11:
    """An X display through Xlib: the game's windows, their pixels and the close box."""

    def __init__(self, name):
        from Xlib import display as xdisplay
        self.name = name
        self.x = xdisplay.Display(name)
        self.root = self.x.screen().root
        self.utf8_name = self.x.intern_atom("_NET_WM_NAME")

    def env(self, extra=None):
        """The environment of a program on this display (no Wayland, no scale setting)."""
        env = {k: v for k, v in os.environ.items()
               if k not in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "VELMORA_SCALE", "GDK_SCALE",
                            *LANGUAGE_SETTINGS)}
        env["DISPLAY"] = self.name
        env.update(extra or {})
        return env

    def xdotool(self, *args, check=True, timeout=10):
        done = subprocess.run(["xdotool", *map(str, args)], env=self.env(), timeout=timeout,
                              capture_output=True, text=True)
        if check and done.returncode != 0:
            raise DriverFailed(f"xdotool {' '.join(map(str, args))}: status {done.returncode}; "
                               f"it said:\n{done.stdout}{done.stderr}")
        return done

    def window(self, window):
        """An Xlib window from a window or its id (a number, or its text as xdotool gives it)."""
        if isinstance(window, (int, str)):
            return self.x.create_resource_object("window", int(window))
        return window

    def _top_level(self):
        from Xlib import error
        try:
            return self.root.query_tree().children
        except error.XError:
            return []

    def caption(self, window):
        """The window's caption: WM_NAME, else _NET_WM_NAME (which xdotool misses)."""
        name = window.get_wm_name()
        if not name:
            value = window.get_full_property(self.utf8_name, 0)
            name = value.value.decode(errors="replace") if value else None
        return name.decode(errors="replace") if isinstance(name, bytes) else name

    def windows_named(self, name="Velmora"):
        """The mapped top-level windows with that caption."""
        from Xlib import X, error
        found = []
        for child in self._top_level():
            try:
                if self.caption(child) == name and \
                        child.get_attributes().map_state == X.IsViewable:
                    found.append(child)
            except error.XError:
                continue  # a window that went away between two requests
        return found

    def size(self, window):
        """(width, height) of the window."""
        geometry = self.window(window).get_geometry()
        return geometry.width, geometry.height

    def picture(self, window):
        """What a window shows now, as a PIL RGB image; None when it cannot be read."""
        from PIL import Image
        from Xlib import X, error
        window = self.window(window)
        try:
            geometry = window.get_geometry()
            raw = window.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xFFFFFFFF)
        except error.XError:
            return None
        return Image.frombytes("RGB", (geometry.width, geometry.height), raw.data, "raw", "BGRX")

    def focus(self, window):
        """Gives the window the keyboard's focus, as a click on it would."""
        from Xlib import X
        self.window(window).set_input_focus(X.RevertToParent, X.CurrentTime)
        self.x.sync()

    def press(self, key):
        """Presses and releases a key (an X keysym name, "d") through XTest, as a keyboard does:
        it goes to the window with the focus."""
        from Xlib import X, XK
        from Xlib.ext import xtest
        code = self.x.keysym_to_keycode(XK.string_to_keysym(key))
        xtest.fake_input(self.x, X.KeyPress, code)
        xtest.fake_input(self.x, X.KeyRelease, code)
        self.x.flush()

    def close_box(self, window):
        """Asks a window to close, as a window manager's close box does (WM_DELETE_WINDOW)."""
        from Xlib import X, protocol
        window = self.window(window)
        protocols = self.x.intern_atom("WM_PROTOCOLS")
        delete = self.x.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                             data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(event, event_mask=0)
        self.x.flush()

    def stop(self):
        self.x.close()


class FastMouse:
    """XTest moves and clicks in a window's coordinates, at a mouse's rate."""

    def __init__(self, session, window):
        from Xlib.ext import xtest  # noqa: F401 (the extension's methods join the display)
        self.x = session.x
        corner = window.translate_coords(self.x.screen().root, 0, 0)
        self.left, self.top = -corner.x, -corner.y

    def move(self, x, y):
        from Xlib import X
        from Xlib.ext import xtest
        xtest.fake_input(self.x, X.MotionNotify, x=self.left + x, y=self.top + y)
        self.x.flush()

    def burst(self, count, rate, end):
        """count moves one every 1/rate seconds over the board, the last one at end."""
        start = time.monotonic()
        for k in range(count):
            x, y = (end if k == count - 1 else (10 + (k * 37) % 250, 10 + (k * 23) % 250))
            self.move(x, y)
            pause = start + (k + 1) / rate - time.monotonic()
            if pause > 0:
                time.sleep(pause)

    def click(self, button):
        self.press(button)
        self.release(button)

    def press(self, button):
        from Xlib import X
        from Xlib.ext import xtest
        xtest.fake_input(self.x, X.ButtonPress, button)
        self.x.flush()

    def release(self, button):
        from Xlib import X
        from Xlib.ext import xtest
        xtest.fake_input(self.x, X.ButtonRelease, button)
        self.x.flush()


class Xvfb(X11):
    """A private X server (scripts/xvfb-session) and an Xlib connection to it."""

    def __init__(self, size="1024x768"):
        self.process = subprocess.Popen([ROOT / "scripts/xvfb-session", size],
                                        stdout=subprocess.PIPE, text=True)
        number = self.process.stdout.readline().strip()
        if not number:
            self.process.wait(timeout=5)
            raise DriverFailed(f"scripts/xvfb-session {size}: no display number "
                               f"(status {self.process.returncode})")
        super().__init__(f":{number}")

    def stop(self):
        super().stop()
        self.process.send_signal(signal.SIGTERM)
        end(self.process, 5)


class Game:
    """One run of a game program: started in a folder on a display, its output in a log."""

    def __init__(self, program, folder, session, args=(), env=None, prefix=(), log=None,
                 launcher=()):
        self.folder, self.session = Path(folder), session
        self.log = Path(log or self.folder.parent / f"{self.folder.name}.log")
        self.process = start_logged([*prefix, *launcher, program, *args], self.folder,
                                    session.env(env), self.log)
        self.window = None

    def said(self):
        return self.log.read_text(errors="replace")

    def find_window(self, limit=10.0, others=()):
        """Waits for the game's window named Velmora (not one of `others`); fails with what the
        game said when none comes."""
        return self.wait_for_window(
            lambda: [w for w in self.session.windows_named("Velmora") if w not in others], limit,
            lambda status: f"no window named Velmora (status {status}); the game said:\n"
                           f"{self.said()}")

    def wait_for_window(self, windows, limit, missing):
        """Keeps the first of windows() once it gives any; fails with missing(the game's status)
        when none comes within `limit` or the game ends first."""
        self.window = first_window(windows, self.process, limit)
        if self.window is None:
            raise DriverFailed(missing(self.process.poll()))
        return self.window

    def first_frame(self, limit=10.0, scale=1):
        """The window's first frame, once it shows one."""
        if self.window is None:
            self.find_window()
        picture = wait_until(lambda: (lambda p: p if first_frame_shown(p, scale) else None)(
            self.session.picture(self.window)), limit)
        if picture is None:
            raise DriverFailed(f"the window never showed a first frame; the game said:\n"
                               f"{self.said()}")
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
            raise DriverFailed(f"the game did not end within {limit} s; it said:\n{self.said()}")

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


class CannotRun(Exception):
    """A desktop that cannot run on this machine; the message is its own reason."""


def run_tool(args, env, timeout=10):
    """Runs a tool of a session to its end; a failure names it and shows what it said."""
    done = subprocess.run(list(map(str, args)), env=env, capture_output=True, text=True,
                          timeout=timeout)
    if done.returncode != 0:
        raise DriverFailed(f"{' '.join(map(str, args))}: status {done.returncode}; it said:\n"
                           f"{done.stdout}{done.stderr}")
    return done


# Everything a sway session runs; scripts/install-deps installs them all, so one that is missing
# is a fault of the machine's set-up, not a reason to skip.
SWAY_TOOLS = ("sway", "swaymsg", "grim", "wtype", "setpriv", "Xvfb", "xdotool")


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
            raise DriverFailed(f"not installed: {' '.join(missing)} (scripts/install-deps "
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
                raise CannotRun(said.splitlines()[-1] if said else cannot)
            raise DriverFailed(f"scripts/{' '.join(words)}: status {status}; it said:\n{said}")
        return line

    def own_env(self):
        """What a client needs to reach this session."""
        raise NotImplementedError

    def env(self, extra=None):
        """The environment of a client of this session: no X display, no scale setting."""
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "SDL_VIDEODRIVER", "VELMORA_SCALE", "GDK_SCALE",
                            *LANGUAGE_SETTINGS)}
        env.update(self.own_env())
        env.update(extra or {})
        return env

    def stop(self):
        self.process.stdin.close()
        end(self.process, 30)


class OtherUser:
    """An ordinary user to run programs as when the tests run as root (root writes anywhere), such
    as the one a Wayland session runs as."""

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


class WaylandSession(ScriptSession):
    """A private sway (scripts/wayland-session)."""

    def __init__(self, folder, size="1024x768"):
        self.runtime, self.display, self.socket, self.user, self.output = self.begin(
            folder, SWAY_TOOLS, ["wayland-session", "--size", size],
            ("XDG_RUNTIME_DIR", "WAYLAND_DISPLAY", "SWAYSOCK", "WAYLAND_SESSION_USER",
             "WAYLAND_SESSION_OUTPUT"), "sway cannot run here")
        rect = json.loads(self.swaymsg("-t", "get_outputs").stdout)[0]["rect"]
        self.layout = (rect["width"], rect["height"])

    def own_env(self):
        return {"XDG_RUNTIME_DIR": self.runtime, "WAYLAND_DISPLAY": self.display,
                "SWAYSOCK": self.socket}

    def swaymsg(self, *args):
        return run_tool(["swaymsg", "-s", self.socket, *args], env=self.env())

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
        from PIL import Image
        done = subprocess.run(["grim", "-t", "ppm", "-g",
                               f"{window.x},{window.y} {window.width}x{window.height}", "-"],
                              env=self.env(), capture_output=True, timeout=10)
        if done.returncode != 0:
            if check:
                raise DriverFailed(f"grim of {window}: status {done.returncode}; it said:\n"
                                    f"{done.stderr.decode(errors='replace')}")
            return None
        return Image.open(io.BytesIO(done.stdout)).convert("RGB")

    def picture(self, window):
        """What the window shows now, or None when it cannot be read: what Game.first_frame
        reads."""
        return self.shot(window, check=False)

    def key(self, name):
        """A key through wtype's virtual keyboard. The keyboard appears on the seat when wtype
        starts, and a client binds it only after a round trip of its own: keys typed at once are
        lost, so wtype waits a moment before typing."""
        run_tool(["wtype", "-s", "250", "-k", name], env=self.env())

    def first_commit(self, start, limit=10.0):
        """Calls start() and returns what it returned (an object with a `process`) and the
        seconds from the call to sway's word that the process has a new window, which sway says
        as the window's first buffer is committed; None for the seconds when it does not within
        `limit`. The tick subscribed to with the windows comes at once: the subscription stands
        before the game starts."""
        events = subprocess.Popen(["swaymsg", "-s", self.socket, "-r", "-m", "-t", "subscribe",
                                   '["window", "tick"]'], env=self.env(), stdout=subprocess.PIPE,
                                  text=True)
        try:
            if not self._event_within(events, lambda e: "first" in e, limit):
                raise DriverFailed("sway sent no first tick to a subscription")
            began = time.monotonic()
            started = start()
            pid = started.process.pid
            new = self._event_within(events, lambda e: e.get("change") == "new" and
                                     e["container"].get("pid") == pid, limit)
            return started, None if new is None else new - began
        finally:
            events.kill()
            events.wait()

    @staticmethod
    def _event_within(events, wanted, limit):
        """The monotonic time an event `wanted` takes is read, or None after `limit` seconds."""
        deadline = time.monotonic() + limit
        while (left := deadline - time.monotonic()) > 0:
            if not select.select([events.stdout], [], [], left)[0]:
                break
            line = events.stdout.readline()
            if not line:
                break
            if wanted(json.loads(line)):
                return time.monotonic()
        return None

    def kill(self, pid):
        """Closes the process's windows as the compositor's close does."""
        self.swaymsg(f"[pid={pid}]", "kill")

class Pointer:
    """scripts/wayland-pointer: a pointer on the session's seat, each command answered once the
    compositor has it. Made before the game starts, so the game finds it on the seat. Its events
    reach the game in order, in the one pointer queue the game reads an event a frame from: a
    test waits for a command's effect (the files, the picture) before it types a key."""

    def __init__(self, session, folder, keyboard=False):
        """With `keyboard`, a keyboard of the script's joins it (sway only): do("press", "d")."""
        self.log = folder / "pointer.log"
        # KWin's fake input is offered to the session's own user only (KWinSession).
        script = getattr(session, "tools", ROOT / "scripts") / "wayland-pointer"
        with open(self.log, "wb") as said:
            self.process = subprocess.Popen(
                [*getattr(session, "prefix", []), sys.executable, script,
                 *(["--keyboard"] if keyboard else []), *map(str, session.layout)],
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

    def do(self, *words, limit=5.0):
        """Sends one command and waits for the compositor to have taken it; the words of the
        answer after its "ok" (a sweep's number of moves)."""
        assert self.ready, f"no virtual pointer; scripts/wayland-pointer said:\n{self.said()}"
        line = " ".join(map(str, words))
        self.process.stdin.write(line.encode() + b"\n")
        self.process.stdin.flush()
        answer = self.answer(limit)
        assert answer is not None and answer.split()[:1] == ["ok"], \
            f"the pointer did not take '{line}'; scripts/wayland-pointer said:\n{self.said()}"
        return answer.split()[1:]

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

    def sweep(self, rate, seconds, x, y, width, height):
        """Moves `rate` times a second for `seconds` over the layout rectangle; the number of
        moves the compositor took."""
        return int(self.do("sweep", rate, seconds, x, y, width, height, limit=5.0 + seconds)[0])

    def stop(self):
        self.process.stdin.close()
        end(self.process, 5)


class WaylandGame(Game):
    """A game on a Wayland session, as `user` (the user sway runs as) when there is one; HOME is
    its folder."""

    def __init__(self, program, folder, session, user=None, env=None, log=None, args=()):
        super().__init__(program, folder, session, args=args,
                         env={"HOME": str(folder), **(env or {})},
                         prefix=user.prefix() if user else (), log=log)

    def find_window(self, limit=10.0):
        """Waits for the process's window in the compositor's tree."""
        return self.wait_for_window(
            lambda: self.session.windows_of(self.process.pid), limit,
            lambda status: f"no window (status {status}); the game said:\n{self.said()[:300]}")

    def close(self, limit=5.0):
        self.session.kill(self.process.pid)
        return self.wait(limit)

    def status_within(self, limit):
        """The exit status, or None when the game still runs after `limit` seconds."""
        return status_within(self.process, limit)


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
            raise DriverFailed("the Wine session's set-up (wine_session_start of "
                                f"scripts/wine-session): status {status}; it said:\n{said}")
        self.dir = Path(handed.pop("wine_session_dir"))
        self.boot_seconds = int(handed.pop("wine_session_boot_seconds"))
        self.display = handed["DISPLAY"]
        self.vars = handed

    def said(self):
        return self.log.read_text(errors="replace")

    def env(self, extra=None):
        """The environment of a Windows program here. Wine takes the user's display language
        from LANG, which a test machine leaves at C (Wine's English), so the game is told to
        speak its own Chinese, as the Linux game does here, unless extra says otherwise (a
        value None leaves the setting out)."""
        env = {k: v for k, v in os.environ.items()
               if k not in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER", *LANGUAGE_SETTINGS)}
        env["VELMORA_LANG"] = "zh"
        env.update(self.vars)
        env.update(extra or {})
        return {k: v for k, v in env.items() if v is not None}

    def path(self, file):
        """The file's name as Windows programs see it."""
        return self._winepath("--windows", file)

    def unix_path(self, windows_path):
        """A Windows program's name of a file as a Path here."""
        return Path(self._winepath("--unix", windows_path))

    def _winepath(self, direction, name):
        """winepath's answer, asked twice at most: beside busy sessions it has ended with status
        1 and not a word, and with "Application could not be started"."""
        for _ in range(2):
            done = subprocess.run(["winepath", direction, str(name)], env=self.env(),
                                  capture_output=True, text=True, timeout=120)
            if done.returncode == 0:
                break
        if done.returncode != 0:
            raise DriverFailed(f"winepath {direction} {name}: status {done.returncode}; it "
                               f"said:\n{done.stdout}{done.stderr}")
        return done.stdout.strip()

    def start(self, args, cwd, log, env=None):
        """A Windows program started in a folder, its output in the log; env as for env()."""
        return start_logged(["wine", *args], cwd, self.env(env), log)

    def stop(self):
        self.process.stdin.close()
        try:
            end(self.process, 900)
        finally:
            self.log.unlink(missing_ok=True)
