"""test_faults.py: saves under injected faults (fiu-run), kill -9 at every call of a save, a
read-only folder, a full disk, and a symbolic link, FIFOs and a folder at the files' names: no
file may ever tear. The fault driver (tests/faults/fault_driver.cpp) does each case and checks the
files; these tests build it and run each case in a scratch folder of its own."""
import os
import shutil

import pytest

from conftest import ROOT, OtherUser, run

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
