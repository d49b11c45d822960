"""test_install.py: the game installed under a staging root with another prefix: the launcher
finds the program and starts it in the player's save folder; the menu entry and icon are there."""
import os
import re
import tempfile

import pytest

from conftest import BUILD, ROOT, run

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


def test_the_readmes_install_line_names_what_it_needs_and_configures_without_the_tests():
    """The README's line for installing first installs the game's own packages (those the
    README names, as scripts/install-deps --game-only lists them), then configures a build that
    leaves out the tests and benchmarks: told that GoogleTest and Google Benchmark are missing,
    as on a fresh machine, CMake still configures it."""
    readme = (ROOT / "README.md").read_text()
    found = re.search(r"Installing for a desktop: `([^`]*)`.*?needs to build \(([^)]*)\)", readme,
                      re.S)
    assert found, "the README has no install line"
    steps = [" ".join(step.split()) for step in found.group(1).split("&&")]
    assert steps[0] == "scripts/install-deps --game-only", steps
    script = (ROOT / "scripts/install-deps").read_text()
    game_only = re.search(r'"--game-only" \]; then\s+packages=\(([^)]*)\)', script).group(1).split()
    named = [p.strip() for p in " ".join(found.group(2).split()).split(",")]
    assert sorted(named) == sorted(game_only), "the README names other packages than it installs"
    configure = steps[1].split()
    assert configure[:4] == ["cmake", "-S", ".", "-B"], steps[1]
    build = configure[4]
    assert steps[2:] == [f"cmake --build {build}", f"sudo cmake --install {build}"], steps
    with tempfile.TemporaryDirectory() as scratch:
        run([*configure[:4], scratch, *configure[5:], "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON",
             "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"], cwd=ROOT, timeout=120)
