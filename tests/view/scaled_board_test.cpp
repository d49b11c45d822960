// scaled_board_test.cpp: the board drawn afresh at 1.25x, 1.5x, 2x, 2.75x and 3x — equal cells,
// strokes of one width, and the whole frame, shrunk back, close to the 1x frame.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/game.h"
#include "tests/images.h"
#include "tests/shrunk_frames.h"
#include "view/view.h"
#include "world/world.h"

namespace {

using kit::colour;

constexpr colour white = 0xFFFFFFFF;
constexpr int scales[] = {5, 6, 8, 11, 12};  // in quarters

shrunk::rgb rgb_of(colour c) {
    return {static_cast<int>((c >> 16) & 0xFF), static_cast<int>((c >> 8) & 0xFF),
            static_cast<int>(c & 0xFF)};
}

shrunk::frame shrink(const kit::IMAGE& image) {
    return shrunk::shrink(
        image.width, image.height, image.quarters,
        [&](int x, int y) { return rgb_of(image.at(x, y)); }, board_width, board_height);
}

shrunk::difference compare(const shrunk::frame& shrunk_frame, const kit::IMAGE& one_x, int top,
                           int bottom) {
    return shrunk::compare(
        shrunk_frame, [&](int x, int y) { return rgb_of(one_x.at(x, y)); }, 0, top, board_width,
        bottom);
}

// A board with every kind of cell in view: covered, flagged, mines, and the digits 1 to 8.
class ScaledBoard : public testing::Test {
  protected:
    void SetUp() override {
        reset_game();
        for (int c = 0; c < view_cells; ++c)
            for (int r = 0; r < view_cells; ++r) {
                cell& shown = cell_window[view_origin.x + c][view_origin.y + r];
                const int kind = (c * 9 + r) % 12;
                shown = cell{kind >= 2, kind == 1, kind == 11, static_cast<uint32_t>(kind - 2)};
            }
        status_message = "\xB1\xEA\xBC\xC7\xB4\xED\xCE\xF3-30\xB7\xD6!";  // 标记错误-30分!
        score = -20;
    }

    // The board drawn at that scale.
    static image_ptr board_at(int quarters) {
        image_ptr board(kit::new_image(board_width, board_height, quarters));
        draw_board(*board);
        return board;
    }

    // The window's frame at that scale with the pointer at (x, y).
    static image_ptr frame_at(int quarters, int x, int y) {
        const image_ptr board = board_at(quarters);
        image_ptr window(kit::new_image(board_width, board_height, quarters));
        kit::set_background_colour(covered_colour, *window);
        compose_frame(*window, *board, {x, y});
        return window;
    }
};

TEST_F(ScaledBoard, TheImageHoldsTheDrawingAtItsScaleRoundedUp) {
    struct {
        int quarters, width, height;
    } cases[] = {{4, 270, 330}, {5, 338, 413}, {6, 405, 495}, {8, 540, 660}, {11, 743, 908}};
    for (const auto& c : cases) {
        const image_ptr board = board_at(c.quarters);
        EXPECT_EQ(board->width, c.width) << c.quarters;
        EXPECT_EQ(board->height, c.height) << c.quarters;
    }
}

// Each cell spans the pixels of its 30 coordinates; its ring is as wide as one coordinate rounded
// to whole pixels, the same for every cell, and the fill starts right inside it.
TEST_F(ScaledBoard, CellsDifferInSizeByAPixelAtMostAndTheirRingsKeepOneWidth) {
    for (const int q : scales) {
        SCOPED_TRACE("quarters " + std::to_string(q));
        const image_ptr board = board_at(q);
        const int ring = kit::screen_length(1, q);
        int smallest = 1 << 30, largest = 0;
        for (int c = 0; c < view_cells; ++c) {
            const int left = static_cast<int>(kit::on_screen(30 * c, q));
            const int right = static_cast<int>(kit::on_screen(30 * c + 30, q));
            smallest = std::min(smallest, right - left);
            largest = std::max(largest, right - left);
            for (int r = 0; r < view_cells; ++r) {
                const int top = static_cast<int>(kit::on_screen(30 * r, q));
                const int bottom = static_cast<int>(kit::on_screen(30 * r + 30, q));
                const cell& shown = cell_window[view_origin.x + c][view_origin.y + r];
                const colour fill = shown.revealed  ? (shown.mine ? mine_colour : revealed_colour)
                                    : shown.flagged ? flagged_colour
                                                    : covered_colour;
                // Along the cell's top row of the inside and down its left column.
                for (int k = 0; k < ring; ++k) {
                    ASSERT_EQ(board->at(left + k, top + ring + 1), white) << c << "," << r;
                    ASSERT_EQ(board->at(right - 1 - k, top + ring + 1), white) << c << "," << r;
                    ASSERT_EQ(board->at(left + ring + 1, top + k), white) << c << "," << r;
                    ASSERT_EQ(board->at(left + ring + 1, bottom - 1 - k), white) << c << "," << r;
                }
                ASSERT_EQ(board->at(left + ring, top + ring), fill) << c << "," << r;
                ASSERT_EQ(board->at(right - 1 - ring, bottom - 1 - ring), fill) << c << "," << r;
            }
        }
        EXPECT_LE(largest - smallest, 1);
    }
}

// The bar of a 1 (and every digit's strokes) is the same number of pixels wide in every cell,
// whatever fraction of a pixel the cell begins at, and along its whole length.
TEST_F(ScaledBoard, StrokesAreOneWidthAlongTheirLengthAndInEveryCell) {
    for (int c = 0; c < view_cells; ++c)
        for (int r = 0; r < view_cells; ++r)
            cell_window[view_origin.x + c][view_origin.y + r] = cell{true, false, false, 1};
    for (const int q : scales) {
        SCOPED_TRACE("quarters " + std::to_string(q));
        const image_ptr board = board_at(q);
        const int width = kit::screen_length(2, q);
        const colour ink = 0xFF146400;  // the 1's colour: red 20, green 100
        for (int c = 0; c < view_cells; ++c)
            for (int r = 0; r < view_cells; ++r) {
                const int top = static_cast<int>(kit::on_screen(30 * r + 5, q));
                const int bottom = static_cast<int>(kit::on_screen(30 * r + 25, q));
                for (int y = top; y < bottom; ++y) {
                    int painted = 0;
                    for (int x = static_cast<int>(kit::on_screen(30 * c, q));
                         x < kit::on_screen(30 * c + 30, q); ++x)
                        painted += board->at(x, y) == ink ? 1 : 0;
                    ASSERT_EQ(painted, width) << "cell " << c << "," << r << " row " << y;
                }
            }
    }
}

// Shrunk back to 270 x 330 the frame at any scale is the 1x frame up to the smoothing of edges
// that fall inside a pixel, and the texts, which the font draws afresh at each size.
TEST_F(ScaledBoard, ShrunkBackEachFrameIsTheOneXFrameUpToEdgesAndGlyphs) {
    const image_ptr one_x = frame_at(4, 100, 140);
    for (const int q : scales) {
        SCOPED_TRACE("quarters " + std::to_string(q));
        const shrunk::frame back = shrink(*frame_at(q, 100, 140));
        const shrunk::difference cells = compare(back, *one_x, 0, status_bar_top);
        const shrunk::difference status = compare(back, *one_x, status_bar_top, board_height);
        // Measured: cells 0.2 (2x, 3x) to 3.5 (1.25x) levels, status 2.4 to 6.3.
        RecordProperty("cells_mean_" + std::to_string(q), std::to_string(cells.mean));
        EXPECT_LT(cells.mean, shrunk::cells_mean) << "far " << cells.far_share;
        EXPECT_LT(cells.far_share, shrunk::cells_far);
        EXPECT_LT(status.mean, shrunk::texts_mean) << "far " << status.far_share;
        EXPECT_LT(status.far_share, shrunk::texts_far);
    }
    // The measure sees a real fault: the board drawn one cell to the side is far off.
    const image_ptr shifted = frame_at(4, 100, 140);
    kit::putimage_transparent(*shifted, *board_at(4), 30, 0, 0xFF000001);
    const shrunk::difference off = compare(shrink(*shifted), *one_x, 0, status_bar_top);
    EXPECT_GT(off.mean, 10.0);
}

// The game composes only the glow's old and new places when the pointer moves; the frame must be
// the one composed afresh, and what the window shows (the image's touched pixels) must hold every
// pixel that changed. A path with small steps, jumps (some far enough apart that the two places
// are composed each on its own), both corners, the edges and far off.
TEST_F(ScaledBoard, AMovedGlowIsTheFrameComposedAfreshAndTouchesEveryChange) {
    const pixel_point path[] = {{-10000, -10000}, {135, 135},      {137, 134},  {0, 0},
                                {269, 329},       {-40, 100},      {-100, 100}, {300, 50},
                                {268, 20},        {135, 200},      {135, 201},  {136, 300},
                                {140, 20},        {-10000, -10000}};
    for (const int q : {4, 5, 6, 8, 11, 12}) {
        SCOPED_TRACE("quarters " + std::to_string(q));
        const image_ptr board = board_at(q);
        const image_ptr moved = frame_at(q, path[0].x, path[0].y);
        for (size_t i = 1; i < std::size(path); ++i) {
            const pixel_point from = path[i - 1], to = path[i];
            SCOPED_TRACE("to " + std::to_string(to.x) + "," + std::to_string(to.y));
            const kit::pixel_store before = moved->pixels;
            moved->touched = {};
            move_glow(*moved, *board, from, to);
            const image_ptr afresh = frame_at(q, to.x, to.y);
            ASSERT_TRUE(moved->pixels == afresh->pixels);
            const touch_count count = count_touched(before, *moved);
            EXPECT_EQ(count.outside, 0) << count.changed << " changed";
            // Only the glow's neighbourhood is composed again, never the whole frame.
            // (Each glow reaches 105 coordinates across.)
            const kit::region touched = moved->touched.bounds();
            EXPECT_LE(touched.right - touched.left,
                      kit::on_screen(105 + std::abs(to.x - from.x), q) + 1);
            EXPECT_LE(touched.bottom - touched.top,
                      kit::on_screen(105 + std::abs(to.y - from.y), q) + 1);
            // Places apart are shown apart: the board between them is not shown again.
            if (std::abs(to.x - from.x) > 105 || std::abs(to.y - from.y) > 105)
                for (const kit::region& part : moved->touched.parts()) {
                    EXPECT_LE(part.right - part.left, kit::on_screen(105, q) + 1);
                    EXPECT_LE(part.bottom - part.top, kit::on_screen(105, q) + 1);
                }
        }
    }
}

}  // namespace
