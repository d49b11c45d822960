// board.cpp: draw_board — the 9 x 9 view of the cell window and the status bar under it.
#include <string>

#include "view/view.h"
#include "world/world.h"

std::string status_message = game_text(text_id::initial_message);
bool high_contrast = false;

kit::colour window_background() {
    return high_contrast ? high_contrast_colours::lines : covered_colour;
}

// The closed cells' colour, also the status boxes'.
static kit::colour covered_fill() {
    return high_contrast ? high_contrast_colours::covered : covered_colour;
}

// The fill colour of a cell and its icon (an index into s_img, or -1 for none). Revealed is
// tested first, so a revealed cell ignores a flag left on it.
static kit::colour cell_look(const cell& shown, int& icon) {
    icon = -1;
    if (shown.revealed && shown.mine) {
        icon = 10;
        return high_contrast ? high_contrast_colours::mine : mine_colour;
    }
    if (shown.revealed) {
        // A safe cell touches at most 8 mines; anything else gets no icon rather than another's.
        if (shown.neighbour_count >= 1 && shown.neighbour_count <= 9)
            icon = static_cast<int>(shown.neighbour_count);
        return high_contrast ? high_contrast_colours::revealed : revealed_colour;
    }
    if (shown.flagged) {
        icon = 0;
        return high_contrast ? high_contrast_colours::flagged : flagged_colour;
    }
    return covered_fill();
}

// The status bar: the message line across the board's width, then the score and the map
// coordinates side by side below it. Texts stand 5 pixels in from their box's corner.
constexpr int lower_row_top = status_bar_top + status_row_pixels;
constexpr int half_width = board_width / 2;
constexpr int text_inset = 5;

void draw_board(kit::IMAGE& board_image) {
    for (int c = 0; c < view_cells; ++c) {
        for (int r = 0; r < view_cells; ++r) {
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
    kit::set_fill_colour(covered_fill(), board_image);
    kit::draw_rectangle(0, status_bar_top, board_width, lower_row_top, board_image);
    kit::draw_rectangle(0, lower_row_top, half_width, board_height, board_image);
    kit::draw_rectangle(half_width, lower_row_top, board_width, board_height, board_image);

    kit::set_line_colour(text_colour, board_image);
    kit::set_font(status_font_height, kit::default_face_gbk, board_image);

    // The map cell at the view's top-left; |centre_block| <= 2^59 keeps 9 * centre in range.
    const int64_t map_x = block_cells * (centre_block.x - 1) + view_origin.x;
    const int64_t map_y = block_cells * (centre_block.y - 1) + view_origin.y;
    const std::string score_text = game_text(text_id::score_label) + std::to_string(score);
    const std::string coordinates_text = std::to_string(map_y) + "," + std::to_string(map_x);
    kit::draw_text(text_inset, status_bar_top + text_inset, status_message.c_str(), board_image);
    kit::draw_text(text_inset, lower_row_top + text_inset, score_text.c_str(), board_image);
    kit::draw_text(half_width + text_inset, lower_row_top + text_inset, coordinates_text.c_str(),
                   board_image);
}
