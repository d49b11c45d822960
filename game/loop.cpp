// loop.cpp: start-up, the frame loop and the end of the program.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "game/game.h"
#include "kit/kit.h"
#include "kit/system_files.h"
#include "view/view.h"

bool needs_redraw = false;
// Far outside the client area: no glow until the first pointer event is read.
constexpr pixel_point no_pointer_yet{-10000, -10000};
pixel_point pointer_position = no_pointer_yet;

namespace {

// The glow's centre in the frame last composed; none when the next frame is composed whole.
std::optional<pixel_point> glow_composed;

// The player asked for the high-contrast look (--contrast high); else the system's setting
// decides, asked every frame, as the player may change it while playing.
bool contrast_asked = false;

}  // namespace

// The game's own state at its start values, the world's aside.
static void reset_game_state() {
    needs_redraw = false;
    pointer_position = no_pointer_yet;
    glow_composed.reset();
    status_message = game_text(text_id::initial_message);
    high_contrast = false;
    reset_input();
    reset_save_report();
    kit::start_events();
}

void reset_game() {
    reset_world();
    reset_game_state();
}

void start_game() {
    reset_game_state();
    start_world();
    needs_redraw = true;
    report_saves();
}

void run_frame(kit::IMAGE& board_image) {
    spread_reveals();
    kit::IMAGE& window = kit::window_image();
    // The look changed (the player's or the system's choice): the whole frame is drawn in it.
    if (const bool wanted = contrast_asked || kit::high_contrast_asked(); wanted != high_contrast) {
        high_contrast = wanted;
        kit::set_background_colour(window_background(), window);
        needs_redraw = true;
    }
    // The window took another scale (moved to another display): the board follows it.
    if (board_image.quarters != window.quarters) {
        kit::remake_image(board_image, board_width, board_height, window.quarters);
        needs_redraw = true;
    }
    if (needs_redraw) {
        draw_board(board_image);
        glow_composed.reset();
    }
    needs_redraw = false;

    // Only what changed is composed: with the board as it was, the glow's old and new places.
    if (glow_composed)
        move_glow(window, board_image, *glow_composed, pointer_position);
    else
        compose_frame(window, board_image, pointer_position);
    glow_composed = pointer_position;
    // A command's saves still in flight (the browser's): this frame, which shows the command, takes
    // no event and is shown first; then the saves are waited for, so that the next command starts
    // from a world whose every file is stored.
    const bool saving = saves_in_flight();
    if (!saving) input_step();
    kit::delay(0);
    if (saving) {
        finish_saves();
        report_saves();
    }
}

int run_game(const game_options& options) {
    // The recording is read, or made, where the player named it, before the game enters its
    // folder; a bad one stops the replay before anything is written.
    if (!options.replay.empty() &&
        !kit::load_replay(options.replay.c_str(),
                          options.frame.empty() ? nullptr : options.frame.c_str()))
        return 2;
    if (!options.record.empty() && !kit::record_to(options.record.c_str())) return 1;
    if (!enter_game_folder(options.folder, !options.replay.empty()))
        return options.replay.empty() ? 1 : 2;
    const kit::scale_request scale = options.scale;
    // Two copies in one folder would undo each other's saves.
    if (!kit::lock_working_directory()) {
        std::fprintf(stderr, "velmora: a game is already running in this directory\n");
        kit::message_box("Velmora", game_text(text_id::already_running), scale);
        return 1;
    }
    // An import cut short by a crash is finished (or dropped) before the world is read.
    if (const std::string unfinished = kit::fs_finish_import(); !unfinished.empty()) {
        std::fprintf(stderr, "velmora: an import into this folder cannot be finished: %s\n",
                     unfinished.c_str());
        return 1;
    }
    recover_world_folder();

    kit::open_window(board_width, board_height, scale);
    kit::set_caption("Velmora");
    contrast_asked = options.high_contrast;
    kit::set_background_colour(window_background(), kit::window_image());

    start_game();
    // The board is drawn at the window's own scale.
    kit::IMAGE* board_image =
        kit::new_image(board_width, board_height, kit::window_image().quarters);

    while (kit::window_is_open()) run_frame(*board_image);

    // A close while saving failed: the moves since the last good save are only in memory. The
    // player is told, and the game still ends as every game does, with status 0.
    const std::optional<save_failure> unsaved = save_again_at_close();
    kit::delete_image(board_image);
    kit::close_window();
    if (unsaved) {
        std::error_code error;
        const std::u8string folder = std::filesystem::current_path(error).u8string();
        kit::message_box(
            "Velmora",
            unsaved_moves_text(*unsaved, std::string(folder.begin(), folder.end())).c_str(), scale);
    }
    return 0;
}
