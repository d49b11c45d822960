"""webkit.py: the game's page in WebKitGTK (Debian's webkit2gtk-driver and the MiniBrowser of
libwebkit2gtk-4.1-0), driven through WebKitWebDriver with selenium's webdriver.WebKitGTK, each
browser on a private Xvfb of its own.

WebKitPage has the interface of test_web.Page (js, canvas, first_frame, world, origin, mouse, key,
quit, driver), so the web suites' helpers (play, world_becomes, play_as_on_linux) drive it as they
drive Chromium and Firefox.

What WebKitGTK's automation cannot do, and what the page gets instead:

- A right button pressed through WebDriver's actions is never released: the page sees its
  pointerdown, then the release as a pointermove whose `buttons` still hold the right button, and
  every later action carries it (a left press arrives as a chorded move). So mouse() sends the
  right button (a right click, a right drag) through the page's own pointer path instead: pointer
  events dispatched on the canvas, which site/pointer.js reads as it reads the mouse's. The left
  button, the pointer's moves and the keys are WebDriver's own input.
- WebKitWebDriver has no call to run a script before the page's own, to set a device pixel ratio
  or to emulate touch, and this WebKitGTK has no touch events for a page to make (`new Touch` is
  an illegal constructor): a phone's screen is a small window, its ratio GTK's whole scale
  (GDK_SCALE), played with the mouse.
"""
import os
import shutil
import signal
import subprocess
import threading
from pathlib import Path

import urllib3

import velmora  # (conftest puts the driver's folder on the path)
from test_web import KEEP_CONSOLE, WINDOW, Page, recorded

MINIBROWSER = Path("/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser")
WEBDRIVER = "WebKitWebDriver"
# The private X server's size, at least; larger where a window needs it.
SCREEN = (1280, 1024)


def webkit_missing():
    """Why WebKitWebDriver cannot start a browser here, or None."""
    missing = [p for p in ("Xvfb", WEBDRIVER) if shutil.which(p) is None]
    if not MINIBROWSER.exists():
        missing.append(f"{MINIBROWSER} (libwebkit2gtk-4.1-0)")
    if missing:
        return f"not installed: {' '.join(missing)} (scripts/install-deps installs them)"
    return None


def sandbox_works(env):
    """Whether bubblewrap can make the namespaces WebKit's web process sandbox is made of, for
    this user: a container that forbids user namespaces (or a kernel built without them) refuses,
    and the web process then never starts."""
    bwrap = shutil.which("bwrap")
    if bwrap is None:
        return False
    done = subprocess.run([bwrap, "--unshare-all", "--die-with-parent", "--ro-bind", "/", "/",
                           "true"], env=env, capture_output=True, timeout=30)
    return done.returncode == 0


class CannotStart(Exception):
    """WebKitWebDriver or its browser could not start here; the message says why."""


class WebKitPage(Page):
    """The game's page in a MiniBrowser driven by WebKitWebDriver, on a private Xvfb; its
    viewport `size` CSS pixels (the tests' 800 x 360 unless told), at a whole device pixel ratio
    (1 unless told).

    The browser's data (IndexedDB among it) is the automation session's own, kept in memory:
    every page starts with no world, and a reload keeps the session's. What the driver and the
    browser said is in the profile's webkitwebdriver.log (said())."""

    def __init__(self, url, profile, size=WINDOW, ratio=1):
        """size: the viewport in CSS pixels; ratio: the device pixel ratio, a whole number
        (GTK's GDK_SCALE: WebKitGTK takes the screen's scale from GTK, which knows no other)."""
        from selenium import webdriver
        from selenium.common.exceptions import WebDriverException
        from selenium.webdriver.remote.webdriver import WebDriver as RemoteWebDriver
        from selenium.webdriver.webkitgtk.options import Options
        from selenium.webdriver.webkitgtk.service import Service

        profile = Path(profile)
        # The MiniBrowser's toolbar holds its window at 447 pixels or wider; made small (GTK's
        # style sheet of the user, in the profile), the window takes a phone's width.
        style = profile / "config" / "gtk-3.0" / "gtk.css"
        style.parent.mkdir(parents=True, exist_ok=True)
        style.write_text("* { min-width: 0; min-height: 0; padding: 0; margin: 0; font-size: 4px;"
                         " border-width: 0; -gtk-icon-transform: scale(0.2); }\n")
        runtime = profile / "runtime"
        runtime.mkdir(parents=True, exist_ok=True)
        runtime.chmod(0o700)
        self.log = profile / "webkitwebdriver.log"
        # Room for the window (the viewport and the toolbar) at the ratio.
        self.display = velmora.Xvfb("{}x{}".format(*(max(least, ratio * (side + 64))
                                                     for least, side in zip(SCREEN, size))))
        # The browser's own folders in the profile, so that any user can run it (nobody's home
        # is not writable) and no test sees another's files; no accessibility bus to look for.
        env = {**self.display.env(), "XDG_CONFIG_HOME": str(profile / "config"),
               "XDG_CACHE_HOME": str(profile / "cache"), "XDG_DATA_HOME": str(profile / "data"),
               "XDG_RUNTIME_DIR": str(runtime), "NO_AT_BRIDGE": "1", "GDK_SCALE": str(ratio)}
        if not sandbox_works(env):
            # The web process's sandbox cannot be made for this user here: the page is our own
            # site on 127.0.0.1, so it runs without one.
            env["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1"
        options = Options()
        options.binary_location = str(MINIBROWSER)
        options.add_argument("--automation")

        # WebKitWebDriver in the page's environment (selenium 4.8's WebKitGTK driver gives it the
        # test process's own) and in a process group of its own, with its browser: quit() ends
        # whatever of them is left.
        self.service = Service(shutil.which(WEBDRIVER), log_path=str(self.log), env=env,
                               popen_kw={"start_new_session": True})
        service = self.service

        class Driver(webdriver.WebKitGTK):
            """selenium's WebKitGTK driver on the service started above."""

            def __init__(self):  # noqa: D401 (a constructor)
                self.service = service
                RemoteWebDriver.__init__(self, command_executor=service.service_url,
                                         options=options)
                self._is_remote = False
        # WebKitWebDriver waits for ever for a browser that aborted at its start (a MiniBrowser
        # without Mesa's EGL driver, for one): after a minute its group is ended, and the
        # session's request fails.
        watchdog = threading.Timer(60, self._end_group)
        self.group = None
        try:
            self.service.start()
            self.group = self.service.process.pid
            watchdog.start()
            self.driver = Driver()
        except (WebDriverException, OSError, urllib3.exceptions.HTTPError) as refused:
            self._end_group()
            self.display.stop()
            raise CannotStart(f"WebKitWebDriver could not start the MiniBrowser: "
                              f"{getattr(refused, 'msg', None) or refused}; it said:\n"
                              f"{self.said()}") from None
        finally:
            watchdog.cancel()
        self.size, self.url = tuple(size), url
        try:
            self.driver.set_script_timeout(30)
            self._fit_viewport()
            self.driver.get(recorded(url))
            self.keep_console()
        except BaseException:
            self.quit()
            raise

    def keep_console(self):
        """From now on the page keeps its console's lines (the game's stderr among them) for
        console(): WebKitWebDriver runs no script before the page's own, so the lines of the start
        are not kept."""
        self.js(KEEP_CONSOLE)

    def _fit_viewport(self):
        """The window made exactly as large as the viewport asked for plus the browser's toolbar
        (there is no window manager on the private server: the window takes the size asked)."""
        bars = self.js("return [outerWidth - innerWidth, outerHeight - innerHeight]")
        self.driver.set_window_rect(width=self.size[0] + bars[0], height=self.size[1] + bars[1])
        inner = velmora.wait_until(
            lambda: (lambda s: s if tuple(s) == self.size else None)(
                self.js("return [innerWidth, innerHeight]")), 10)
        assert inner, f"the viewport is {self.js('return [innerWidth, innerHeight]')}, " \
            f"not {self.size}"

    def said(self):
        """What WebKitWebDriver and its browser said."""
        return self.log.read_text(errors="replace") if self.log.exists() else ""

    # --- input ---

    # The page's own pointer path (site/pointer.js listens on the canvas): a mouse's pointer
    # event, at a point of the page.
    DISPATCH = """
    const [type, x, y, button, buttons] = arguments;
    const canvas = document.getElementById('canvas');
    canvas.dispatchEvent(new PointerEvent(type, {
        pointerId: 1, pointerType: 'mouse', isPrimary: true, bubbles: true, cancelable: true,
        composed: true, clientX: x, clientY: y, button, buttons}));
    """
    BUTTON_NUMBERS = {"left": 0, "right": 2, "none": -1}

    def mouse(self, kind, x, y, button="none", buttons=0):
        """kind mouseMoved, mousePressed or mouseReleased at canvas point (x, y) in CSS pixels
        (whole ones for WebDriver's actions, any for the right button's events); `buttons` the
        buttons held after the event (1 left, 2 right). The left button and the
        moves are WebDriver's actions; the right button, and the moves while it is held, are
        the page's own pointer events (WebKitGTK's automation never lets the right button go)."""
        left, top = self.origin()
        if button == "right" or buttons & 2:
            number = self.BUTTON_NUMBERS[button] if kind != "mouseMoved" else -1
            kinds = {"mouseMoved": "pointermove", "mousePressed": "pointerdown",
                     "mouseReleased": "pointerup"}
            self.js(self.DISPATCH, kinds[kind], left + x, top + y, number, buttons)
            return
        steps = [{"type": "pointerMove", "x": left + x, "y": top + y, "origin": "viewport",
                  "duration": 0}]
        if kind != "mouseMoved":
            steps.append({"type": "pointerDown" if kind == "mousePressed" else "pointerUp",
                          "button": self.BUTTON_NUMBERS[button]})
        self.actions([{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
                       "actions": steps}])

    def key(self, letter, kinds=("keyDown", "keyUp")):
        self.actions([{"type": "key", "id": "keys", "actions": [
            {"type": kind, "value": letter.lower()} for kind in kinds]}])

    def actions(self, sources):
        """WebDriver's input actions, as the browser delivers a player's mouse and keys."""
        self.driver.execute("actions", {"actions": sources})

    def _end_group(self):
        """Ends WebKitWebDriver's process group: the driver, its browser and the browser's
        processes."""
        if self.group is None:
            return
        try:
            os.killpg(self.group, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def quit(self):
        try:
            self.driver.quit()
        finally:
            # WebKitWebDriver may end before the browser it closes: nothing of its group
            # outlives the page.
            self._end_group()
            self.display.stop()
