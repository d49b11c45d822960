// block_file_test.cpp: block file names and contents, reading odd files, and damaged files.
#include <sys/stat.h>

#include <limits>
#include <random>

#include "tests/world/world_test_support.h"

namespace {

// The lasting state of slot (i, j), as file lines "r f m".
std::vector<std::string> slot_state(int i, int j) {
    std::vector<std::string> lines;
    for (int u = 0; u < block_cells; ++u) {
        for (int v = 0; v < block_cells; ++v) {
            const cell& c = cell_window[9 * i + u][9 * j + v];
            lines.push_back(std::string{c.revealed ? '1' : '0', ' ', c.flagged ? '1' : '0', ' ',
                                        c.mine ? '1' : '0'});
        }
    }
    return lines;
}

std::vector<std::string> generated_state(int64_t bx, int64_t by) {
    cell cells[block_cells][block_cells];
    generate_block(bx, by, 20, cells);
    std::vector<std::string> lines;
    for (int u = 0; u < block_cells; ++u) {
        for (int v = 0; v < block_cells; ++v) {
            const cell& c = cells[u][v];
            lines.push_back(std::string{c.revealed ? '1' : '0', ' ', c.flagged ? '1' : '0', ' ',
                                        c.mine ? '1' : '0'});
        }
    }
    return lines;
}

// Fills every cell of the window with something no block file or generation gives, so that a
// load that leaves a cell alone shows.
void fill_window_with_leftovers() {
    for (auto& column : cell_window) {
        for (cell& c : column) {
            c = cell{true, true, true, 3};
        }
    }
}

TEST(block_file_names, are_decimal_coordinates) {
    constexpr int64_t lowest = std::numeric_limits<int64_t>::min();
    constexpr int64_t highest = std::numeric_limits<int64_t>::max();
    EXPECT_EQ(block_file_name(0, 0), "0,0.kx_block");
    EXPECT_EQ(block_file_name(-1, 0), "-1,0.kx_block");
    EXPECT_EQ(block_file_name(12, -3), "12,-3.kx_block");
    EXPECT_EQ(block_file_name(-1, -1), "-1,-1.kx_block");
    EXPECT_EQ(block_file_name(lowest, highest),
              "-9223372036854775808,9223372036854775807.kx_block");
}

TEST_F(world_test, save_block_writes_81_lines_named_from_the_centre_block) {
    centre_block = {5, -7};
    cell_window[9 + 0][9 + 0] = {true, false, false, 0};  // opened safe cell, line 0
    cell_window[9 + 0][9 + 1] = {false, true, true, 2};   // flagged mine, line 1
    cell_window[9 + 1][9 + 0] = {true, false, true, 1};   // opened mine, line 9
    cell_window[9 + 8][9 + 8] = {false, false, true, 1};  // closed mine, line 80
    save_block(1, 1);
    std::string expected = block_text([](int, int) { return "0 0 0"; });
    expected.replace(0, 5, "1 0 0");
    expected.replace(6, 5, "0 1 1");
    expected.replace(9 * 6, 5, "1 0 1");
    expected.replace(80 * 6, 5, "0 0 1");
    EXPECT_EQ(read_file("5,-7.kx_block"), expected);
    ASSERT_EQ(expected.size(), 486u);

    // Slot (0, 2) holds block (centre.x - 1, centre.y + 1).
    save_block(0, 2);
    EXPECT_EQ(read_file("4,-6.kx_block"), block_text([](int, int) { return "0 0 0"; }));
}

TEST_F(world_test, blocks_round_trip_through_their_files) {
    std::mt19937 random(7);
    centre_block = {-3, 12};
    for (auto& column : cell_window) {
        for (cell& c : column) {
            c = {random() % 2 == 0, random() % 2 == 0, random() % 2 == 0, 0};
        }
    }
    std::vector<std::vector<std::string>> saved;
    for (int16_t i = 0; i < 3; ++i) {
        for (int16_t j = 0; j < 3; ++j) {
            save_block(i, j);
            saved.push_back(slot_state(i, j));
        }
    }
    fill_window_with_leftovers();
    reload_window(false, 20);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(slot_state(i, j), saved[3 * i + j]) << "slot " << i << "," << j;
        }
    }
}

TEST_F(world_test, other_layouts_of_the_values_read_alike) {
    std::mt19937 random(11);
    const std::string canonical = block_text([&](int, int) {
        static const char* const lines[] = {"0 0 0", "1 0 0", "0 1 1", "1 0 1", "0 0 1"};
        return lines[random() % 5];
    });
    std::string crlf;
    std::string one_line;
    std::string odd_spacing;
    for (const char c : canonical) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        one_line += c == '\n' ? ' ' : c;
        odd_spacing += c == '\n'  ? std::string("\t\v\f\r \n\n")
                       : c == ' ' ? "   "
                                  : std::string(1, c);
    }
    write_file("0,0.kx_block", canonical);
    load_block(1, 1, 0, 0, false, 20);
    const auto expected = slot_state(1, 1);
    for (const std::string& text : {crlf, one_line, odd_spacing}) {
        fill_window_with_leftovers();
        write_file("0,0.kx_block", text);
        load_block(1, 1, 0, 0, false, 20);
        EXPECT_EQ(slot_state(1, 1), expected);
    }
}

// One value is read like `stream >> bool`: anything the stream takes as 0 or 1 is good, and
// anything it refuses makes the block's generation fill the rest.
TEST_F(world_test, values_are_read_like_formatted_bools) {
    const char* const tokens[] = {"0",   "1",    "+1", "-0",  "+0",
                                  "00",  "0001", "-1", "2",   "10",
                                  "x",   "+",    "-",  "+-1", "99999999999999999999",
                                  "-00", "0x1",  "1.", "\x01"};
    const int64_t bx = 40;  // a block with generated mines, so generation shows
    for (const char* token : tokens) {
        // The token stands for the first value; the rest of the file is closed safe cells.
        std::string text = block_text([](int, int) { return "0 0 0"; });
        text.replace(0, 1, token);
        write_file(block_file_name(bx, 0), text);
        fill_window_with_leftovers();
        load_block(1, 1, bx, 0, false, 20);

        std::istringstream reference(text);
        bool value = false;
        reference >> value;
        // A good first value still leaves the file unreadable when the token's tail follows it.
        std::string next;
        const bool rest_readable = reference && (reference.peek() == ' ');
        if (reference && rest_readable) {
            auto expected = std::vector<std::string>(81, "0 0 0");
            expected[0] = value ? "1 0 0" : "0 0 0";
            EXPECT_EQ(slot_state(1, 1), expected) << "token '" << token << "'";
        } else if (reference) {
            const auto state = slot_state(1, 1);
            EXPECT_EQ(state[0], generated_state(bx, 0)[0]) << "token '" << token << "'";
        } else {
            EXPECT_EQ(slot_state(1, 1), generated_state(bx, 0)) << "token '" << token << "'";
        }
    }
}

struct damage_case {
    const char* name;
    std::function<std::string(std::string)> damage;
    int first_generated_cell;  // cells before it come from the file
};

class damaged_block_file : public world_test, public ::testing::WithParamInterface<damage_case> {};

TEST_P(damaged_block_file, takes_the_generation_from_the_first_bad_value_on) {
    const damage_case& c = GetParam();
    // Every cell opened in the file: the opposite of the generated block, which is all closed.
    const std::string whole = block_text([](int, int) { return "1 0 0"; });
    for (const int64_t bx : {int64_t{0}, int64_t{6}}) {  // the origin and an ordinary block
        write_file(block_file_name(bx, 0), c.damage(whole));
        fill_window_with_leftovers();
        load_block(1, 1, bx, 0, false, 20);
        const auto state = slot_state(1, 1);
        const auto generated = generated_state(bx, 0);
        for (int k = 0; k < 81; ++k) {
            EXPECT_EQ(state[k], k < c.first_generated_cell ? "1 0 0" : generated[k])
                << "block " << bx << ", cell " << k;
        }
        // The next save writes the block as loaded, whole.
        centre_block = {bx, 0};
        save_block(1, 1);
        std::string expected;
        for (const std::string& line : state) {
            expected += line + "\n";
        }
        EXPECT_EQ(read_file(block_file_name(bx, 0)), expected);
        centre_block = {0, 0};
    }
}

INSTANTIATE_TEST_SUITE_P(
    block, damaged_block_file,
    ::testing::Values(
        damage_case{"empty", [](std::string) { return std::string(); }, 0},
        damage_case{"cut_after_40_lines", [](std::string file) { return file.substr(0, 40 * 6); },
                    40},
        damage_case{"cut_inside_line_40",
                    [](std::string file) { return file.substr(0, 40 * 6 + 3); }, 40},
        damage_case{"last_value_missing",
                    [](std::string file) { return file.substr(0, 80 * 6 + 4); }, 80},
        damage_case{"two_in_line_10",
                    [](std::string file) { return file.replace(10 * 6 + 2, 1, "2"); }, 10},
        damage_case{"letter_in_line_77",
                    [](std::string file) { return file.replace(77 * 6 + 4, 1, "y"); }, 77},
        damage_case{"zero_bytes_in_line_3",
                    [](std::string file) { return file.replace(3 * 6, 1, std::string(1, '\0')); },
                    3}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(world_test, trailing_text_after_the_243_values_is_ignored) {
    const std::string text = block_text([](int, int) { return "1 0 0"; }) + "junk 7 7 7\n";
    write_file("9,9.kx_block", text);
    load_block(0, 0, 9, 9, false, 20);
    EXPECT_EQ(slot_state(0, 0), std::vector<std::string>(81, "1 0 0"));
}

TEST_F(world_test, names_that_are_not_small_regular_files_count_as_unopenable) {
    const std::string good = block_text([](int, int) { return "1 0 0"; });
    // Up to 64 KiB a file is read (here: its 243 values and then padding).
    write_file("1,0.kx_block", good + std::string(64 * 1024 - good.size(), ' '));
    load_block(2, 1, 1, 0, false, 20);
    EXPECT_EQ(slot_state(2, 1), std::vector<std::string>(81, "1 0 0"));

    // One byte more and the block is generated, and saved over the oversized file.
    write_file("1,0.kx_block", good + std::string(64 * 1024 + 1 - good.size(), ' '));
    load_block(2, 1, 1, 0, false, 20);
    EXPECT_EQ(slot_state(2, 1), generated_state(1, 0));
    EXPECT_EQ(read_file("1,0.kx_block").size(), 486u);

    // A FIFO must not block the game; it is replaced by the generated block's file.
    ASSERT_EQ(mkfifo("2,0.kx_block", 0644), 0);
    centre_block = {2, 0};
    load_block(1, 1, 2, 0, false, 20);
    EXPECT_EQ(slot_state(1, 1), generated_state(2, 0));
    struct stat info {};
    ASSERT_EQ(lstat("2,0.kx_block", &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));

    // A directory: generated; the save cannot replace it and leaves nothing behind.
    ASSERT_TRUE(std::filesystem::create_directory("3,0.kx_block"));
    centre_block = {3, 0};
    load_block(1, 1, 3, 0, false, 20);
    EXPECT_EQ(slot_state(1, 1), generated_state(3, 0));
    EXPECT_TRUE(std::filesystem::is_directory("3,0.kx_block"));
    for (const std::string& name : directory_names()) {
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    }
}

TEST_F(world_test, a_file_that_is_there_but_cannot_be_read_is_held_and_never_written) {
    // A link to itself cannot be opened (ELOOP) even by root: like a file the player may not read.
    reload_window(false, 20);
    ASSERT_EQ(std::remove("1,0.kx_block"), 0);
    ASSERT_EQ(symlink("1,0.kx_block", "1,0.kx_block"), 0);
    testing::internal::CaptureStderr();
    reload_window(false, 20);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(slot_state(2, 1), generated_state(1, 0));
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("1,0.kx_block"), std::string::npos) << said;

    // Commands change the held slot and its neighbours; only the neighbours reach their files.
    cell_window[20][10].revealed = true;
    cell_window[10][10].flagged = true;
    for (int16_t i = 0; i < 3; ++i) {
        for (int16_t j = 0; j < 3; ++j) {
            save_block(i, j);
        }
    }
    flush_saves();
    struct stat info {};
    ASSERT_EQ(lstat("1,0.kx_block", &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_FALSE(take_save_failure().has_value());  // holding a file is not a failed save
    EXPECT_EQ(read_file("0,0.kx_block")[(1 * 9 + 1) * 6 + 2], '1');

    // Once the file can be read, the next reload takes it and the hold ends.
    ASSERT_EQ(std::remove("1,0.kx_block"), 0);
    write_file("1,0.kx_block", block_text([](int, int) { return "1 0 0"; }));
    reload_window(false, 20);
    EXPECT_EQ(slot_state(2, 1), std::vector<std::string>(81, "1 0 0"));
    cell_window[20][10].flagged = true;
    save_block(2, 1);
    EXPECT_EQ(read_file("1,0.kx_block")[(2 * 9 + 1) * 6 + 2], '1');
}

TEST_F(world_test, regenerate_ignores_and_replaces_an_existing_file) {
    write_file("0,0.kx_block", block_text([](int, int) { return "0 0 0"; }));
    load_block(1, 1, 0, 0, true, 20);
    EXPECT_EQ(slot_state(1, 1), generated_state(0, 0));
    std::string expected;
    for (const std::string& line : generated_state(0, 0)) {
        expected += line + "\n";
    }
    EXPECT_EQ(read_file("0,0.kx_block"), expected);
}

TEST_F(world_test, a_lost_block_file_comes_back_with_its_mines_and_without_marks) {
    reload_window(false, 20);
    // Mark every cell of the centre and the left block and save them.
    for (int x = 0; x < 18; ++x) {
        for (int y = 9; y < 18; ++y) {
            cell_window[x][y].revealed = !cell_window[x][y].mine;
            cell_window[x][y].flagged = cell_window[x][y].mine;
        }
    }
    save_block(0, 1);
    save_block(1, 1);
    ASSERT_EQ(std::remove("-1,0.kx_block"), 0);
    ASSERT_EQ(std::remove("0,0.kx_block"), 0);
    fill_window_with_leftovers();
    reload_window(false, 20);
    EXPECT_EQ(slot_state(0, 1), generated_state(-1, 0));  // closed and unflagged again
    EXPECT_EQ(slot_state(1, 1), generated_state(0, 0));   // the origin: solved again
}

}  // namespace
