"""marionette.py: Firefox driven through its own remote protocol, Marionette, for the browser tests
(Debian packages Firefox ESR but no geckodriver). Marionette speaks WebDriver's commands over
one TCP connection: each message is its length in decimal, a colon and a JSON array; a command is
[0, id, name, parameters], its answer [1, id, error, result].

The driver offers the few calls the tests make of selenium's, under the same names, so a page of
the tests can be driven by either browser."""
import json
import shutil
import socket
import subprocess
import time

import velmora  # noqa: E402 (conftest puts the driver's folder on the path)


class MarionetteError(AssertionError):
    """A command Firefox answered with an error: its name, message and the command."""


class Firefox:
    """One headless Firefox ESR with a profile of its own, its Marionette session open."""

    def __init__(self, profile, width=800, height=600, prefs=None):
        """prefs: more of Firefox's preferences for the profile, name -> value."""
        profile.mkdir(parents=True, exist_ok=True)
        # Port 0: Firefox takes a free port itself and writes it into the profile, so that
        # browsers started side by side never reach for the same one.
        active_port = profile / "MarionetteActivePort"
        active_port.unlink(missing_ok=True)
        (profile / "user.js").write_text("\n".join(
            f'user_pref("{name}", {json.dumps(value)});' for name, value in {
                "marionette.port": 0,
                # Quiet: no first-run pages, no update checks, no data reporting.
                "browser.shell.checkDefaultBrowser": False,
                "browser.startup.homepage_override.mstone": "ignore",
                "browser.aboutwelcome.enabled": False,
                "app.update.disabledForTesting": True,
                "datareporting.policy.dataSubmissionEnabled": False,
                "toolkit.telemetry.reportingpolicy.firstRun": False,
                **(prefs or {}),
            }.items()) + "\n")
        self.process = subprocess.Popen(
            [shutil.which("firefox-esr") or shutil.which("firefox"), "--headless", "--marionette",
             "--no-remote", "--profile", str(profile)],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.socket = self._connect(active_port)
        self.buffer = b""
        hello = self._receive()
        assert hello.get("marionetteProtocol") == 3, f"not Marionette 3: {hello}"
        self.serial = 0
        self.command("WebDriver:NewSession", {"capabilities": {"alwaysMatch": {
            "acceptInsecureCerts": True, "timeouts": {"script": 30000}}}})
        self.command("WebDriver:SetWindowRect", {"width": width, "height": height})

    def _connect(self, active_port, limit=30.0):
        """A connection to Marionette once it listens on the port it wrote into the profile."""
        deadline = time.monotonic() + limit
        while True:
            try:
                port = int(active_port.read_text().strip())
                return socket.create_connection(("127.0.0.1", port), timeout=60)
            except (OSError, ValueError):
                if self.process.poll() is not None or time.monotonic() > deadline:
                    raise AssertionError(f"Firefox's Marionette never listened (no port in "
                                         f"{active_port}; status {self.process.poll()})") from None
                time.sleep(0.2)

    def _receive(self):
        while b":" not in self.buffer:
            self._read()
        length, _, rest = self.buffer.partition(b":")
        size = int(length)
        self.buffer = rest
        while len(self.buffer) < size:
            self._read()
        message, self.buffer = self.buffer[:size], self.buffer[size:]
        return json.loads(message)

    def _read(self):
        chunk = self.socket.recv(65536)
        if not chunk:
            raise AssertionError("Firefox closed the Marionette connection")
        self.buffer += chunk

    def command(self, name, parameters=None):
        """Sends one command and returns its result; an error answer raises."""
        self.serial += 1
        body = json.dumps([0, self.serial, name, parameters or {}]).encode()
        self.socket.sendall(str(len(body)).encode() + b":" + body)
        while True:
            kind, serial, error, result = self._receive()
            if kind == 1 and serial == self.serial:
                break
        if error:
            raise MarionetteError(f"{name}: {error.get('error')}: {error.get('message')}")
        return result

    # --- selenium's names, as the tests use them ---

    def get(self, url):
        self.command("WebDriver:Navigate", {"url": url})

    def refresh(self):
        self.command("WebDriver:Refresh")

    @property
    def title(self):
        return self.command("WebDriver:GetTitle")["value"]

    def execute_script(self, script, *args):
        return self.command("WebDriver:ExecuteScript",
                            {"script": script, "args": list(args)})["value"]

    def execute_async_script(self, script, *args):
        return self.command("WebDriver:ExecuteAsyncScript",
                            {"script": script, "args": list(args)})["value"]

    def perform_actions(self, actions):
        """WebDriver's input actions (a player's mouse and keys, as Firefox delivers them). A
        button pressed stays pressed until an action releases it, across calls."""
        self.command("WebDriver:PerformActions", {"actions": actions})

    def find_element(self, by, value):
        """The element of that id (by "id") or CSS selector, as selenium's find_element."""
        selector = f"#{value}" if by == "id" else value
        found = self.command("WebDriver:FindElement", {"using": "css selector", "value": selector})
        return Element(self, next(iter(found["value"].values())))

    def alert_text(self):
        """The text of the page's open alert or confirm; None when there is none."""
        try:
            return self.command("WebDriver:GetAlertText")["value"]
        except MarionetteError:
            return None

    def answer_alert(self, accept):
        self.command("WebDriver:AcceptAlert" if accept else "WebDriver:DismissAlert")

    def new_tab(self):
        """Opens a tab and makes it the one the commands go to."""
        handle = self.command("WebDriver:NewWindow", {"type": "tab"})["handle"]
        self.command("WebDriver:SwitchToWindow", {"handle": handle})

    def quit(self):
        try:
            self.command("Marionette:Quit", {"flags": ["eForceQuit"]})
        except (AssertionError, OSError):
            pass
        self.socket.close()
        velmora.end(self.process, 20)


class Element:
    """An element of the page, as selenium's WebElement: clicked, or typed into (a file input
    takes a file's path)."""

    def __init__(self, driver, reference):
        self.driver = driver
        self.reference = reference

    def click(self):
        self.driver.command("WebDriver:ElementClick", {"id": self.reference})

    def send_keys(self, text):
        self.driver.command("WebDriver:ElementSendKeys", {"id": self.reference, "text": text})
