// map_world_test.cpp: block file names read back, and the world read for the map.
#include <utility>

#include "tests/world/world_test_support.h"

namespace {

std::string block_text(bool mine_first) {
    std::string text;
    for (int i = 0; i < block_cells * block_cells; ++i)
        text += i == 0 && mine_first ? "1 0 1\n" : i == 1 ? "0 1 0\n" : "0 0 0\n";
    return text;
}

}  // namespace

TEST(block_file_names, read_back_only_as_the_game_writes_them) {
    const std::pair<const char*, std::optional<block_point>> cases[] = {
        {"0,0.kx_block", block_point{0, 0}},
        {"-1,12.kx_block", block_point{-1, 12}},
        {"9223372036854775807,-9223372036854775808.kx_block", block_point{INT64_MAX, INT64_MIN}},
        {"01,0.kx_block", std::nullopt},
        {"-0,0.kx_block", std::nullopt},
        {"+1,0.kx_block", std::nullopt},
        {"1,0,0.kx_block", std::nullopt},
        {"1 ,0.kx_block", std::nullopt},
        {",0.kx_block", std::nullopt},
        {"1,.kx_block", std::nullopt},
        {"1,0.kx_block.tmp", std::nullopt},
        {"1,0.KX_BLOCK", std::nullopt},
        {"9223372036854775808,0.kx_block", std::nullopt},
        {"data.kx_ini", std::nullopt},
    };
    for (const auto& [name, block] : cases) {
        const std::optional<block_point> read = block_from_file_name(name);
        ASSERT_EQ(read.has_value(), block.has_value()) << name;
        if (block) {
            EXPECT_EQ(read->x, block->x) << name;
            EXPECT_EQ(read->y, block->y) << name;
            EXPECT_EQ(block_file_name(read->x, read->y), name);
        }
    }
}

TEST_F(world_test, the_map_reads_whole_blocks_sorted_and_leaves_the_rest_out) {
    write_file("1,0.kx_block", block_text(true));
    write_file("-1,0.kx_block", block_text(false));
    write_file("0,-1.kx_block", block_text(false));
    write_file("5,5.kx_block", block_text(true).substr(0, 100));  // cut short
    write_file("05,5.kx_block", block_text(true));                // not the game's name
    write_file("notes.txt", "not a world file");
    write_file(progress_file_name, "4 20\n7 -3 12");
    std::filesystem::create_directory("6,6.kx_block");
    const auto listing_before = [] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator("."))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> before = listing_before();

    testing::internal::CaptureStderr();
    map_world world;
    ASSERT_TRUE(read_map_world("w", world));
    const std::string said = testing::internal::GetCapturedStderr();

    ASSERT_EQ(world.blocks.size(), 3u);
    EXPECT_EQ(world.blocks[0].block.y, -1);  // y first, then x
    EXPECT_EQ(world.blocks[1].block.x, -1);
    EXPECT_EQ(world.blocks[2].block.x, 1);
    EXPECT_TRUE(map_bit(world.blocks[2], map_mine_bit + 0));
    EXPECT_TRUE(map_bit(world.blocks[2], map_revealed_bit + 0));
    EXPECT_FALSE(map_bit(world.blocks[2], map_flagged_bit + 0));
    EXPECT_TRUE(map_bit(world.blocks[2], map_flagged_bit + 1));
    EXPECT_FALSE(map_bit(world.blocks[1], map_mine_bit + 0));
    // The view's y of 20 is brought into the window as the game's start would bring it.
    EXPECT_EQ(world.view_origin.x, 4);
    EXPECT_EQ(world.view_origin.y, 11);
    EXPECT_EQ(world.centre_block.x, 7);
    EXPECT_EQ(world.centre_block.y, -2);
    for (const char* name : {"w/5,5.kx_block", "w/05,5.kx_block", "w/6,6.kx_block"})
        EXPECT_NE(said.find(name), std::string::npos) << name << " in:\n" << said;
    EXPECT_EQ(said.find("notes.txt"), std::string::npos);
    EXPECT_EQ(listing_before(), before);
}

TEST_F(world_test, without_a_progress_file_the_map_outlines_where_a_game_starts) {
    write_file("0,0.kx_block", block_text(false));
    map_world world;
    ASSERT_TRUE(read_map_world(".", world));
    EXPECT_EQ(world.view_origin.x, start_view_origin.x);
    EXPECT_EQ(world.view_origin.y, start_view_origin.y);
    EXPECT_EQ(world.centre_block.x, start_centre_block.x);
    EXPECT_FALSE(std::filesystem::exists(progress_file_name));
}
