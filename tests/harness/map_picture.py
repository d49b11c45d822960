"""map_picture.py: the map of a world's folder as the player's docs describe it, computed here
from the files alone, apart from the game's own code: the picture `velmora --map` must write.

The rules (docs/MAP.md): the bounding box of the block files the game would read whole, k x k
cells a pixel for the smallest whole k that keeps both sides within the limit (8192, or the
--map-size) and the picture within 4 pixels a cell of the blocks read (or 2^20 pixels, if that is
more), or p x p pixels a cell for the largest p that fits when a --map-size is given and
the world fits at one pixel a cell. A pixel takes the look most of its cells have (a tie to the
rarer: opened mine, flagged, opened, covered); opened takes the colour of the mean neighbour count
rounded down; no cell at all is transparent. The view is ringed in white just outside it.
"""
import re
from pathlib import Path

from PIL import Image

COVERED = (40, 40, 100, 255)
FLAGGED = (150, 70, 30, 255)
MINE = (150, 40, 40, 255)
REVEALED = (20, 20, 60, 255)
WHITE = (255, 255, 255, 255)
CLEAR = (0, 0, 0, 0)


def digit(n):
    """The colour of digit n on the board: from green to red."""
    return (10 * (n + 1), 10 * (11 - n), 0, 255)


REACH = 2 ** 59 + 1
NAME = re.compile(r"(-?(?:0|[1-9][0-9]*)),(-?(?:0|[1-9][0-9]*))\.kx_block")
NUMBER = re.compile(rb"[ \t\n\v\f\r]*([+-]?)([0-9]+)")


def block_of(name):
    """The block a file name gives, when the game would have given it that name."""
    match = NAME.fullmatch(name)
    if not match or match[1] == "-0" or match[2] == "-0":
        return None
    x, y = int(match[1]), int(match[2])
    return (x, y) if abs(x) <= REACH and abs(y) <= REACH else None


def cells_of(data):
    """The 81 (revealed, flagged, mine) of a block file's bytes, u outer and v inner; None when
    a value is missing or not 0 or 1 (a read that would stop early)."""
    values, at = [], 0
    while len(values) < 243:
        match = NUMBER.match(data, at)
        if not match:
            return None
        number = int(match[2])
        if number > 1 or (match[1] == b"-" and number != 0):
            return None
        values.append(number == 1)
        at = match.end()
    return [tuple(values[3 * i:3 * i + 3]) for i in range(81)]


def read_world(folder):
    """The blocks {(bx, by): cells} the map takes, the names it leaves out, and the view's top-left
    map cell."""
    blocks, left_out = {}, []
    for path in Path(folder).iterdir():
        if not path.name.endswith(".kx_block"):
            continue
        block = block_of(path.name)
        cells = None
        # A link is followed, as the game's reads follow it.
        if block is not None and path.is_file() and path.stat().st_size <= 65536:
            cells = cells_of(path.read_bytes())
        if cells is None:
            left_out.append(path.name)
        else:
            blocks[block] = cells
    view = [9, 9, 0, 0]
    progress = Path(folder) / "data.kx_ini"
    if progress.exists():
        numbers = progress.read_text().split()
        for i, text in enumerate(numbers[:4]):
            view[i] = int(text)
        assert all(0 <= v <= 18 for v in view[:2]), "the tests' worlds are the game's own"
    view_x = 9 * (view[2] - 1) + view[0]
    view_y = 9 * (view[3] - 1) + view[1]
    return blocks, sorted(left_out), (view_x, view_y)


def expected_map(folder, size=None):
    """The picture, the names left out, and (k, p)."""
    blocks, left_out, (view_x, view_y) = read_world(folder)
    mines = set()
    for (bx, by), cells in blocks.items():
        for i, (_, _, mine) in enumerate(cells):
            if mine:
                mines.add((9 * bx + i // 9, 9 * by + i % 9))
    xs = [bx for bx, _ in blocks]
    ys = [by for _, by in blocks]
    left, top = 9 * min(xs), 9 * min(ys)
    columns, rows = 9 * (max(xs) - min(xs) + 1), 9 * (max(ys) - min(ys) + 1)
    limit = size or 8192
    budget = max(2 ** 20, 4 * 81 * len(blocks))

    def fits(k):
        width, height = -(-columns // k), -(-rows // k)
        return width <= limit and height <= limit and width * height <= budget
    low, high = 1, max(columns, rows)
    while low < high:
        middle = (low + high) // 2
        low, high = (low, middle) if fits(middle) else (middle + 1, high)
    k = low
    p = limit // max(columns, rows) if size and k == 1 else 1
    width, height = -(-columns // k) * p, -(-rows // k) * p

    # What each pixel's cells look like: [opened mines, flagged, opened, covered, count sum].
    tallies = {}
    for (bx, by), cells in blocks.items():
        for i, (revealed, flagged, mine) in enumerate(cells):
            x, y = 9 * bx + i // 9, 9 * by + i % 9
            tally = tallies.setdefault(((x - left) // k, (y - top) // k), [0, 0, 0, 0, 0])
            if revealed and mine:
                tally[0] += 1
            elif revealed:
                tally[2] += 1
                tally[4] += sum((x + dx, y + dy) in mines for dx in (-1, 0, 1) for dy in (-1, 0, 1))
            elif flagged:
                tally[1] += 1
            else:
                tally[3] += 1
    picture = Image.new("RGBA", (width, height), CLEAR)
    for (px, py), tally in tallies.items():
        most = max(tally[:4])
        look = tally[:4].index(most)
        colour = [MINE, FLAGGED, None, COVERED][look]
        if look == 2:
            mean = tally[4] // tally[2]
            colour = REVEALED if mean == 0 else digit(mean)
        for dy in range(p):
            for dx in range(p):
                picture.putpixel((px * p + dx, py * p + dy), colour)

    # The ring around the view's pixels.
    x0, y0 = (view_x - left) // k * p - 1, (view_y - top) // k * p - 1
    x1, y1 = ((view_x + 8 - left) // k + 1) * p, ((view_y + 8 - top) // k + 1) * p
    for x in range(x0, x1 + 1):
        for y in (y0, y1):
            if 0 <= x < width and 0 <= y < height:
                picture.putpixel((x, y), WHITE)
    for y in range(y0, y1 + 1):
        for x in (x0, x1):
            if 0 <= x < width and 0 <= y < height:
                picture.putpixel((x, y), WHITE)
    return picture, left_out, (k, p)
