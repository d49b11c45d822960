// store_test.cpp: world files are replaced whole, only when changed, and survive failures and
// kills.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <regex>

#include "tests/start_values.h"
#include "tests/world/world_test_support.h"
#include "world/internal.h"

namespace {

std::vector<std::string> temporary_files() {
    std::vector<std::string> found;
    for (const std::string& name : directory_names()) {
        if (name.starts_with(".velmora-") && name.ends_with(".tmp")) {
            found.push_back(name);
        }
    }
    return found;
}

// The world's own files in the folder, sorted: its journals left out.
std::vector<std::string> world_names() {
    std::vector<std::string> names = directory_names();
    std::erase_if(names, [](const std::string& name) { return name.starts_with(".velmora-"); });
    return names;
}

TEST_F(world_test, a_symbolic_link_at_a_files_name_is_replaced_not_followed) {
    write_file("precious.txt", "not a block");
    ASSERT_EQ(symlink("precious.txt", "0,0.kx_block"), 0);
    ASSERT_EQ(symlink("precious.txt", "data.kx_ini"), 0);
    save_all();
    EXPECT_EQ(read_file("precious.txt"), "not a block");
    for (const char* name : {"0,0.kx_block", "data.kx_ini"}) {
        struct stat info {};
        ASSERT_EQ(lstat(name, &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode)) << name;
    }
    EXPECT_EQ(read_file("data.kx_ini"), start_progress());
    EXPECT_EQ(read_file("0,0.kx_block").size(), 486u);

    // A link whose target holds exactly the bytes we would write is still replaced.
    write_file("same.txt", read_file("1,1.kx_block"));
    load_block(2, 2, 1, 1, false, 20);
    ASSERT_EQ(std::remove("1,1.kx_block"), 0);
    ASSERT_EQ(symlink("same.txt", "1,1.kx_block"), 0);
    save_block(2, 2);
    struct stat info {};
    ASSERT_EQ(lstat("1,1.kx_block", &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
}

TEST_F(world_test, stale_temporaries_go_and_nothing_else) {
    // A commit cut short leaves its temporaries from the first on; they go by name, no listing.
    const std::vector<std::string> ours = {".velmora-0.tmp", ".velmora-1.tmp", ".velmora-2.tmp"};
    const std::vector<std::string> others = {
        ".velmora-00.tmp",
        ".velmora-4.tmp",  // after a gap: never ours
        ".velmora-1.tmp~", "velmora-0.tmp", ".velmora-0123456789abcdef.tmp",
        "0,0.kx_block",    "data.kx_ini",   "notes.tmp"};
    for (const std::string& name : ours) {
        write_file(name, "half a blo");
    }
    for (const std::string& name : others) {
        write_file(name, "keep");
    }
    ASSERT_TRUE(std::filesystem::create_directory(".velmora-3.tmp"));
    recover_world_folder();
    std::vector<std::string> expected = others;
    expected.push_back(".velmora-3.tmp");  // a folder is not ours
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(directory_names(), expected);
}

TEST_F(world_test, saves_leave_only_the_world_files) {
    load_progress();
    reload_window(false, 20);
    cell_window[4][4].flagged = true;
    save_all();
    EXPECT_TRUE(temporary_files().empty());
    EXPECT_EQ(world_names().size(), 10u);
    struct stat info {};
    ASSERT_EQ(stat("0,0.kx_block", &info), 0);
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0644u & ~mask);  // as any new file: 0644 less the umask
}

TEST_F(world_test, unchanged_files_are_not_written_again) {
    load_progress();
    reload_window(false, 20);
    const auto stamps = [] {
        std::vector<file_stamp> all;
        for (const std::string& name : world_names()) {
            all.push_back(stamp_of(name));
        }
        return all;
    };
    const auto loaded = stamps();
    save_all();
    EXPECT_EQ(stamps(), loaded) << "a save right after loading rewrote a file";

    // One changed block is written; the other files stay the very same files.
    cell_window[20][3].flagged = true;  // slot (2, 0): block (1, -1)
    const file_stamp before = stamp_of("1,-1.kx_block");
    const file_stamp progress_before = stamp_of("data.kx_ini");
    save_all();
    EXPECT_FALSE(stamp_of("1,-1.kx_block") == before);
    EXPECT_EQ(stamp_of("data.kx_ini"), progress_before);
    EXPECT_EQ(read_file("1,-1.kx_block").substr((2 * 9 + 3) * 6, 6), "0 1 0\n");

    // A score change writes the progress file only.
    add_score(-25);
    const auto blocks_before = stamps();
    save_all();
    EXPECT_EQ(read_file("data.kx_ini"), "9 9\n0 0 25");
    const auto after = stamps();
    const auto names = world_names();
    for (size_t k = 0; k < names.size(); ++k) {
        EXPECT_EQ(after[k] == blocks_before[k], names[k] != "data.kx_ini") << names[k];
    }

    // A deleted file, or one changed behind our back, is written again.
    ASSERT_EQ(std::remove("0,0.kx_block"), 0);
    write_file("-1,-1.kx_block", block_text([](int, int) { return "1 1 1"; }));
    write_file("data.kx_ini", "9 9\n0 0 26");
    save_all();
    EXPECT_EQ(read_file("0,0.kx_block").size(), 486u);
    EXPECT_EQ(read_file("-1,-1.kx_block").find("1 1 1"), std::string::npos);
    EXPECT_EQ(read_file("data.kx_ini"), "9 9\n0 0 25");

    // After the store forgets, every file is written again.
    const auto remembered = stamps();
    forget_saved_files();
    save_all();
    const auto rewritten = stamps();
    for (size_t k = 0; k < rewritten.size(); ++k) {
        EXPECT_FALSE(rewritten[k] == remembered[k]) << world_names()[k];
    }
}

TEST_F(world_test, files_read_in_another_layout_are_written_in_ours) {
    const std::string canonical =
        block_text([](int u, int v) { return u == v ? "0 0 1" : "1 0 0"; });
    std::string crlf;
    for (const char c : canonical) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    write_file("0,0.kx_block", crlf);
    write_file("data.kx_ini", "9 9\r\n0 0 50");
    load_progress();
    reload_window(false, 20);
    save_all();
    EXPECT_EQ(read_file("0,0.kx_block"), canonical);
    EXPECT_EQ(read_file("data.kx_ini"), start_progress());
}

// Lowers one resource limit of this process for the length of a scope.
class limit_scope {
  public:
    limit_scope(int resource, rlim_t soft) : resource_(resource) {
        EXPECT_EQ(getrlimit(resource_, &saved_), 0);
        rlimit lowered = saved_;
        lowered.rlim_cur = soft;
        EXPECT_EQ(setrlimit(resource_, &lowered), 0);
    }
    ~limit_scope() { setrlimit(resource_, &saved_); }
    limit_scope(const limit_scope&) = delete;
    limit_scope& operator=(const limit_scope&) = delete;

  private:
    int resource_;
    rlimit saved_{};
};

// The lowest free descriptor number: a descriptor limit of it makes every open fail.
rlim_t descriptors_in_use() {
    const int fd = dup(0);
    close(fd);
    return static_cast<rlim_t>(fd);
}

struct failure_case {
    const char* name;
    int resource;  // RLIMIT_FSIZE: every write fails (EFBIG); RLIMIT_NOFILE: every open fails
};

class failed_write : public world_test, public ::testing::WithParamInterface<failure_case> {};

TEST_P(failed_write, keeps_the_old_files_whole_and_writes_at_the_next_save) {
    load_progress();
    reload_window(false, 20);
    std::map<std::string, std::string> old_files;
    for (const std::string& name : world_names()) {
        old_files[name] = read_file(name);
    }
    cell_window[10][10].flagged = true;
    cell_window[0][26].revealed = true;
    add_score(3);
    {
        // Root writes into read-only folders, so the failures come from this process's limits.
        const sighandler_t previous = signal(SIGXFSZ, SIG_IGN);
        const rlim_t soft = GetParam().resource == RLIMIT_FSIZE ? 0 : descriptors_in_use();
        {
            limit_scope limit(GetParam().resource, soft);
            save_all();
        }
        signal(SIGXFSZ, previous);
    }
    for (const auto& [name, bytes] : old_files) {
        EXPECT_EQ(read_file(name), bytes) << name;
    }
    // The first file of the save that failed, with the system's reason.
    const std::optional<save_failure> failure = take_save_failure();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->file, "-1,1.kx_block");  // the first changed file in the save's order
    EXPECT_EQ(failure->reason, std::strerror(GetParam().resource == RLIMIT_FSIZE ? EFBIG : EMFILE));
    EXPECT_FALSE(take_save_failure().has_value());
    EXPECT_TRUE(temporary_files().empty());
    EXPECT_TRUE(cell_window[10][10].flagged);  // the state stays in memory

    // Nothing changed since, and still the next save writes what the failed one could not.
    save_all();
    EXPECT_FALSE(take_save_failure().has_value());
    EXPECT_EQ(read_file("data.kx_ini"), "9 9\n0 0 53");
    EXPECT_EQ(read_file("0,0.kx_block")[(1 * 9 + 1) * 6 + 2], '1');  // window (10, 10) flagged
    EXPECT_EQ(read_file("-1,1.kx_block")[8 * 6], '1');               // window (0, 26) opened
}

INSTANTIATE_TEST_SUITE_P(store, failed_write,
                         ::testing::Values(failure_case{"writes_fail", RLIMIT_FSIZE},
                                           failure_case{"opens_fail", RLIMIT_NOFILE}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// Whole files only: 81 lines "r f m", or the two lines of five integers.
bool block_file_is_whole(const std::string& text) {
    static const std::regex line("([01] [01] [01]\n){81}");
    return std::regex_match(text, line);
}

bool progress_file_is_whole(const std::string& text) {
    static const std::regex layout("-?[0-9]+ -?[0-9]+\n-?[0-9]+ -?[0-9]+ -?[0-9]+");
    return std::regex_match(text, layout);
}

TEST_F(world_test, a_kill_in_the_middle_of_saving_leaves_only_whole_files) {
    std::mt19937 random(42);
    int killed_with_temporaries = 0;
    for (int round = 0; round < 50; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            alarm(20);  // never outlive a broken test
            load_progress();
            reload_window(false, 20);
            for (uint32_t k = 0;; ++k) {
                cell& c = cell_window[k * 7 % window_cells][k * 11 % window_cells];
                c.revealed = !c.revealed;
                add_score(1);
                save_all();
            }
        }
        usleep(static_cast<useconds_t>(random() % 15000));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        killed_with_temporaries += !temporary_files().empty();
        for (const std::string& name : world_names()) {
            if (name.ends_with(".kx_block")) {
                EXPECT_TRUE(block_file_is_whole(read_file(name))) << name << " round " << round;
            } else if (name == "data.kx_ini") {
                EXPECT_TRUE(progress_file_is_whole(read_file(name))) << "round " << round;
            }
        }
        recover_world_folder();
        EXPECT_TRUE(temporary_files().empty());
    }
    // Most kills should land inside a save (the child does nothing else).
    EXPECT_GT(killed_with_temporaries, 0);
}

}  // namespace
