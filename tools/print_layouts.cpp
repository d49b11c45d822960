// print_layouts.cpp: prints the generated mine layouts of the blocks with |x|, |y| <= 4.
// Its output is kept in tests/world/layouts.golden, so no change to generation slips through.
#include <cstdio>

#include "world/world.h"

int main() {
    constexpr int reach = 4;
    constexpr int16_t mine_limit = 20;  // what the game always passes
    for (int64_t bx = -reach; bx <= reach; ++bx) {
        for (int64_t by = -reach; by <= reach; ++by) {
            cell cells[block_cells][block_cells];
            generate_block(bx, by, mine_limit, cells);
            std::printf("block %lld,%lld\n", static_cast<long long>(bx),
                        static_cast<long long>(by));
            // One text row per map row: '*' a mine, '.' a safe cell; the origin's marks as letters.
            for (int v = 0; v < block_cells; ++v) {
                for (int u = 0; u < block_cells; ++u) {
                    const cell& c = cells[u][v];
                    std::putchar(c.mine ? (c.flagged ? 'F' : '*') : (c.revealed ? 'o' : '.'));
                }
                std::putchar('\n');
            }
        }
    }
    return 0;
}
