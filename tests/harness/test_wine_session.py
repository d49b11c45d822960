"""test_wine_session.py: the Wine session the Windows tests run in (scripts/wine-session), set up
as on a new machine: one Wine server for the session, started before the prefix is made, and a
set-up step that fails is named with what it said, by the session and by the Windows game test."""
import os
import platform
import shutil
import sys

import pytest

from conftest import BUILD, ROOT, need, run

pytestmark = pytest.mark.skipif(platform.machine() != "x86_64",
                                reason="Wine runs Windows programs on x86-64 only")


def in_session(script, env=None, timeout=600):
    """Runs bash lines with scripts/wine-session sourced; the finished process."""
    need("wine", "wineserver", "wineboot", "Xvfb")
    return run(["bash", "-c", f'set -u; . "{ROOT}/scripts/wine-session"; {script}'],
               check=False, timeout=timeout, env={**os.environ, **(env or {})})


@pytest.fixture
def failing_wineboot(scratch):
    """A folder to put first on PATH, where wineboot says something and ends with status 3."""
    fake = scratch / "bin" / "wineboot"
    fake.parent.mkdir()
    fake.write_text("#!/bin/sh\necho 'wineboot: the prefix cannot be made here'\nexit 3\n")
    fake.chmod(0o755)
    return {"PATH": f"{fake.parent}:{os.environ['PATH']}"}


def test_two_sessions_one_after_the_other_each_run_a_program(scratch):
    # The program is winepath, as every Windows test runs first. (cmd /c echo as a session's
    # first program twice printed nothing under ctest, with status 0; why is not known.)
    # Each session has a home of its own, as on a new machine: Wine's first start there writes
    # its menus.
    lines = """
        for i in 1 2; do
            wine_session_start || { wine_session_stop; exit 1; }
            echo "session $i: prefix made in $wine_session_boot_seconds s"
            where=$(wine_path /tmp) || exit 1
            echo "ready $i: $where"
            wine_session_stop
        done"""
    done = in_session(lines)
    assert done.returncode == 0, done.stdout
    for i in (1, 2):
        assert f"ready {i}: Z:\\tmp" in done.stdout.splitlines(), done.stdout


def test_a_server_running_again_is_waited_for_before_the_session_keeps_its_own(scratch):
    """`wineserver --persistent` ends with status 2, without a word, while a server of the prefix
    runs (a late process of the prefix's making can start one again): the session waits for that
    server to end and then starts its own."""
    marker = scratch / "refused-once"
    fake = scratch / "bin" / "wineserver"
    fake.parent.mkdir()
    fake.write_text(f"""#!/bin/sh
if [ "$1" = --persistent ] && [ ! -e {marker} ]; then
    touch {marker}
    exit 2
fi
exec {shutil.which("wineserver") or "wineserver"} "$@"
""")
    fake.chmod(0o755)
    lines = """wine_session_start || { wine_session_stop; exit 1; }
        where=$(wine_path /tmp); status=$?
        echo "ready: $where"
        wine_session_stop; exit $status"""
    done = in_session(lines, {"PATH": f"{fake.parent}:{os.environ['PATH']}"})
    assert marker.exists(), "the session never started its own server"
    assert done.returncode == 0, done.stdout
    assert "ready: Z:\\tmp" in done.stdout.splitlines(), done.stdout


def test_an_x_server_slow_to_start_is_waited_for(scratch):
    """On a loaded machine Xvfb may take longer than any fixed wait (the session once gave it
    ten seconds): the session waits until it gives its display, or ends."""
    fake = scratch / "bin" / "Xvfb"
    fake.parent.mkdir()
    fake.write_text(f'#!/bin/sh\nsleep 20\nexec {shutil.which("Xvfb") or "Xvfb"} "$@"\n')
    fake.chmod(0o755)
    lines = """wine_session_start || { wine_session_stop; exit 1; }
        where=$(wine_path /tmp); status=$?
        echo "ready: $where"
        wine_session_stop; exit $status"""
    done = in_session(lines, {"PATH": f"{fake.parent}:{os.environ['PATH']}"})
    assert done.returncode == 0, done.stdout
    assert "ready: Z:\\tmp" in done.stdout.splitlines(), done.stdout


def test_a_set_up_step_that_fails_is_named_with_what_it_said(failing_wineboot):
    done = in_session("wine_session_start; status=$?; wine_session_stop; exit $status",
                      failing_wineboot)
    assert done.returncode == 1, done.stdout
    assert "wine session: wineboot --init failed with status 3; it said:" in done.stdout, \
        done.stdout
    assert "wineboot: the prefix cannot be made here" in done.stdout, done.stdout


def test_the_windows_game_test_names_a_failing_set_up_step(failing_wineboot):
    """The game test's clean-up once hid every set-up failure behind one of its own (an unbound
    variable): the failing step and what it said must reach the output, with the set-up that
    ran it, and nothing else fail."""
    need("x86_64-w64-mingw32-gcc-posix")
    if not (BUILD / "game/velmora").exists():
        pytest.skip(f"no game built in {BUILD}")
    here = ROOT / "tests/harness"
    done = run([sys.executable, "-m", "pytest", "-p", "no:cacheprovider", "-q", "-x",
                f"--rootdir={here}", here / "test_windows_game.py"], check=False, timeout=1800,
               cwd=ROOT, env={**os.environ, **failing_wineboot, "VELMORA_BUILD": str(BUILD)})
    assert done.returncode == 1, done.stdout
    assert "the Wine session's set-up (wine_session_start of scripts/wine-session): status 1; " \
        "it said:" in done.stdout, done.stdout
    assert "wine session: wineboot --init failed with status 3; it said:" in done.stdout, \
        done.stdout
    assert "wineboot: the prefix cannot be made here" in done.stdout, done.stdout
    assert "unbound variable" not in done.stdout, done.stdout
