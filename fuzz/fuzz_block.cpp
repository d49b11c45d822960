// fuzz_block.cpp: libFuzzer target for the block-file reader (load_block on arbitrary file bytes).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_dir.h"
#include "world/world.h"

// The slot the input is loaded into, and the block that slot holds around centre_block (0, 0).
constexpr int16_t fuzz_slot_x = 2;
constexpr int16_t fuzz_slot_y = 1;

static cell pattern_cell(int x, int y) {
    // A mixed state, so a stray write into another slot changes at least one field.
    return cell{(x + y) % 2 == 0, (x * 3 + y) % 5 == 0, (x + 2 * y) % 7 == 0,
                static_cast<uint32_t>(x * 27 + y)};
}

static bool same_cell(const cell& a, const cell& b) {
    return a.revealed == b.revealed && a.flagged == b.flagged && a.mine == b.mine &&
           a.neighbour_count == b.neighbour_count;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    enter_private_directory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    centre_block = {0, 0};
    view_origin = {9, 9};
    for (int x = 0; x < window_cells; ++x)
        for (int y = 0; y < window_cells; ++y) cell_window[x][y] = pattern_cell(x, y);

    const int64_t block_x = centre_block.x + fuzz_slot_x - 1;
    const int64_t block_y = centre_block.y + fuzz_slot_y - 1;
    write_whole_file(block_file_name(block_x, block_y).c_str(), data, size);
    load_block(fuzz_slot_x, fuzz_slot_y, block_x, block_y, false, 20);

    for (int x = 0; x < window_cells; ++x) {
        for (int y = 0; y < window_cells; ++y) {
            const bool in_slot = x / block_cells == fuzz_slot_x && y / block_cells == fuzz_slot_y;
            // Reading the flags through a bool lets UBSan catch a value other than 0 or 1.
            volatile bool any = cell_window[x][y].revealed || cell_window[x][y].flagged ||
                                cell_window[x][y].mine;
            (void)any;
            if (!in_slot && !same_cell(cell_window[x][y], pattern_cell(x, y))) {
                // Loading one block must never touch the cells of another slot.
                std::abort();
            }
        }
    }
    return 0;
}
