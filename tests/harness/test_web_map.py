"""test_web_map.py: the page's World map in headless Chromium: for a world brought in through
Import world (a played Linux world, with damaged and foreign block files beside it) and then
played on in the page, the PNG it offers is the desktop's velmora --map of the world the page
stored, pixel for pixel, and the independent reading's (map_picture.py); the files it leaves
out are named on the page's status line; and the board keeps drawing its frames while a map of
20,000 blocks (and one far away) is made, the desktop's map of them too."""
import base64
import io
import zipfile

from PIL import Image

from conftest import COVERED, run, wait_until
from map_picture import expected_map
from test_map import GAME, played_world, walk_commands
from test_web import Page, _alert, import_zip, pages, server, site, status_line  # noqa: F401


# Frames of the board while the page works: the longest wait between two animation frames.
COUNT_FRAME_GAPS = """
window.velmoraLongestGap = 0;
(function frame(last) {
    requestAnimationFrame(now => {
        if (last !== undefined) window.velmoraLongestGap = Math.max(window.velmoraLongestGap, now - last);
        frame(now);
    });
})();
"""


def board_shown(page):
    """The board at 1x with its status bar, wherever the world's view lies."""
    picture = page.canvas()
    return picture.size == (270, 330) and picture.getpixel((265, 285)) == COVERED


def imported(page, tmp_path, files):
    """Brings the files into the page through Import world; the page started again in them."""
    path = tmp_path / "world.zip"
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as zip_file:
        for name, data in sorted(files.items()):
            zip_file.writestr(name, data)
    page.js("window.velmoraBeforeImport = true")
    import_zip(page, path)
    wait_until(lambda: _alert(page), 30).accept()
    assert wait_until(lambda: page.js("return !window.velmoraBeforeImport"), 60), \
        f"the page did not start again after the import: {status_line(page)}"
    assert wait_until(lambda: board_shown(page), 20), page.console()


def page_map(page, limit=60.0):
    """World map pressed: the picture it shows, as the PNG it saves."""
    before = page.js("return document.getElementById('world-map-picture').src")
    page.driver.find_element("id", "world-map").click()
    source = wait_until(lambda: page.js(
        "const p = document.getElementById('world-map-picture');"
        "return document.getElementById('world-map-view').open && p.src != arguments[0] &&"
        " document.getElementById('world-map-save').href == p.src ? p.src : null", before),
        limit)
    assert source, f"no map shown: {status_line(page)}"
    data = page.driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        fetch(arguments[0]).then(r => r.arrayBuffer()).then(buffer => {
            const bytes = new Uint8Array(buffer);
            let text = '';
            for (let at = 0; at < bytes.length; at += 8192)
                text += String.fromCharCode.apply(null, bytes.subarray(at, at + 8192));
            done(btoa(text));
        });""", source)
    return Image.open(io.BytesIO(base64.b64decode(data)))


def desktop_map(files, folder, picture):
    folder.mkdir()
    for name, data in files.items():
        (folder / name).write_bytes(data)
    run([GAME, "--map", picture, "--dir", folder])
    return Image.open(picture)


def differing(a, b):
    assert a.mode == b.mode == "RGBA" and a.size == b.size, (a.mode, b.mode, a.size, b.size)
    return sum(1 for p, q in zip(a.getdata(), b.getdata()) if p != q)


def test_the_page_maps_its_stored_world_as_the_desktop_does(pages, tmp_path):
    world = played_world(tmp_path / "played", walk_commands(9, 12))
    files = {p.name: p.read_bytes() for p in world.iterdir()
             if p.is_file() and not p.name.startswith(".")}
    good = files["0,0.kx_block"]
    files.update({"40,40.kx_block": good[:-30],                     # cut short
                  "41,40.kx_block": good.replace(b"0 0", b"0 5", 1),  # not a 0 or 1
                  "01,40.kx_block": good,                             # not the game's name
                  "-2,-40.kx_block": good.replace(b"\n", b"\r\n")})   # good, from Windows
    page = pages()
    imported(page, tmp_path, files)
    # Played on in the page: the map is of the world the page keeps now. Each key moves the view,
    # a command stored in one transaction of its own: six of them, then nothing more.
    before, writes = page.world(), page.writes()
    for key in "dddsss":
        page.key(key)
    assert wait_until(lambda: page.writes() == writes + 6, 20), \
        f"{page.writes() - writes} of the 6 commands stored"
    stored = page.world()
    assert stored["data.kx_ini"] != before["data.kx_ini"]

    shown = page_map(page)
    desktop = desktop_map(stored, tmp_path / "stored", tmp_path / "desktop.png")
    assert differing(shown, desktop) == 0
    assert differing(shown, expected_map(tmp_path / "stored")[0]) == 0
    said = status_line(page)
    for name in ("40,40.kx_block", "41,40.kx_block", "01,40.kx_block"):
        assert name in said, said
    assert "-2,-40.kx_block" not in said


def test_the_board_draws_its_frames_while_a_map_of_20000_blocks_is_made(pages, tmp_path):
    block = (b"0 0 0\n" * 40) + (b"1 0 0\n" * 20) + (b"0 1 1\n" * 21)
    files = {f"{x},{y}.kx_block": block for x in range(-70, 70) for y in range(-70, 73)}
    # One block far away: the map takes k x k cells a pixel, each pixel's cells counted by look.
    files["3000,-3000.kx_block"] = block
    files["data.kx_ini"] = b"9 9\n0 0 50"
    assert len(files) > 20000
    page = pages()
    imported(page, tmp_path, files)
    page.js(COUNT_FRAME_GAPS)
    assert wait_until(lambda: page.js("return window.velmoraLongestGap > 0"), 5)
    page.js("window.velmoraLongestGap = 0")
    shown = page_map(page, limit=120.0)
    gap = page.js("return window.velmoraLongestGap")
    assert gap < 150, f"the board waited {gap:.0f} ms for a frame while the map was made"
    print(f"longest wait for a frame while the map was made: {gap:.0f} ms")
    assert shown.size[0] < 9 * 3071 / 4, "the map is not squeezed"
    assert differing(shown, desktop_map(files, tmp_path / "big", tmp_path / "big.png")) == 0


def test_the_map_speaks_the_pages_language(server, tmp_path):
    for languages, words in (("en-GB,en", ("World map", "Save as PNG", "Close", "pixels")),
                             ("zh-CN,zh", ("世界地图", "保存为 PNG", "关闭", "像素"))):
        page = Page(server.url, tmp_path / f"profile-{languages}", languages=languages)
        try:
            page.first_frame()
            shown = page_map(page)
            assert shown.size == (27, 27)  # the nine blocks of a first start
            texts = page.js("return ['world-map', 'world-map-save', 'world-map-close']"
                            ".map(id => document.getElementById(id).textContent)")
            assert texts == list(words[:3])
            assert status_line(page) == f"{words[0]}: 27 x 27 {words[3]}."
        finally:
            page.quit()
