// loop.cpp: start-up, the frame loop and the end of the program.
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "game/game.h"
#include "view/view.h"

bool needs_redraw = false;
// Far outside the client area: no glow until the first pointer event is read.
pixel_point pointer_position{-10000, -10000};

namespace {

constexpr kit::colour glow_colour = 0x0AFFFFFF;  // white at alpha 10 of 255
constexpr kit::colour key_colour = 0xFFFFFFFF;   // pure white board pixels let the glow through

// A game is already running in this folder, GBK bytes.
constexpr const char* already_running_message =
    "\xB4\xCB\xC4\xBF\xC2\xBC\xD6\xD0"                  // 此目录中
    "\xD2\xD1\xD3\xD0\xD2\xBB\xBE\xD6\xD3\xCE\xCF\xB7"  // 已有一局游戏
    "\xD4\xDA\xD4\xCB\xD0\xD0";                         // 在运行

// The world's start, run beside the window's opening (run_game).
std::thread world_start;

void finish_world_start() {
    if (world_start.joinable()) world_start.join();
}

}  // namespace

void start_game() {
    reset_world();
    load_progress();
    reload_window(false, reload_mine_limit);
    needs_redraw = true;
    report_saves();
}

void compose_frame(kit::IMAGE& window, const kit::IMAGE& board_image, pixel_point glow_centre) {
    kit::set_fill_colour(glow_colour, window);
    kit::clear_image(window);
    for (int radius = 50; radius >= 5; radius -= 5)
        kit::fill_disc_blended(static_cast<float>(glow_centre.x), static_cast<float>(glow_centre.y),
                               static_cast<float>(radius), window);
    kit::putimage_transparent(window, board_image, 0, 0, key_colour);
}

void run_frame(kit::IMAGE& board_image) {
    spread_reveals();
    if (needs_redraw) draw_board(board_image);
    needs_redraw = false;

    compose_frame(kit::window_image(), board_image, pointer_position);
    input_step();
    kit::delay(0);
}

int run_game(const game_options& options) {
    if (!enter_game_folder(options.folder)) return 1;
    const int scale = options.scale;
    // Two copies in one folder would undo each other's saves.
    if (!lock_working_directory()) {
        std::fprintf(stderr, "velmora: a game is already running in this directory\n");
        kit::message_box("Velmora", already_running_message, scale);
        return 1;
    }
    remove_stale_temporaries();

    // The world starts while the kit opens the window: a first start generates nine blocks and
    // saves ten files, each flushed, which is mostly waiting on the disk (10-40 ms here), and SDL's
    // start is mostly work for the processor. It is finished before the first frame, so before any
    // input is read. With no window system named the kit ends the program at once, and the world
    // is not started: nothing is written. Should the window fail to open all the same, the kit
    // ends the program: the world's start is finished first (atexit handlers run before the
    // destructors of what it uses), so no save is cut off and nothing is torn down under it.
    static const bool finish_at_exit = std::atexit(finish_world_start) == 0;
    (void)finish_at_exit;
    if (kit::window_system_named()) world_start = std::thread(start_game);
    kit::open_window(board_width, board_height, scale);
    if (world_start.joinable()) {
        finish_world_start();
    } else {
        start_game();
    }
    kit::set_caption("Velmora");
    kit::set_manual_presentation();
    kit::set_background_colour(covered_colour, kit::window_image());

    kit::IMAGE* board_image = kit::new_image(board_width, board_height);

    while (kit::window_is_open()) run_frame(*board_image);

    kit::delete_image(board_image);
    kit::close_window();
    return 0;
}
