"""test_web.py: the browser's game (scripts/build-web) in headless Chromium, driven through the
DevTools protocol as a player's mouse and keys would drive it, its world read back from IndexedDB.
The Linux game of this build is the reference: its first frame (a replay's --frame) and the
folder its replay leaves after the same commands.

The site is built once for the module (the libraries come from the cache scripts/build-web keeps),
served on 127.0.0.1, and every test starts a browser with a profile of its own.
"""
import base64
import functools
import http.server
import io
import os
import random
import shutil
import subprocess
import threading
import time
from pathlib import Path

import pytest

from conftest import BUILD, ROOT, COVERED, FLAGGED, REVEALED, first_frame_shown, need, run, \
    wait_until

WEB_BUILD = Path(os.environ.get("VELMORA_WEB_BUILD", BUILD / "web")).resolve()
GAME = BUILD / "game" / "velmora"
BOARD = (270, 330)
# The page's viewport for the tests at 1x: the page draws the board at the largest scale its
# viewport has room for, and this one has room for 1x alone (at ratio 2, for 2x).
WINDOW = (800, 360)


def browser_missing():
    """Why the browser tests cannot run here, or None."""
    missing = [p for p in ("emcc", "emcmake", "chromium", "chromedriver", "pyftsubset", "zip")
               if shutil.which(p) is None]
    try:
        import selenium  # noqa: F401
    except ImportError:
        missing.append("python3-selenium")
    if missing:
        return f"not installed: {' '.join(missing)} (scripts/install-deps installs them)"
    if not GAME.exists():
        return f"the Linux game is not built ({GAME}): it is the reference"
    return None


pytestmark = pytest.mark.skipif(browser_missing() is not None, reason=str(browser_missing()))


@pytest.fixture(scope="module")
def site():
    """The site folder, built by scripts/build-web (unless CTest's web_build has built it)."""
    if os.environ.get("VELMORA_WEB_BUILT") != str(WEB_BUILD):
        run([ROOT / "scripts/build-web"], timeout=1800,
            env={**os.environ, "VELMORA_WEB_BUILD": str(WEB_BUILD)})
    folder = WEB_BUILD / "site"
    assert (folder / "index.html").exists(), "scripts/build-web made no site"
    return folder


class Server:
    """A static server of a folder on 127.0.0.1, in a thread of its own."""

    def __init__(self, folder, handler_class=None):
        handler = functools.partial(handler_class or QuietHandler, directory=str(folder))
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript"}

    def log_message(self, *args):
        pass


@pytest.fixture(scope="module")
def server(site):
    serving = Server(site)
    yield serving
    serving.stop()


# Lines the game writes on stderr reach the console; the page keeps them for the tests.
KEEP_CONSOLE = """
window.velmoraLog = [];
for (const level of ['log', 'error', 'warn']) {
    const original = console[level].bind(console);
    console[level] = (...args) => { window.velmoraLog.push(args.join(' ')); original(...args); };
}
"""

# Counts the transactions that write the world's files (the page's database "velmora-world",
# its store "files"): each batch of saves that stores anything is one.
COUNT_WRITES = """
window.velmoraWrites = 0;
const openTransaction = IDBDatabase.prototype.transaction;
IDBDatabase.prototype.transaction = function (stores, mode, ...rest) {
    if (mode === 'readwrite' && this.name === 'velmora-world' && [].concat(stores).includes('files'))
        window.velmoraWrites += 1;
    return openTransaction.call(this, stores, mode, ...rest);
};
"""

# Every file of the world's IndexedDB (database "velmora-world", a record per file keyed by its
# name): name -> base64. A database not made yet is left unmade.
READ_WORLD = """
const done = arguments[arguments.length - 1];
const open = indexedDB.open('velmora-world');
open.onupgradeneeded = () => open.transaction.abort();
open.onerror = () => done({});
open.onsuccess = () => {
    const db = open.result;
    if (!db.objectStoreNames.contains('files')) { db.close(); done({}); return; }
    const files = {};
    const cursor = db.transaction('files').objectStore('files').openCursor();
    cursor.onsuccess = event => {
        const at = event.target.result;
        if (!at) { db.close(); done(files); return; }
        let text = '';
        const bytes = new Uint8Array(at.value);
        for (let i = 0; i < bytes.length; i++) text += String.fromCharCode(bytes[i]);
        files[String(at.key)] = btoa(text);
        at.continue();
    };
    cursor.onerror = () => done({error: String(cursor.error)});
};
"""


# The game's recording, kept by the page when its address ends in ?record (site/index.html).
READ_RECORDING = """
try {
    return Module.FS.readFile('/velmora-recording.txt', {encoding: 'utf8'}).split('\\n')
        .filter(line => line);
} catch (error) {
    return [];
}
"""


def recorded(url):
    """The address of the game's page that keeps the game's recording; any other page's as it is."""
    return url + "?record" if url.endswith("/") else url


class Page:
    """One headless Chromium with a profile of its own, on the game's page."""

    def __init__(self, url, profile, scale=1, ratio=None, phone=None, languages=None,
                 scripts=()):
        """phone: a phone's screen as Chromium's mobile emulation takes it (width, height,
        pixelRatio, touch); languages: the browser's languages, as "zh-CN,zh"; scripts:
        more scripts to run before the page's own."""
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        options = webdriver.ChromeOptions()
        options.binary_location = shutil.which("chromium")
        for argument in ("--headless=new", "--no-sandbox", "--disable-gpu",
                         "--disable-dev-shm-usage",
                         f"--user-data-dir={profile}", f"--window-size={WINDOW[0]},{WINDOW[1]}",
                         f"--force-device-scale-factor={scale}", "--disable-extensions"):
            options.add_argument(argument)
        if phone is not None:
            options.add_experimental_option("mobileEmulation", {"deviceMetrics": phone})
        if languages is not None:
            options.add_argument(f"--lang={languages.split(',')[0]}")
            options.add_experimental_option("prefs", {"intl.accept_languages": languages})
        self.driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")),
                                       options=options)
        self.driver.set_script_timeout(30)
        for script in (KEEP_CONSOLE, COUNT_WRITES, *scripts):
            self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                        {"source": script})
        if phone is None:
            # The page's viewport exactly (the window's size holds the browser's own bars), at
            # the device pixel ratio asked for (a high-density screen's), else the screen's.
            self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                "width": WINDOW[0], "height": WINDOW[1], "deviceScaleFactor": ratio or 0,
                "mobile": False})
        self.url = url
        self.driver.get(recorded(url))

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def console(self):
        return "\n".join(self.js("return window.velmoraLog || []") or [])

    def canvas(self):
        """What the canvas shows, as an RGB PIL image."""
        from PIL import Image
        url = self.js("return document.getElementById('canvas').toDataURL('image/png')")
        return Image.open(io.BytesIO(base64.b64decode(url.split(",", 1)[1]))).convert("RGB")

    def first_frame(self, limit=20.0):
        """The canvas once it shows a first frame (at any scale: its pixels as drawn)."""
        from PIL import Image

        def shown(picture):
            logical = picture.resize(BOARD, Image.NEAREST)
            return picture if first_frame_shown(logical) else None
        picture = wait_until(lambda: shown(self.canvas()), limit, step=0.1)
        assert picture is not None, f"the canvas never showed a first frame; the page said:\n" \
            f"{self.console()}"
        return picture

    def recording(self):
        """The game's recording of this page's session (its lines, docs/RECORDINGS.md), as the page
        keeps it when its address asks for one; [] before the game has started."""
        return self.js(READ_RECORDING) or []

    def writes(self):
        """How many transactions have written the world's IndexedDB since the page loaded."""
        return self.js("return window.velmoraWrites")

    def world(self):
        """The world's files in IndexedDB, name -> bytes."""
        files = self.driver.execute_async_script(READ_WORLD)
        assert "error" not in files, files
        return {name: base64.b64decode(data) for name, data in files.items()}

    def origin(self):
        """Where the canvas's top-left pixel is on the page (whole CSS pixels)."""
        box = self.js("const r = document.getElementById('canvas').getBoundingClientRect();"
                      "return [r.left, r.top];")
        assert box[0] == int(box[0]) and box[1] == int(box[1]), f"canvas at {box}"
        return int(box[0]), int(box[1])

    def mouse(self, kind, x, y, button="none", buttons=0, pointer="mouse"):
        """A mouse event at canvas pixel (x, y); pointer "pen" makes it a pen's."""
        left, top = self.origin()
        event = {"type": kind, "x": left + x, "y": top + y, "button": button, "buttons": buttons,
                 "pointerType": pointer}
        if kind in ("mousePressed", "mouseReleased"):
            event["clickCount"] = 1
        self.driver.execute_cdp_cmd("Input.dispatchMouseEvent", event)

    def key(self, letter, kinds=("keyDown", "keyUp")):
        code = ord(letter.upper())
        for kind in kinds:
            self.driver.execute_cdp_cmd("Input.dispatchKeyEvent", {
                "type": kind, "key": letter.lower(), "code": f"Key{letter.upper()}",
                "windowsVirtualKeyCode": code, "nativeVirtualKeyCode": code})

    def quit(self):
        self.driver.quit()


class FirefoxPage(Page):
    """The game's page in headless Firefox ESR, driven through Marionette (marionette.py): the
    page's own script for what the page shows and stores, WebDriver's actions for the input."""

    BUTTON_NUMBERS = {"left": 0, "right": 2, "none": 0}

    def __init__(self, url, profile, prefs=None):
        from marionette import Firefox
        self.driver = Firefox(profile, *WINDOW, prefs=prefs)
        # The window's size holds Firefox's bars: the page's viewport is made WINDOW's.
        bars = self.driver.execute_script(
            "return [outerWidth - innerWidth, outerHeight - innerHeight]")
        self.driver.command("WebDriver:SetWindowRect", {"width": WINDOW[0] + bars[0],
                                                        "height": WINDOW[1] + bars[1]})
        self.url = url
        self.driver.get(recorded(url))

    def mouse(self, kind, x, y, button="none", buttons=0):
        left, top = self.origin()
        steps = [{"type": "pointerMove", "x": left + x, "y": top + y, "origin": "viewport",
                  "duration": 0}]
        if kind != "mouseMoved":
            steps.append({"type": "pointerDown" if kind == "mousePressed" else "pointerUp",
                          "button": self.BUTTON_NUMBERS[button]})
        self.driver.perform_actions([{"type": "pointer", "id": "mouse",
                                      "parameters": {"pointerType": "mouse"}, "actions": steps}])

    def key(self, letter, kinds=("keyDown", "keyUp")):
        self.driver.perform_actions([{"type": "key", "id": "keys", "actions": [
            {"type": kind, "value": letter.lower()} for kind in kinds]}])


def firefox_missing():
    if shutil.which("firefox-esr") is None:
        return "not installed: firefox-esr (scripts/install-deps installs it)"
    return None


@pytest.fixture
def pages(server, tmp_path):
    """Opens pages (pages() for a new profile, pages(profile) to share one); quits them all."""
    opened = []

    def open_page(profile=None):
        if profile is None:
            profile = tmp_path / f"profile-{len(opened)}"
        page = Page(server.url, profile)
        opened.append(page)
        return page
    yield open_page
    for page in opened:
        page.quit()


# --- the Linux game as the reference ---

def encoded(data):
    """A file's bytes as a recording writes them (docs/RECORDINGS.md)."""
    return "".join(chr(b) if 0x20 <= b < 0x7F and b != 0x25 else f"%{b:02X}" for b in data)


def linux_replay(folder, events, files=None, frame=None, scale=None, frames=None):
    """Plays a recording made of the files (name -> bytes, the folder's start) and the events
    (recording lines without their frame) with the Linux game; the files it leaves. The frame,
    if asked for, is drawn at the scale (1x when none). Each event is read in a frame of its own,
    far enough from the next that a spreading reveal has ended, or in the frames given."""
    lines = ["velmora-recording 1"]
    lines += [f"file 0 {name} {encoded(data)}" for name, data in sorted((files or {}).items())]
    frames = frames or [10 + 40 * i for i in range(len(events))]
    lines += [f"{kind} {at} {rest}" for at, (kind, rest) in zip(frames, events)]
    if frame and events:
        # A command's picture comes in the frame after it: the last frame is well after.
        lines.append(f"close {frames[-1] + 40}")
    recording = folder.with_suffix(".txt")
    recording.write_text("\n".join(lines) + "\n")
    args = [GAME, "--replay", recording, "--dir", folder]
    if frame:
        args += ["--frame", frame]
    if scale:
        args += ["--scale", str(scale)]
    run(args, timeout=60)
    # The store's journals are the desktop's own; the browser's world has none.
    return {p.name: p.read_bytes() for p in folder.iterdir()
            if p.is_file() and not p.name.startswith(".velmora-journal-")}


def linux_frame(tmp_path, name, files=None):
    """The first frame of the Linux game (at 1x) in a folder holding the files."""
    png = tmp_path / f"{name}.png"
    linux_replay(tmp_path / name, [], files, png)
    from PIL import Image
    return Image.open(png).convert("RGB")


# The status bar's message line, inside its ring.
MESSAGE_LINE = (1, 271, 269, 299)


def assert_same_frames(web, linux, what, scale=1):
    """The canvas shows the Linux game's frame: pixel for pixel but for the message line, whose
    text has the same pixels, counted. The browser's SDL2_ttf is built without HarfBuzz (as the
    Windows one is), which sets "A," a pixel wider than Debian's does."""
    from PIL import ImageChops
    assert web.size == linux.size, f"{what}: {web.size} against {linux.size}"
    message_line = tuple(int(scale * v) for v in MESSAGE_LINE)
    outside = ImageChops.difference(web, linux)
    outside.paste((0, 0, 0), message_line)
    box = outside.getbbox()
    assert box is None, f"{what}: the canvas differs from the Linux frame within {box}"

    def text_pixels(picture):
        line = picture.crop(message_line)
        background = line.getpixel((0, 0))
        return sum(n for n, c in line.getcolors(1 << 16) if c != background)
    assert text_pixels(web) == text_pixels(linux), f"{what}: the message line's text differs"


# --- the player's commands ---

def session_commands(seed, count):
    """A seeded session: clicks of either button on cells, drags by the left or right button
    and W/A/S/D, each as the page's events and as the recording's lines."""
    chance = random.Random(seed)
    commands = []
    for _ in range(count):
        what = chance.choice(["open", "open", "flag", "drag", "key"])
        x, y = chance.randrange(5, 265), chance.randrange(5, 265)
        if what in ("open", "flag"):
            button = "left" if what == "open" else "right"
            commands.append([("move", x, y, "-"), ("down", x, y, button), ("up", x, y, button)])
        elif what == "drag":
            button = chance.choice(["left", "right"])
            dx, dy = chance.randrange(-90, 91), chance.randrange(-90, 91)
            to = (min(max(x + dx, 1), 268), min(max(y + dy, 1), 268))
            middle = ((x + to[0]) // 2, (y + to[1]) // 2)
            commands.append([("move", x, y, "-"), ("down", x, y, button),
                             ("move", *middle, "-"), ("move", *to, "-"),
                             ("up", *to, button)])
        else:
            commands.append([("key", chance.choice("WASD"))])
    return commands


BUTTONS = {"left": ("left", 1), "right": ("right", 2)}


def send(page, event, held):
    """Sends one event of a command to the page; the buttons held after it."""
    if event[0] == "key":
        page.key(event[1], (event[2],))
        return held
    kind, x, y, button = event
    if kind == "move":
        page.mouse("mouseMoved", x, y, "left" if held == 1 else "right" if held == 2 else "none",
                   held)
        return held
    name, bit = BUTTONS[button]
    page.mouse("mousePressed" if kind == "down" else "mouseReleased", x, y, name,
               bit if kind == "down" else 0)
    return bit if kind == "down" else 0


def player_events(command):
    """A command's events one by one, a key as its press and its release."""
    for event in command:
        if event[0] == "key" and len(event) == 2:
            yield ("key", event[1], "keyDown")
            yield ("key", event[1], "keyUp")
        else:
            yield event


def recorded_event(event):
    """How the game's recording writes the event once the game has taken it: (what, rest)."""
    if event[0] == "key":
        return "key", f"{'down' if event[2] == 'keyDown' else 'up'} {ord(event[1].upper())}"
    kind, x, y, button = event
    return "pointer", f"{kind} {x} {y} {button}"


def events_taken(page):
    """The events the game has taken, in the order it took them: (what, frame, rest) each."""
    taken = []
    for line in page.recording():
        what, frame, rest = (line.split(" ", 2) + ["", ""])[:3]
        if what in ("pointer", "key"):
            taken.append((what, int(frame), rest))
    return taken


def play(page, command, limit=10.0, taken_as=None):
    """Sends one command's events to the page as a player's hand sends them: each event once the
    game has taken the one before it (the page's recording shows it). The game takes one pointer
    event and one key event a frame, from two queues, so events sent faster than its frames could
    be taken in another order than they were sent: a key between a click's press and its release,
    a key's press flushed with the release of the key before. A move to where the pointer already
    is may be taken or left out by the browser: it is taken once the pointer is there.
    taken_as: the same command as the game takes it, where the page's points are not the game's
    (a board drawn at another scale than the page's pixels)."""
    held = 0
    for event, game_event in zip(player_events(command), player_events(taken_as or command)):
        before = len(events_taken(page))
        held = send(page, event, held)
        what, rest = recorded_event(game_event)

        def took():
            taken = events_taken(page)
            if any(w == what and r == rest for w, _, r in taken[before:]):
                return True
            if event[0] == "move":
                pointers = [r.split(" ")[1:3] for w, _, r in taken if w == "pointer"]
                return bool(pointers) and pointers[-1] == [str(game_event[1]),
                                                           str(game_event[2])]
            return False
        assert wait_until(took, limit, step=0.01), \
            f"the game did not take {event} of {command} within {limit} s; it took:\n" \
            f"{taken_text(events_taken(page)[before:])}\nthe page said:\n{page.console()}"


def sent_at_once(page, command):
    """Sends one command's events back to back, without waiting for the game between them."""
    held = 0
    for event in player_events(command):
        held = send(page, event, held)


def taken_text(taken):
    return "\n".join(f"  frame {frame}: {what} {rest}" for what, frame, rest in taken) or "  none"


def recording_lines(command):
    """One command as the recording's lines (kind, rest)."""
    lines = []
    for event in command:
        if event[0] == "key":
            code = ord(event[1])
            lines += [("key", f"down {code}"), ("key", f"up {code}")]
        else:
            kind, x, y, button = event
            lines.append(("pointer", f"{kind} {x} {y} {button}"))
    return lines


def world_becomes(page, expected, limit=10.0):
    """The world in IndexedDB once it equals the expected files (or after the limit)."""
    seen = {}

    def same():
        seen["files"] = page.world()
        return seen["files"] == expected
    wait_until(same, limit, step=0.1)
    return seen["files"]


def play_as_on_linux(page, command, lines, folder):
    """Plays one more command on the page; the world in IndexedDB after it, which must be the
    folder the Linux game leaves after the same commands (lines, extended by this one's)."""
    play(page, command)
    lines += recording_lines(command)
    linux = linux_replay(folder, lines)
    web = world_becomes(page, linux)
    assert_as_on_linux(page, web, linux, lines, folder, f"the last {command}")
    return web


def assert_as_on_linux(page, web, linux, lines, folder, what):
    """The page's world is the Linux game's after the lines. Where it is not, the evidence is kept
    beside the folder: the lines sent (sent.txt), the page's own recording of the session
    (page-recording.txt), and what the Linux game leaves when it replays the page's recording:
    the same world as the page's when the browser's game took other events, or in other frames,
    than the lines sent; another world when the browser's game differs from the Linux game."""
    if web == linux:
        return
    evidence = folder.parent / f"{folder.name}-evidence"
    evidence.mkdir(exist_ok=True)
    (evidence / "sent.txt").write_text("".join(f"{kind} {rest}\n" for kind, rest in lines))
    recording = page.recording()
    (evidence / "page-recording.txt").write_text("\n".join(recording) + "\n")
    verdict = "the page kept no recording"
    if recording:
        # The page's own recording, replayed by the Linux game in a folder of its own.
        replayed = evidence / "replayed"
        shutil.rmtree(replayed, ignore_errors=True)
        run([GAME, "--replay", evidence / "page-recording.txt", "--dir", replayed], timeout=60)
        again = {p.name: p.read_bytes() for p in replayed.iterdir()
                 if p.is_file() and not p.name.startswith(".velmora-journal-")}
        verdict = "the Linux game's replay of the page's recording leaves the page's world: the " \
            "game took other events, or in other frames, than those sent" if again == web else \
            "the Linux game's replay of the page's recording leaves another world than the " \
            f"page's: {differing(web, again)} differ"
    sent = "\n".join(f"  {kind} {rest}" for kind, rest in lines[-12:])
    raise AssertionError(
        f"after {len(lines)} lines, {what}: {differing(web, linux)} differ; {verdict}.\n"
        f"The last lines sent:\n{sent}\nThe last events the page's game took:\n"
        f"{taken_text(events_taken(page)[-12:])}\nEvidence in {evidence}; the page said:\n"
        f"{page.console()}")


def differing(web, linux):
    names = sorted(set(web) | set(linux))
    return [n for n in names if web.get(n) != linux.get(n)]


# --- the tests ---

def assert_first_page(page, tmp_path, what):
    """The page is titled Velmora, and its 270 x 330 canvas shows the Linux game's first frame."""
    web = page.first_frame()
    assert page.driver.title == "Velmora"
    assert_same_frames(web, linux_frame(tmp_path, "first"), what)
    size = page.js("const c = document.getElementById('canvas');"
                   "const r = c.getBoundingClientRect();"
                   "return [c.width, c.height, r.width, r.height];")
    assert size == [*BOARD, *BOARD]


def test_the_page_is_the_game_titled_velmora_with_its_first_frame_as_on_linux(pages, tmp_path):
    assert_first_page(pages(), tmp_path, "first frame")


def test_a_seeded_session_leaves_in_indexeddb_the_files_linux_leaves(pages, tmp_path):
    """After every command the world in IndexedDB is the folder the Linux game leaves after the
    same commands; a reload then resumes that world, with the Linux game's first frame in it."""
    page = pages()
    page.first_frame()
    commands = session_commands(seed=18, count=14)
    lines = []
    for number, command in enumerate(commands, 1):
        web = play_as_on_linux(page, command, lines, tmp_path / f"after-{number}")
    assert any(n.endswith(".kx_block") for n in web) and "data.kx_ini" in web
    assert all(b"\r" not in data for data in web.values()), "the browser's files end lines in LF"

    page.driver.refresh()
    resumed = page.first_frame()
    assert_same_frames(resumed, linux_frame(tmp_path, "resumed", web), "first frame on reload")
    assert page.world() == web


# A slow disk, held by the test: a save's transaction, once the browser completes it, is told
# complete only when the test lets it (velmoraLetSaves()).
HOLD_SAVES = """
const commit = Module.worldStore.commit;
let held = [];
window.velmoraLetSaves = () => { held.forEach(resolve => resolve()); held = null; };
Module.worldStore.commit = async () => {
    const reason = await commit();
    if (held) await new Promise(resolve => held.push(resolve));
    return reason;
};
"""


def test_a_click_and_keys_that_reach_the_game_together_during_a_slow_save_keep_their_order(
        pages, tmp_path):
    """The game waits in its frame for a save's transaction to reach the disk, and it takes one
    pointer event and one key event a frame, from two queues: events that come during a slow save
    reach it together. A click on a cell and two D's sent back to back while the save of the
    command before them waits for a disk the test holds: the click opens the cell aimed at, then
    each D moves the view, as the Linux game does when it takes each event in a frame of its own.
    (Were a key read while the click's press and release still waited, the click would land on
    the view the D moved, one cell to the right; were the second D read in the first one's frame,
    it would be flushed.) The page's recording shows the order the game took them in."""
    # Three rows up, the view's top rows show covered cells of block (0, -1); then a drag of no
    # whole cell, a command whose save the test holds while the click and the D's are sent.
    before = [[("key", "W")]] * 3 + [[("move", 31, 31, "-"), ("down", 31, 31, "left"),
                                      ("move", 52, 31, "-"), ("up", 52, 31, "left")]]
    before_lines = [recorded_event(e) for command in before for e in player_events(command)]
    cells = linux_replay(tmp_path / "up", before_lines)["0,-1.kx_block"].decode().split("\n")
    # A covered cell whose neighbour to the right is covered too: the two orders of the same
    # events open different cells.
    aimed = next((30 * u + 15, 30 * (v - 6) + 15) for v in (6, 7, 8) for u in range(8)
                 if cells[9 * u + v].startswith("0 0") and cells[9 * (u + 1) + v].startswith("0 0"))
    bunch = [[("move", *aimed, "-"), ("down", *aimed, "left"), ("up", *aimed, "left")],
             [("key", "D")], [("key", "D")]]
    lines = before_lines + [recorded_event(e) for command in bunch for e in player_events(command)]
    in_order = linux_replay(tmp_path / "in-order", lines)
    # The first D read with the click's move, before its press and release; the second lost.
    frames = [10 + 40 * i for i in range(len(before_lines))]
    after = frames[-1] + 40
    click_and_d = lines[len(before_lines):]
    bunched = linux_replay(tmp_path / "bunched",
                           before_lines + [click_and_d[i] for i in (0, 3, 1, 2)],
                           frames=frames + [after, after, after + 1, after + 2])
    assert bunched != in_order, "the two orders leave the same world: no race to show"

    page = pages()
    page.first_frame()
    for command in before[:3]:
        play(page, command)
    page.js(HOLD_SAVES)
    play(page, before[3])
    # Each event is in the page's hands once the browser has dispatched it.
    for command in bunch:
        sent_at_once(page, command)
    page.js("velmoraLetSaves()")
    web = world_becomes(page, in_order)
    taken = events_taken(page)
    assert [(what, rest) for what, _, rest in taken] == lines, \
        f"the game took other events, or in another order:\n{taken_text(taken[-9:])}"
    assert_as_on_linux(page, web, in_order, lines, tmp_path / "in-order", "the click and the D's")


def drag(start, end, button="left"):
    """A drag of the mouse from start to end, as one command's events."""
    return [("move", *start, "-"), ("down", *start, button), ("move", *end, "-"),
            ("up", *end, button)]


def test_each_command_is_stored_in_one_transaction_even_across_blocks(pages, tmp_path):
    """A command that moves the view into new blocks saves the old blocks, makes and saves the
    new ones and saves the progress file: all in one IndexedDB transaction, so a tab closed in
    the middle keeps the world as it was before the command or after it. The start-up is one
    transaction too, and the world read back after each command is the Linux game's."""
    page = pages()
    page.first_frame()
    world = world_becomes(page, linux_replay(tmp_path / "start", []))
    assert len(world) == 10, sorted(world)
    assert page.writes() == 1, "the first start stored its files in more than one transaction"

    right, down, both = drag((265, 135), (5, 135)), drag((135, 265), (135, 5)), \
        drag((265, 265), (5, 5))
    # Eight cells a drag: the second of each pair crosses into the next column or row of blocks,
    # the last into both.
    commands = [right, right, down, down, both, [("key", "A")]]
    lines = []
    crossed = 0
    for number, command in enumerate(commands, 1):
        before = page.writes()
        web = play_as_on_linux(page, command, lines, tmp_path / f"after-{number}")
        crossed += bool(set(web) - set(world))
        world = web
        wait_until(lambda: page.writes() > before + 1, 0.5)  # a late second one would show
        assert page.writes() == before + 1, \
            f"command {number} was stored in {page.writes() - before} transactions"
    assert crossed == 3, f"{crossed} commands moved into new blocks, not 3"


def test_a_click_right_after_a_burst_of_moves_a_millisecond_apart_is_taken(pages):
    """A fast mouse's flick and click: 5, 40 and 400 moves one every millisecond over the board,
    then a click at once on a closed cell of block (0, -1): each click leaves its mark on its own
    cell (a safe cell opened, a mine flagged) and its score, in IndexedDB."""
    page = pages()
    page.first_frame()
    for row in (8, 7, 6):
        page.key("W")
        wait_until(lambda: page.world().get("data.kx_ini") == f"9 {row}\n0 0 50".encode(), 5)
    world = page.world()
    assert world["data.kx_ini"] == b"9 6\n0 0 50", world["data.kx_ini"]
    cells = world["0,-1.kx_block"].decode().split("\n")
    closed = [(u, v) for v in (6, 7, 8) for u in range(9) if cells[9 * u + v][:3] == "0 0"]
    assert len(closed) >= 3, f"fewer than three closed cells in view: {closed}"
    points = 50
    for moves, (u, v) in zip((5, 40, 400), closed):
        mine = cells[9 * u + v].endswith("1")
        button, bit, after = ("right", 2, "0 1 1") if mine else ("left", 1, "1 0 0")
        points += 3 if mine else 0
        start = time.monotonic()
        for k in range(moves):
            page.mouse("mouseMoved", 10 + (k * 37) % 250, 10 + (k * 23) % 250)
            pause = start + (k + 1) / 1000 - time.monotonic()
            if pause > 0:
                time.sleep(pause)
        x, y = 30 * u + 15, 30 * (v - 6) + 15
        page.mouse("mouseMoved", x, y)
        page.mouse("mousePressed", x, y, button, bit)
        page.mouse("mouseReleased", x, y, button, 0)
        expected = f"9 6\n0 0 {points}".encode()
        world = wait_until(lambda: (lambda w: w if w["data.kx_ini"] == expected and
                                    w["0,-1.kx_block"].decode().split("\n")[9 * u + v] == after
                                    else None)(page.world()), 5, step=0.1)
        assert world, f"{button} click after {moves} moves on cell {u},{v} not taken: " \
            f"{page.world()['data.kx_ini']!r}; the page said:\n{page.console()}"


def test_a_second_tab_says_on_the_page_that_another_plays_and_plays_here_once_it_closes(
        pages, tmp_path):
    """A second tab of the profile starts no game: its page says, in the page's language, that
    the game is open in another tab, shows no box on the canvas, and leaves the world alone. Once
    the first tab closes, it says so and offers to play here; taken up, the page starts the game
    on the world the first tab left."""
    first = pages(tmp_path / "profile")
    first.first_frame()
    click = [("move", 100, 100, "-"), ("down", 100, 100, "left"), ("up", 100, 100, "left")]
    play(first, click)
    before = world_becomes(first, linux_replay(tmp_path / "one-click", recording_lines(click)))
    assert before, "the first tab saved nothing"

    driver = first.driver
    first_tab = driver.current_window_handle
    driver.switch_to.new_window("tab")
    driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": KEEP_CONSOLE})
    driver.get(recorded(first.url))
    status = "return document.getElementById('world-status').textContent"
    said = wait_until(lambda: "open in another tab" in first.js(status) and first.js(status), 20)
    assert said, f"the second tab did not say the world is taken: {first.js(status)!r}; the " \
        f"page said:\n{first.console()}"
    assert "already running" not in first.console(), first.console()
    assert first.js("return document.getElementById('play-here')") is None
    canvas = first.canvas()
    assert len(canvas.getcolors(1 << 16) or []) <= 1, "the second tab's canvas shows something"
    first.mouse("mousePressed", 10, 10, "left", 1)
    first.mouse("mouseReleased", 10, 10, "left", 0)
    assert first.world() == before

    second_tab = driver.current_window_handle
    driver.switch_to.window(first_tab)
    driver.close()
    driver.switch_to.window(second_tab)
    offered = wait_until(lambda: first.js("const b = document.getElementById('play-here');"
                                          " return b && b.textContent"), 20)
    assert offered == "Play here", f"no offer once the other tab closed: {first.js(status)!r}"
    assert first.js(status).startswith("The other tab has closed."), first.js(status)
    first.js("window.velmoraBeforeReload = true")
    first.driver.find_element("id", "play-here").click()
    assert wait_until(lambda: first.js("return !window.velmoraBeforeReload"), 20), \
        "the page did not load again"
    first.first_frame()
    assert first.world() == before
    play(first, [("key", "d")])
    expected = linux_replay(tmp_path / "played-here", recording_lines(click + [("key", "D")]))
    assert world_becomes(first, expected) == expected, "the game does not play in the second tab"


# One small write into a database of the page's origin beside the world's: "complete", or the
# name of the error that aborted it.
PROBE_WRITE = """
const done = arguments[arguments.length - 1];
const open = indexedDB.open('velmora-quota-probe', 1);
open.onupgradeneeded = () => open.result.createObjectStore('probe');
open.onerror = () => done(String(open.error && open.error.name));
open.onsuccess = () => {
    const db = open.result;
    const write = db.transaction('probe', 'readwrite');
    write.objectStore('probe').put(new Uint8Array(4096), 'probe');
    write.oncomplete = () => { db.close(); done('complete'); };
    write.onabort = () => { db.close(); done(String(write.error && write.error.name)); };
};
"""


def probe_write(page):
    """Whether IndexedDB takes a write on the page's origin now. Chromium holds on to the space
    it last found free for a while, so a new quota binds its writes only some seconds later."""
    return page.driver.execute_async_script(PROBE_WRITE)


def linux_frame_with_saves_failing(tmp_path, name, lines):
    """The Linux game's last frame after the events with every rename of a save failing (libfiu's
    preload): the frame a player sees while the disk refuses the saves."""
    need("fiu-run")
    recording = tmp_path / f"{name}.txt"
    recording.write_text("\n".join(["velmora-recording 1"] + [
        f"{kind} {10 + 40 * i} {rest}" for i, (kind, rest) in enumerate(lines)] +
        [f"close {10 + 40 * len(lines)}"]) + "\n")
    png = tmp_path / f"{name}.png"
    done = run(["fiu-run", "-x", "-f", "", "-c", "enable name=posix/io/dir/rename", GAME,
                "--replay", recording, "--dir", tmp_path / name, "--frame", png], timeout=60)
    assert "cannot save" in done.stdout, done.stdout
    from PIL import Image
    return Image.open(png).convert("RGB")


def canvas_becomes(page, reference, what, limit=10.0):
    """The canvas once it shows the reference frame (as assert_same_frames has it), or the
    assertion's failure after the limit."""
    def shows():
        try:
            assert_same_frames(page.canvas(), reference, what)
            return True
        except AssertionError:
            return False
    if not wait_until(shows, limit, step=0.1):
        assert_same_frames(page.canvas(), reference, what)


def test_a_full_quota_is_shown_and_the_game_plays_on_until_saves_work_again(pages, tmp_path):
    """The browser's own quota (set through the DevTools protocol) too small for the next save:
    the status line says 存档失败! as the Linux game's does when its disk refuses, the game plays
    on, IndexedDB keeps the world as it was; with the quota lifted the next save stores the Linux
    game's files, whole, and the status line says 已存档."""
    page = pages()
    page.first_frame()
    started = world_becomes(page, linux_replay(tmp_path / "start", []))
    origin = page.url.rstrip("/")
    page.driver.execute_cdp_cmd("Storage.overrideQuotaForOrigin",
                                {"origin": origin, "quotaSize": 1})
    assert wait_until(lambda: probe_write(page) == "QuotaExceededError", 90, step=2), \
        "IndexedDB never came to refuse writes over the quota"
    clicks = [[("move", x, 100, "-"), ("down", x, 100, "left"), ("up", x, 100, "left")]
              for x in (40, 130, 220)]
    lines = []
    for number, click in enumerate(clicks[:2], 1):
        play(page, click)
        lines += recording_lines(click)
        failing = linux_frame_with_saves_failing(tmp_path, f"failing-{number}", lines)
        canvas_becomes(page, failing, f"the frame after click {number} with the quota full")
        assert page.world() == started, f"click {number}: a save over the quota stored something"
    said = page.console()
    assert said.count("cannot save") == 1 and "Quota" in said, said
    refused = page.canvas()

    page.driver.execute_cdp_cmd("Storage.overrideQuotaForOrigin", {"origin": origin})
    assert wait_until(lambda: probe_write(page) == "complete", 90, step=2), \
        "IndexedDB still refuses writes with the quota lifted"
    play(page, clicks[2])
    lines += recording_lines(clicks[2])
    said = wait_until(lambda: "saving works again" in page.console() and page.console(), 10)
    assert said, page.console()
    frame = tmp_path / "saved.png"
    expected = linux_replay(tmp_path / "saved", lines, frame=frame)
    assert world_becomes(page, expected) == expected
    # The Linux game, whose saves never failed, shows the same frame but for the message line;
    # the page's says 已存档 there (set by the report that printed "saving works again"), which is
    # neither that game's line nor the failure's.
    from PIL import Image, ImageChops
    never_failed = Image.open(frame).convert("RGB")
    saved = page.canvas()
    outside = ImageChops.difference(saved, never_failed)
    outside.paste((0, 0, 0), MESSAGE_LINE)
    assert outside.getbbox() is None, f"the frame after saving again differs in {outside.getbbox()}"
    assert saved.crop(MESSAGE_LINE) != refused.crop(MESSAGE_LINE)
    assert saved.crop(MESSAGE_LINE) != never_failed.crop(MESSAGE_LINE)


def touch(page, kind, *points):
    left, top = page.origin()
    page.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {
        "type": kind,
        "touchPoints": [{"x": left + x, "y": top + y, "id": i} for i, (x, y) in enumerate(points)]})


def test_touch_taps_open_long_presses_and_two_finger_taps_flag_drags_scroll(pages, tmp_path):
    """Each gesture leaves the world the Linux game leaves after the mouse's command: a tap is a
    left click, a 500 ms press and a two-finger tap are right clicks, a drag is a left drag."""
    import time
    page = pages()
    page.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled",
                                {"enabled": True, "maxTouchPoints": 5})
    page.first_frame()

    lines = []

    def check(number, name, gesture, command, changes=True):
        before = page.world()
        gesture()
        lines.extend(recording_lines(command))
        linux = linux_replay(tmp_path / f"after-{number}", lines)
        web = world_becomes(page, linux)
        assert web == linux, f"{name}: {differing(web, linux)} differ; the page said:\n" \
            f"{page.console()}"
        assert web != before or not changes, f"{name} changed nothing"

    def drag():
        touch(page, "touchStart", (250, 250))
        touch(page, "touchMove", (160, 170))
        touch(page, "touchMove", (10, 20))
        touch(page, "touchEnd")
    check(1, "drag", drag, [("move", 250, 250, "-"), ("down", 250, 250, "left"),
                            ("move", 160, 170, "-"), ("move", 10, 20, "-"),
                            ("up", 10, 20, "left")])

    # Covered cells after the drag: a tap or a flag there changes the world.
    frame = tmp_path / "dragged.png"
    linux_replay(tmp_path / "dragged", lines, frame=frame)
    from PIL import Image
    shown = Image.open(frame).convert("RGB")
    covered = [(x + 15, y + 15) for y in range(0, 270, 30) for x in range(0, 270, 30)
               if shown.getpixel((x + 3, y + 3)) == COVERED]
    assert len(covered) >= 4, "too few covered cells after the drag"
    tapped, pressed, two = covered[0], covered[len(covered) // 2], covered[-1]

    def click(at, button):
        return [("move", *at, "-"), ("down", *at, button), ("up", *at, button)]

    def long_press():
        touch(page, "touchStart", pressed)
        time.sleep(0.8)  # the finger held, longer than the 500 ms a long press takes
        touch(page, "touchEnd")

    def two_fingers():
        touch(page, "touchStart", two)
        touch(page, "touchStart", two, (135, 135))
        touch(page, "touchEnd")
    check(2, "tap", lambda: (touch(page, "touchStart", tapped), touch(page, "touchEnd")),
          click(tapped, "left"))
    check(3, "long press", long_press, click(pressed, "right"))
    check(4, "two-finger tap", two_fingers, click(two, "right"))
    scroll = page.js("return [window.scrollX, window.scrollY, visualViewport.scale]")
    assert scroll == [0, 0, 1], f"the page moved under the canvas: {scroll}"


def test_an_idle_page_composes_no_frame_and_costs_no_cpu(pages):
    """Over 5 s with nothing happening the game runs no script at all: no frame is composed, no
    timer polls. (As on the desktop, the page waits for an event.)"""
    page = pages()
    first = page.first_frame()
    page.mouse("mouseMoved", 135, 135)  # a glow, then nothing
    assert wait_until(lambda: page.canvas() != first, 10), "the move drew no glow"

    def script_seconds():
        page.driver.execute_cdp_cmd("Performance.enable", {})
        metrics = page.driver.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]
        return {m["name"]: m["value"] for m in metrics}
    before = script_seconds()
    shown_before = page.canvas()
    time.sleep(5.0)  # the time at rest measured
    after = script_seconds()
    script = after["ScriptDuration"] - before["ScriptDuration"]
    tasks = after["TaskDuration"] - before["TaskDuration"]
    print(f"idle 5 s: script {script * 1000:.1f} ms, tasks {tasks * 1000:.1f} ms")
    # The two reads of the metrics themselves cost a little script; a frame loop at 10 Hz alone
    # would cost far more than this.
    assert script < 0.02, f"the idle page ran {script * 1000:.1f} ms of script in 5 s"
    assert page.canvas() == shown_before
    # The same measure sees a game that works: moves of the pointer compose frames.
    for x in range(20, 260, 12):
        page.mouse("mouseMoved", x, 135)
        time.sleep(0.02)  # moves 20 ms apart, a slow hand's
    busy = script_seconds()["ScriptDuration"] - after["ScriptDuration"]
    assert busy > 0.002, f"20 moves ran only {busy * 1000:.1f} ms of script"


def test_after_one_visit_the_game_starts_with_the_server_stopped(site, tmp_path):
    """The service worker keeps the site: with the server gone, a reload shows the first frame,
    the world's files still in IndexedDB. The manifest names the game and shows it standalone."""
    import json
    manifest = json.loads((site / "manifest.webmanifest").read_text())
    assert manifest["name"] == "Velmora" and manifest["display"] == "standalone"
    assert {i["sizes"] for i in manifest["icons"]} == {"192x192", "512x512"}

    serving = Server(site)
    page = Page(serving.url, tmp_path / "profile")
    try:
        page.first_frame()
        ready = page.driver.execute_async_script(
            "const done = arguments[0];"
            "navigator.serviceWorker.ready.then(r => done(!!r.active))"
            ".catch(e => done(String(e)));")
        assert ready is True, ready
        # The cache is filled when the worker has installed; wait until it holds the wasm.
        cached = wait_until(lambda: page.driver.execute_async_script(
            "const done = arguments[0];"
            "caches.keys().then(names => Promise.all(names.map(n => caches.open(n)"
            ".then(c => c.match('velmora.wasm')))))"
            ".then(found => done(found.some(r => !!r))).catch(() => done(false));"), 10)
        assert cached, "the service worker kept no velmora.wasm"
        world = page.world()
        serving.stop()
        with pytest.raises(Exception):
            import urllib.request
            urllib.request.urlopen(serving.url, timeout=2)
        page.driver.refresh()
        page.first_frame()
        assert page.world() == world
    finally:
        page.quit()


def import_zip(page, path):
    """Chooses a zip with the page's Import world, as the file chooser would."""
    page.js("document.getElementById('world-status').textContent = '';"
            "document.getElementById('import-file').hidden = false;")
    page.driver.find_element("id", "import-file").send_keys(str(path))


def status_line(page):
    return page.js("return document.getElementById('world-status').textContent")


def test_export_then_import_moves_the_world_byte_for_byte_and_hostile_zips_are_refused(
        pages, tmp_path):
    import zipfile
    downloads = tmp_path / "downloads"
    downloads.mkdir()
    page = pages()
    page.driver.execute_cdp_cmd("Page.setDownloadBehavior",
                                {"behavior": "allow", "downloadPath": str(downloads)})
    page.first_frame()
    world, exported = play_and_export(page, 6, downloads, tmp_path)

    # Hostile zips: each refused with its reason, the world untouched.
    def zip_of(name, entries):
        path = tmp_path / name
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as zip_file:
            for entry, data in entries.items():
                zip_file.writestr(entry, data)
        return path
    block = world["0,0.kx_block"]
    not_a_zip = tmp_path / "not-a-zip.zip"
    not_a_zip.write_bytes(b"PK\x03\x04 but nothing after it")
    hostile = [
        (zip_of("dots.zip", {"../0,0.kx_block": block}), "is not a name in a world's folder"),
        (zip_of("slash.zip", {"velmora/0,0.kx_block": block}), "is not a name in a world's folder"),
        (zip_of("other.zip", {"0,0.kx_block": block, "notes.txt": b"hello"}),
         "is not a world file"),
        (zip_of("huge.zip", {"0,0.kx_block": b"0 0 0\n" * 200000}), "larger than a world file"),
        (not_a_zip, "not a zip file"),
    ]
    for path, reason in hostile:
        import_zip(page, path)
        said = wait_until(lambda: status_line(page), 5)
        assert said.startswith("Not imported") and reason in said, f"{path.name}: {said!r}"
        assert page.world() == world, f"{path.name} touched the world"

    # A fresh browser takes the zip: asked first (No leaves its own world), then replaced.
    other = pages()
    other.first_frame()
    own = other.world()
    import_zip(other, exported)
    wait_until(lambda: _alert(other), 5).dismiss()
    assert wait_until(lambda: status_line(other), 5).startswith("Not imported")
    assert other.world() == own
    other.js("window.velmoraBeforeImport = true")
    import_zip(other, exported)
    wait_until(lambda: _alert(other), 5).accept()
    assert wait_until(lambda: other.js("return !window.velmoraBeforeImport"), 10), \
        "the page did not start again after the import"
    other.first_frame()
    assert world_becomes(other, world) == world
    assert_same_frames(other.canvas(), linux_frame(tmp_path, "imported", world), "imported world")


def play_and_export(page, count, downloads, tmp_path):
    """Plays a seeded session of count commands, then Export world: the world (the Linux game's
    files after the same commands) and the zip downloaded into downloads, which holds exactly
    the world's files."""
    import zipfile
    lines = []
    for command in session_commands(seed=6, count=count):
        play(page, command)
        lines += recording_lines(command)
    linux = linux_replay(tmp_path / "played", lines)
    world = world_becomes(page, linux)
    assert world == linux

    page.driver.find_element("id", "export").click()
    exported = downloads / "velmora-world.zip"
    assert wait_until(lambda: exported.exists() and zipfile.is_zipfile(exported), 10), \
        f"no zip downloaded: {list(downloads.iterdir())}, {status_line(page)}"
    with zipfile.ZipFile(exported) as zip_file:
        unzipped = {info.filename: zip_file.read(info) for info in zip_file.infolist()}
    assert unzipped == world, "the exported zip holds other files than the world's"
    return world, exported


def _alert(page):
    from selenium.common.exceptions import NoAlertPresentException
    try:
        alert = page.driver.switch_to.alert
        alert.text  # noqa: B018 (raises when there is none)
        return alert
    except NoAlertPresentException:
        return None


def test_at_device_pixel_ratio_2_the_board_is_drawn_at_2x_and_clicks_land_on_their_cells(
        server, tmp_path):
    """At a device pixel ratio of 2 the canvas holds 540 x 660 pixels laid out at 270 x 330 CSS
    pixels; it is the Linux game's --scale 2 frame pixel for pixel, and the screen shows exactly
    those pixels. A click on the first or the last screen pixel of a cell acts on that cell."""
    from PIL import Image
    page = Page(server.url, tmp_path / "profile", ratio=2)
    try:
        drawn = page.first_frame()
        size = page.js("const c = document.getElementById('canvas');"
                       "const r = c.getBoundingClientRect();"
                       "return [c.width, c.height, r.width, r.height, devicePixelRatio];")
        assert size == [540, 660, *BOARD, 2]
        start = linux_replay(tmp_path / "start", [], frame=tmp_path / "start.png", scale=2)
        assert_same_frames(drawn, Image.open(tmp_path / "start.png").convert("RGB"),
                           "the first frame at ratio 2", scale=2)
        # What the screen shows over the canvas: its pixels one for one, nothing smoothed.
        left, top = page.origin()
        shot = page.driver.execute_cdp_cmd("Page.captureScreenshot", {
            "format": "png", "clip": {"x": left, "y": top, "width": BOARD[0],
                                      "height": BOARD[1], "scale": 1}})
        shown = Image.open(io.BytesIO(base64.b64decode(shot["data"]))).convert("RGB")
        assert shown.size == drawn.size and shown == page.canvas(), \
            "the screen does not show the canvas's pixels one for one"
        assert world_becomes(page, start) == start

        # A drag to closed cells (the first frame shows the origin block, all open); then the
        # first and last screen pixel of two of them.
        moved = drag((250, 250), (10, 20))
        lines = []
        play_as_on_linux(page, moved, lines, tmp_path / "dragged")
        linux_replay(tmp_path / "dragged-frame", lines, frame=tmp_path / "dragged.png")
        logical = Image.open(tmp_path / "dragged.png").convert("RGB")
        covered = [(u, v) for v in range(9) for u in range(9)
                   if logical.getpixel((30 * u + 15, 30 * v + 15)) == COVERED]
        assert len(covered) >= 2, "too few covered cells after the drag"
        for (u, v), button, corner in ((covered[0], "left", 0), (covered[-1], "right", 59)):
            # The centre of screen pixel (60u + corner, 60v + corner), in CSS pixels.
            x, y = (60 * u + corner + 0.5) / 2, (60 * v + corner + 0.5) / 2
            name, bit = BUTTONS[button]
            page.mouse("mouseMoved", x, y)
            page.mouse("mousePressed", x, y, name, bit)
            page.mouse("mouseReleased", x, y, name, 0)
            at = (30 * u + corner // 2, 30 * v + corner // 2)
            lines += recording_lines([("move", *at, "-"), ("down", *at, button),
                                      ("up", *at, button)])
            linux = linux_replay(tmp_path / f"after-{len(lines)}", lines)
            web = world_becomes(page, linux)
            assert web == linux, f"a {button} click on screen pixel {corner} of cell {u},{v}: " \
                f"{differing(web, linux)} differ"
        frame = tmp_path / "clicked.png"
        linux_replay(tmp_path / "clicked", lines, frame=frame, scale=2)
        assert_same_frames(page.canvas(), Image.open(frame).convert("RGB"),
                           "the frame at ratio 2 after the clicks", scale=2)
    finally:
        page.quit()


# --- Firefox ESR, through Marionette ---

@pytest.mark.skipif(firefox_missing() is not None, reason=str(firefox_missing()))
def test_in_firefox_the_first_frame_is_the_linux_games_and_a_reload_resumes(server, tmp_path):
    """Firefox shows the Linux game's first frame; after a seeded session of clicks, drags and
    keys (WebDriver's actions) IndexedDB holds the Linux game's files after every command, and a
    reload shows the Linux game's first frame for them."""
    page = FirefoxPage(server.url, tmp_path / "profile")
    try:
        assert_first_page(page, tmp_path, "Firefox's first frame")

        lines = []
        for number, command in enumerate(session_commands(seed=153, count=8), 1):
            world = play_as_on_linux(page, command, lines, tmp_path / f"after-{number}")
        page.driver.refresh()
        canvas_becomes(page, linux_frame(tmp_path, "resumed", world),
                       "Firefox's first frame on reload", limit=20)
        assert page.world() == world
    finally:
        page.quit()


def test_in_flag_mode_a_primary_click_of_the_mouse_or_a_pen_flags_as_a_tap_does(pages, tmp_path):
    """With Flag mode on (its button pressed with the mouse), a left click of the mouse and a
    pen's tap on a covered cell flag it: the world is the Linux game's after a right click
    there; with Flag mode off again a left click opens."""
    from PIL import Image
    page = pages()
    page.first_frame()
    lines = []
    for _ in range(3):
        play(page, [("key", "w")])
        lines += recording_lines([("key", "W")])
    png = tmp_path / "before.png"
    linux_replay(tmp_path / "before", lines, frame=png)
    before = Image.open(png).convert("RGB")
    covered = [(u, v) for v in range(9) for u in range(9)
               if before.getpixel((30 * u + 5, 30 * v + 5)) == COVERED]
    assert len(covered) >= 3, "too few covered cells to click"
    toggle = page.driver.find_element("id", "flag-mode")

    def flag_mode():
        return toggle.get_attribute("aria-pressed")
    toggle.click()
    assert wait_until(lambda: flag_mode() == "true", 5), "Flag mode did not come on"
    world = page.world()
    for number, (pointer, plays, mode) in enumerate(
            [("mouse", "right", "true"), ("pen", "right", "true"), ("mouse", "left", "false")]):
        if flag_mode() != mode:
            toggle.click()
            assert wait_until(lambda: flag_mode() == mode, 5), f"Flag mode is not {mode}"
        u, v = covered[number]
        x, y = 30 * u + 12, 30 * v + 17
        page.mouse("mouseMoved", x, y, pointer=pointer)
        page.mouse("mousePressed", x, y, "left", 1, pointer=pointer)
        page.mouse("mouseReleased", x, y, "left", 0, pointer=pointer)
        lines += [("pointer", f"move {x} {y} -"), ("pointer", f"down {x} {y} {plays}"),
                  ("pointer", f"up {x} {y} {plays}")]
        linux = linux_replay(tmp_path / f"after-{number}", lines)
        web = world_becomes(page, linux)
        assert web == linux, f"a {pointer}'s left click with Flag mode {mode} on cell {(u, v)}: " \
            f"{differing(web, linux)} differ; the page said:\n{page.console()}"
        assert web != world, f"a {pointer}'s left click on cell {(u, v)} did nothing"
        world = web


# Samples the loading bar every 20 ms from the page's first script on: [value (-1 while it has
# none), its centre x and y] while it is there, null once it is not.
SAMPLE_LOADING = """
window.velmoraBars = [];
setInterval(() => {
    const bar = document.getElementById('loading');
    if (!bar) { window.velmoraBars.push(null); return; }
    const box = bar.getBoundingClientRect();
    window.velmoraBars.push([bar.hasAttribute('value') ? bar.value : -1,
                             box.left + box.width / 2, box.top + box.height / 2]);
}, 20);
"""


def test_on_a_slow_link_a_progress_bar_stands_in_the_boards_place_until_the_game_runs(pages):
    """With the link throttled to 256 KB/s (the service worker and the browser's cache left out),
    the page shows a progress bar in the middle of the board's place, whose value rises from 0
    to 1 as the wasm comes; it is gone once the game runs, and the first frame is the game's."""
    page = pages()
    page.first_frame()
    driver = page.driver
    driver.execute_cdp_cmd("Network.enable", {})
    driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": True})
    driver.execute_cdp_cmd("Network.setBypassServiceWorker", {"bypass": True})
    driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
        "offline": False, "latency": 20, "downloadThroughput": 256 * 1024,
        "uploadThroughput": 256 * 1024})
    driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": SAMPLE_LOADING})
    driver.refresh()
    page.first_frame(limit=60)
    assert wait_until(lambda: (page.js("return window.velmoraBars") or [None])[-1] is None, 10), \
        "the bar stayed after the game started"
    samples = page.js("return window.velmoraBars")
    shown = [s for s in samples if s is not None]
    assert shown, "no progress bar while the game loaded"
    values = [s[0] for s in shown if s[0] >= 0]
    assert any(0 < v < 1 for v in values), f"the bar never showed the wasm part way: {values}"
    assert values == sorted(values), f"the bar went back: {values}"
    left, top = page.origin()
    for value, x, y in shown:
        assert left < x < left + 270 and top < y < top + 330, \
            f"the bar at {x},{y}, not in the board's place from {left},{top}"
    gone = samples.index(shown[-1]) + 1
    assert all(s is None for s in samples[gone:]), "the bar came back"
