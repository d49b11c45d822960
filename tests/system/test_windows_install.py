"""test_windows_install.py: velmora-<version>-win64.msi under Wine, as a player installs,
plays, upgrades and uninstalls it, in one fresh Wine prefix:
- velmora.exe carries the game's icon group (16 to 256 px, the SVG's own pixels) and its version;
- msiexec /i /qn installs for the user alone (no administrator asked): the program in
  %LOCALAPPDATA%\\Programs\\Velmora, a Start menu shortcut with the icon that starts the exe with
  --dir "%LOCALAPPDATA%\\Velmora", and an installed-apps entry with version, publisher and icon;
- the shortcut, started as Explorer starts it, makes the save folder and plays there;
- a newer version's installer replaces the program in place and the world plays on;
- msiexec /x removes the program, the shortcut and the entry, and leaves the world."""
import re
import struct
import subprocess
from pathlib import Path

import pefile
import pytest
from PIL import Image
from Xlib import Xatom, display as xdisplay

from conftest import ROOT, run, wait_until
from wine import X, WineSession, need_wine, wait_status, windows_build

WORLD = [f"{x},{y}.kx_block" for x in (-1, 0, 1) for y in (-1, 0, 1)] + ["data.kx_ini"]
INSTALLED = ["LICENSE.txt", "README.txt", "THIRD-PARTY.txt", "velmora.exe",
             "wqy-microhei-copyright.txt", "wqy-microhei.ttc"]
UNINSTALL_KEYS = [r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall",
                  r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall"]
ICON_SIZES = [16, 20, 24, 32, 40, 48, 64, 128, 256]
# Colours of the icon: its background, its white grid, the flag's box.
ICON_COLOURS = [(40, 40, 100), (255, 255, 255), (150, 70, 30)]


@pytest.fixture(scope="module")
def build():
    need_wine()
    zip_file = windows_build()
    game = zip_file.parent
    version = re.fullmatch(r"velmora-(.+)-win64\.zip", zip_file.name).group(1)
    msi = game / f"velmora-{version}-win64.msi"
    assert msi.is_file(), f"scripts/build-windows made no {msi.name} beside the zip"
    return {"game": game, "version": version, "msi": msi,
            "ico": game / "game/resources/velmora.ico"}


class Player:
    """One Wine prefix and what the player's folders are in it."""

    def __init__(self, build):
        self.session = WineSession()
        # The shortcut's menu entry is not copied into this machine's own desktop menus.
        self.extra = {"WINEDLLOVERRIDES": self.session.vars["WINEDLLOVERRIDES"] +
                      ";winemenubuilder.exe=d"}
        self.x = X(self.session.display)
        self.local = self.unix(self.expand("%LOCALAPPDATA%"))
        self.start_menu = self.unix(self.expand("%APPDATA%")) / "Microsoft/Windows/Start Menu/Programs"
        self.program = self.local / "Programs/Velmora"
        self.world = self.local / "Velmora"
        self.shortcut = self.start_menu / "Velmora.lnk"

    def wine(self, *args, check=True, timeout=600):
        return run(["wine", *map(str, args)], env=self.session.env(self.extra), check=check,
                   timeout=timeout, stdin=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def expand(self, variable):
        return self.wine("cmd", "/c", "echo", variable).stdout.strip()

    def unix(self, windows_path):
        return self.session.unix_path(windows_path)

    def msiexec(self, mode, msi):
        log = self.session.dir / f"msiexec-{mode[1:]}-{msi.stem}.log"
        done = self.wine("msiexec", mode, self.session.path(msi), "/qn", "/l*v",
                         self.session.path(log), check=False)
        said = log.read_text(errors="replace") if log.exists() else done.stderr
        assert done.returncode == 0, f"msiexec {mode} {msi.name}: status {done.returncode}; " \
            f"the log's end:\n{said[-3000:]}"

    def entries(self):
        """The installed-apps entries named Velmora: key -> {value name: data}."""
        found = {}
        for root in UNINSTALL_KEYS:
            said = self.wine("reg", "query", root, "/s", check=False).stdout.replace("\r", "")
            for block in said.split("\n\n"):
                lines = block.strip().splitlines()
                if not lines:
                    continue
                values = {}
                for line in lines[1:]:
                    parts = line.strip().split(None, 2)
                    if len(parts) >= 2:
                        values[parts[0]] = parts[2] if len(parts) == 3 else ""
                if values.get("DisplayName") == "Velmora":
                    found[lines[0]] = values
        return found

    def world_files(self):
        """The world folder's files and their bytes; a folder's bytes are None."""
        return {p.name: p.read_bytes() if p.is_file() else None for p in self.world.iterdir()} \
            if self.world.is_dir() else {}


@pytest.fixture(scope="module")
def player(build):
    p = Player(build)
    yield p
    p.session.stop()


# --- The exe's resources, read back from the file.

def resources(exe):
    """{type id: {name id: bytes}} of the exe's resources (first language of each)."""
    pe = pefile.PE(str(exe))
    found = {}
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for entry in kind.directory.entries:
            data = entry.directory.entries[0].data.struct
            found.setdefault(kind.id, {})[entry.id] = pe.get_data(data.OffsetToData, data.Size)
    return pe, found


def test_the_exe_carries_the_icon_group_at_every_size_drawn_from_the_svg(build, tmp_path):
    exe = build["game"] / "msi-stage/velmora.exe"
    listed = run(["wrestool", "--list", exe]).stdout
    assert "type=group_icon" in listed and "type=version" in listed, listed
    _, found = resources(exe)
    groups = found.get(pefile.RESOURCE_TYPE["RT_GROUP_ICON"], {})
    assert 1 in groups, f"no icon group 1 (the one Explorer shows): {listed}"
    # GRPICONDIR: reserved, type 1, count; then 14-byte entries (width 0 is 256).
    group = groups[1]
    count = struct.unpack_from("<HHH", group)[2]
    entries = [struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i) for i in range(count)]
    sizes = sorted(e[0] or 256 for e in entries)
    assert sizes == ICON_SIZES, f"icon sizes {sizes}"
    icons = found.get(pefile.RESOURCE_TYPE["RT_ICON"], {})
    assert all(e[7] in icons for e in entries), "an icon of the group is missing"
    # The pictures are the SVG's: each size extracted from the exe equals rsvg-convert's drawing.
    ico = tmp_path / "group.ico"
    run(["wrestool", "--extract", "--type=14", "--name=1", f"--output={ico}", exe])
    for size in (16, 48, 256):
        shown = tmp_path / f"exe-{size}.png"
        drawn = tmp_path / f"svg-{size}.png"
        run(["icotool", "--extract", f"--width={size}", f"--output={shown}", ico])
        run(["rsvg-convert", "--width", size, "--height", size, "--output", drawn,
             ROOT / "data/velmora.svg"])
        a, b = Image.open(shown).convert("RGBA"), Image.open(drawn).convert("RGBA")
        assert a.size == b.size == (size, size)
        differ = sum(1 for p, q in zip(a.getdata(), b.getdata()) if p != q)
        assert differ == 0, f"the {size} px icon differs from the SVG in {differ} pixels"


def test_the_exe_carries_its_version_product_and_licence(build):
    pe, _ = resources(build["game"] / "msi-stage/velmora.exe")
    fixed = pe.VS_FIXEDFILEINFO[0]
    major, minor, patch = map(int, build["version"].split("."))
    assert (fixed.FileVersionMS, fixed.FileVersionLS) == (major << 16 | minor, patch << 16)
    assert (fixed.ProductVersionMS, fixed.ProductVersionLS) == (major << 16 | minor, patch << 16)
    strings = {k.decode(): v.decode() for info in pe.FileInfo for entry in info
               if hasattr(entry, "StringTable") for table in entry.StringTable
               for k, v in table.entries.items()}
    assert strings.get("ProductName") == "Velmora", strings
    assert strings.get("ProductVersion") == strings.get("FileVersion") == build["version"], strings
    assert strings.get("OriginalFilename") == "velmora.exe", strings
    assert "MIT" in strings.get("LegalCopyright", ""), strings
    assert strings.get("FileDescription") and strings.get("CompanyName"), strings


# --- Install.

def test_the_msi_asks_for_no_administrator(build):
    """The summary's word count has bit 8 (no elevated rights needed); there is no ALLUSERS, so
    the install is the user's own; every key is in HKCU. Wine runs everything as an
    administrator, so these are what a Windows without one reads before installing."""
    summary = run(["msiinfo", "suminfo", build["msi"]]).stdout
    word_count = int(re.search(r"^Source: (\d+)", summary, re.M).group(1))
    assert word_count & 8, f"the package says it needs elevated rights: {summary}"
    properties = run(["msiinfo", "export", build["msi"], "Property"]).stdout
    assert "ALLUSERS" not in properties, properties
    registry = run(["msiinfo", "export", build["msi"], "Registry"]).stdout.splitlines()[3:]
    assert registry and all(row.split("\t")[1] == "1" for row in registry), \
        f"a registry value outside HKCU: {registry}"


# Every release's installer has this upgrade code: with another, a new version would install
# beside the old one instead of replacing it.
UPGRADE_CODE = "{1EC50DB2-59D2-409D-8FD2-F6D2A0AF5B9B}"


def test_the_msi_has_the_upgrade_code_of_every_release_and_upgrades_older_versions(build):
    properties = run(["msiinfo", "export", build["msi"], "Property"]).stdout
    assert f"UpgradeCode\t{UPGRADE_CODE}" in properties, properties
    # The Upgrade table finds the older versions under that code (removed before the install)
    # and refuses to replace a newer one.
    rows = [row.split("\t") for row in
            run(["msiinfo", "export", build["msi"], "Upgrade"]).stdout.splitlines()[3:]]
    actions = {row[-1]: row for row in rows if row and row[0] == UPGRADE_CODE}
    assert set(actions) == {"WIX_UPGRADE_DETECTED", "WIX_DOWNGRADE_DETECTED"}, rows
    sequence = run(["msiinfo", "export", build["msi"], "InstallExecuteSequence"]).stdout
    assert "RemoveExistingProducts" in sequence, sequence


@pytest.fixture(scope="module")
def installed(player, build):
    assert not player.world.exists()
    player.msiexec("/i", build["msi"])
    return player


def test_msiexec_installs_the_program_into_the_users_local_programs_folder(installed):
    assert sorted(p.name for p in installed.program.iterdir()) == INSTALLED
    program_files = installed.unix(installed.expand("%ProgramFiles%"))
    assert not (program_files / "Velmora").exists(), "something went into Program Files"
    assert not installed.world.exists(), "the installer made the save folder"


def read_shortcut(path):
    """The target, working folder, arguments and icon of a .lnk (MS-SHLLINK)."""
    data = path.read_bytes()
    assert struct.unpack_from("<I", data)[0] == 0x4C, f"{path} is not a shell link"
    flags = struct.unpack_from("<I", data, 20)[0]
    at = 0x4C
    if flags & 0x1:  # HasLinkTargetIDList
        at += 2 + struct.unpack_from("<H", data, at)[0]
    target = None
    if flags & 0x2:  # HasLinkInfo
        size, header, _, _, base, _, suffix = struct.unpack_from("<7I", data, at)

        def ansi(offset):
            return data[at + offset:data.index(b"\0", at + offset)].decode("latin-1")
        target = ansi(base) + ansi(suffix)
        at += size
    strings = {}
    for bit, name in ((0x4, "name"), (0x8, "relative"), (0x10, "working"), (0x20, "arguments"),
                      (0x40, "icon")):
        if flags & bit:
            count = struct.unpack_from("<H", data, at)[0]
            width = 2 if flags & 0x80 else 1
            raw = data[at + 2:at + 2 + count * width]
            # Wine counts the string's closing NUL, Windows does not.
            strings[name] = raw.decode("utf-16-le" if width == 2 else "latin-1").rstrip("\0")
            at += 2 + count * width
    return target, strings


def test_the_start_menu_shortcut_names_the_exe_the_save_folder_and_the_icon(installed, build):
    assert installed.shortcut.is_file(), \
        f"no Velmora.lnk in the Start menu: {sorted(p.name for p in installed.start_menu.iterdir())}"
    target, strings = read_shortcut(installed.shortcut)
    local = installed.expand("%LOCALAPPDATA%")
    assert target and target.lower() == f"{local}\\Programs\\Velmora\\velmora.exe".lower(), target
    assert strings.get("arguments") == f'--dir "{local}\\Velmora"', strings
    icon = installed.unix(strings.get("icon", ""))
    assert icon.is_file() and icon.read_bytes() == build["ico"].read_bytes(), \
        f"the shortcut's icon {strings.get('icon')} is not the game's .ico"


def test_installed_apps_lists_velmora_with_version_publisher_icon_and_uninstall(installed,
                                                                                 build):
    entries = installed.entries()
    assert len(entries) == 1, f"installed apps named Velmora: {entries}"
    values = next(iter(entries.values()))
    assert values.get("DisplayVersion") == build["version"], values
    assert values.get("Publisher") == "Velmora developers", values
    assert "/X{" in values.get("UninstallString", ""), values
    # Windows Installer keeps the product's icon with the product's registration.
    products = installed.wine("reg", "query", r"HKCU\Software\Microsoft\Installer\Products", "/s",
                              check=False).stdout
    icons = re.findall(r"ProductIcon\s+REG_SZ\s+(.+?)\r?$", products, re.M)
    assert len(icons) == 1 and installed.unix(icons[0]).read_bytes() == build["ico"].read_bytes(), \
        f"the product's icon: {icons}"


# --- Play, as the shortcut starts the game.

def x_icons(display_name, window):
    """The window's _NET_WM_ICON as {(width, height): [(r, g, b, a), ...]}."""
    d = xdisplay.Display(display_name)
    try:
        value = d.create_resource_object("window", int(window)).get_full_property(
            d.intern_atom("_NET_WM_ICON"), Xatom.CARDINAL)
    finally:
        d.close()
    data = list(value.value) if value else []
    icons = {}
    while len(data) >= 2:
        w, h = data[0], data[1]
        pixels = data[2:2 + w * h]
        icons[(w, h)] = [((p >> 16) & 255, (p >> 8) & 255, p & 255, (p >> 24) & 255)
                         for p in pixels]
        data = data[2 + w * h:]
    return icons


def installed_games(prefix):
    """The installed game's processes in the Wine prefix (Wine names them by the exe)."""
    found = []
    for proc in Path("/proc").iterdir():
        try:
            args = (proc / "cmdline").read_bytes()
            env = (proc / "environ").read_bytes().split(b"\0")
        except OSError:
            continue
        if b"\\Programs\\Velmora\\velmora.exe" in args and \
                f"WINEPREFIX={prefix}".encode() in env:
            found.append(args.replace(b"\0", b" ").decode(errors="replace"))
    return found


def play_from_shortcut(player, keys=(), through_shell=True):
    """Starts the game from its shortcut, types the keys, closes the window as its close box
    does; the window's icons. Through the shell, as Explorer starts it (`start` opens the .lnk
    with ShellExecute; it returns at once, so the game's status is not known), or as the
    shortcut says (its target, arguments and working folder), which gives the status."""
    log = player.session.dir / "shortcut-game.log"
    if through_shell:
        starter = player.session.start(["start", player.session.path(player.shortcut)],
                                       player.session.dir, log)
        assert wait_status(starter, 60) == 0, f"start: {log.read_text(errors='replace')}"
        game = None
    else:
        target, strings = read_shortcut(player.shortcut)
        args = re.fullmatch(r'--dir "(.+)"', strings["arguments"]).group(1)
        game = player.session.start([target, "--dir", args], player.unix(strings["working"]),
                                    log)
    try:
        found = wait_until(lambda: player.x.visible() or (game and game.poll() is not None), 600,
                           0.1)
        assert found and found is not True, f"the shortcut opened no window: " \
            f"{log.read_text(errors='replace')}"
        window = found[0]
        assert wait_until(lambda: all((player.world / n).exists() for n in WORLD), 30), \
            f"no world in {player.world}: {sorted(player.world_files())}"
        icons = x_icons(player.session.display, window)
        for key in keys:
            before = (player.world / "data.kx_ini").read_bytes()
            player.x.xdotool("windowfocus", "--sync", window, "key", key)
            assert wait_until(lambda: (player.world / "data.kx_ini").read_bytes() != before, 20), \
                f"the key {key} moved nothing"
        player.x.close(window)
        if game is not None:
            status = wait_status(game, 30)
            assert status == 0, f"the game from the shortcut ended with {status}: " \
                f"{log.read_text(errors='replace')}"
        prefix = player.session.vars["WINEPREFIX"]
        assert wait_until(lambda: not installed_games(prefix), 30), \
            f"the game still runs after its close box: {installed_games(prefix)}"
        return icons
    finally:
        if game is not None:
            game.kill()
            game.wait()


@pytest.fixture(scope="module")
def played(installed):
    installed.icons = play_from_shortcut(installed, keys=("d",))
    installed.world_after_play = installed.world_files()
    return installed


def test_the_shortcut_starts_the_game_in_local_app_data_velmora_made_for_it(played):
    files = played.world_after_play
    # The world, the folder's lock, the store's two save journals and its temporaries' folder,
    # empty between saves; nothing else.
    assert sorted(files) == sorted(WORLD + ["velmora.lock", ".velmora-journal-0",
                                            ".velmora-journal-1", ".velmora-temporaries"]), \
        sorted(files)
    assert not any((played.world / ".velmora-temporaries").iterdir())
    # D moved the view one cell right from the first start's 9 9.
    assert files["data.kx_ini"] == b"10 9\r\n0 0 50", files["data.kx_ini"]
    assert sorted(p.name for p in played.program.iterdir()) == INSTALLED, \
        "the game wrote into its program folder"


def test_the_window_under_wine_carries_the_games_icon(played):
    assert played.icons, "the game's window has no _NET_WM_ICON under Wine"
    for (w, h), pixels in played.icons.items():
        present = [c for c in ICON_COLOURS if any(p[:3] == c and p[3] == 255 for p in pixels)]
        assert present == ICON_COLOURS, f"the {w} x {h} icon lacks the game's colours"


# --- Upgrade and uninstall.

@pytest.fixture(scope="module")
def upgraded(played, build):
    """A newer version's installer (the same files and upgrade code, a higher version), made by
    scripts/make-msi as scripts/build-windows makes the release's."""
    major, minor, patch = map(int, build["version"].split("."))
    newer = f"{major}.{minor}.{patch + 1}"
    msi = played.session.dir / f"velmora-{newer}-win64.msi"
    run([ROOT / "scripts/make-msi", build["game"] / "msi-stage", build["ico"], newer, msi])
    played.msiexec("/i", msi)
    played.newer, played.newer_msi = newer, msi
    return played


def test_a_newer_version_replaces_the_program_in_place_and_the_world_plays_on(upgraded):
    entries = upgraded.entries()
    assert [v.get("DisplayVersion") for v in entries.values()] == [upgraded.newer], \
        f"installed apps after the upgrade: {entries}"
    assert sorted(p.name for p in upgraded.program.iterdir()) == INSTALLED
    assert upgraded.shortcut.is_file(), "the upgrade lost the shortcut"
    assert upgraded.world_files() == upgraded.world_after_play, "the upgrade touched the world"
    play_from_shortcut(upgraded, keys=("d",), through_shell=False)
    assert (upgraded.world / "data.kx_ini").read_bytes() == b"11 9\r\n0 0 50", \
        "the upgraded game did not go on from the world that was left"


def test_msiexec_x_removes_program_shortcut_and_entry_and_leaves_the_world(upgraded):
    world = upgraded.world_files()
    upgraded.msiexec("/x", upgraded.newer_msi)
    assert not upgraded.program.exists(), \
        f"left in the program folder: {sorted(p.name for p in upgraded.program.iterdir())}"
    assert not upgraded.shortcut.exists(), "the Start menu shortcut is still there"
    assert upgraded.entries() == {}, "installed apps still lists Velmora"
    gone = upgraded.wine("reg", "query", r"HKCU\Software\Velmora", check=False)
    assert gone.returncode != 0, f"HKCU\\Software\\Velmora is still there: {gone.stdout}"
    assert upgraded.world_files() == world, "the uninstall touched the world"


def test_the_readme_says_where_each_way_of_playing_keeps_the_world(build):
    readme = (build["game"] / "msi-stage/README.txt").read_bytes()
    assert readme.count(b"\n") == readme.count(b"\r\n"), "README.txt is not in CR LF"
    text = readme.decode()
    assert "%LOCALAPPDATA%\\Velmora" in text and "own folder" in text, text
