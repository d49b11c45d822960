// scaling_test.cpp: showing the frame at a whole-number scale — the choice of scale, the pointer's
// way back to frame pixels, the changed part of a frame, and the k x k blocks.
#include "kit/scaling.h"

#include <gtest/gtest.h>

namespace {

TEST(PointerMapping, PositionsRoundDownToTheFramePixelUnderThem) {
    struct {
        int32_t position;
        kit::pointer_axis axis;
        int32_t frame_pixel;
    } cases[] = {{0, {1, 1, 1}, 0},
                 {269, {1, 1, 1}, 269},
                 {-1, {1, 1, 1}, -1},
                 {5, {1, 1, 2}, 2},
                 {-1, {1, 1, 2}, -1},
                 {-2, {1, 1, 2}, -1},
                 {-3, {1, 1, 2}, -2},
                 {809, {1, 1, 3}, 269},
                 {-88, {1, 1, 3}, -30},
                 {-87, {1, 1, 3}, -29},
                 {2000, {1, 1, 3}, 666},
                 // Wayland at output scale 2: 270 units are 540 pixels.
                 {269, {540, 270, 2}, 269},
                 {135, {540, 270, 2}, 135},
                 {-1, {540, 270, 2}, -1},
                 {269, {810, 405, 3}, 179},
                 {1, {810, 405, 3}, 0},
                 {-1, {810, 405, 3}, -1},
                 {INT32_MIN, {1, 1, 1}, INT32_MIN}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.position) + " at scale " + std::to_string(c.axis.scale));
        EXPECT_EQ(c.axis.to_frame(c.position), c.frame_pixel);
    }
}

TEST(ScaleChoice, TheRequestElseTheDesktopSteppedDownUntilTheWindowFits) {
    struct {
        int requested;
        int desktop;
        kit::screen_room room;
        int scale;
        bool lowered;
    } cases[] = {
        {0, 1, {1920, 1200, 1}, 1, false},
        {0, 2, {1920, 1200, 1}, 2, false},
        {3, 1, {1920, 1200, 1}, 3, false},
        {1, 3, {1920, 1200, 1}, 1, false},
        {3, 1, {1024, 768, 1}, 2, true},
        {8, 1, {1024, 768, 1}, 2, true},
        {0, 3, {1024, 768, 1}, 2, false},
        {2, 1, {400, 300, 1}, 1, true},
        {0, 1, {200, 100, 1}, 1, false},
        {9, 1, {10000, 10000, 1}, 8, false},
        {0, 0, {1920, 1200, 1}, 1, false},
        {4, 1, {0, 0, 1}, 4, false},
        // Wayland, 640 x 400 units at 2 pixels each: scale 2 is 270 x 330 units, 3 is 405 x 495.
        {0, 2, {640, 400, 2}, 2, false},
        {3, 2, {640, 400, 2}, 2, true},
        {1, 2, {640, 400, 2}, 1, false},
        {3, 2, {1280, 800, 2}, 3, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("requested " + std::to_string(c.requested) + ", desktop " +
                     std::to_string(c.desktop) + ", room " + std::to_string(c.room.width) + "x" +
                     std::to_string(c.room.height) + "/" + std::to_string(c.room.pixels_per_unit));
        const kit::scale_choice choice =
            kit::choose_scale(c.requested, c.desktop, 270, 330, c.room);
        EXPECT_EQ(choice.scale, c.scale);
        EXPECT_EQ(choice.lowered, c.lowered);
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

TEST(ChangedRegion, TheSmallestRectangleAroundEveryDifference) {
    const kit::IMAGE before = numbered(270, 330);
    kit::IMAGE after = before;
    EXPECT_TRUE(kit::changed_region(before.pixels.data(), after.pixels.data(), 270, 330).empty());
    after.at(10, 300) ^= 1;
    EXPECT_EQ(kit::changed_region(before.pixels.data(), after.pixels.data(), 270, 330),
              (kit::region{10, 300, 11, 301}));
    after.at(200, 40) ^= 1;
    after.at(0, 41) ^= 1;
    EXPECT_EQ(kit::changed_region(before.pixels.data(), after.pixels.data(), 270, 330),
              (kit::region{0, 40, 201, 301}));
    after.at(269, 329) ^= 1;
    after.at(5, 0) ^= 1;
    EXPECT_EQ(kit::changed_region(before.pixels.data(), after.pixels.data(), 270, 330),
              (kit::region{0, 0, 270, 330}));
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

TEST(ScalePixels, EachPixelOfTheRegionBecomesABlockOfItsColourAndNothingElseIsWritten) {
    const kit::IMAGE frame = numbered(27, 33);
    constexpr kit::colour untouched = 0x12345678;
    for (int k = 1; k <= kit::largest_scale; ++k) {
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
