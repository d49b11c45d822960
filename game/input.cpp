// input.cpp: the per-frame input step — clicks, drags, W/A/S/D, the arrows and the wheel
// scrolling, then the save.
#include <algorithm>
#include <cstdlib>

#include "game/game.h"
#include "view/view.h"

namespace {

constexpr int32_t click_distance = 20;  // a release this close to its press is a click

// The last press, and after each release that release's position.
pixel_point press_position{0, 0};
// No press has been read yet: a release then has nothing to be measured against.
bool press_known = false;
// The last press lay on the board, not in the margin of a window larger than it.
bool press_on_board = false;

// Where one view axis lands after a move: back inside 3..18 through whole-block shifts of the
// centre block, so the map cell at the view's top-left stays where the move put it.
struct axis_move {
    int16_t view;
    int64_t centre;
    bool shifted;
};

// One axis moved to moved_to and shifted by `shift` whole blocks (v -= 9 * shift). A move that
// would take the centre block past the edge of the representable map leaves the axis as it was.
axis_move shift_axis(int16_t view, int64_t centre, int32_t moved_to, int32_t shift) {
    const int64_t target = centre + shift;  // |centre| <= 2^59 and |shift| is small: no overflow
    if (target > centre_block_limit || target < -centre_block_limit) return {view, centre, false};
    return {static_cast<int16_t>(moved_to - shift * block_cells), target, shift != 0};
}

// A drag's move of one axis: brought back into 3..18 from either side, by as many whole blocks
// as it takes.
axis_move scroll_axis(int16_t view, int64_t centre, int32_t moved_to) {
    int32_t v = moved_to;
    return shift_axis(view, centre, moved_to, block_steps_into_view_range(v));
}

// A key's move of one cell: it shifts a block only past the bound it moves toward (above 18
// going right or down, 2 or less going left or up).
axis_move key_axis(int16_t view, int64_t centre, int32_t step) {
    const int32_t moved_to = view + step;
    int32_t shift = 0;
    if (step > 0 && moved_to > view_origin_max) shift = 1;
    if (step < 0 && moved_to < view_origin_min) shift = -1;
    return shift_axis(view, centre, moved_to, shift);
}

// Applies the moves of both axes; the nine slots are saved under their old names first and the
// window is reloaded once when the centre block moved.
void apply_moves(const axis_move& x, const axis_move& y) {
    const bool shifted = x.shifted || y.shifted;
    // Before centre_block moves, the nine slots reach their own files; saving after the move
    // would write their cells under the new blocks' names, and the reload would drop them.
    if (shifted) save_window_blocks();
    view_origin = {x.view, y.view};
    centre_block = {x.centre, y.centre};
    if (shifted) reload_window(false, reload_mine_limit);
}

// A drag from the press to the release: the view follows the pointer by whole cells.
void drag_view(pixel_point from, pixel_point to) {
    const int32_t dx = from.x / cell_pixels - to.x / cell_pixels;
    const int32_t dy = from.y / cell_pixels - to.y / cell_pixels;
    const axis_move y = scroll_axis(view_origin.y, centre_block.y, view_origin.y + dy);
    const axis_move x = scroll_axis(view_origin.x, centre_block.x, view_origin.x + dx);
    apply_moves(x, y);
}

// W, A, S, D: one cell up, left, down or right; a key moves and tests only its own axis. The
// arrow keys do as the letters do. Returns false for any other key.
bool scroll_key(uint32_t code) {
    if (code == kit::arrow_up) code = 'W';
    if (code == kit::arrow_left) code = 'A';
    if (code == kit::arrow_down) code = 'S';
    if (code == kit::arrow_right) code = 'D';
    if (code != 'W' && code != 'A' && code != 'S' && code != 'D') return false;
    const int32_t step = (code == 'W' || code == 'A') ? -1 : +1;
    axis_move x{view_origin.x, centre_block.x, false};
    axis_move y{view_origin.y, centre_block.y, false};
    if (code == 'W' || code == 'S')
        y = key_axis(view_origin.y, centre_block.y, step);
    else
        x = key_axis(view_origin.x, centre_block.x, step);
    apply_moves(x, y);
    return true;
}

// A turn of the wheel: the view moves one cell a notch, as the keys move it (up: as W; to the
// right: as D), by whole blocks when it takes more than one. Returns true for a command.
bool wheel_view(const kit::pointer_event& event) {
    // Notches beyond a block's width on one axis come only from a wheel spun hard or a bad
    // recording: they move a block's width, so that the view stays in the window.
    const int32_t dx = std::clamp(event.wheel_right, -block_cells, block_cells);
    const int32_t dy = -std::clamp(event.wheel_up, -block_cells, block_cells);
    if (dx == 0 && dy == 0) return false;
    const axis_move y = scroll_axis(view_origin.y, centre_block.y, view_origin.y + dy);
    const axis_move x = scroll_axis(view_origin.x, centre_block.x, view_origin.x + dx);
    apply_moves(x, y);
    return true;
}

// A release: a click when close to its press, otherwise a drag. Returns true for a command.
bool release(const kit::pointer_event& event) {
    if (!press_known) return false;
    const pixel_point at{event.x, event.y};
    const int64_t distance =
        std::llabs(int64_t{at.x} - press_position.x) + std::llabs(int64_t{at.y} - press_position.y);
    bool command = true;
    if (distance > click_distance)
        drag_view(press_position, at);
    else
        command = press_on_board && handle_click(at.x, at.y, event.flags);
    press_position = at;
    return command;
}

}  // namespace

void reset_input() {
    press_position = {0, 0};
    press_known = false;
    press_on_board = false;
}

void input_step() {
    // The frame's commands save in one batch: a block shift's saves and reload and the save
    // after the command reach the folder in one flush.
    begin_save_batch();
    bool command = false;
    if (kit::pointer_event_queued()) {
        const kit::pointer_event event = kit::read_pointer_event();
        pointer_position = {event.x, event.y};
        if (event.kind == kit::pointer_down) {
            press_position = {event.x, event.y};
            press_known = true;
            // A window the player made larger than the board shows a margin around it: a click
            // there is none on the board (a drag from there moves the view as any drag does).
            press_on_board =
                event.x >= 0 && event.x < board_width && event.y >= 0 && event.y < board_height;
        } else if (event.kind == kit::pointer_up) {
            command = release(event);
        } else if (event.kind == kit::pointer_wheel) {
            command = wheel_view(event);
        }
    }
    if (kit::key_event_queued()) {
        const kit::key_event key = kit::read_key_event();
        kit::flush_key_events();
        if (key.kind == kit::key_down && scroll_key(key.code)) command = true;
    }
    if (command) save_all();
    // The browser stores the command's saves while the frame that shows it is composed and shown
    // (run_frame); elsewhere they are done on return.
    end_save_batch_in_background();
    if (command) {
        needs_redraw = true;
        if (!saves_in_flight()) report_saves();
    }
}
