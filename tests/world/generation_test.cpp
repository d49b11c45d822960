// generation_test.cpp: the block generator, its fixed sequence and the layouts it gives.
#include <cstdio>
#include <limits>

#include "tests/world/world_test_support.h"

namespace {

using layout = std::vector<std::pair<int, int>>;  // mine places (u, v), in u-then-v order

layout mines_of(int64_t bx, int64_t by, int16_t mine_limit = 20) {
    cell cells[block_cells][block_cells];
    generate_block(bx, by, mine_limit, cells);
    layout mines;
    for (int u = 0; u < block_cells; ++u) {
        for (int v = 0; v < block_cells; ++v) {
            if (cells[u][v].mine) {
                mines.emplace_back(u, v);
            }
        }
    }
    return mines;
}

TEST(world_generator, gives_the_windows_runtime_sequence) {
    world_srand(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (const int value : expected) {
        EXPECT_EQ(world_rand(), value);
    }
    // Re-seeding starts the same sequence again.
    world_srand(1);
    EXPECT_EQ(world_rand(), 41);
}

TEST(world_generator, layouts_depend_on_the_distance_only) {
    const layout d1 = mines_of(1, 0);
    EXPECT_EQ(mines_of(0, 1), d1);
    EXPECT_EQ(mines_of(-1, 0), d1);
    EXPECT_EQ(mines_of(0, -1), d1);

    // d = 2 takes the same first 11 draws and 5 more: all of d = 1's mines and maybe more.
    const layout d2 = mines_of(2, 0);
    for (const auto& mine : d1) {
        EXPECT_NE(std::find(d2.begin(), d2.end(), mine), d2.end());
    }
    EXPECT_GE(d2.size(), d1.size());

    const layout d3 = mines_of(3, 0);
    EXPECT_EQ(mines_of(0, -4), d3);
    EXPECT_EQ(mines_of(-2, 2), d3);
    EXPECT_NE(mines_of(4, 1), d3);  // d = 5 has the next seed
}

TEST(world_generator, mine_counts_follow_the_draws) {
    struct {
        int64_t bx, by;
        int16_t mine_limit;
        size_t fewest, most;
    } const cases[] = {
        {0, 0, 20, 1, 6},    // 6 draws
        {1, 0, 20, 1, 11},   // 11 draws
        {7, -9, 20, 1, 21},  // 21 draws
        {5, 5, 0, 1, 1},     // mine_limit 0: one draw, one mine
        {5, 5, -1, 0, 0},    // a negative limit: no draw at all
        {5, 5, std::numeric_limits<int16_t>::min(), 0, 0},
    };
    for (const auto& c : cases) {
        const size_t mines = mines_of(c.bx, c.by, c.mine_limit).size();
        EXPECT_GE(mines, c.fewest) << c.bx << "," << c.by << " limit " << c.mine_limit;
        EXPECT_LE(mines, c.most) << c.bx << "," << c.by << " limit " << c.mine_limit;
    }
}

TEST(world_generator, far_blocks_generate_without_overflow) {
    // Under UBSan any signed overflow in the seed or the draw count fails here.
    constexpr int64_t lowest = std::numeric_limits<int64_t>::min();
    constexpr int64_t highest = std::numeric_limits<int64_t>::max();
    const int64_t edge = centre_block_limit + 1;  // the farthest block the window can hold
    EXPECT_EQ(mines_of(edge, -edge), mines_of(-edge, edge));
    EXPECT_EQ(mines_of(edge, 0), mines_of(0, -edge));
    for (const int64_t x : {lowest, highest, int64_t{0}}) {
        for (const int64_t y : {lowest, highest}) {
            const layout mines = mines_of(x, y, std::numeric_limits<int16_t>::max());
            EXPECT_FALSE(mines.empty());
        }
    }
}

TEST_F(world_test, origin_block_is_generated_solved) {
    reload_window(false, 20);
    const std::string text = read_file("0,0.kx_block");
    ASSERT_EQ(text.size(), 486u);
    int flagged_mines = 0;
    for (size_t line = 0; line < 81; ++line) {
        const std::string_view l = std::string_view(text).substr(line * 6, 6);
        ASSERT_TRUE(l == "1 0 0\n" || l == "0 1 1\n") << "line " << line << ": " << l;
        flagged_mines += l == "0 1 1\n";
    }
    EXPECT_GE(flagged_mines, 1);
    EXPECT_LE(flagged_mines, 6);
    // The other eight blocks start closed and unflagged.
    const std::string left = read_file("-1,0.kx_block");
    ASSERT_EQ(left.size(), 486u);
    EXPECT_NE(left.find("0 0 1\n"), std::string::npos);
    for (size_t line = 0; line < 81; ++line) {
        EXPECT_EQ(left.substr(line * 6, 4), "0 0 ");
    }
}

TEST(world_generator, layouts_match_the_committed_golden_file) {
    FILE* tool = popen(PRINT_LAYOUTS_EXE, "r");
    ASSERT_NE(tool, nullptr);
    std::string printed;
    char buffer[4096];
    size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, tool)) > 0) {
        printed.append(buffer, got);
    }
    ASSERT_EQ(pclose(tool), 0);
    const std::string golden = read_file(VELMORA_SOURCE_DIR "/tests/world/layouts.golden");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(printed, golden) << "generation changed: the maps of every player would change";
}

}  // namespace
