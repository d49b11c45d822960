// drawing_test.cpp: the kit's pixel rules on plain images — rectangles, strokes, discs, glow, keyed
// copy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "tests/images.h"

namespace {

using kit::colour;

image_ptr make_image(int width, int height, colour background) {
    image_ptr image(kit::new_image(width, height));
    kit::set_background_colour(background, *image);
    kit::clear_image(*image);
    return image;
}

int channel(colour c, int shift) {
    return static_cast<int>((c >> shift) & 0xFF);
}

TEST(ImageTest, NewImageIsOpaqueBlackAndClearUsesTheBackground) {
    image_ptr image(kit::new_image(7, 5));
    ASSERT_EQ(image->width, 7);
    ASSERT_EQ(image->height, 5);
    ASSERT_EQ(image->pixels.size(), 35u);
    for (colour pixel : image->pixels) EXPECT_EQ(pixel, 0xFF000000u);
    kit::set_background_colour(0xFF282864, *image);
    kit::clear_image(*image);
    for (colour pixel : image->pixels) EXPECT_EQ(pixel, 0xFF282864u);
}

// Frames of every size the game makes, from 1x to 8x, made anew at one scale after another: each
// is opaque black to its last pixel and keeps what is drawn into it.
TEST(ImageTest, FramesOfEveryScaleAreWholeAndMadeAnewCleanly) {
    image_ptr image(kit::new_image(1, 1));
    for (const int quarters : {4, 32, 5, 12, 8, 6, 28, 4}) {
        SCOPED_TRACE("quarters " + std::to_string(quarters));
        kit::remake_image(*image, 270, 330, quarters);
        ASSERT_EQ(image->pixels.size(),
                  static_cast<size_t>(image->width) * static_cast<size_t>(image->height));
        size_t not_black = 0;
        for (colour pixel : image->pixels) not_black += pixel != 0xFF000000u;
        EXPECT_EQ(not_black, 0u);
        kit::set_background_colour(0xFF14143C, *image);
        kit::clear_image(*image);
        EXPECT_EQ(image->pixels.front(), 0xFF14143Cu);
        EXPECT_EQ(image->pixels.back(), 0xFF14143Cu);
        // A copy is a frame of its own.
        const kit::pixel_store copy = image->pixels;
        image->at(0, 0) = 0xFF010203;
        EXPECT_EQ(copy.front(), 0xFF14143Cu);
        EXPECT_EQ(image->pixels.front(), 0xFF010203u);
    }
}

TEST(RectangleTest, RingInLineColourInsideInFillColour) {
    auto image = make_image(12, 12, 0xFF000000);
    kit::set_line_colour(0x00FFFFFF, *image);  // alpha bytes play no part: only RGB is drawn
    kit::set_fill_colour(0x1096461E, *image);
    kit::draw_rectangle(2, 3, 9, 10, *image);
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x) {
            const bool covered = x >= 2 && x <= 8 && y >= 3 && y <= 9;
            const bool ring = covered && (x == 2 || x == 8 || y == 3 || y == 9);
            const colour expected = ring ? 0xFFFFFFFF : covered ? 0xFF96461E : 0xFF000000;
            EXPECT_EQ(image->at(x, y), expected) << "pixel " << x << "," << y;
        }
    }
}

TEST(RectangleTest, PartlyOutsideTheImageIsCutAtTheEdges) {
    auto image = make_image(6, 6, 0xFF000000);
    kit::set_line_colour(0xFFFFFFFF, *image);
    kit::set_fill_colour(0xFF14143C, *image);
    kit::draw_rectangle(-3, -3, 3, 3, *image);
    kit::draw_rectangle(4, 4, 40, 40, *image);
    EXPECT_EQ(image->at(0, 0), 0xFF14143Cu);  // the ring lies outside, only the inside shows
    EXPECT_EQ(image->at(2, 0), 0xFFFFFFFFu);  // right column of the ring
    EXPECT_EQ(image->at(0, 2), 0xFFFFFFFFu);  // bottom row of the ring
    EXPECT_EQ(image->at(3, 3), 0xFF000000u);
    EXPECT_EQ(image->at(4, 5), 0xFFFFFFFFu);  // left column of the second ring
    EXPECT_EQ(image->at(5, 5), 0xFF14143Cu);
}

// A stroke expected to cover exactly the columns and rows of a rectangle.
struct straight_stroke {
    const char* name;
    float x1, y1, x2, y2, width;
    int first_column, last_column, first_row, last_row;
};

class StraightStrokeTest : public testing::TestWithParam<straight_stroke> {};

TEST_P(StraightStrokeTest, CoversExactlyItsPixels) {
    const straight_stroke& s = GetParam();
    auto image = make_image(32, 32, 0xFF000000);
    kit::set_line_colour(0xFF146400, *image);
    kit::set_line_width(s.width, *image);
    kit::draw_line(s.x1, s.y1, s.x2, s.y2, *image);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const bool inside =
                x >= s.first_column && x <= s.last_column && y >= s.first_row && y <= s.last_row;
            EXPECT_EQ(image->at(x, y), inside ? 0xFF146400u : 0xFF000000u)
                << "pixel " << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Strokes, StraightStrokeTest,
    testing::Values(straight_stroke{"horizontal", 5, 5, 25, 5, 2, 5, 24, 4, 5},
                    straight_stroke{"horizontal_reversed", 25, 5, 5, 5, 2, 5, 24, 4, 5},
                    straight_stroke{"vertical", 15, 5, 15, 25, 2, 14, 15, 5, 24},
                    straight_stroke{"vertical_reversed", 15, 25, 15, 5, 2, 14, 15, 5, 24},
                    straight_stroke{"width_one", 5, 5.5f, 25, 5.5f, 1, 5, 24, 5, 5},
                    // Centres exactly on a side: the side to the left of the direction of travel
                    // (here the row above) is inside, the other outside.
                    straight_stroke{"side_tie", 5, 5.5f, 25, 5.5f, 2, 5, 24, 4, 5},
                    straight_stroke{"side_tie_reversed", 25, 5.5f, 5, 5.5f, 2, 5, 24, 5, 6},
                    // Centres exactly on an end: the start end is inside, the far end outside.
                    straight_stroke{"end_tie", 5.5f, 5, 25.5f, 5, 2, 5, 24, 4, 5},
                    straight_stroke{"end_tie_reversed", 25.5f, 5, 5.5f, 5, 2, 6, 25, 4, 5}),
    [](const testing::TestParamInfo<straight_stroke>& param) { return param.param.name; });

TEST(SlantedStrokeTest, PaintsCentresWithinHalfTheWidthOfTheSegment) {
    auto image = make_image(30, 30, 0xFF000000);
    kit::set_line_colour(0xFFFFFFFF, *image);
    kit::set_line_width(2, *image);
    kit::draw_line(7, 7, 23, 23, *image);
    for (int i = 7; i <= 22; ++i) EXPECT_EQ(image->at(i, i), 0xFFFFFFFFu) << i;
    // Centre (10.5, 11.5) lies 0.71 from the segment, (10.5, 13.5) lies 2.1 from it.
    EXPECT_EQ(image->at(10, 11), 0xFFFFFFFFu);
    EXPECT_EQ(image->at(11, 10), 0xFFFFFFFFu);
    EXPECT_EQ(image->at(10, 13), 0xFF000000u);
    EXPECT_EQ(image->at(13, 10), 0xFF000000u);
    // Flat ends: nothing before (7, 7) or beyond (23, 23) along the segment.
    EXPECT_EQ(image->at(6, 6), 0xFF000000u);
    EXPECT_EQ(image->at(23, 23), 0xFF000000u);
    // The stroke is symmetric about the segment.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) EXPECT_EQ(image->at(x, y), image->at(y, x)) << x << "," << y;
}

TEST(StrokeTest, ZeroLengthAndOffImageStrokesPaintNothingAndDoNotCrash) {
    auto image = make_image(10, 10, 0xFF000000);
    kit::set_line_colour(0xFFFFFFFF, *image);
    kit::set_line_width(2, *image);
    kit::draw_line(4, 4, 4, 4, *image);
    kit::draw_line(-50, -50, -10, -30, *image);
    kit::draw_line(20, 3, 60, 3, *image);
    for (colour pixel : image->pixels) EXPECT_EQ(pixel, 0xFF000000u);
    kit::draw_line(-20, 3, 40, 3, *image);  // crosses the whole image
    for (int x = 0; x < 10; ++x) EXPECT_EQ(image->at(x, 2), 0xFFFFFFFFu);
}

TEST(DiscTest, OpaqueDiscInscribedInItsSquare) {
    auto image = make_image(30, 30, 0xFF000000);
    kit::set_fill_colour(0x10FFFFFF, *image);  // the disc is opaque whatever the fill's alpha
    kit::fill_disc(15, 15, 8, *image);
    int painted = 0;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 30; ++x) {
            const colour pixel = image->at(x, y);
            ASSERT_TRUE(pixel == 0xFFFFFFFF || pixel == 0xFF000000) << x << "," << y;
            const bool in_disc = pixel == 0xFFFFFFFF;
            painted += in_disc;
            // Inside the square (7, 7)..(23, 23), and symmetric about its centre lines.
            if (in_disc) {
                EXPECT_TRUE(x >= 7 && x <= 22 && y >= 7 && y <= 22) << x << "," << y;
            }
            EXPECT_EQ(pixel, image->at(29 - x, y));
            EXPECT_EQ(pixel, image->at(x, 29 - y));
        }
    }
    EXPECT_EQ(image->at(7, 15), 0xFFFFFFFFu);  // centre (7.5, 15.5) lies 7.52 from (15, 15)
    EXPECT_EQ(image->at(15, 7), 0xFFFFFFFFu);
    EXPECT_EQ(image->at(8, 8), 0xFF000000u);  // centre (8.5, 8.5) lies 9.19 away
    EXPECT_EQ(image->at(9, 9), 0xFFFFFFFFu);  // centre (9.5, 9.5) lies 7.78 away
    // Close to the area of the circle, pi * 64 = 201.
    EXPECT_NEAR(painted, 201, 12);
}

// The glow starts from the window's background colour.
class GlowTest : public testing::Test {
  protected:
    static constexpr colour background = 0xFF282864;
    image_ptr image = make_image(270, 330, background);

    void clear_image(kit::IMAGE& target) { kit::clear_image(target); }

    // How far each colour channel of a pixel has moved from the background toward white.
    static void expect_moved(colour pixel, double fraction) {
        for (int shift : {16, 8, 0}) {
            const int from = channel(background, shift);
            const double expected = from + (255 - from) * fraction;
            EXPECT_NEAR(channel(pixel, shift), expected, 1.0) << "shift " << shift;
        }
        EXPECT_EQ(pixel >> 24, 0xFFu);
    }
};

TEST_F(GlowTest, BlendKeepsDestinationOpaqueAndOpaqueFillReplaces) {
    kit::set_fill_colour(0xFF00FF00, *image);
    kit::fill_disc_blended(10, 10, 3, *image);
    EXPECT_EQ(image->at(10, 10), 0xFF00FF00u);
    kit::set_fill_colour(0x00FFFFFF, *image);  // fully transparent: no change
    kit::fill_disc_blended(50, 50, 3, *image);
    EXPECT_EQ(image->at(50, 50), background);
}

TEST_F(GlowTest, EveryPixelUnderOneDiscIsBlendedExactlyOnce) {
    // Runs of every length, whole and fractional centres, cut by the edges or not. Each pixel
    // moves 10/255 of the way to white exactly when its centre is nearer than the radius: at
    // radius 20 around (100, 100), (119, 100) and (114, 114) (19.8 away) are under, (120, 100)
    // and (100, 80) are not.
    struct disc {
        float x, y, r;
    };
    for (const disc d :
         {disc{100, 100, 20}, disc{135, 135, 50}, disc{40, 60, 3}, disc{2, 2, 9},
          disc{268, 100, 17}, disc{100.5f, 80.25f, 12.5f}, disc{50.7f, 300.1f, 4.2f}}) {
        clear_image(*image);
        kit::set_fill_colour(0x0AFFFFFF, *image);
        kit::fill_disc_blended(d.x, d.y, d.r, *image);
        const colour once = image->at(static_cast<int>(d.x), static_cast<int>(d.y));
        expect_moved(once, 10.0 / 255.0);
        for (int j = 0; j < image->height; ++j) {
            for (int i = 0; i < image->width; ++i) {
                const double dx = i - static_cast<double>(d.x), dy = j - static_cast<double>(d.y);
                const double distance_squared = dx * dx + dy * dy;
                const bool under = distance_squared < static_cast<double>(d.r) * d.r;
                ASSERT_EQ(image->at(i, j), under ? once : background)
                    << "disc " << d.x << "," << d.y << " r " << d.r << " pixel " << i << "," << j;
            }
        }
    }
}

TEST_F(GlowTest, FarOffHugeAndUndefinedDiscsAreSafe) {
    const kit::pixel_store before = image->pixels;
    kit::set_fill_colour(0x0AFFFFFF, *image);
    kit::fill_disc_blended(-10000, -10000, 50, *image);  // the pointer before any event
    kit::fill_disc_blended(1e30f, 5, 10, *image);
    kit::fill_disc_blended(5, -1e30f, 1e30f, *image);
    kit::fill_disc_blended(std::nanf(""), 5, 10, *image);
    kit::fill_disc_blended(5, 5, std::nanf(""), *image);
    kit::fill_disc_blended(5, 5, -3, *image);
    EXPECT_EQ(image->pixels, before);
    // A disc far larger than the image covers each pixel once, whole centre or not.
    for (const float x : {100.0f, 100.5f}) {
        clear_image(*image);
        kit::fill_disc_blended(x, -3e6f, 4e6f, *image);
        const colour once = image->at(0, 0);
        expect_moved(once, 10.0 / 255.0);
        for (colour pixel : image->pixels) ASSERT_EQ(pixel, once);
    }
}

TEST(ExtremeCoordinatesTest, DrawingFarOffOrAcrossIsCutWithoutOverflow) {
    auto image = make_image(20, 20, 0xFF000000);
    kit::set_line_colour(0xFFFFFFFF, *image);
    kit::set_fill_colour(0xFF14143C, *image);
    kit::set_line_width(2, *image);
    kit::draw_line(-1e9f, 5, 1e9f, 5, *image);
    for (int x = 0; x < 20; ++x) EXPECT_EQ(image->at(x, 4), 0xFFFFFFFFu) << x;
    kit::draw_line(-1e9f, -1e9f, 1e9f, 1e9f, *image);  // the diagonal through the image
    EXPECT_EQ(image->at(10, 10), 0xFFFFFFFFu);
    kit::draw_line(3e38f, 0, -3e38f, 1, *image);
    kit::draw_line(std::nanf(""), 0, 5, 5, *image);
    kit::fill_disc(2147483600, 5, 100, *image);
    kit::fill_disc(-2147483600, -2147483600, 2147483000, *image);
    kit::fill_disc(10, 10, 2000000000, *image);  // covers everything
    for (colour pixel : image->pixels) EXPECT_EQ(pixel, 0xFF14143Cu);
    kit::draw_rectangle(-2147483647, -2147483647, 2147483647, 2147483647, *image);
    EXPECT_EQ(image->at(0, 0), 0xFF14143Cu);  // the ring lies far outside
    auto source = make_image(4, 4, 0xFF00FF00);
    kit::putimage_transparent(*image, *source, 2147483645, 0, 0xFFFFFFFF);
    kit::putimage_transparent(*image, *source, 0, -2147483647, 0xFFFFFFFF);
    EXPECT_EQ(image->at(19, 0), 0xFF14143Cu);
    EXPECT_EQ(image->at(0, 0), 0xFF14143Cu);
}

TEST(KeyCopyTest, WideRowsKeepEveryPixelRule) {
    // Rows long enough for the many-pixels-at-once path, with keyed pixels at both ends.
    auto source = make_image(270, 3, 0xFF000000);
    auto target = make_image(270, 3, 0x40282864);
    for (int x = 0; x < 270; ++x) {
        for (int y = 0; y < 3; ++y) {
            const bool keyed = (x * 7 + y) % 5 == 0 || x == 0 || x == 269;
            source->at(x, y) = keyed ? (x % 2 ? 0x00FFFFFFu : 0xFFFFFFFFu)
                                     : 0x80000000u | static_cast<colour>(x << 8 | y);
        }
    }
    kit::putimage_transparent(*target, *source, 0, 0, 0xFFFFFFFF);
    for (int x = 0; x < 270; ++x) {
        for (int y = 0; y < 3; ++y) {
            const colour expected = (source->at(x, y) & 0xFFFFFF) == 0xFFFFFF
                                        ? 0x40282864u
                                        : 0x40000000u | (source->at(x, y) & 0xFFFFFF);
            ASSERT_EQ(target->at(x, y), expected) << x << "," << y;
        }
    }
}

TEST(KeyCopyTest, SkipsKeyRgbWhateverAlphaAndKeepsDestinationAlpha) {
    auto source = make_image(4, 1, 0xFF000000);
    source->at(0, 0) = 0xFFFFFFFF;  // key: skipped
    source->at(1, 0) = 0x00FFFFFF;  // key with another alpha: skipped too
    source->at(2, 0) = 0x00FAFAFA;  // text colour: copied
    source->at(3, 0) = 0x7F14143C;
    auto target = make_image(4, 1, 0x12282864);
    kit::putimage_transparent(*target, *source, 0, 0, 0xFFFFFFFF);
    EXPECT_EQ(target->at(0, 0), 0x12282864u);
    EXPECT_EQ(target->at(1, 0), 0x12282864u);
    EXPECT_EQ(target->at(2, 0), 0x12FAFAFAu);
    EXPECT_EQ(target->at(3, 0), 0x1214143Cu);
}

TEST(KeyCopyTest, KeyAlphaPlaysNoPartAndPlacementIsClipped) {
    auto source = make_image(3, 3, 0xFF102030);
    source->at(1, 1) = 0xFFFFFFFF;
    auto target = make_image(4, 4, 0xFF000000);
    kit::putimage_transparent(*target, *source, 2, -1, 0x00FFFFFF);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const bool from_source = x >= 2 && y <= 1 && !(x == 3 && y == 0);
            EXPECT_EQ(target->at(x, y), from_source ? 0xFF102030u : 0xFF000000u) << x << "," << y;
        }
    }
    kit::putimage_transparent(*target, *source, 10, 10, 0xFFFFFFFF);  // wholly outside
    kit::putimage_transparent(*target, *source, -3, 0, 0xFFFFFFFF);
    EXPECT_EQ(target->at(0, 3), 0xFF000000u);
}

// The one-pass keyed copy over lit discs gives the very pixels of its three steps (clear, the
// discs blended in turn, the keyed copy) within its area, and leaves every other pixel as it was:
// at whole and fractional scales, discs cut by the area and the edges, a translucent background
// and fills, and a source smaller than the target.
TEST(KeyCopyOverDiscsTest, SameAsClearDiscsAndKeyedCopyWithinTheArea) {
    struct over_case {
        int quarters;
        float cx, cy;
        kit::region area;
        colour background, fill;
        int source_width, source_height;
    };
    const over_case cases[] = {
        {4, 60, 50, {0, 0, 120, 100}, 0xFF282864, 0x0AFFFFFF, 120, 100},
        {5, 61, 47, {5, 3, 117, 99}, 0xFF282864, 0x0AFFFFFF, 120, 100},
        {6, 10, 90, {0, 40, 60, 100}, 0x40282864, 0x80FF0000, 120, 100},
        {12, 100, 20, {70, 0, 120, 60}, 0xFF282864, 0xFF00FF00, 120, 100},
        {7, 50, 50, {0, 0, 120, 100}, 0xFF282864, 0x0AFFFFFF, 83, 61},
        {4, -200, 50, {0, 0, 120, 100}, 0xFF282864, 0x0AFFFFFF, 120, 100},
    };
    for (const over_case& c : cases) {
        SCOPED_TRACE("quarters " + std::to_string(c.quarters) + " centre " + std::to_string(c.cx) +
                     "," + std::to_string(c.cy));
        image_ptr source(kit::new_image(c.source_width, c.source_height, c.quarters));
        for (int j = 0; j < source->height; ++j)
            for (int i = 0; i < source->width; ++i)
                source->at(i, j) = (i / 3 + j / 2) % 3 == 0
                                       ? 0xFFFFFFFFu
                                       : 0xC0000000u | static_cast<colour>(i * 977 + j);
        const auto background_image = [&] {
            image_ptr image(kit::new_image(120, 100, c.quarters));
            for (size_t k = 0; k < image->pixels.size(); ++k)
                image->pixels[k] = 0xFF000000u | static_cast<colour>(k * 2654435761u >> 8);
            kit::set_background_colour(c.background, *image);
            return image;
        };
        std::vector<kit::filled_disc> discs;
        for (float radius = 40; radius >= 5; radius -= 5) discs.push_back({radius, c.fill});

        image_ptr expected = background_image();
        image_ptr steps = background_image();
        kit::clear_area(c.area, *steps);
        kit::set_fill_colour(c.fill, *steps);
        for (const kit::filled_disc& disc : discs)
            kit::fill_disc_blended(c.cx, c.cy, disc.radius, *steps);
        kit::putimage_transparent(*steps, *source, 0, 0, 0xFFFFFFFF, c.area);
        // The area's pixels come from the three steps; the discs drawn outside it are not wanted.
        const int q = c.quarters;
        for (int j = 0; j < expected->height; ++j)
            for (int i = 0; i < expected->width; ++i)
                if (i >= kit::on_screen(c.area.left, q) && i < kit::on_screen(c.area.right, q) &&
                    j >= kit::on_screen(c.area.top, q) && j < kit::on_screen(c.area.bottom, q))
                    expected->at(i, j) = steps->at(i, j);

        image_ptr one_pass = background_image();
        one_pass->touched = {};
        kit::putimage_transparent_over_discs(*one_pass, *source, 0xFFFFFFFF, c.area, c.cx, c.cy,
                                             discs);
        for (int j = 0; j < expected->height; ++j)
            for (int i = 0; i < expected->width; ++i)
                ASSERT_EQ(one_pass->at(i, j), expected->at(i, j)) << "pixel " << i << "," << j;
        EXPECT_EQ(one_pass->touched.bounds(),
                  (kit::region{static_cast<int>(kit::on_screen(c.area.left, q)),
                               static_cast<int>(kit::on_screen(c.area.top, q)),
                               static_cast<int>(kit::on_screen(c.area.right, q)),
                               static_cast<int>(kit::on_screen(c.area.bottom, q))}));

        // Keeping what lies outside the first disc: only the pixels under it are written.
        image_ptr kept = background_image();
        const image_ptr original = background_image();
        kept->touched = {};
        kit::putimage_transparent_over_discs(*kept, *source, 0xFFFFFFFF, c.area, c.cx, c.cy, discs,
                                             kit::outside_discs::kept);
        const double s = q / 4.0, r = discs[0].radius * s;
        kit::region under_first;
        for (int j = 0; j < expected->height; ++j)
            for (int i = 0; i < expected->width; ++i) {
                const double dx = i - c.cx * s, dy = j - c.cy * s;
                const bool under =
                    dx * dx + dy * dy < r * r && i >= kit::on_screen(c.area.left, q) &&
                    i < kit::on_screen(c.area.right, q) && j >= kit::on_screen(c.area.top, q) &&
                    j < kit::on_screen(c.area.bottom, q);
                if (under) under_first = kit::merged(under_first, {i, j, i + 1, j + 1});
                ASSERT_EQ(kept->at(i, j), under ? expected->at(i, j) : original->at(i, j))
                    << "kept, pixel " << i << "," << j;
            }
        EXPECT_EQ(kept->touched.bounds(), under_first);
    }
}

}  // namespace
