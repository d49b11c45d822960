"""crash_states.py: power cuts, simulated. A session of the game is traced (strace) and its file
calls in the world's folder replayed into a model of what the disk holds durably; at every call,
each state a power cut may leave is built: data written since a file's last flush lost or kept,
and any subset of the folder's name changes (new files, renames, removals) since its last flush.
test_faults.py lays each state into a folder, starts the game's world on it and checks it."""
import itertools
import random
import re

LINE = re.compile(r'^(?:\d+\s+)?(\w+)\((.*)\)\s+=\s+(-?\d+)(?:<(.*)>)?')
QUOTED = re.compile(r'"((?:\\x[0-9a-f]{2})*)"')
FD = re.compile(r'^(\d+)<((?:\\x[0-9a-f]{2})*)>')
AT_CWD = re.compile(r'^AT_FDCWD<((?:\\x[0-9a-f]{2})*)>')


def decoded(text):
    """A string strace printed with -xx, as bytes."""
    return bytes.fromhex(text.replace("\\x", ""))


class Inode:
    def __init__(self):
        self.data = bytearray()
        self.durable = b""


class Disk:
    """What the folder holds now, and what of it a power cut would keep for certain."""

    def __init__(self):
        self.names = {}           # name -> Inode, as the running game sees the folder
        self.durable_names = {}   # as of the folder's last flush
        self.pending = []         # name changes since: ("link"|"rename"|"unlink", ...)
        self.files = {}           # descriptor -> [Inode, position]
        self.folder_fds = set()

    def call(self, name, args, result, folder):
        if name == "openat":
            strings = QUOTED.findall(args)
            cwd = AT_CWD.match(args)
            if not cwd or decoded(cwd.group(1)).decode() != folder or not strings:
                return
            file = decoded(strings[0]).decode()
            if "/" in file:
                return  # not in the world's folder
            if file == "." or "O_DIRECTORY" in args:
                self.folder_fds.add(result)
                return
            inode = self.names.get(file)
            if inode is None:
                inode = Inode()
                self.names[file] = inode
                self.pending.append(("link", file, inode))
            elif "O_TRUNC" in args:
                inode.data = bytearray()
            self.files[result] = [inode, 0]
        elif name in ("write", "fdatasync", "fsync", "close"):
            fd = FD.match(args)
            if not fd:
                return
            number = int(fd.group(1))
            if name == "close":
                self.files.pop(number, None)
                self.folder_fds.discard(number)
            elif name == "write" and number in self.files:
                inode, at = self.files[number]
                data = decoded(QUOTED.findall(args)[0])[:result]
                inode.data[at:at + len(data)] = data
                self.files[number][1] = at + len(data)
            elif number in self.folder_fds or decoded(fd.group(2)).decode() == folder:
                self.durable_names = dict(self.names)
                self.pending = []
            elif number in self.files:
                self.files[number][0].durable = bytes(self.files[number][0].data)
        elif name in ("rename", "renameat", "renameat2"):
            old, new = (decoded(s).decode() for s in QUOTED.findall(args)[:2])
            if "/" in old or "/" in new or old not in self.names:
                return  # not in the world's folder (a library's own files)
            inode = self.names.pop(old)
            self.names[new] = inode
            self.pending.append(("rename", old, new, inode))
        elif name in ("unlink", "unlinkat"):
            file = decoded(QUOTED.findall(args)[0]).decode()
            self.names.pop(file, None)
            self.pending.append(("unlink", file))

    def crash_states(self, limit, rng):
        """Up to `limit` states a power cut now may leave, as {name: bytes}; every one when there
        are no more than that, else the two extremes and a random sample."""
        count = len(self.pending)
        if 2 ** count <= limit:
            kept_changes = list(itertools.product((False, True), repeat=count))
        else:
            kept_changes = [(False,) * count, (True,) * count] + [
                tuple(rng.random() < 0.5 for _ in range(count)) for _ in range(limit)]
        for kept in kept_changes:
            names = dict(self.durable_names)
            for change, keep in zip(self.pending, kept):
                if not keep:
                    continue
                if change[0] == "link":
                    names[change[1]] = change[2]
                elif change[0] == "rename":
                    names.pop(change[1], None)
                    names[change[2]] = change[3]
                else:
                    names.pop(change[1], None)
            dirty = sorted({id(i): i for i in names.values()
                            if bytes(i.data) != i.durable}.values(), key=id)
            if 2 ** len(dirty) <= 4:
                choices = list(itertools.product((False, True), repeat=len(dirty)))
            else:
                choices = [(False,) * len(dirty), (True,) * len(dirty)] + [
                    tuple(rng.random() < 0.5 for _ in dirty) for _ in range(2)]
            for data_kept in choices:
                lost = {id(i) for i, keep in zip(dirty, data_kept) if not keep}
                yield {n: (i.durable if id(i) in lost else bytes(i.data))
                       for n, i in names.items()}


WORLD_NAME = re.compile(r'^(data\.kx_ini|-?\d+,-?\d+\.kx_block)$')


def world_of(files):
    return {n: b for n, b in files.items() if WORLD_NAME.match(n)}


def replay_trace(log_text, folder, limit=16, seed=1):
    """The crash states of a traced session: {key: (commits returned before it, state)}, each
    distinct state once for each count of commits that had returned (a commit returns at the
    folder's flush after its renames); and the world after each commit, and the calls seen."""
    rng = random.Random(seed)
    disk = Disk()
    commits = []
    renamed = False
    cases = {}
    calls = 0
    for line in log_text.splitlines():
        call = LINE.match(line)
        if not call or call.group(3).startswith("-"):
            continue
        name, args, result = call.group(1), call.group(2), int(call.group(3))
        before_flush = renamed
        disk.call(name, args, result, folder)
        if name.startswith("rename"):
            renamed = True
        if name == "fsync" and before_flush and not disk.pending:
            commits.append(world_of({n: bytes(i.data) for n, i in disk.names.items()}))
            renamed = False
        if name != "close":
            calls += 1
            for state in disk.crash_states(limit, rng):
                key = (hash(tuple(sorted(state.items()))), len(commits))
                cases.setdefault(key, (len(commits), state))
    return commits, cases, calls
