// map_world.cpp: the world's block files and progress read for the map, as the game reads them.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "world/internal.h"
#include "world/world.h"

// The game's centre block never leaves +-centre_block_limit, so its window reaches one block
// further and no block beyond that is ever a file of the game's.
static bool within_reach(const block_point& block) {
    constexpr int64_t reach = centre_block_limit + 1;
    return block.x >= -reach && block.x <= reach && block.y >= -reach && block.y <= reach;
}

static void left_out(const std::string& where, std::string_view name, const char* why) {
    std::fprintf(stderr, "velmora: %s/%.*s %s; it is left out of the map\n", where.c_str(),
                 static_cast<int>(name.size()), name.data(), why);
}

// One listed block file read as load_block reads it; false when the map leaves it out.
static bool read_map_block(const std::string& where, const std::string& name, map_block& out) {
    const store_reading file = store_read(name.c_str());
    if (file.outcome == read_outcome::unreadable) {
        const std::string why = "cannot be read (" + file.reason + ")";
        left_out(where, name, why.c_str());
        return false;
    }
    if (file.outcome == read_outcome::missing) {
        // Gone since the listing (the game renames its saves into place), not a regular file, or
        // larger than any block file: the game would not read it either.
        left_out(where, name, "is not a block file of the game's");
        return false;
    }
    cell cells[block_cells][block_cells];
    if (read_block_text(file.bytes, cells) != block_cells * block_cells) {
        left_out(where, name, "is damaged");
        return false;
    }
    out.bits[0] = out.bits[1] = out.bits[2] = out.bits[3] = 0;
    for (int i = 0; i < block_cells * block_cells; ++i) {
        const cell& c = cells[i / block_cells][i % block_cells];
        const int set[3] = {c.mine ? map_mine_bit + i : -1, c.revealed ? map_revealed_bit + i : -1,
                            c.flagged ? map_flagged_bit + i : -1};
        for (const int bit : set)
            if (bit >= 0) out.bits[bit >> 6] |= uint64_t{1} << (bit & 63);
    }
    return true;
}

bool read_map_world(const std::string& where, map_world& world) {
    world = map_world{};
    std::error_code error;
    std::filesystem::directory_iterator listing(".", error);
    for (; !error && listing != std::filesystem::directory_iterator(); listing.increment(error)) {
        const std::u8string wide_name = listing->path().filename().u8string();
        const std::string name(wide_name.begin(), wide_name.end());
        if (!name.ends_with(".kx_block")) continue;
        const std::optional<block_point> block = block_from_file_name(name);
        if (!block) {
            left_out(where, name, "is not named as the game names its block files");
            continue;
        }
        if (!within_reach(*block)) {
            left_out(where, name, "lies beyond where the game can go");
            continue;
        }
        map_block read{*block, {}};
        if (read_map_block(where, name, read)) world.blocks.push_back(read);
    }
    if (error) {
        std::fprintf(stderr, "velmora: cannot list %s: %s\n", where.c_str(),
                     error.message().c_str());
        return false;
    }
    std::sort(world.blocks.begin(), world.blocks.end(), [](const map_block& a, const map_block& b) {
        return a.block.y != b.block.y ? a.block.y < b.block.y : a.block.x < b.block.x;
    });
    // A listing taken while the game renames its saves into place may name a file twice.
    world.blocks.erase(std::unique(world.blocks.begin(), world.blocks.end(),
                                   [](const map_block& a, const map_block& b) {
                                       return a.block.x == b.block.x && a.block.y == b.block.y;
                                   }),
                       world.blocks.end());
    world.blocks.shrink_to_fit();

    // The player's place as the next start would take it: the defaults without a readable file.
    const store_reading progress = store_read(progress_file_name);
    if (progress.outcome == read_outcome::read) {
        int64_t points = start_score;
        read_progress_text(progress.bytes, world.view_origin, world.centre_block, points);
    } else if (progress.outcome == read_outcome::unreadable) {
        std::fprintf(stderr,
                     "velmora: %s/%s cannot be read (%s); the view is outlined where a new game "
                     "starts\n",
                     where.c_str(), progress_file_name, progress.reason.c_str());
    }
    return true;
}
