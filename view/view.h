// view.h: drawing the 9 x 9 view and the status bar into the board image, with the cell icons,
// and composing the frame from it and the pointer glow.
#pragma once

#include <cstdint>
#include <string>

#include "kit/kit.h"

constexpr int board_width = 270;  // the board image and the window's client area
constexpr int board_height = 330;
constexpr int cell_pixels = 30;  // a cell on screen
constexpr int view_cells = 9;    // cells per side of the view
constexpr int status_bar_top = 270;
constexpr int status_row_pixels = 30;  // each of the status bar's two rows of boxes
constexpr int status_font_height = kit::default_text_height;

constexpr kit::colour covered_colour = 0xFF282864;  // closed cells, status boxes, window background
constexpr kit::colour flagged_colour = 0xFF96461E;
constexpr kit::colour mine_colour = 0xFF962828;
constexpr kit::colour revealed_colour = 0xFF14143C;
constexpr kit::colour outline_colour = 0xFFFFFFFF;  // pure white: the glow shows through it
constexpr kit::colour text_colour = 0xFFFAFAFA;     // never pure white, so text is copied

// A point of the window's client area, in drawing coordinates (the pointer's, the glow's centre).
struct pixel_point {
    int32_t x;
    int32_t y;
    bool operator==(const pixel_point&) const = default;
};

// The status bar's message line, GBK bytes; set at start-up, replaced by the cell commands.
extern std::string status_message;

// The message shown at every start: "A,W,S,D"移动视口 ("move the view").
inline constexpr const char* initial_status_message =
    "\"A,W,S,D\""
    "\xD2\xC6\xB6\xAF\xCA\xD3\xBF\xDA";  // 移动视口

// The languages the game speaks: Chinese, its own, and English.
enum class language { chinese, english };
// The language of every text the game shows; Chinese until start-up chooses from the player's.
extern language player_language;

// Every text the game shows, by what it says (view/texts.cpp holds both languages' words).
enum class text_id {
    initial_message,   // the message line at every start
    score_label,       // before the score
    already_opened,    // open or flag on a cell already flagged or opened
    stepped_on_mine,   // -25
    already_flagged,   // flag on a flagged cell
    flag_on_opened,    // flag on an opened cell
    flagged_a_mine,    // +3
    wrong_flag,        // -30
    saving_failed,     // a save of the last command failed
    saved_again,       // the first save that works after failed ones
    already_running,   // the box of a second game in the same folder
    unsaved_at_close,  // the box of a close whose last save failed, its first line
    reason_label,      // before the system's reason in that box
    folder_label,      // before the folder in that box
    count
};
// The text in that language (the player's unless named): GBK bytes, ASCII in English.
const char* game_text(text_id id, language in = player_language);

// A cell-icon painter: draws into the 30 x 30 cell whose top-left pixel is (x, y).
using painter = void (*)(int32_t x, int32_t y, kit::IMAGE& image);
// The mine icon (also entry 10 of s_img).
void mine_painter(int32_t x, int32_t y, kit::IMAGE& image);
// The icon table: 0 the flag, 1..9 the digits, 10 the mine.
extern const painter s_img[11];

// Repaints every pixel of board_image from the cell window, score and status message.
void draw_board(kit::IMAGE& board_image);

// The frame in the window image: cleared, lit by the glow discs around glow_centre, then the
// board copied over it except where the board is pure white. The frame loop calls it after a
// redraw, move_glow for every other frame.
void compose_frame(kit::IMAGE& window, const kit::IMAGE& board_image, pixel_point glow_centre);
// The glow of a composed frame moved from one centre to another: the same frame as
// compose_frame's at `to`, composed again only where either glow reaches.
void move_glow(kit::IMAGE& window, const kit::IMAGE& board_image, pixel_point from, pixel_point to);
