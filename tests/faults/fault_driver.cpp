// fault_driver.cpp: drives the game's saves through failing calls, kills, a full disk, a read-only
// folder and odd files at a block's name, and checks that every file stays whole.
//
// Usage (from tests/system/test_faults.py, in a scratch folder):
//   fiu-run -x -f "" fault_driver inject   every failing call of a save, with ENOSPC, EIO, EROFS,
//                                          and EIO at the open and the read of a block file
//   fiu-run -x -f "" fault_driver kill     a kill -9 before every call of a save
//   fault_driver readonly                  a save into a folder the (non-root) user cannot write,
//                                          and a block file it may not read (mode 000)
//   fault_driver full                      a save on a small file system filled up to the brim
//   fault_driver fsize                     a save past the file size limit (writes fail EFBIG)
//   fault_driver links                     a symbolic link, FIFOs and a folder at the files' names
//   fault_driver start                     the game's start in the working directory and no more:
//                                          what a crash left finished, the window's files loaded
#include <fcntl.h>
#include <fiu-control.h>
#include <fiu.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "world/world.h"

namespace {

// File name -> bytes.
using file_set = std::map<std::string, std::string>;

// The calls of a save that can fail; each is tried at every index at which the save makes it.
struct failing_call {
    const char* point;
    const char* label;
};
const failing_call failing_calls[] = {
    {"posix/io/oc/open", "open"},
    {"posix/io/rw/write", "write"},
    {"posix/io/sync/fdatasync", "fdatasync"},
    {"posix/io/sync/fsync", "fsync"},
    {"posix/io/dir/rename", "rename"},
    {"posix/io/oc/close", "close"},
};
struct error_kind {
    int number;
    const char* label;
};
const error_kind error_kinds[] = {{ENOSPC, "ENOSPC"}, {EIO, "EIO"}, {EROFS, "EROFS"}};

// Exit status of a child whose save ended before the fault's call index came.
constexpr int status_not_reached = 3;

// The call index (1-based) at which the next enabled fault strikes, and the calls seen so far.
int strike_at = 0;
int calls_seen = 0;
bool strike_kills = false;

}  // namespace

[[noreturn]] static void fail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::fprintf(stderr, "fault check failed in %s: ", std::filesystem::current_path().c_str());
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    std::exit(1);
}

static int count_call(const char*, int*, void**, unsigned int*) {
    if (++calls_seen != strike_at) return 0;
    if (strike_kills) raise(SIGKILL);
    return 1;
}

static std::string block_name(int64_t x, int64_t y) {
    return std::to_string(x) + "," + std::to_string(y) + ".kx_block";
}

// What a correct save of slot (sx, sy) puts on disk: 81 lines "r f m", u outer, v inner.
static std::string block_bytes(int sx, int sy) {
    std::string bytes;
    for (int u = 0; u < block_cells; ++u) {
        for (int v = 0; v < block_cells; ++v) {
            const cell& c = cell_window[block_cells * sx + u][block_cells * sy + v];
            bytes += c.revealed ? '1' : '0';
            bytes += ' ';
            bytes += c.flagged ? '1' : '0';
            bytes += ' ';
            bytes += c.mine ? '1' : '0';
            bytes += '\n';
        }
    }
    return bytes;
}

// The ten files as a correct save of the state in memory writes them.
static file_set files_of_state() {
    file_set files;
    for (int sx = 0; sx < 3; ++sx)
        for (int sy = 0; sy < 3; ++sy)
            files[block_name(centre_block.x + sx - 1, centre_block.y + sy - 1)] =
                block_bytes(sx, sy);
    std::ostringstream progress;
    progress << view_origin.x << ' ' << view_origin.y << '\n'
             << centre_block.x << ' ' << centre_block.y << ' ' << score;
    files[progress_file_name] = progress.str();
    return files;
}

static std::optional<std::string> read_regular_file(const std::string& name) {
    struct stat info {};
    if (lstat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    std::ifstream in(name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The folder's names but the store's journals, which are the game's own and stay.
static std::set<std::string> directory_names() {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(".velmora-journal-")) names.insert(name);
    }
    return names;
}

static file_set read_files(const file_set& like) {
    file_set files;
    for (const auto& [name, bytes] : like) {
        std::optional<std::string> now = read_regular_file(name);
        if (!now) fail("%s is missing or not a regular file", name.c_str());
        files[name] = *now;
    }
    return files;
}

// Every file holds its old bytes or its new bytes, whole; with `only_these`, nothing else is there.
static int check_old_or_new(const file_set& before, const file_set& after, bool only_these,
                            const char* when) {
    int replaced = 0;
    for (const auto& [name, bytes] : after) {
        std::optional<std::string> now = read_regular_file(name);
        if (!now) fail("%s: %s is missing or not a regular file", when, name.c_str());
        if (*now == bytes) {
            ++replaced;
        } else if (*now != before.at(name)) {
            fail("%s: %s is torn (%zu bytes)", when, name.c_str(), now->size());
        }
    }
    if (only_these) {
        for (const std::string& name : directory_names())
            if (!after.contains(name)) fail("%s: stray file %s", when, name.c_str());
    }
    return replaced;
}

// The folder holds the whole command or none of it: every file old, or every file new.
static void check_one_state(const file_set& before, const file_set& after, const char* when) {
    const int replaced = check_old_or_new(before, after, true, when);
    if (replaced != 0 && replaced != static_cast<int>(after.size()))
        fail("%s: half a command (%d of %zu files new)", when, replaced, after.size());
}

static void check_all_new(const file_set& after, const char* when) {
    for (const auto& [name, bytes] : after) {
        std::optional<std::string> now = read_regular_file(name);
        if (!now || *now != bytes)
            fail("%s: %s does not hold the current state", when, name.c_str());
    }
}

// A new process of the game: the start values, then the start-up's loads.
static void start_fresh_game() {
    recover_world_folder();
    start_world();
    flush_saves();
}

// A command that changes all ten files: a flag in every block, the view and the score.
static void play_command() {
    for (int sx = 0; sx < 3; ++sx) {
        for (int sy = 0; sy < 3; ++sy) {
            cell& c = cell_window[block_cells * sx + (sx + 3 * sy) % 9]
                                 [block_cells * sy + (2 * sx + sy) % 9];
            c.flagged = !c.flagged;
        }
    }
    view_origin.x = static_cast<int16_t>(view_origin.x == 10 ? 11 : 10);
    add_score(7);
}

// A fresh case folder under the current one, made the working directory.
static std::string enter_case_folder(const std::string& label) {
    static int serial = 0;
    const std::string folder = label + "-" + std::to_string(++serial);
    std::filesystem::create_directory(folder);
    if (chdir(folder.c_str()) != 0) fail("cannot enter %s", folder.c_str());
    return folder;
}

static void leave_case_folder(const std::string& folder) {
    if (chdir("..") != 0) fail("cannot leave %s", folder.c_str());
    std::filesystem::remove_all(folder);
}

// fork, with nothing of ours left in the stdio buffers for the child to print a second time.
static pid_t fork_game() {
    std::fflush(nullptr);
    return fork();
}

static int wait_for(pid_t child, const char* what) {
    int status = 0;
    if (waitpid(child, &status, 0) != child) fail("waitpid for %s", what);
    return status;
}

// The wrapped POSIX calls only fail under the preload; without it every check would pass vacuously.
static void require_preload() {
    strike_at = 1;
    calls_seen = 0;
    strike_kills = false;
    fiu_enable_external("posix/io/oc/open", 1, reinterpret_cast<void*>(intptr_t{EIO}), 0,
                        count_call);
    const int fd = open("/dev/null", O_RDONLY);
    fiu_disable("posix/io/oc/open");
    if (fd >= 0 || calls_seen != 1) {
        std::fprintf(stderr,
                     "fault_driver: run under `fiu-run -x` (the POSIX preload is missing)\n");
        std::exit(2);
    }
}

// The start of every case: a fresh game in its own folder, the files as they are on disk, and a
// command played, with the files the next save should write.
struct case_start {
    std::string folder;
    file_set before;
    file_set after;
};

static case_start start_case(const char* label) {
    case_start c;
    c.folder = enter_case_folder(label);
    start_fresh_game();
    c.before = read_files(files_of_state());
    play_command();
    c.after = files_of_state();
    return c;
}

// One failing call at index `index` during a save; then the same process saves again without it.
static int inject_case(const failing_call& call, const error_kind& error, int index) {
    const auto [folder, before, after] = start_case(call.label);

    const pid_t child = fork_game();
    if (child == 0) {
        strike_at = index;
        calls_seen = 0;
        fiu_enable_external(call.point, 1, reinterpret_cast<void*>(intptr_t{error.number}), 0,
                            count_call);
        save_all();
        fiu_disable(call.point);
        if (calls_seen < index) std::_Exit(status_not_reached);
        // The game hears of the failure, with the system's reason, unless the save came through
        // all the same (a rename tried again, the folder's close after its flush): then every
        // file is new.
        const std::optional<save_failure> failure = take_save_failure();
        if (failure && failure->reason != std::strerror(error.number))
            fail("%s %s: reported as \"%s\"", call.label, error.label, failure->reason.c_str());
        if (!failure) check_all_new(after, "after a save that failed unreported");
        check_one_state(before, after, "after the failed save");
        // A crash now, and a new game: the folder is still one state or the other.
        const pid_t restart = fork_game();
        if (restart == 0) {
            start_fresh_game();
            check_one_state(before, after, "after a restart on the failed save");
            std::exit(0);
        }
        if (const int status = wait_for(restart, "the restart");
            !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            std::exit(1);
        save_all();
        check_all_new(after, "after the next save");
        if (take_save_failure()) fail("a complete save was reported as failed");
        if (directory_names().size() != after.size()) fail("stray files after the next save");
        std::exit(0);
    }
    const int status = wait_for(child, call.label);
    leave_case_folder(folder);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    std::fprintf(stderr, "%s %s at call %d: the game died (status %d)\n", call.label, error.label,
                 index, status);
    return 1;
}

// A write that takes only part of its bytes (no error): the save must finish the file all the same.
static int short_write_case(int index) {
    const auto [folder, before, after] = start_case("short");

    const pid_t child = fork_game();
    if (child == 0) {
        strike_at = index;
        calls_seen = 0;
        fiu_enable_external("posix/io/rw/write/reduce", 1, nullptr, 0, count_call);
        save_all();
        fiu_disable("posix/io/rw/write/reduce");
        if (calls_seen < index) std::_Exit(status_not_reached);
        check_all_new(after, "after a short write");
        if (directory_names().size() != after.size()) fail("stray files after a short write");
        std::exit(0);
    }
    const int status = wait_for(child, "short write");
    leave_case_folder(folder);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// Runs one case for each call index of a save, 1, 2, ..., until the save no longer reaches that
// call; counts the cases that broke the files and returns how many calls there were.
template <typename Case>
static int every_call_index(Case run_case, int& broken) {
    int index = 1;
    for (;; ++index) {
        const int result = run_case(index);
        if (result == status_not_reached) break;
        if (result != 0) ++broken;
    }
    return index - 1;
}

// A new process of the game whose load of one block file fails in `fail_load`: that slot is
// held. Commands and their saves leave the file byte for byte as it was and save every other
// file; the next start that can read the file shows what it holds.
template <typename FailLoad, typename Heal>
static void held_block(const char* label, FailLoad fail_load, Heal heal) {
    const std::string folder = enter_case_folder(label);
    start_fresh_game();
    play_command();  // the player's marks, in every block
    save_all();
    const std::string held_name = block_name(centre_block.x, centre_block.y);  // slot (1, 1)
    const file_set before = read_files(files_of_state());

    struct stat held_before {};
    lstat(held_name.c_str(), &held_before);
    const pid_t game = fork_game();
    if (game == 0) {
        reset_world();
        load_progress();
        fail_load(held_name);
        for (int turn = 0; turn < 3; ++turn) {
            play_command();
            save_all();
        }
        // The file may be unreadable to us too: it is the same file, untouched since.
        struct stat held_now {};
        if (lstat(held_name.c_str(), &held_now) != 0 || held_now.st_ino != held_before.st_ino ||
            held_now.st_size != held_before.st_size ||
            held_now.st_mtim.tv_sec != held_before.st_mtim.tv_sec ||
            held_now.st_mtim.tv_nsec != held_before.st_mtim.tv_nsec)
            fail("%s: the held file %s was written", label, held_name.c_str());
        file_set after = files_of_state();
        after.erase(held_name);
        check_all_new(after, label);
        if (take_save_failure()) fail("%s: holding a file was reported as a failed save", label);
        std::exit(0);
    }
    if (const int status = wait_for(game, label); !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("%s: the game with the held block failed (status %d)", label, status);
    heal(held_name);
    if (read_regular_file(held_name) != before.at(held_name))
        fail("%s: the held file %s changed", label, held_name.c_str());
    start_fresh_game();
    if (block_bytes(1, 1) != before.at(held_name))
        fail("%s: the next start did not show the held file's cells", label);
    leave_case_folder(folder);
    std::printf(
        "%-9s a block file that cannot be read is held: kept byte for byte, the rest "
        "saved\n",
        label);
}

// EIO at the open or at the first read of the middle slot's file: the fifth file the reload
// opens (slots in the order (0,0), (0,1), ...), each read as its bytes and then the end.
static void held_block_under_eio(const char* point, int index, const char* label) {
    held_block(
        label,
        [&](const std::string&) {
            strike_at = index;
            calls_seen = 0;
            strike_kills = false;
            fiu_enable_external(point, 1, reinterpret_cast<void*>(intptr_t{EIO}), 0, count_call);
            reload_window(false, reload_mine_limit);
            fiu_disable(point);
        },
        [](const std::string&) {});
}

static int run_inject() {
    require_preload();
    held_block_under_eio("posix/io/oc/open", 5, "held-open");
    held_block_under_eio("posix/io/rw/read", 9, "held-read");
    int failures = 0;
    for (const failing_call& call : failing_calls) {
        for (const error_kind& error : error_kinds) {
            int broken = 0;
            const int calls = every_call_index(
                [&](int index) { return inject_case(call, error, index); }, broken);
            if (broken == 0)
                std::printf(
                    "%-9s %-6s failed at each of %2d calls of a save: one whole state, next "
                    "save complete\n",
                    call.label, error.label, calls);
            else
                std::printf(
                    "%-9s %-6s failed at each of %2d calls of a save: %d of them BROKE "
                    "the files\n",
                    call.label, error.label, calls, broken);
            failures += broken;
        }
    }
    int broken = 0;
    const int calls = every_call_index(short_write_case, broken);
    std::printf("write     short  at each of %2d calls of a save: %s\n", calls,
                broken == 0 ? "the save completed all the same" : "the files BROKE");
    failures += broken;
    return failures == 0 ? 0 : 1;
}

// A kill -9 just before call `index` of a save; then a new process starts in the same folder.
static int kill_case(int index) {
    const auto [folder, before, after] = start_case("kill");

    const pid_t child = fork_game();
    if (child == 0) {
        strike_at = index;
        calls_seen = 0;
        strike_kills = true;
        for (const failing_call& call : failing_calls)
            fiu_enable_external(call.point, 1, nullptr, 0, count_call);
        fiu_enable_external("posix/io/dir/unlink", 1, nullptr, 0, count_call);
        save_all();
        std::_Exit(status_not_reached);
    }
    const int status = wait_for(child, "the killed save");
    if (WIFEXITED(status) && WEXITSTATUS(status) == status_not_reached) {
        leave_case_folder(folder);
        return status_not_reached;
    }
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) fail("the save was not killed");
    check_old_or_new(before, after, false, "after kill -9");

    const pid_t restart = fork_game();
    if (restart == 0) {
        start_fresh_game();
        check_one_state(before, after, "after the restart");
        // The restarted game holds exactly what the files hold.
        const file_set loaded = files_of_state();
        for (const auto& [name, bytes] : loaded) {
            if (name == progress_file_name) continue;
            if (read_regular_file(name) != bytes)
                fail("%s did not load as it is on disk", name.c_str());
        }
        std::exit(0);
    }
    const int restart_status = wait_for(restart, "the restart");
    leave_case_folder(folder);
    return WIFEXITED(restart_status) ? WEXITSTATUS(restart_status) : 1;
}

static int run_kill() {
    require_preload();
    int failures = 0;
    const int calls = every_call_index(kill_case, failures);
    if (failures == 0)
        std::printf(
            "kill -9 before each of %d calls of a save: the restart finds the command whole or "
            "not at all\n",
            calls);
    else
        std::printf("kill -9 before each of %d calls of a save: %d of them BROKE the files\n",
                    calls, failures);
    return failures == 0 ? 0 : 1;
}

// A save that cannot write anything at all, then one that can.
template <typename Block, typename Unblock>
static void blocked_save(const char* label, Block block, Unblock unblock) {
    const std::string folder = enter_case_folder(label);
    start_fresh_game();
    const file_set before = read_files(files_of_state());
    play_command();
    const file_set after = files_of_state();
    block();
    const std::set<std::string> names_before = directory_names();
    save_all();
    if (check_old_or_new(before, after, false, label) != 0)
        fail("%s: a file was replaced although nothing could be written", label);
    if (directory_names() != names_before) fail("%s: the failed save left files behind", label);
    const std::optional<save_failure> failure = take_save_failure();
    if (!failure) fail("%s: the failed save was not reported", label);
    unblock();
    save_all();
    check_all_new(after, label);
    if (take_save_failure()) fail("%s: the complete save was reported as failed", label);
    leave_case_folder(folder);
    std::printf("%-9s save failed and reported (%s), old files whole; next save complete\n", label,
                failure->reason.c_str());
}

static int run_readonly() {
    if (geteuid() == 0) fail("the read-only case needs a user other than root");
    blocked_save(
        "readonly", [] { chmod(".", 0555); }, [] { chmod(".", 0755); });
    held_block(
        "mode-000",
        [](const std::string& name) {
            chmod(name.c_str(), 0);
            reload_window(false, reload_mine_limit);
        },
        [](const std::string& name) { chmod(name.c_str(), 0644); });
    return 0;
}

static int run_full() {
    struct statvfs fs {};
    if (statvfs(".", &fs) != 0 || fs.f_blocks * fs.f_frsize > 4u * 1024 * 1024)
        fail("the full-disk case runs only on a file system of at most 4 MiB");
    blocked_save(
        "full",
        [] {
            // Fill every free block; the filler stays, so the game meets a really full disk.
            const int fd = open("filler", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            static const char chunk[4096] = {};
            while (write(fd, chunk, sizeof chunk) > 0) {
            }
            if (errno != ENOSPC) fail("filling the disk ended with %s", std::strerror(errno));
            close(fd);
        },
        [] { unlink("filler"); });
    return 0;
}

static int run_fsize() {
    // The game does not ignore SIGXFSZ; a real full disk gives ENOSPC, not the signal. Ignoring it
    // here makes the size limit act like a disk that takes no more bytes.
    signal(SIGXFSZ, SIG_IGN);
    rlimit original{};
    getrlimit(RLIMIT_FSIZE, &original);
    blocked_save(
        "fsize",
        [&] {
            rlimit none = original;
            none.rlim_cur = 0;
            setrlimit(RLIMIT_FSIZE, &none);
        },
        [&] { setrlimit(RLIMIT_FSIZE, &original); });
    return 0;
}

static void plant_fifo(const std::string& name) {
    unlink(name.c_str());
    if (mkfifo(name.c_str(), 0644) != 0) fail("mkfifo %s", name.c_str());
}

static int run_links() {
    // A hang shows up as this alarm killing the driver.
    alarm(60);
    {
        // A symbolic link at a block's name: read through, then replaced; its target untouched.
        const std::string folder = enter_case_folder("symlink");
        start_fresh_game();
        const std::string name = block_name(-1, -1);
        const std::string target = std::filesystem::absolute("../symlink-target").string();
        std::filesystem::copy_file(name, target, std::filesystem::copy_options::overwrite_existing);
        const std::optional<std::string> target_bytes = read_regular_file(target);
        unlink(name.c_str());
        if (symlink(target.c_str(), name.c_str()) != 0) fail("symlink");
        start_fresh_game();
        play_command();
        const file_set after = files_of_state();
        save_all();
        check_all_new(after, "symlink");
        if (read_regular_file(target) != target_bytes)
            fail("the link's target was written through");
        std::filesystem::remove(target);
        leave_case_folder(folder);
        std::printf("symlink   at a block's name: replaced by the block file, target untouched\n");
    }
    {
        // FIFOs at a block's name and at the progress file's: never opened for waiting, replaced.
        const std::string folder = enter_case_folder("fifo");
        start_fresh_game();
        const std::string name = block_name(1, 0);
        plant_fifo(name);
        plant_fifo(progress_file_name);
        start_fresh_game();
        const file_set now = files_of_state();
        check_all_new(now, "fifo");
        leave_case_folder(folder);
        std::printf("fifo      at a block's and the progress file's names: no hang, replaced\n");
    }
    {
        // A folder at a block's name: the block is generated, its save fails, the game goes on.
        const std::string folder = enter_case_folder("folder");
        const std::string name = block_name(0, 1);
        std::filesystem::create_directory(name);
        start_fresh_game();
        play_command();
        save_all();
        if (!std::filesystem::is_directory(name))
            fail("the folder at %s was replaced", name.c_str());
        file_set after = files_of_state();
        after.erase(name);
        check_all_new(after, "folder");
        leave_case_folder(folder);
        std::printf("folder    at a block's name: the other files saved, the game goes on\n");
    }
    alarm(0);
    return 0;
}

int main(int argc, char** argv) {
    fiu_init(0);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "inject") return run_inject();
    if (mode == "kill") return run_kill();
    if (mode == "readonly") return run_readonly();
    if (mode == "full") return run_full();
    if (mode == "fsize") return run_fsize();
    if (mode == "links") return run_links();
    if (mode == "start") {
        start_fresh_game();
        return 0;
    }
    std::fprintf(stderr, "usage: fault_driver inject|kill|readonly|full|fsize|links|start\n");
    return 2;
}
