"""test_windows_game.py: the Windows game under Wine, played side by side with the Linux game, each
on a virtual X server of its own, with real pointer and key input (xdotool), judged by the files
they leave:
- first start: the same nine block files and progress file (CR LF line ends on Windows);
- a seeded session of clicks, drags and W/A/S/D, the folders compared after every command;
- the close box ends both with status 0, and a restart resumes: same files, same first frame;
- a second copy in the same folder shows the already-running box and ends with status 1;
- kill -9 in the middle of a burst of commands leaves only whole files, and the game resumes.
One Wine session serves the whole module; the tests run in file order on the same two games."""
import hashlib
import random
import re
import signal
import subprocess
import threading
import time

import pytest
from Xlib.error import XError

from conftest import BUILD, XSession, differing_pixels, run, wait_until
from velmora import glow_at, glow_probe, save_in_flight, start_logged
from wine import X, WineSession, need_wine, wait_status, windows_build

# The Windows game keeps one more file in its folder, the one it locks against a second copy. It
# is never written.
WINDOWS_LOCK = "velmora.lock"
# Its store writes a save's new files in a folder of their own before they take their names.
TEMPORARIES = ".velmora-temporaries"
SIDES = ("win", "lin")


@pytest.fixture(scope="module")
def zip_file():
    need_wine()
    return windows_build("velmora")


@pytest.fixture(scope="module")
def wine(zip_file):
    session = WineSession()
    yield session
    session.stop()


@pytest.fixture(scope="module")
def linux_display():
    """The Linux game's own X server, the same size as Wine's."""
    session = XSession("640x480")
    yield session
    session.stop()


class Side:
    """One side of the match: its display, its folder, how it starts the game, its game and its
    window."""

    def __init__(self, name, display, folder, launch):
        self.name, self.x, self.folder, self.launch = name, X(display), folder, launch
        self.folder.mkdir()
        self.process = self.window = None
        self.started = []
        self.probe = None  # where the last command left the pointer

    def start(self, log):
        process = self.launch(log)
        self.started.append(process)
        return process

    def start_game(self):
        """Starts the side's game and waits for its window."""
        log = self.folder.parent / f"{self.name}-game.log"
        self.process = self.start(log)
        self.window = self.x.find(self.process)
        assert self.window, f"{self.name}: no window named Velmora (status " \
            f"{self.process.poll()}): {log.read_text(errors='replace')}"
        size = self.x.size(self.window)
        assert size == "270 x 330", f"{self.name}: the window is {size}, not 270 x 330"

    def close_game(self):
        """Closes the game's window as a close box does; the game must end with status 0."""
        self.x.close(self.window)
        status = wait_status(self.process, 20)
        assert status == 0, f"{self.name}: after the close box the game's status is " \
            f"{'running' if status is None else status}"
        self.process = None

    def command(self, words, check=True):
        """"click BUTTON X Y", "drag BUTTON X1 Y1 X2 Y2" or "key K", in window pixels; xdotool
        buttons are 1 left, 2 middle, 3 right. Keys go where the player's typing goes: to the
        window that has the focus. A click or a drag ends with the pointer moved on to a crossing
        of the grid away from the command's places (glow_probe), which the glow lights once the
        game has read the command's every pointer event: that point, None for a key."""
        w = self.window
        probe = None
        if words[0] in ("click", "drag"):
            # Away from the command's places, from where the last command left the glow and from
            # where the pointer is now.
            places = [(int(words[i]), int(words[i + 1])) for i in range(2, len(words), 2)]
            here = self.x.window(w).query_pointer()
            probe = glow_probe(places + [(here.win_x, here.win_y)] +
                               ([self.probe] if self.probe else []))
            self.probe = probe
        if words[0] == "click":
            args = ["mousemove", "--window", w, "--", words[2], words[3], "click", words[1]]
        elif words[0] == "drag":
            args = ["mousemove", "--window", w, "--", words[2], words[3], "mousedown", words[1],
                    "mousemove", "--window", w, "--", words[4], words[5], "mouseup", words[1]]
        else:
            args = ["windowfocus", "--sync", w, "key", words[1]]
        if probe:
            args += ["mousemove", "--window", w, "--", *probe]
        self.x.xdotool(*args, check=check)
        return probe

    def taken(self, words, probe, progress_before):
        """The game has taken the command and its save, if any, is whole in the folder: a key's
        move is in the progress file; after a click or a drag the glow lights the probe's
        crossing (the command's release was read, and with it its save done, frames before)."""
        if save_in_flight(self.folder):
            return False
        if words[0] == "key":
            try:
                return self.progress() == after_key(progress_before, words[1])
            except FileNotFoundError:
                return False
        return glow_at(self.picture(), probe)

    def files(self):
        """The folder's names, but the store's journals: the game's own, whose bytes hold each
        system's line ends; and on Windows what the temporaries' folder holds, by its path."""
        names = [p.name for p in self.folder.iterdir()
                 if not p.name.startswith(".velmora-journal-") and p.name != TEMPORARIES]
        if (self.folder / TEMPORARIES).is_dir():
            names += [f"{TEMPORARIES}/{p.name}" for p in (self.folder / TEMPORARIES).iterdir()]
        return sorted(names)

    def values(self):
        """The folder's files with their contents, CR LF made LF: what both games must agree on.
        A file replaced while it is read shows as missing; the waits read again."""
        found = []
        for name in self.files():
            if name == WINDOWS_LOCK:
                continue
            try:
                found.append((name, (self.folder / name).read_bytes().replace(b"\r", b"")))
            except FileNotFoundError:
                found.append((name, None))
        return found

    def stamps(self):
        """Names, sizes and times of the folder's files, and their bytes: what "untouched"
        means. A temporary file of a save may vanish while it is read."""
        found = []
        for name in self.files():
            try:
                path = self.folder / name
                stat = path.stat()
                found.append((name, stat.st_size, stat.st_mtime_ns,
                              hashlib.sha256(path.read_bytes()).hexdigest()))
            except FileNotFoundError:
                continue
        return found

    def progress(self):
        return (self.folder / "data.kx_ini").read_text().replace("\r", "")

    def picture(self, window=None):
        return self.x.picture(window or self.window)

    def settled_picture(self):
        """The window's picture once it has settled: two reads a moment apart that agree."""
        previous = self.picture()
        for _ in range(50):
            time.sleep(0.1)
            now = self.picture()
            if differing_pixels(previous, now) == 0:
                return now
            previous = now
        raise AssertionError(f"{self.name}: the window's picture did not settle")

    def whole(self):
        """What is not whole: block files are 81 lines "r f m" of 0s and 1s; the progress file
        two lines, view then centre block and score. On Windows every line ends in CR LF (the
        last one of the progress file has no line end at all); on Linux in LF."""
        cr = b"\r" if self.name == "win" else b""
        size = 567 if self.name == "win" else 486
        blocks = sorted(self.folder.glob("*.kx_block"))
        progress = self.folder / "data.kx_ini"
        if not progress.exists():
            return "no data.kx_ini"
        if len(blocks) < 9:
            return f"only {len(blocks)} block files"
        for block in blocks:
            data = block.read_bytes()
            bad = [line for line in data.split(b"\n")[:-1]
                   if not re.fullmatch(rb"[01] [01] [01]" + cr, line)]
            if bad or not data.endswith(b"\n"):
                return f"{block.name} holds the line {(bad or [data[-8:]])[0]!r}"
            if len(data) != size:
                return f"a block file is not {size} bytes: {len(data)} {block.name}"
        data = progress.read_bytes()
        if not re.fullmatch(rb"(1[0-8]|[0-9]) (1[0-8]|[0-9])" + cr + rb"\n-?[0-9]+ -?[0-9]+ "
                            rb"-?[0-9]+", data):
            return f"data.kx_ini is not whole: {data!r}"
        return None

    def kill(self):
        for process in self.started:
            if process.poll() is None:
                process.kill()
                process.wait()


class Match:
    """The two sides, and what the tests after one another need of what came before."""

    def __init__(self, sides):
        self.sides = sides
        self.left_with = {}
        self.box = {}

    def __iter__(self):
        return iter(self.sides.values())

    def __getitem__(self, name):
        return self.sides[name]

    def settle(self, before):
        """Waits until both folders hold the same values, changed from `before`, and neither
        game's save is half-way. A first start under Wine on a loaded machine can take long: a
        minute is a guard, not a time it should take."""
        wait_until(lambda: (lambda lin, win: lin == win and lin != before)(
            self["lin"].values(), self["win"].values()) and
            not any(save_in_flight(side.folder) for side in self), 60)

    def compare(self, what):
        """Both folders hold the same files with the same values, each whole in its side's line
        ends; the lock file is there and empty."""
        lin, win = self["lin"].values(), self["win"].values()
        if lin != win:
            only = [(n, v) for n, v in lin if (n, v) not in win][:2], \
                [(n, v) for n, v in win if (n, v) not in lin][:2]
            raise AssertionError(f"after {what}: the folders differ; Linux alone has "
                                 f"{only[0]}, Windows alone {only[1]}")
        for side in self:
            problem = side.whole()
            assert problem is None, f"after {what}: {side.name}: {problem}"
        lock = self["win"].folder / WINDOWS_LOCK
        assert lock.is_file() and lock.stat().st_size == 0, \
            f"after {what}: {WINDOWS_LOCK} is missing or was written"

    def play(self, *words):
        """Plays one command on both sides and compares the folders once each game has taken it
        (Side.taken): the next command's input is sent only then, so that a key can never be
        read before the release of a click still queued, and a command that changes no file is
        seen taken all the same."""
        progress = {side.name: side.progress() for side in self}
        probes = {side.name: side.command(words) for side in self}
        for side in self:
            # A minute is a guard for a loaded machine, not a time a command should take.
            assert wait_until(lambda: side.taken(words, probes[side.name], progress[side.name]),
                              60), f"{side.name}: {' '.join(words)} was not taken (progress " \
                f"{side.progress()!r}, the save {'still' if save_in_flight(side.folder) else 'not'}" \
                " in flight)"
        self.compare(" ".join(words))


@pytest.fixture(scope="module")
def match(wine, zip_file, linux_display):
    work = wine.dir
    run(["cmake", "-E", "tar", "xf", zip_file], cwd=work)
    exes = list(work.glob("velmora-*-win64/velmora.exe"))
    assert exes, f"no velmora.exe in {zip_file}"
    windows_exe = wine.path(exes[0])
    print(f"fresh Wine prefix made in {wine.boot_seconds} s")

    def launch_windows(log):
        return wine.start([windows_exe], sides["win"].folder, log)

    def launch_linux(log):
        return start_logged([BUILD / "game/velmora"], sides["lin"].folder, linux_display.env(),
                            log)
    sides = {"win": Side("win", wine.display, work / "windows-folder", launch_windows),
             "lin": Side("lin", linux_display.name, work / "linux-folder", launch_linux)}
    made = Match(sides)
    yield made
    for side in made:
        side.kill()


def after_key(progress, key):
    """The view, the centre block and the score after one key, by the scrolling rule: a view
    that would reach the edge of the nine blocks moves to the next centre block."""
    vx, vy, cx, cy, score = map(int, progress.split())
    vx += {"a": -1, "d": 1}.get(key, 0)
    vy += {"w": -1, "s": 1}.get(key, 0)
    if vy <= 2:
        vy, cy = vy + 9, cy - 1
    if vy > 18:
        vy, cy = vy - 9, cy + 1
    if vx <= 2:
        vx, cx = vx + 9, cx - 1
    if vx > 18:
        vx, cx = vx - 9, cx + 1
    return f"{vx} {vy}\n{cx} {cy} {score}"


def test_the_first_start_writes_the_same_nine_blocks_and_progress_file_as_linux(match):
    for side in match:
        side.start_game()
    match.settle([])
    match.compare("the first start")
    win = match["win"]
    files = [n for n in win.files() if n != WINDOWS_LOCK]
    assert len(files) == 10, f"the first start left {len(files)} files: {win.files()}"
    for x in (-1, 0, 1):
        for y in (-1, 0, 1):
            assert (win.folder / f"{x},{y}.kx_block").is_file(), \
                f"the first start did not write {x},{y}.kx_block"
    assert win.progress() == "9 9\n0 0 50", \
        f"the first progress file is not the start position: {win.progress()!r}"


def seeded_session(seed=1912, length=40):
    """Left and right clicks, now and then on the status bar, which takes none; drags with any
    button, more than 20 pixels (Manhattan) from their press; W/A/S/D."""
    rng = random.Random(seed)
    session = []
    for _ in range(length):
        roll = rng.randrange(100)
        if roll < 45:
            session.append(("click", str(rng.choice((1, 3))), str(rng.randrange(270)),
                            str(rng.randrange(300))))
        elif roll < 70:
            while True:
                x1, y1, x2, y2 = (rng.randrange(n) for n in (270, 330, 270, 330))
                if abs(x2 - x1) + abs(y2 - y1) > 20:
                    break
            session.append(("drag", str(rng.randrange(1, 4)), *map(str, (x1, y1, x2, y2))))
        else:
            session.append(("key", rng.choice("wasd")))
    return session


def test_a_seeded_session_of_clicks_drags_and_keys_leaves_equal_whole_folders(match):
    for words in seeded_session():
        match.play(*words)
    visited = len(list(match["win"].folder.glob("*.kx_block")))
    assert visited > 9, "the session never left the first nine blocks"


def board_changes(before, after):
    """Pixels of the board (the top 270 x 270) that differ between two frames, leaving out those
    where the second shows the window's background: the board's white lines and strokes, through
    which the first frame may show the pointer's glow."""
    box = (0, 0, 270, 270)
    return sum(1 for p, q in zip(before.crop(box).getdata(), after.crop(box).getdata())
               if p != q and q != (40, 40, 100))


def test_the_close_box_gives_0_and_writes_nothing_more(match):
    for side in match:
        # The pointer leaves the window, so the next start has no pointer event and shows no
        # glow.
        side.x.xdotool("mousemove", 639, 479)
        side.before_close = side.picture()
        side.stamps_at_close = side.stamps()
        match.left_with[side.name] = side.progress()
        side.close_game()
        assert side.stamps() == side.stamps_at_close, \
            f"{side.name}: the game wrote its files after the close box"


def text_pixels(picture, box, negate=False):
    """Pixels brighter than half within a part of a picture: light text on a dark ground. With
    negate, those darker than half: dark text on a light ground."""
    grey = picture.crop(box).convert("L").getdata()
    return sum(1 for v in grey if (v < 128 if negate else v >= 128))


def test_a_restart_resumes_the_same_board_and_the_same_first_frame_as_linux(match):
    assert match.left_with, "needs the close before it"
    for side in match:
        side.start_game()
    for side in match:
        side.restarted = side.settled_picture()
        assert side.stamps() == side.stamps_at_close, \
            f"{side.name}: starting again in the folder changed its files"
        changed = board_changes(side.before_close, side.restarted)
        assert changed == 0, \
            f"{side.name}: after the restart the board differs from the one left in {changed} pixels"
    # The Windows build draws text without HarfBuzz, so its letters take the font's advances
    # alone and a pair such as "A," sits a pixel wider than Linux draws it: the message line is
    # compared by its text pixels, the board and the line of the score and the coordinates pixel
    # for pixel.
    win, lin = match["win"].restarted, match["lin"].restarted
    for box in ((0, 0, 270, 272), (0, 298, 270, 330)):
        differ = differing_pixels(win.crop(box), lin.crop(box))
        assert differ == 0, f"the first frames after the restart differ in {differ} pixels of " \
            f"{box} between Windows and Linux"
    message = (2, 272, 268, 298)  # inside its white ring
    assert text_pixels(win, message) == text_pixels(lin, message), \
        f"the message lines after the restart differ: {text_pixels(win, message)} text pixels " \
        f"on Windows, {text_pixels(lin, message)} on Linux"
    match.play("key", "s")
    assert match["win"].progress() == after_key(match.left_with["win"], "s"), \
        f"after the restart S moved from {match['win'].progress()!r}, not from where the game " \
        "was left"


def box_drawn(side, box):
    """The box's picture once it shows its message and its button's label (dark text on its
    light face); fails when it does not within the guard's time."""
    width = int(side.x.size(box).split(" x ")[0])
    label = (width // 2 - 39, 61, width // 2 + 39, 87)

    def drawn():
        picture = side.picture(box)
        # A window not yet painted is dark all over; a drawn box has its light face.
        return picture if sum(picture.getpixel((1, 1))) > 3 * 128 and \
            text_pixels(picture, (0, 0, width, 60), True) > 100 and \
            text_pixels(picture, label, True) > 10 else None
    picture = wait_until(drawn, 60, 0.1)
    assert picture, f"{side.name}: the box never showed its message and its button"
    return picture


@pytest.mark.parametrize("side_name", SIDES)
def test_a_second_copy_shows_the_box_return_and_ok_dismiss_it_with_status_1(match, side_name):
    """The kit's box says a game is already running there; the first game's files stay as they
    were while it plays on."""
    side = match[side_name]
    assert side.process is not None, "needs the restarted game before it"
    before = side.stamps()
    for dismiss in ("Return", "OK"):
        log = side.folder.parent / f"{side_name}-second-{dismiss}.log"
        second = side.start(log)
        box = side.x.find(second, others=(side.window,))
        if not box:
            status = wait_status(second, 5)
            raise AssertionError(f"{side_name}: a second copy showed no box (status {status}): "
                                 f"{log.read_text(errors='replace')}")
        if dismiss == "Return":
            match.box[side_name] = box_drawn(side, box)
            side.x.xdotool("windowfocus", "--sync", box, "key", "Return")
        else:
            width = int(side.x.size(box).split(" x ")[0])
            # The button: 80 x 28 pixels, centred, 60 pixels from the top.
            side.x.xdotool("mousemove", "--window", box, "--", width // 2, 74, "click", 1)
        status = wait_status(second, 10)
        assert status == 1, f"{side_name}: the second copy, its box dismissed with {dismiss}, " \
            f"ended with {'running' if status is None else status}"
    assert side.process.poll() is None, \
        f"{side_name}: the first game ended when the second was refused"
    assert side.stamps() == before, f"{side_name}: the refused copy changed the first game's files"


def test_the_already_running_box_is_as_linux_draws_it_and_the_game_plays_on(match):
    """The same size, its text (Chinese, no pairs to kern) and the button's top pixel for pixel,
    the OK inside the button by its text pixels."""
    assert set(match.box) == set(SIDES), "needs the boxes of the test before it"
    win, lin = match.box["win"], match.box["lin"]
    assert win.size == lin.size, \
        f"the already-running box is {win.size} on Windows, {lin.size} on Linux"
    width = win.size[0]
    differ = differing_pixels(win.crop((0, 0, width, 62)), lin.crop((0, 0, width, 62)))
    assert differ == 0, \
        f"the already-running box's text differs in {differ} pixels between Windows and Linux"
    label = (width // 2 - 39, 61, width // 2 + 39, 87)
    assert text_pixels(win, label, True) == text_pixels(lin, label, True), \
        f"the box's OK differs: {text_pixels(win, label, True)} text pixels on Windows, " \
        f"{text_pixels(lin, label, True)} on Linux"
    match.play("key", "d")


class Burst:
    """A burst of 60 commands on a side, in a thread, until it ends or is stopped."""

    def __init__(self, side):
        self.side, self.stopping = side, threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        for i in range(1, 61):
            if self.stopping.is_set():
                return
            words = (("key", "d"), ("click", "3", str(i * 37 % 270), str(i * 53 % 270)),
                     ("key", "s"))[i % 3]
            try:
                self.side.command(words, check=False)
            except (AssertionError, XError):
                pass  # an xdotool that waited for, or a question to, a window that is gone

    def running(self):
        return self.thread.is_alive()

    def stop(self):
        self.stopping.set()
        self.thread.join(timeout=30)


def test_kill_9_during_a_burst_leaves_whole_files_and_the_next_start_resumes_from_them(match):
    assert all(side.process is not None for side in match), "needs the games of the tests before"
    before = {side.name: side.stamps() for side in match}
    bursts = {side.name: Burst(side) for side in match}
    # Once the burst has begun to change the files, a moment more, and both games die.
    for side in match:
        wait_until(lambda: side.stamps() != before[side.name], 10)
    # The kill's moment inside the burst, drawn at random: not a wait for anything.
    time.sleep(random.randint(1, 4) / 10)
    for side in match:
        assert bursts[side.name].running(), \
            f"{side.name}: the burst was over before the game was killed"
        side.process.send_signal(signal.SIGKILL)
        side.process.wait()
        side.process = None
    for side in match:
        bursts[side.name].stop()
        assert side.stamps() != before[side.name], \
            f"{side.name}: the game was killed before the burst changed any file"
        problem = side.whole()
        assert problem is None, f"{side.name}: after kill -9 in a burst: {problem}"
        match.left_with[side.name] = side.progress()
        side.start_game()
        problem = side.whole()
        assert problem is None, f"{side.name}: after the restart: {problem}"
        others = [n for n in side.files()
                  if not re.fullmatch(r"-?[0-9]+,-?[0-9]+\.kx_block|data\.kx_ini|velmora\.lock", n)]
        assert not others, f"{side.name}: the restart left files that are not the game's: {others}"
        side.command(("key", "a"))
        wait_until(lambda: side.taken(("key", "a"), None, match.left_with[side.name]), 60)
        assert side.progress() == after_key(match.left_with[side.name], "a"), \
            f"{side.name}: after kill -9 and a restart A moved from {side.progress()!r}, not " \
            "from the files left"
        side.close_game()


def test_the_game_speaks_windows_display_language_english_here_and_chinese_when_told(
        match, wine, linux_display):
    """Wine's display language here is English: told nothing, the Windows game's status bar is
    the Linux game's in English (the score's line pixel for pixel, the message line by its text
    pixels); VELMORA_LANG=zh brings back the Chinese, and both differ."""
    windows_exe = wine.path(next(wine.dir.glob("velmora-*-win64/velmora.exe")))
    pictures = {}
    for name, launch in (
            ("win-en", lambda folder, log: wine.start([windows_exe], folder, log,
                                                       env={"VELMORA_LANG": None})),
            ("win-zh", lambda folder, log: wine.start([windows_exe], folder, log)),
            ("lin-en", lambda folder, log: start_logged(
                [BUILD / "game/velmora", "--lang", "en"], folder, linux_display.env(), log))):
        display = linux_display.name if name.startswith("lin") else wine.display
        side = Side(name, display, wine.dir / f"{name}-folder",
                    lambda log, launch=launch, name=name: launch(wine.dir / f"{name}-folder", log))
        try:
            side.start_game()
            pictures[name] = side.settled_picture()
            side.close_game()
        finally:
            side.kill()
    score_line, message = (0, 298, 270, 330), (2, 272, 268, 298)
    english, chinese, linux = pictures["win-en"], pictures["win-zh"], pictures["lin-en"]
    assert differing_pixels(english.crop(score_line), linux.crop(score_line)) == 0, \
        "told nothing, the Windows game's score line is not the Linux game's in English"
    assert text_pixels(english, message) == text_pixels(linux, message), \
        "told nothing, the Windows game's message line is not the Linux game's in English"
    assert differing_pixels(chinese.crop(score_line), english.crop(score_line)) > 0, \
        "with VELMORA_LANG=zh the score line is still the English one"


# (the player's language, whether the other program lets go of the file before the close)
HELD_AT_CLOSE = [("zh", True), ("en", True), ("zh", False)]


@pytest.mark.parametrize("language,held", HELD_AT_CLOSE,
                         ids=[f"{lang}-{'held' if held else 'let-go'}" for lang, held in
                              HELD_AT_CLOSE])
def test_a_close_while_saves_fail_tries_again_and_a_box_says_the_moves_are_not_saved(
        match, wine, zip_file, language, held):
    """Another program holds the progress file open without letting it be replaced, so the
    game's saves fail (Windows: Access denied). At the close the game tries once more: if the
    program has let go, the move reaches the disk and no box shows; if not, a box of three lines
    in the player's language says the last moves are not saved, with the system's reason and
    the folder, and once Return dismisses it the game ends with status 0, the move not on disk."""
    windows_exe = wine.path(next(wine.dir.glob("velmora-*-win64/velmora.exe")))
    hold_file = zip_file.parent.parent / "checks" / "hold_file.exe"
    name = f"held-{language}-{held}"
    side = Side(name, wine.display, wine.dir / f"{name}-folder",
                lambda log: wine.start([windows_exe], side.folder, log,
                                       env={"VELMORA_LANG": language}))
    holder = None
    try:
        side.start_game()
        assert wait_until(lambda: (side.folder / "data.kx_ini").exists() and
                          not save_in_flight(side.folder), 60), "no progress file after the start"
        before = side.progress()
        holder = subprocess.Popen(["wine", hold_file, "data.kx_ini"], cwd=side.folder,
                                  env=wine.env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True)
        assert holder.stdout.readline().strip() == "held", "hold_file did not take the file"
        game_log = side.folder.parent / f"{name}-game.log"
        side.command(["key", "d"])
        assert wait_until(lambda: "Access denied (the game goes on" in
                          game_log.read_text(errors="replace"), 60), \
            f"the save did not fail: {game_log.read_text(errors='replace')}"
        assert side.progress() == before, "the move was saved although the file was held"
        if not held:
            holder.stdin.close()
            assert wait_status(holder, 60) == 0, "hold_file did not let go"
        game_window = side.window
        side.x.close(game_window)
        if not held:
            assert wait_status(side.process, 60) == 0, "the game did not end with status 0"
            assert side.progress() == after_key(before, "d"), "the move tried again was lost"
            assert not side.x.visible(), f"a box showed: {side.x.visible()}"
            return
        box = side.x.find(side.process, others=(game_window,))
        assert box, f"no box at the close: {game_log.read_text(errors='replace')}"
        width, height = map(int, side.x.size(box).split(" x "))
        # Three lines of text at 20, 44 and 68, the button 20 pixels below them.
        assert height == 20 + 3 * 24 - 4 + 20 + 28 + 20, f"the box is {width} x {height}"
        lines = [(0, top, width, top + 24) for top in (20, 44, 68)]
        picture = wait_until(lambda: (lambda p: p if sum(p.getpixel((1, 1))) > 3 * 128 and all(
            text_pixels(p, line, True) > 100 for line in lines) else None)(side.picture(box)),
            60, 0.1)
        assert picture, "the box never showed its three lines"
        match.box[f"unsaved-{language}"] = picture.crop(lines[0])
        said = game_log.read_text(errors="replace")
        assert "Access denied; the last moves are not saved" in said, said
        side.x.xdotool("windowfocus", "--sync", box, "key", "Return")
        assert wait_status(side.process, 60) == 0, "the game did not end after the box"
        assert side.progress() == before, "the box said the moves were lost, yet they are saved"
        if language == "en":
            # The first line is the player's language: the English one is not the Chinese one.
            chinese = match.box.get("unsaved-zh")
            assert chinese is not None, "needs the Chinese box of the case before it"
            assert differing_pixels(chinese, picture.crop(lines[0])) > 0, \
                "the English box's first line is the Chinese one"
    finally:
        if holder is not None and holder.poll() is None:
            holder.stdin.close()
            wait_status(holder, 30)
        side.kill()


def test_the_windows_window_resized_shows_the_board_centred_as_linux_draws_it_and_clicks_map(
        match, wine, linux_display):
    """The Windows window takes a new size as the Linux one does: 600 x 470 shows the board at
    1.25x (338 x 413), centred, its cells pixel for pixel the Linux game's at --scale 1.25, the
    margins the covered colour; a right click on a closed cell's first pixel at that size flags
    it or costs the wrong flag's points, on disk."""
    windows_exe = wine.path(next(wine.dir.glob("velmora-*-win64/velmora.exe")))
    size, board = (600, 470), (338, 413)
    linux = Side("lin-resized", linux_display.name, wine.dir / "lin-resized-folder",
                 lambda log: start_logged([BUILD / "game/velmora", "--scale", "1.25"],
                                          linux.folder, linux_display.env(), log))
    side = Side("win-resized", wine.display, wine.dir / "win-resized-folder",
                lambda log: wine.start([windows_exe], side.folder, log))
    try:
        linux.process = linux.start(linux.folder.parent / "lin-resized-game.log")
        linux.window = linux.x.find(linux.process)
        linux.x.xdotool("mousemove", 639, 479)
        reference = wait_until(lambda: (lambda p: p if p.size == board and p.getpixel(
            (3, 3)) != (0, 0, 0) else None)(linux.picture()), 60)
        assert reference, "no 1.25x frame on Linux"
        reference = linux.settled_picture().crop((0, 0, board[0], 338))
        side.start_game()
        side.x.xdotool("mousemove", 639, 479)
        side.x.xdotool("windowmove", side.window, 0, 0, "windowsize", side.window, *size)
        def client(picture):
            """The client area in the picture: Wine with no window manager keeps a few rows at
            the bottom of an X window sized from outside out of the client area (black)."""
            rows = [y for y in range(picture.size[1]) if picture.getpixel((0, y)) != (0, 0, 0)]
            return picture.crop((0, 0, picture.size[0], rows[-1] + 1)) if rows else picture

        def centred(picture):
            area = client(picture)
            left, top = (area.size[0] - board[0]) // 2, (area.size[1] - board[1]) // 2
            return picture.size == size and size[1] - area.size[1] < 10 and differing_pixels(
                area.crop((left, top, left + board[0], top + 338)), reference) == 0
        shown = wait_until(lambda: (lambda p: p if centred(p) else None)(side.picture()), 60)
        assert shown, f"no 1.25x board centred in {size}: the window is {side.x.size(side.window)}"
        area = client(shown)
        left, top = (area.size[0] - board[0]) // 2, (area.size[1] - board[1]) // 2
        margins = area.copy()
        margins.paste((40, 40, 100), (left, top, left + board[0], top + board[1]))
        assert margins.getcolors(8) == [(area.size[0] * area.size[1], (40, 40, 100))], \
            margins.getcolors(8)
        for _ in range(3):
            progress = side.progress()
            side.command(["key", "w"])
            assert wait_until(lambda: side.taken(["key", "w"], None, progress), 60), \
                f"W was not taken: {side.progress()!r}"

        def line(u, v):
            return (side.folder / "0,-1.kx_block").read_text().split("\n")[9 * u + v].strip()
        u, r = next((u, r) for r in range(3) for u in range(9) if line(u, 6 + r)[:3] == "0 0")
        mine = line(u, 6 + r)[-1]
        score = int(side.progress().split()[-1]) + (3 if mine == "1" else -30)
        x, y = left + -(-30 * u * 5 // 4), top + -(-30 * r * 5 // 4)
        side.x.xdotool("mousemove", "--window", side.window, "--", x, y, "click", 3)
        assert wait_until(lambda: line(u, 6 + r) == f"0 {mine} {mine}" and
                          int(side.progress().split()[-1]) == score and
                          not save_in_flight(side.folder), 60), \
            f"right click at {x},{y} on cell {u},{r}: {line(u, 6 + r)!r}, {side.progress()!r}"
        side.close_game()
    finally:
        side.kill()
        linux.kill()
