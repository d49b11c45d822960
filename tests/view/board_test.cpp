// board_test.cpp: draw_board and the icon painters, checked pixel by pixel on a plain image.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "game/game.h"
#include "tests/images.h"
#include "view/view.h"
#include "world/world.h"

namespace {

using kit::colour;

constexpr colour white = 0xFFFFFFFF;

// A fresh game state and board image for every case.
class BoardTest : public testing::Test {
  protected:
    image_ptr board{kit::new_image(board_width, board_height)};

    void SetUp() override { reset_game(); }
    // The cell shown at view column c, row r.
    static cell& shown(int c, int r) { return cell_window[view_origin.x + c][view_origin.y + r]; }
    // A pixel of the view cell (c, r), at offset (dx, dy) from its top-left corner.
    colour at(int c, int r, int dx, int dy) const { return board->at(30 * c + dx, 30 * r + dy); }

    // A box region of the board, row by row.
    std::vector<colour> region(int left, int top, int right, int bottom) const {
        std::vector<colour> pixels;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) pixels.push_back(board->at(x, y));
        return pixels;
    }
    // The same box drawn on its own, with the given text at the given origin.
    static std::vector<colour> expected_box(int left, int top, int right, int bottom, int text_x,
                                            int text_y, const std::string& text) {
        image_ptr alone(kit::new_image(board_width, board_height));
        kit::set_line_colour(white, *alone);
        kit::set_fill_colour(covered_colour, *alone);
        kit::draw_rectangle(left, top, right, bottom, *alone);
        kit::set_line_colour(text_colour, *alone);
        kit::set_font(20, "\xBA\xDA\xCC\xE5", *alone);
        kit::draw_text(text_x, text_y, text.c_str(), *alone);
        std::vector<colour> pixels;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) pixels.push_back(alone->at(x, y));
        return pixels;
    }
};

TEST(StatusMessageTest, StartsAsTheInitialMessage) {
    EXPECT_EQ(status_message.size(), 17u);
    EXPECT_EQ(status_message, std::string(initial_status_message));
}

// A cell state with its fill colour and the icon entry expected on it (-1: none).
struct cell_case {
    const char* name;
    cell state;
    colour fill;
    int icon;
};

class CellStateTest : public BoardTest, public testing::WithParamInterface<cell_case> {};

TEST_P(CellStateTest, FillOutlineAndIcon) {
    const cell_case& cc = GetParam();
    shown(3, 4) = cc.state;
    draw_board(*board);
    for (int k = 0; k < 30; ++k) {
        EXPECT_EQ(at(3, 4, k, 0), white) << k;
        EXPECT_EQ(at(3, 4, k, 29), white) << k;
        EXPECT_EQ(at(3, 4, 0, k), white) << k;
        EXPECT_EQ(at(3, 4, 29, k), white) << k;
    }
    // Icons stay within offsets 4..26; the band just inside the outline shows the fill.
    for (int k = 1; k < 29; ++k) {
        EXPECT_EQ(at(3, 4, k, 1), cc.fill) << k;
        EXPECT_EQ(at(3, 4, 1, k), cc.fill) << k;
        EXPECT_EQ(at(3, 4, k, 28), cc.fill) << k;
        EXPECT_EQ(at(3, 4, 28, k), cc.fill) << k;
    }
    // The interior is the icon's own picture: compare with the painter drawn on a plain cell.
    image_ptr plain(kit::new_image(30, 30));
    kit::set_line_colour(white, *plain);
    kit::set_line_width(1, *plain);
    kit::set_fill_colour(cc.fill, *plain);
    kit::draw_rectangle(0, 0, 30, 30, *plain);
    if (cc.icon >= 0) s_img[cc.icon](0, 0, *plain);
    for (int dy = 0; dy < 30; ++dy)
        for (int dx = 0; dx < 30; ++dx)
            EXPECT_EQ(at(3, 4, dx, dy), plain->at(dx, dy)) << dx << "," << dy;
    // The neighbours are untouched covered cells.
    EXPECT_EQ(at(2, 4, 15, 15), covered_colour);
    EXPECT_EQ(at(4, 4, 15, 15), covered_colour);
}

constexpr cell make_cell(bool revealed, bool flagged, bool mine, uint32_t count) {
    return cell{revealed, flagged, mine, count};
}

INSTANTIATE_TEST_SUITE_P(
    States, CellStateTest,
    testing::Values(
        cell_case{"covered", make_cell(false, false, false, 0), covered_colour, -1},
        cell_case{"covered_mine", make_cell(false, false, true, 3), covered_colour, -1},
        cell_case{"flagged", make_cell(false, true, false, 2), flagged_colour, 0},
        cell_case{"flagged_mine", make_cell(false, true, true, 1), flagged_colour, 0},
        cell_case{"revealed_zero", make_cell(true, false, false, 0), revealed_colour, -1},
        cell_case{"revealed_one", make_cell(true, false, false, 1), revealed_colour, 1},
        cell_case{"revealed_eight", make_cell(true, false, false, 8), revealed_colour, 8},
        cell_case{"revealed_and_flagged", make_cell(true, true, false, 4), revealed_colour, 4},
        cell_case{"revealed_flagged_zero", make_cell(true, true, false, 0), revealed_colour, -1},
        cell_case{"revealed_mine", make_cell(true, false, true, 5), mine_colour, 10},
        cell_case{"revealed_flagged_mine", make_cell(true, true, true, 0), mine_colour, 10}),
    [](const testing::TestParamInfo<cell_case>& param) { return param.param.name; });

// A digit as the player sees it: its colour and its strokes, each a segment between two points
// of the cell, two pixels wide.
struct digit_look {
    colour ink;
    std::vector<std::array<int, 4>> strokes;  // x1, y1, x2, y2 offsets in the cell
};

// Whether a two-pixel stroke along a row or a column covers pixel (dx, dy): a pixel is covered
// when its centre lies inside, so (5, 5)-(25, 5) takes columns 5..24 and rows 4 and 5.
bool stroke_covers(const std::array<int, 4>& s, int dx, int dy) {
    const auto [x1, y1, x2, y2] = s;
    if (y1 == y2)
        return dx >= std::min(x1, x2) && dx < std::max(x1, x2) && (dy == y1 - 1 || dy == y1);
    return dy >= std::min(y1, y2) && dy < std::max(y1, y2) && (dx == x1 - 1 || dx == x1);
}

TEST_F(BoardTest, DigitsDrawTheirStrokesInTheirColours) {
    // Digits 2..9 are segment figures in the square (5, 5)..(25, 25); 1 is one middle bar.
    const digit_look digits[10] = {
        {},
        {0xFF146400, {{15, 5, 15, 25}}},
        {0xFF1E5A00,
         {{5, 5, 25, 5}, {25, 5, 25, 15}, {5, 15, 25, 15}, {5, 15, 5, 25}, {5, 25, 25, 25}}},
        {0xFF285000, {{5, 5, 25, 5}, {25, 5, 25, 25}, {5, 15, 25, 15}, {5, 25, 25, 25}}},
        {0xFF324600, {{5, 5, 5, 15}, {25, 5, 25, 25}, {5, 15, 25, 15}}},
        {0xFF3C3C00,
         {{5, 5, 25, 5}, {5, 5, 5, 15}, {5, 15, 25, 15}, {25, 15, 25, 25}, {5, 25, 25, 25}}},
        {0xFF463200,
         {{5, 5, 25, 5}, {5, 5, 5, 25}, {5, 15, 25, 15}, {25, 15, 25, 25}, {5, 25, 25, 25}}},
        {0xFF502800, {{5, 5, 25, 5}, {25, 5, 25, 25}}},
        {0xFF5A1E00,
         {{5, 5, 25, 5}, {5, 5, 5, 25}, {5, 15, 25, 15}, {25, 5, 25, 25}, {5, 25, 25, 25}}},
        {0xFF641400,
         {{5, 5, 25, 5}, {5, 5, 5, 15}, {5, 15, 25, 15}, {25, 5, 25, 25}, {5, 25, 25, 25}}},
    };
    // A count of 9 cannot come from the world, but entry 9 is drawn the same way.
    for (int n = 1; n <= 9; ++n)
        shown(n - 1, 0) = make_cell(true, false, false, static_cast<uint32_t>(n));
    draw_board(*board);
    for (int n = 1; n <= 9; ++n) {
        SCOPED_TRACE("digit " + std::to_string(n));
        int mismatches = 0;
        for (int dy = 1; dy < 29; ++dy)
            for (int dx = 1; dx < 29; ++dx) {
                bool covered = false;
                for (const auto& stroke : digits[n].strokes)
                    covered = covered || stroke_covers(stroke, dx, dy);
                const colour expected = covered ? digits[n].ink : revealed_colour;
                if (at(n - 1, 0, dx, dy) != expected) ++mismatches;
            }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST_F(BoardTest, FlagIsAWhitePoleAndPennant) {
    shown(0, 0) = make_cell(true, false, false, 3);  // a digit sets its own colour first
    shown(1, 0) = make_cell(false, true, false, 0);
    draw_board(*board);
    for (int dy = 5; dy <= 24; ++dy) {
        EXPECT_EQ(at(1, 0, 4, dy), white) << dy;
        EXPECT_EQ(at(1, 0, 5, dy), white) << dy;
    }
    EXPECT_EQ(at(1, 0, 4, 25), flagged_colour);   // the pole's flat end
    EXPECT_EQ(at(1, 0, 15, 7), white);            // upper side (5, 5)-(25, 10) passes (15.5, 7.6)
    EXPECT_EQ(at(1, 0, 15, 12), white);           // lower side (5, 15)-(25, 10) passes (15.5, 12.4)
    EXPECT_EQ(at(1, 0, 24, 10), white);           // where they meet
    EXPECT_EQ(at(1, 0, 12, 10), flagged_colour);  // inside the pennant
    EXPECT_EQ(at(1, 0, 15, 20), flagged_colour);  // below it
}

TEST_F(BoardTest, MineIsAWhiteDiscWithEightSpikes) {
    shown(0, 0) = make_cell(true, false, false, 6);  // digit colour must not leak into the mine
    shown(0, 1) = make_cell(true, false, true, 0);
    draw_board(*board);
    EXPECT_EQ(at(0, 1, 15, 15), white);
    EXPECT_EQ(at(0, 1, 9, 15), white);   // disc
    EXPECT_EQ(at(0, 1, 14, 5), white);   // top spike
    EXPECT_EQ(at(0, 1, 15, 24), white);  // bottom spike
    EXPECT_EQ(at(0, 1, 5, 14), white);   // left spike
    EXPECT_EQ(at(0, 1, 24, 15), white);  // right spike
    EXPECT_EQ(at(0, 1, 7, 7), white);    // diagonal spikes start at the square's corners
    EXPECT_EQ(at(0, 1, 7, 22), white);
    EXPECT_EQ(at(0, 1, 22, 22), white);
    EXPECT_EQ(at(0, 1, 22, 7), white);
    EXPECT_EQ(at(0, 1, 6, 6), mine_colour);
    EXPECT_EQ(at(0, 1, 12, 5), mine_colour);  // between the spikes
    EXPECT_EQ(at(0, 1, 24, 24), mine_colour);
}

TEST_F(BoardTest, StatusBoxesOutlinedAndFilled) {
    draw_board(*board);
    for (int x = 0; x < 270; ++x) {
        EXPECT_EQ(board->at(x, 270), white);  // top of the message box
        EXPECT_EQ(board->at(x, 299), white);
        EXPECT_EQ(board->at(x, 300), white);
        EXPECT_EQ(board->at(x, 329), white);
    }
    for (int y = 300; y < 330; ++y) {
        EXPECT_EQ(board->at(134, y), white);  // score box's right side
        EXPECT_EQ(board->at(135, y), white);  // coordinates box's left side
    }
    EXPECT_EQ(board->at(260, 285), covered_colour);
    EXPECT_EQ(board->at(125, 325), covered_colour);
}

TEST_F(BoardTest, StatusTextsShowInTheirBoxesAndAreNeverPureWhite) {
    draw_board(*board);
    struct box {
        int left, top, right, bottom;
    };
    for (const box& b : {box{0, 270, 270, 300}, box{0, 300, 135, 330}, box{135, 300, 270, 330}}) {
        int text = 0;
        for (int y = b.top + 1; y < b.bottom - 1; ++y) {
            for (int x = b.left + 1; x < b.right - 1; ++x) {
                const colour pixel = board->at(x, y);
                EXPECT_NE(pixel & 0xFFFFFF, 0xFFFFFFu) << x << "," << y;
                if ((pixel & 0xFF) >= 200 && ((pixel >> 8) & 0xFF) >= 200) ++text;
            }
        }
        EXPECT_GT(text, 5) << "box at " << b.left << "," << b.top;
    }
}

// The score and coordinates boxes, compared with the texts drawn directly.
struct status_case {
    const char* name;
    block_point centre;
    window_point origin;
    int64_t score;
    const char* score_text;
    const char* coordinates_text;
};

class StatusTextTest : public BoardTest, public testing::WithParamInterface<status_case> {};

TEST_P(StatusTextTest, ScoreAndMapCoordinatesMapYFirst) {
    const status_case& sc = GetParam();
    centre_block = sc.centre;
    view_origin = sc.origin;
    score = sc.score;
    draw_board(*board);
    EXPECT_EQ(region(0, 300, 135, 330), expected_box(0, 300, 135, 330, 5, 305, sc.score_text));
    EXPECT_EQ(region(135, 300, 270, 330),
              expected_box(135, 300, 270, 330, 140, 305, sc.coordinates_text));
    EXPECT_NE(region(135, 300, 270, 330), expected_box(135, 300, 270, 330, 140, 305, "0,1"));
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, StatusTextTest,
    testing::Values(status_case{"first_start", {0, 0}, {9, 9}, 50, "\xB7\xD6\xCA\xFD:50", "0,0"},
                    status_case{
                        "negative_score", {2, -1}, {18, 3}, -25, "\xB7\xD6\xCA\xFD:-25", "-15,27"},
                    status_case{"far_corner",
                                {-(int64_t{1} << 59), int64_t{1} << 59},
                                {0, 18},
                                0,
                                "\xB7\xD6\xCA\xFD:0",
                                "5188146770730811401,-5188146770730811401"}),
    [](const testing::TestParamInfo<status_case>& param) { return param.param.name; });

TEST_F(BoardTest, MessageBoxShowsTheStatusMessage) {
    status_message = "\xB1\xAC\xD5\xA8";  // a short message of two characters
    draw_board(*board);
    EXPECT_EQ(region(0, 270, 270, 300), expected_box(0, 270, 270, 300, 5, 275, status_message));
    status_message.clear();  // an empty message leaves the box empty
    draw_board(*board);
    EXPECT_EQ(region(0, 270, 270, 300), expected_box(0, 270, 270, 300, 5, 275, ""));
}

TEST_F(BoardTest, EveryPixelIsRepaintedAndTwoDrawsAgree) {
    for (int c = 0; c < 9; ++c)
        for (int r = 0; r < 9; ++r)
            shown(c, r) = make_cell((c + r) % 2 == 0, c % 3 == 0, r % 4 == 0,
                                    static_cast<uint32_t>((c * 9 + r) % 9));
    draw_board(*board);
    const kit::pixel_store first = board->pixels;
    for (size_t i = 0; i < board->pixels.size(); ++i)
        board->pixels[i] = static_cast<colour>(i * 2654435761u);  // scribble over everything
    draw_board(*board);
    EXPECT_EQ(board->pixels, first);
}

TEST_F(BoardTest, ViewFollowsTheViewOrigin) {
    cell_window[18][3] = make_cell(true, false, true, 0);
    view_origin = {18, 3};
    draw_board(*board);
    EXPECT_EQ(at(0, 0, 2, 2), mine_colour);
    view_origin = {17, 2};
    draw_board(*board);
    EXPECT_EQ(at(0, 0, 2, 2), covered_colour);
    EXPECT_EQ(at(1, 1, 2, 2), mine_colour);
    view_origin = {0, 0};
    cell_window[8][8] = make_cell(false, true, false, 0);
    draw_board(*board);
    EXPECT_EQ(at(8, 8, 2, 2), flagged_colour);
}

TEST(PainterTest, PaintingTwiceLeavesTheSamePixels) {
    for (int entry = 0; entry < 11; ++entry) {
        image_ptr once(kit::new_image(40, 40));
        image_ptr twice(kit::new_image(40, 40));
        s_img[entry](5, 5, *once);
        s_img[entry](5, 5, *twice);
        s_img[entry](5, 5, *twice);
        EXPECT_EQ(once->pixels, twice->pixels) << entry;
        // Every icon lies within offsets 4..26 of its cell.
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                if (x < 9 || x > 31 || y < 9 || y > 31) {
                    EXPECT_EQ(once->at(x, y), 0xFF000000u) << entry << ": " << x << "," << y;
                }
    }
}

}  // namespace
