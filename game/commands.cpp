// commands.cpp: what a click does to the cell under it — open or flag, with message and score.
#include "game/game.h"
#include "view/view.h"

namespace {

constexpr int64_t mine_penalty = -25;
constexpr int64_t flag_reward = 3;
constexpr int64_t wrong_flag_penalty = -30;

// Board pixels -29..269 on both axes address the nine columns and rows (division truncates
// toward zero); anything else would reach cells outside the view.
bool on_board(int32_t x, int32_t y) {
    return x > -cell_pixels && x < board_width && y > -cell_pixels && y < status_bar_top;
}

cell& cell_at(int32_t x, int32_t y) {
    return cell_window[view_origin.x + x / cell_pixels][view_origin.y + y / cell_pixels];
}

}  // namespace

bool handle_click(int32_t x, int32_t y, uint32_t flags) {
    if (flags & kit::button_left) {
        if (!on_board(x, y)) return false;
        reveal_cell(cell_at(x, y));
        return true;
    }
    if (flags & kit::button_right) {
        if (!on_board(x, y)) return false;
        flag_cell(cell_at(x, y));
        return true;
    }
    return false;
}

void reveal_cell(cell& target) {
    if (target.flagged || target.revealed) {
        status_message = game_text(text_id::already_opened);
    } else if (target.mine) {
        target.revealed = true;
        status_message = game_text(text_id::stepped_on_mine);
        add_score(mine_penalty);
    } else {
        // A safe cell opens quietly; its zero region spreads at the next frame.
        target.revealed = true;
    }
}

void flag_cell(cell& target) {
    if (target.flagged) {
        status_message = game_text(text_id::already_flagged);
    } else if (target.revealed) {
        status_message = game_text(text_id::flag_on_opened);
    } else if (target.mine) {
        target.flagged = true;
        status_message = game_text(text_id::flagged_a_mine);
        add_score(flag_reward);
    } else {
        // A wrong flag costs points and leaves the cell as it was.
        status_message = game_text(text_id::wrong_flag);
        add_score(wrong_flag_penalty);
    }
}
