// scaling_test.cpp: a window at its scale — the choice of scale, the pointer's way back to
// drawing coordinates, the changed part of a frame, and the k x k blocks of the pixelated look.
#include "kit/scaling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

namespace {

TEST(PointerMapping, PositionsRoundDownToTheCoordinateDrawnUnderThem) {
    struct {
        int32_t position;
        kit::pointer_axis axis;  // pixels, units, quarters
        int32_t frame_pixel;
    } cases[] = {{0, {1, 1, 4}, 0},
                 {269, {1, 1, 4}, 269},
                 {-1, {1, 1, 4}, -1},
                 {5, {1, 1, 8}, 2},
                 {-1, {1, 1, 8}, -1},
                 {-2, {1, 1, 8}, -1},
                 {-3, {1, 1, 8}, -2},
                 {809, {1, 1, 12}, 269},
                 {-88, {1, 1, 12}, -30},
                 {-87, {1, 1, 12}, -29},
                 {2000, {1, 1, 12}, 666},
                 // 1.25x: coordinate 30 begins at pixel 38 (37.5 rounded up), 29 ends at 37.
                 {37, {1, 1, 5}, 29},
                 {38, {1, 1, 5}, 30},
                 {337, {1, 1, 5}, 269},
                 {-1, {1, 1, 5}, -1},
                 // 1.5x: 30 begins at 45; 2.75x: 30 begins at 83 (82.5 up).
                 {44, {1, 1, 6}, 29},
                 {45, {1, 1, 6}, 30},
                 {82, {1, 1, 11}, 29},
                 {83, {1, 1, 11}, 30},
                 // Wayland at output scale 2: 270 units are 540 pixels.
                 {269, {540, 270, 8}, 269},
                 {135, {540, 270, 8}, 135},
                 {-1, {540, 270, 8}, -1},
                 {269, {810, 405, 12}, 179},
                 {1, {810, 405, 12}, 0},
                 {-1, {810, 405, 12}, -1},
                 // Centred in a larger window: the frame begins `offset` pixels in, and the
                 // pixel before it is outside.
                 {46, {1, 1, 9, 46}, 0},
                 {45, {1, 1, 9, 46}, -1},
                 {653, {1, 1, 9, 46}, 269},
                 {654, {1, 1, 9, 46}, 270},
                 // Wayland at output scale 2, 20 pixels in: unit 10 is the frame's first pixel.
                 {10, {540, 270, 8, 20}, 0},
                 {9, {540, 270, 8, 20}, -1},
                 {INT32_MIN, {1, 1, 4}, INT32_MIN}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.position) + " at quarters " +
                     std::to_string(c.axis.quarters));
        EXPECT_EQ(c.axis.to_frame(c.position), c.frame_pixel);
    }
}

// Every coordinate's pixels map back to it at every scale, so a click on the first or the last
// pixel of anything drawn acts on what is drawn there.
TEST(PointerMapping, EveryPixelOfACoordinateMapsBackToItAtEveryScale) {
    for (int q = kit::quarters_1x; q <= kit::largest_quarters; ++q) {
        SCOPED_TRACE("quarters " + std::to_string(q));
        const kit::pointer_axis axis{1, 1, q};
        for (int v = -3; v <= 330; ++v) {
            const int64_t first = kit::on_screen(v, q), end = kit::on_screen(v + 1, q);
            ASSERT_LT(first, end);
            ASSERT_LE(end - first, (q + 3) / 4);  // cells differ by at most one pixel
            ASSERT_EQ(axis.to_frame(static_cast<int32_t>(first)), v);
            ASSERT_EQ(axis.to_frame(static_cast<int32_t>(end - 1)), v);
        }
    }
}

// A window the player resized shows the largest quarter scale at which the board fits it.
TEST(ScaleChoice, AResizedWindowTakesTheLargestQuarterThatFits) {
    struct {
        int pixels_w, pixels_h;
        int quarters;
    } cases[] = {{270, 330, 4},    {337, 412, 4},   {338, 413, 5}, {700, 800, 9},
                 {1000, 500, 6},   {300, 1000, 4},  {100, 100, 4}, {2160, 2640, 32},
                 {9000, 9000, 32}, {2159, 9000, 31}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.pixels_w) + " x " + std::to_string(c.pixels_h));
        EXPECT_EQ(kit::fitting_quarters(270, 330, c.pixels_w, c.pixels_h), c.quarters);
    }
}

TEST(ScaleChoice, TheRequestElseTheDesktopLoweredAQuarterAtATimeUntilTheWindowFits) {
    struct {
        int requested;  // quarters
        int desktop;
        kit::screen_room room;
        int quarters;
        bool lowered;
    } cases[] = {{0, 4, {1920, 1200, 120}, 4, false},
                 {0, 8, {1920, 1200, 120}, 8, false},
                 {12, 4, {1920, 1200, 120}, 12, false},
                 {4, 12, {1920, 1200, 120}, 4, false},
                 {0, 5, {1920, 1200, 120}, 5, false},
                 {6, 4, {1920, 1200, 120}, 6, false},
                 // 768 rows: 2.25x is 743 rows, 2.5x 825.
                 {12, 4, {1024, 768, 120}, 9, true},
                 {32, 4, {1024, 768, 120}, 9, true},
                 {0, 12, {1024, 768, 120}, 9, false},
                 {8, 4, {400, 300, 120}, 4, true},
                 {0, 4, {200, 100, 120}, 4, false},
                 {36, 4, {10000, 10000, 120}, 32, false},
                 {0, 0, {1920, 1200, 120}, 4, false},
                 {16, 4, {0, 0, 120}, 16, false},
                 // Wayland, 640 x 400 units at 2 pixels each: 2x is 270 x 330 units, 2.25x 304 x
                 // 372, 2.5x 338 x 413.
                 {0, 8, {640, 400, 240}, 8, false},
                 {12, 8, {640, 400, 240}, 9, true},
                 {4, 8, {640, 400, 240}, 4, false},
                 {12, 8, {1280, 800, 240}, 12, false},
                 // A desktop at 150 % (180 120ths), 1024 x 640 units: 1.5x is 270 x 330 units, 3x
                 // 540 x 660, 2.75x 496 x 606.
                 {0, 6, {1024, 640, 180}, 6, false},
                 {13, 6, {1024, 640, 180}, 11, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE("requested " + std::to_string(c.requested) + ", desktop " +
                     std::to_string(c.desktop) + ", room " + std::to_string(c.room.width) + "x" +
                     std::to_string(c.room.height) + "/" + std::to_string(c.room.per_unit));
        const kit::scale_choice choice =
            kit::choose_scale(c.requested, c.desktop, 270, 330, c.room);
        EXPECT_EQ(choice.quarters, c.quarters);
        EXPECT_EQ(choice.lowered, c.lowered);
    }
}

TEST(ScaleChoice, TheWindowIsTheDrawingRoundedUpToWholePixelsAndUnits) {
    struct {
        int length, quarters, per_unit, units;
        int pixels;  // of the buffer that fills those units
    } cases[] = {{270, 4, 120, 270, 270},
                 {330, 5, 120, 413, 413},
                 {270, 5, 120, 338, 338},
                 {270, 6, 120, 405, 405},
                 {330, 11, 120, 908, 908},
                 {270, 8, 240, 270, 540},
                 {270, 6, 240, 203, 406},
                 {330, 32, 120, 2640, 2640},
                 // Fractional pixels per unit: 1.5x at 1.5 fills the units exactly; the 338
                 // pixels of 1.25x take 271 units at 1.25 and 251 at 1.35, a buffer of 339.
                 {270, 6, 180, 270, 405},
                 {330, 6, 180, 330, 495},
                 {270, 5, 150, 271, 339},
                 {270, 5, 162, 251, 339},
                 {330, 8, 180, 440, 660}};
    for (const auto& c : cases) {
        EXPECT_EQ(kit::window_units(c.length, c.quarters, c.per_unit), c.units)
            << c.length << " at " << c.quarters << "/" << c.per_unit;
        EXPECT_EQ(kit::unit_pixels(c.units, c.per_unit), c.pixels)
            << c.units << " units at " << c.per_unit;
    }
}

TEST(ScaleChoice, ADesktopScaleIsTakenToTheNearestQuarterWithinOneToEight) {
    struct {
        double scale;
        int quarters;
        const char* text;
    } cases[] = {{1.0, 4, "1"},   {120 / 96.0, 5, "1.25"}, {144 / 96.0, 6, "1.5"},
                 {1.6, 6, "1.5"}, {1.7, 7, "1.75"},        {2.0, 8, "2"},
                 {0.5, 4, "1"},   {0.0, 4, "1"},           {-3.0, 4, "1"},
                 {9.5, 32, "8"},  {2.875, 12, "3"},        {2.74, 11, "2.75"}};
    for (const auto& c : cases) {
        EXPECT_EQ(kit::nearest_quarters(c.scale), c.quarters) << c.scale;
        EXPECT_EQ(kit::scale_text(kit::nearest_quarters(c.scale)), c.text) << c.scale;
    }
}

// A frame of width x height with every pixel its own colour.
kit::IMAGE numbered(int width, int height) {
    kit::IMAGE image;
    image.width = width;
    image.height = height;
    for (int i = 0; i < width * height; ++i)
        image.pixels.push_back(0xFF000000u | static_cast<kit::colour>(i * 7919));
    return image;
}

// What a buffer lacks after several frames: every changed region, an empty one adding nothing.
TEST(MergedRegion, TheSmallestRectangleAroundBothEmptyOnesAddNothing) {
    struct {
        kit::region a, b, both;
    } cases[] = {{{}, {}, {}},
                 {{}, {3, 4, 5, 6}, {3, 4, 5, 6}},
                 {{3, 4, 5, 6}, {}, {3, 4, 5, 6}},
                 {{3, 4, 5, 6}, {9, 9, 9, 12}, {3, 4, 5, 6}},  // no columns: empty
                 {{3, 4, 5, 6}, {0, 5, 4, 9}, {0, 4, 5, 9}},
                 {{10, 300, 11, 301}, {200, 40, 270, 41}, {10, 40, 270, 301}},
                 {{0, 0, 270, 330}, {5, 5, 6, 6}, {0, 0, 270, 330}}};
    for (const auto& c : cases) {
        EXPECT_EQ(kit::merged(c.a, c.b), c.both);
        EXPECT_EQ(kit::merged(c.b, c.a), c.both);
    }
}

// What a window shows of a frame: places apart stay apart, overlapping ones join (and a grown
// part takes in others it now overlaps), and a fifth place apart joins the part it grows least.
// Every pixel added is in some part, and the parts never overlap.
TEST(TouchedArea, PlacesApartStayApartAndOverlappingOnesJoin) {
    struct {
        const char* what;
        std::vector<kit::region> added;
        std::vector<kit::region> parts;
    } cases[] = {
        {"nothing", {{}, {4, 4, 4, 9}}, {}},
        {"two apart", {{0, 0, 10, 10}, {50, 50, 60, 60}}, {{0, 0, 10, 10}, {50, 50, 60, 60}}},
        {"overlapping", {{0, 0, 10, 10}, {5, 5, 20, 12}}, {{0, 0, 20, 12}}},
        {"touching edges stay apart",
         {{0, 0, 10, 10}, {10, 0, 20, 10}},
         {{0, 0, 10, 10}, {10, 0, 20, 10}}},
        {"a join that reaches a third",
         {{0, 0, 10, 10}, {30, 0, 40, 10}, {8, 0, 32, 2}},
         {{0, 0, 40, 10}}},
        {"a fifth joins the nearest",
         {{0, 0, 10, 10},
          {100, 0, 110, 10},
          {0, 100, 10, 110},
          {100, 100, 110, 110},
          {12, 0, 14, 10}},
         {{0, 0, 14, 10}, {100, 0, 110, 10}, {0, 100, 10, 110}, {100, 100, 110, 110}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kit::touched_area area;
        for (const kit::region& r : c.added) area.add(r);
        std::vector<kit::region> parts(area.parts().begin(), area.parts().end());
        const auto order = [](kit::region a, kit::region b) {
            return std::tie(a.top, a.left, a.bottom, a.right) <
                   std::tie(b.top, b.left, b.bottom, b.right);
        };
        std::vector<kit::region> expected = c.parts;
        std::sort(parts.begin(), parts.end(), order);
        std::sort(expected.begin(), expected.end(), order);
        EXPECT_EQ(parts, expected);
        kit::region all;
        for (const kit::region& r : c.added)
            if (!r.empty()) all = kit::merged(all, r);
        EXPECT_EQ(area.bounds(), all);
        EXPECT_EQ(area.empty(), expected.empty());
    }
}

TEST(ScalePixels, EachPixelOfTheRegionBecomesABlockOfItsColourAndNothingElseIsWritten) {
    const kit::IMAGE frame = numbered(27, 33);
    constexpr kit::colour untouched = 0x12345678;
    for (int k = 1; k <= kit::largest_block; ++k) {
        for (const kit::region area :
             {kit::region{0, 0, 27, 33}, kit::region{3, 5, 11, 6}, kit::region{26, 0, 27, 33}}) {
            SCOPED_TRACE("scale " + std::to_string(k) + ", region from " +
                         std::to_string(area.left) + "," + std::to_string(area.top));
            // A window with a margin of 3 pixels on the right, as a pitch longer than the frame.
            const size_t pitch = 27 * static_cast<size_t>(k) + 3;
            std::vector<kit::colour> window(pitch * 33 * k, untouched);
            kit::colour* corner = window.data() + static_cast<size_t>(area.top) * k * pitch +
                                  static_cast<size_t>(area.left) * k;
            kit::scale_pixels(frame, k, area, corner, pitch);
            int wrong = 0;
            for (size_t y = 0; y < 33 * static_cast<size_t>(k); ++y)
                for (size_t x = 0; x < pitch; ++x) {
                    const int fx = static_cast<int>(x) / k;
                    const int fy = static_cast<int>(y) / k;
                    const bool inside = x < 27 * static_cast<size_t>(k) && fx >= area.left &&
                                        fx < area.right && fy >= area.top && fy < area.bottom;
                    const kit::colour expected = inside ? frame.at(fx, fy) : untouched;
                    if (window[y * pitch + x] != expected) ++wrong;
                }
            EXPECT_EQ(wrong, 0);
        }
    }
}

}  // namespace
