"""test_resize.py: the player resizes the game's window on X11. The board is drawn afresh at the
largest quarter scale that fits, centred, the rest of the window the covered colour; clicks
through XTest land on the cell under them at the new size, and a click in the margin does
nothing; Ctrl+minus, Ctrl+plus and Ctrl+0 then size the window to the board at the scale they
step to. The window's size hints keep it no smaller than the board at 1x.
"""
import pytest

from conftest import (BUILD, COVERED, FastMouse, XSession, first_frame_shown, progress,
                      wait_until)
from velmora import save_in_flight

GAME = BUILD / "game/velmora"
SCREEN = "1920x1200"
BLOCK = "0,-1.kx_block"
CELL = 30


def on_screen(v, quarters):
    """The first window pixel of drawing coordinate v at that scale (in quarters)."""
    return -(-v * quarters // 4)


def block_line(folder, u, v):
    return (folder / BLOCK).read_text().split("\n")[9 * u + v].split()


def scale_text(quarters):
    return f"{quarters / 4:g}"


RENDERER = {"VELMORA_PRESENTER": "renderer"}
# (the game's arguments, its environment, the window's new size, the scale it then shows in
# quarters)
CASES = [
    ((), None, (700, 800), 9),                  # 2.25x: 608 x 743, 46 and 28 pixels of margin
    ((), None, (1000, 500), 6),                 # the height decides: 1.5x, 405 x 495
    ((), None, (300, 1000), 4),                 # the width decides: 1x, centred low down
    (("--scale", "2"), None, (271, 331), 4),    # smaller than it was: 1x, one pixel of margin
    (("--pixelated",), None, (900, 1100), 12),  # whole blocks only: 3x, not 3.25x
    ((), RENDERER, (700, 800), 9),              # through a renderer's texture
]


@pytest.fixture
def screen():
    """A private X server with room for the largest window of the cases."""
    session = XSession(SCREEN)
    yield session
    session.stop()


def corner_away(session):
    """The pointer in the screen's far corner, outside every window of the test."""
    session.xdotool("mousemove", "1919", "1199")


def resize(session, window, size):
    """Sizes the window as a window manager does when the player drags its border."""
    window.configure(width=size[0], height=size[1])
    session.x.sync()


def reference_frame(games, session, folder, args, quarters):
    """The first frame of a game started in the folder at that scale in a window of its own size
    (the first start writes the world's files, which the game under test resumes)."""
    reference_args = ("--pixelated", "--scale", "3") if "--pixelated" in args else \
        ("--scale", scale_text(quarters))
    game = games(GAME, folder, session, args=reference_args)
    game.find_window()
    picture = game.first_frame(scale=quarters / 4)
    assert game.close() == 0
    return picture


@pytest.mark.parametrize("args,env,size,quarters", CASES,
                         ids=[f"{'-'.join(a) or 'desktop'}{'-renderer' if e else ''}-{w}x{h}"
                              for a, e, (w, h), _ in CASES])
def test_a_resized_window_shows_the_board_at_the_largest_fitting_scale_and_clicks_map(
        screen, games, scratch, args, env, size, quarters):
    corner_away(screen)
    reference = reference_frame(games, screen, scratch, args, quarters)
    game = games(GAME, scratch, screen, args=args, env=env)
    window = game.find_window()
    hints = window.get_wm_normal_hints()
    assert (hints.min_width, hints.min_height) == (270, 330), \
        f"the window may be made smaller than the board at 1x: {hints}"
    game.first_frame(scale=2 if "2" in args else 1)
    screen.xdotool("windowmove", str(window.id), "0", "0")
    resize(screen, window, size)

    # The board at its place, pixel for pixel the game drawn at that scale; margins covered.
    board = reference.size
    left, top = (size[0] - board[0]) // 2, (size[1] - board[1]) // 2
    shown = wait_until(lambda: (lambda p: p if p is not None and p.size == size and p.crop(
        (left, top, left + board[0], top + board[1])).tobytes() == reference.tobytes() else None)(
        screen.picture(window)), 10)
    assert shown is not None, (f"no frame at {scale_text(quarters)}x centred in {size}; the window"
                               f" shows {screen.picture(window)}; the game said:\n{game.said()}")
    margins = shown.copy()
    margins.paste(COVERED, (left, top, left + board[0], top + board[1]))
    assert margins.getcolors(8) == [(size[0] * size[1], COVERED)], \
        f"the margins hold other colours than the covered one: {margins.getcolors(8)}"

    # Block (0, -1)'s bottom rows come into the view's top rows, one W at a time.
    for row in (8, 7, 6):
        game.key("w")
        assert wait_until(lambda: progress(scratch) == f"9 {row} 0 0 50" and
                          not save_in_flight(scratch), 10), progress(scratch)
    mouse = FastMouse(screen, window)
    quarter = quarters // 4 * 4 if "--pixelated" in args else quarters

    def pixel(v):
        return on_screen(v, quarter)

    # The cells still covered in the view's top rows (the origin block's opened edge may have
    # spread into them).
    covered = [(u, v) for v in range(3) for u in range(9)
               if block_line(scratch, u, v + 6)[:2] == ["0", "0"]]
    # A click in the left margin, in line with a covered cell it would hit if the margin were
    # left out.
    stray = None
    if left > 0:
        column = (left - 1) * 4 // quarter // CELL
        stray = next(((u, v) for u, v in covered if u == column), None)
    if stray:
        mouse.burst(50, 1000, (left - 1, pixel(CELL * stray[1] + CELL // 2)))
        mouse.click(1)
    targets = [cell for cell in covered if cell != stray][:2]
    assert len(targets) == 2, f"too few covered cells in view: {covered}"
    # A right click on a cell's first pixel, then a left one on another's last: each acts on its
    # cell. The flag comes first, before the opened cell's region spreads.
    score = 50
    for (u, v), button, corner in ((targets[0], 3, "first"), (targets[1], 1, "last")):
        mine = block_line(scratch, u, v + 6)[2] == "1"
        if corner == "last":
            at = (left + pixel(CELL * u + CELL) - 1, top + pixel(CELL * v + CELL) - 1)
            after, score = ["1", "0", "1" if mine else "0"], score - (25 if mine else 0)
        else:
            at = (left + pixel(CELL * u), top + pixel(CELL * v))
            after, score = ["0", "1", "1" if mine else "0"], score + (3 if mine else -30)
        mouse.burst(100, 1000, at)
        mouse.click(button)
        assert wait_until(lambda: block_line(scratch, u, v + 6) == after and
                          progress(scratch) == f"9 6 0 0 {score}" and
                          not save_in_flight(scratch), 10), \
            (f"button {button} at {at} on cell {u},{v}: cell {block_line(scratch, u, v + 6)}, "
             f"progress {progress(scratch)}; the game said:\n{game.said()}")
        # The stray click came before the flag, and left its cell as it was.
        if stray and button == 3:
            assert block_line(scratch, stray[0], stray[1] + 6)[:2] == ["0", "0"], \
                f"the click in the margin opened cell {stray}"
    corner_away(screen)
    assert game.close() == 0


def test_a_scale_step_sizes_a_resized_window_to_the_board(screen, games, scratch):
    """After a resize, Ctrl+minus, Ctrl+plus and Ctrl+0 step from the scale the window shows, and
    the window takes the board's size at the new scale, drawn afresh with no margin."""
    corner_away(screen)
    game = games(GAME, scratch, screen)
    window = game.find_window()
    game.first_frame()
    screen.xdotool("windowmove", str(window.id), "0", "0")
    resize(screen, window, (700, 800))
    assert wait_until(lambda: (lambda p: p is not None and p.size == (700, 800) and
                               first_frame_shown(p.crop((46, 28, 654, 771)), 2.25))(
        screen.picture(window)), 10), f"no 2.25x frame in 700 x 800; said:\n{game.said()}"
    for keys, quarters in (("ctrl+minus", 8), ("ctrl+plus", 9), ("ctrl+0", 4)):
        size = (on_screen(270, quarters), on_screen(330, quarters))
        game.key(keys)
        shown = wait_until(lambda: (lambda p: p if first_frame_shown(p, quarters / 4) else None)(
            screen.picture(window)), 10)
        assert shown is not None, \
            f"{keys}: the window is {screen.size(window)}, not {size}; said:\n{game.said()}"
    assert game.close() == 0
