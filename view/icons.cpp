// icons.cpp: the eleven cell-icon painters of s_img — the flag, the digits 1 to 9 and the mine.
#include <cstdint>
#include <initializer_list>

#include "view/view.h"

namespace {
// One straight stroke, as offsets from the cell's top-left corner.
struct stroke {
    int8_t x1, y1, x2, y2;
};
}  // namespace

// Digits 2 to 9 are segment figures in the square (5, 5)..(25, 25); 1 is a single middle bar.
static constexpr stroke top{5, 5, 25, 5}, middle{5, 15, 25, 15}, bottom{5, 25, 25, 25};
static constexpr stroke upper_left{5, 5, 5, 15}, upper_right{25, 5, 25, 15};
static constexpr stroke lower_left{5, 15, 5, 25}, lower_right{25, 15, 25, 25};
static constexpr stroke left_side{5, 5, 5, 25}, right_side{25, 5, 25, 25};
static constexpr stroke centre_bar{15, 5, 15, 25};

static void draw_strokes(int32_t x, int32_t y, kit::IMAGE& image,
                         std::initializer_list<stroke> strokes) {
    for (const stroke& s : strokes)
        kit::draw_line(static_cast<float>(x + s.x1), static_cast<float>(y + s.y1),
                       static_cast<float>(x + s.x2), static_cast<float>(y + s.y2), image);
}

// The flag sets no colour: the board has just set white, the key colour, so the glow shows
// through the pole and the pennant.
static void flag_painter(int32_t x, int32_t y, kit::IMAGE& image) {
    kit::set_line_width(2, image);
    draw_strokes(x, y, image, {{5, 5, 5, 25}, {5, 5, 25, 10}, {5, 15, 25, 10}});
}

template <int n>
static void digit_painter(int32_t x, int32_t y, kit::IMAGE& image) {
    kit::set_line_colour(high_contrast ? high_contrast_colours::digit : digit_colour(n), image);
    kit::set_line_width(2, image);
    if constexpr (n == 1) draw_strokes(x, y, image, {centre_bar});
    if constexpr (n == 2) draw_strokes(x, y, image, {top, upper_right, middle, lower_left, bottom});
    if constexpr (n == 3) draw_strokes(x, y, image, {top, right_side, middle, bottom});
    if constexpr (n == 4) draw_strokes(x, y, image, {upper_left, right_side, middle});
    if constexpr (n == 5) draw_strokes(x, y, image, {top, upper_left, middle, lower_right, bottom});
    if constexpr (n == 6) draw_strokes(x, y, image, {top, left_side, middle, lower_right, bottom});
    if constexpr (n == 7) draw_strokes(x, y, image, {top, right_side});
    if constexpr (n == 8) draw_strokes(x, y, image, {top, left_side, middle, right_side, bottom});
    if constexpr (n == 9) draw_strokes(x, y, image, {top, upper_left, middle, right_side, bottom});
}

// A white disc with eight spikes; the spikes take the line colour the board set (white).
void mine_painter(int32_t x, int32_t y, kit::IMAGE& image) {
    kit::set_fill_colour(0xFFFFFFFF, image);
    kit::set_line_width(2, image);
    kit::fill_disc(x + 15, y + 15, 8, image);
    draw_strokes(x, y, image, {{7, 7, 23, 23}, {7, 23, 23, 7}, centre_bar, middle});
}

const painter s_img[11] = {flag_painter,     digit_painter<1>, digit_painter<2>, digit_painter<3>,
                           digit_painter<4>, digit_painter<5>, digit_painter<6>, digit_painter<7>,
                           digit_painter<8>, digit_painter<9>, mine_painter};
