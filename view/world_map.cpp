// world_map.cpp: the map of the explored world, one square a cell in the board's colours.
#include <algorithm>
#include <map>

#include "view/view.h"

namespace {

// The looks a cell can have on the map, the rarer first: a tie between looks goes to the first.
enum look : int { opened_mine, flagged, opened, covered, look_count };

// The cells of one pixel, counted by look.
struct tally {
    uint32_t cells[look_count] = {};
    uint32_t count_sum = 0;  // the neighbour counts of the opened cells
};

// Map offsets between any two cells of the game's reach, and more.
__extension__ typedef __int128 wide;

// a / b rounded up, for any a: the box's size may need all 64 bits.
uint64_t ceil_div(uint64_t a, uint64_t b) {
    return a / b + (a % b != 0 ? 1 : 0);
}

wide floor_div(wide a, wide b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

kit::colour tally_colour(const tally& t) {
    int best = look_count;
    for (int l = 0; l < look_count; ++l)
        if (t.cells[l] > 0 && (best == look_count || t.cells[l] > t.cells[best])) best = l;
    switch (best) {
        case opened_mine:
            return mine_colour;
        case flagged:
            return flagged_colour;
        case opened: {
            const uint32_t count = t.count_sum / t.cells[opened];
            return count == 0 ? revealed_colour : digit_colour(static_cast<int>(count));
        }
        case covered:
            return covered_colour;
        default:
            return 0;  // no cell of a block read: transparent
    }
}

void count_cell(tally& t, look l, int count) {
    ++t.cells[l];
    if (l == opened) t.count_sum += static_cast<uint32_t>(count);
}

void put_pixel(std::vector<uint8_t>& rgba, const map_layout& layout, uint64_t x, uint64_t y,
               kit::colour c) {
    uint8_t* p = &rgba[(y * static_cast<uint64_t>(layout.width) + x) * 4];
    p[0] = static_cast<uint8_t>(c >> 16);
    p[1] = static_cast<uint8_t>(c >> 8);
    p[2] = static_cast<uint8_t>(c);
    p[3] = static_cast<uint8_t>(c >> 24);
}

// The block at (x, y), if the map has it; blocks are sorted by y, then x.
const map_block* find_block(const std::vector<map_block>& blocks, int64_t x, int64_t y) {
    const auto at =
        std::lower_bound(blocks.begin(), blocks.end(), block_point{x, y},
                         [](const map_block& b, const block_point& p) {
                             return b.block.y != p.y ? b.block.y < p.y : b.block.x < p.x;
                         });
    return at != blocks.end() && at->block.x == x && at->block.y == y ? &*at : nullptr;
}

// The mines around a block and in it: [1 + u][1 + v] is cell (u, v), the ring its neighbours'
// cells; a block the map has no file for holds none.
void mines_around(const std::vector<map_block>& blocks, const map_block& centre,
                  bool (&mines)[block_cells + 2][block_cells + 2]) {
    for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
            const map_block* b = dx == 0 && dy == 0
                                     ? &centre
                                     : find_block(blocks, centre.block.x + dx, centre.block.y + dy);
            for (int u = 0; u < block_cells; ++u) {
                for (int v = 0; v < block_cells; ++v) {
                    const int gx = 1 + u + block_cells * dx, gy = 1 + v + block_cells * dy;
                    if (gx < 0 || gx > block_cells + 1 || gy < 0 || gy > block_cells + 1) continue;
                    mines[gx][gy] = b != nullptr && map_bit(*b, map_mine_bit + block_cells * u + v);
                }
            }
        }
    }
}

}  // namespace

map_layout lay_out_map(const std::vector<map_block>& blocks, int side, bool fill) {
    map_layout layout;
    int64_t min_x = blocks.front().block.x, max_x = min_x;
    int64_t min_y = blocks.front().block.y, max_y = min_y;
    for (const map_block& b : blocks) {
        min_x = std::min(min_x, b.block.x);
        max_x = std::max(max_x, b.block.x);
        min_y = std::min(min_y, b.block.y);
        max_y = std::max(max_y, b.block.y);
    }
    // Blocks lie within the game's reach, so 9 times a coordinate fits and so does the box's size
    // (unsigned).
    layout.left = block_cells * min_x;
    layout.top = block_cells * min_y;
    layout.columns =
        block_cells * (static_cast<uint64_t>(max_x) - static_cast<uint64_t>(min_x) + 1);
    layout.rows = block_cells * (static_cast<uint64_t>(max_y) - static_cast<uint64_t>(min_y) + 1);
    const uint64_t limit = static_cast<uint64_t>(std::max(side, 1));
    const uint64_t longer = std::max(layout.columns, layout.rows);
    // The smallest whole k that brings both sides within the limit and the picture within its
    // pixel budget; both shrink as k grows, and at k = longer the picture is one pixel.
    const wide budget =
        std::max<wide>(map_least_pixel_budget, wide{map_pixels_per_cell_read} * block_cells *
                                                   block_cells * static_cast<wide>(blocks.size()));
    auto fits = [&](uint64_t k) {
        const uint64_t width = ceil_div(layout.columns, k), height = ceil_div(layout.rows, k);
        return width <= limit && height <= limit && wide{width} * height <= budget;
    };
    uint64_t low = 1, high = longer;
    while (low < high) {
        const uint64_t middle = low + (high - low) / 2;
        if (fits(middle))
            high = middle;
        else
            low = middle + 1;
    }
    layout.cells_per_pixel = low;
    layout.pixels_per_cell = low == 1 && fill ? limit / longer : 1;
    const uint64_t k = layout.cells_per_pixel, p = layout.pixels_per_cell;
    layout.width = static_cast<int>(ceil_div(layout.columns, k) * p);
    layout.height = static_cast<int>(ceil_div(layout.rows, k) * p);
    return layout;
}

std::vector<uint8_t> draw_map(const map_world& world, const map_layout& layout) {
    std::vector<uint8_t> rgba(static_cast<size_t>(layout.width) * layout.height * 4, 0);
    const uint64_t k = layout.cells_per_pixel, p = layout.pixels_per_cell;
    // The pixel rows still being counted (k > 1): the blocks come row by row, so only the few
    // rows a row of blocks touches are open at a time.
    std::map<uint64_t, std::vector<tally>> open_rows;
    auto close_rows_above = [&](uint64_t row) {
        while (!open_rows.empty() && open_rows.begin()->first < row) {
            const auto& [y, tallies] = *open_rows.begin();
            for (uint64_t x = 0; x < tallies.size(); ++x)
                put_pixel(rgba, layout, x, y, tally_colour(tallies[x]));
            open_rows.erase(open_rows.begin());
        }
    };

    for (const map_block& b : world.blocks) {
        bool mines[block_cells + 2][block_cells + 2];
        mines_around(world.blocks, b, mines);
        const uint64_t block_left =
            static_cast<uint64_t>(block_cells * b.block.x) - static_cast<uint64_t>(layout.left);
        const uint64_t block_top =
            static_cast<uint64_t>(block_cells * b.block.y) - static_cast<uint64_t>(layout.top);
        if (k > 1) close_rows_above(block_top / k);
        for (int u = 0; u < block_cells; ++u) {
            for (int v = 0; v < block_cells; ++v) {
                const int i = block_cells * u + v;
                int count = 0;
                for (int gx = u; gx <= u + 2; ++gx)
                    for (int gy = v; gy <= v + 2; ++gy) count += mines[gx][gy] ? 1 : 0;
                const bool revealed = map_bit(b, map_revealed_bit + i);
                const look l = revealed && map_bit(b, map_mine_bit + i) ? opened_mine
                               : revealed                               ? opened
                               : map_bit(b, map_flagged_bit + i)        ? flagged
                                                                        : covered;
                const uint64_t x = block_left + static_cast<uint64_t>(u);
                const uint64_t y = block_top + static_cast<uint64_t>(v);
                if (k > 1) {
                    std::vector<tally>& row = open_rows[y / k];
                    if (row.empty()) row.resize(static_cast<size_t>(layout.width));
                    count_cell(row[x / k], l, count);
                    continue;
                }
                tally one;
                count_cell(one, l, count);
                const kit::colour c = tally_colour(one);
                for (uint64_t dy = 0; dy < p; ++dy)
                    for (uint64_t dx = 0; dx < p; ++dx)
                        put_pixel(rgba, layout, x * p + dx, y * p + dy, c);
            }
        }
    }
    close_rows_above(~uint64_t{0});

    // The view: its cells' pixels, then a ring of pixels around them, cut at the picture's edge.
    const wide view_x =
        wide{block_cells} * (world.centre_block.x - 1) + world.view_origin.x - layout.left;
    const wide view_y =
        wide{block_cells} * (world.centre_block.y - 1) + world.view_origin.y - layout.top;
    const wide step = static_cast<wide>(k), scale = static_cast<wide>(p);
    const wide left = floor_div(view_x, step) * scale - 1;
    const wide top = floor_div(view_y, step) * scale - 1;
    const wide right = (floor_div(view_x + view_cells - 1, step) + 1) * scale;
    const wide bottom = (floor_div(view_y + view_cells - 1, step) + 1) * scale;
    for (wide y = std::max<wide>(top, 0); y <= std::min<wide>(bottom, layout.height - 1); ++y) {
        const bool across = y == top || y == bottom;
        for (wide x = std::max<wide>(left, 0); x <= std::min<wide>(right, layout.width - 1);
             x = across || x == right ? x + 1 : std::max(x + 1, right)) {
            if (across || x == left || x == right)
                put_pixel(rgba, layout, static_cast<uint64_t>(x), static_cast<uint64_t>(y),
                          outline_colour);
        }
    }
    return rgba;
}
