"""test_wayland_skip.py: where sway cannot run, the Wayland suite is a skip with sway's reason,
ending with 77 (what ctest shows as skipped), never a pass: run here with sway given a user that
does not exist to run as."""
import os
import sys

import pytest

from conftest import BUILD, ROOT, run


@pytest.mark.skipif(os.getuid() != 0, reason="sway runs as another user only when the tests "
                    "run as root")
def test_a_sway_that_cannot_run_makes_the_wayland_suite_a_skip_with_its_reason():
    here = ROOT / "tests/system"
    done = run([sys.executable, "-m", "pytest", "-p", "no:cacheprovider", "-q", "-rs",
                f"--rootdir={here}", here / "test_wayland.py"], check=False, timeout=300,
               cwd=ROOT, env={**os.environ, "VELMORA_BUILD": str(BUILD),
                              "WAYLAND_SESSION_USER": "velmora-no-such-user"})
    assert done.returncode == 77, done.stdout
    assert "sway cannot run here: no user velmora-no-such-user to run it as" in done.stdout, \
        done.stdout
    assert " passed" not in done.stdout and " failed" not in done.stdout, done.stdout
