"""test_world_zip.py: velmora --export and --import on the desktop. Worlds the Linux game wrote by
playing seeded sessions (its --replay) go out and come back byte for byte; zips made here with
Python's zipfile, hostile ones among them, are refused with the folder exactly as it was (or
never made); the question before replacing a world is answered on a terminal (a pty) or by
--yes; a game's lock on the folder refuses both commands; and an import killed (SIGKILL) in each
of its steps leaves the old world or the new one, never a mix, once the folder is next taken."""
import os
import pty
import select
import signal
import subprocess
import zipfile

import pytest

from conftest import BUILD, run, wait_until
from test_web import linux_replay, recording_lines, session_commands

GAME = BUILD / "game" / "velmora"


def folder_state(folder):
    """Every name in the folder with its bytes (None for a folder), or None when it is missing."""
    if not folder.exists():
        return None
    return {p.name: (p.read_bytes() if p.is_file() else None) for p in folder.iterdir()}


def world_files(folder):
    return {p.name: p.read_bytes() for p in folder.iterdir()
            if p.name == "data.kx_ini" or p.name.endswith(".kx_block")}


def played_world(folder, seed, count=8):
    """The files the Linux game leaves after a seeded session of count commands, its journals too."""
    lines = []
    for command in session_commands(seed=seed, count=count):
        lines += recording_lines(command)
    linux_replay(folder, lines)
    return world_files(folder)


def zip_of(path, entries, **info):
    """A zip of the entries (name -> bytes, or a ZipInfo's fields with "data"), deflated."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as zip_file:
        for name, data in entries.items():
            if isinstance(data, dict):
                entry = zipfile.ZipInfo(name)
                for key, value in data.items():
                    if key != "data":
                        setattr(entry, key, value)
                zip_file.writestr(entry, data["data"], zipfile.ZIP_DEFLATED)
            else:
                zip_file.writestr(name, data)
    return path


def lying_bomb(path, block):
    """One block file's entry whose headers say 486 bytes while its stream inflates to 40 MB."""
    big = block + b"0 0 0\n" * ((40 << 20) // 6)
    zip_of(path, {"0,0.kx_block": big})
    data = bytearray(path.read_bytes())
    size = len(big).to_bytes(4, "little")
    small = len(block).to_bytes(4, "little")
    for at in (22, data.rfind(b"PK\x01\x02") + 24):  # the local and the central header's size
        assert data[at:at + 4] == size
        data[at:at + 4] = small
    path.write_bytes(bytes(data))
    return path


def velmora(*args, check=False, **kwargs):
    return run([GAME, *args], check=check, capture_output=True, stdout=None, stderr=None,
               **kwargs)


@pytest.fixture(scope="module")
def world(tmp_path_factory):
    """A played world (name -> bytes) and its folder, the game's journals beside the files."""
    folder = tmp_path_factory.mktemp("played") / "world"
    files = played_world(folder, seed=11)
    assert any(p.name.startswith(".velmora-journal-") for p in folder.iterdir())
    return folder, files


def test_export_then_import_gives_the_same_files_and_the_zip_is_the_pages(world, tmp_path):
    folder, files = world
    zip_path = tmp_path / "world.zip"
    done = velmora("--export", zip_path, "--dir", folder, check=True)
    assert f"exported {len(files)} files" in done.stdout
    with zipfile.ZipFile(zip_path) as zip_file:
        # The page's layout: the world files alone, at the top, deflated.
        assert sorted(zip_file.namelist()) == sorted(files)
        assert {i.filename: zip_file.read(i) for i in zip_file.infolist()} == files
        assert all(i.compress_type == zipfile.ZIP_DEFLATED for i in zip_file.infolist())
    target = tmp_path / "new" / "folder"
    done = velmora("--import", zip_path, "--dir", target, check=True)
    assert f"imported {len(files)} files" in done.stdout
    assert folder_state(target) == {name: data for name, data in files.items()}


@pytest.mark.parametrize("layout", ["flat", "folder"])
def test_a_zip_of_the_folder_itself_is_taken_and_the_games_own_files_left_out(world, tmp_path,
                                                                                 layout):
    """`zip -r w.zip world` holds one top folder; both layouts may carry the journals, a
    commit's temporaries, the Windows lock file and its temporaries' folder: all left out, and
    named on stderr."""
    folder, files = world
    top = "world/" if layout == "folder" else ""
    own = {".velmora-journal-0": b"velmora-journal 1\n", ".velmora-journal-1": b"x",
           ".velmora-0.tmp": b"0 0 0\n", ".velmora-0123456789abcdef.tmp": b"",
           "velmora.lock": b"", ".velmora-temporaries/0.tmp": b"1 1 1\n"}
    entries = {top: b""} if top else {}
    entries[top + ".velmora-temporaries/"] = b""
    entries.update({top + name: data for name, data in {**files, **own}.items()})
    zip_path = zip_of(tmp_path / "whole.zip", entries)
    target = tmp_path / "target"
    done = velmora("--import", zip_path, "--dir", target, check=True)
    assert folder_state(target) == files
    for name in own:
        assert top + name in done.stderr, f"{name} left out without a word:\n{done.stderr}"


def hostile_zips(tmp_path, block):
    """(zip, the reason said) for every kind of zip the page refuses, and links."""
    not_a_zip = tmp_path / "not-a-zip.zip"
    not_a_zip.write_bytes(b"just some text, no zip at all")
    whole = zip_of(tmp_path / "whole-for-cut.zip",
                   {"0,0.kx_block": block, "0,1.kx_block": block}).read_bytes()
    cuts = []
    for at in (len(whole) // 2, len(whole) - 10):
        cuts.append(tmp_path / f"cut-at-{at}.zip")
        cuts[-1].write_bytes(whole[:at])
    # A block's stream damaged inside (its CRC then fails), the zip's directory whole.
    damaged = bytearray(whole)
    damaged[30 + len("0,0.kx_block") + 8] ^= 0xFF
    cuts.append(tmp_path / "damaged.zip")
    cuts[-1].write_bytes(bytes(damaged))
    link = {"data": b"../../etc/passwd", "create_system": 3, "external_attr": 0o120777 << 16}
    fifo = {"data": b"", "create_system": 3, "external_attr": 0o010644 << 16}
    cases = [
        ("dots", {"../0,0.kx_block": block}, "is not a name in a world's folder"),
        ("dots-inside", {"w/../0,0.kx_block": block}, "is not a name in a world's folder"),
        ("absolute", {"/tmp/0,0.kx_block": block}, "is not a name in a world's folder"),
        ("backslash", {"w\\0,0.kx_block": block}, "is not a name in a world's folder"),
        ("mixed-top", {"0,0.kx_block": block, "w/1,0.kx_block": block},
         "is not a name in a world's folder"),
        ("two-tops", {"w/0,0.kx_block": block, "v/1,0.kx_block": block},
         "is not a name in a world's folder"),
        ("deeper", {"w/deeper/0,0.kx_block": block}, "is not a name in a world's folder"),
        ("other-file", {"0,0.kx_block": block, "notes.txt": b"hello"}, "is not a world file"),
        ("bad-block-name", {"0,0,0.kx_block": block}, "is not a world file"),
        ("link", {"0,0.kx_block": block, "1,0.kx_block": link}, "is a link or a folder"),
        ("fifo", {"1,0.kx_block": fifo}, "is a link or a folder"),
        ("huge", {"0,0.kx_block": b"0 0 0\n" * 200000}, "larger than a world file"),
        ("bomb", {"0,0.kx_block": bytes(200 << 20)}, "larger than a world file"),
        ("only-own-files", {".velmora-journal-0": b"x"}, "it holds no world files"),
        ("empty", {}, "it holds no world files"),
    ]
    made = [(zip_of(tmp_path / f"{name}.zip", entries), reason) for name, entries, reason in cases]
    made += [(lying_bomb(tmp_path / "lying-bomb.zip", block), "cut short or damaged"),
             (not_a_zip, "it is not a zip file")]
    made += [(cut, "cut short or damaged") for cut in cuts]
    return made


def test_hostile_zips_are_refused_with_nothing_written(world, tmp_path):
    folder, files = world
    old = tmp_path / "old"
    velmora("--import", zip_of(tmp_path / "old.zip", files), "--dir", old, check=True)
    before = folder_state(old)
    missing = tmp_path / "never-made"
    for zip_path, reason in hostile_zips(tmp_path, files["0,0.kx_block"]):
        for target in (old, missing):
            done = velmora("--import", zip_path, "--yes", "--dir", target)
            assert done.returncode == 1, f"{zip_path.name}: {done.returncode} {done.stderr}"
            assert f"not imported: " in done.stderr and reason in done.stderr, \
                f"{zip_path.name}: {done.stderr!r}"
            assert folder_state(old) == before, f"{zip_path.name} touched the world"
            assert not missing.exists(), f"{zip_path.name} made the folder"
        assert not list(tmp_path.glob("**/0,0.kx_block.*")) and not (tmp_path / "etc").exists()


def answered(args, answer):
    """Runs the command with a terminal (a pty) as stdin; once it has asked, types the answer."""
    leader, follower = pty.openpty()
    process = subprocess.Popen([str(a) for a in args], stdin=follower, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    os.close(follower)
    said = b""
    while b"[y/N]" not in said:
        ready, _, _ = select.select([process.stderr], [], [], 30)
        assert ready, f"no question asked; it said {said!r}"
        piece = os.read(process.stderr.fileno(), 4096)
        assert piece, f"it ended without asking: {said!r}"
        said += piece
    os.write(leader, answer.encode() + b"\n")
    out, err = process.communicate(timeout=60)
    os.close(leader)
    return process.returncode, said.decode() + err.decode(), out.decode()


def test_replacing_a_world_is_asked_on_a_terminal_refused_without_one_and_done_with_yes(
        world, tmp_path):
    folder, files = world
    other_folder = tmp_path / "other"
    other = played_world(other_folder, seed=12, count=12)
    # The other world holds a block the imported one lacks: it goes with it, as do its journals.
    other["40,-40.kx_block"] = files["0,0.kx_block"]
    (other_folder / "40,-40.kx_block").write_bytes(other["40,-40.kx_block"])
    zip_path = tmp_path / "world.zip"
    velmora("--export", zip_path, "--dir", folder, check=True)
    before = folder_state(other_folder)
    done = velmora("--import", zip_path, "--dir", other_folder, stdin=subprocess.DEVNULL)
    assert done.returncode == 1 and "--yes" in done.stderr, done.stderr
    assert folder_state(other_folder) == before
    for answer in ("n", "", "maybe"):
        status, said, _ = answered([GAME, "--import", zip_path, "--dir", other_folder], answer)
        assert status == 1 and "not imported" in said, said
        assert f"{len(files)} files of" in said, said
        assert folder_state(other_folder) == before
    status, said, out = answered([GAME, "--import", zip_path, "--dir", other_folder], "y")
    assert status == 0 and "imported" in out, said
    assert folder_state(other_folder) == files
    # And without a terminal, --yes answers for the player.
    velmora("--import", zip_of(tmp_path / "other.zip", other), "--dir", other_folder, "--yes",
            stdin=subprocess.DEVNULL, check=True)
    assert folder_state(other_folder) == other


def test_a_game_holding_the_folder_refuses_export_and_import(world, tmp_path):
    """The game's lock is a flock on the folder (kit/linux/lock_flock.cpp): held here the same
    way, it keeps both commands out, and the folder as it was."""
    import fcntl
    folder, files = world
    zip_path = zip_of(tmp_path / "world.zip", files)
    target = tmp_path / "held"
    velmora("--import", zip_path, "--dir", target, check=True)
    before = folder_state(target)
    held = os.open(target, os.O_RDONLY | os.O_DIRECTORY)
    try:
        fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
        for args in (["--import", zip_path, "--yes"], ["--export", tmp_path / "out.zip"]):
            done = velmora(*args, "--dir", target)
            assert done.returncode == 1 and "a game is running in" in done.stderr, done.stderr
            assert folder_state(target) == before
        assert not (tmp_path / "out.zip").exists()
    finally:
        os.close(held)
    velmora("--export", tmp_path / "out.zip", "--dir", target, check=True)


def test_a_real_game_keeps_both_out_and_its_start_finishes_a_decided_import(world, tmp_path,
                                                                            display, games):
    """While the game plays a folder (a real window on a private Xvfb), --import and --export
    are refused and the folder stays as the game keeps it. Then the state a crash right after an
    import's decision leaves (its files laid aside and named ready, the old world beside them) is
    laid by hand: the game's next start puts the new world in place before it reads it, and
    plays it."""
    folder, files = world
    target = tmp_path / "played"
    other = played_world(target, seed=13, count=6)
    (target / "40,-40.kx_block").write_bytes(files["0,0.kx_block"])
    zip_path = zip_of(tmp_path / "world.zip", files)
    game = games(GAME, target, display)
    game.find_window()
    before = folder_state(target)
    for args in (["--import", zip_path, "--yes"], ["--export", tmp_path / "out.zip"]):
        done = velmora(*args, "--dir", target)
        assert done.returncode == 1 and "a game is running in" in done.stderr, done.stderr
        assert folder_state(target) == before
    assert game.close() == 0
    assert world_files(target) == {**other, "40,-40.kx_block": files["0,0.kx_block"]}

    ready = target / ".velmora-import-ready"
    ready.mkdir()
    for name, data in files.items():
        (ready / name).write_bytes(data)
    game = games(GAME, target, display)
    game.find_window()
    assert wait_until(lambda: not ready.exists()), "the start left the decided import"
    assert game.close() == 0
    assert world_files(target) == files, "the start did not put the imported world in place"
    assert not [p.name for p in target.iterdir() if p.name.startswith(".velmora-import")]


def many_blocks(seed, count):
    """count block files at random places (a seeded mix of cells), and a progress file."""
    import random
    chance = random.Random(seed)
    files = {"data.kx_ini": f"9 9\n0 0 {seed}".encode()}
    while len(files) <= count:
        x, y = chance.randrange(-500, 500), chance.randrange(-500, 500)
        files[f"{x},{y}.kx_block"] = "".join(
            f"{chance.randrange(2)} {chance.randrange(2)} {chance.randrange(2)}\n"
            for _ in range(81)).encode()
    return files


@pytest.mark.parametrize("step", [".velmora-import", ".velmora-import-ready",
                                  ".velmora-import-moving"])
def test_an_import_killed_in_each_step_leaves_the_old_world_or_the_new(tmp_path, step):
    """SIGKILL as soon as the step's folder appears: while the files are laid aside the old
    world stays (as it is, on disk); once the import is decided, the next command to take the
    folder (an export here) puts the new world in place: the folder then holds it exactly."""
    old, new = many_blocks(1, 6000), many_blocks(2, 6000)
    folder = tmp_path / "world"
    velmora("--import", zip_of(tmp_path / "old.zip", old), "--dir", folder, check=True)
    new_zip = zip_of(tmp_path / "new.zip", new)
    landed = 0
    for attempt in range(5):
        velmora("--import", zip_of(tmp_path / "old.zip", old), "--dir", folder, "--yes",
                check=True)
        process = subprocess.Popen([str(GAME), "--import", str(new_zip), "--dir", str(folder),
                                    "--yes"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        seen = wait_until(lambda: (folder / step).exists() or process.poll() is not None, 60,
                          step=0)
        process.send_signal(signal.SIGKILL)
        process.wait()
        if not (folder / step).exists():
            continue  # the import ended first
        landed += 1
        on_disk = world_files(folder)
        if step == ".velmora-import":
            assert on_disk == old, "an undecided import touched the world"
        velmora("--export", tmp_path / "after.zip", "--dir", folder, check=True)
        expected = old if step == ".velmora-import" else new
        assert world_files(folder) == expected
        assert not [p.name for p in folder.iterdir() if p.name.startswith(".velmora-import")]
        with zipfile.ZipFile(tmp_path / "after.zip") as zip_file:
            assert {i.filename: zip_file.read(i) for i in zip_file.infolist()} == expected
        assert seen
    assert landed >= 2, f"only {landed} of 5 kills landed in {step}"
