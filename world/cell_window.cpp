// cell_window.cpp: the 27 x 27 cells in memory, their neighbour counts and the spreading of zeros.
#include <algorithm>
#include <bit>
#include <cassert>

#include "world/internal.h"
#include "world/world.h"

cell cell_window[window_cells][window_cells];
block_point centre_block = start_centre_block;
window_point view_origin = start_view_origin;
int64_t score = start_score;

void reset_world() {
    for (auto& column : cell_window) {
        for (cell& c : column) {
            c = cell{false, false, false, 0};
        }
    }
    centre_block = start_centre_block;
    view_origin = start_view_origin;
    score = start_score;
    forget_saved_files();
    release_held_files();
}

void start_world() {
    reset_world();
    // A first start's progress file and nine blocks reach the folder together.
    begin_save_batch();
    load_progress();
    reload_window(false, reload_mine_limit);
    end_save_batch();
}

block_point slot_block(int slot_x, int slot_y) {
    return {saturating_add(centre_block.x, slot_x - 1), saturating_add(centre_block.y, slot_y - 1)};
}

void save_window_blocks() {
    for (int16_t slot_x = 0; slot_x < window_blocks; ++slot_x) {
        for (int16_t slot_y = 0; slot_y < window_blocks; ++slot_y) {
            save_block(slot_x, slot_y);
        }
    }
}

void save_all() {
    begin_save_batch();
    save_window_blocks();
    save_progress();
    end_save_batch();
}

int32_t block_steps_into_view_range(int32_t& v) {
    int32_t steps = 0;
    if (v < view_origin_min) {
        steps = -((view_origin_min - v + block_cells - 1) / block_cells);
    } else if (v > view_origin_max) {
        steps = (v - view_origin_max + block_cells - 1) / block_cells;
    }
    v -= steps * block_cells;
    return steps;
}

void reload_window(bool regenerate, int16_t mine_limit) {
    // The blocks generated for slots without a file reach the folder in one commit.
    begin_save_batch();
    for (auto& column : cell_window) {
        for (cell& c : column) {
            c.neighbour_count = 0;
        }
    }
    for (int16_t i = 0; i < window_blocks; ++i) {
        for (int16_t j = 0; j < window_blocks; ++j) {
            const block_point block = slot_block(i, j);
            load_block(i, j, block.x, block.y, regenerate, mine_limit);
        }
    }
    // Blocks beyond the window are not loaded, so the outer ring counts only the mines inside.
    for (int x = 0; x < window_cells; ++x) {
        for (int y = 0; y < window_cells; ++y) {
            if (!cell_window[x][y].mine) {
                continue;
            }
            for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, window_cells - 1); ++nx) {
                for (int ny = std::max(y - 1, 0); ny <= std::min(y + 1, window_cells - 1); ++ny) {
                    ++cell_window[nx][ny].neighbour_count;
                }
            }
        }
    }
    keep_window_files();
    // A browser's read of a block waits for its database: the next shift's blocks are fetched
    // now, so that the frame of the move that brings them in waits for none.
    look_ahead_around_window();
    end_save_batch();
}

// The cells of one column as bits, bit y for row y.
using column_bits = uint32_t;
constexpr column_bits whole_column = (column_bits{1} << window_cells) - 1;

// The given rows and the rows next to them: where the opened zero cells of a column reach.
static column_bits widen(column_bits rows) {
    return (rows | rows << 1 | rows >> 1) & whole_column;
}

void spread_reveals() {
    // Every column as three bit sets; the closure is then found a whole column at a time, in
    // sweeps to the right and back to the left until a pair of sweeps opens nothing more. Nothing
    // is allocated: the sets are 4 x 27 words on the stack.
    column_bits opened[window_cells];
    column_bits opened_before[window_cells];
    column_bits openable[window_cells];  // neither flagged nor a mine
    column_bits zero[window_cells];      // neighbour_count 0
    for (int x = 0; x < window_cells; ++x) {
        column_bits o = 0;
        column_bits p = 0;
        column_bits z = 0;
        for (int y = 0; y < window_cells; ++y) {
            const cell& c = cell_window[x][y];
            o |= column_bits{c.revealed} << y;
            p |= column_bits{!c.flagged && !c.mine} << y;
            z |= column_bits{c.neighbour_count == 0} << y;
        }
        opened[x] = o;
        opened_before[x] = o;
        openable[x] = p;
        zero[x] = z;
    }
    const auto settle_column = [&](int x) {
        // Cells opened from the columns on either side, then from this column's own zero cells
        // until the column stops growing.
        column_bits reach = 0;
        if (x > 0) {
            reach |= widen(opened[x - 1] & zero[x - 1]);
        }
        if (x < window_cells - 1) {
            reach |= widen(opened[x + 1] & zero[x + 1]);
        }
        column_bits column = opened[x] | (reach & openable[x]);
        for (;;) {
            const column_bits grown = column | (widen(column & zero[x]) & openable[x]);
            if (grown == column) {
                break;
            }
            column = grown;
        }
        const bool changed = column != opened[x];
        opened[x] = column;
        return changed;
    };
    bool changed = true;
    while (changed) {
        changed = false;
        for (int x = 0; x < window_cells; ++x) {
            changed |= settle_column(x);
        }
        for (int x = window_cells - 1; x >= 0; --x) {
            changed |= settle_column(x);
        }
    }
    // Only revealed changes, and only from false to true.
    for (int x = 0; x < window_cells; ++x) {
        for (column_bits fresh = opened[x] & ~opened_before[x]; fresh != 0; fresh &= fresh - 1) {
            cell_window[x][std::countr_zero(fresh)].revealed = true;
        }
    }
}
