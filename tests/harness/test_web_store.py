"""test_web_store.py: the browser's world store (site/world_store.js) in headless Chromium: large
worlds stored straight into the page's IndexedDB, a world of the old build's store, Export and
Import of a large world, the browser killed with SIGKILL in the middle of a session, and what the
page says of the world's keeping. The Linux game of this build is the reference, as in test_web.py,
whose site, server and pages it uses.
"""
import base64
import os
import random
import signal
import time
import zipfile

import pytest

from conftest import wait_until
from test_web import Page, browser_missing, canvas_becomes, linux_frame, linux_replay, play, \
    recorded, recording_lines, sent_at_once, server, session_commands, site, world_becomes, \
    pages  # noqa: F401

pytestmark = pytest.mark.skipif(browser_missing() is not None, reason=str(browser_missing()))

# Puts records straight into the world's database (the page made it on its first start): the
# variants' bytes (base64) once, then [name, variant] pairs, in one transaction.
PUT_RECORDS = """
const [variants, names, done] = [arguments[0], arguments[1], arguments[arguments.length - 1]];
const bytes = variants.map(v => Uint8Array.from(atob(v), c => c.charCodeAt(0)));
const open = indexedDB.open('velmora-world');
open.onerror = () => done(String(open.error));
open.onsuccess = () => {
    const db = open.result;
    const write = db.transaction('files', 'readwrite');
    const files = write.objectStore('files');
    for (const pair of names) files.put(bytes[pair[1]], pair[0]);
    write.oncomplete = () => { db.close(); done('stored'); };
    write.onabort = () => { db.close(); done(String(write.error)); };
};
"""

# Makes the old build's store: emscripten's IDBFS database "/world", version 21, its store
# FILE_DATA with the timestamp index, the folder's record and one record per file.
MAKE_OLD_STORE = """
const [files, done] = [arguments[0], arguments[arguments.length - 1]];
const open = indexedDB.open('/world', 21);
open.onupgradeneeded = () => {
    const store = open.result.createObjectStore('FILE_DATA');
    store.createIndex('timestamp', 'timestamp', {unique: false});
};
open.onerror = () => done(String(open.error));
open.onsuccess = () => {
    const db = open.result;
    const write = db.transaction('FILE_DATA', 'readwrite');
    const store = write.objectStore('FILE_DATA');
    const now = new Date();
    store.put({timestamp: now, mode: 16877}, '/world');
    for (const name of Object.keys(files)) {
        const contents = Uint8Array.from(atob(files[name]), c => c.charCodeAt(0));
        store.put({timestamp: now, mode: 33188, contents}, '/world/' + name);
    }
    write.oncomplete = () => { db.close(); done('stored'); };
    write.onabort = () => { db.close(); done(String(write.error)); };
};
"""

# Counts the world's write transactions that completed (a command's is one).
COUNT_STORED = """
window.velmoraStored = 0;
{
    const openTransaction = IDBDatabase.prototype.transaction;
    IDBDatabase.prototype.transaction = function (stores, mode, ...rest) {
        const made = openTransaction.call(this, stores, mode, ...rest);
        if (mode === 'readwrite' && this.name === 'velmora-world' &&
            [].concat(stores).includes('files'))
            made.addEventListener('complete', () => { window.velmoraStored += 1; });
        return made;
    };
}
"""


def random_blocks(seed, count):
    """Distinct block files' bytes in the game's layout (81 lines of three 0/1 values)."""
    chance = random.Random(seed)
    blocks = []
    for _ in range(count):
        lines = []
        for _ in range(81):
            mine = chance.random() < 0.15
            state = chance.choice(["0 0", "0 0", "1 0", "0 1"])
            if state == "1 0" and mine:
                state = "0 1"
            lines.append(f"{state} {int(mine)}\n")
        blocks.append("".join(lines).encode())
    return blocks


def large_world(blocks_wide, seed=5):
    """A world of blocks_wide x blocks_wide blocks around the origin, of a few variants, and a
    progress file: (variants, [name, variant] pairs, name -> bytes)."""
    variants = random_blocks(seed, 16) + [b"9 9\n0 0 50"]
    half = blocks_wide // 2
    pairs = [[f"{x},{y}.kx_block", (x * 7 + y * 3) % 16]
             for x in range(-half, blocks_wide - half) for y in range(-half, blocks_wide - half)]
    pairs.append(["data.kx_ini", 16])
    return variants, pairs, {name: variants[k] for name, k in pairs}


def put_world(page, variants, pairs):
    said = page.driver.execute_async_script(
        PUT_RECORDS, [base64.b64encode(v).decode() for v in variants], pairs)
    assert said == "stored", said


def on_other_document(page):
    """Leaves the game for a plain document of the same origin (the game's database then has no
    page open on it)."""
    page.driver.get(page.url + "fflate-LICENSE.txt")


def test_a_seeded_session_on_a_world_of_thousands_of_blocks_leaves_the_linux_games_files(
        pages, tmp_path):
    """A world of 3,025 blocks around the origin, stored straight into IndexedDB: after a seeded
    session of clicks, drags and keys the whole database is the folder the Linux game leaves
    after the same commands on the same files, and the reload's first frame is the Linux one."""
    page = pages()
    page.first_frame()
    variants, pairs, files = large_world(55)
    put_world(page, variants, pairs)
    page.driver.refresh()
    page.driver.set_script_timeout(120)
    canvas_becomes(page, linux_frame(tmp_path, "large", files), "the large world's first frame")
    lines = []
    for command in session_commands(seed=27, count=12):
        play(page, command)
        lines += recording_lines(command)
    # The replay lays only the files the game reads into its folder: the rest stay as they were.
    linux = {**files, **linux_replay(tmp_path / "played", lines, files)}
    assert len(linux) > 3025 and linux != files
    web = world_becomes(page, linux, limit=30)
    assert web == linux, f"{len(web)} files against {len(linux)}; " \
        f"{[n for n in sorted(set(web) | set(linux)) if web.get(n) != linux.get(n)][:10]} differ"


def test_a_world_of_the_old_store_is_brought_over_and_plays_on(server, tmp_path):
    """A profile whose world is in the old build's store (IDBFS's database /world): the first start
    shows that world, the Linux game's first frame for its files, and a session plays on from it
    as the Linux game does; the old database is left as it was."""
    start = linux_replay(tmp_path / "start", [])
    moved = session_commands(seed=41, count=6)
    lines = []
    for command in moved:
        lines += recording_lines(command)
    old_world = linux_replay(tmp_path / "old", lines)
    assert old_world != start, "the session left the world as a first start makes it"
    page = Page(server.url + "fflate-LICENSE.txt", tmp_path / "profile")
    try:
        said = page.driver.execute_async_script(
            MAKE_OLD_STORE, {n: base64.b64encode(b).decode() for n, b in old_world.items()})
        assert said == "stored", said
        page.driver.get(recorded(server.url))
        canvas_becomes(page, linux_frame(tmp_path, "old-frame", old_world),
                       "the old store's world's first frame", limit=20)
        assert page.world() == old_world
        more = session_commands(seed=42, count=6)
        for command in more:
            play(page, command)
            lines += recording_lines(command)
        linux = linux_replay(tmp_path / "played", lines)
        assert world_becomes(page, linux) == linux
        page.driver.refresh()
        page.first_frame()
        assert page.world() == linux, "the old store's world came back over the new one"
        old_left = page.driver.execute_async_script("""
            const done = arguments[0];
            const open = indexedDB.open('/world');
            open.onsuccess = () => {
                const read = open.result.transaction('FILE_DATA').objectStore('FILE_DATA');
                const keys = read.getAllKeys();
                keys.onsuccess = () => done(keys.result.length);
            };""")
        assert old_left == len(old_world) + 1
    finally:
        page.quit()


def exported_zip(page, downloads):
    page.driver.execute_cdp_cmd("Page.setDownloadBehavior",
                                {"behavior": "allow", "downloadPath": str(downloads)})
    page.driver.find_element("id", "export").click()
    exported = downloads / "velmora-world.zip"
    assert wait_until(lambda: exported.exists() and zipfile.is_zipfile(exported), 120, step=0.2), \
        f"no zip downloaded: {list(downloads.iterdir())}"
    return exported


def test_export_and_import_round_trip_a_large_world_byte_for_byte(pages, tmp_path):
    """A world of 22,500 blocks (more than a page reads at once) exports to a zip of exactly its
    files, with its progress on the page; a fresh profile imports that zip, whole, and its
    database then holds the same bytes; the game starts in it as the Linux game does."""
    from test_web import _alert, import_zip, status_line
    page = pages()
    page.first_frame()
    variants, pairs, files = large_world(150, seed=9)
    put_world(page, variants, pairs)
    page.driver.refresh()
    page.first_frame()
    page.driver.set_script_timeout(300)
    said = []
    page.js("""new MutationObserver(() => window.velmoraSaid.push(
                   document.getElementById('world-status').textContent))
               .observe(document.getElementById('world-status'), {childList: true});
               window.velmoraSaid = [];""")
    downloads = tmp_path / "downloads"
    downloads.mkdir()
    exported = exported_zip(page, downloads)
    with zipfile.ZipFile(exported) as zip_file:
        unzipped = {info.filename: zip_file.read(info) for info in zip_file.infolist()}
    assert unzipped == files, "the exported zip holds other files than the world's"
    said = page.js("return window.velmoraSaid")
    assert any(s.startswith("Exporting:") for s in said) and said[-1] == \
        f"Exported {len(files)} files.", said[-5:]

    other = pages()
    other.first_frame()
    other.driver.set_script_timeout(300)
    other.js("window.velmoraBeforeImport = true")
    import_zip(other, exported)
    wait_until(lambda: _alert(other), 120, step=0.2).accept()
    assert wait_until(lambda: other.js("return !window.velmoraBeforeImport"), 120), \
        f"the page did not start again after the import: {status_line(other)}"
    other.first_frame()
    assert other.world() == files
    canvas_becomes(other, linux_frame(tmp_path, "imported", files), "the imported world")


def browser_pid(page):
    """The Chromium that chromedriver started for the page (its child)."""
    driver_pid = page.driver.service.process.pid
    children = []
    for task in os.listdir(f"/proc/{driver_pid}/task"):
        with open(f"/proc/{driver_pid}/task/{task}/children") as listing:
            children += [int(p) for p in listing.read().split()]
    for pid in children:
        with open(f"/proc/{pid}/cmdline", "rb") as line:
            if b"chrom" in line.read().split(b"\0")[0]:
                return pid
    raise AssertionError(f"no Chromium under chromedriver {driver_pid}")


def killed(page, browser):
    """Kills the page's Chromium with SIGKILL, then lets its chromedriver go."""
    os.kill(browser, signal.SIGKILL)
    try:
        page.driver.quit()
    except Exception:  # noqa: BLE001 (the browser is gone: chromedriver says so its own way)
        pass
    page.driver.service.stop()


def test_chromium_killed_at_random_instants_keeps_some_commands_whole_state(server, tmp_path):
    """Chromium with its profile on disk, killed with SIGKILL at a random instant while a seeded
    session plays, then started again on the same profile, over and over: the world is always the
    Linux game's after some number of the commands sent, never fewer than those whose transaction
    had completed, never parts of two."""
    commands = session_commands(seed=77, count=30)
    lines, states = [], [linux_replay(tmp_path / "state-0", [])]
    for number, command in enumerate(commands, 1):
        lines += recording_lines(command)
        states.append(linux_replay(tmp_path / f"state-{number}", lines))
    changes = [k for k in range(1, len(states)) if states[k] != states[k - 1]]
    profile = tmp_path / "profile"
    chance = random.Random(2026)
    at, rounds = 0, 0
    landed = {"in flight, kept": 0, "in flight, lost": 0}
    while at < len(commands) and rounds < 16:
        rounds += 1
        page = Page(server.url, profile, scripts=(COUNT_STORED,))
        page.first_frame()
        world = page.world()
        matching = [k for k, state in enumerate(states) if state == world and k >= at]
        assert matching, f"round {rounds}: the world is no command's whole state at or after " \
            f"command {at}"
        at = min(matching)
        stored = page.js("return window.velmoraStored")
        # A few commands, then one more and the kill a few milliseconds after it, without a word
        # with the page in between: the kill lands before that command, inside its transaction
        # or after it. Those before it are counted as stored once their transactions completed.
        browser = browser_pid(page)
        sent = at
        for _ in range(chance.randint(0, 2)):
            if sent < len(commands) - 1:
                play(page, commands[sent])
                sent += 1
        wait_until(lambda: page.js("return window.velmoraStored") - stored >=
                   len([k for k in changes if at < k <= sent]), 5)
        completed = page.js("return window.velmoraStored") - stored
        # The last command's events go out without waiting for the game: the kill may land before
        # the game takes them. (They are one command's, so no later command can bunch with them.)
        sent_at_once(page, commands[sent])
        sent += 1
        time.sleep(chance.uniform(0, 0.006))
        killed(page, browser)
        # The commands of this round that write: the world holds the first `completed` of them.
        writing = [k for k in changes if at < k <= sent]
        assert completed <= len(writing), f"{completed} transactions for {len(writing)} commands"
        least = writing[completed - 1] if completed else at
        page = Page(server.url, profile)
        try:
            page.first_frame()
            world = page.world()
        finally:
            page.quit()
        matching = [k for k in range(least, sent + 1) if states[k] == world]
        assert matching, f"round {rounds}: after commands {at}..{sent} sent and {completed} " \
            f"stored, the world is not the state after any of commands {least}..{sent}"
        landed["in flight, kept" if states[sent] == world else "in flight, lost"] += 1
        at = max(matching)
    print(f"{rounds} kills: {landed}; the world reached command {at} of {len(commands)}")
    assert rounds >= 10


def test_the_page_asks_to_keep_the_world_once_played_and_tells_a_vanished_world(server, tmp_path):
    """persist() both ways: granted (DevTools' durableStorage), the page says the world is kept for
    good after the first command; refused, it says nothing before a command and the hint after.
    A world whose database is gone is told apart from a first visit."""
    click = [("move", 100, 100, "-"), ("down", 100, 100, "left"), ("up", 100, 100, "left")]
    for granted in (True, False):
        page = Page(server.url, tmp_path / f"profile-{granted}")
        try:
            if granted:
                page.driver.execute_cdp_cmd("Browser.grantPermissions", {
                    "origin": server.url.rstrip("/"), "permissions": ["durableStorage"]})
            page.first_frame()
            kept = lambda: page.js("return document.getElementById('world-kept').textContent")
            status = page.js("return document.getElementById('world-status').textContent")
            assert status == "", f"a first visit said: {status!r}"
            # Time for the page to have asked, were it to ask before the player played.
            time.sleep(0.5)
            assert kept() == "", "the page asked before the player played"
            play(page, click)
            said = wait_until(kept, 10)
            persisted = page.driver.execute_async_script(
                "navigator.storage.persisted().then(arguments[0])")
            assert persisted is granted
            if granted:
                assert said == "This browser keeps the world for good.", said
            else:
                assert said.startswith("This browser may clear the world") and \
                    "export" in said and "home screen" in said, said
            if granted:
                continue
            # The world's database gone (as a browser clears it), the other storage kept.
            on_other_document(page)
            deleted = page.driver.execute_async_script("""
                const done = arguments[0];
                const request = indexedDB.deleteDatabase('velmora-world');
                request.onsuccess = () => done('deleted');
                request.onerror = () => done(String(request.error));
                request.onblocked = () => done('blocked');""")
            assert deleted == "deleted", deleted
            page.driver.get(recorded(server.url))
            page.first_frame()
            said = wait_until(lambda: page.js(
                "return document.getElementById('world-status').textContent"), 10)
            assert said.startswith("The world this browser kept is gone"), said
        finally:
            page.quit()


# Scripts run before the page's own: a browser without the storage API, or with no persist() in
# it (older Safari, this WebKitGTK's MiniBrowser); Safari on an iPhone, in a tab or started
# from the Home Screen.
NO_STORAGE = "delete Navigator.prototype.storage;"
NO_PERSIST = "delete StorageManager.prototype.persist;"
IPHONE = """Object.defineProperty(Navigator.prototype, 'userAgent', {get: () =>
    'Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 ' +
    '(KHTML, like Gecko) Version/17.5 Mobile/15E148 Safari/604.1'});"""
HOME_SCREEN_APP = IPHONE + \
    "Object.defineProperty(Navigator.prototype, 'standalone', {get: () => true});"


@pytest.mark.parametrize("what, scripts, languages, says, home_screen", [
    ("no storage API", (NO_STORAGE,), None,
     ("This browser may clear the world", "Export world"), False),
    ("a storage API without persist()", (NO_PERSIST,), None,
     ("This browser may clear the world", "Export world"), False),
    ("Safari on an iPhone, in Chinese", (NO_STORAGE, IPHONE), "zh-CN,zh",
     ("这个浏览器可能清除这个世界", "导出世界"), True),
    ("Safari on an iPhone, in English", (NO_STORAGE, IPHONE), None,
     ("This browser may clear the world", "Export world"), True),
    ("the game on an iPhone's Home Screen", (NO_STORAGE, HOME_SCREEN_APP), None,
     ("This browser may clear the world", "Export world"), False),
])
def test_where_the_browser_cannot_be_asked_to_keep_the_world_the_page_says_it_may_be_cleared(
        server, tmp_path, what, scripts, languages, says, home_screen):
    """Chromium with its storage API taken away before the page's scripts run: nothing is said
    before the player plays; once a command is stored, that the browser may clear the world,
    naming Export world, in the page's language; on an iPhone's Safari, in a tab, also that the
    Home Screen keeps it (not once the game runs from there)."""
    page = Page(server.url, tmp_path / "profile", languages=languages, scripts=scripts)
    try:
        page.first_frame()
        assert page.js("return !!(navigator.storage && navigator.storage.persist)") is False

        def kept():
            return page.js("return document.getElementById('world-kept').textContent")
        assert kept() == "", f"{what}: the page spoke before the player played: {kept()!r}"
        # The start's files stored, then a key's command: its new progress file shows it stored.
        before = wait_until(lambda: (lambda w: w if "data.kx_ini" in w else None)(page.world()), 10)
        assert before, f"{what}: the start stored no world"
        play(page, [("key", "D")])
        assert wait_until(lambda: page.world() != before, 10), f"{what}: the key was not stored"
        said = wait_until(kept, 10)
        assert said.startswith(says[0]) and says[1] in said, f"{what}: {said!r}"
        assert (("Home Screen" in said or "主屏幕" in said) == home_screen), f"{what}: {said!r}"
    finally:
        page.quit()


# The incoming store's record count and the staging marker, [count, marker or null].
READ_STAGING = """
const done = arguments[arguments.length - 1];
const open = indexedDB.open('velmora-world');
open.onsuccess = () => {
    const db = open.result;
    const read = db.transaction(['incoming', 'about']);
    const count = read.objectStore('incoming').count();
    const marker = read.objectStore('about').get('staging');
    read.oncomplete = () => { db.close(); done([count.result, marker.result ?? null]); };
};
"""

# Records laid into the incoming store without the marker, as no page of this build lays them.
PUT_UNMARKED = """
const done = arguments[arguments.length - 1];
const open = indexedDB.open('velmora-world');
open.onsuccess = () => {
    const db = open.result;
    const write = db.transaction('incoming', 'readwrite');
    write.objectStore('incoming').put(new Uint8Array([57]), '7,7.kx_block');
    write.oncomplete = () => { db.close(); done('stored'); };
};
"""


def test_staging_an_import_is_marked_and_the_start_reads_the_mark_not_the_store(pages):
    """Files an import lays aside come with the staging marker; a start after an import the page
    left unfinished clears them by the marker, and the world plays on as it was; replacing the
    world takes the marker away in its own transaction. The start never looks into the incoming
    store itself: records there without the marker stay until the next import clears them."""
    page = pages()
    page.first_frame()
    world = page.world()

    def stage():
        return page.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "Module.worldStore.stageIncoming([{name: '0,5.kx_block',"
            " bytes: new Uint8Array([48, 32, 48])}]).then(() => done('staged'), e => done(String(e)));")
    assert stage() == "staged"
    assert page.driver.execute_async_script(READ_STAGING) == [1, 1]
    page.driver.refresh()
    page.first_frame()
    assert page.driver.execute_async_script(READ_STAGING) == [0, None], \
        "the start left an unfinished import's files laid aside"
    assert page.world() == world

    assert page.driver.execute_async_script(PUT_UNMARKED) == "stored"
    page.driver.refresh()
    page.first_frame()
    assert page.driver.execute_async_script(READ_STAGING) == [1, None], \
        "the start looked into the incoming store"

    assert page.driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "Module.worldStore.clearIncoming().then(() => done('cleared'));") == "cleared"
    assert stage() == "staged"
    assert page.driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "Module.worldStore.replaceByIncoming().then(() => done('replaced'), e => done(String(e)));"
    ) == "replaced"
    assert page.driver.execute_async_script(READ_STAGING) == [0, None]
    assert page.world() == {"0,5.kx_block": b"0 0"}
