// frame_timing.cpp: the frame's composition and the board's redraw timed with the standard clock
// alone, for a build without Google Benchmark: the Windows build, run under Wine, and the
// browser's build, run in Chromium (bench/frame_timing.html). The medians go
// to stdout and, in Google Benchmark's JSON format, to the file named on the command line, so
// that the performance report puts them beside the Linux figures of the same run.
// Usage: frame_timing [RESULTS.json]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "bench/busy_view.h"
#include "view/view.h"

namespace {

// The build's own name for its figures, so they never mix with the Linux benchmarks' (set by
// bench/CMakeLists.txt for the system built).
constexpr const char* build_prefix = VELMORA_TIMING_PREFIX;

constexpr int repetitions = 5;
constexpr double repetition_seconds = 0.2;

using steady = std::chrono::steady_clock;

struct timing {
    const char* name;
    double median_ns;
    long iterations;
};

// Nanoseconds per call of `step`, the median of the repetitions, each long enough to be read well.
timing time_case(const char* name, const std::function<void(int)>& step) {
    step(0);  // warm: the first redraw opens the font
    long iterations = 1;
    for (;;) {
        const auto start = steady::now();
        for (long k = 0; k < iterations; ++k) step(static_cast<int>(k));
        if (std::chrono::duration<double>(steady::now() - start).count() >= repetition_seconds / 4)
            break;
        iterations *= 2;
    }
    iterations *= 4;
    std::vector<double> per_call;
    for (int r = 0; r < repetitions; ++r) {
        const auto start = steady::now();
        for (long k = 0; k < iterations; ++k) step(static_cast<int>(k));
        const std::chrono::duration<double, std::nano> spent = steady::now() - start;
        per_call.push_back(spent.count() / static_cast<double>(iterations));
    }
    std::sort(per_call.begin(), per_call.end());
    return {name, per_call[repetitions / 2], iterations};
}

// Keeps the compiler from dropping the work: the pixels are read after every call.
volatile kit::colour sink;

}  // namespace

int main(int argc, char** argv) {
    fill_view();
    kit::IMAGE* board = kit::new_image(board_width, board_height);
    kit::IMAGE* window = kit::new_image(board_width, board_height);
    draw_board(*board);
    kit::set_background_colour(covered_colour, *window);

    std::vector<timing> timings;
    // The same cases as bench_frame: the pointer wandering over the board, the ten discs whole,
    // and a full repaint of the board.
    timings.push_back(time_case("BM_compose_frame", [&](int step) {
        compose_frame(*window, *board, {(step * 37) % board_width, (step * 53) % board_height});
        sink = window->pixels[static_cast<size_t>(step) % window->pixels.size()];
    }));
    timings.push_back(time_case("BM_compose_frame_glow_whole", [&](int step) {
        compose_frame(*window, *board, {135, 135});
        sink = window->pixels[static_cast<size_t>(step) % window->pixels.size()];
    }));
    timings.push_back(time_case("BM_draw_board", [&](int step) {
        draw_board(*board);
        sink = board->pixels[static_cast<size_t>(step) % board->pixels.size()];
    }));
    kit::delete_image(window);
    kit::delete_image(board);

    for (const timing& t : timings)
        std::printf("%s%-28s %10.1f us  (median of %d x %ld calls)\n", build_prefix, t.name,
                    t.median_ns / 1e3, repetitions, t.iterations);
    if (argc < 2) return 0;
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out,
                 "{\n  \"context\": {\"executable\": \"frame_timing\"},\n  \"benchmarks\": [\n");
    for (size_t k = 0; k < timings.size(); ++k) {
        const timing& t = timings[k];
        std::fprintf(out,
                     "    {\"name\": \"%s%s_median\", \"run_name\": \"%s%s\", \"run_type\": "
                     "\"aggregate\", \"aggregate_name\": \"median\", \"repetitions\": %d, "
                     "\"iterations\": %ld, \"real_time\": %.1f, \"cpu_time\": %.1f, "
                     "\"time_unit\": \"ns\"}%s\n",
                     build_prefix, t.name, build_prefix, t.name, repetitions, t.iterations,
                     t.median_ns, t.median_ns, k + 1 < timings.size() ? "," : "");
    }
    std::fprintf(out, "  ]\n}\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
