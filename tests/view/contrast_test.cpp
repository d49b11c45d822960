// contrast_test.cpp: the high-contrast look, measured as WCAG measures contrast: every mark on a
// cell (digit, flag, mine) at least 4.5:1 against the cell, closed cells against opened ones, and
// the lines between closed cells; the game's own look is left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "game/game.h"
#include "tests/images.h"
#include "view/view.h"
#include "world/world.h"

namespace {

using kit::colour;

// WCAG 2's relative luminance of an sRGB colour, and the contrast ratio of two.
double luminance(colour c) {
    auto channel = [](unsigned value) {
        const double v = value / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel((c >> 16) & 0xFF) + 0.7152 * channel((c >> 8) & 0xFF) +
           0.0722 * channel(c & 0xFF);
}
double contrast(colour a, colour b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

constexpr double least_ratio = 4.5;

// The frame as the window shows it: a view of every cell state (row 0 closed, row 1 flagged,
// row 2 opened mines, row 3 the counts 1 to 8 and a 0, the rest closed), composed over the
// window's background with the glow far away.
class LookTest : public testing::Test {
  protected:
    image_ptr board{kit::new_image(board_width, board_height)};
    image_ptr window{kit::new_image(board_width, board_height)};

    void SetUp() override { reset_game(); }
    void TearDown() override { reset_game(); }

    void draw(bool high) {
        high_contrast = high;
        for (int c = 0; c < view_cells; ++c)
            for (int r = 0; r < view_cells; ++r) {
                cell& shown = cell_window[view_origin.x + c][view_origin.y + r];
                shown = {false, false, false, 0};
                if (r == 1) shown.flagged = true;
                if (r == 2) shown = {true, false, true, 1};
                if (r == 3) shown = {true, false, false, static_cast<uint32_t>((c + 1) % 9)};
            }
        draw_board(*board);
        kit::set_background_colour(window_background(), *window);
        compose_frame(*window, *board, {-10000, -10000});
    }
    // The pixels inside cell (c, r)'s ring.
    std::vector<colour> inside(int c, int r) const {
        std::vector<colour> pixels;
        for (int y = 30 * r + 1; y < 30 * r + 29; ++y)
            for (int x = 30 * c + 1; x < 30 * c + 29; ++x) pixels.push_back(window->at(x, y));
        return pixels;
    }
    // How many of the cell's marks (its pixels of another colour than its fill, the one at its
    // corner inside the ring) stand below the least ratio against the fill, and how many there are.
    std::pair<int, int> weak_marks(int c, int r) const {
        const colour fill = window->at(30 * c + 2, 30 * r + 2);
        int weak = 0, marks = 0;
        for (colour pixel : inside(c, r)) {
            if ((pixel & 0xFFFFFF) == (fill & 0xFFFFFF)) continue;
            ++marks;
            weak += contrast(pixel, fill) < least_ratio;
        }
        return {weak, marks};
    }
};

TEST_F(LookTest, EveryMarkStandsAtLeast4Point5To1AgainstItsCell) {
    draw(true);
    struct mark {
        const char* what;
        int c, r;
    };
    std::vector<mark> marks = {{"flag", 0, 1}, {"mine", 0, 2}};
    for (int n = 1; n <= 8; ++n) marks.push_back({"digit", n - 1, 3});
    for (const mark& m : marks) {
        SCOPED_TRACE(std::string(m.what) + " in cell " + std::to_string(m.c));
        const auto [weak, count] = weak_marks(m.c, m.r);
        EXPECT_GE(count, 15) << "the mark is hardly there";
        EXPECT_EQ(weak, 0) << "of " << count << " pixels";
    }
    // An opened zero and a closed cell are plain.
    EXPECT_EQ(weak_marks(8, 3).second, 0);
    EXPECT_EQ(weak_marks(0, 0).second, 0);
}

TEST_F(LookTest, ClosedOpenedFlaggedAndMinedCellsAndTheirLinesStandApart) {
    draw(true);
    const colour closed = window->at(2, 2), flagged = window->at(2, 32), mined = window->at(2, 62),
                 opened = window->at(2, 92);
    EXPECT_GE(contrast(closed, opened), least_ratio);
    EXPECT_GE(contrast(flagged, opened), least_ratio);
    EXPECT_GE(contrast(mined, opened), least_ratio);
    // The two-pixel line between closed cells (0, 0) and (1, 0), and (0, 5) and (0, 6).
    for (int along = 1; along < 29; ++along)
        for (int across : {29, 30}) {
            SCOPED_TRACE("line pixel " + std::to_string(along) + " of " + std::to_string(across));
            EXPECT_GE(contrast(window->at(across, along), closed), least_ratio);
            EXPECT_GE(contrast(window->at(along, 150 + across), closed), least_ratio);
        }
    // The status bar's text colour on its boxes.
    EXPECT_GE(contrast(text_colour, window->at(2, 272)), least_ratio);
}

TEST_F(LookTest, TheGamesOwnLookStaysAndFallsShortOfTheRatios) {
    EXPECT_FALSE(high_contrast);
    EXPECT_EQ(window_background(), covered_colour);
    draw(false);
    EXPECT_EQ(window->at(2, 2), covered_colour);
    EXPECT_EQ(window->at(2, 32), flagged_colour);
    EXPECT_EQ(window->at(2, 62), mine_colour);
    EXPECT_EQ(window->at(2, 92), revealed_colour);
    // The lines between closed cells show the background, the closed cells' own colour.
    EXPECT_EQ(window->at(29, 10), covered_colour);
    // What the high-contrast look mends: dull digits (a 1 at 2.4:1, an 8 at 1.36:1).
    EXPECT_GT(weak_marks(0, 3).first, 0);
    EXPECT_GT(weak_marks(7, 3).first, 0);
    EXPECT_LT(contrast(covered_colour, revealed_colour), least_ratio);
}

}  // namespace
