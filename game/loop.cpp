// loop.cpp: start-up, the frame loop and the end of the program.
#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <span>

#include "game/game.h"
#include "kit/event_queues.h"
#include "kit/folder.h"
#include "view/view.h"

bool needs_redraw = false;
// Far outside the client area: no glow until the first pointer event is read.
constexpr pixel_point no_pointer_yet{-10000, -10000};
pixel_point pointer_position = no_pointer_yet;

namespace {

constexpr kit::colour glow_colour = 0x0AFFFFFF;  // white at alpha 10 of 255
constexpr int glow_radius = 50;                  // the largest disc's
constexpr kit::colour key_colour = 0xFFFFFFFF;   // pure white board pixels let the glow through

// A game is already running in this folder, GBK bytes.
constexpr const char* already_running_message =
    "\xB4\xCB\xC4\xBF\xC2\xBC\xD6\xD0"                  // 此目录中
    "\xD2\xD1\xD3\xD0\xD2\xBB\xBE\xD6\xD3\xCE\xCF\xB7"  // 已有一局游戏
    "\xD4\xDA\xD4\xCB\xD0\xD0";                         // 在运行

// The glow's centre in the frame last composed; none when the next frame is composed whole.
std::optional<pixel_point> glow_composed;

// The window's drawing coordinates the glow around the centre can light (a margin of two
// coordinates over the largest disc, for a centre at a fractional scale); empty when the centre
// is far off the window.
kit::region glow_reach(pixel_point centre) {
    constexpr int64_t reach = glow_radius + 2;
    const auto cut = [](int64_t v, int length) {
        return static_cast<int>(std::clamp<int64_t>(v, 0, length));
    };
    return {cut(int64_t{centre.x} - reach, board_width),
            cut(int64_t{centre.y} - reach, board_height),
            cut(int64_t{centre.x} + reach + 1, board_width),
            cut(int64_t{centre.y} + reach + 1, board_height)};
}

// The glow: ten discs around the pointer, radii 50 (glow_radius) down to 5, each white at alpha
// 10 over those before.
constexpr kit::filled_disc glow_discs[] = {
    {50, glow_colour}, {45, glow_colour}, {40, glow_colour}, {35, glow_colour}, {30, glow_colour},
    {25, glow_colour}, {20, glow_colour}, {15, glow_colour}, {10, glow_colour}, {5, glow_colour}};

// The board over the background within the area of the window, lit by the glow around the
// centre: the area's pixels outside the glow as well, or only those under it (the others show
// the unlit board already). A lit area holds the glow's reach, or the discs would be cut short.
void compose_within(kit::IMAGE& window, const kit::IMAGE& board_image, pixel_point centre,
                    kit::region area, std::span<const kit::filled_disc> discs,
                    kit::outside_discs outside = kit::outside_discs::background) {
    kit::putimage_transparent_over_discs(window, board_image, key_colour, area,
                                         static_cast<float>(centre.x), static_cast<float>(centre.y),
                                         discs, outside);
}

}  // namespace

// The game's own state at its start values, the world's aside.
static void reset_game_state() {
    needs_redraw = false;
    pointer_position = no_pointer_yet;
    glow_composed.reset();
    status_message = initial_status_message;
    reset_input();
    reset_save_report();
    kit::reset_events(true);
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

void compose_frame(kit::IMAGE& window, const kit::IMAGE& board_image, pixel_point glow_centre) {
    compose_within(window, board_image, glow_centre, {0, 0, board_width, board_height}, glow_discs);
}

void move_glow(kit::IMAGE& window, const kit::IMAGE& board_image, pixel_point from,
               pixel_point to) {
    if (from == to) return;
    const kit::region old_place = glow_reach(from);
    const kit::region new_place = glow_reach(to);
    // Places apart (a fast mouse): the pixels the old glow lit lose it and those the new one
    // lights gain it. The rest of both places, and the board between them, which neither glow
    // reaches, show the unlit board already and are left as they are.
    const bool apart = old_place.right <= new_place.left || new_place.right <= old_place.left ||
                       old_place.bottom <= new_place.top || new_place.bottom <= old_place.top;
    if (apart) {
        // The old glow's largest disc, lighting nothing now.
        constexpr kit::filled_disc unlit[] = {{static_cast<float>(glow_radius), 0x00FFFFFF}};
        compose_within(window, board_image, from, old_place, unlit, kit::outside_discs::kept);
        compose_within(window, board_image, to, new_place, glow_discs, kit::outside_discs::kept);
        return;
    }
    compose_within(window, board_image, to, kit::merged(old_place, new_place), glow_discs);
}

void run_frame(kit::IMAGE& board_image) {
    spread_reveals();
    // The window took another scale (moved to another display): the board follows it.
    kit::IMAGE& window = kit::window_image();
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
    input_step();
    kit::delay(0);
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
        kit::message_box("Velmora", already_running_message, scale);
        return 1;
    }
    recover_world_folder();

    kit::open_window(board_width, board_height, scale);
    kit::set_caption("Velmora");
    kit::set_background_colour(covered_colour, kit::window_image());

    start_game();
    // The board is drawn at the window's own scale.
    kit::IMAGE* board_image =
        kit::new_image(board_width, board_height, kit::window_image().quarters);

    while (kit::window_is_open()) run_frame(*board_image);

    kit::delete_image(board_image);
    kit::close_window();
    return 0;
}
