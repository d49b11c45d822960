"""test_faults.py: saves under injected faults (fiu-run), kill -9 at every call of a save, a
read-only folder, a full disk, and a symbolic link, FIFOs and a folder at the files' names: no
file may ever tear. The fault driver (tests/faults/fault_driver.cpp) does each case and checks the
files; these tests build it and run each case in a scratch folder of its own. And the Linux game,
under strace, makes each command's saves durable in one flush of its folder."""
import os
import re
import shutil

import pytest

from conftest import BUILD, ROOT, OtherUser, need, run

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
    mounted = run(["mount", "-t", "tmpfs", "-o", "size=64k,mode=0755", "velmora-faults", disk],
                  check=False)
    if mounted.returncode != 0:
        pytest.skip(f"cannot mount a small file system here ({mounted.stdout.strip()}); "
                    "the fsize case stands in")
    try:
        run([driver, "full"], cwd=disk)
    finally:
        run(["umount", disk], check=False)


# --- one flush of the folder for each command's saves ---

GAME = BUILD / "game" / "velmora"


def renames_between_flushes(folder, recording):
    """Replays the recording with the Linux game under strace; the names each run of renames
    made durable, one list per fsync of the folder, and any renames left after the last one."""
    log = folder.with_suffix(".strace")
    done = run(["strace", "-f", "-y", "-qq", "-o", log, "-e",
                "trace=rename,renameat,renameat2,fsync", GAME, "--replay", recording, "--dir",
                folder], timeout=60, check=False)
    if done.returncode != 0 and "ptrace" in done.stdout:
        pytest.skip(f"strace cannot trace here (a container without ptrace): {done.stdout}")
    assert done.returncode == 0, f"the replay under strace failed:\n{done.stdout}"
    batches, names = [], []
    for line in log.read_text().splitlines():
        call = re.search(r'\b(rename\w*|fsync)\((.*)\)\s+=\s+(-?\d+)', line)
        if not call or call.group(3) != "0":
            continue
        if call.group(1) == "fsync":
            if call.group(2).endswith(f"<{folder}>"):
                batches.append(sorted(names))
                names = []
        else:
            names.append(re.findall(r'"([^"]*)"', call.group(2))[-1])
    return batches, sorted(names)


def blocks(*points):
    return [f"{x},{y}.kx_block" for x, y in points]


AROUND_ORIGIN = blocks(*[(x, y) for x in (-1, 0, 1) for y in (-1, 0, 1)])

# (what, the folder's progress file or None, the events after start-up, for the start-up and
# each command the files its one flush must make durable (with any cells the first frames
# opened, which the first save after them writes too). A command that moves the view across a
# block boundary saves its blocks, loads new ones and saves its progress: all in one flush.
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
def test_each_command_saves_in_one_flush_of_the_folder(scratch, what, progress, events,
                                                       expected):
    """Every rename of a batch of saves comes before the batch's one fsync of the folder, and no
    rename is left unflushed: the start-up and each command end in exactly one flush."""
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
    batches, unflushed = renames_between_flushes(scratch / "world", recording)
    assert unflushed == [], f"{what}: renamed but never flushed: {unflushed}"
    assert len(batches) == len(expected), f"{what}: {len(batches)} flushes: {batches}"
    for number, (batch, want) in enumerate(zip(batches, expected)):
        missing = sorted(set(want) - set(batch))
        assert not missing, f"{what}: flush {number} made {batch} durable, without {missing}"
