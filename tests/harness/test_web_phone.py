"""test_web_phone.py: the browser's game on phones: headless Chromium with a phone's screen,
pixel ratio and touch (its mobile emulation), turned between portrait and landscape through the
DevTools protocol, touched with Input.dispatchTouchEvent. The Linux game of this build is the
reference, as in test_web.py, whose site, server, pages and Linux replays this module shares.
"""
import base64
import io
import json
import math
import shutil
import time

import pytest

from conftest import COVERED, wait_until
from test_web import BOARD, MESSAGE_LINE, Page, browser_missing, differing, linux_replay, \
    recorded, server, site, world_becomes  # noqa: F401 (server, site: fixtures)

pytestmark = pytest.mark.skipif(browser_missing() is not None, reason=str(browser_missing()))

# The phones: CSS pixels of the screen in portrait, the device pixel ratio, and the scale (in
# quarters) the board takes in portrait and in landscape: the largest at which it fits beside
# the page's controls.
PHONES = {
    "pixel-7": (412, 915, 2.625, 16, 13),
    "iphone-13-mini": (375, 812, 3, 16, 13),
    "360x740-ratio-4": (360, 740, 4, 21, 17),
}


def open_phone(server, tmp_path, name, languages=None):
    width, height, ratio = PHONES[name][:3]
    page = Page(server.url, tmp_path / f"profile-{name}", languages=languages,
                phone={"width": width, "height": height, "pixelRatio": ratio, "touch": True})
    page.phone = name
    return page


def turn(page, landscape):
    """Turns the phone, as its screen's orientation changes."""
    width, height, ratio = PHONES[page.phone][:3]
    if landscape:
        width, height = height, width
    page.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": width, "height": height, "deviceScaleFactor": ratio, "mobile": True,
        "screenOrientation": {"type": "landscapePrimary" if landscape else "portraitPrimary",
                              "angle": 90 if landscape else 0}})


LAYOUT = """
const box = e => {
    const r = e.getBoundingClientRect();
    return [r.left, r.top, r.right, r.bottom];
};
const c = document.getElementById('canvas');
return {pixels: [c.width, c.height], canvas: box(c), ratio: devicePixelRatio,
        viewport: [innerWidth, innerHeight],
        controls: ['help', 'flag-mode', 'export', 'import']
                      .map(id => box(document.getElementById(id)))};
"""


def scale_of(pixels):
    """The board's scale in quarters for a canvas of those pixels; None when it is none."""
    for quarters in range(4, 33):
        if [math.ceil(v * quarters / 4) for v in BOARD] == list(pixels):
            return quarters
    return None


def assert_fitted(page, quarters, what):
    """The canvas is the board at that scale, each of its pixels one screen pixel from a whole
    screen pixel on, inside the screen; the controls beside it on the screen too."""
    layout = page.js(LAYOUT)
    ratio = layout["ratio"]
    assert scale_of(layout["pixels"]) == quarters, f"{what}: a canvas of {layout['pixels']}"
    left, top, right, bottom = layout["canvas"]
    for edge in (left, top, right, bottom):
        assert abs(edge * ratio - round(edge * ratio)) < 0.05, \
            f"{what}: the canvas's edge at {edge} CSS pixels is not on a screen pixel"
    assert (round((right - left) * ratio), round((bottom - top) * ratio)) == \
        tuple(layout["pixels"]), f"{what}: the canvas is not shown at its own pixels"
    width, height = layout["viewport"]
    for name, (l, t, r, b) in zip(["canvas", "help", "flag mode", "export", "import"],
                                  [layout["canvas"], *layout["controls"]]):
        assert l >= 0 and t >= 0 and r <= width + 0.01 and b <= height + 0.01, \
            f"{what}: the {name} ({l}, {t}, {r}, {b}) is off the {width} x {height} screen"
        if name != "canvas":
            apart = r <= left or l >= right or b <= top or t >= bottom
            assert apart, f"{what}: the {name} lies over the board"
    return layout


def screen_shows_canvas(page, layout):
    """The screen's pixels over the canvas are the canvas's, one for one."""
    from PIL import Image
    shot = page.driver.execute_cdp_cmd("Page.captureScreenshot", {"format": "png"})
    screen = Image.open(io.BytesIO(base64.b64decode(shot["data"]))).convert("RGB")
    ratio = layout["ratio"]
    left, top = round(layout["canvas"][0] * ratio), round(layout["canvas"][1] * ratio)
    width, height = layout["pixels"]
    return screen.crop((left, top, left + width, top + height)) == page.canvas()


def linux_frame_at(tmp_path, name, lines, quarters):
    """The Linux game's frame after the recording's lines, at the scale."""
    from PIL import Image
    png = tmp_path / f"{name}.png"
    linux_replay(tmp_path / name, lines, frame=png, scale=quarters_text(quarters))
    return Image.open(png).convert("RGB")


def quarters_text(quarters):
    return f"{quarters // 4}{['', '.25', '.5', '.75'][quarters % 4]}"


def assert_same_frames_at(web, linux, quarters, what):
    """The canvas shows the Linux game's frame at that scale: the cells pixel for pixel; in the
    status bar, the browser's glyphs (its FreeType and SDL2_ttf, built without HarfBuzz) differ
    from Debian's at large sizes by a few pixels (4 to 36 measured from 3.25x to 5.25x): at most
    64 differ outside the message line, whose text has the same pixels to 0.1 % (see
    test_web.assert_same_frames for the message line)."""
    from PIL import ImageChops
    assert web.size == linux.size, f"{what}: {web.size} against {linux.size}"
    board = math.ceil(270 * quarters / 4)
    cells = ImageChops.difference(web.crop((0, 0, board, board)), linux.crop((0, 0, board, board)))
    assert cells.getbbox() is None, f"{what}: the cells differ within {cells.getbbox()}"
    message_line = tuple(int(quarters / 4 * v) for v in MESSAGE_LINE)
    bar = ImageChops.difference(web, linux)
    bar.paste((0, 0, 0), message_line)
    off = sum(1 for p in bar.getdata() if p != (0, 0, 0))
    assert off <= 64, f"{what}: {off} pixels of the status bar differ, within {bar.getbbox()}"

    def text_pixels(picture):
        line = picture.crop(message_line)
        background = line.getpixel((0, 0))
        return sum(n for n, c in line.getcolors(1 << 22) if c != background)
    web_text, linux_text = text_pixels(web), text_pixels(linux)
    assert abs(web_text - linux_text) <= linux_text / 1000, \
        f"{what}: the message line has {web_text} text pixels, the Linux game's {linux_text}"


def screen_pixel_point(layout, u, v, corner):
    """The centre of screen pixel `corner` (0 the first, -1 the last) of cell (u, v) along both
    axes, in CSS pixels, and the drawing coordinate the game reads there."""
    ratio = layout["ratio"]
    quarters = scale_of(layout["pixels"])
    origin = [round(layout["canvas"][0] * ratio), round(layout["canvas"][1] * ratio)]
    point, at = [], []
    for axis, cell in enumerate((u, v)):
        first = math.ceil(30 * cell * quarters / 4)
        last = math.ceil(30 * (cell + 1) * quarters / 4) - 1
        pixel = first if corner == 0 else last
        point.append((origin[axis] + pixel + 0.5) / ratio)
        at.append(pixel * 4 // quarters)
    return tuple(point), tuple(at)


def touch_at(page, kind, *points):
    """A touch event at page positions in CSS pixels."""
    page.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {
        "type": kind,
        "touchPoints": [{"x": x, "y": y, "id": i} for i, (x, y) in enumerate(points)]})


def board_point(layout, x, y):
    """The page position of drawing coordinate (x, y)'s centre."""
    quarters = scale_of(layout["pixels"])
    ratio = layout["ratio"]
    return (layout["canvas"][0] + (x + 0.5) * quarters / 4 / ratio,
            layout["canvas"][1] + (y + 0.5) * quarters / 4 / ratio)


def touch_drag(page, layout, start, end):
    """A drag of one finger from drawing coordinate start to end; its lines as the mouse's."""
    middle = ((start[0] + end[0]) // 2, (start[1] + end[1]) // 2)
    touch_at(page, "touchStart", board_point(layout, *start))
    touch_at(page, "touchMove", board_point(layout, *middle))
    touch_at(page, "touchMove", board_point(layout, *end))
    touch_at(page, "touchEnd")
    return [("pointer", f"move {start[0]} {start[1]} -"),
            ("pointer", f"down {start[0]} {start[1]} left"),
            ("pointer", f"move {middle[0]} {middle[1]} -"),
            ("pointer", f"move {end[0]} {end[1]} -"),
            ("pointer", f"up {end[0]} {end[1]} left")]


def click_lines(at, button):
    return [("pointer", f"move {at[0]} {at[1]} -"), ("pointer", f"down {at[0]} {at[1]} {button}"),
            ("pointer", f"up {at[0]} {at[1]} {button}")]


@pytest.mark.parametrize("name", PHONES)
def test_the_board_fills_the_phone_at_its_screen_pixels_and_a_rotation_fits_it_again(
        server, tmp_path, name):
    """Portrait, landscape and portrait again: the canvas is the board at the largest scale that
    fits beside the controls, each canvas pixel one screen pixel, the Linux game's frame at that
    scale; a turn fits it again without a reload, the world as it was."""
    page = open_phone(server, tmp_path, name)
    try:
        page.first_frame()
        page.js("window.velmoraNotReloaded = true")
        portrait, landscape = PHONES[name][3:]
        layout = assert_fitted(page, portrait, f"{name} in portrait")
        if layout["viewport"][0] >= 412:
            cell = 30 * portrait / 4 / layout["ratio"]
            assert cell >= 44, f"{name}: cells of {cell:.1f} CSS pixels, under 44"
        assert screen_shows_canvas(page, layout), f"{name}: the screen does not show the canvas"
        lines = touch_drag(page, layout, (250, 250), (10, 20))
        world = world_becomes(page, linux_replay(tmp_path / "dragged", lines))
        assert_same_frames_at(page.canvas(), linux_frame_at(tmp_path, "portrait", lines, portrait),
                              portrait, f"{name} in portrait")

        for turned, quarters, what in ((True, landscape, "landscape"),
                                       (False, portrait, "portrait again")):
            turn(page, turned)
            assert wait_until(lambda: scale_of(page.js(LAYOUT)["pixels"]) == quarters, 10), \
                f"{name} in {what}: the board was not fitted again: {page.js(LAYOUT)}"
            layout = assert_fitted(page, quarters, f"{name} in {what}")
            expected = linux_frame_at(tmp_path, what.replace(" ", "-"), lines, quarters)
            shown = wait_until(lambda: page.canvas().size == expected.size and page.canvas(), 10)
            assert_same_frames_at(shown, expected, quarters, f"{name} in {what}")
            assert screen_shows_canvas(page, layout), f"{name} in {what}: not the canvas shown"
            assert page.world() == world, f"{name} in {what}: turning the phone changed the world"
            assert page.js("return window.velmoraNotReloaded === true"), "the page was reloaded"
    finally:
        page.quit()


def test_a_desktop_browser_fits_the_board_to_its_window_as_it_is_resized(server, tmp_path):
    """A desktop browser's window made larger, then smaller again: the board takes the largest
    scale that fits beside the controls each time, without a reload, the Linux game's frame at
    that scale, the world unchanged."""
    page = Page(server.url, tmp_path / "desktop")
    try:
        page.first_frame()
        page.js("window.velmoraNotReloaded = true")
        world = page.world()
        for (width, height), quarters in (((1280, 900), 10), ((800, 360), 4)):
            page.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                "width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
            what = f"a window of {width} x {height}"
            assert wait_until(lambda: scale_of(page.js(LAYOUT)["pixels"]) == quarters, 10), \
                f"{what}: the board was not fitted again: {page.js(LAYOUT)}"
            assert_fitted(page, quarters, what)
            expected = linux_frame_at(tmp_path, f"{width}x{height}", [], quarters)
            shown = wait_until(lambda: page.canvas().size == expected.size and page.canvas(), 10)
            assert_same_frames_at(shown, expected, quarters, what)
            assert page.world() == world and page.js("return window.velmoraNotReloaded === true")
    finally:
        page.quit()


VIBRATIONS = """
window.velmoraVibrations = 0;
navigator.vibrate = () => { window.velmoraVibrations += 1; return true; };
"""


def test_taps_long_presses_and_the_flag_mode_act_on_the_screen_pixels_of_their_cells(
        server, tmp_path):
    """On a Pixel 7 (ratio 2.625, board at 4x): a tap on the first screen pixel of a covered cell
    opens it and a long press on the last of another flags it (felt: a vibration and a ring); in
    flag mode (a tap on its button, which shows it) a tap flags and a long press opens. Each
    leaves the Linux game's files after the mouse's command at that drawing coordinate."""
    page = open_phone(server, tmp_path, "pixel-7")
    try:
        page.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": VIBRATIONS})
        page.driver.refresh()
        page.first_frame()
        layout = page.js(LAYOUT)
        lines = touch_drag(page, layout, (250, 250), (10, 20))
        world = world_becomes(page, linux_replay(tmp_path / "dragged", lines))

        def tap(point):
            touch_at(page, "touchStart", point)
            touch_at(page, "touchEnd")

        def long_press(point):
            before = page.js("return window.velmoraVibrations")
            touch_at(page, "touchStart", point)
            time.sleep(0.65)  # the finger held, longer than the 500 ms a long press takes
            felt = page.js("return [window.velmoraVibrations,"
                           " document.getElementById('press-mark').classList.contains('shown')]")
            touch_at(page, "touchEnd")
            assert felt == [before + 1, True], f"the long press was not felt: {felt}"

        def flag_mode():
            button = page.js("const r = document.getElementById('flag-mode')"
                             ".getBoundingClientRect(); return [r.left + r.width / 2,"
                             " r.top + r.height / 2];")
            tap(button)
            return page.js("const b = document.getElementById('flag-mode');"
                           " return [b.getAttribute('aria-pressed'), b.textContent];")

        # Each on a cell covered before it, on its first or last screen pixel, and the mouse's
        # button it plays.
        steps = [("a tap", tap, 0, "left"),
                 ("a long press", long_press, -1, "right"),
                 ("flag mode on", None, None, None),
                 ("a tap in flag mode", tap, -1, "right"),
                 ("a long press in flag mode", long_press, 0, "left")]
        for number, (what, gesture, corner, button) in enumerate(steps):
            if gesture is None:
                assert flag_mode() == ["true", "Flag mode: on"], "the flag mode is not shown on"
                continue
            before = linux_frame_at(tmp_path, f"before-{number}", lines, 4)
            covered = [(u, v) for v in range(9) for u in range(9)
                       if before.getpixel((30 * u + 5, 30 * v + 5)) == COVERED]
            assert covered, f"no covered cell left for {what}"
            cell = covered[corner]
            point, at = screen_pixel_point(layout, *cell, corner)
            gesture(point)
            lines += click_lines(at, button)
            linux = linux_replay(tmp_path / f"after-{number}", lines)
            web = world_becomes(page, linux)
            assert web == linux, f"{what} on cell {cell}, screen pixel {corner}: " \
                f"{differing(web, linux)} differ; the page said:\n{page.console()}"
            assert web != world, f"{what} on cell {cell} did nothing"
            world = web
        assert_same_frames_at(page.canvas(), linux_frame_at(tmp_path, "after-4x", lines, 16), 16,
                              "the frame after the touches")
        assert flag_mode() == ["false", "Flag mode: off"], "the flag mode is not shown off"
        state = page.js("return [scrollX, scrollY, visualViewport.scale,"
                        " String(getSelection())]")
        assert state == [0, 0, 1, ""], f"the page moved, zoomed or selected: {state}"
    finally:
        page.quit()


def control_texts(page):
    return page.js("return ['help', 'flag-mode', 'export', 'import']"
                   ".map(id => document.getElementById(id).textContent.trim())")


def is_chinese(text):
    return any("\u4e00" <= c <= "\u9fff" for c in text)


def exported_status(page, downloads, done):
    """What the page says once Export has made its zip: its words once they begin with `done`,
    else its last words."""
    downloads.mkdir()
    page.driver.execute_cdp_cmd("Page.setDownloadBehavior",
                                {"behavior": "allow", "downloadPath": str(downloads)})
    page.driver.find_element("id", "export").click()
    status = "return document.getElementById('world-status').textContent"
    assert wait_until(lambda: (downloads / "velmora-world.zip").exists(), 30, step=0.1), \
        f"nothing exported: {page.js(status)}"
    wait_until(lambda: page.js(status).startswith(done), 10, step=0.1)
    return page.js(status)


def test_the_page_speaks_the_browsers_language_and_names_this_devices_input(server, tmp_path):
    """A phone whose browser prefers Chinese reads the page's words in Chinese, about taps, and
    Export's word in Chinese; a desktop browser in English reads them in English, about clicks
    and W A S D."""
    phone = open_phone(server, tmp_path, "iphone-13-mini", languages="zh-CN,zh,en")
    try:
        phone.first_frame()
        texts = control_texts(phone)
        assert all(is_chinese(t) for t in texts), texts
        assert "轻点" in texts[0] and "W A S D" not in texts[0], texts[0]
        assert phone.js("return document.documentElement.lang") == "zh-CN"
        said = exported_status(phone, tmp_path / "phone-downloads", "已导出")
        assert said.startswith("已导出") and said.endswith("个文件。"), said
    finally:
        phone.quit()
    desktop = Page(server.url, tmp_path / "desktop", languages="en-GB,en")
    try:
        desktop.first_frame()
        texts = control_texts(desktop)
        assert not any(is_chinese(t) for t in texts), texts
        assert "W A S D" in texts[0] and "right click" in texts[0], texts[0]
        said = exported_status(desktop, tmp_path / "desktop-downloads", "Exported ")
        assert said.startswith("Exported ") and said.endswith(" files."), said
    finally:
        desktop.quit()


def test_the_site_installs_as_an_app_with_its_icons_and_keeps_every_file_offline(site):
    """The manifest names the app, its colours, a standalone window in any orientation and a
    maskable icon whose picture lies inside the safe zone (the circle of 40 % of its width);
    the page links a 180-pixel apple-touch-icon; the service worker keeps every file."""
    from PIL import Image
    manifest = json.loads((site / "manifest.webmanifest").read_text())
    assert manifest["name"] == "Velmora" and manifest["short_name"] == "Velmora"
    assert manifest["display"] == "standalone" and manifest["orientation"] == "any"
    assert manifest["theme_color"] and manifest["background_color"]
    for icon in manifest["icons"]:
        with Image.open(site / icon["src"]) as picture:
            assert "x".join(map(str, picture.size)) == icon["sizes"], icon
    maskable = [i for i in manifest["icons"] if "maskable" in i.get("purpose", "")]
    assert len(maskable) == 1, manifest["icons"]
    picture = Image.open(site / maskable[0]["src"]).convert("RGB")
    size = picture.size[0]
    background = picture.getpixel((0, 0))
    outside = [(x, y) for y in range(0, size, 2) for x in range(0, size, 2)
               if math.hypot(x + 0.5 - size / 2, y + 0.5 - size / 2) > 0.4 * size
               and picture.getpixel((x, y)) != background]
    assert not outside, f"the maskable icon draws outside its safe zone, at {outside[:5]}"
    page = (site / "index.html").read_text()
    assert '<link rel="apple-touch-icon" href="apple-touch-icon.png">' in page
    with Image.open(site / "apple-touch-icon.png") as apple:
        assert apple.size == (180, 180)
    worker = (site / "sw.js").read_text()
    kept = {name for name in site.iterdir() if name.is_file()} - {site / "sw.js"}
    missing = [p.name for p in kept if f"'{p.name}'" not in worker and p.suffix != ".txt"]
    assert not missing, f"the service worker does not keep {missing}"


# --- Firefox ESR, through Marionette ---

def finger(page, steps, number=0):
    """One finger's WebDriver actions (Firefox makes them touch events), at drawing coordinates
    of the 1x board."""
    left, top = page.origin()
    actions = []
    for step in steps:
        if step[0] == "to":
            actions.append({"type": "pointerMove", "x": left + step[1], "y": top + step[2],
                            "origin": "viewport", "duration": 0})
        elif step[0] == "pause":
            actions.append({"type": "pause", "duration": step[1]})
        else:
            actions.append({"type": "pointerDown" if step[0] == "down" else "pointerUp",
                            "button": 0})
    return {"type": "pointer", "id": f"finger-{number}", "parameters": {"pointerType": "touch"},
            "actions": actions}


@pytest.mark.skipif(shutil.which("firefox-esr") is None, reason="not installed: firefox-esr")
def test_in_firefox_touch_and_a_second_tab_act_as_in_chromium(server, tmp_path):
    """Firefox with touch events (WebDriver's touch actions): a drag, a tap, a long press and a
    two-finger tap each leave the Linux game's files after the mouse's command; a second tab
    says on the page that another tab plays, and a click there leaves the world alone."""
    from test_web import FirefoxPage
    page = FirefoxPage(server.url, tmp_path / "profile", prefs={"dom.w3c_touch_events.enabled": 1})
    try:
        page.first_frame()
        lines = []

        def check(what, actions, command):
            before = page.world()
            page.driver.perform_actions(actions)
            lines.extend(command)
            linux = linux_replay(tmp_path / f"after-{len(lines)}", lines)
            web = world_becomes(page, linux)
            assert web == linux, f"{what}: {differing(web, linux)} differ"
            assert web != before, f"{what} changed nothing"

        check("a drag", [finger(page, [("to", 250, 250), ("down",), ("to", 160, 170),
                                       ("to", 10, 20), ("up",)])],
              [("pointer", "move 250 250 -"), ("pointer", "down 250 250 left"),
               ("pointer", "move 160 170 -"), ("pointer", "move 10 20 -"),
               ("pointer", "up 10 20 left")])
        frame = linux_frame_at(tmp_path, "dragged", lines, 4)
        covered = [(x + 15, y + 15) for y in range(0, 270, 30) for x in range(0, 270, 30)
                   if frame.getpixel((x + 3, y + 3)) == COVERED]
        assert len(covered) >= 3, "too few covered cells after the drag"
        tapped, pressed, two = covered[0], covered[len(covered) // 2], covered[-1]
        check("a tap", [finger(page, [("to", *tapped), ("down",), ("up",)])],
              click_lines(tapped, "left"))
        check("a long press", [finger(page, [("to", *pressed), ("down",), ("pause", 800),
                                             ("up",)])],
              click_lines(pressed, "right"))
        check("a two-finger tap",
              [finger(page, [("to", *two), ("down",), ("pause", 0), ("pause", 50), ("up",)]),
               finger(page, [("pause", 0), ("to", 135, 135), ("down",), ("pause", 50), ("up",)],
                      1)],
              click_lines(two, "right"))

        world = page.world()
        page.driver.new_tab()
        page.driver.get(recorded(server.url))
        status = "return document.getElementById('world-status').textContent"
        assert wait_until(lambda: "open in another tab" in page.js(status), 20), \
            f"the second tab does not say another tab plays: {page.js(status)!r}"
        assert len(page.canvas().getcolors(1 << 16) or []) <= 1, \
            "the second tab's canvas shows something"
        page.driver.perform_actions([finger(page, [("to", 10, 10), ("down",), ("up",)])])
        page.mouse("mousePressed", 10, 10, "left", 1)
        page.mouse("mouseReleased", 10, 10, "left", 0)
        # Time for a save to have reached the database, were the second tab's game to take them.
        time.sleep(1)
        assert page.world() == world, "the second tab changed the world"
    finally:
        page.quit()



@pytest.mark.skipif(shutil.which("firefox-esr") is None, reason="not installed: firefox-esr")
def test_in_firefox_export_then_import_moves_the_world_and_a_hostile_zip_is_refused(
        server, tmp_path):
    """Firefox downloads Export world's zip of exactly the world's files; a zip with a name
    that leaves the folder is refused, the world untouched; a second Firefox asked to import the
    export keeps its own world on No and plays the exported one on Yes, byte for byte."""
    import zipfile
    from test_web import FirefoxPage, import_zip, play_and_export, status_line
    downloads = tmp_path / "downloads"
    downloads.mkdir()
    page = FirefoxPage(server.url, tmp_path / "profile", prefs={
        "browser.download.folderList": 2, "browser.download.dir": str(downloads),
        "browser.download.useDownloadDir": True,
        "browser.download.always_ask_before_handling_new_types": False,
        "browser.helperApps.neverAsk.saveToDisk": "application/zip"})
    other = None
    try:
        page.first_frame()
        world, exported = play_and_export(page, 4, downloads, tmp_path)
        hostile = tmp_path / "dots.zip"
        with zipfile.ZipFile(hostile, "w") as zip_file:
            zip_file.writestr("../0,0.kx_block", world["0,0.kx_block"])
        import_zip(page, hostile)
        said = wait_until(lambda: status_line(page), 5)
        assert said.startswith("Not imported") and "is not a name in a world's folder" in said, said
        assert page.world() == world

        other = FirefoxPage(server.url, tmp_path / "other")
        other.first_frame()
        own = other.world()
        import_zip(other, exported)
        assert wait_until(lambda: other.driver.alert_text(), 5), "no question before the import"
        other.driver.answer_alert(False)
        assert wait_until(lambda: status_line(other), 5).startswith("Not imported")
        assert other.world() == own
        other.js("window.velmoraBeforeImport = true")
        import_zip(other, exported)
        assert wait_until(lambda: other.driver.alert_text(), 5), "no question before the import"
        other.driver.answer_alert(True)
        assert wait_until(lambda: other.js("return !window.velmoraBeforeImport"), 10), \
            "the page did not start again after the import"
        other.first_frame()
        assert world_becomes(other, world) == world
    finally:
        page.quit()
        if other is not None:
            other.quit()


# Fills the page's origin with random bytes in a database beside the world's, a megabyte at a
# time, then 64 KB, then 4 KB, until Firefox refuses even that: its storage for the site full,
# as a player's disk of saved sites can be. (After a write it refused, Firefox's connection
# takes no other transaction: each write opens its own.)
FILL_QUOTA = """
const done = arguments[arguments.length - 1];
const noise = size => {
    const bytes = new Uint8Array(size);
    for (let at = 0; at < size; at += 65536)
        crypto.getRandomValues(bytes.subarray(at, Math.min(size, at + 65536)));
    return bytes;
};
const put = (key, size) => new Promise(resolve => {
    const open = indexedDB.open('velmora-filler', 1);
    open.onupgradeneeded = () => open.result.createObjectStore('filler');
    open.onerror = () => resolve(false);
    open.onsuccess = () => {
        const db = open.result;
        try {
            const write = db.transaction('filler', 'readwrite');
            write.objectStore('filler').put(noise(size), key);
            write.oncomplete = () => { db.close(); resolve(true); };
            write.onabort = () => { db.close(); resolve(false); };
        } catch (error) {
            db.close();
            resolve(false);
        }
    };
});
(async () => {
    let key = 0;
    for (const size of [1 << 20, 1 << 16, 1 << 12]) {
        const until = key + 400;
        while (key < until && await put(key++, size)) {}
    }
    done('full');
})();
"""
EMPTY_QUOTA = """
const done = arguments[arguments.length - 1];
const gone = indexedDB.deleteDatabase('velmora-filler');
gone.onsuccess = () => done('gone');
gone.onerror = () => done(String(gone.error));
"""


@pytest.mark.skipif(shutil.which("firefox-esr") is None, reason="not installed: firefox-esr")
def test_in_firefox_a_full_quota_is_shown_and_the_game_plays_on_until_there_is_room(
        server, tmp_path):
    """Firefox's storage for the site (10 MB here) filled up: a drag into new blocks (their
    files need room; rewritten files of the same size take none) shows the Linux game's frame
    with its saves refused (存档失败!), and IndexedDB keeps the world as it was; with room made
    the next click stores its files."""
    from test_web import FirefoxPage, canvas_becomes, linux_frame_with_saves_failing, play, \
        probe_write, recording_lines
    page = FirefoxPage(server.url, tmp_path / "profile",
                       prefs={"dom.quotaManager.temporaryStorage.fixedLimit": 10240})
    try:
        page.first_frame()
        started = world_becomes(page, linux_replay(tmp_path / "start", []))
        assert page.driver.execute_async_script(FILL_QUOTA) == "full"
        assert probe_write(page) == "QuotaExceededError", "Firefox still takes writes"
        into_new_blocks = [("move", 135, 5, "-"), ("down", 135, 5, "left"),
                           ("move", 135, 135, "-"), ("move", 135, 265, "-"),
                           ("up", 135, 265, "left")]
        play(page, into_new_blocks)
        lines = recording_lines(into_new_blocks)
        # The Linux game's frame after the drag, with the message line of the one whose saves
        # are refused: the drag reloads the blocks from the files, which the browser's game
        # still has in memory (their store refused), while that Linux game has none on disk.
        expected = linux_frame_at(tmp_path, "dragged", lines, 4)
        refused = linux_frame_with_saves_failing(tmp_path, "failing", lines)
        expected.paste(refused.crop(MESSAGE_LINE), MESSAGE_LINE[:2])
        canvas_becomes(page, expected, "the drag with the quota full")
        assert page.world() == started, "a save over the quota stored something"

        assert page.driver.execute_async_script(EMPTY_QUOTA) == "gone"
        assert wait_until(lambda: probe_write(page) == "complete", 20, step=1), \
            "Firefox still refuses writes with room made"
        click = [("move", 130, 100, "-"), ("down", 130, 100, "left"), ("up", 130, 100, "left")]
        play(page, click)
        lines += recording_lines(click)
        linux = linux_replay(tmp_path / "saved", lines)
        # The drag's saves were refused: the blocks it left, now outside the window, keep the
        # files they had before it (their cells came back from those files); the window's nine
        # blocks and the progress file are the Linux game's. (Firefox makes a connection whose
        # write it refused over the quota read-only: the store's next commit takes a new one.)
        centre = [int(v) for v in linux["data.kx_ini"].split()[2:4]]
        window = {f"{centre[0] + i},{centre[1] + j}.kx_block" for i in (-1, 0, 1)
                  for j in (-1, 0, 1)} | {"data.kx_ini"}
        expected = {name: data if name in window else started[name]
                    for name, data in linux.items() if name in window or name in started}
        assert world_becomes(page, expected) == expected, \
            f"with room made the click was not stored; the page said:\n{page.console()}"
    finally:
        page.quit()
