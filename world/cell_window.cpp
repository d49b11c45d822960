// cell_window.cpp: the 27 x 27 cells in memory, their neighbour counts and the spreading of zeros.
#include <algorithm>
#include <cassert>

#include "world/internal.h"
#include "world/world.h"

cell cell_window[window_cells][window_cells];
block_point centre_block{0, 0};
window_point view_origin{9, 9};
int64_t score = 50;

void reload_window(bool regenerate, int16_t mine_limit)
{
    for (auto& column : cell_window) {
        for (cell& c : column) {
            c.neighbour_count = 0;
        }
    }
    for (int16_t i = 0; i < 3; ++i) {
        for (int16_t j = 0; j < 3; ++j) {
            load_block(i, j, saturating_add(centre_block.x, i - 1),
                       saturating_add(centre_block.y, j - 1), regenerate, mine_limit);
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
    flush_saves();
}

void spread_reveals()
{
    // Each cell enters the work list at most once: when found opened with count 0 in the scan, or
    // when this call opens it. So 729 places are enough and no memory is allocated.
    static uint16_t pending[window_cells * window_cells];
    int pending_count = 0;
    for (int x = 0; x < window_cells; ++x) {
        for (int y = 0; y < window_cells; ++y) {
            const cell& c = cell_window[x][y];
            if (c.revealed && c.neighbour_count == 0) {
                pending[pending_count++] = static_cast<uint16_t>(x * window_cells + y);
            }
        }
    }
    while (pending_count > 0) {
        const int at = pending[--pending_count];
        const int x = at / window_cells;
        const int y = at % window_cells;
        for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, window_cells - 1); ++nx) {
            for (int ny = std::max(y - 1, 0); ny <= std::min(y + 1, window_cells - 1); ++ny) {
                cell& next = cell_window[nx][ny];
                if (next.revealed || next.flagged || next.mine) {
                    continue;
                }
                next.revealed = true;
                if (next.neighbour_count == 0) {
                    assert(pending_count < window_cells * window_cells);
                    pending[pending_count++] = static_cast<uint16_t>(nx * window_cells + ny);
                }
            }
        }
    }
}
