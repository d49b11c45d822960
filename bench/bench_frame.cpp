// bench_frame.cpp: the cost of one frame's composition and of one board redraw.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/busy_view.h"
#include "kit/scaling.h"
#include "view/view.h"
#include "world/world.h"

// The busy view's board drawn, and a window image to compose frames in, at the scale given in
// quarters.
struct board_and_window {
    kit::IMAGE* board;
    kit::IMAGE* window;
};
static board_and_window drawn_board_and_window(int quarters) {
    fill_view();
    board_and_window images{kit::new_image(board_width, board_height, quarters),
                            kit::new_image(board_width, board_height, quarters)};
    draw_board(*images.board);
    kit::set_background_colour(covered_colour, *images.window);
    return images;
}

// What the loop does every frame: clear, ten glow discs, the keyed copy of the board; at the
// scale given in quarters (4 is 1x, 6 is 1.5x, 12 is 3x).
static void BM_compose_frame(benchmark::State& state) {
    const auto [board, window] = drawn_board_and_window(static_cast<int>(state.range(0)));
    int step = 0;
    for (auto _ : state) {
        // The pointer wanders over the board so the discs are not always whole.
        compose_frame(*window, *board, {(step * 37) % board_width, (step * 53) % board_height});
        ++step;
        benchmark::DoNotOptimize(window->pixels.data());
        benchmark::ClobberMemory();
    }
    kit::delete_image(window);
    kit::delete_image(board);
}
BENCHMARK(BM_compose_frame)->Arg(4)->Arg(6)->Arg(8)->Arg(12)->Unit(benchmark::kMicrosecond);

// The same frame in three plain steps (clear, the ten discs blended one over another, the keyed
// copy), beside the one pass above that writes each pixel once, at the same scales.
static void BM_compose_frame_in_three_steps(benchmark::State& state) {
    const auto [board, window] = drawn_board_and_window(static_cast<int>(state.range(0)));
    const kit::region whole{0, 0, board_width, board_height};
    int step = 0;
    for (auto _ : state) {
        const float x = static_cast<float>((step * 37) % board_width);
        const float y = static_cast<float>((step * 53) % board_height);
        kit::clear_area(whole, *window);
        kit::set_fill_colour(0x0AFFFFFF, *window);  // the glow: white at alpha 10
        for (float radius = 50; radius >= 5; radius -= 5)
            kit::fill_disc_blended(x, y, radius, *window);
        // Pure white board pixels let the glow through.
        kit::putimage_transparent(*window, *board, 0, 0, 0xFFFFFFFF, whole);
        ++step;
        benchmark::DoNotOptimize(window->pixels.data());
        benchmark::ClobberMemory();
    }
    kit::delete_image(window);
    kit::delete_image(board);
}
BENCHMARK(BM_compose_frame_in_three_steps)
    ->Arg(4)
    ->Arg(6)
    ->Arg(8)
    ->Arg(12)
    ->Unit(benchmark::kMicrosecond);

// A frame of a fast mouse: the glow moves as a 1000 Hz sweep over the board moves it between two
// frames (some 17 moves of 7 and 3 coordinates), and only its old and new places are composed.
static void BM_move_glow(benchmark::State& state) {
    const auto [board, window] = drawn_board_and_window(static_cast<int>(state.range(0)));
    const auto place = [](int moves) {
        return pixel_point{20 + (moves * 7) % 230, 20 + (moves * 3) % 230};
    };
    compose_frame(*window, *board, place(0));
    int moves = 0;
    for (auto _ : state) {
        move_glow(*window, *board, place(moves), place(moves + 17));
        moves += 17;
        benchmark::DoNotOptimize(window->pixels.data());
        benchmark::ClobberMemory();
    }
    kit::delete_image(window);
    kit::delete_image(board);
}
BENCHMARK(BM_move_glow)->Arg(4)->Arg(12)->Unit(benchmark::kMicrosecond);

// The ten discs drawn whole, the most a frame's glow costs.
static void BM_compose_frame_glow_whole(benchmark::State& state) {
    fill_view();
    kit::IMAGE* board = kit::new_image(board_width, board_height);
    kit::IMAGE* window = kit::new_image(board_width, board_height);
    draw_board(*board);
    kit::set_background_colour(covered_colour, *window);
    for (auto _ : state) {
        compose_frame(*window, *board, {135, 135});
        benchmark::DoNotOptimize(window->pixels.data());
        benchmark::ClobberMemory();
    }
    kit::delete_image(window);
    kit::delete_image(board);
}
BENCHMARK(BM_compose_frame_glow_whole)->Unit(benchmark::kMicrosecond);

// A full repaint of the board image, as after every command, at the scale given in quarters.
static void BM_draw_board(benchmark::State& state) {
    fill_view();
    kit::IMAGE* board = kit::new_image(board_width, board_height, static_cast<int>(state.range(0)));
    draw_board(*board);  // the first call finds and opens the font
    for (auto _ : state) {
        draw_board(*board);
        benchmark::DoNotOptimize(board->pixels.data());
        benchmark::ClobberMemory();
    }
    kit::delete_image(board);
}
BENCHMARK(BM_draw_board)->Arg(4)->Arg(6)->Arg(8)->Arg(12)->Unit(benchmark::kMicrosecond);

// A whole frame into a window at scale k, each pixel a k x k block, as the pixelated look shows
// it: what a frame that changed everywhere costs to show (1.4 MB written at 2, 3.2 MB at 3).
static void BM_scale_frame(benchmark::State& state) {
    fill_view();
    const int k = static_cast<int>(state.range(0));
    kit::IMAGE* board = kit::new_image(board_width, board_height);
    kit::IMAGE* frame = kit::new_image(board_width, board_height);
    draw_board(*board);
    kit::set_background_colour(covered_colour, *frame);
    compose_frame(*frame, *board, {135, 135});
    const size_t pitch = static_cast<size_t>(board_width) * k;
    std::vector<kit::colour> window(pitch * board_height * k);
    for (auto _ : state) {
        kit::scale_pixels(*frame, k, {0, 0, board_width, board_height}, window.data(), pitch);
        benchmark::DoNotOptimize(window.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(window.size() * sizeof(kit::colour)));
    kit::delete_image(frame);
    kit::delete_image(board);
}
BENCHMARK(BM_scale_frame)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
