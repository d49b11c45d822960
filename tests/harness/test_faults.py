"""test_faults.py: saves under injected faults (fiu-run), kill -9 at every call of a save, a
read-only folder, a full disk, and a symbolic link, FIFOs and a folder at the files' names: no
file may ever tear. The fault driver (tests/faults/fault_driver.cpp) does each case and checks the
files; these tests build it and run each case in a scratch folder of its own. And the Linux game,
under strace, makes each command's saves one commit: its journal, its renames, one flush."""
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
