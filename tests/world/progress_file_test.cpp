// progress_file_test.cpp: "data.kx_ini", its exact text, its reading rules and hostile values.
#include <sys/stat.h>

#include <limits>

#include "tests/world/world_test_support.h"

namespace {

constexpr int64_t lowest = std::numeric_limits<int64_t>::min();
constexpr int64_t highest = std::numeric_limits<int64_t>::max();
constexpr int64_t limit = centre_block_limit;

struct progress {
    int16_t vx, vy;
    int64_t cx, cy, score;
    bool operator==(const progress&) const = default;
};

std::ostream& operator<<(std::ostream& out, const progress& p) {
    return out << "(" << p.vx << ", " << p.vy << ") (" << p.cx << ", " << p.cy << ") " << p.score;
}

progress current() {
    return {view_origin.x, view_origin.y, centre_block.x, centre_block.y, score};
}

TEST_F(world_test, first_start_writes_the_defaults) {
    score = 1234;  // load_progress keeps the score it finds when there is no file
    view_origin = {4, 4};
    centre_block = {7, 7};
    load_progress();
    EXPECT_EQ(current(), (progress{9, 9, 0, 0, 1234}));
    EXPECT_EQ(read_file("data.kx_ini"), "9 9\n0 0 1234");
}

TEST_F(world_test, save_progress_writes_two_lines_without_a_final_break) {
    view_origin = {4, 17};
    centre_block = {-3, 12};
    score = -125;
    save_progress();
    EXPECT_EQ(read_file("data.kx_ini"), "4 17\n-3 12 -125");
    view_origin = {0, 18};
    centre_block = {-limit, limit};
    score = lowest;
    save_progress();
    EXPECT_EQ(read_file("data.kx_ini"),
              "0 18\n-576460752303423488 576460752303423488 -9223372036854775808");
    reset_world();
    load_progress();
    EXPECT_EQ(current(), (progress{0, 18, -limit, limit, lowest}));
}

struct reading_case {
    const char* name;
    const char* text;
    progress expected;  // from the start-up values (9, 9) (0, 0) 50
};

class progress_reading : public world_test, public ::testing::WithParamInterface<reading_case> {};

TEST_P(progress_reading, follows_formatted_extraction) {
    write_file("data.kx_ini", GetParam().text);
    load_progress();
    EXPECT_EQ(current(), GetParam().expected) << "file: " << GetParam().text;
    // Reading writes nothing back.
    EXPECT_EQ(read_file("data.kx_ini"), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    odd_files, progress_reading,
    ::testing::Values(
        reading_case{"as_written", "4 17\n-3 12 -125", {4, 17, -3, 12, -125}},
        reading_case{"crlf", "4 17\r\n-3 12 -125", {4, 17, -3, 12, -125}},
        reading_case{"one_line", "4 17 -3 12 -125", {4, 17, -3, 12, -125}},
        reading_case{"tabs_and_breaks", "\t4\n\n17\r\n -3\v12\f-125\n", {4, 17, -3, 12, -125}},
        reading_case{"plus_signs_and_zeros", "+05 -0\n+7 -008 +0", {5, 0, 7, -8, 0}},
        reading_case{"score_zero", "9 9\n0 0 0", {9, 9, 0, 0, 0}},
        reading_case{"empty", "", {9, 9, 0, 0, 50}},
        reading_case{"only_white_space", " \r\n\t", {9, 9, 0, 0, 50}},
        reading_case{"first_line_only", "9 9", {9, 9, 0, 0, 50}},
        reading_case{"cut_after_three", "5 6\n7", {5, 6, 7, 0, 50}},
        reading_case{"letter_stops", "10 x\n5 5 5", {10, 0, 0, 0, 50}},
        reading_case{"letter_first", "abc", {0, 9, 0, 0, 50}},
        reading_case{"lone_sign", "5 - 1 1 1", {5, 0, 0, 0, 50}},
        reading_case{"sign_at_the_end", "5 6\n1 2 +", {5, 6, 1, 2, 0}},
        reading_case{"hex_is_not_read", "0x10 5", {0, 0, 0, 0, 50}},
        reading_case{"digits_end_at_a_letter", "5 6\n7 8 9z", {5, 6, 7, 8, 9}},
        reading_case{"after_the_fifth_ignored", "5 6\n7 8 9 x 100 200", {5, 6, 7, 8, 9}},
        reading_case{"score_too_big", "5 6\n1 2 99999999999999999999", {5, 6, 1, 2, highest}},
        reading_case{"score_too_small", "5 6\n1 2 -99999999999999999999", {5, 6, 1, 2, lowest}},
        reading_case{"score_limits_exact", "5 6\n1 2 -9223372036854775808", {5, 6, 1, 2, lowest}},
        // An out-of-range number takes its limit and ends the reading, like a letter.
        reading_case{"range_error_stops", "5 6\n99999999999999999999 2 3", {5, 6, limit, 0, 50}},
        // Hostile values: the centre block is held within +-2^59 ...
        reading_case{"centre_at_int64_limits",
                     "5 6\n-9223372036854775808 9223372036854775807 9223372036854775807",
                     {5, 6, -limit, limit, highest}},
        // ... and a view outside 0..18 moves into 3..18 by whole blocks, showing the same cell.
        reading_case{"view_one_past", "19 -1\n5 5 5", {10, 8, 6, 4, 5}},
        reading_case{"view_at_int16_limits", "32767 -32768\n0 0 1", {16, 10, 3639, -3642, 1}},
        reading_case{"view_too_big_for_int16", "40000 6\n1 1 1", {16, 9, 3639, 0, 50}},
        reading_case{"view_too_small_for_int16", "-40000", {10, 9, -3642, 0, 50}},
        reading_case{"view_edges_kept", "0 18\n1 1 1", {0, 18, 1, 1, 1}},
        // At the edge of the held range the centre cannot move further out.
        reading_case{"view_shift_at_the_centre_limit",
                     "-1 30\n-576460752303423488 576460752303423488 0",
                     {8, 12, -limit, limit, 0}}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(world_test, settling_the_view_keeps_the_map_cell_in_the_corner) {
    const int16_t origins[] = {
        std::numeric_limits<int16_t>::min(), -9001, -10, -9, -8, -1, 19, 20, 26, 27, 28, 1000,
        std::numeric_limits<int16_t>::max()};
    const int64_t centres[] = {0, -5, 123456789, -(limit - 4000), limit - 4000};
    for (const int16_t origin : origins) {
        for (const int64_t centre : centres) {
            reset_world();
            write_file("data.kx_ini",
                       std::to_string(origin) + " 9\n" + std::to_string(centre) + " 0 50");
            load_progress();
            EXPECT_GE(view_origin.x, view_origin_min) << origin << " " << centre;
            EXPECT_LE(view_origin.x, view_origin_max) << origin << " " << centre;
            // Map column of the view's left edge, 9 (centre - 1) + origin, before and after
            // (within +-2^59 blocks it fits in int64).
            const int64_t before = 9 * (centre - 1) + origin;
            const int64_t after = 9 * (centre_block.x - 1) + view_origin.x;
            EXPECT_EQ(before, after) << origin << " " << centre;
        }
    }
}

TEST_F(world_test, a_progress_name_that_is_no_regular_file_gives_the_defaults) {
    score = 77;
    ASSERT_EQ(mkfifo("data.kx_ini", 0644), 0);  // must not block
    load_progress();
    EXPECT_EQ(current(), (progress{9, 9, 0, 0, 77}));
    EXPECT_EQ(read_file("data.kx_ini"), "9 9\n0 0 77");

    reset_world();
    ASSERT_EQ(std::remove("data.kx_ini"), 0);
    ASSERT_TRUE(std::filesystem::create_directory("data.kx_ini"));
    view_origin = {4, 4};
    load_progress();  // the save cannot replace a folder; nothing to see but the defaults
    EXPECT_EQ(current(), (progress{9, 9, 0, 0, 50}));
    EXPECT_TRUE(std::filesystem::is_directory("data.kx_ini"));
}

TEST(world_score, saturates_at_the_int64_limits) {
    struct {
        int64_t start, delta, expected;
    } const cases[] = {
        {50, -25, 25},
        {50, 3, 53},
        {highest - 1, 5, highest},
        {highest, 3, highest},
        {lowest + 1, -30, lowest},
        {lowest, -25, lowest},
        {-1, lowest, lowest},
        {0, lowest, lowest},
        {highest, lowest, -1},
    };
    for (const auto& c : cases) {
        score = c.start;
        add_score(c.delta);
        EXPECT_EQ(score, c.expected) << c.start << " + " << c.delta;
    }
}

}  // namespace
