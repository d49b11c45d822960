// world_map_test.cpp: the map's layout over the world's bounding box and the look of its pixels.
#include <gtest/gtest.h>

#include <vector>

#include "view/view.h"

namespace {

enum mark : char { covered = '.', flag = 'f', open = 'o', open_mine = 'X', mine = 'm' };

// A block from cells given as mark per cell i = 9u + v; missing cells are covered.
map_block block_at(int64_t x, int64_t y, const std::vector<std::pair<int, mark>>& cells = {}) {
    map_block b{{x, y}, {}};
    auto set = [&](int bit) { b.bits[bit >> 6] |= uint64_t{1} << (bit & 63); };
    for (const auto& [i, m] : cells) {
        if (m == mine || m == open_mine) set(map_mine_bit + i);
        if (m == open || m == open_mine) set(map_revealed_bit + i);
        if (m == flag) set(map_flagged_bit + i);
    }
    return b;
}

kit::colour pixel(const std::vector<uint8_t>& rgba, const map_layout& layout, int x, int y) {
    const uint8_t* p = &rgba[(static_cast<size_t>(y) * layout.width + x) * 4];
    return kit::colour{p[3]} << 24 | kit::colour{p[0]} << 16 | kit::colour{p[1]} << 8 | p[2];
}

int cell_index(int u, int v) {
    return block_cells * u + v;
}

struct layout_case {
    std::vector<block_point> blocks;
    int side;
    bool fill;
    uint64_t k, p;
    int width, height;
};

}  // namespace

TEST(world_map, takes_the_smallest_whole_step_that_fits_the_side) {
    constexpr int64_t reach = centre_block_limit + 1;
    const layout_case cases[] = {
        {{{0, 0}}, map_largest_side, false, 1, 1, 9, 9},
        {{{0, 0}, {1, 2}}, map_largest_side, false, 1, 1, 18, 27},
        {{{-3, 5}, {-1, 5}}, 100, true, 1, 3, 81, 27},  // 27 cells wide: 3 pixels a cell fit
        {{{0, 0}}, 9, true, 1, 1, 9, 9},                // exactly the side
        {{{0, 0}}, 8, false, 2, 1, 5, 5},               // ceil(9 / 2)
        {{{0, 0}}, 8, true, 2, 1, 5, 5},                // a fill never applies once squeezed
        {{{0, 0}}, 1, false, 9, 1, 1, 1},
        {{{0, 0}, {909, 1}}, map_largest_side, false, 1, 1, 8190, 18},  // the widest at k 1
        {{{0, 0}, {910, 0}}, map_largest_side, false, 2, 1, 4100, 5},   // 8199 cells wide
        // Two blocks a million cells apart make a picture of a megapixel, not of 8131 x 8131.
        {{{0, 0}, {111111, 111111}}, map_largest_side, false, 977, 1, 1024, 1024},
        {{{0, 0}, {111111, 0}}, map_largest_side, false, 123, 1, 8131, 1},
        {{{0, 0}, {-2000, 0}}, map_largest_side, false, 3, 1, 6003, 3},
        {{{0, 0}, {111111, 0}}, 64, false, 15626, 1, 64, 1},
        // The ends of the game's reach: the box's size needs all 64 bits, unsigned.
        {{{-reach, -reach}, {reach, reach}},
         map_largest_side,
         false,
         10133099161583617ull,
         1,
         1024,
         1024},
    };
    for (const layout_case& c : cases) {
        std::vector<map_block> blocks;
        for (const block_point& b : c.blocks) blocks.push_back(block_at(b.x, b.y));
        const map_layout layout = lay_out_map(blocks, c.side, c.fill);
        EXPECT_EQ(layout.cells_per_pixel, c.k) << c.side << " " << c.blocks.back().x;
        EXPECT_EQ(layout.pixels_per_cell, c.p) << c.side << " " << c.blocks.back().x;
        EXPECT_EQ(layout.width, c.width) << c.side << " " << c.blocks.back().x;
        EXPECT_EQ(layout.height, c.height) << c.side << " " << c.blocks.back().x;
        EXPECT_LE(std::max(layout.width, layout.height), c.side);
    }
}

TEST(world_map, the_pixel_budget_grows_with_the_blocks_read) {
    // Blocks along a diagonal: the box is far larger than what was explored.
    const std::pair<int, uint64_t> cases[] = {{1000, 9}, {20000, 71}};
    for (const auto& [count, k] : cases) {
        std::vector<map_block> blocks;
        for (int i = 0; i < count; ++i) blocks.push_back(block_at(i, i));
        const map_layout layout = lay_out_map(blocks, map_largest_side, false);
        EXPECT_EQ(layout.cells_per_pixel, k) << count;
        const int64_t pixels = int64_t{layout.width} * layout.height;
        EXPECT_LE(pixels, std::max<int64_t>(map_least_pixel_budget, 4 * 81 * int64_t{count}));
        // One step less would break the budget.
        const uint64_t wider = (layout.columns + k - 2) / (k - 1);
        EXPECT_GT(int64_t(wider * wider),
                  std::max<int64_t>(map_least_pixel_budget, 4 * 81 * int64_t{count}));
    }
}

TEST(world_map, a_cell_a_pixel_shows_each_cell_in_the_board_colours) {
    map_world world;
    // Block (0, 0) has an opened safe cell at its right edge; the mine next to it is in (1, 0).
    world.blocks = {block_at(0, 0,
                             {{cell_index(8, 4), open},
                              {cell_index(0, 0), open},
                              {cell_index(1, 1), mine},
                              {cell_index(0, 1), mine},
                              {cell_index(2, 2), open_mine},
                              {cell_index(3, 3), flag},
                              {cell_index(5, 5), open}}),
                    block_at(1, 0, {{cell_index(0, 3), mine}, {cell_index(0, 5), mine}})};
    world.view_origin = {0, 0};
    world.centre_block = {5, 5};  // the view far away: no ring on this picture
    const map_layout layout = lay_out_map(world.blocks, map_largest_side, false);
    const std::vector<uint8_t> rgba = draw_map(world, layout);
    EXPECT_EQ(pixel(rgba, layout, 8, 4), digit_colour(2));  // both mines across the block's edge
    EXPECT_EQ(pixel(rgba, layout, 0, 0), digit_colour(2));
    EXPECT_EQ(pixel(rgba, layout, 2, 2), mine_colour);
    EXPECT_EQ(pixel(rgba, layout, 3, 3), flagged_colour);
    EXPECT_EQ(pixel(rgba, layout, 5, 5), revealed_colour);  // a zero
    EXPECT_EQ(pixel(rgba, layout, 1, 1), covered_colour);   // a mine never opened
    EXPECT_EQ(pixel(rgba, layout, 9, 3), covered_colour);
}

TEST(world_map, a_pixel_of_many_cells_takes_the_look_most_of_them_have) {
    // k = 3 on one block: pixel (i, j) covers u in 3i..3i+2, v in 3j..3j+2.
    auto cells_of_pixel = [](int i, int j, std::vector<mark> marks) {
        std::vector<std::pair<int, mark>> cells;
        for (int n = 0; n < 9 && n < static_cast<int>(marks.size()); ++n)
            cells.emplace_back(cell_index(3 * i + n / 3, 3 * j + n % 3), marks[n]);
        return cells;
    };
    std::vector<std::pair<int, mark>> cells;
    auto add = [&](int i, int j, std::vector<mark> marks) {
        for (const auto& c : cells_of_pixel(i, j, std::move(marks))) cells.push_back(c);
    };
    add(0, 0, {flag, flag, flag, flag, covered, covered, covered, covered, open});  // a tie
    add(1, 0, {open_mine, open, open, open, open_mine, covered, covered, open_mine, open_mine});
    add(2, 0, {open_mine, open_mine, flag, flag, open, open, covered, covered, covered});
    // Opened cells around a mine: counts 1, 1, 1, 1 and 0s rounding the mean down.
    add(0, 1, {open, open, open, open, mine, open, open, open, open});
    add(1, 1, {open, open, open, open, open, flag, flag, flag, flag});
    map_world world;
    world.blocks = {block_at(0, 0, cells)};
    world.view_origin = {0, 0};
    world.centre_block = {9, 9};
    const map_layout layout = lay_out_map(world.blocks, 3, false);
    ASSERT_EQ(layout.cells_per_pixel, 3u);
    const std::vector<uint8_t> rgba = draw_map(world, layout);
    EXPECT_EQ(pixel(rgba, layout, 0, 0), flagged_colour);   // four and four: the rarer look wins
    EXPECT_EQ(pixel(rgba, layout, 1, 0), mine_colour);      // four opened mines beat three opened
    EXPECT_EQ(pixel(rgba, layout, 2, 0), covered_colour);   // three beat two, two and two
    EXPECT_EQ(pixel(rgba, layout, 0, 1), digit_colour(1));  // every opened cell touches the mine
    EXPECT_EQ(pixel(rgba, layout, 1, 1), revealed_colour);  // five opened zeros beat four flags
    EXPECT_EQ(pixel(rgba, layout, 2, 2), covered_colour);
}

TEST(world_map, the_view_is_ringed_just_outside_and_cut_at_the_picture_edge) {
    map_world world;
    world.blocks = {block_at(-1, -1), block_at(0, -1), block_at(1, -1), block_at(-1, 0),
                    block_at(0, 0),   block_at(1, 0)};  // no row y = 1: the view runs off the edge
    world.centre_block = {0, 0};
    world.view_origin = {9, 12};  // view cells x 0..8, y 3..11; the picture's rows end at y 8
    for (const bool fill : {false, true}) {
        const map_layout layout = lay_out_map(world.blocks, 54, fill);
        const int p = static_cast<int>(layout.pixels_per_cell);
        ASSERT_EQ(p, fill ? 2 : 1);
        const std::vector<uint8_t> rgba = draw_map(world, layout);
        // The view's cells start at pixel (9p, 12p): the ring is the pixel before and after.
        const int left = 9 * p - 1, right = 18 * p, top = 12 * p - 1;
        for (int x = left; x <= right; ++x) EXPECT_EQ(pixel(rgba, layout, x, top), outline_colour);
        ASSERT_LT(top, layout.height);
        for (int y = top + 1; y < layout.height; ++y) {
            EXPECT_EQ(pixel(rgba, layout, left, y), outline_colour) << y;
            EXPECT_EQ(pixel(rgba, layout, right, y), outline_colour) << y;
            EXPECT_EQ(pixel(rgba, layout, left + 1, y), covered_colour) << y;  // the view itself
        }
        EXPECT_EQ(pixel(rgba, layout, left - 1, top), covered_colour);
        EXPECT_EQ(pixel(rgba, layout, left, top - 1), covered_colour);
    }
}

TEST(world_map, where_no_block_was_made_the_picture_is_transparent) {
    map_world world;
    world.blocks = {block_at(0, 0), block_at(2, 1)};
    world.centre_block = {40, 40};
    const map_layout layout = lay_out_map(world.blocks, map_largest_side, false);
    const std::vector<uint8_t> rgba = draw_map(world, layout);
    EXPECT_EQ(pixel(rgba, layout, 10, 0), 0u);
    EXPECT_EQ(pixel(rgba, layout, 0, 10), 0u);
    EXPECT_EQ(pixel(rgba, layout, 20, 10), covered_colour);
    // Squeezed, a block's corner of a pixel is enough to make it opaque.
    const map_layout squeezed = lay_out_map(world.blocks, 2, false);
    ASSERT_EQ(squeezed.cells_per_pixel, 14u);
    const std::vector<uint8_t> small = draw_map(world, squeezed);
    EXPECT_EQ(pixel(small, squeezed, 0, 0), covered_colour);
    EXPECT_EQ(pixel(small, squeezed, 0, 1), 0u);  // cells 0..13 of rows 14..27: none made
    EXPECT_EQ(pixel(small, squeezed, 1, 1), covered_colour);
}
