// block_file.cpp: block generation and the block files "x,y.kx_block" (81 lines "r f m").
#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "world/file_names.h"
#include "world/internal.h"
#include "world/world.h"

namespace {

uint32_t generator_state = 1;

// Slots whose block file is there but could not be read: their files are left as they are.
bool slot_held[window_blocks][window_blocks];

// 81 lines of "r f m" and the system's line end.
constexpr size_t block_line_size = 5 + text_line_end.size();
constexpr size_t block_file_size = block_cells * block_cells * block_line_size;

// Big enough for "-9223372036854775808,-9223372036854775808.kx_block".
using file_name_buffer = char[64];

}  // namespace

void world_srand(uint32_t seed) {
    generator_state = seed;
}

int world_rand() {
    // The Windows C runtime's generator, so every build draws the same maps.
    generator_state = generator_state * 214013u + 2531011u;
    return static_cast<int>((generator_state >> 16) & 0x7FFFu);
}

static uint64_t magnitude(int64_t value) {
    return value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

int64_t saturating_add(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    }
    return sum;
}

static void format_block_file_name(file_name_buffer& name, int64_t block_x, int64_t block_y) {
    char* end = name + sizeof name;
    char* p = std::to_chars(name, end, block_x).ptr;
    *p++ = ',';
    p = std::to_chars(p, end, block_y).ptr;
    std::memcpy(p, ".kx_block", sizeof ".kx_block");
}

std::string block_file_name(int64_t block_x, int64_t block_y) {
    file_name_buffer name;
    format_block_file_name(name, block_x, block_y);
    return name;
}

void generate_block(int64_t block_x, int64_t block_y, int16_t mine_limit,
                    cell (&cells)[block_cells][block_cells]) {
    // s = |x| + |y| + 1 without overflow: the sum is held at the top of uint64 (never reached
    // inside the +-2^59 range the game keeps, where it is exact).
    uint64_t s = magnitude(block_x) + magnitude(block_y);
    if (s < magnitude(block_x)) {
        s = std::numeric_limits<uint64_t>::max();
    }
    if (s != std::numeric_limits<uint64_t>::max()) {
        ++s;
    }
    world_srand(static_cast<uint32_t>(s >> 1));

    for (auto& column : cells) {
        for (cell& c : column) {
            c = cell{false, false, false, 0};
        }
    }
    // n = min(mine_limit, 5 s); 5 s is past any int16 limit once s passes 32767.
    const int64_t n =
        s > 32767 ? mine_limit : std::min<int64_t>(mine_limit, 5 * static_cast<int64_t>(s));
    for (int64_t draw = 0; draw <= n; ++draw) {
        const int u = world_rand() % block_cells;
        const int v = world_rand() % block_cells;
        cells[u][v].mine = true;
    }
    if (block_x == 0 && block_y == 0) {
        // The origin block starts solved: the player begins on open ground.
        for (auto& column : cells) {
            for (cell& c : column) {
                c.flagged = c.mine;
                c.revealed = !c.mine;
            }
        }
    }
}

// One value read like formatted extraction of a bool: white space, an optional sign, digits;
// only the numbers 0 and 1 are good values.
static bool read_flag(const char*& p, const char* end, bool& value) {
    while (p != end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) {
        ++p;
    }
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p == end || *p < '0' || *p > '9') {
        return false;
    }
    int number = 0;  // held at 2: anything past 1 is bad anyway
    for (; p != end && *p >= '0' && *p <= '9'; ++p) {
        number = std::min(number * 10 + (*p - '0'), 2);
    }
    if (number > 1 || (negative && number != 0)) {
        return false;
    }
    value = number == 1;
    return true;
}

static cell* slot_cell(int16_t slot_x, int16_t slot_y, int u, int v) {
    return &cell_window[block_cells * slot_x + u][block_cells * slot_y + v];
}

void load_block(int16_t slot_x, int16_t slot_y, int64_t block_x, int64_t block_y, bool regenerate,
                int16_t mine_limit) {
    assert(slot_x >= 0 && slot_x < window_blocks && slot_y >= 0 && slot_y < window_blocks);
    file_name_buffer name;
    format_block_file_name(name, block_x, block_y);
    cell generated[block_cells][block_cells];
    store_reading file;
    if (!regenerate) {
        file = store_read(name);
    }
    slot_held[slot_x][slot_y] = file.outcome == read_outcome::unreadable;
    if (file.outcome != read_outcome::read) {
        generate_block(block_x, block_y, mine_limit, generated);
        for (int u = 0; u < block_cells; ++u) {
            for (int v = 0; v < block_cells; ++v) {
                *slot_cell(slot_x, slot_y, u, v) = generated[u][v];
            }
        }
        if (slot_held[slot_x][slot_y]) {
            // The player's marks may be in that file: it stays as it is.
            std::fprintf(stderr,
                         "velmora: cannot read %s (%s); its block is shown as new and the file "
                         "is kept as it is\n",
                         name, file.reason.c_str());
        }
        save_block(slot_x, slot_y);
        return;
    }

    cell read[block_cells][block_cells];
    int index = read_block_text(file.bytes, read);
    for (int k = 0; k < index; ++k) {
        const cell& source = read[k / block_cells][k % block_cells];
        cell* target = slot_cell(slot_x, slot_y, k / block_cells, k % block_cells);
        target->revealed = source.revealed;
        target->flagged = source.flagged;
        target->mine = source.mine;
    }
    if (index == block_cells * block_cells) {
        return;
    }
    // A short or damaged file: the cells from the bad value on are the block as generated, never
    // what the slot held before (that would be another block's cells saved under this name).
    generate_block(block_x, block_y, mine_limit, generated);
    for (; index < block_cells * block_cells; ++index) {
        const cell& source = generated[index / block_cells][index % block_cells];
        cell* target = slot_cell(slot_x, slot_y, index / block_cells, index % block_cells);
        target->revealed = source.revealed;
        target->flagged = source.flagged;
        target->mine = source.mine;
    }
}

int read_block_text(std::string_view bytes, cell (&cells)[block_cells][block_cells]) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    int index = 0;  // cell 9u + v
    for (; index < block_cells * block_cells; ++index) {
        bool revealed = false;
        bool flagged = false;
        bool mine = false;
        if (!read_flag(p, end, revealed) || !read_flag(p, end, flagged) ||
            !read_flag(p, end, mine)) {
            break;
        }
        cells[index / block_cells][index % block_cells] = cell{revealed, flagged, mine, 0};
    }
    return index;
}

std::optional<block_point> block_from_file_name(std::string_view name) {
    const auto numbers = block_file_numbers(name);
    if (!numbers) return std::nullopt;
    const block_point block{numbers->first, numbers->second};
    // Only the name the game itself gives the block: "01,2" or "-0,2" name no block of ours.
    file_name_buffer own;
    format_block_file_name(own, block.x, block.y);
    if (std::string_view(own) != name) {
        return std::nullopt;
    }
    return block;
}

void save_block(int16_t slot_x, int16_t slot_y) {
    assert(slot_x >= 0 && slot_x < window_blocks && slot_y >= 0 && slot_y < window_blocks);
    if (slot_held[slot_x][slot_y]) {
        return;
    }
    char text[block_file_size];
    char* p = text;
    for (int u = 0; u < block_cells; ++u) {
        for (int v = 0; v < block_cells; ++v) {
            const cell* c = slot_cell(slot_x, slot_y, u, v);
            *p++ = c->revealed ? '1' : '0';
            *p++ = ' ';
            *p++ = c->flagged ? '1' : '0';
            *p++ = ' ';
            *p++ = c->mine ? '1' : '0';
            for (const char end : text_line_end) *p++ = end;
        }
    }
    file_name_buffer name;
    const block_point block = slot_block(slot_x, slot_y);
    format_block_file_name(name, block.x, block.y);
    store_write(name, std::string_view(text, sizeof text));
}

void look_ahead_around_window() {
    for (int i = -1; i <= window_blocks; ++i) {
        for (int j = -1; j <= window_blocks; ++j) {
            if (i >= 0 && i < window_blocks && j >= 0 && j < window_blocks) {
                continue;  // a slot of the window
            }
            const block_point block = slot_block(i, j);
            file_name_buffer name;
            format_block_file_name(name, block.x, block.y);
            store_look_ahead(name);
        }
    }
}

void keep_window_files() {
    file_name_buffer names[window_blocks * window_blocks];
    std::string_view kept[window_blocks * window_blocks + 1];
    int count = 0;
    for (int i = 0; i < window_blocks; ++i) {
        for (int j = 0; j < window_blocks; ++j) {
            const block_point block = slot_block(i, j);
            format_block_file_name(names[count], block.x, block.y);
            kept[count] = names[count];
            ++count;
        }
    }
    kept[count++] = progress_file_name;
    store_keep_only(kept, count);
}

void release_held_blocks() {
    for (auto& column : slot_held) {
        for (bool& held : column) {
            held = false;
        }
    }
}
