"""web.py: the browser's game driven from outside: a static server of the site on 127.0.0.1 and
the game's page in headless Chromium (selenium and the DevTools protocol) and in Firefox ESR
(Marionette, marionette.py), each with a profile of its own: what the canvas shows, its first
frame by the driver's rule, the mouse and keys as a player's, the world read back from IndexedDB,
the game's recording. webkit.py drives the same page in WebKitGTK.

The web suites (tests/system/test_web*.py) and bench/measure/web import it:
    from velmora.web import Page, Server
"""
import base64
import functools
import http.server
import io
import random
import shutil
import threading

from velmora import BOARD, first_frame_shown, wait_until

# The page's viewport for the tests at 1x: the page draws the board at the largest scale its
# viewport has room for, and this one has room for 1x alone (at ratio 2, for 2x).
WINDOW = (800, 360)
# The browser's languages of a page unless it names its own (the board then speaks English).
BROWSER_LANGUAGES = "en-US,en"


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
        pixelRatio, touch); languages: the browser's languages, as "zh-CN,zh" (BROWSER_LANGUAGES
        when none); scripts:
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
        languages = BROWSER_LANGUAGES if languages is None else languages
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

    def __init__(self, url, profile, prefs=None, languages=None, env=None):
        """prefs: more of Firefox's preferences; languages: the browser's languages, as
        "zh-CN,zh" (BROWSER_LANGUAGES when none); env: more of Firefox's environment."""
        from velmora.marionette import Firefox
        languages = BROWSER_LANGUAGES if languages is None else languages
        self.driver = Firefox(profile, *WINDOW, env=env,
                              prefs={"intl.accept_languages": languages, **(prefs or {})})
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


# --- the page's own controls ---

def import_zip(page, path):
    """Chooses a zip with the page's Import world, as the file chooser would."""
    page.js("document.getElementById('world-status').textContent = '';"
            "document.getElementById('import-file').hidden = false;")
    page.driver.find_element("id", "import-file").send_keys(str(path))


def status_line(page):
    return page.js("return document.getElementById('world-status').textContent")


def _alert(page):
    from selenium.common.exceptions import NoAlertPresentException
    try:
        alert = page.driver.switch_to.alert
        alert.text  # noqa: B018 (raises when there is none)
        return alert
    except NoAlertPresentException:
        return None


# --- a world put straight into the page's store ---

# Puts records straight into the world's database (the page made it on its first start): the
# variants' bytes (base64) once, then [name, variant] pairs, in one transaction.
PUT_RECORDS = """
const [variants, names, done] = [arguments[0], arguments[1], arguments[arguments.length - 1]];
const bytes = variants.map(v => Uint8Array.from(atob(v), c => c.charCodeAt(0)));
const open = indexedDB.open('velmora-world');
open.onerror = () => done(String(open.error));
open.onsuccess = () => {
    const db = open.result;
    const write = db.transaction('files', 'readwrite');
    const files = write.objectStore('files');
    for (const pair of names) files.put(bytes[pair[1]], pair[0]);
    write.oncomplete = () => { db.close(); done('stored'); };
    write.onabort = () => { db.close(); done(String(write.error)); };
};
"""


def random_blocks(seed, count):
    """Distinct block files' bytes in the game's layout (81 lines of three 0/1 values)."""
    chance = random.Random(seed)
    blocks = []
    for _ in range(count):
        lines = []
        for _ in range(81):
            mine = chance.random() < 0.15
            state = chance.choice(["0 0", "0 0", "1 0", "0 1"])
            if state == "1 0" and mine:
                state = "0 1"
            lines.append(f"{state} {int(mine)}\n")
        blocks.append("".join(lines).encode())
    return blocks


def large_world(blocks_wide, seed=5):
    """A world of blocks_wide x blocks_wide blocks around the origin, of a few variants, and a
    progress file: (variants, [name, variant] pairs, name -> bytes)."""
    variants = random_blocks(seed, 16) + [b"9 9\n0 0 50"]
    half = blocks_wide // 2
    pairs = [[f"{x},{y}.kx_block", (x * 7 + y * 3) % 16]
             for x in range(-half, blocks_wide - half) for y in range(-half, blocks_wide - half)]
    pairs.append(["data.kx_ini", 16])
    return variants, pairs, {name: variants[k] for name, k in pairs}


def put_world(page, variants, pairs):
    said = page.driver.execute_async_script(
        PUT_RECORDS, [base64.b64encode(v).decode() for v in variants], pairs)
    assert said == "stored", said
