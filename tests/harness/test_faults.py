"""test_faults.py: saves under injected faults (fiu-run), kill -9 at every call of a save, a
read-only folder, a full disk, and a symbolic link, FIFOs and a folder at the files' names: no
file may ever tear. The fault driver (tests/faults/fault_driver.cpp) does each case and checks the
files; these tests build it and run each case in a scratch folder of its own. And the Linux game,
under strace, makes each command's saves one commit: its journal, its renames, one flush."""
import os
import random
import re
import shutil
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest

from conftest import BUILD, ROOT, OtherUser, need, run, wait_until
from velmora import save_in_flight
from crash_states import replay_trace, world_of

FAULTS_BUILD = ROOT / os.environ.get("FAULTS_BUILD_DIR", "build-faults")


@pytest.fixture(scope="module")
def driver():
    run(["cmake", "-S", ROOT / "tests/faults", "-B", FAULTS_BUILD])
    run(["cmake", "--build", FAULTS_BUILD, "-j", "2"])
    return FAULTS_BUILD / "fault_driver"


# inject: every failing call of a save (ENOSPC, EIO, EROFS, EIO at a block file's open and read);
# kill: a kill -9 before every call of a save, both through libfiu's preload (fiu-run);
# links: a symbolic link, FIFOs and a folder at the files' names; fsize: writes past the file
# size limit.
@pytest.mark.parametrize("case, through_fiu", [("inject", True), ("kill", True),
                                               ("links", False), ("fsize", False)])
def test_no_file_tears(driver, scratch, case, through_fiu):
    prefix = ["fiu-run", "-x", "-f", ""] if through_fiu else []
    run([*prefix, driver, case], cwd=scratch)


def test_a_folder_the_game_cannot_write(driver, scratch):
    """Root writes anywhere, so as root the case runs as nobody, from a copy of the driver in a
    folder that user owns (the build may sit in a folder nobody cannot enter)."""
    if os.geteuid() != 0:
        run([driver, "readonly"], cwd=scratch)
        return
    assert shutil.which("setpriv"), "readonly: setpriv is missing, so no other user to run as"
    try:
        user = OtherUser("nobody")
    except KeyError:
        pytest.fail("readonly: no user nobody to run the case as")
    base = scratch / "readonly-base"
    base.mkdir()
    user.owns(base)
    copy = user.reachable(driver, base)
    run([*user.prefix(), copy, "readonly"], cwd=base)


def test_a_disk_that_fills_up(driver, scratch):
    """A small tmpfs, where root may mount one; elsewhere the fsize case stands in."""
    disk = scratch / "small-disk"
    disk.mkdir()
    # Room for a command's files three times over (the old, the new and the journal's copy), as
    # a commit needs them all at once; the filler takes the rest.
    mounted = run(["mount", "-t", "tmpfs", "-o", "size=128k,mode=0755", "velmora-faults", disk],
                  check=False)
    if mounted.returncode != 0:
        pytest.skip(f"cannot mount a small file system here ({mounted.stdout.strip()}); "
                    "the fsize case stands in")
    try:
        run([driver, "full"], cwd=disk)
    finally:
        run(["umount", disk], check=False)


# --- one commit for each command's saves ---

GAME = BUILD / "game" / "velmora"


def commits_of(folder, recording):
    """Replays the recording with the Linux game under strace; for each commit (a write of a
    journal, then renames), the world files it renamed into place, and whether a flush of the
    folder followed them before the next commit began."""
    log = folder.with_suffix(".strace")
    done = run(["strace", "-f", "-y", "-qq", "-o", log, "-e",
                "trace=openat,rename,renameat,renameat2,fsync", GAME, "--replay", recording,
                "--dir", folder], timeout=60, check=False)
    if done.returncode != 0 and "ptrace" in done.stdout:
        pytest.skip(f"strace cannot trace here (a container without ptrace): {done.stdout}")
    assert done.returncode == 0, f"the replay under strace failed:\n{done.stdout}"
    commits = []
    for line in log.read_text().splitlines():
        call = re.search(r'\b(openat|rename\w*|fsync)\((.*)\)\s+=\s+(-?\d+)', line)
        if not call or call.group(3).startswith("-"):
            continue
        name, args = call.group(1), call.group(2)
        if name == "openat":
            if re.search(r'"\.velmora-journal-\d"', args) and "O_WRONLY" in args:
                commits.append({"renamed": [], "flushed": False})
        elif name == "fsync":
            if args.endswith(f"<{folder}>") and commits and commits[-1]["renamed"]:
                commits[-1]["flushed"] = True
        else:
            assert commits, f"a rename before any journal: {line}"
            assert not commits[-1]["flushed"], f"a rename after its commit's flush: {line}"
            commits[-1]["renamed"].append(re.findall(r'"([^"]*)"', args)[-1])
    return commits


def blocks(*points):
    return [f"{x},{y}.kx_block" for x, y in points]


AROUND_ORIGIN = blocks(*[(x, y) for x in (-1, 0, 1) for y in (-1, 0, 1)])

# (what, the folder's progress file or None, the events after start-up, for the start-up and
# each command the files its one commit must rename into place (with any cells the first frames
# opened, which the first save after them writes too). A command that moves the view across a
# block boundary saves its blocks, loads new ones and saves its progress: all in one commit.
ONE_FLUSH_CASES = [
    ("a first start", None, [], [AROUND_ORIGIN + ["data.kx_ini"]]),
    ("D past column 18", "18 9\n0 0 50", ["key down 68", "key up 68"],
     [AROUND_ORIGIN, blocks((2, -1), (2, 0), (2, 1)) + ["data.kx_ini"]]),
    ("a drag up and left across both axes", "3 3\n0 0 50",
     ["pointer move 10 10 -", "pointer down 10 10 left", "pointer move 70 70 -",
      "pointer up 70 70 left"],
     [AROUND_ORIGIN, blocks((-2, -2), (-2, -1), (-2, 0), (-1, -2), (0, -2)) + ["data.kx_ini"]]),
    ("a shift, then a step within the block", "18 9\n0 0 50",
     ["key down 68", "key up 68", "key down 83", "key up 83"],
     [AROUND_ORIGIN, blocks((2, -1), (2, 0), (2, 1)) + ["data.kx_ini"], ["data.kx_ini"]]),
]


@pytest.mark.parametrize("what, progress, events, expected", ONE_FLUSH_CASES,
                         ids=[c[0] for c in ONE_FLUSH_CASES])
def test_each_command_saves_in_one_commit(scratch, what, progress, events, expected):
    """The start-up and each command are one commit each: its journal is written before any of
    its renames, and a flush of the folder ends it."""
    need("strace")
    assert GAME.exists(), f"the game is not built ({GAME})"
    lines = ["velmora-recording 1"]
    if progress is not None:
        lines.append("file 0 data.kx_ini " + progress.replace("%", "%25").replace("\n", "%0A"))
    # Each event in a frame of its own, well apart, and the close after the last.
    for number, event in enumerate(events, 1):
        kind, rest = event.split(" ", 1)
        lines.append(f"{kind} {10 * number} {rest}")
    lines.append(f"close {10 * len(events) + 10}")
    recording = scratch / "commands.txt"
    recording.write_text("\n".join(lines) + "\n")
    commits = commits_of(scratch / "world", recording)
    assert len(commits) == len(expected), f"{what}: {len(commits)} commits: {commits}"
    for number, (commit, want) in enumerate(zip(commits, expected)):
        assert commit["flushed"], f"{what}: commit {number} ({commit['renamed']}) never flushed"
        missing = sorted(set(want) - set(commit["renamed"]))
        assert not missing, f"{what}: commit {number} renamed {commit['renamed']}, not {missing}"


# --- power cuts, simulated ---

def session_recording(path):
    """A seeded session of commands that change two files and more: flags (a block and the
    score), openings, and ten steps right, the last across a block's edge (a shift: old blocks
    saved, new ones generated, the progress file)."""
    events = []
    for x, y in [(15, 15), (255, 15), (135, 135), (45, 225), (225, 255)]:
        events += [f"pointer move {x} {y} -", f"pointer down {x} {y} right",
                   f"pointer up {x} {y} right"]
    for x, y in [(75, 75), (195, 195)]:
        events += [f"pointer move {x} {y} -", f"pointer down {x} {y} left",
                   f"pointer up {x} {y} left"]
    events += ["key down 68", "key up 68"] * 10
    events += ["pointer move 105 45 -", "pointer down 105 45 right", "pointer up 105 45 right"]
    lines = ["velmora-recording 1"]
    for number, event in enumerate(events, 1):
        kind, rest = event.split(" ", 1)
        lines.append(f"{kind} {10 * number} {rest}")
    lines.append(f"close {10 * len(events) + 10}")
    path.write_text("\n".join(lines) + "\n")


POWER_CUT_STATES = int(os.environ.get("VELMORA_POWER_CUT_STATES", "3000"))


def test_every_power_cut_leaves_a_whole_command(driver, scratch):
    """Every state a power cut may leave at any call of a traced session, laid into a folder and
    started on: the world is the whole state after some command, at least the last one whose
    commit had returned."""
    need("strace")
    assert GAME.exists(), f"the game is not built ({GAME})"
    recording = scratch / "session.txt"
    session_recording(recording)
    folder = scratch / "world"
    log = scratch / "session.strace"
    done = run(["strace", "-f", "-y", "-xx", "-s", "1000000", "-qq", "-o", log, "-e",
                "trace=openat,write,fdatasync,fsync,close,rename,renameat,renameat2,unlink,"
                "unlinkat", GAME, "--replay", recording, "--dir", folder], timeout=120,
               check=False)
    if done.returncode != 0 and "ptrace" in done.stdout:
        pytest.skip(f"strace cannot trace here (a container without ptrace): {done.stdout}")
    assert done.returncode == 0, f"the traced session failed:\n{done.stdout}"
    commits, cases, calls = replay_trace(log.read_text(), str(folder))
    assert world_of({p.name: p.read_bytes() for p in folder.iterdir()}) == commits[-1]
    assert len(commits) >= 10, f"the session made only {len(commits)} commits"

    def check(number, returned, state):
        place = scratch / f"cut-{number}"
        place.mkdir()
        for name, data in state.items():
            # Only names in the folder: a state is never laid anywhere else.
            assert "/" not in name and name not in (".", ".."), f"not a folder's name: {name!r}"
            (place / name).write_bytes(data)
        started = run([driver, "start"], cwd=place, check=False)
        world = world_of({p.name: p.read_bytes() for p in place.iterdir() if p.is_file()})
        allowed = [commits[j] for j in {max(returned - 1, 0), returned} if j < len(commits)]
        shutil.rmtree(place)
        if started.returncode != 0 or world not in allowed:
            return (f"state {number} (after {returned} commits returned; names "
                    f"{sorted(state)}): the start gave a world that is not a whole command "
                    f"at or after the last one that returned\n{started.stdout}")
        return None

    # A seeded sample of them keeps the suite's time to about a minute.
    tried = random.Random(2).sample(list(cases.values()), min(len(cases), POWER_CUT_STATES))
    with ThreadPoolExecutor(max_workers=4) as pool:
        found = list(pool.map(lambda case: check(case[0], *case[1]), enumerate(tried)))
    broken = [f for f in found if f]
    print(f"power cuts: {calls} calls of {len(commits)} commits, {len(cases)} distinct crash "
          f"states built, {len(tried)} started on, {len(broken)} broken")
    assert not broken, f"{len(broken)} of {len(tried)} crash states broke:\n" + "\n".join(
        broken[:5])


# --- kill -9 racing a two-file command in a real window ---

KILL_ROUNDS = int(os.environ.get("VELMORA_KILL_ROUNDS", "200"))


def world_files(folder):
    return world_of({p.name: p.read_bytes() for p in Path(folder).iterdir() if p.is_file()})


def test_a_kill_racing_a_flag_leaves_the_command_whole(driver, scratch, display, games):
    """A right-click on a covered mine changes its block and the score (+3). The click is sent
    through XTest and the game killed with SIGKILL 0-12 ms later, round after round, each in a
    copy of the same world: the folder then holds the world before the command or after it, and
    so it does once a new game has started on it. Counts where the kills landed."""
    need("xdotool")
    from Xlib import X
    from Xlib.ext import xtest
    assert GAME.exists(), f"the game is not built ({GAME})"
    world = scratch / "world"
    world.mkdir()
    # The view across four blocks, the solved origin block only one of them.
    (world / "data.kx_ini").write_text("12 12\n0 0 50")
    first = games(GAME, world, display)
    shown = first.first_frame()
    # A right-click on a cell of the solved block changes nothing but saves what the first
    # frames opened, so that the world on disk is the one in memory. Its save may leave every
    # file as it was; the message line says the click was read (the cell is flagged or open
    # already), in the frame after the one whose save wrote the files.
    message = (2, 272, 268, 298)
    first.session.xdotool("mousemove", "--window", str(first.window.id), "15", "15", "click", "3")
    assert wait_until(lambda: first.session.picture(first.window).crop(message) !=
                      shown.crop(message) and not save_in_flight(world), 10), \
        "the right-click was not taken: the message line did not change"
    assert first.close() == 0
    before = world_files(world)
    # A covered mine on the board, and the world once it is flagged.
    view_x, view_y, centre_x, centre_y, points = before["data.kx_ini"].decode().split()
    for cx, cy in [(cx, cy) for cx in range(9) for cy in range(9)]:
        wx, wy = int(view_x) + cx, int(view_y) + cy
        name = f"{int(centre_x) + wx // 9 - 1},{int(centre_y) + wy // 9 - 1}.kx_block"
        lines = before[name].decode().split("\n")
        if lines[9 * (wx % 9) + wy % 9] == "0 0 1":
            break
    else:
        pytest.fail("no covered mine on the board")
    lines[9 * (wx % 9) + wy % 9] = "0 1 1"
    after = dict(before, **{name: "\n".join(lines).encode()})
    after["data.kx_ini"] = f"{view_x} {view_y}\n{centre_x} {centre_y} {int(points) + 3}".encode()

    rng = random.Random(5)
    landed = {"before": 0, "inside": 0, "after": 0}
    for round_number in range(KILL_ROUNDS):
        folder = scratch / f"round-{round_number}"
        shutil.copytree(world, folder)
        game = games(GAME, folder, display)
        game.first_frame()
        origin = game.window.translate_coords(display.x.screen().root, 0, 0)
        x, y = -origin.x + 30 * cx + 15, -origin.y + 30 * cy + 15
        xtest.fake_input(display.x, X.MotionNotify, x=x, y=y)
        xtest.fake_input(display.x, X.ButtonPress, 3)
        xtest.fake_input(display.x, X.ButtonRelease, 3)
        display.x.sync()
        # The kill's moment after the click, drawn at random: not a wait for anything.
        time.sleep(rng.uniform(0, 0.012))
        game.kill()
        left = world_files(folder)
        temporaries = [p.name for p in folder.iterdir() if p.name.endswith(".tmp")]
        landed["before" if left == before and not temporaries else
               "after" if left == after and not temporaries else "inside"] += 1
        started = run([driver, "start"], cwd=folder, check=False)
        restarted = world_files(folder)
        assert started.returncode == 0 and restarted in (before, after), \
            f"round {round_number}: the folder after the kill and a new start is neither the " \
            f"world before the flag nor after it ({sorted(restarted)})\n{started.stdout}"
        shutil.rmtree(folder)
    print(f"kill -9 racing a flag: {KILL_ROUNDS} rounds, landed before {landed['before']}, "
          f"inside {landed['inside']}, after {landed['after']}; every one whole after a start")
    assert landed["before"] and landed["after"], f"the kills did not race the command: {landed}"
