// bench_frame.cpp: the cost of one frame's composition and of one board redraw.
#include <benchmark/benchmark.h>

#include "bench/busy_view.h"
#include "game/game.h"
#include "view/view.h"
#include "world/world.h"

// What the loop does every frame: clear, ten glow discs, the keyed copy of the board.
static void BM_compose_frame(benchmark::State& state) {
    fill_view();
    kit::IMAGE* board = kit::new_image(board_width, board_height);
    kit::IMAGE* window = kit::new_image(board_width, board_height);
    draw_board(*board);
    kit::set_background_colour(covered_colour, *window);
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
BENCHMARK(BM_compose_frame)->Unit(benchmark::kMicrosecond);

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

// A full repaint of the board image, as after every command.
static void BM_draw_board(benchmark::State& state) {
    fill_view();
    kit::IMAGE* board = kit::new_image(board_width, board_height);
    draw_board(*board);  // the first call finds and opens the font
    for (auto _ : state) {
        draw_board(*board);
        benchmark::DoNotOptimize(board->pixels.data());
        benchmark::ClobberMemory();
    }
    kit::delete_image(board);
}
BENCHMARK(BM_draw_board)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
