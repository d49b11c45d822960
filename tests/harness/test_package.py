"""test_package.py: the Debian package, built in a release tree of its own and checked as a player
meets it: its files and Depends, the AppStream and menu-entry validators, the command line's
answers (and that they write nothing), and, unpacked under a staging root, a game that plays and
saves in --dir and in the save folder, on a private X server. The package is never installed."""
import os
import re
import subprocess

import pytest

from conftest import ROOT, progress, run, wait_until

PACKAGE_BUILD = ROOT / os.environ.get("VELMORA_PACKAGE_BUILD", "build-package")
CMAKELISTS = (ROOT / "CMakeLists.txt").read_text()
USAGE = "Usage: velmora [--scale N] [--pixelated] [--lang en|zh] [--dir DIR] [--record FILE]"


def project_setting(pattern):
    found = re.search(pattern, CMAKELISTS, re.M)
    assert found, f"CMakeLists.txt has no line like {pattern}"
    return found.group(1)


VERSION = project_setting(r"^project\(velmora VERSION ([0-9.]+) ")
APP_ID = project_setting(r"^set\(VELMORA_APP_ID (.*)\)$")


@pytest.fixture(scope="module")
def deb():
    """The package, built by cpack in the release tree."""
    run(["cmake", "--preset", "package", "-B", PACKAGE_BUILD], cwd=ROOT)
    run(["cmake", "--build", PACKAGE_BUILD, "-j", "2"], timeout=1800)
    for old in PACKAGE_BUILD.glob("velmora_*.deb"):
        old.unlink()
    run(["cpack", "-G", "DEB"], cwd=PACKAGE_BUILD)
    arch = run(["dpkg", "--print-architecture"]).stdout.strip()
    path = PACKAGE_BUILD / f"velmora_{VERSION}_{arch}.deb"
    assert path.is_file(), f"no {path}"
    return path


@pytest.fixture(scope="module")
def unpacked(deb, module_scratch):
    root = module_scratch / "root"
    run(["dpkg-deb", "-x", deb, root])
    return root


def field(deb, name):
    return run(["dpkg-deb", "-f", deb, name]).stdout.strip()


def test_control_fields(deb):
    assert field(deb, "Package") == "velmora"
    assert field(deb, "Version") == VERSION
    depends = field(deb, "Depends")
    for need in ("fonts-wqy-microhei | fonts-noto-cjk", "libsdl2-2.0-0 (", "libsdl2-ttf-2.0-0 (",
                 "libfontconfig1 (", "libc6 ("):
        assert need in depends, f"Depends lacks '{need}': {depends}"
    assert field(deb, "Recommends") == "libdecor-0-plugin-1-cairo | libdecor-0-plugin-1"


def test_apt_can_resolve_every_dependency(deb):
    # A simulation: nothing is installed.
    run(["apt-get", "install", "-s", "-qq", "--no-install-recommends", deb.resolve()])


def test_the_package_holds_exactly_its_files(deb):
    listing = run(["dpkg-deb", "-c", deb]).stdout.splitlines()
    files = sorted(line.split()[5] for line in listing if not line.startswith("d"))
    expected = sorted(["./usr/bin/velmora", "./usr/libexec/velmora/velmora",
                       "./usr/share/applications/velmora.desktop",
                       "./usr/share/doc/velmora/copyright",
                       *[f"./usr/share/icons/hicolor/{s}x{s}/apps/velmora.png"
                         for s in (48, 64, 128, 256)],
                       "./usr/share/icons/hicolor/scalable/apps/velmora.svg",
                       "./usr/share/man/man6/velmora.6.gz",
                       f"./usr/share/metainfo/{APP_ID}.metainfo.xml"])
    assert files == expected


@pytest.mark.parametrize("size", [48, 64, 128, 256])
def test_the_icon_is_a_png_of_its_size(unpacked, size):
    described = run(["file", unpacked / f"usr/share/icons/hicolor/{size}x{size}/apps/velmora.png"])
    assert f"PNG image data, {size} x {size}," in described.stdout, described.stdout


def test_the_program_is_stripped(unpacked):
    described = run(["file", unpacked / "usr/libexec/velmora/velmora"]).stdout
    assert re.search(r"ELF.*, stripped", described), described


# Validators: any finding fails, pedantic hints included.
@pytest.mark.parametrize("what", ["validate", "validate-tree"])
def test_appstream_finds_nothing(unpacked, what):
    target = unpacked / f"usr/share/metainfo/{APP_ID}.metainfo.xml" \
        if what == "validate" else unpacked
    done = run(["appstreamcli", what, "--no-net", "--pedantic", target], check=False)
    assert done.returncode == 0 and not re.search(r"^ *[EWIP]: ", done.stdout, re.M), done.stdout


def test_the_menu_entry_has_no_remarks(unpacked):
    done = run(["desktop-file-validate", unpacked / "usr/share/applications/velmora.desktop"])
    assert done.stdout == "", done.stdout


def test_the_metainfo_names_this_release_and_the_menu_entry(unpacked):
    metainfo = (unpacked / f"usr/share/metainfo/{APP_ID}.metainfo.xml").read_text()
    assert f'<release version="{VERSION}"' in metainfo
    assert '<launchable type="desktop-id">velmora.desktop</launchable>' in metainfo


def test_the_manual_page_has_no_warnings_and_carries_the_version(unpacked):
    page = unpacked / "usr/share/man/man6/velmora.6.gz"
    env = {**os.environ, "LC_ALL": "C.UTF-8", "MANROFFSEQ": "", "MANWIDTH": "80"}
    done = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", page],
                          env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    assert done.stderr == "", done.stderr
    source = run(["zcat", page]).stdout
    assert re.search(rf'^\.TH VELMORA 6 .*"velmora {re.escape(VERSION)}"', source, re.M), \
        "the manual page does not carry the version"


@pytest.fixture
def player(unpacked, scratch, display):
    """The launcher's surroundings: a home with its save folder, an empty working folder, and
    the private display (the answers must not open a window even with one there)."""
    home = scratch / "home"
    home.mkdir()
    cwd = scratch / "cwd"
    cwd.mkdir()
    env = display.env({"HOME": str(home), "XDG_DATA_HOME": str(home / "data")})
    return {"launcher": unpacked / "usr/bin/velmora", "home": home, "cwd": cwd, "env": env,
            "new": scratch / "new", "display": display}


# (status, stream that holds the answer, its first line, environment, arguments)
ANSWERS = [
    (0, "out", USAGE, {}, ["--help"]),
    (0, "out", USAGE, {}, ["--dir", "{new}", "--help"]),
    (0, "out", f"velmora {VERSION}", {}, ["--version"]),
    (0, "out", f"velmora {VERSION}", {"VELMORA_SCALE": "x"}, ["--version"]),
    (2, "err", "velmora: unknown option --bogus", {}, ["--bogus"]),
    (2, "err", "velmora: unknown option --bogus", {}, ["--dir", "{new}", "--bogus"]),
    (2, "err", "velmora: --scale 0: the scale must be a number from 1 to 8 in steps of 0.25", {},
     ["--scale", "0"]),
    (2, "err", "velmora: --scale 9: the scale must be a number from 1 to 8 in steps of 0.25", {},
     ["--scale", "9"]),
    (2, "err", "velmora: --scale x: the scale must be a number from 1 to 8 in steps of 0.25", {},
     ["--scale", "x"]),
    (2, "err", "velmora: --dir needs a value", {}, ["--dir"]),
    (2, "err", "velmora: --lang fr: the language must be en (English) or zh (Chinese)", {},
     ["--lang", "fr", "--dir", "{new}"]),
]


@pytest.mark.parametrize("status, stream, first, env, args", ANSWERS)
def test_the_command_line_answers_and_writes_nothing(player, status, stream, first, env, args):
    args = [a.replace("{new}", str(player["new"])) for a in args]
    done = subprocess.run([player["launcher"], *args], cwd=player["cwd"],
                          env={**player["env"], **env}, capture_output=True, text=True,
                          timeout=10)
    said = {"out": done.stdout, "err": done.stderr}
    quiet = "err" if stream == "out" else "out"
    assert done.returncode == status, f"velmora {args}: status {done.returncode}: {said}"
    assert said[quiet] == "", f"velmora {args}: std{quiet} is not empty: {said[quiet]}"
    assert said[stream].split("\n")[0] == first
    if status == 2:
        assert said["err"].split("\n")[1] == USAGE, f"velmora {args}: no usage after the error"
    written = [p for folder in (player["cwd"], player["home"]) for p in folder.rglob("*")]
    assert not written, f"velmora {args}: files written: {written}"
    assert not player["new"].exists(), f"velmora {args}: made its --dir"


def play_in(player, games, folder, *args):
    """Starts the launcher, waits for its window's first frame and its first files, D moves the view one cell right
    and is saved at once, and the close box ends the game with status 0."""
    game = games(player["launcher"], player["cwd"], player["display"], args=args,
                 env={k: player["env"][k] for k in ("HOME", "XDG_DATA_HOME")},
                 log=player["home"].parent / "game.log")
    game.first_frame()
    files = wait_until(lambda: (folder / "data.kx_ini").is_file() and
                       len(list(folder.glob("*.kx_block"))) == 9)
    assert files, f"no block files and progress file in {folder}"
    assert progress(folder) == "9 9 0 0 50"
    game.key("d")
    assert wait_until(lambda: progress(folder) == "10 9 0 0 50"), \
        f"D was not saved in {folder}: {progress(folder)}"
    assert game.close() == 0, game.said()


def test_the_game_plays_and_saves_in_dir_and_in_the_save_folder(player, games):
    worlds = player["home"].parent / "worlds/first"
    play_in(player, games, worlds, "--dir", str(worlds))
    saves = player["home"] / "data/velmora"
    assert not saves.exists(), "--dir did not win over the save folder"
    assert not list(player["cwd"].iterdir()), "files written in the working directory"
    play_in(player, games, saves)
    assert not list(player["cwd"].iterdir()), "files written in the working directory"
