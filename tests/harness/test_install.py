"""test_install.py: the game installed under a staging root with another prefix: the launcher
finds the program and starts it in the player's save folder; the menu entry and icon are there."""
import os
import re

import pytest

from conftest import BUILD, run

PREFIX = "opt/velmora"


@pytest.fixture(scope="module")
def installed(module_scratch):
    """The build installed with DESTDIR under a scratch folder, prefix /opt/velmora."""
    run(["cmake", "--install", BUILD, "--prefix", "/" + PREFIX],
        env={**os.environ, "DESTDIR": str(module_scratch / "root")})
    return module_scratch / "root" / PREFIX


@pytest.mark.parametrize("path", ["bin/velmora", "libexec/velmora/velmora",
                                  "share/applications/velmora.desktop",
                                  "share/icons/hicolor/scalable/apps/velmora.svg"])
def test_the_file_is_installed(installed, path):
    assert (installed / path).exists(), f"not installed: {path}"


def test_the_menu_entry_starts_the_launcher_on_path(installed):
    entry = (installed / "share/applications/velmora.desktop").read_text()
    assert re.search(r"^Exec=velmora$", entry, re.M), entry


def test_without_a_display_the_launcher_makes_the_save_folder_and_writes_nothing(installed,
                                                                                scratch):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["XDG_DATA_HOME"] = str(scratch / "data")
    done = run([installed / "bin/velmora"], env=env, check=False, timeout=30)
    # One line saying there is no display, and status 1.
    assert done.returncode == 1, f"launcher: status {done.returncode}, expected 1 ({done.stdout})"
    assert re.match(r"velmora:.*display", done.stdout, re.S), \
        f"launcher did not start the game: {done.stdout}"
    saves = scratch / "data/velmora"
    assert saves.is_dir(), "no save folder made"
    assert not list(saves.iterdir()), f"files written without a window: {list(saves.iterdir())}"
