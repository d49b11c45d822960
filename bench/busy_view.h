// busy_view.h: the view the frame benchmarks draw, the same for the benchmark programs and the
// Windows build's timing program.
#pragma once

#include "world/world.h"

// A busy view: every state and every digit somewhere among the 81 cells.
inline void fill_view() {
    reset_world();
    centre_block = {123456789, -987654321};
    score = -1234567;
    for (int c = 0; c < 9; ++c) {
        for (int r = 0; r < 9; ++r) {
            cell& shown = cell_window[9 + c][9 + r];
            shown.revealed = (c + r) % 3 != 0;
            shown.flagged = c % 4 == 0;
            shown.mine = (c * 9 + r) % 7 == 0;
            shown.neighbour_count = static_cast<uint32_t>((c + 2 * r) % 9);
        }
    }
}
