"""test_static.py: the house rules read from the sources, with no program run: the house format,
SDL in kit/ alone, the game's folders through kit/kit.h and kit/system_files.h alone, conditions on
the system in its folder of kit/ alone, and clang-tidy and cppcheck without a finding over the game's own sources
(world/ kit/ view/ game/ tools/), read with the compile commands of the build."""
import re
import subprocess
from pathlib import Path

import pytest

from conftest import BUILD, ROOT, need, run

GAME_FOLDERS = ["world", "kit", "view", "game", "tools"]


def sources(suffixes=(".cpp", ".h")):
    """Every C++ source of the tree (or every file of those suffixes): git's list in a checkout,
    else every such file outside the build folders."""
    listed = subprocess.run(["git", "-C", ROOT, "ls-files", "-z", "--cached", "--others",
                             "--exclude-standard", "--", *(f"*{suffix}" for suffix in suffixes)],
                            capture_output=True, text=True)
    if listed.returncode == 0:
        return [ROOT / name for name in listed.stdout.split("\0") if name]
    return [p for p in ROOT.rglob("*") if p.suffix in suffixes
            and not p.relative_to(ROOT).parts[0].startswith("build")]


def test_the_sources_keep_the_house_format():
    need("clang-format")
    files = sources()
    assert files, "no C++ sources found"
    done = run(["clang-format", "--dry-run", "--Werror", *files], check=False)
    assert done.returncode == 0, \
        f"not in the house format: run clang-format -i on these:\n{done.stdout}"


def test_sdl_is_included_in_kit_alone():
    include = re.compile(r'#include\s*[<"]SDL')
    # The bare SDL2 programs the start and the answer to a click are measured against are SDL
    # and nothing else.
    bare = (Path("bench/bare_window.cpp"), Path("bench/bare_click.cpp"))
    outside = [str(p.relative_to(ROOT)) for p in sources()
               if p.relative_to(ROOT).parts[0] in ("world", "view", "game", "tools", "bench",
                                                   "tests", "fuzz")
               and p.relative_to(ROOT) not in bare
               and include.search(p.read_text(errors="replace"))]
    assert not outside, f"SDL is included outside kit/: {outside}"


# What the game's own folders take of the kit: what the game calls, and from the system's list the
# world's folder and the zip's file functions (the rest of that list carries SDL's types; the other
# headers are the kit's own).
GAME_SIDE_OF_KIT = {"kit/kit.h", "kit/system_files.h", "kit/zip_files.h"}


def test_the_game_reaches_the_kit_through_its_own_headers():
    include = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"(kit/[^"]+)"', re.M)
    reached = [f"{p.relative_to(ROOT).as_posix()}: {found}" for p in sources()
               if p.relative_to(ROOT).parts[0] in ("world", "view", "game")
               for found in include.findall(p.read_text(errors="replace"))
               if found not in GAME_SIDE_OF_KIT]
    assert not reached, "world/, view/ or game/ includes a header of the kit beyond " \
        f"{sorted(GAME_SIDE_OF_KIT)}:\n" + "\n".join(reached)


# The folders of kit/ that hold one system's code (docs/PLATFORM.md).
SYSTEM_FOLDERS = ("kit/linux", "kit/windows", "kit/web", "kit/headless")
# A preprocessor condition naming a system; conditions on a processor or an object format
# (__x86_64__, __ELF__) are not the system's.
SYSTEM_CONDITION = re.compile(
    r"^[ \t]*#[ \t]*(?:if|ifdef|ifndef|elif|elifdef|elifndef)\b[^\n]*\b(?:_WIN32|_WIN64|"
    r"__MINGW32__|__MINGW64__|__CYGWIN__|__EMSCRIPTEN__|__linux__|__linux|__unix__|__unix|"
    r"__APPLE__)\b[^\n]*", re.M)


def test_system_conditions_stay_in_the_system_folders():
    # What differs between systems is a file of the system's folder, chosen by the build; the
    # rest of the tree reads the same on every system.
    outside = []
    for path in sources((".c", ".cpp", ".h")):
        name = path.relative_to(ROOT).as_posix()
        if name.startswith(tuple(folder + "/" for folder in SYSTEM_FOLDERS)):
            continue
        text = path.read_text(errors="replace").replace("\\\n", " ")
        outside += [f"{name}: {found.group(0).strip()}"
                    for found in SYSTEM_CONDITION.finditer(text)]
    assert not outside, "a condition on the system outside kit's system folders (put the " \
        "difference in a file of each system's folder):\n" + "\n".join(outside)


@pytest.fixture(scope="module")
def compile_commands():
    """The build's compile commands, made if missing."""
    if not (BUILD / "compile_commands.json").exists():
        run(["cmake", "-S", ROOT, "-B", BUILD])
    return BUILD / "compile_commands.json"


def test_clang_tidy_finds_nothing(compile_commands):
    need("run-clang-tidy")
    folders = "|".join(GAME_FOLDERS)
    done = run(["run-clang-tidy", "-quiet", "-p", BUILD, "-j", "2",
                f"{ROOT}/({folders})/([^/]+/)*[^/]*\\.cpp$"], check=False, timeout=1800)
    output = re.sub(r"\x1b\[[0-9;]*m", "", done.stdout)
    findings = re.findall(r"^.*(?:warning|error): .*$", output, re.M)
    assert done.returncode == 0 and not findings, \
        f"clang-tidy: {len(findings)} findings (status {done.returncode}):\n" + \
        ("\n".join(findings) or output)


def test_cppcheck_finds_nothing(compile_commands):
    # Warnings (undefined behaviour, wrong results), style (conditions that are always true,
    # values never read, shadowed names), performance and portability. Left out, as in
    # .clang-tidy, is advice that only argues about taste: useStlAlgorithm (a short search
    # written as a loop). Inline suppressions are not read: a clear false positive goes in a
    # suppressions file (with its reason), passed with --suppressions-list.
    need("cppcheck")
    # The folders left out by their whole names: cppcheck matches them against the names in the
    # compile commands, which are absolute.
    done = run(["cppcheck", f"--project={compile_commands}",
                *(f"-i{ROOT / folder}" for folder in ("bench", "fuzz", "tests")),
                "--std=c++20", "--enable=warning,style,performance,portability",
                "--suppress=useStlAlgorithm", "--error-exitcode=1", "--quiet", "-j", "2",
                "--template={file}:{line}:{column}: {severity}: {message} [{id}]"],
               check=False, timeout=1800, cwd=ROOT)
    assert done.returncode == 0, f"cppcheck: findings:\n{done.stdout}"
