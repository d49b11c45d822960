// fuzz_block.cpp: libFuzzer target for the block-file reader (load_block on arbitrary file bytes).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_dir.h"
#include "world/world.h"

static cell pattern_cell(int x, int y) {
    // A mixed state, so a stray write into another slot changes at least one field.
    return cell{(x + y) % 2 == 0, (x * 3 + y) % 5 == 0, (x + 2 * y) % 7 == 0,
                static_cast<uint32_t>(x * 27 + y)};
}

static bool same_cell(const cell& a, const cell& b) {
    return a.revealed == b.revealed && a.flagged == b.flagged && a.mine == b.mine &&
           a.neighbour_count == b.neighbour_count;
}

static bool is_blank(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One value as formatted extraction of a bool takes it: white space, a sign, digits; only a
// number equal to 0 or 1 is good.
static bool read_reference_flag(const uint8_t* data, size_t size, size_t& at, bool& value) {
    while (at < size && is_blank(data[at])) ++at;
    bool negative = false;
    if (at < size && (data[at] == '+' || data[at] == '-')) negative = data[at++] == '-';
    if (at == size || data[at] < '0' || data[at] > '9') return false;
    int number = 0;
    for (; at < size && data[at] >= '0' && data[at] <= '9'; ++at)
        number = number * 10 + (data[at] - '0') > 2 ? 2 : number * 10 + (data[at] - '0');
    if (number > 1 || (negative && number != 0)) return false;
    value = number == 1;
    return true;
}

// How many whole cells (r f m) the file holds before its first missing or bad value.
static int good_cells(const uint8_t* data, size_t size,
                      cell (&from_file)[block_cells][block_cells]) {
    size_t at = 0;
    for (int index = 0; index < block_cells * block_cells; ++index) {
        cell& c = from_file[index / block_cells][index % block_cells];
        if (!read_reference_flag(data, size, at, c.revealed) ||
            !read_reference_flag(data, size, at, c.flagged) ||
            !read_reference_flag(data, size, at, c.mine))
            return index;
    }
    return block_cells * block_cells;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    enter_private_directory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reset_world();
    for (int x = 0; x < window_cells; ++x)
        for (int y = 0; y < window_cells; ++y) cell_window[x][y] = pattern_cell(x, y);

    // Odd sizes go to the origin block, which generates solved; even ones to its right neighbour.
    const int16_t slot_x = size % 2 == 1 ? 1 : 2;
    const int16_t slot_y = 1;
    const int64_t block_x = centre_block.x + slot_x - 1;
    const int64_t block_y = centre_block.y + slot_y - 1;
    write_whole_file(block_file_name(block_x, block_y).c_str(), data, size);
    load_block(slot_x, slot_y, block_x, block_y, false, 20);

    // Loading one block never touches the cells of another slot.
    for (int x = 0; x < window_cells; ++x)
        for (int y = 0; y < window_cells; ++y)
            if ((x / block_cells != slot_x || y / block_cells != slot_y) &&
                !same_cell(cell_window[x][y], pattern_cell(x, y)))
                std::abort();

    // The cells before the first bad value come from the file; the cells after the one holding
    // it come from the block's generation, never from what the slot held before.
    cell from_file[block_cells][block_cells]{};
    cell generated[block_cells][block_cells];
    const int good = good_cells(data, size, from_file);
    generate_block(block_x, block_y, 20, generated);
    for (int index = 0; index < block_cells * block_cells; ++index) {
        const int u = index / block_cells;
        const int v = index % block_cells;
        const cell& loaded = cell_window[block_cells * slot_x + u][block_cells * slot_y + v];
        // Reading the flags through a bool lets UBSan catch a value other than 0 or 1.
        const cell* expected = index < good   ? &from_file[u][v]
                               : index > good ? &generated[u][v]
                                              : nullptr;
        if (expected != nullptr &&
            (loaded.revealed != expected->revealed || loaded.flagged != expected->flagged ||
             loaded.mine != expected->mine))
            std::abort();
    }
    return 0;
}
