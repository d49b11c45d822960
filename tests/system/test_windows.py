"""test_windows.py: the Windows build under Wine, in a fresh Wine prefix and a virtual X server:
- the map generator draws what the Windows C runtime's srand/rand give for the same seeds;
- a program linked with the static SDL2, SDL2_ttf and FreeType opens its window, draws text, and
  ends with status 0 when the window is asked to close;
- the game from the zip starts: its 270 x 330 window named Velmora, the nine block files and the
  progress file holding the Linux build's values with CR LF line ends, status 0 at the close;
- a recording replayed by velmora.exe with no window: the files and the last frame of the Linux
  replay;
- velmora.exe --map: the Linux game's map of the same folder, pixel for pixel;
- velmora.exe --export and --import: a world out and back in, and to and from the Linux game."""
import subprocess

import pytest
from PIL import Image

from conftest import BUILD, ROOT, differing_pixels, run, wait_until
from wine import X, WineSession, need_wine, wait_status, windows_build
from velmora import start_logged

FONT = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"
BLOCKS = [f"{x},{y}.kx_block" for x in (-1, 0, 1) for y in (-1, 0, 1)]
FIRST_START = BLOCKS + ["data.kx_ini"]


@pytest.fixture(scope="module")
def zip_file():
    need_wine()
    return windows_build("print_generator", "velmora")


@pytest.fixture(scope="module")
def checks(zip_file):
    return zip_file.parent.parent / "checks"


@pytest.fixture(scope="module")
def wine(zip_file):
    session = WineSession()
    print(f"fresh Wine prefix made in {session.boot_seconds} s")
    yield session
    session.stop()


@pytest.fixture(scope="module")
def screen(wine):
    return X(wine.display)


@pytest.fixture(scope="module")
def exe(wine, zip_file):
    unpacked = wine.dir / "zip"
    unpacked.mkdir()
    run(["cmake", "-E", "tar", "xf", zip_file], cwd=unpacked)
    found = list(unpacked.glob("velmora-*-win64/velmora.exe"))
    assert found, f"no velmora.exe in {zip_file}"
    return found[0]


# --- The generator against msvcrt.dll's rand, which is Wine's and not ours.

def seeds():
    """Seeds at the edges of the seed's range, and the seeds of the blocks with |x|, |y| <= 4:
    (|x| + |y| + 1) >> 1."""
    edges = {0, 1, 2, 3, 7, 100, 12345, 32767, 32768, 65535, 65536, 1000003, 2147483646,
             2147483647, 2147483648, 3000000000, 4294967294, 4294967295}
    blocks = {(abs(x) + abs(y) + 1) >> 1 for x in range(-4, 5) for y in range(-4, 5)}
    return sorted(edges | blocks)


DRAWS = 200


@pytest.fixture(scope="module")
def msvcrt_draws(wine, checks):
    done = run(["wine", checks / "msvcrt_rand.exe", DRAWS, *seeds()], env=wine.env(),
               stdin=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return done.stdout.replace("\r", "")


def test_msvcrt_rand_exe_takes_rand_from_msvcrt_dll(checks):
    dll, found = None, False
    for line in run(["x86_64-w64-mingw32-objdump", "-p", checks / "msvcrt_rand.exe"]).stdout \
            .splitlines():
        words = line.split()
        if "DLL Name:" in line:
            dll = words[-1].lower()
        elif dll == "msvcrt.dll" and words and words[-1] == "rand":
            found = True
    assert found, "msvcrt_rand.exe does not take rand from msvcrt.dll"


def test_msvcrts_rand_gives_a_line_a_seed_and_its_known_draws_after_srand_1(msvcrt_draws):
    assert len(msvcrt_draws.splitlines()) == len(seeds()), f"msvcrt_rand printed: {msvcrt_draws}"
    assert "1: 41 18467 6334 26500 19169 " in msvcrt_draws, \
        "msvcrt's rand after srand(1) is not 41 18467 6334 26500 19169"


def test_our_generator_equals_msvcrts_rand_for_every_seed_and_draw(msvcrt_draws):
    ours = run([BUILD / "tools/print_generator", DRAWS, *seeds()]).stdout
    theirs = msvcrt_draws.splitlines()
    differ = [(a, b) for a, b in zip(theirs, ours.splitlines()) if a != b]
    assert theirs == ours.splitlines(), \
        f"our generator differs from msvcrt's rand; first (msvcrt, ours): {differ[:1]}"


# --- A window with text, from the static libraries, under Wine's own window system.

def lit_pixels(picture):
    """Pixels over half bright, a channel at a time, as a count of whole pixels."""
    return round(sum(sum(1 for c in pixel if c >= 128) for pixel in picture.getdata()) / 3)


def test_a_static_sdl2_and_sdl2_ttf_window_shows_its_text_and_closes_with_0(wine, screen,
                                                                             checks):
    out = wine.dir / "text_window.out"
    process = wine.start([checks / "text_window.exe", wine.path(FONT)], wine.dir, out)
    try:
        window = screen.find(process)
        assert window, f"no window named Velmora (status {process.poll()}): " \
            f"{out.read_text(errors='replace')}"
        wait_until(lambda: "lit pixels" in out.read_text(errors="replace"), 10, 0.1)
        size = screen.size(window)
        assert size == "270 x 330", f"window is {size}, expected 270 x 330"
        # The text reached the screen: white pixels in the real window's top rows, none further
        # down. The program counts the text's pixels on its surface; the screen shows as many,
        # once the window shows what the program drew.
        said = out.read_text(errors="replace").replace("\r", "")
        drawn = [int(line.split(", ")[1].split()[0]) for line in said.splitlines()
                 if line.startswith("text ") and line.endswith(" lit pixels")]

        def counts():
            shot = screen.picture(window)
            return lit_pixels(shot.crop((0, 0, 270, 40))), lit_pixels(shot.crop((0, 40, 270, 330)))
        wait_until(lambda: drawn and counts() == (drawn[0], 0), 10, 0.1)
        top, below = counts()
        assert drawn and drawn[0] >= 50 and top == drawn[0] and below == 0, \
            f"text pixels in the window: {top} in the text row, {below} below it; drawn: {said}"
        screen.close(window)
        status = wait_status(process, 20)
        assert status is not None, "text_window did not end after the close request"
        assert status == 0, f"text_window ended with status {status}: {said}"
    finally:
        process.kill()
        process.wait()


# --- The game from the zip, beside the Linux build's first start in a folder of its own.

def first_start_files(folder):
    """Waits up to 10 s for the nine block files and the progress file."""
    return wait_until(lambda: len([p for p in folder.iterdir()
                                   if p.suffix == ".kx_block" or p.name == "data.kx_ini"]) == 10,
                      10, 0.1)


def start_and_close(process, screen, folder, log, who):
    """Waits for the program's window and its first-start files, then closes it as a close box
    does; the window's size."""
    try:
        window = screen.find(process)
        assert window, f"{who} opened no window (status {process.poll()}): " \
            f"{log.read_text(errors='replace')}"
        size = screen.size(window)
        assert first_start_files(folder), \
            f"{who} wrote no first-start files: {sorted(p.name for p in folder.iterdir())}"
        screen.close(window)
        status = wait_status(process, 20)
        assert status is not None, f"{who} did not end after the close request"
        assert status == 0, f"{who} ended with status {status}: {log.read_text(errors='replace')}"
        return size
    finally:
        process.kill()
        process.wait()


class FirstStarts:
    """The Linux game's first start and velmora.exe's, one after the other on Wine's display."""

    def __init__(self, wine, screen, exe):
        self.linux = wine.dir / "linux-first-start"
        log = wine.dir / "linux-game.log"
        process = start_logged([BUILD / "game/velmora", "--dir", self.linux], None, screen.env(),
                               log)
        start_and_close(process, screen, self.linux, log, "the Linux game")
        # Started in its folder, as a double-click starts it in its own: the files go to the
        # working directory. stderr reaches the log although the exe is a windows (not console)
        # program.
        self.windows = wine.dir / "windows-first-start"
        self.windows.mkdir()
        self.log = wine.dir / "windows-game.log"
        self.size = start_and_close(wine.start([exe], self.windows, self.log), screen,
                                    self.windows, self.log, "the game")


@pytest.fixture(scope="module")
def first_starts(wine, screen, exe):
    return FirstStarts(wine, screen, exe)


def test_the_game_from_the_zip_opens_a_270_by_330_window_and_finds_its_font(first_starts):
    assert first_starts.size == "270 x 330", \
        f"the game's window is {first_starts.size}, expected 270 x 330"
    said = first_starts.log.read_text(errors="replace")
    assert "font" not in said, f"the game found no font beside it: {said}"


@pytest.mark.parametrize("name", FIRST_START)
def test_the_first_start_file_ends_its_lines_in_cr_lf_and_equals_linuxs(first_starts, name):
    file = first_starts.windows / name
    assert file.is_file(), f"no {name}"
    data = file.read_bytes()
    # Every line ends in CR LF (the progress file's last line has no line end at all).
    assert data.count(b"\r") == data.count(b"\n") == data.count(b"\r\n"), \
        f"{name} has a line that does not end in CR LF"
    assert data.replace(b"\r", b"") == (first_starts.linux / name).read_bytes(), \
        f"{name} differs from the Linux build's"


def test_the_first_start_writes_blocks_of_81_lines_of_7_bytes_and_the_start_position(
        first_starts):
    assert (first_starts.windows / "0,0.kx_block").stat().st_size == 567, \
        "a block file is not 81 lines of 7 bytes"
    progress = (first_starts.windows / "data.kx_ini").read_bytes()
    assert progress == b"9 9\r\n0 0 50", f"data.kx_ini: {progress!r}"


# --- The headless window system: a recording made on Linux, played again by velmora.exe with no window.

def test_a_recording_replayed_by_velmora_exe_leaves_the_linux_replays_files_and_last_frame(
        wine, exe):
    """The same files as the Linux replay's, up to their line ends (the Windows lock file aside),
    and the same last frame, pixel for pixel."""
    recording = ROOT / "tests/recordings/first-start.txt"
    expected = ROOT / "tests/recordings/first-start.expected"
    replayed = wine.dir / "replayed"
    log = wine.dir / "replay.log"
    process = wine.start([exe, "--replay", wine.path(recording), "--dir", "replayed",
                          "--frame", "replayed.png"], wine.dir, log)
    status = wait_status(process, 600)
    if status is None:
        process.kill()
    assert status == 0, f"the replay failed (status {status}): {log.read_text(errors='replace')}"
    for file in sorted(expected.iterdir()):
        mine = replayed / file.name
        assert mine.exists() and mine.read_bytes().replace(b"\r", b"") == file.read_bytes(), \
            f"the replay's {file.name} differs from Linux's"
    extra = {p.name for p in replayed.iterdir()} - {p.name for p in expected.iterdir()} - \
        {"velmora.lock", ".velmora-journal-0", ".velmora-journal-1",
         ".velmora-temporaries"}
    assert not extra, f"the replay left files Linux's did not: {sorted(extra)}"
    run([BUILD / "game/velmora", "--replay", recording, "--dir", wine.dir / "linux-replayed",
         "--frame", wine.dir / "linux-replayed.png"])
    differ = differing_pixels(Image.open(wine.dir / "replayed.png").convert("RGB"),
                              Image.open(wine.dir / "linux-replayed.png").convert("RGB"))
    assert differ == 0, f"the last frames differ in {differ} pixels"



# --- The map: velmora.exe --map draws the same picture as the Linux game's.

def test_velmora_exe_maps_a_world_as_the_linux_game_and_the_files_say(wine, exe):
    """A world replayed by velmora.exe (CR LF files), with a damaged block laid beside it: the
    Windows map equals the Linux map and the independent reading, names the damaged file, and
    leaves the folder as it was."""
    from map_picture import expected_map
    recording = ROOT / "tests/recordings/demo.txt"
    world = wine.dir / "mapped"
    process = wine.start([exe, "--replay", wine.path(recording), "--dir", "mapped"], wine.dir,
                         wine.dir / "map-replay.log")
    assert wait_status(process, 600) == 0, (wine.dir / "map-replay.log").read_text()
    (world / "5,-3.kx_block").write_bytes((world / "0,0.kx_block").read_bytes())
    (world / "6,-3.kx_block").write_bytes(b"1 0 0\r\n" * 80)  # one line short
    before = {p.name: p.read_bytes() for p in world.iterdir() if p.is_file()}
    log = wine.dir / "map.log"
    process = wine.start([exe, "--map", "mapped.png", "--map-size", "200", "--dir", "mapped"],
                         wine.dir, log)
    assert wait_status(process, 600) == 0, log.read_text(errors="replace")
    said = log.read_text(errors="replace")
    assert "6,-3.kx_block" in said and "5,-3.kx_block" not in said, said
    blocks = len([name for name in before if name.endswith(".kx_block")]) - 1
    assert f"velmora: {blocks} blocks mapped to mapped.png" in said, said
    assert {p.name: p.read_bytes() for p in world.iterdir() if p.is_file()} == before
    run([BUILD / "game/velmora", "--map", wine.dir / "linux-mapped.png", "--map-size", "200",
         "--dir", world])
    windows = Image.open(wine.dir / "mapped.png")
    assert windows.mode == "RGBA"
    assert differing_pixels(windows, Image.open(wine.dir / "linux-mapped.png")) == 0
    assert differing_pixels(windows, expected_map(world, 200)[0]) == 0


# --- A world moved as a zip: velmora.exe --export and --import, and the Linux game's.

def test_velmora_exe_exports_and_imports_a_world_that_the_linux_game_takes_back(wine, exe):
    """A world replayed by velmora.exe goes out with --export; velmora.exe imports it into a
    fresh folder and, with --yes, over another world (whose extra block goes); the Linux game
    imports the same zip, and velmora.exe a zip the Linux game exported: the same files
    everywhere."""
    import zipfile
    recording = ROOT / "tests/recordings/demo.txt"
    process = wine.start([exe, "--replay", wine.path(recording), "--dir", "moved"], wine.dir,
                         wine.dir / "moved-replay.log")
    assert wait_status(process, 600) == 0, (wine.dir / "moved-replay.log").read_text()

    def world(folder):
        return {p.name: p.read_bytes() for p in folder.iterdir()
                if p.name == "data.kx_ini" or p.name.endswith(".kx_block")}

    def velmora_exe(*args, name):
        log = wine.dir / f"{name}.log"
        process = wine.start([exe, *args], wine.dir, log)
        status = wait_status(process, 600)
        assert status == 0, f"{args}: status {status}: {log.read_text(errors='replace')}"
        return log.read_text(errors="replace")

    played = world(wine.dir / "moved")
    said = velmora_exe("--export", "moved.zip", "--dir", "moved", name="export")
    assert f"exported {len(played)} files" in said, said
    with zipfile.ZipFile(wine.dir / "moved.zip") as zip_file:
        assert {i.filename: zip_file.read(i) for i in zip_file.infolist()} == played
    # Again over the zip that is there: the new one replaces it whole.
    (wine.dir / "moved" / "0,0.kx_block").unlink()
    velmora_exe("--export", "moved.zip", "--dir", "moved", name="export-again")
    with zipfile.ZipFile(wine.dir / "moved.zip") as zip_file:
        assert "0,0.kx_block" not in zip_file.namelist()
    played.pop("0,0.kx_block")
    assert not (wine.dir / "moved.zip.velmora-part").exists()
    velmora_exe("--import", "moved.zip", "--dir", "back", name="import")
    assert world(wine.dir / "back") == played
    over = wine.dir / "over"
    over.mkdir()
    assert "99,99.kx_block" not in played
    (over / "99,99.kx_block").write_bytes(played["1,0.kx_block"])
    velmora_exe("--import", "moved.zip", "--yes", "--dir", "over", name="import-over")
    assert world(over) == played
    run([BUILD / "game/velmora", "--import", wine.dir / "moved.zip", "--dir",
         wine.dir / "linux-back"])
    assert world(wine.dir / "linux-back") == played
    run([BUILD / "game/velmora", "--export", wine.dir / "linux.zip", "--dir",
         wine.dir / "linux-back"])
    velmora_exe("--import", "linux.zip", "--dir", "from-linux", name="import-linux")
    assert world(wine.dir / "from-linux") == played
