// board.cpp: draw_board — the 9 x 9 view of the cell window and the status bar under it.
#include <string>

#include "view/view.h"
#include "world/world.h"

std::string status_message = initial_status_message;

// "黑体", the face of every status-bar text.
static const char board_face[] = "\xBA\xDA\xCC\xE5";
// "分数:" before the score.
static const char score_label[] = "\xB7\xD6\xCA\xFD:";

// The fill colour of a cell and its icon (an index into s_img, or -1 for none). Revealed is
// tested first, so a revealed cell ignores a flag left on it.
static kit::colour cell_look(const cell& shown, int& icon) {
    icon = -1;
    if (shown.revealed && shown.mine) {
        icon = 10;
        return mine_colour;
    }
    if (shown.revealed) {
        // A safe cell touches at most 8 mines; anything else gets no icon rather than another's.
        if (shown.neighbour_count >= 1 && shown.neighbour_count <= 9)
            icon = static_cast<int>(shown.neighbour_count);
        return revealed_colour;
    }
    if (shown.flagged) {
        icon = 0;
        return flagged_colour;
    }
    return covered_colour;
}

void draw_board(kit::IMAGE& board_image) {
    for (int c = 0; c < 9; ++c) {
        for (int r = 0; r < 9; ++r) {
            const int x = cell_pixels * c, y = cell_pixels * r;
            const cell& shown = cell_window[view_origin.x + c][view_origin.y + r];
            kit::set_line_colour(outline_colour, board_image);
            kit::set_line_width(1, board_image);
            int icon = -1;
            kit::set_fill_colour(cell_look(shown, icon), board_image);
            kit::draw_rectangle(x, y, x + cell_pixels, y + cell_pixels, board_image);
            if (icon >= 0) s_img[icon](x, y, board_image);
        }
    }

    kit::set_line_colour(outline_colour, board_image);
    kit::set_line_width(1, board_image);
    kit::set_fill_colour(covered_colour, board_image);
    kit::draw_rectangle(0, 270, 270, 300, board_image);
    kit::draw_rectangle(0, 300, 135, 330, board_image);
    kit::draw_rectangle(135, 300, 270, 330, board_image);

    kit::set_line_colour(text_colour, board_image);
    kit::set_font(20, 0, board_face, board_image);

    // The map cell at the view's top-left; |centre_block| <= 2^59 keeps 9 * centre in range.
    const int64_t map_x = 9 * centre_block.x + view_origin.x - 9;
    const int64_t map_y = 9 * centre_block.y + view_origin.y - 9;
    const std::string score_text = score_label + std::to_string(score);
    const std::string coordinates_text = std::to_string(map_y) + "," + std::to_string(map_x);
    kit::draw_text(5, 275, status_message.c_str(), board_image);
    kit::draw_text(5, 305, score_text.c_str(), board_image);
    kit::draw_text(140, 305, coordinates_text.c_str(), board_image);
}
