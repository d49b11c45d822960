"""test_map.py: velmora --map against the picture map_picture.py computes from the same files,
pixel for pixel, on worlds the Linux game wrote by playing seeded sessions (its --replay of a
recording made here), and on block files laid by hand for what play does not make: damaged and
foreign files, and blocks a million cells apart. The map must leave the folder as it was, and
read it while the game plays there (a real window on a private Xvfb)."""
import random
import shutil
import subprocess

import pytest
from PIL import Image

from conftest import BUILD, COVERED, OtherUser, progress, run, wait_until
from map_picture import expected_map
from test_web import linux_replay, recording_lines, session_commands

GAME = BUILD / "game" / "velmora"


def folder_state(folder):
    """Every name in the folder with its bytes and its modification time."""
    return {p.name: (p.read_bytes() if p.is_file() else None, p.lstat().st_mtime_ns)
            for p in folder.iterdir()}


def velmora_map(folder, picture, size=None, check=True):
    """Runs the map on a folder; the finished command. The folder must come out as it went in."""
    before = folder_state(folder)
    args = [GAME, "--map", picture, "--dir", folder]
    if size:
        args += ["--map-size", size]
    done = run(args, check=check, stdout=None, stderr=None, capture_output=True)
    assert folder_state(folder) == before, "the map changed the world's folder"
    return done


def assert_map_is_expected(folder, picture, size=None):
    """The map of the folder equals the independent reading; what it said on stderr."""
    done = velmora_map(folder, picture, size)
    expected, left_out, (k, p) = expected_map(folder, size)
    made = Image.open(picture)
    assert made.mode == "RGBA"
    assert made.size == expected.size, f"map {made.size}, expected {expected.size} (k {k}, p {p})"
    wrong = [(x, y) for y in range(made.height) for x in range(made.width)
             if made.getpixel((x, y)) != expected.getpixel((x, y))]
    assert not wrong, f"{len(wrong)} pixels differ, the first at {wrong[:5]} (k {k}, p {p})"
    for name in left_out:
        assert name in done.stderr, f"{name} is left out without a word:\n{done.stderr}"
    return done, k, p


def walk_commands(seed, count):
    """A seeded walk: runs of one of W, A, S, D between a few clicks and drags, so that the
    player goes far from the start and opens and flags cells on the way."""
    chance = random.Random(seed)
    commands = []
    for _ in range(count):
        commands += [[("key", chance.choice("WASD"))]] * chance.randrange(3, 15)
        commands += session_commands(chance.randrange(1 << 30), 4)
    return commands


def played_world(folder, commands):
    """The folder the Linux game leaves after these commands."""
    lines = []
    for command in commands:
        lines += recording_lines(command)
    linux_replay(folder, lines)
    return folder


@pytest.fixture(scope="module")
def played(tmp_path_factory):
    """Worlds of seeded play: a short session, a longer one, and a walk far from the start."""
    base = tmp_path_factory.mktemp("played")
    return [played_world(base / "session-3", session_commands(3, 40)),
            played_world(base / "session-11", session_commands(11, 160)),
            played_world(base / "walk-5", walk_commands(5, 30))]


# Each world at its own size (one pixel a cell), blown up (p > 1), and squeezed (k > 1).
@pytest.mark.parametrize("size, step", [(None, "1 pixel a cell"), (400, "p pixels a cell"),
                                        (20, "k cells a pixel"), (7, "k cells a pixel")])
def test_a_played_world_maps_as_its_files_say(played, tmp_path, size, step):
    for world in played:
        done, k, p = assert_map_is_expected(world, tmp_path / f"{world.name}.png", size)
        assert done.stderr == "", f"a played world is read whole:\n{done.stderr}"
        # The layout the size asks for is the one the map took.
        assert {"1 pixel a cell": k == 1 and p == 1, "p pixels a cell": k == 1 and p > 1,
                "k cells a pixel": k > 1}[step], (k, p)


def block_text(cells, line_end="\n"):
    """A block file of 81 (revealed, flagged, mine) cells."""
    return "".join(f"{int(r)} {int(f)} {int(m)}{line_end}" for r, f, m in cells).encode()


def hand_block(seed):
    """A block of cells in every state, different for every seed."""
    return [((i * seed) % 5 == 0, (i * seed) % 7 == 1, (i + seed) % 4 == 0) for i in range(81)]


def test_damaged_and_foreign_files_are_left_out_named_and_untouched(played, tmp_path):
    world = tmp_path / "world"
    linux_replay(world, [])  # the nine blocks around the start, and the progress file
    good = block_text(hand_block(3))
    cases = {
        "2,0.kx_block": good[:-40],                        # cut short
        "2,1.kx_block": good.replace(b"1 0 0", b"1 2 0", 1),  # a value that is not 0 or 1
        "2,-1.kx_block": b"x" + good,                      # not a number at all
        "3,0.kx_block": good + b" " * 70000,               # larger than any block of ours
        "01,2.kx_block": good,                             # a name the game never gives
        "-0,2.kx_block": good,
        "+1,2.kx_block": good,
        "a,b.kx_block": good,
        f"{2 ** 60},0.kx_block": good,                     # beyond where the game can go
        "-2,0.kx_block": block_text(hand_block(5), "\r\n"),  # good, with Windows line ends
        "-2,1.kx_block": good + b"anything after the 81st cell",  # good: the rest is not read
    }
    for name, data in cases.items():
        (world / name).write_bytes(data)
    (world / "4,4.kx_block").mkdir()  # not a file
    elsewhere = tmp_path / "elsewhere.kx_block"
    elsewhere.write_bytes(block_text(hand_block(11)))
    (world / "-3,0.kx_block").symlink_to(elsewhere)  # read through the link, as the game reads
    (world / "-3,1.kx_block").symlink_to(tmp_path / "nowhere")  # a link to nothing
    done, _, _ = assert_map_is_expected(world, tmp_path / "map.png")
    left_out = [n for n in cases if not n.startswith("-2,")] + ["4,4.kx_block", "-3,1.kx_block"]
    for name in left_out:
        assert f"{world}/{name}" in done.stderr, f"{name} is not named:\n{done.stderr}"
    for name in ("-2,0.kx_block", "-2,1.kx_block", "-3,0.kx_block"):
        assert name not in done.stderr
    assert done.returncode == 0


@pytest.mark.parametrize("far, size", [((111111, 0), None), ((111111, 111111), 64),
                                       ((-111112, 3), 100)])
def test_blocks_a_million_cells_apart_make_a_small_picture(tmp_path, far, size):
    world = tmp_path / "world"
    world.mkdir()
    (world / "0,0.kx_block").write_bytes(block_text(hand_block(2)))
    (world / f"{far[0]},{far[1]}.kx_block").write_bytes(block_text(hand_block(7)))
    (world / "data.kx_ini").write_text("9 9\n0 0 50")
    _, k, _ = assert_map_is_expected(world, tmp_path / "map.png", size)
    made = Image.open(tmp_path / "map.png")
    assert max(made.size) <= (size or 8192) and k > 100
    # Both blocks show, each smaller than its pixel.
    assert made.getpixel((0, 0))[3] == 255
    corner = (made.width - 1 if far[0] > 0 else 0, made.height - 1 if far[1] > 0 else 0)
    assert made.getpixel(corner)[3] == 255 or far[0] < 0


def test_the_map_refuses_what_it_cannot_do_and_says_why(tmp_path):
    world = tmp_path / "world"
    linux_replay(world, [])
    empty = tmp_path / "empty"
    empty.mkdir()
    cases = [
        (["--map", tmp_path / "a.png", "--dir", tmp_path / "none"], 1, "no world to map"),
        (["--map", tmp_path / "a.png", "--dir", empty], 1, "holds no block file"),
        (["--map", world / "a.png", "--dir", world], 2, "writes nothing into the world"),
        (["--map", tmp_path / "no" / "a.png", "--dir", world], 1, "cannot write the map"),
        (["--map", tmp_path / "a.png", "--map-size", "0"], 2, "from 1 to 8192"),
        (["--map", tmp_path / "a.png", "--map-size", "8193"], 2, "from 1 to 8192"),
        (["--map-size", "100"], 2, "--map's picture only"),
        (["--map", tmp_path / "a.png", "--record", tmp_path / "r.txt"], 2, "--map goes with"),
    ]
    before = folder_state(world)
    for args, status, words in cases:
        done = run([GAME, *args], check=False, capture_output=True, stdout=None, stderr=None)
        assert done.returncode == status and words in done.stderr, (args, done)
        assert not (tmp_path / "a.png").exists() and not (world / "a.png").exists()
    assert folder_state(world) == before
    assert "--map PNG" in run([GAME, "--help"]).stdout


def test_the_map_reads_a_world_while_its_game_plays_on(played, tmp_path, display, games):
    world = tmp_path / "world"
    shutil.copytree(played[-1], world)
    game = games(GAME, world, display)
    game.find_window()
    # The first frame, wherever the walk left the view: the board's size and its status bar.
    assert wait_until(lambda: (lambda p: p is not None and p.size == (270, 330) and
                               p.getpixel((265, 285)) == COVERED)(display.picture(game.window)))
    for turn, key in enumerate("dadsdw"):
        before = progress(world)
        game.key(key)
        # The map starts while the command's save may be on its way into the folder.
        mapping = subprocess.Popen([GAME, "--map", tmp_path / f"during-{turn}.png", "--dir", world],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        out, err = mapping.communicate(timeout=60)
        assert mapping.returncode == 0 and err == "", f"turn {turn}: {err}"
        assert wait_until(lambda: progress(world) != before), f"the game's save {turn} never came"
    # The game saw nothing of the maps: it plays and closes as ever, and its folder maps as its
    # files say.
    assert game.close() == 0
    assert "velmora:" not in game.said(), game.said()
    assert_map_is_expected(world, tmp_path / "after.png")


def test_a_block_file_the_map_may_not_read_is_named_and_left_out(played, scratch):
    """Run as an ordinary user (root reads anything): a block file it may not read is left out
    with the system's reason, as the game holds such a block, and stays as it was."""
    user = OtherUser("nobody")
    world = scratch / "world"
    shutil.copytree(played[0], world)
    for path in [world, *world.iterdir()]:
        path.chmod(0o755 if path.is_dir() else 0o644)
    locked = world / "0,0.kx_block"
    locked.chmod(0o000)
    pictures = scratch / "pictures"
    pictures.mkdir()
    user.owns(pictures)
    game = user.reachable(GAME, scratch)
    before = folder_state(world)
    done = run([*user.prefix(), game, "--map", pictures / "map.png", "--dir", world],
               capture_output=True, stdout=None, stderr=None)
    assert f"{world}/0,0.kx_block cannot be read (" in done.stderr, done.stderr
    assert folder_state(world) == before and locked.stat().st_mode & 0o777 == 0
    # The picture is the reading of the other files: the same as the map of the folder without it.
    without = scratch / "without"
    shutil.copytree(world, without, ignore=shutil.ignore_patterns("0,0.kx_block"))
    expected, _, _ = expected_map(without)
    made = Image.open(pictures / "map.png")
    assert made.size == expected.size and list(made.getdata()) == list(expected.getdata())
