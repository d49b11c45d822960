// view.h: drawing the 9 x 9 view and the status bar into the board image, with the cell icons,
// and composing the frame from it and the pointer glow.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "world/world.h"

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

// Digit n of the cell icons runs from green to red: red 10(n + 1), green 10(11 - n), no blue.
constexpr kit::colour digit_colour(int n) {
    return 0xFF000000u | static_cast<kit::colour>(10 * (n + 1)) << 16 |
           static_cast<kit::colour>(10 * (11 - n)) << 8;
}
// The high-contrast look, for players who cannot tell the game's own colours apart: closed cells
// black and opened ones near white, with black digits; the window's background, which shows
// through the board's white (the lines between cells, the flag and the mine), a light grey, so
// that the lines between closed cells stand out. Each mark stands at least 4.5:1 against its
// cell. The text and the status bar are the closed cells' black with the game's own text colour.
struct high_contrast_colours {
    static constexpr kit::colour covered = 0xFF000000;
    static constexpr kit::colour flagged = 0xFF00009C;
    static constexpr kit::colour mine = 0xFF900000;
    static constexpr kit::colour revealed = 0xFFF0F0F0;
    static constexpr kit::colour lines = 0xFFC8C8C8;  // the window's background
    static constexpr kit::colour digit = 0xFF000000;
};
// The board is drawn in the high-contrast look; false (the game's own look) unless the player or
// the system asks for it (the frame loop sets it).
extern bool high_contrast;
// The window's background colour in the current look: covered_colour, or the high-contrast
// look's lines.
kit::colour window_background();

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

// --- the map of the explored world (view/world_map.cpp) ---

// No side of a map is longer than this, unless the player asks for a smaller one.
constexpr int map_largest_side = 8192;
// Nor does a map hold more pixels than this many for each cell of the blocks it shows, or than
// map_least_pixel_budget if that is more: blocks far apart make a small picture.
constexpr int map_pixels_per_cell_read = 4;
constexpr int64_t map_least_pixel_budget = int64_t{1} << 20;

// Where the map's picture lies over the world: the bounding box of its blocks, in cells, and
// the whole step between cells and pixels: either k cells a pixel each way (k >= 1), or, for
// a small world asked for at a size, p pixels a cell each way.
struct map_layout {
    int64_t left = 0, top = 0;       // the bounding box's top-left cell
    uint64_t columns = 0, rows = 0;  // its size in cells
    uint64_t cells_per_pixel = 1;    // k
    uint64_t pixels_per_cell = 1;    // p; above 1 only when k is 1
    int width = 0, height = 0;       // the picture, in pixels
};
// The layout of a map of these blocks (at least one): the smallest k that keeps both sides within
// `side` pixels and the picture within its pixel budget. With `fill`, a world that fits at one
// pixel a cell is drawn at the largest p that keeps both sides within `side`.
map_layout lay_out_map(const std::vector<map_block>& blocks, int side, bool fill);
// The map's pixels, RGBA rows top down. A pixel takes the look that most of its cells have
// (covered, flagged, opened, opened mine; a tie goes to the rarer look, the mine first), an
// opened pixel the colour of its cells' mean count rounded down (revealed_colour for 0, else
// the digit's); a pixel with no cell of a block read is transparent. The player's 9 x 9 view
// is outlined by a ring of outline_colour just outside it.
std::vector<uint8_t> draw_map(const map_world& world, const map_layout& layout);
