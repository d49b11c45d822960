"""test_wayland.py: the game natively on Wayland, started by an ordinary user with WAYLAND_DISPLAY
set and DISPLAY unset, in a private headless sway, checked as a player meets it: its window, its
first frame against the same game's first frame on X11, keys through wtype, clicks and drags
through a virtual pointer, the message box of a second copy, a close from the compositor, and at
output scale 2 a sharp window. Also the start to first frame time and the resident memory on
Wayland, printed, and written as JSON to $WAYLAND_FIGURES when that is set.

The tests run in file order on one session and one game (`play`), as a player's session goes on.
A machine where sway cannot run skips them all, with sway's reason."""
import json
import os
import re
import statistics
import time

import pytest

from conftest import (BUILD, COVERED, Game, XSession, differing_pixels,
                      first_frame_shown, wait_until)
from velmora import run_tool, save_in_flight
from wayland import (Pointer, WaylandGame, WaylandSession, attached_buffer, files_whole,
                     folder_maker, reachable_game, session_user, x11_first_frame_at)

START = "9 9\n0 0 50"


@pytest.fixture(scope="module")
def sway(module_scratch):
    session = WaylandSession(module_scratch)
    yield session
    session.stop()


@pytest.fixture(scope="module")
def user(sway):
    return session_user(sway)


@pytest.fixture(scope="module")
def program(module_scratch, user):
    return reachable_game(module_scratch, user)


@pytest.fixture(scope="module")
def new_folder(module_scratch, user):
    return folder_maker(module_scratch, user)


@pytest.fixture(scope="module")
def start(sway, program, user, module_scratch):
    """Starts the game in a folder on the session; games still running at the end are killed."""
    started = []

    def begin(folder, env=None, log=None, args=()):
        game = WaylandGame(program, folder, sway, user, env, log, args)
        started.append(game)
        return game
    yield begin
    for game in started:
        game.kill()


@pytest.fixture(scope="module")
def x11_first_frame(module_scratch):
    """The same build's first frame on X11, in an empty folder, the pointer away from the
    window."""
    session = XSession()
    try:
        session.xdotool("mousemove", "1023", "767")
        folder = module_scratch / "x11"
        folder.mkdir()
        game = Game(BUILD / "game/velmora", folder, session)
        try:
            return game.first_frame()
        finally:
            game.kill()
    finally:
        session.stop()


@pytest.fixture(scope="module")
def x11_first_frame_2x(module_scratch):
    return x11_first_frame_at("2", (540, 660), module_scratch / "x11-2x")


@pytest.fixture(scope="module")
def pointer(sway, module_scratch):
    """The virtual pointer, made before the first game starts so that game finds it on the seat,
    away from where the window will be."""
    made = Pointer(sway, module_scratch)
    if made.ready:
        made.move(None, 0, 0)
    yield made
    made.stop()


class Play:
    """The game the tests play in turn, its window and folder, and what the clicks scored."""

    def __init__(self, game, folder):
        self.game, self.folder, self.window = game, folder, game.find_window()
        self.clicked_points = None

    def progress(self):
        return progress_text(self.folder)

    def block_line(self, name, number):
        lines = (self.folder / name).read_text().split("\n")
        return lines[number - 1] if number <= len(lines) else ""


@pytest.fixture(scope="module")
def play(pointer, new_folder, start):
    folder = new_folder("play")
    return Play(start(folder), folder)


# --- What the checks read and compare.

def progress_text(folder):
    """The progress file's text as a shell reads it (no trailing line ends); "" when missing."""
    try:
        return (folder / "data.kx_ini").read_text().rstrip("\n")
    except FileNotFoundError:
        return ""


def becomes(folder, expected, limit):
    """The progress file comes to hold `expected`, and the blocks of its save are in place too."""
    return wait_until(lambda: progress_text(folder) == expected and not save_in_flight(folder),
                      limit)


def key_gives(sway, folder, name, expected):
    """A key that should make data.kx_ini hold the expected text; typed again only when nothing
    came of it (a lost key leaves the file as it was) for long enough that a save slowed by a
    busy machine is not taken for a lost key. wtype's keyboard is new on the seat at each key,
    and a key it types before the game has bound that keyboard is lost (wtype waits a moment
    for it, which cannot be seen from outside): the game itself gives every key a frame of its
    own, and loses none of those it reads."""
    before = progress_text(folder)
    for _ in range(3):
        sway.key(name)
        if becomes(folder, expected, 10):
            return
        if progress_text(folder) != before:
            break
    raise AssertionError(f"after {name} data.kx_ini holds {progress_text(folder)!r}, "
                         f"expected {expected!r}")


def view_as_file(sway, window, folder):
    """The window's picture once its top three rows show cells v 6..8 of block (0, -1) covered
    exactly where the block file has them covered, and the rest of the view the solved origin
    block, none covered: the frame after the moves that brought them into view is on the screen.
    None when it does not come within the guard's time."""
    def shown():
        picture = sway.shot(window, check=False)
        if picture is None:
            return None
        lines = (folder / "0,-1.kx_block").read_text().split("\n")
        pixels = picture.load()
        for u in range(9):
            for r in range(9):
                covered = pixels[30 * u + 3, 30 * r + 3] == COVERED
                if covered != (r < 3 and lines[9 * u + 6 + r].startswith("0 0")):
                    return None
        return picture
    return wait_until(shown, 10)


def blurred_pixels(picture):
    """Pixels that differ from the top-left pixel of their 2 x 2 block: 0 when the picture is a
    picture of half its size, each pixel doubled; many when it is drawn at its own size."""
    width, height = picture.size
    pixels = picture.load()
    return sum(1 for y in range(height) for x in range(width)
               if pixels[x, y] != pixels[x & ~1, y & ~1])


def dark_pixels(picture):
    """Pixels whose red, green and blue add up to less than 300: text on the box's face."""
    return sum(1 for r, g, b in picture.getdata() if r + g + b < 300)


def stamps(folder):
    """Names, change times and sizes of a folder's files: what "untouched" means."""
    return sorted((p.name, p.stat().st_mtime_ns, p.stat().st_size) for p in folder.iterdir())


# --- A player's session, in order.

def test_in_an_english_locale_the_first_frame_is_x11s_in_english(
        sway, new_folder, start, x11_first_frame, module_scratch):
    """LANG=en_US.UTF-8 on Wayland: the first frame's status bar is the X11 game's with --lang en
    pixel for pixel, and not the Chinese one. First of the module, while no other game's window
    stands where the screenshot is taken."""
    session = XSession()
    try:
        session.xdotool("mousemove", "1023", "767")
        folder = module_scratch / "x11-english"
        folder.mkdir()
        game = Game(BUILD / "game/velmora", folder, session, args=("--lang", "en"))
        try:
            english = game.first_frame()
        finally:
            game.kill()
    finally:
        session.stop()
    assert differing_pixels(english.crop((2, 272, 268, 298)),
                            x11_first_frame.crop((2, 272, 268, 298))) > 0, \
        "X11's English message line is its Chinese one"
    game = start(new_folder("english"), env={"LANG": "en_US.UTF-8"})
    try:
        shown = game.first_frame(limit=5.0)
        # Inside the status bar's rings, where no glow of a pointer left over the window shows.
        for box in ((2, 272, 268, 298), (2, 302, 133, 328), (137, 302, 268, 328)):
            differ = differing_pixels(shown.crop(box), english.crop(box))
            assert differ == 0, f"{differ} pixels of {box} differ from X11's English first frame"
    finally:
        game.kill()


def test_ctrl_plus_and_ctrl_zero_step_the_windows_scale_on_wayland(sway, new_folder, start):
    """Ctrl+= (the key plus is on) makes the window 1.25x (338 x 413), drawn afresh; Ctrl+0
    brings back the scale the game started with. Before the game of the tests after it opens
    its window."""
    game = start(new_folder("stepped"))
    try:
        game.first_frame(limit=5.0)
        sizes = {"equal": (338, 413), "0": (270, 330)}
        for key, size in sizes.items():
            run_tool(["wtype", "-s", "250", "-M", "ctrl", "-s", "100", "-k", key, "-s", "100", "-m",
                      "ctrl"], env=sway.env())
            shown = wait_until(lambda: (lambda w: w if w and (w[0].width, w[0].height) == size
                                        else None)(sway.windows_of(game.process.pid)), 10)
            assert shown, f"after ctrl+{key} the window is {sway.windows_of(game.process.pid)}"
            picture = wait_until(lambda: (lambda p: p if p is not None and first_frame_shown(
                p.resize((270, 330), resample=0)) else None)(sway.picture(shown[0])), 10)
            assert picture is not None and picture.size == size, f"ctrl+{key}: no frame"
    finally:
        game.kill()


def test_an_xdg_shell_window_app_id_velmora_title_velmora_270_by_330(play):
    window = play.window
    assert (window.shell, window.app_id, window.title) == ("xdg_shell", "velmora", "Velmora"), \
        window
    assert ((window.width, window.height), window.content) == ((270, 330), (270, 330)), window


def test_the_first_frame_equals_x11s_pixel_for_pixel(play, sway, x11_first_frame):
    differ = differing_pixels(play.game.first_frame(limit=5.0), x11_first_frame)
    assert differ == 0, f"{differ} pixels differ from X11's first frame"


def test_w_a_s_d_through_wtype_move_the_view(play, sway):
    assert becomes(play.folder, START, 10), \
        f"no progress file after the start: {play.progress()!r}"
    for key, expected in (("d", "10 9"), ("s", "10 10"), ("a", "9 10"), ("w", "9 9")):
        key_gives(sway, play.folder, key, f"{expected}\n0 0 50")


def test_the_arrow_keys_through_wtype_move_the_view_as_w_a_s_d_do(play, sway):
    assert becomes(play.folder, START, 5), \
        f"no progress file after the start: {play.progress()!r}"
    for key, expected in (("Right", "10 9"), ("Down", "10 10"), ("Left", "9 10"), ("Up", "9 9")):
        key_gives(sway, play.folder, key, f"{expected}\n0 0 50")


def test_clicks_through_a_virtual_pointer_open_and_flag_cells(play, sway, pointer):
    """The top three view rows show cells v 6..8 of block (0, -1) once the view is three cells
    up. A left click opens a closed cell, at a price when it hides a mine; a right click on a
    cell still closed flags a mine, or costs a penalty and flags nothing."""
    assert pointer.ready, f"no virtual pointer; it said:\n{pointer.said()}"
    for rows in ("8", "7", "6"):
        key_gives(sway, play.folder, "w", f"9 {rows}\n0 0 50")
    shown = view_as_file(sway, play.window, play.folder)
    assert shown, "the window never showed the view three cells up as the block file has it"
    before = shown.load()
    # Closed cells (covered colour inside) among the top three rows, as the player sees them.
    cells = [(u, r) for r in range(3) for u in range(9) if before[30 * u + 3, 30 * r + 3] == COVERED]
    assert len(cells) >= 2, f"fewer than two closed cells in view: {cells}"
    block = "0,-1.kx_block"

    u, r = cells[0]
    line = 9 * u + 6 + r + 1
    mine = play.block_line(block, line).split()[2]
    assert play.block_line(block, line) == f"0 0 {mine}", f"cell {u},{r} not closed in its file"
    pointer.click(play.window, 30 * u + 15, 30 * r + 15, "left")
    points = 50 - (25 if mine == "1" else 0)
    assert wait_until(lambda: play.block_line(block, line) == f"1 0 {mine}", 10), \
        f"left click on cell {u},{r}: its line is {play.block_line(block, line)!r}"
    assert becomes(play.folder, f"9 6\n0 0 {points}", 10), \
        f"after the left click data.kx_ini holds {play.progress()!r}"

    # The frame after the click, with the cells its opening spread to (they reach the file only
    # with the next save): the clicked cell shows opened.
    after = wait_until(lambda: (lambda p: p if p[30 * u + 3, 30 * r + 3] != COVERED else None)(
        sway.shot(play.window).load()), 10)
    assert after, f"the window never showed cell {u},{r} opened"
    still = [(u, r) for u, r in cells[1:] if after[30 * u + 3, 30 * r + 3] == COVERED]
    assert still, "no closed cell left for the right click"
    u, r = still[0]
    line = 9 * u + 6 + r + 1
    mine = play.block_line(block, line).split()[2]
    pointer.click(play.window, 30 * u + 15, 30 * r + 15, "right")
    points += 3 if mine == "1" else -30
    assert becomes(play.folder, f"9 6\n0 0 {points}", 10), \
        f"after the right click data.kx_ini holds {play.progress()!r}, expected score {points}"
    assert play.block_line(block, line) == f"0 {mine} {mine}", \
        f"right click on cell {u},{r}: its line is {play.block_line(block, line)!r}"
    play.clicked_points = points


def test_drags_with_each_button_move_the_view_released_inside_and_outside(play, pointer):
    points = play.clicked_points
    assert points is not None, "needs the clicks before it"
    # (200, 200) to (140, 170) is two cells right and one down, with any button; released
    # outside the window, the button held since a press inside: four cells left.
    for (x1, y1, x2, y2), button, view in (((200, 200, 140, 170), "left", "11 7"),
                                           ((200, 200, 140, 170), "right", "13 8"),
                                           ((200, 200, 140, 170), "middle", "15 9"),
                                           ((200, 100, 300, 100), "left", "11 9")):
        pointer.drag(play.window, x1, y1, x2, y2, button)
        assert becomes(play.folder, f"{view}\n0 0 {points}", 10), \
            f"{button} drag to {x2},{y2}: data.kx_ini holds {play.progress()!r}"
    pointer.move(None, 0, 0)


def test_a_second_copy_shows_the_message_box_return_dismisses_it_status_1(play, sway, start,
                                                                         module_scratch):
    points = play.clicked_points
    assert points is not None, "needs the clicks before it"
    before = stamps(play.folder)
    second = start(play.folder, log=module_scratch / "second.log")
    box = second.find_window()
    assert (box.shell, box.title) == ("xdg_shell", "Velmora"), box
    # Its message drawn: dark pixels on the box's face.
    dark = wait_until(lambda: (lambda n: n if n > 200 else None)(dark_pixels(sway.shot(box))),
                      4, 0.1)
    assert dark, f"only {dark_pixels(sway.shot(box))} dark pixels in the " \
        f"{box.width} x {box.height} box: no message drawn"
    # Another key leaves it up; Return takes it down and the copy ends with status 1.
    sway.key("a")
    status = second.status_within(1)
    assert status is None, f"the box went away on A (status {status})"
    sway.key("Return")
    status = second.status_within(5)
    assert status == 1, f"after Return: status {status}"
    said = second.said().split("\n")[0]
    assert said == "velmora: a game is already running in this directory", \
        f"the copy said: {said}"
    assert stamps(play.folder) == before, "the copy touched the game's files"
    # The first game plays on.
    key_gives(sway, play.folder, "d", f"12 9\n0 0 {points}")


def test_a_close_from_the_compositor_ends_the_game_with_status_0_files_whole(play):
    expected = play.progress()
    status = play.game.close()
    assert status == 0, f"status {status}; the game said:\n{play.game.said()[-300:]}"
    assert files_whole(play.folder) == []
    assert play.progress() == expected, "data.kx_ini changed at the close"


def test_a_click_right_after_a_1000_hz_sweep_is_taken(sway, pointer, new_folder, start):
    """A flick and click: 5, 40 and 400 moves at 1000 Hz, and the click at once after them. Each
    click leaves its mark on its own cell (a safe cell opened, a mine flagged) and its score."""
    folder = new_folder("sweep")
    game = Play(start(folder), folder)
    assert becomes(folder, START, 10), f"no progress file after the start: {game.progress()!r}"
    for rows in ("8", "7", "6"):
        key_gives(sway, folder, "w", f"9 {rows}\n0 0 50")
    block = "0,-1.kx_block"
    # Lines of cells u, v 6..8 of block (0, -1), the view's top three rows, still closed.
    closed = [(u, v) for v in (6, 7, 8) for u in range(9)
              if game.block_line(block, 9 * u + v + 1).split()[:2] == ["0", "0"]]
    assert len(closed) >= 3, f"fewer than three closed cells in view: {closed}"
    points = 50
    for moves, (u, v) in zip((5, 40, 400), closed):
        line = 9 * u + v + 1
        mine = game.block_line(block, line).split()[2] == "1"
        button, after = ("right", "0 1 1") if mine else ("left", "1 0 0")
        points += 3 if mine else 0
        pointer.sweep_and_click(game.window, 1000, moves / 1000, 30 * u + 15, 30 * (v - 6) + 15,
                                button)
        assert wait_until(lambda: game.block_line(block, line) == after, 10), \
            f"{button} click after {moves} moves on cell {u},{v}: its line is " \
            f"{game.block_line(block, line)!r}"
        assert becomes(folder, f"9 6\n0 0 {points}", 10), \
            f"after the click on {u},{v} data.kx_ini holds {game.progress()!r}, score {points} due"
    pointer.move(None, 0, 0)
    game.game.close()


@pytest.fixture
def small_output(sway):
    """Output scale 2 on an output smaller than the window; the output as it was afterwards."""
    sway.set_output("mode", "400x400", "scale", "2")
    yield
    sway.set_output("mode", "{}x{}".format(*sway.layout), "scale", "1")


@pytest.mark.parametrize("how", ["floating", "tiled"])
def test_closes_with_status_0_at_scale_2_on_an_output_smaller_than_the_window(
        how, sway, new_folder, start, small_output):
    """The window's teardown once crashed there."""
    folder = new_folder(f"small-{how}")
    game = start(folder)
    game.find_window()
    if how == "tiled":
        sway.swaymsg(f"[pid={game.process.pid}]", "floating", "disable")
    assert wait_until(lambda: progress_text(folder), 10), "no progress file"
    # Not a wait for anything: the window lives a moment at that scale, as it did when its
    # teardown crashed, before it is closed.
    time.sleep(0.3)
    status = game.close()
    assert status == 0, f"status {status}; the game said:\n{game.said()[-300:]}"
    assert files_whole(folder) == []


def test_five_starts_and_closes_for_the_figures(sway, new_folder, start, play, capsys):
    """Start to first frame, each start in a fresh folder: to sway's word that the game's window
    is new, which it says at the window's first commit, the window then seen to show the first
    frame through the compositor's screenshots; and the resident memory once the game is idle."""
    starts, memory = [], {}
    for run_number in range(1, 6):
        folder = new_folder(f"start-{run_number}")
        game, seconds = sway.first_commit(lambda: start(folder))
        assert seconds is not None, \
            f"start {run_number}: no window; the game said:\n{game.said()[-300:]}"
        window = game.find_window()
        assert wait_until(lambda: first_frame_shown(sway.shot(window, check=False)), 1), \
            f"start {run_number}: the new window showed no first frame within a second"
        starts.append(round(seconds * 1000))
        if run_number == 5:
            # The memory figure is read once the game has been idle a while: a second of the
            # figure's own, not a wait for anything.
            time.sleep(1)
            status = open(f"/proc/{game.process.pid}/status").read()
            memory = {key: int(re.search(rf"^{key}:\s+(\d+)", status, re.M).group(1))
                      for key in ("VmRSS", "VmHWM")}
        status = game.close()
        assert status == 0, f"start {run_number}: no clean close (status {status})"
    median = statistics.median(starts)
    with capsys.disabled():
        print(f"\nfigure: start to first frame on Wayland: median {median} ms of 5 starts "
              f"({' '.join(map(str, starts))} ms; target <= 150 ms)")
        print(f"figure: resident memory on Wayland: {memory['VmRSS']} kB "
              f"(peak {memory['VmHWM']} kB)")
    if os.environ.get("WAYLAND_FIGURES"):
        with open(os.environ["WAYLAND_FIGURES"], "w") as out:
            json.dump({"starts": 5,
                       "start_to_first_frame_ms": {"median": median, "worst": max(starts),
                                                   "each": starts},
                       "resident_memory_kb": {"now": memory["VmRSS"], "peak": memory["VmHWM"]}},
                      out, indent=2)
            out.write("\n")


def test_at_scale_1_5_the_game_draws_its_window_at_405_by_495_as_on_x11(
        sway, new_folder, start, module_scratch):
    expected = x11_first_frame_at("1.5", (405, 495), module_scratch / "x11-1.5x")
    game = start(new_folder("scale-1.5"), args=("--scale", "1.5"))
    window = game.find_window()
    assert (window.width, window.height) == (405, 495), \
        f"window {window.width} x {window.height} at --scale 1.5"
    shot = wait_until(lambda: (lambda p: p if differing_pixels(p, expected) == 0 else None)(
        sway.shot(window)), 5.0) or sway.shot(window)
    differ = differing_pixels(shot, expected)
    assert differ == 0, f"{differ} pixels differ from the frame X11 shows at --scale 1.5"
    assert game.close() == 0


class ScaleTwo:
    """The game at output scale 2, and its folder; its stderr holds its Wayland requests."""

    def __init__(self, game, folder):
        self.game, self.folder, self.window = game, folder, game.find_window()


@pytest.fixture(scope="module")
def scale_two(sway, new_folder, start):
    sway.set_output("scale", "2")
    try:
        folder = new_folder("scale-2")
        yield ScaleTwo(start(folder, env={"WAYLAND_DEBUG": "client"}), folder)
    finally:
        sway.set_output("scale", "1")


def test_at_output_scale_2_the_game_draws_its_window_afresh_at_2x_as_on_x11(
        scale_two, sway, x11_first_frame_2x):
    window = scale_two.window
    assert (window.width, window.height) == (270, 330), \
        f"window {window.width} x {window.height} in layout pixels at scale 2"
    shots = []
    for _ in range(50):
        shots.append(sway.shot(window))
        if differing_pixels(shots[-1], x11_first_frame_2x) == 0:
            break
        time.sleep(0.1)
    differ = differing_pixels(shots[-1], x11_first_frame_2x)
    assert differ == 0, f"{differ} pixels differ from the frame X11 shows at --scale 2"
    # Drawn afresh, not doubled: the texts' glyphs and the strokes have detail finer than 2 x 2.
    blocks = blurred_pixels(shots[-1])
    assert blocks > 200, f"only {blocks} pixels differ from their 2 x 2 block: a doubled frame"
    # The game's own buffer is 540 x 660: the compositor did not do the scaling.
    assert attached_buffer(scale_two.game.log, 540, 660), \
        "the game attached no 540 x 660 buffer (the compositor stretched a 270 x 330 one)"


def test_at_output_scale_2_the_message_box_is_drawn_by_the_game_at_scale_2_and_sharp(
        scale_two, sway, start, module_scratch):
    second = start(scale_two.folder, env={"WAYLAND_DEBUG": "client"},
                   log=module_scratch / "scale-2-box.log")
    box = second.find_window()
    shot = None
    for _ in range(40):
        shot = sway.shot(box)
        if dark_pixels(shot) > 800:
            break
        time.sleep(0.1)
    assert dark_pixels(shot) > 800, f"only {dark_pixels(shot)} dark pixels in the box at scale 2"
    # The text is the font at 40 pixels, not 20 doubled: finer than 2 x 2 blocks.
    blocks = blurred_pixels(shot)
    assert blocks > 50, f"only {blocks} pixels of the box differ from their 2 x 2 block"
    assert attached_buffer(second.log, 2 * box.width, 2 * box.height), \
        f"the box attached no {2 * box.width} x {2 * box.height} buffer"
    sway.key("Return")
    status = second.status_within(5)
    assert status == 1, f"after Return: status {status}"


def test_at_output_scale_2_a_close_from_the_compositor_gives_status_0_files_whole(scale_two):
    status = scale_two.game.close()
    assert status == 0, f"close at scale 2: status {status}"
    assert files_whole(scale_two.folder) == []


def test_at_output_scale_1_5_without_fractional_scales_the_game_shows_a_1_5x_buffer(
        sway, new_folder, start):
    """sway names no scale for each window (no wp_fractional_scale_v1), yet its output can be at
    1.5. The game then draws at 1.5x and shows a 405 x 495 buffer through its own viewport over
    270 x 330 units, never a buffer of scale 2 (SDL's own viewport there is made for buffers of
    SDL's size, and showed part of a 2x frame); a close from the compositor: status 0."""
    sway.set_output("scale", "1.5")
    try:
        folder = new_folder("scale-1.5-output")
        game = start(folder, env={"WAYLAND_DEBUG": "client"})
        window = game.find_window()
        assert (window.width, window.height) == (270, 330), window
        assert wait_until(lambda: attached_buffer(game.log, 405, 495), 5), \
            "no 405 x 495 buffer attached at output scale 1.5"
        log = game.log.read_text(errors="replace")
        assert re.search(r"wp_viewport@\d+\.set_destination\(270, 330\)", log), \
            "the viewport was not set to 270 x 330 units"
        assert not re.search(r"set_buffer_scale\(2\)", log), "a buffer scale of 2"
        assert game.close() == 0
        assert files_whole(folder) == []
    finally:
        sway.set_output("scale", "1")
