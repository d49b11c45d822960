// compose_test.cpp: the composed frame — the glow around the pointer on the cleared window, seen
// where the board is pure white.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "tests/images.h"
#include "view/view.h"

namespace {

using kit::colour;

int channel(colour c, int shift) {
    return static_cast<int>((c >> shift) & 0xFF);
}

// A board that is pure white everywhere lets the whole glow show through.
class GlowFrame : public testing::Test {
  protected:
    image_ptr window{kit::new_image(board_width, board_height)};
    image_ptr board{kit::new_image(board_width, board_height)};

    void SetUp() override {
        kit::set_background_colour(0xFFFFFFFF, *board);
        kit::clear_image(*board);
        kit::set_background_colour(covered_colour, *window);
    }

    // The glow's strength under k of its discs: each moves a pixel 10/255 of the rest of the way
    // to white.
    static double glow_of_discs(int k) { return 1.0 - std::pow(245.0 / 255.0, k); }

    // Each colour channel has moved that fraction of the way from the background to white.
    static void expect_moved(colour pixel, int discs) {
        for (int shift : {16, 8, 0}) {
            const int from = channel(covered_colour, shift);
            const double expected = from + (255 - from) * glow_of_discs(discs);
            EXPECT_NEAR(channel(pixel, shift), expected, 1.0) << "shift " << shift;
        }
        EXPECT_EQ(pixel >> 24, 0xFFu);
    }
};

TEST_F(GlowFrame, TenDiscsLightByDistanceFromThePointer) {
    compose_frame(*window, *board, {135, 135});
    expect_moved(window->at(135, 135), 10);           // about 0.330
    expect_moved(window->at(139, 135), 10);           // within 5 pixels
    expect_moved(window->at(155, 135), 6);            // distance 20: radii 25..50, about 0.213
    expect_moved(window->at(135, 184), 1);            // distance 49
    EXPECT_EQ(window->at(185, 135), covered_colour);  // distance 50
    EXPECT_EQ(window->at(195, 135), covered_colour);  // distance 60
}

TEST_F(GlowFrame, DiscsAcrossTheEdgesAreCutOff) {
    compose_frame(*window, *board, {0, 0});
    expect_moved(window->at(0, 0), 10);
    compose_frame(*window, *board, {269, 329});
    expect_moved(window->at(269, 329), 10);
    EXPECT_EQ(window->at(0, 0), covered_colour);  // each frame starts from a clear window
    compose_frame(*window, *board, {-100, 100});  // entirely outside: nothing lights
    EXPECT_EQ(window->at(0, 100), covered_colour);
}

TEST_F(GlowFrame, TheBoardCoversTheGlowExceptWhereItIsPureWhite) {
    kit::set_background_colour(revealed_colour, *board);
    kit::clear_image(*board);
    board->at(135, 135) = 0x00FFFFFF;  // white with any alpha is the key
    board->at(136, 135) = 0xFFFAFAFA;  // the text colour is copied
    compose_frame(*window, *board, {135, 135});
    expect_moved(window->at(135, 135), 10);
    EXPECT_EQ(window->at(136, 135), 0xFFFAFAFAu);
    EXPECT_EQ(window->at(140, 135), revealed_colour);
}

// The glow is ten discs of white at alpha 10, radii 50 down to 5, blended in turn over the
// cleared window: the frame must hold exactly those pixels, at 1x and at fractional scales, for
// centres on and off the board and a board with key-white and other pixels.
TEST(GlowDiscs, TheFrameIsTheTenDiscsBlendedInTurn) {
    for (const int q : {4, 5, 6, 12}) {
        image_ptr board(kit::new_image(board_width, board_height, q));
        kit::set_background_colour(0xFFFFFFFF, *board);
        kit::clear_image(*board);
        kit::set_fill_colour(revealed_colour, *board);
        kit::fill_disc(120, 120, 40, *board);
        for (const pixel_point centre : {pixel_point{135, 135}, pixel_point{3, 310},
                                         pixel_point{100, 150}, pixel_point{-30, 20}}) {
            SCOPED_TRACE("quarters " + std::to_string(q) + " at " + std::to_string(centre.x) + "," +
                         std::to_string(centre.y));
            image_ptr frame(kit::new_image(board_width, board_height, q));
            kit::set_background_colour(covered_colour, *frame);
            compose_frame(*frame, *board, centre);
            image_ptr expected(kit::new_image(board_width, board_height, q));
            kit::set_background_colour(covered_colour, *expected);
            kit::clear_image(*expected);
            kit::set_fill_colour(0x0AFFFFFF, *expected);
            for (int radius = 50; radius >= 5; radius -= 5)
                kit::fill_disc_blended(static_cast<float>(centre.x), static_cast<float>(centre.y),
                                       static_cast<float>(radius), *expected);
            kit::putimage_transparent(*expected, *board, 0, 0, 0xFFFFFFFF);
            EXPECT_TRUE(frame->pixels == expected->pixels);
        }
    }
}

}  // namespace
