"""test_windows_dpi.py: the Windows game is aware of the display's DPI. With the prefix's
LogPixels at 120, 144 and 192 (Windows' 125 %, 150 % and 200 %) the game opens its window at that
scale, drawn afresh (not stretched by Windows), and a --scale on the command line still wins."""
import xml.etree.ElementTree as ElementTree

import pefile
import pytest

from conftest import first_frame_shown, run, wait_until
from wine import X, WineSession, need_wine, wait_status, windows_build


@pytest.fixture(scope="module")
def wine():
    need_wine()
    zip_file = windows_build("velmora")
    session = WineSession(screen="1280x1024")
    run(["cmake", "-E", "tar", "xf", zip_file], cwd=session.dir)
    exes = list(session.dir.glob("velmora-*-win64/velmora.exe"))
    assert exes, f"no velmora.exe in {zip_file}"
    session.exe = session.path(exes[0])
    yield session
    session.stop()


def set_log_pixels(wine, dots):
    run(["wine", "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t",
         "REG_DWORD", "/d", str(dots), "/f"], env=wine.env(), timeout=300)


def open_window(wine, folder, args=()):
    """Starts the game in a new folder; its window's size and picture, then closes it."""
    folder.mkdir()
    x = X(wine.display)
    log = folder.parent / f"{folder.name}.log"
    game = wine.start([wine.exe, *args], folder, log)
    window = x.find(game)
    assert window, f"no window (status {game.poll()}): {log.read_text(errors='replace')}"
    # The first frame at the scale the window was made at.
    picture = wait_until(lambda: (lambda p: p if first_frame_shown(p, p.width / 270) else None)(
        x.picture(window)), 60.0)
    size = x.size(window)
    x.close(window)
    status = wait_status(game, 30)
    assert status == 0, f"after the close box the game's status is {status}"
    return size, picture


@pytest.mark.parametrize("dots, size", [(120, "338 x 413"), (144, "405 x 495"),
                                        (192, "540 x 660")])
def test_the_window_is_drawn_at_the_scale_of_the_prefixs_log_pixels(wine, dots, size):
    set_log_pixels(wine, dots)
    shown, picture = open_window(wine, wine.dir / f"dpi-{dots}")
    assert shown == size, f"LogPixels {dots}: the window is {shown}, not {size}"
    assert picture is not None, f"LogPixels {dots}: the window never showed its first frame"


@pytest.mark.parametrize("dots, scale, size", [(144, "1", "270 x 330"),
                                               (96, "1.5", "405 x 495")])
def test_a_scale_on_the_command_line_wins_over_the_log_pixels(wine, dots, scale, size):
    set_log_pixels(wine, dots)
    shown, _ = open_window(wine, wine.dir / f"dpi-{dots}-scale-{scale}", ("--scale", scale))
    assert shown == size, f"--scale {scale} at LogPixels {dots}: the window is {shown}"


def test_the_exe_declares_per_monitor_v2_dpi_awareness_in_its_manifest(wine):
    """Windows reads the manifest before the program runs: without it Windows 10 and 11 stretch
    the window as a bitmap until SDL's hint takes effect, and older ones always."""
    exe = pefile.PE(str(next(wine.dir.glob("velmora-*-win64/velmora.exe"))))
    manifests = [entry for kind in exe.DIRECTORY_ENTRY_RESOURCE.entries
                 if kind.id == pefile.RESOURCE_TYPE["RT_MANIFEST"]
                 for entry in kind.directory.entries if entry.id == 1]
    assert manifests, "velmora.exe has no manifest for its process (RT_MANIFEST 1)"
    data = manifests[0].directory.entries[0].data.struct
    root = ElementTree.fromstring(exe.get_data(data.OffsetToData, data.Size))
    said = {element.tag.rsplit("}", 1)[-1]: element.text for element in root.iter()}
    assert said.get("dpiAwareness", "").split(",")[0].strip() == "PerMonitorV2", said
    assert said.get("dpiAware") == "true/pm", said
