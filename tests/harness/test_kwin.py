"""test_kwin.py: the game on a Wayland desktop at 150 %, in a private KWin on its virtual backend.
KWin offers fractional scales (wp_fractional_scale_v1 with wp_viewporter): the game draws itself
at 1.5x into a buffer of 405 x 495 pixels for its 270 x 330 window units, and the screen shows
that buffer pixel for pixel, as X11 shows --scale 1.5. Also clicks on the first and last screen
pixels of cells (through KWin's fake input, at fractions of a layout pixel), --scale 2 there, and
a drag, and the message box of a second copy at 1.5x, and the game following the desktop from 150 % to
200 % and back.

The tests run in file order on one session. A machine where KWin cannot run skips them all, with
KWin's reason."""
import re

import pytest
from PIL import ImageChops

from conftest import COVERED, FLAGGED, REVEALED, differing_pixels, wait_until
from velmora import save_in_flight
from wayland import (KWinSession, Pointer, WaylandGame, attached_buffer, files_whole,
                     folder_maker, reachable_game, session_user, x11_first_frame_at)

SCALE = 1.5


@pytest.fixture(scope="module")
def kwin(module_scratch):
    session = KWinSession(module_scratch, scale=str(SCALE))
    yield session
    session.stop()


@pytest.fixture(scope="module")
def user(kwin):
    return session_user(kwin)


@pytest.fixture(scope="module")
def program(module_scratch, user):
    return reachable_game(module_scratch, user)


@pytest.fixture(scope="module")
def new_folder(module_scratch, user):
    return folder_maker(module_scratch, user)


@pytest.fixture(scope="module")
def start(kwin, program, user, module_scratch):
    """Starts the game on the session with its Wayland requests in its log; games still running
    at the end are killed."""
    started = []

    def begin(folder, args=(), log=None):
        game = WaylandGame(program, folder, kwin, user, {"WAYLAND_DEBUG": "client"}, log, args)
        started.append(game)
        return game
    yield begin
    for game in started:
        game.kill()


@pytest.fixture(scope="module")
def pointer(kwin, module_scratch):
    """KWin's fake input device, made before the first game starts (the seat gains a pointer
    with it), in the output's top-left corner, away from every window."""
    made = Pointer(kwin, module_scratch)
    assert made.ready, f"no fake input pointer; scripts/wayland-pointer said:\n{made.said()}"
    made.do("move", 0, 0)
    yield made
    made.stop()


def lit_area(screen):
    """The box (left, top, width, height) around everything not black on the output: the windows
    on the black desktop. None while nothing shows."""
    box = screen.point(lambda v: 255 if v else 0).convert("L").getbbox()
    return None if box is None else (box[0], box[1], box[2] - box[0], box[3] - box[1])


def window_showing(kwin, expected, limit=10.0):
    """The output's windows once they are one window showing exactly `expected`: its place on
    the output in pixels; fails with what shows instead."""
    seen = {}

    def shows():
        screen = kwin.screen()
        area = lit_area(screen)
        seen.update(area=area, screen=screen)
        if area is None or area[2:] != expected.size:
            return None
        x, y, w, h = area
        return area if differing_pixels(screen.crop((x, y, x + w, y + h)), expected) == 0 else None
    area = wait_until(shows, limit, step=0.2)
    if area is None and seen.get("area") and seen["area"][2:] == expected.size:
        x, y, w, h = seen["area"]
        differ = differing_pixels(seen["screen"].crop((x, y, x + w, y + h)), expected)
        raise AssertionError(f"{differ} pixels of the window differ from the expected frame")
    assert area is not None, f"the output shows {seen.get('area')}, not a window of " \
                             f"{expected.size[0]} x {expected.size[1]}"
    return area


class Shown:
    """The game on the session, where its window is on the output (in the output's pixels)."""

    def __init__(self, game, folder, area):
        self.game, self.folder = game, folder
        self.x, self.y, self.width, self.height = area

    def block_lines(self, name):
        return (self.folder / name).read_text().split("\n")[:81]

    def progress(self):
        return (self.folder / "data.kx_ini").read_text().rstrip("\n")


@pytest.fixture(scope="module")
def x11_at_1_5(module_scratch):
    return x11_first_frame_at("1.5", (405, 495), module_scratch / "x11-1.5x")


@pytest.fixture(scope="module")
def x11_at_2(module_scratch):
    return x11_first_frame_at("2", (540, 660), module_scratch / "x11-2x")


@pytest.fixture(scope="module")
def shown(kwin, pointer, new_folder, start, x11_at_1_5):
    folder = new_folder("play")
    game = start(folder)
    return Shown(game, folder, window_showing(kwin, x11_at_1_5))


# --- In order.

def test_at_150_percent_the_game_draws_at_1_5x_and_the_screen_shows_it_pixel_for_pixel(shown):
    """The first frame on the output equals X11's at --scale 1.5 (window_showing compares every
    pixel); the game took KWin's preferred scale, made a 405 x 495 buffer at buffer scale 1 and
    showed it over 270 x 330 window units."""
    log = shown.game.log.read_text(errors="replace")
    assert re.search(r"wp_fractional_scale_v1@\d+\.preferred_scale\(180\)", log), \
        "KWin named no preferred scale of 1.5 to the game"
    assert attached_buffer(shown.game.log, 405, 495), "no 405 x 495 buffer attached"
    assert re.search(r"wp_viewport@\d+\.set_destination\(270, 330\)", log), \
        "the viewport was not set to 270 x 330 window units"
    assert not re.search(r"set_buffer_scale\(2\)", log), \
        "a buffer scale of 2: the compositor would shrink a 2x frame to 1.5x"


def to_layout(kwin, corner, unit):
    """The layout position of a window's unit `unit` (along one axis), the window's corner on
    the output at output pixel `corner`. KWin places windows at whole layout pixels and draws
    them from the output pixel nearest (a corner at layout 377 is drawn from 565.5, rounded to
    566); its pointer, too, goes to whole layout pixels: unit u covers output pixels 1.5u to
    1.5u + 1.5 of the window."""
    return round(corner / kwin.scale) + unit


def point_at(kwin, pointer, shown, x, y):
    """The pointer over unit (x, y) of the window."""
    pointer.do("move", to_layout(kwin, shown.x, x), to_layout(kwin, shown.y, y))


def click(kwin, pointer, shown, x, y, button):
    """A click on unit (x, y) of the window."""
    point_at(kwin, pointer, shown, x, y)
    pointer.do("press", button)
    pointer.do("release", button)


def changed_lines(before, after):
    """(line number, before, after) of each line that changed."""
    return [(i + 1, a, b) for i, (a, b) in enumerate(zip(before, after)) if a != b]


def progress_becomes(shown, expected, limit=10):
    """The progress file comes to hold `expected`, and the blocks of its save are in place too."""
    return wait_until(lambda: shown.progress() == expected and not save_in_flight(shown.folder),
                      limit)


def test_a_drag_of_90_units_moves_the_view_three_cells(kwin, pointer, shown):
    """90 window units are 135 output pixels and 90 of the board's at 1.5x: a left drag down by
    them moves the view three cells up, to where the top three rows are block (0, -1)'s still
    closed rows 6..8."""
    assert progress_becomes(shown, "9 9\n0 0 50"), f"data.kx_ini holds {shown.progress()!r}"
    point_at(kwin, pointer, shown, 135, 100)
    pointer.do("press", "left")
    point_at(kwin, pointer, shown, 135, 100 + 90)
    pointer.do("release", "left")
    assert progress_becomes(shown, "9 6\n0 0 50"), \
        f"after the drag data.kx_ini holds {shown.progress()!r}"


def test_clicks_on_the_first_and_last_units_of_cells_act_on_those_cells(kwin, pointer, shown):
    """At 1.5x cell (u, r) of the view is output pixels 45u .. 45u + 44 of the window, window
    units 30u .. 30u + 29; the top three rows are block (0, -1)'s rows 6..8 (line 9u + 6 + r + 1
    of 0,-1.kx_block). A left click on the first unit of one closed cell and one on the last
    unit of another each open that cell; a right click on the last unit of a third flags it or
    costs; no click changes another cell but by opening the neighbours of a cell with no mine
    around."""
    assert shown.progress() == "9 6\n0 0 50", "needs the drag before it"
    block = "0,-1.kx_block"

    def moved_view():
        """The output once the frame after the drag shows: the top three rows covered exactly
        where the block file has them covered, the solved origin block below them."""
        screen, lines = kwin.screen(), shown.block_lines(block)
        for u in range(9):
            for r in range(9):
                covered = screen.getpixel((shown.x + 45 * u + 4, shown.y + 45 * r + 4)) == COVERED
                if covered != (r < 3 and lines[9 * u + 6 + r].startswith("0 0")):
                    return None
        return screen
    screen = wait_until(moved_view, 10, step=0.2)
    assert screen, "the output never showed the view the drag moved to as the block file has it"
    closed = [(u, r) for r in range(3) for u in range(9)
              if screen.getpixel((shown.x + 45 * u + 4, shown.y + 45 * r + 4)) == COVERED]
    # Cells apart from each other, so that each click's cell is told from its neighbours'.
    chosen = []
    for cell in closed:
        if all(abs(cell[0] - u) > 1 or abs(cell[1] - r) > 1 for u, r in chosen):
            chosen.append(cell)
    assert len(chosen) >= 3, f"fewer than three closed cells apart in view: {closed}"
    score = 50
    for (u, r), (dx, dy), button in zip(chosen, ((0, 0), (29, 29), (29, 0)),
                                        ("left", "left", "right")):
        before = shown.block_lines(block)
        line = 9 * u + 6 + r
        mine = before[line].split()[2]
        assert before[line] == f"0 0 {mine}", f"cell {u},{r} not closed in its file"
        click(kwin, pointer, shown, 30 * u + dx, 30 * r + dy, button)
        if button == "left":
            want = f"1 0 {mine}"
            score -= 25 if mine == "1" else 0
        else:
            want = f"0 {mine} {mine}"
            score += 3 if mine == "1" else -30
        # A left click on a safe cell leaves the score as it was: the cell's line shows the
        # click taken.
        assert wait_until(lambda: shown.block_lines(block)[line] == want and
                          not save_in_flight(shown.folder), 10), \
            f"{button} click on unit {30 * u + dx},{30 * r + dy} of the window: cell {u},{r}'s " \
            f"line is {shown.block_lines(block)[line]!r}, expected {want!r}"
        assert progress_becomes(shown, f"9 6\n0 0 {score}"), \
            f"after the {button} click on cell {u},{r} data.kx_ini holds {shown.progress()!r}, " \
            f"score {score}; lines changed: " + str(changed_lines(before, shown.block_lines(block)))
        after = shown.block_lines(block)
        assert after[line] == want, \
            f"{button} click on unit {30 * u + dx},{30 * r + dy} of the window: cell {u},{r}'s " \
            f"line is {after[line]!r}, expected {want!r}"
        wrong = [i for i in range(81) if i != line and after[i] != before[i] and
                 not (button == "left" and before[i].startswith("0 0") and after[i][0] == "1")]
        assert not wrong, f"the click on cell {u},{r} changed lines {[i + 1 for i in wrong]}"
    pointer.do("move", 0, 0)


def test_the_cells_show_at_their_place_as_their_file_says(kwin, shown):
    """What the clicks did shows where the cells are: in the top three rows each opened cell
    shows the opened colour in its corner, each flagged one the flag's, each closed one the
    covered colour."""
    lines = shown.block_lines("0,-1.kx_block")

    def matches():
        screen = kwin.screen()
        for u in range(9):
            for r in range(3):
                line = lines[9 * u + 6 + r]
                if line == "1 0 1":  # a mine opened: drawn as a mine
                    continue
                corner = screen.getpixel((shown.x + 45 * u + 4, shown.y + 45 * r + 4))
                want = REVEALED if line[0] == "1" else FLAGGED if line[2] == "1" else COVERED
                if corner != want:
                    return None
        return True
    assert wait_until(matches, 5, step=0.2), "the cells on screen differ from their file"


def test_the_second_copys_message_box_is_drawn_at_1_5x_and_a_click_on_ok_dismisses_it(
        kwin, pointer, shown, start, module_scratch):
    """A second copy in the same folder shows its box over the game: a buffer at 1.5 pixels per
    window unit, shown at its own pixels (the box's face on the output has the buffer's size),
    with its text. A click on the middle of its button ends it with status 1."""
    before = kwin.screen()
    log = module_scratch / "box.log"
    second = start(shown.folder, log=log)
    sizes = {}

    def box_area():
        text = log.read_text(errors="replace")
        made = re.findall(r"create_buffer\(new id wl_buffer@\d+, \d+, (\d+), (\d+),", text)
        dest = re.findall(r"set_destination\((\d+), (\d+)\)", text)
        if not made or not dest:
            return None
        sizes.update(buffer=tuple(map(int, made[-1])), units=tuple(map(int, dest[-1])))
        screen = kwin.screen()
        box = ImageChops.difference(screen, before).convert("L").point(
            lambda v: 255 if v else 0).getbbox()
        return (screen, box) if box and (box[2] - box[0], box[3] - box[1]) == sizes["buffer"] \
            else None
    found = wait_until(box_area, 10, step=0.2)
    assert found, f"no box of the buffer's size on the output ({sizes})"
    screen, (left, top, right, bottom) = found
    units, pixels = sizes["units"], sizes["buffer"]
    assert pixels == tuple(round(u * SCALE) for u in units), \
        f"the box's buffer is {pixels} pixels for {units} window units"
    face = screen.getpixel((left + 1, top + 1))
    box = screen.crop((left, top, right, bottom))
    # A buffer of whole units is a pixel wider or taller than the box drawn at 1.5x when the
    # box's size is odd: that pixel repeats the box's edge, no dark seam.
    seam = [(x, y) for x, y in [(box.width - 1, y) for y in range(box.height)] +
            [(x, box.height - 1) for x in range(box.width)]
            if box.getpixel((x, y)) != box.getpixel((min(x, box.width - 2), min(y, box.height - 2)))]
    assert not seam, f"the box's last column or row differs from its edge at {seam[:5]}"
    text = sum(1 for p in box.getdata() if sum(p) < 300)
    assert sum(face) > 450 and text > 400, \
        f"the box shows face {face} and {text} dark pixels: not a box drawn at 1.5x"
    # The button: what differs from the face in the lowest part of the box.
    low = [(x, y) for y in range(box.height * 3 // 5, box.height) for x in range(box.width)
           if box.getpixel((x, y)) != face]
    assert low, "no button in the box"
    xs, ys = [x for x, _ in low], [y for _, y in low]
    pointer.do("move", to_layout(kwin, left, (min(xs) + max(xs)) // 3),
               to_layout(kwin, top, (min(ys) + max(ys)) // 3))
    pointer.do("press", "left")
    pointer.do("release", "left")
    status = second.status_within(5)
    assert status == 1, f"after a click on OK: status {status}"
    pointer.do("move", 0, 0)


def test_a_requested_scale_of_2_on_150_percent_is_540_by_660_pixels_as_on_x11(
        kwin, shown, new_folder, start, x11_at_2):
    """The game ended by SIGTERM leaves its files whole; then --scale 2 on the same desktop:
    360 x 440 window units, a 540 x 660 buffer shown pixel for pixel as X11's --scale 2."""
    shown.game.process.terminate()
    assert shown.game.status_within(5) == 0
    assert files_whole(shown.folder) == []
    game = start(new_folder("scale-2"), args=("--scale", "2"))
    window_showing(kwin, x11_at_2)
    assert attached_buffer(game.log, 540, 660), "no 540 x 660 buffer attached"
    assert re.search(r"set_destination\(360, 440\)", game.log.read_text(errors="replace")), \
        "the viewport was not set to 360 x 440 window units"
    game.process.terminate()
    assert game.status_within(5) == 0


def test_the_game_follows_the_desktop_from_150_to_200_percent_and_back(
        kwin, new_folder, start, x11_at_1_5, x11_at_2):
    """The display settings change the output's scale while the game runs: KWin names the
    window's new scale, and the game draws itself afresh at it, its window the same 270 x 330
    units: at 200 % a 540 x 660 frame as X11's at --scale 2, back at 150 % X11's 1.5x again."""
    game = start(new_folder("follows"))
    window_showing(kwin, x11_at_1_5)
    try:
        kwin.set_scale("2")
        window_showing(kwin, x11_at_2)
        log = game.log.read_text(errors="replace")
        assert re.search(r"preferred_scale\(240\)", log), "KWin named no scale of 2"
        assert attached_buffer(game.log, 540, 660), "no 540 x 660 buffer attached at 200 %"
    finally:
        kwin.set_scale("1.5")
    window_showing(kwin, x11_at_1_5)
    assert re.findall(r"set_destination\((\d+), (\d+)\)", game.log.read_text(
        errors="replace")) == [("270", "330")] * 3, "the window's units changed"
    game.process.terminate()
    assert game.status_within(5) == 0
