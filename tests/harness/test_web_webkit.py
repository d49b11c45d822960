"""test_web_webkit.py: the browser's game in WebKit, the engine of Safari: Debian's WebKitGTK
(the MiniBrowser driven by WebKitWebDriver, webkit.py), each browser on a private Xvfb. The
Linux game of this build is the reference, as in test_web.py, whose site and server it uses.

The input is WebDriver's (the pointer's moves, the left button, the keys), but for the right
button: WebKitGTK's automation never releases it (the release comes to the page as a pointermove
that still holds it, and every later action holds it too), so right clicks and drags go through
the page's own pointer path (webkit.py says how). Each command is sent only once the world the
page stores shows the game took the one before it: the game takes one pointer event and one key
event a frame from two queues, so a key sent before a click has been taken may scroll the view
under it.
"""
import random

import pytest

from conftest import COVERED, wait_until
from test_web import BOARD, assert_same_frames, canvas_becomes, differing, linux_frame, \
    linux_replay, play, recording_lines, server, site, world_becomes  # noqa: F401 (fixtures)
from test_web_phone import assert_same_frames_at
from webkit import CannotStart, WebKitPage, webkit_missing

# Skipped only where WebKitWebDriver cannot start its browser: not installed (here), or refused
# at its start (the pages fixture). What the site's build needs, scripts/build-web installs.
pytestmark = pytest.mark.skipif(webkit_missing() is not None, reason=str(webkit_missing()))


# Why WebKitWebDriver could not start its browser, once it could not: the later tests skip at once.
cannot_start = []


@pytest.fixture
def pages(server, tmp_path):
    """Opens WebKit pages on the site (pages(size=..., ratio=...) for another viewport); quits them
    all. Where WebKitWebDriver cannot start its browser, the test is skipped with its reason."""
    opened = []

    def open_page(**options):
        if cannot_start:
            pytest.skip(cannot_start[0])
        try:
            page = WebKitPage(server.url, tmp_path / f"profile-{len(opened)}", **options)
        except CannotStart as cannot:
            cannot_start.append(str(cannot))
            pytest.skip(str(cannot))
        opened.append(page)
        return page
    yield open_page
    for page in opened:
        page.quit()


def click(at, button="left"):
    return [("move", *at, "-"), ("down", *at, button), ("up", *at, button)]


def drag(start, end, button="left"):
    middle = ((start[0] + end[0]) // 2, (start[1] + end[1]) // 2)
    return [("move", *start, "-"), ("down", *start, button), ("move", *middle, "-"),
            ("move", *end, "-"), ("up", *end, button)]


def changing_session(seed, count, folder):
    """A seeded session of left clicks on covered cells, left drags and W/A/S/D, each a command
    that changes the world the Linux game stores (a drag of less than a cell does not), so that
    the world the page stores shows when its game has taken each: [(command, the Linux game's
    files after it)]."""
    chance = random.Random(seed)
    lines, session = [], []
    folder.mkdir()
    before = linux_replay(folder / "start", [])
    tries = 0
    while len(session) < count:
        tries += 1
        what = chance.choice(["open", "open", "drag", "key"])
        x, y = chance.randrange(5, 265), chance.randrange(5, 265)
        if what == "open":
            # A point of a covered cell: the first view is the origin's opened block.
            covered = cells(folder, f"frame-{tries}", lines)
            if not covered:
                continue
            x, y = chance.choice(covered)
            command = click((x + chance.randrange(-14, 15), y + chance.randrange(-14, 15)))
        elif what == "drag":
            to = (min(max(x + chance.randrange(-90, 91), 1), 268),
                  min(max(y + chance.randrange(-90, 91), 1), 268))
            command = drag((x, y), to)
        else:
            command = [("key", chance.choice("WASD"))]
        tried = lines + recording_lines(command)
        after = linux_replay(folder / f"try-{tries}", tried)
        if after == before:
            continue
        lines, before = tried, after
        session.append((command, after))
    return session


def play_and_check(page, command, expected, what, taken_as=None):
    """Plays one command on the page and waits until the world it stores is the expected files;
    fails with the files that differ. taken_as: the command at the game's points (play())."""
    play(page, command, taken_as=taken_as)
    web = world_becomes(page, expected)
    assert web == expected, f"{what} {command}: {differing(web, expected)} differ; the page " \
        f"said:\n{page.console()}"
    return web


def cells(tmp_path, name, lines, colour=COVERED):
    """The centres of the cells of that colour (covered unless told) in the Linux game's frame
    after the lines, in drawing coordinates."""
    from PIL import Image
    frame = tmp_path / f"{name}.png"
    linux_replay(tmp_path / name, lines, frame=frame)
    shown = Image.open(frame).convert("RGB")
    return [(x + 15, y + 15) for y in range(0, 270, 30) for x in range(0, 270, 30)
            if shown.getpixel((x + 3, y + 3)) == colour]


def test_in_webkit_the_page_is_the_game_with_the_linux_games_first_frame(pages, tmp_path):
    page = pages()
    web = page.first_frame()
    assert page.driver.title == "Velmora"
    size = page.js("const c = document.getElementById('canvas');"
                   "const r = c.getBoundingClientRect();"
                   "return [c.width, c.height, r.width, r.height, devicePixelRatio];")
    assert size == [*BOARD, *BOARD, 1]
    assert_same_frames(web, linux_frame(tmp_path, "first"), "WebKit's first frame")
    start = linux_replay(tmp_path / "start", [])
    assert world_becomes(page, start) == start


def test_in_webkit_a_seeded_session_stores_the_linux_games_world_and_a_reload_resumes_it(
        pages, tmp_path):
    """Left clicks, left drags and keys, WebDriver's input: after each command the world in
    IndexedDB is the Linux game's after the same commands; a reload then shows the Linux game's
    first frame for the stored files, and the world is unchanged."""
    session = changing_session(seed=34, count=12, folder=tmp_path / "linux")
    kinds = {"key" if c[0][0] == "key" else "drag" if len(c) > 3 else "click" for c, _ in session}
    assert kinds == {"key", "drag", "click"}, kinds
    page = pages()
    page.first_frame()
    for number, (command, expected) in enumerate(session, 1):
        world = play_and_check(page, command, expected, f"command {number}")

    page.driver.refresh()
    page.keep_console()
    # The frame the Linux game starts with in those files (its corner cell may be covered, which
    # first_frame() would not take for a first frame).
    canvas_becomes(page, linux_frame(tmp_path, "resumed", world), "the first frame on reload",
                   limit=20)
    assert page.world() == world


def test_in_webkit_right_clicks_and_drags_through_the_pages_pointer_path_flag_and_scroll(
        pages, tmp_path):
    """WebKitGTK's automation never lets a right button go, so the right button comes through
    the page's own pointer path (pointer events dispatched on the canvas, as site/pointer.js
    reads the mouse's): right clicks on covered cells (a flag, or the price of a wrong one) and a
    right drag (a scroll) each leave the Linux game's files; the left button, WebDriver's own,
    still opens after them (the automation's buttons were never touched), and the canvas shows
    the Linux game's frame. The flag mode's button takes a WebDriver click and says it is on, and
    a left click then flags as a right click does; its taps need touch, which this WebKitGTK has
    not (test_web_phone plays them in Chromium)."""
    page = pages()
    page.first_frame()
    world_becomes(page, linux_replay(tmp_path / "start", []))
    lines = []

    def check(number, command, what):
        lines.extend(recording_lines(command))
        before = page.world()
        web = play_and_check(page, command, linux_replay(tmp_path / f"after-{number}", lines), what)
        assert web != before, f"{what} changed nothing"
        return web

    check(1, drag((250, 250), (10, 20)), "a left drag")
    covered = cells(tmp_path, "dragged", lines)
    assert len(covered) >= 3, "too few covered cells after the drag"
    check(2, click(covered[0], "right"), "a right click on a covered cell")
    check(3, drag((200, 200), (140, 170), "right"), "a right drag")
    covered = cells(tmp_path, "right-dragged", lines)
    assert len(covered) >= 2, "too few covered cells after the right drag"
    check(4, click(covered[0], "right"), "a right click after the right drag")
    check(5, click(covered[-1]), "a left click after the right ones")
    assert_same_frames(page.canvas(), linux_frame_after(tmp_path, "clicked", lines),
                       "the frame after the clicks")

    toggle = page.driver.find_element("id", "flag-mode")
    assert toggle.get_attribute("aria-pressed") == "false"
    toggle.click()
    assert wait_until(lambda: toggle.get_attribute("aria-pressed") == "true", 5)
    assert toggle.text == "Flag mode: on", toggle.text
    # In flag mode the left button, WebDriver's own, flags as the right button does.
    covered = cells(tmp_path, "flag-mode", lines)
    assert covered, "no covered cell left for the flag mode"
    flagged = click(covered[0], "right")
    lines.extend(recording_lines(flagged))
    play_and_check(page, click(covered[0]), linux_replay(tmp_path / "flag-mode-click", lines),
                   "a left click in flag mode", taken_as=flagged)


def linux_frame_after(tmp_path, name, lines, scale=None):
    """The Linux game's frame after the lines, at the scale (1x when none)."""
    from PIL import Image
    frame = tmp_path / f"{name}.png"
    linux_replay(tmp_path / name, lines, frame=frame, scale=scale)
    return Image.open(frame).convert("RGB")


# A phone's screen: a Pixel 7's CSS pixels, at the whole ratio nearest its 2.625 that GTK takes.
PHONE = (412, 915)
PHONE_RATIO = 2


def test_in_webkit_on_a_phones_screen_the_board_fits_and_clicks_land_on_their_cells(
        pages, tmp_path):
    """A phone's viewport at ratio 2: the board at the largest quarter scale its width has room
    for (3x: 810 x 990 canvas pixels at 405 x 495 CSS pixels, each one screen pixel), on the
    screen with the controls below it and not over it, the Linux game's --scale 3 frame (its
    status bar's glyphs as test_web_phone allows); after a
    drag, a left click on the first screen pixel of a covered cell, one on the last screen pixel
    of another that a whole CSS pixel reaches, and a right click (the page's pointer path) on the
    very last screen pixel of a third each act on that cell as the Linux game does at that
    drawing coordinate, and the frame after them is the Linux game's at 3x."""
    page = pages(size=PHONE, ratio=PHONE_RATIO)
    drawn = page.first_frame()
    scale = 3
    layout = page.js("""
        const c = document.getElementById('canvas'), r = c.getBoundingClientRect();
        const k = document.getElementById('controls').getBoundingClientRect();
        return [c.width, c.height, r.left, r.top, r.right, r.bottom, k.top, k.bottom,
                innerWidth, innerHeight, devicePixelRatio];""")
    width, height, left, top, right, bottom, controls_top, controls_bottom, *screen = layout
    assert screen == [*PHONE, PHONE_RATIO], layout
    assert (width, height) == (810, 990), f"the canvas is {width} x {height}"
    assert (right - left, bottom - top) == (405, 495), f"the canvas is laid out at {layout[2:6]}"
    assert 0 <= left and right <= PHONE[0] and 0 <= top and bottom <= PHONE[1], layout
    assert bottom <= controls_top and controls_bottom <= PHONE[1], \
        f"the controls ({controls_top}..{controls_bottom}) are not below the board ({bottom})"
    # The cells pixel for pixel, the status bar's glyphs as test_web_phone has them at 3x.
    assert_same_frames_at(drawn, linux_frame_after(tmp_path, "start", [], scale), 4 * scale,
                          "the first frame on a phone's screen")

    lines = []
    # A point of the game is 3 screen pixels, 1.5 CSS pixels: its even points are whole CSS
    # pixels of the page.
    css = scale / PHONE_RATIO
    moves = [("move", 250, 250, "-"), ("down", 250, 250, "left"), ("move", 130, 136, "-"),
             ("move", 10, 20, "-"), ("up", 10, 20, "left")]
    lines.extend(recording_lines(moves))
    play_and_check(page, [(k, int(x * css), int(y * css), b) for k, x, y, b in moves],
                   linux_replay(tmp_path / "dragged", lines), "a drag", taken_as=moves)
    covered = cells(tmp_path, "dragged-frame", lines)
    assert len(covered) >= 3, "too few covered cells after the drag"
    # Screen pixel `corner` of a cell's 90, across and down, and the game's point there.
    for number, ((x, y), corner, button) in enumerate(
            ((covered[0], 0, "left"), (covered[1], 88, "left"), (covered[-1], 89, "right")), 1):
        u, v = (x - 15) // 30, (y - 15) // 30
        pixel = (90 * u + corner, 90 * v + corner)
        # WebDriver's actions take whole CSS pixels (the even screen pixels); the page's own
        # events take the centre of any screen pixel.
        at_page = tuple((p + 0.5) / PHONE_RATIO if button == "right" else p // PHONE_RATIO
                        for p in pixel)
        at_game = tuple(p // scale for p in pixel)
        lines.extend(recording_lines(click(at_game, button)))
        play_and_check(page, [(k, *at_page, b) for k, _, _, b in click(at_game, button)],
                       linux_replay(tmp_path / f"clicked-{number}", lines),
                       f"a {button} click on screen pixel {corner} of cell {u},{v}",
                       taken_as=click(at_game, button))
    assert_same_frames_at(page.canvas(), linux_frame_after(tmp_path, "clicked", lines, scale),
                          4 * scale, "the frame on a phone's screen after the clicks")


def test_in_webkit_without_a_storage_api_the_page_says_the_world_may_be_cleared(pages):
    """This WebKitGTK has no navigator.storage, so the page cannot ask to keep the world: it
    says nothing before the player plays, then, once a command is stored, that the browser may
    clear the world, naming Export world (the button beside the board); not the iPhone's Home
    Screen, which is Safari's on iOS alone."""
    page = pages()
    page.first_frame()
    assert page.js("return typeof navigator.storage") == "undefined"

    def kept():
        return page.js("return document.getElementById('world-kept').textContent")
    status = page.js("return document.getElementById('world-status').textContent")
    assert status == "" and kept() == "", f"a first visit said: {status!r}, {kept()!r}"
    # The start's files stored, then a key's command: its new progress file shows it stored.
    before = wait_until(lambda: (lambda w: w if "data.kx_ini" in w else None)(page.world()), 10)
    assert before, "the start stored no world"
    play(page, [("key", "D")])
    assert wait_until(lambda: page.world() != before, 10), "the key's command was not stored"
    said = wait_until(kept, 10)
    assert said.startswith("This browser may clear the world") and "Export world" in said, said
    assert "Home Screen" not in said, said
    export = page.driver.find_element("id", "export")
    assert export.is_displayed() and export.text == "Export world"
