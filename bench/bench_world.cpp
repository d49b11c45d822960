// bench_world.cpp: speed of the world: spreading, reloading the window, and saving after a command.
// Runs in a scratch folder under the system's temporary directory (the same disk as the game's).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "game/game.h"
#include "world/world.h"

namespace {

std::filesystem::path scratch_root;

// Works inside a fresh subfolder of the scratch folder for the life of the object.
class folder_scope {
  public:
    explicit folder_scope(const std::string& name) {
        const std::filesystem::path path = scratch_root / name;
        std::filesystem::create_directories(path);
        std::filesystem::current_path(path);
    }
    ~folder_scope() { std::filesystem::current_path(scratch_root); }
    folder_scope(const folder_scope&) = delete;
    folder_scope& operator=(const folder_scope&) = delete;
};

// The text of slot (i, j)'s block file and of the progress file, as the game writes them.
std::string slot_text(int i, int j) {
    std::string text;
    for (int u = 0; u < block_cells; ++u) {
        for (int v = 0; v < block_cells; ++v) {
            const cell& c = cell_window[9 * i + u][9 * j + v];
            text += c.revealed ? '1' : '0';
            text += c.flagged ? " 1 " : " 0 ";
            text += c.mine ? '1' : '0';
            text += '\n';
        }
    }
    return text;
}

std::string progress_text() {
    return std::to_string(view_origin.x) + ' ' + std::to_string(view_origin.y) + '\n' +
           std::to_string(centre_block.x) + ' ' + std::to_string(centre_block.y) + ' ' +
           std::to_string(score);
}

// The baseline: every file cut to nothing and rewritten in place, nothing flushed.
void save_all_in_place() {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            std::ofstream(block_file_name(centre_block.x + i - 1, centre_block.y + j - 1))
                << slot_text(i, j);
        }
    }
    std::ofstream(progress_file_name) << progress_text();
}

// One file replaced as the game's saves did before each command became one commit: a temporary
// written and flushed, then renamed over the file.
void replace_flushed(const std::string& name, const std::string& bytes) {
    const char* temporary = ".velmora-old-save.tmp";
    const int fd = open(temporary, O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        fdatasync(fd) != 0 || close(fd) != 0 || rename(temporary, name.c_str()) != 0) {
        std::perror("the old save");
        std::exit(1);
    }
}

// A flag's save before commits: the two files it changes (the middle block and the progress
// file) each replaced on its own, then one flush of the folder.
void save_flag_the_old_way() {
    replace_flushed(block_file_name(centre_block.x, centre_block.y), slot_text(1, 1));
    replace_flushed(progress_file_name, progress_text());
    const int folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || fsync(folder) != 0 || close(folder) != 0) {
        std::perror("the old save's flush");
        std::exit(1);
    }
}

// Worst case: one opened zero cell in a window without mines; the whole window opens.
void spread_reveals_worst_case(benchmark::State& state) {
    reset_world();
    for (auto _ : state) {
        for (auto& column : cell_window) {
            for (cell& c : column) {
                c.revealed = false;
            }
        }
        cell_window[13][13].revealed = true;
        spread_reveals();
        benchmark::DoNotOptimize(cell_window);
    }
}
BENCHMARK(spread_reveals_worst_case);

// A window where nothing is left to open: the single scan every frame pays.
void spread_reveals_nothing_to_open(benchmark::State& state) {
    reset_world();
    for (auto _ : state) {
        spread_reveals();
        benchmark::DoNotOptimize(cell_window);
    }
}
BENCHMARK(spread_reveals_nothing_to_open);

void reload_window_from_nine_files(benchmark::State& state) {
    folder_scope folder("reload");
    start_world();  // generates and saves the nine files once
    for (auto _ : state) {
        reload_window(false, reload_mine_limit);
    }
}
BENCHMARK(reload_window_from_nine_files)->Unit(benchmark::kMicrosecond);

// A command's change to the world: an open changes one block; a flag a block and the score.
void play_command(bool score_changes) {
    cell& c = cell_window[13][13];
    if (score_changes) {
        c.flagged = !c.flagged;
        add_score(3);
    } else {
        c.revealed = !c.revealed;
    }
}

// One command after another, each saved by `save`.
void saves_after_commands(benchmark::State& state, const char* folder_name, bool score_changes,
                          void (*save)()) {
    folder_scope folder(folder_name);
    start_world();
    sync();  // each way starts from a disk with nothing left to write
    for (auto _ : state) {
        play_command(score_changes);
        save();
    }
}

void save_after_open_crash_safe(benchmark::State& state) {
    saves_after_commands(state, "save-open", false, save_all);
}
BENCHMARK(save_after_open_crash_safe)->Unit(benchmark::kMillisecond)->Iterations(400);

void save_after_flag_crash_safe(benchmark::State& state) {
    saves_after_commands(state, "save-flag", true, save_all);
}
BENCHMARK(save_after_flag_crash_safe)->Unit(benchmark::kMillisecond)->Iterations(400);

// The same command saved the plain way: all ten files rewritten in place.
void save_after_command_in_place(benchmark::State& state) {
    saves_after_commands(state, "save-in-place", true, save_all_in_place);
}
BENCHMARK(save_after_command_in_place)->Unit(benchmark::kMillisecond)->Iterations(400);

// A scroll onto the next block and back, each reloading and then saving a changed cell.
void scroll_and_save() {
    centre_block.x = centre_block.x == 0 ? 1 : 0;
    reload_window(false, reload_mine_limit);
    cell_window[13][13].revealed = !cell_window[13][13].revealed;
    save_all();
}

void reload_and_save(benchmark::State& state) {
    start_world();
    sync();
    for (auto _ : state) {
        scroll_and_save();
    }
}

void reload_and_save_in_empty_folder(benchmark::State& state) {
    folder_scope folder("empty");
    reload_and_save(state);
}
BENCHMARK(reload_and_save_in_empty_folder)->Unit(benchmark::kMillisecond)->Iterations(400);

// Puts 100,000 other block files into the current folder, once per run. They are left empty: what
// could slow the game is the size of the folder (finding, creating and renaming names in it), and
// their content is never read; 100,000 full files would write 400 MB to the disk for nothing.
void fill_crowded_folder() {
    static bool filled = false;
    if (filled) {
        return;
    }
    for (int k = 0; k < 100000; ++k) {
        std::ofstream(block_file_name(1000 + k / 400, -200 + k % 400));
    }
    sync();  // their write-back must not weigh on the measured saves
    filled = true;
}

// The same with 100,000 other block files in the folder, as after a long exploration.
void reload_and_save_among_100000_files(benchmark::State& state) {
    folder_scope folder("crowded");
    fill_crowded_folder();
    reload_and_save(state);
}
BENCHMARK(reload_and_save_among_100000_files)->Unit(benchmark::kMillisecond)->Iterations(400);

// Reloading alone, where the folder's size could show most clearly.
void reload_among_100000_files(benchmark::State& state) {
    folder_scope folder("crowded");
    fill_crowded_folder();
    start_world();
    for (auto _ : state) {
        reload_window(false, reload_mine_limit);
    }
}
BENCHMARK(reload_among_100000_files)->Unit(benchmark::kMicrosecond);

// Steps into a folder, lets the disk settle, and times one step there (seconds of wall time).
template <typename Step>
double timed_in(const std::filesystem::path& folder, Step step) {
    std::filesystem::current_path(folder);
    sync();  // neither way pays for what the other left to write
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The game's save and another way of saving the same command, taken in turns in two folders, so
// that both meet the disk in the same state while other work on the machine comes and goes. With
// `settled`, the disk has nothing left to write before each save; without, the saves follow each
// other as a quick player's commands do, the files of the saves before still on their way to the
// disk. The time shown is the game's save; the counters give the other's (`counter`) and the
// ratio.
void saves_in_turns(benchmark::State& state, const std::string& name, bool score_changes,
                    void (*theirs_save)(), bool settled, const char* counter) {
    const std::filesystem::path ours = scratch_root / (name + "-ours");
    const std::filesystem::path theirs = scratch_root / (name + "-theirs");
    for (const auto& folder : {theirs, ours}) {
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
        start_world();
    }
    sync();
    const auto timed = [&](const std::filesystem::path& folder, void (*save)()) {
        if (settled) return timed_in(folder, save);
        std::filesystem::current_path(folder);
        const auto start = std::chrono::steady_clock::now();
        save();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    double ours_seconds = 0;
    double theirs_seconds = 0;
    for (auto _ : state) {
        play_command(score_changes);
        const double seconds = timed(ours, save_all);
        theirs_seconds += timed(theirs, theirs_save);
        ours_seconds += seconds;
        state.SetIterationTime(seconds);
    }
    std::filesystem::current_path(scratch_root);
    const double iterations = static_cast<double>(state.iterations());
    state.counters[counter] = theirs_seconds * 1e3 / iterations;
    state.counters["ratio"] = ours_seconds / theirs_seconds;
}

// The crash-safe save against the plain one: the ten files rewritten in place.
void save_in_turns_with_in_place(benchmark::State& state, bool score_changes) {
    saves_in_turns(state, score_changes ? "turns-flag" : "turns-open", score_changes,
                   save_all_in_place, true, "in_place_ms");
}
BENCHMARK_CAPTURE(save_in_turns_with_in_place, open, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(300);
BENCHMARK_CAPTURE(save_in_turns_with_in_place, flag, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(300);

// Reload + save among 100,000 files and in a folder of its own, taken in turns likewise. The time
// shown is the crowded folder's; the counters give the other's and the ratio.
void reload_and_save_in_turns_crowded_and_empty(benchmark::State& state) {
    const std::filesystem::path crowded = scratch_root / "crowded";
    const std::filesystem::path empty = scratch_root / "turns-empty";
    std::filesystem::create_directories(crowded);
    std::filesystem::create_directories(empty);
    std::filesystem::current_path(crowded);
    fill_crowded_folder();
    for (const auto& folder : {crowded, empty}) {
        std::filesystem::current_path(folder);
        start_world();
        centre_block.x = 1;
        reload_window(false, reload_mine_limit);
    }
    double crowded_seconds = 0;
    double empty_seconds = 0;
    for (auto _ : state) {
        // Each folder sees the same walk: the centre flips back at the second step.
        const double seconds = timed_in(crowded, scroll_and_save);
        centre_block.x = centre_block.x == 0 ? 1 : 0;
        empty_seconds += timed_in(empty, scroll_and_save);
        crowded_seconds += seconds;
        state.SetIterationTime(seconds);
    }
    std::filesystem::current_path(scratch_root);
    const double iterations = static_cast<double>(state.iterations());
    state.counters["empty_ms"] = empty_seconds * 1e3 / iterations;
    state.counters["ratio"] = crowded_seconds / empty_seconds;
}
BENCHMARK(reload_and_save_in_turns_crowded_and_empty)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(300);

// A flag's save as one commit (the journal) against the same two files saved the old way, each
// on its own, then one flush of the folder.
void flag_save_in_turns_with_the_old_save(benchmark::State& state, bool settled) {
    saves_in_turns(state, settled ? "old-settled" : "old-quick", true, save_flag_the_old_way,
                   settled, "old_save_ms");
}
BENCHMARK_CAPTURE(flag_save_in_turns_with_the_old_save, settled, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(300);
BENCHMARK_CAPTURE(flag_save_in_turns_with_the_old_save, quick, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(300);

// A flag's save among 100,000 other block files, and in a folder of the ten files alone. (Not in
// turns: the store's memory of the files it wrote is of one folder.)
void flag_save_among_100000_files(benchmark::State& state) {
    {
        folder_scope folder("crowded");
        fill_crowded_folder();
    }
    saves_after_commands(state, "crowded", true, save_all);
}
BENCHMARK(flag_save_among_100000_files)->Unit(benchmark::kMillisecond)->Iterations(400);

void flag_save_among_10_files(benchmark::State& state) {
    saves_after_commands(state, "flag-small", true, save_all);
}
BENCHMARK(flag_save_among_10_files)->Unit(benchmark::kMillisecond)->Iterations(400);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::string pattern =
        (std::filesystem::temp_directory_path() / "velmora-bench-world-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    scratch_root = pattern;
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(scratch_root);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(scratch_root);
    return 0;
}
