"""test_web_access.py: the browser's page for a keyboard and a screen reader: axe-core's rules on
the page at a desktop's size and a phone's, in English and in Chinese, before and after commands;
the board's grid named from the game's state and its live region; a session played with the keyboard
alone in Chromium and Firefox, whose world is the Linux game's after the same clicks.

The site, its server and the pages are test_web's; axe-core is vendored in tests/vendor/axe-core
(scripts/vendor-axe-core).
"""
import re

import pytest

from conftest import ROOT, run, wait_until
from test_web import GAME, FirefoxPage, Page, assert_as_on_linux, canvas_becomes, events_taken, \
    firefox_missing, linux_frame, linux_replay, pages, server, site, world_becomes  # noqa: F401

AXE = ROOT / "tests/vendor/axe-core/axe.min.js"
PIXEL_7 = {"width": 412, "height": 915, "pixelRatio": 2.625, "touch": True}

# The page's words for what the game holds in Chinese (site/access.js), as an English page says them.
ENGLISH = {"covered": "covered", "flagged": "flagged", "mine": "mine"}
CHINESE = {"covered": "未翻开", "flagged": "已插旗", "mine": "地雷"}


# --- the keys, as each engine's driver sends them ---

# Chromium (the DevTools protocol): key, code and Windows' virtual-key code.
CDP_KEYS = {"Tab": ("Tab", "Tab", 9), "Enter": ("Enter", "Enter", 13), " ": (" ", "Space", 32),
            "ArrowLeft": ("ArrowLeft", "ArrowLeft", 37), "ArrowUp": ("ArrowUp", "ArrowUp", 38),
            "ArrowRight": ("ArrowRight", "ArrowRight", 39),
            "ArrowDown": ("ArrowDown", "ArrowDown", 40)}
# WebDriver's key values (Firefox, through Marionette).
WEBDRIVER_KEYS = {"Tab": "\ue004", "Enter": "\ue007", " ": " ", "ArrowLeft": "\ue012",
                  "ArrowUp": "\ue013", "ArrowRight": "\ue014", "ArrowDown": "\ue015"}


def press(page, key):
    """One key pressed and let go: a letter, or one of the keys named above."""
    if isinstance(page, FirefoxPage):
        value = WEBDRIVER_KEYS.get(key, key.lower())
        page.driver.perform_actions([{"type": "key", "id": "keys", "actions": [
            {"type": "keyDown", "value": value}, {"type": "keyUp", "value": value}]}])
        return
    if key not in CDP_KEYS:
        page.key(key)
        return
    name, code, number = CDP_KEYS[key]
    for kind in ("keyDown", "keyUp"):
        event = {"type": kind, "key": name, "code": code, "windowsVirtualKeyCode": number,
                 "nativeVirtualKeyCode": number}
        if kind == "keyDown" and key in ("Enter", " "):
            event["text"] = "\r" if key == "Enter" else " "
        page.driver.execute_cdp_cmd("Input.dispatchKeyEvent", event)


# --- the page in words ---

FOCUSED = """
const at = document.activeElement;
if (!at) return null;
const style = getComputedStyle(at);
return {id: at.id || at.textContent, column: at.dataset.column === undefined ? null : Number(at.dataset.column),
        row: at.dataset.row === undefined ? null : Number(at.dataset.row),
        visible: at.matches(':focus-visible') && style.outlineStyle !== 'none' &&
                 parseFloat(style.outlineWidth) >= 2};
"""

GRID = """
const grid = document.getElementById('board');
if (grid.hidden) return null;
return [...grid.querySelectorAll('[role=row]')].map(
    row => [...row.querySelectorAll('[role=gridcell]')].map(c => c.getAttribute('aria-label')));
"""


def status_text(page):
    return page.js("return document.getElementById('board-status').textContent")


def run_axe(page):
    """axe-core's whole rule set on the page as it is: the violations, each as its rule and the
    elements it names."""
    if not page.js("return typeof axe === 'object'"):
        page.js(AXE.read_text())
    found = page.driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        axe.run(document, {resultTypes: ['violations']})
            .then(result => done(result.violations.map(v => ({
                rule: v.id, impact: v.impact, nodes: v.nodes.map(n => n.target.join(' '))}))))
            .catch(error => done([{rule: 'axe failed', nodes: [String(error)]}]));
    """)
    return found


# --- the world's cells, from the files the Linux game leaves ---

def cells_in_view(files):
    """The view's 9 x 9 cells as the game holds them, from its files: rows of (state, map x,
    map y), the state 'covered', 'flagged', 'mine' or the opened cell's count. Counts take the
    mines of the nine blocks in memory alone, as the game's cell window does."""
    view_x, view_y, centre_x, centre_y, _ = map(int, files["data.kx_ini"].split())
    window = {}  # (window x, window y) -> (revealed, flagged, mine)
    for i in range(3):
        for j in range(3):
            lines = files[f"{centre_x + i - 1},{centre_y + j - 1}.kx_block"].decode().split("\n")
            for u in range(9):
                for v in range(9):
                    window[9 * i + u, 9 * j + v] = tuple(
                        value == "1" for value in lines[9 * u + v].split())
    rows = []
    for r in range(9):
        row = []
        for c in range(9):
            x, y = view_x + c, view_y + r
            revealed, flagged, mine = window[x, y]
            if revealed:
                state = "mine" if mine else str(sum(
                    window.get((x + dx, y + dy), (0, 0, 0))[2]
                    for dx in (-1, 0, 1) for dy in (-1, 0, 1)))
            else:
                state = "flagged" if flagged else "covered"
            row.append((state, 9 * centre_x + x - 9, 9 * centre_y + y - 9))
        rows.append(row)
    return rows


def names(rows, words, comma=", "):
    """The grid's names for the cells: state, then map x and y."""
    return [[f"{words.get(state, state)}{comma}x {x}{comma}y {y}" for state, x, y in row]
            for row in rows]


# --- the keyboard session ---

def click_lines(column, row, button):
    """The events of a click of the button on a view cell's middle, as the game records them."""
    x, y = 30 * column + 15, 30 * row + 15
    return [("pointer", f"move {x} {y} -"), ("pointer", f"down {x} {y} {button}"),
            ("pointer", f"up {x} {y} {button}")]


class Keyboard:
    """A player with the keyboard alone: the cursor the page should show, and the events the game
    should take for each key (a cell key's click on the cursor's cell, W/A/S/D as keys)."""

    MOVES = {"ArrowLeft": (-1, 0), "ArrowRight": (1, 0), "ArrowUp": (0, -1), "ArrowDown": (0, 1)}

    def __init__(self, page):
        self.page = page
        self.cursor = (4, 4)
        self.lines = []

    def play(self, key, limit=10.0):
        """Presses the key once the page has taken the key before; waits for its effect."""
        before = len(events_taken(self.page))
        press(self.page, key)
        if key in self.MOVES:
            dx, dy = self.MOVES[key]
            self.cursor = (min(8, max(0, self.cursor[0] + dx)), min(8, max(0, self.cursor[1] + dy)))
            expected = []
        elif key in ("Enter", " ", "f"):
            expected = click_lines(*self.cursor, "right" if key == "f" else "left")
        else:
            code = ord(key.upper())
            expected = [("key", f"down {code}"), ("key", f"up {code}")]
        self.lines += expected
        if expected:
            def took():
                taken = [(what, rest) for what, _, rest in events_taken(self.page)[before:]]
                return taken == expected
            assert wait_until(took, limit, step=0.01), \
                f"after {key} the game took {events_taken(self.page)[before:]}, not {expected}"
        else:
            def on_cursor():
                at = self.page.js(FOCUSED)
                return at and (at["column"], at["row"]) == self.cursor and at["visible"]
            assert wait_until(on_cursor, limit, step=0.01), \
                f"after {key} the focus is on {self.page.js(FOCUSED)}, not cell {self.cursor}"


def enter_board(page):
    """Tab from the page's start: the board's cell cursor takes the focus, with its ring."""
    page.first_frame()
    wait_until(lambda: page.js(GRID) is not None, 10)
    press(page, "Tab")
    assert wait_until(lambda: (page.js(FOCUSED) or {}).get("column") == 4, 5), page.js(FOCUSED)
    assert page.js(FOCUSED)["visible"], "the cell cursor shows no focus ring"


# --- the tests ---

AXE_CASES = [
    ("desktop-en", None, "en-US,en"),
    ("desktop-zh", None, "zh-CN,zh"),
    ("phone-en", PIXEL_7, "en-US,en"),
    ("phone-zh", PIXEL_7, "zh-CN,zh"),
]


@pytest.mark.parametrize("name,phone,languages", AXE_CASES, ids=[c[0] for c in AXE_CASES])
def test_axe_finds_no_violation_before_and_after_commands(server, tmp_path, name, phone,
                                                          languages):
    """axe-core's every rule passes on the page once it shows its first frame, and again after a
    few commands (a cell opened and one flagged by the keyboard, a scroll): at a desktop's
    viewport (1280 x 800) and a phone's, in English and in Chinese. The page may be zoomed, while
    the canvas keeps its own gestures."""
    page = Page(server.url, tmp_path / "profile", phone=phone, languages=languages)
    try:
        if phone is None:
            page.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                "width": 1280, "height": 800, "deviceScaleFactor": 1, "mobile": False})
        enter_board(page)
        assert page.js("return document.documentElement.lang") == \
            ("zh-CN" if languages.startswith("zh") else "en")
        assert run_axe(page) == [], f"{name}, at the start"
        viewport = page.js("return document.querySelector('meta[name=viewport]').content")
        assert "user-scalable=no" not in viewport and "maximum-scale" not in viewport, viewport
        assert page.js("return getComputedStyle(document.getElementById('canvas')).touchAction") \
            == "none"

        keys = Keyboard(page)
        for key in ("ArrowRight", "Enter", "ArrowUp", "f", "d"):
            keys.play(key)
        # The page has said the D's view (its top-left cell one to the right) before axe runs.
        assert wait_until(lambda: re.search(r"x 1[,，]", status_text(page)), 5), status_text(page)
        assert run_axe(page) == [], f"{name}, after {keys.lines}"
        # The rules do run: the viewport the page had before, which forbade zooming, is one.
        page.js("document.querySelector('meta[name=viewport]').content = "
                "'width=device-width, initial-scale=1, maximum-scale=1, user-scalable=no'")
        assert "meta-viewport" in [v["rule"] for v in run_axe(page)]
    finally:
        page.quit()


def test_the_grid_names_each_cell_in_view_and_follows_a_scroll_into_a_new_block(server, tmp_path):
    """The grid holds the 9 x 9 cells in view, each named by its state and map coordinates as the
    game holds them (the Linux game's files after the same keys say what that is): at the start,
    and after three W's, which bring the covered cells of block (0, -1) into view, and a flag there.
    A Chinese page names them, and says the status line, in Chinese."""
    page = Page(server.url, tmp_path / "profile-en", languages="en-US,en")
    try:
        enter_board(page)
        keys = Keyboard(page)
        start = world_becomes(page, linux_replay(tmp_path / "start", []))
        assert page.js(GRID) == names(cells_in_view(start), ENGLISH)
        assert status_text(page) == \
            "A, W, S, D move the view. Score 50. Top-left cell x 0, y 0. World saved."
        for key in ("w", "w", "w", "ArrowUp", "ArrowUp", "ArrowUp", "f"):
            keys.play(key)
        linux = linux_replay(tmp_path / "scrolled", keys.lines)
        web = world_becomes(page, linux)
        assert_as_on_linux(page, web, linux, keys.lines, tmp_path / "scrolled", "the scroll")
        rows = cells_in_view(linux)
        assert rows[0][0][1:] == (0, -3) and {c[0] for c in rows[0]} & {"covered", "flagged"}
        assert wait_until(lambda: page.js(GRID) == names(rows, ENGLISH), 5), \
            f"{page.js(GRID)[:2]} against {names(rows, ENGLISH)[:2]}"
    finally:
        page.quit()

    page = Page(server.url, tmp_path / "profile-zh", languages="zh-CN,zh")
    try:
        enter_board(page)
        start = world_becomes(page, linux_replay(tmp_path / "start-zh", []))
        assert page.js(GRID) == names(cells_in_view(start), CHINESE, "，")
        assert status_text(page) == '"A,W,S,D"移动视口。分数 50。左上角 x 0，y 0。世界已存档。'
        assert page.js("return document.getElementById('board').getAttribute('aria-label')") \
            == "棋盘"
    finally:
        page.quit()


def cell_with(rows, states):
    """The view column and row of the first cell whose state is one of the states."""
    return next((c, r) for r, row in enumerate(rows) for c, (state, _, _) in enumerate(row)
                if state in states)


# The browser refuses every save, as a full disk would, until velmoraLetSavesThrough().
REFUSE_SAVES = """
const commit = Module.worldStore.commit;
Module.worldStore.commit = async () => 'the test refuses the save';
window.velmoraLetSavesThrough = () => { Module.worldStore.commit = commit; };
"""


def test_the_live_region_says_the_status_line_after_a_flag_on_a_mine_and_on_a_safe_cell(
        server, tmp_path):
    """After each command the polite live region says the game's message in the page's language,
    the score and the view's top-left cell: a flag on a covered mine (3 points), then on a covered
    safe cell (30 off), found from the Linux game's files; then a flag on the flag twice, whose
    same words are said anew the second time; then a save the browser refuses (the world not
    saved) and the next one it takes."""
    page = Page(server.url, tmp_path / "profile", languages="en-US,en")
    try:
        enter_board(page)
        assert page.js("const s = document.getElementById('board-status');"
                       "return [s.getAttribute('role'), getComputedStyle(s).position]") == \
            ["status", "absolute"]
        keys = Keyboard(page)
        for key in ("w", "w", "w"):
            keys.play(key)
        linux = linux_replay(tmp_path / "up", keys.lines)
        world_becomes(page, linux)
        # Which covered cells are mines: the block files hold it.
        _, _, centre_x, centre_y, _ = map(int, linux["data.kx_ini"].split())
        rows = cells_in_view(linux)
        block = linux[f"{centre_x},{centre_y - 1}.kx_block"].decode().split("\n")
        view_x, view_y = map(int, linux["data.kx_ini"].split()[:2])

        def mine(column, row):
            u, v = view_x + column - 9, view_y + row
            return block[9 * u + v].split()[2] == "1"
        covered = [(c, r) for r in range(3) for c in range(9) if rows[r][c][0] == "covered"]
        mine_at = next(at for at in covered if mine(*at))
        safe_at = next(at for at in covered if not mine(*at))

        def flag(at):
            column, row = at
            while keys.cursor[1] != row:
                keys.play("ArrowUp" if keys.cursor[1] > row else "ArrowDown")
            while keys.cursor[0] != column:
                keys.play("ArrowLeft" if keys.cursor[0] > column else "ArrowRight")
            keys.play("f")
        top_left = "Top-left cell x 0, y -3. World saved."
        flag(mine_at)
        said = f"Flagged a mine: 3 points! Score 53. {top_left}"
        assert wait_until(lambda: status_text(page) == said, 5), status_text(page)
        flag(safe_at)
        said = f"Wrong flag: 30 points off! Score 23. {top_left}"
        assert wait_until(lambda: status_text(page) == said, 5), status_text(page)
        # A flag on the flag: the same words twice, said anew the second time.
        flag(mine_at)
        said = f"Already flagged! Score 23. {top_left}"
        assert wait_until(lambda: status_text(page) == said, 5), status_text(page)
        keys.play("f")
        assert wait_until(lambda: status_text(page).strip() == said
                          and status_text(page) != said, 5), \
            f"the same words were not said anew: {status_text(page)!r}"
        linux = linux_replay(tmp_path / "flags", keys.lines)
        web = world_becomes(page, linux)
        assert_as_on_linux(page, web, linux, keys.lines, tmp_path / "flags", "the flags")

        # A save the browser refuses, and the next that goes through.
        page.js(REFUSE_SAVES)
        keys.play("d")
        said = "Saving failed! Score 23. Top-left cell x 1, y -3. World not saved!"
        assert wait_until(lambda: status_text(page) == said, 5), status_text(page)
        page.js("velmoraLetSavesThrough()")
        keys.play("d")
        said = "Saved. Score 23. Top-left cell x 2, y -3. World saved."
        assert wait_until(lambda: status_text(page) == said, 5), status_text(page)
    finally:
        page.quit()


# A session with the keyboard alone: the cursor to the board's corners and edges (it stops
# there), cells opened with Enter and Space and flagged with F, the view scrolled into new
# blocks with W, A, S and D between them.
SESSION = ["ArrowLeft"] * 5 + ["Enter", "w", "w", "w"] + ["ArrowUp"] * 5 + \
    ["Enter", "ArrowRight", "ArrowRight", " ", "f", "ArrowDown", "f", "a", "ArrowRight", "Enter",
     "ArrowDown", " ", "s", "d", "ArrowRight", "ArrowRight", "f", "Enter"]


def play_session(page, tmp_path):
    """Plays the session on the page; after each command the world in IndexedDB is the Linux
    game's after the same clicks and keys."""
    enter_board(page)
    start = world_becomes(page, linux_replay(tmp_path / "start", []))
    keys = Keyboard(page)
    for number, key in enumerate(SESSION, 1):
        keys.play(key)
        if key.startswith("Arrow"):
            continue
        folder = tmp_path / f"after-{number}"
        linux = linux_replay(folder, keys.lines)
        web = world_becomes(page, linux)
        assert_as_on_linux(page, web, linux, keys.lines, folder, f"key {number}, {key!r}")
    assert keys.cursor == (5, 2)  # five lefts and five ups from (4, 4) stopped at the edges
    assert {n: web[n] for n in start} != start, "the session changed no cell of the start"


def test_a_session_played_with_the_keyboard_alone_stores_the_linux_games_world(server, tmp_path):
    page = Page(server.url, tmp_path / "profile")
    try:
        play_session(page, tmp_path)
    finally:
        page.quit()


@pytest.mark.skipif(firefox_missing() is not None, reason=str(firefox_missing()))
def test_in_firefox_a_keyboard_session_stores_the_linux_games_world(server, tmp_path):
    page = FirefoxPage(server.url, tmp_path / "profile")
    try:
        play_session(page, tmp_path)
    finally:
        page.quit()


def keys_taken(page):
    """The key events the game has taken."""
    return [rest for what, _, rest in events_taken(page) if what == "key"]


def shift_tab(page):
    """Shift+Tab, in Chromium, once the game has taken the Shift (a key it takes no command from,
    as on the desktop) down and up."""
    before = len(keys_taken(page))
    shift = {"key": "Shift", "code": "ShiftLeft", "windowsVirtualKeyCode": 16}
    page.driver.execute_cdp_cmd("Input.dispatchKeyEvent", {"type": "keyDown", **shift,
                                                           "modifiers": 8})
    for kind in ("keyDown", "keyUp"):
        page.driver.execute_cdp_cmd("Input.dispatchKeyEvent", {
            "type": kind, "key": "Tab", "code": "Tab", "windowsVirtualKeyCode": 9, "modifiers": 8})
    page.driver.execute_cdp_cmd("Input.dispatchKeyEvent", {"type": "keyUp", **shift})
    assert wait_until(lambda: len(keys_taken(page)) == before + 2, 5), keys_taken(page)[before:]


def test_tab_reaches_every_control_with_its_focus_shown_and_their_keys_stay_theirs(
        server, tmp_path):
    """Tab goes from the board's cell cursor to every control (the flag mode, Export, Import, the
    contrast, and any other), each showing its focus, and Shift+Tab back; Enter and Space on the flag mode turn it on and off, and the game
    takes neither key (nor Tab): the next key it takes is the D pressed after them."""
    page = Page(server.url, tmp_path / "profile")
    try:
        enter_board(page)
        # The cursor's ring lies on the board's cell (4, 4): at 1x, 30 CSS pixels from 120, 120.
        left, top = page.origin()
        box = page.js("const r = document.activeElement.getBoundingClientRect();"
                      "return [r.left, r.top, r.width, r.height]")
        assert box == [left + 120, top + 120, 30, 30], box
        # Every control the page shows, in the page's order (another may join them).
        controls = page.js("return [...document.querySelectorAll('#controls button')]"
                           ".filter(b => b.offsetParent !== null).map(b => b.id || b.textContent)")
        assert {"flag-mode", "export", "import", "contrast"} <= set(controls), controls
        order = []
        for _ in controls:
            press(page, "Tab")
            at = page.js(FOCUSED)
            assert at["visible"], f"{at['id']} shows no focus"
            order.append(at["id"])
        assert order == controls
        for back in reversed(controls[:-1]):
            shift_tab(page)
            assert page.js(FOCUSED)["id"] == back
        assert back == "flag-mode"
        pressed = "return document.getElementById('flag-mode').getAttribute('aria-pressed')"
        keys_before = len(keys_taken(page))
        press(page, "Enter")
        assert wait_until(lambda: page.js(pressed) == "true", 5)
        press(page, " ")
        assert wait_until(lambda: page.js(pressed) == "false", 5)
        # A key the game does take, after them: it is the first key the game saw.
        keys = Keyboard(page)
        keys.play("d")
        assert keys_taken(page)[keys_before:] == ["down 68", "up 68"]
    finally:
        page.quit()


def linux_high_contrast_frame(tmp_path, name):
    """The Linux game's first frame (at 1x) in the high-contrast look, in a new folder."""
    recording = tmp_path / f"{name}.txt"
    recording.write_text("velmora-recording 1\n")
    png = tmp_path / f"{name}.png"
    run([GAME, "--replay", recording, "--dir", tmp_path / name, "--frame", png,
         "--contrast", "high"], timeout=60)
    from PIL import Image
    return Image.open(png).convert("RGB")


CONTRAST = "return [document.getElementById('contrast').getAttribute('aria-pressed')," \
    "document.getElementById('contrast').textContent]"


def test_the_browsers_contrast_preference_and_the_page_control_choose_the_look(server, tmp_path):
    """A browser that prefers more contrast, or forces its colours, shows the Linux game's frame
    of --contrast high; the page's control, pressed from the keyboard, turns it back to the game's
    own look at once, and the choice stays over a reload. Without the preference the page starts
    in the game's own look, its control saying so."""
    high = linux_high_contrast_frame(tmp_path, "high")
    own = linux_frame(tmp_path, "own")
    for feature, value in (("prefers-contrast", "more"), ("forced-colors", "active")):
        page = Page(server.url, tmp_path / f"profile-{feature}", languages="en-US,en")
        try:
            page.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
                "features": [{"name": feature, "value": value}]})
            page.driver.refresh()
            canvas_becomes(page, high, f"{feature}: {value}")
            assert page.js(CONTRAST) == ["true", "High contrast: on"]
            if feature == "forced-colors":
                continue
            page.js("document.getElementById('contrast').focus()")
            press(page, "Enter")
            canvas_becomes(page, own, "the game's own look from the page's control")
            assert page.js(CONTRAST) == ["false", "High contrast: off"]
            page.driver.refresh()
            canvas_becomes(page, own, "the player's choice after a reload")
        finally:
            page.quit()

    page = Page(server.url, tmp_path / "profile-none", languages="zh-CN,zh")
    try:
        canvas_becomes(page, own, "no preference")
        assert page.js(CONTRAST) == ["false", "高对比度：关"]
        page.js("document.getElementById('contrast').click()")
        canvas_becomes(page, high, "the high-contrast look from the page's control")
    finally:
        page.quit()
