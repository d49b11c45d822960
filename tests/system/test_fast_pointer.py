"""test_fast_pointer.py: a click right after a fast mouse's moves is taken, at the place it was
made. The pointer moves as a 500-1000 Hz mouse moves it (XTest motion, one every 1-2 ms, through
the X server's own input path), then comes to a covered cell and clicks it at once; the cell's
change and the score must be on disk after every click, at 1x, at a fractional scale and a whole
one; and a drag made at a fast mouse's pace, its press, moves and release sent at once, moves the
view by exactly the cells between its press and its release.
"""
from pathlib import Path

import pytest

from conftest import BUILD, FLAGGED, REVEALED, FastMouse, progress, wait_until
from velmora import save_in_flight

GAME = BUILD / "game/velmora"
CELL = 30
BLOCK = "0,-1.kx_block"

# (moves, rate in Hz, where the burst ends in board pixels, how the click comes):
#   warp: xdotool moves to the cell and clicks, as the first report had it;
#   xtest: the last move of the burst is onto the cell, and the press and release follow through
#          XTest at once, as a player's flick-and-click.
BURSTS = [
    (5, 1000, (40, 200), "warp"),
    (40, 500, (250, 20), "warp"),
    (400, 1000, (135, 135), "warp"),
    (5, 1000, None, "xtest"),
    (60, 1000, None, "xtest"),
    (400, 500, None, "xtest"),
    (1, 1000, None, "xtest"),
]


def block_line(folder, name, u, v):
    """The three values of cell (u, v) in a block file (the file is replaced whole, never torn)."""
    return (Path(folder) / name).read_text().split("\n")[9 * u + v].split()


def first_frame(display, game, s):
    """The game's window once it shows its first frame at scale s."""
    window = game.find_window()
    size = (round(270 * s), round(330 * s))
    assert wait_until(lambda: (lambda p: p is not None and p.size == size and
                               p.getpixel((int(3 * s), int(3 * s))) in (REVEALED, FLAGGED))(
        display.picture(window)), 10), f"no first frame at {s}x; the game said:\n{game.said()}"
    return window


@pytest.mark.parametrize("scale", ["1", "1.5", "2"])
def test_a_click_after_a_fast_burst_is_taken(display, games, scratch, scale):
    # The recording shows what the game took, should a click go missing.
    recording = scratch.parent / f"{scratch.name}.recording"
    game = games(GAME, scratch, display, args=["--scale", scale, "--record", recording])
    window = first_frame(display, game, float(scale))
    s = float(scale)
    # Three W's bring block (0, -1)'s bottom rows 6..8 into the view's top rows 0..2; the clicks
    # go to their covered cells.
    # One W at a time, each once its move is saved whole (the progress file first, its blocks
    # after it), before the next command's input.
    for row in (8, 7, 6):
        game.key("w")
        assert wait_until(lambda: progress(scratch) == f"9 {row} 0 0 50" and
                          not save_in_flight(scratch), 10), progress(scratch)
    covered = [(u, v) for v in (6, 7, 8) for u in range(9)
               if block_line(scratch, BLOCK, u, v)[:2] == ["0", "0"]]
    assert len(covered) >= len(BURSTS), f"only {len(covered)} covered cells in view"
    mouse = FastMouse(display, window)
    score = 50
    for k, (moves, rate, end, how) in enumerate(BURSTS):
        u, v = covered[k]
        # A mine is flagged (a right click, 3 points), a safe cell opened (a left click): either
        # way the click leaves its mark on its own cell, and only there.
        mine = block_line(scratch, BLOCK, u, v)[2] == "1"
        button, score, after = (3, score + 3, ["0", "1", "1"]) if mine else (1, score, ["1", "0", "0"])
        cell = (int((u * CELL + CELL // 2) * s), int(((v - 6) * CELL + CELL // 2) * s))
        if how == "warp":
            mouse.burst(moves, rate, tuple(int(p * s) for p in end))
            display.xdotool("mousemove", "--window", str(window.id), str(cell[0]), str(cell[1]))
            display.xdotool("click", str(button))
        else:
            mouse.burst(moves, rate, cell)
            mouse.click(button)
        # Ten seconds are a guard for a loaded machine, not a time a click should take.
        taken = wait_until(lambda: block_line(scratch, BLOCK, u, v) == after, 10)
        if not taken:
            game.close()  # the recording is whole once the game has ended
        assert taken, (f"{how} click {button} after {moves} moves at {rate} Hz on cell {u},{v} at"
                       f" {scale}x: not taken (cell {block_line(scratch, BLOCK, u, v)}, progress"
                       f" {progress(scratch)}); the game said:\n{game.said()}\nand took:\n"
                       f"{recording.read_text()[-800:]}")
        assert wait_until(lambda: progress(scratch) == f"9 6 0 0 {score}" and
                          not save_in_flight(scratch), 10), \
            f"after cell {u},{v} at {scale}x: progress {progress(scratch)}, score {score} due"
        # No other cell took a flag (opened cells may spread, so only flags are compared).
        for other in covered[k + 1:]:
            assert block_line(scratch, BLOCK, *other)[1] == "0", \
                f"cell {other} flagged by the click on {u},{v} at {scale}x"
    assert game.close() == 0


# (button, press, moves between at 1000 Hz, release, how), in window pixels at 1x: each drag's
# press and release come right after moves, with no pause for the game's frames:
#   xdotool: a move to the press, the press, a move to the release and the release in one run;
#   xtest: the press, the moves at a mouse's pace (the last onto the release) and the release.
DRAGS = [
    (1, (31, 124), 0, (123, 150), "xdotool"),
    (2, (46, 284), 0, (146, 42), "xdotool"),
    (3, (200, 20), 0, (10, 250), "xdotool"),
    (1, (135, 135), 1, (190, 80), "xtest"),
    (2, (250, 250), 60, (40, 100), "xtest"),
    (3, (15, 100), 5, (260, 110), "xtest"),
]


def top_left_cell(progress_text):
    """The map cell at the view's top-left, from the progress file's text: 9 x (centre - 1) +
    origin on each axis."""
    ox, oy, cx, cy, _ = map(int, progress_text.split())
    return (9 * (cx - 1) + ox, 9 * (cy - 1) + oy)


def test_a_drag_at_a_fast_mouse_pace_moves_the_view_by_its_cells(display, games, scratch):
    recording = scratch.parent / f"{scratch.name}.recording"
    game = games(GAME, scratch, display, args=["--record", recording])
    window = first_frame(display, game, 1)
    assert wait_until(lambda: progress(scratch) is not None and not save_in_flight(scratch), 10), \
        f"no first save; the game said:\n{game.said()}"
    mouse = FastMouse(display, window)
    here = top_left_cell(progress(scratch))
    for button, press, moves, release, how in DRAGS:
        # The pointer comes to the press from elsewhere at a mouse's pace, as a hand does.
        mouse.burst(5, 1000, press)
        if how == "xdotool":
            w = str(window.id)
            display.xdotool("mousemove", "--window", w, *map(str, press), "mousedown", str(button),
                            "mousemove", "--window", w, *map(str, release), "mouseup", str(button))
        else:
            mouse.press(button)
            mouse.burst(moves, 1000, release)
            mouse.release(button)
        # The view follows the pointer: a drag to the right brings cells further left into view.
        due = (here[0] + press[0] // CELL - release[0] // CELL,
               here[1] + press[1] // CELL - release[1] // CELL)
        moved = wait_until(lambda: progress(scratch) is not None and not save_in_flight(scratch)
                           and top_left_cell(progress(scratch)) == due, 10)
        if not moved:
            game.close()  # the recording is whole once the game has ended
        assert moved, (f"drag {button} from {press} to {release} after {moves} moves: the view's "
                       f"top-left is {top_left_cell(progress(scratch))}, not {due} (from {here}); "
                       f"the game took:\n{recording.read_text()[-800:]}")
        here = due
    assert game.close() == 0
