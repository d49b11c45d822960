// cell_window_test.cpp: neighbour counting over the 27 x 27 window and the spreading of zeros.
#include <random>
#include <set>

#include "tests/world/world_test_support.h"

namespace {

// Puts mines at window cells and nowhere else, through the nine block files, and reloads.
void load_window_with_mines(const std::vector<std::pair<int, int>>& window_mines) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            std::vector<std::pair<int, int>> mines;
            for (const auto& [x, y] : window_mines) {
                if (x / 9 == i && y / 9 == j) {
                    mines.emplace_back(x % 9, y % 9);
                }
            }
            write_file(block_file_name(centre_block.x + i - 1, centre_block.y + j - 1),
                       mines_text(mines));
        }
    }
    reload_window(false, 20);
}

struct counting_case {
    const char* name;
    std::vector<std::pair<int, int>> mines;
    // Cells whose count is not 0, with their counts; every other cell must count 0.
    std::vector<std::pair<std::pair<int, int>, uint32_t>> counts;
};

class counting : public world_test, public ::testing::WithParamInterface<counting_case> {};

TEST_P(counting, counts_only_mines_inside_the_window) {
    const counting_case& c = GetParam();
    load_window_with_mines(c.mines);
    std::set<std::pair<int, int>> expected_nonzero;
    for (const auto& [at, count] : c.counts) {
        EXPECT_EQ(cell_window[at.first][at.second].neighbour_count, count)
            << "cell " << at.first << "," << at.second;
        expected_nonzero.insert(at);
    }
    for (int x = 0; x < window_cells; ++x) {
        for (int y = 0; y < window_cells; ++y) {
            if (!expected_nonzero.contains({x, y})) {
                EXPECT_EQ(cell_window[x][y].neighbour_count, 0u) << "cell " << x << "," << y;
            }
        }
    }
}

std::vector<std::pair<std::pair<int, int>, uint32_t>> square_of_ones(int x0, int x1, int y0,
                                                                     int y1) {
    std::vector<std::pair<std::pair<int, int>, uint32_t>> counts;
    for (int x = x0; x <= x1; ++x) {
        for (int y = y0; y <= y1; ++y) {
            counts.push_back({{x, y}, 1});
        }
    }
    return counts;
}

std::vector<std::pair<int, int>> three_by_three(int cx, int cy) {
    std::vector<std::pair<int, int>> mines;
    for (int x = cx - 1; x <= cx + 1; ++x) {
        for (int y = cy - 1; y <= cy + 1; ++y) {
            mines.emplace_back(x, y);
        }
    }
    return mines;
}

INSTANTIATE_TEST_SUITE_P(
    window, counting,
    ::testing::Values(
        counting_case{"top_left_corner", {{0, 0}}, square_of_ones(0, 1, 0, 1)},
        counting_case{"bottom_right_corner", {{26, 26}}, square_of_ones(25, 26, 25, 26)},
        counting_case{"top_right_corner", {{26, 0}}, square_of_ones(25, 26, 0, 1)},
        counting_case{"left_edge", {{0, 13}}, square_of_ones(0, 1, 12, 14)},
        // Mines near a slot border count across it: (8, 8) is in slot (0, 0), (9, 9) in (1, 1).
        counting_case{"across_slots",
                      {{8, 8}, {9, 9}},
                      [] {
                          auto counts = square_of_ones(7, 10, 7, 10);
                          std::erase_if(counts, [](const auto& entry) {
                              const auto [x, y] = entry.first;
                              return (x == 7 || y == 7) && (x == 10 || y == 10);
                          });
                          for (auto& [at, count] : counts) {
                              const auto [x, y] = at;
                              if (x >= 8 && x <= 9 && y >= 8 && y <= 9) {
                                  count = 2;
                              }
                          }
                          return counts;
                      }()},
        // A mine counts itself: all nine mines of a 3 x 3 square, the middle one counts 9.
        counting_case{"full_square", three_by_three(13, 13),
                      [] {
                          std::vector<std::pair<std::pair<int, int>, uint32_t>> counts;
                          for (int x = 11; x <= 15; ++x) {
                              for (int y = 11; y <= 15; ++y) {
                                  const int dx = 3 - std::abs(x - 13);  // mine columns in reach
                                  const int dy = 3 - std::abs(y - 13);
                                  counts.push_back({{x, y}, static_cast<uint32_t>(dx * dy)});
                              }
                          }
                          return counts;
                      }()}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(world_test, reload_replaces_cells_and_recounts) {
    load_window_with_mines({{13, 13}});
    // Marks made in memory and never saved do not survive a reload.
    cell_window[0][0].revealed = true;
    cell_window[5][5].flagged = true;
    cell_window[5][5].neighbour_count = 7;
    load_window_with_mines({});
    EXPECT_FALSE(cell_window[0][0].revealed);
    EXPECT_FALSE(cell_window[5][5].flagged);
    EXPECT_EQ(cell_window[5][5].neighbour_count, 0u);
    EXPECT_EQ(cell_window[13][13].neighbour_count, 0u);
}

// The plain rule, as a reference: scan the window, open the neighbours of every opened
// zero cell, and scan again until a scan changes nothing. Slow, and plainly right.
void spread_by_rescanning(cell (&window)[window_cells][window_cells]) {
    bool changed = true;
    while (changed) {
        changed = false;
        for (int x = 0; x < window_cells; ++x) {
            for (int y = 0; y < window_cells; ++y) {
                if (!window[x][y].revealed || window[x][y].neighbour_count != 0) {
                    continue;
                }
                for (int nx = x - 1; nx <= x + 1; ++nx) {
                    for (int ny = y - 1; ny <= y + 1; ++ny) {
                        if (nx < 0 || ny < 0 || nx >= window_cells || ny >= window_cells) {
                            continue;
                        }
                        cell& n = window[nx][ny];
                        if (!n.flagged && !n.mine && !n.revealed) {
                            n.revealed = true;
                            changed = true;
                        }
                    }
                }
            }
        }
    }
}

TEST_F(world_test, spreading_reaches_exactly_the_closure_on_random_windows) {
    std::mt19937 random(20261215);
    for (int round = 0; round < 150; ++round) {
        // Mine density from none to dense, so both wide zero regions and thin ones appear.
        const int density = round % 6 * 6;
        std::vector<std::pair<int, int>> mines;
        for (int x = 0; x < window_cells; ++x) {
            for (int y = 0; y < window_cells; ++y) {
                if (static_cast<int>(random() % 100) < density) {
                    mines.emplace_back(x, y);
                }
            }
        }
        load_window_with_mines(mines);
        for (int k = 0; k < 40; ++k) {
            cell& c = cell_window[random() % window_cells][random() % window_cells];
            if (k % 3 == 0) {
                c.flagged = true;
            } else if (k % 7 == 0 || !c.mine) {
                c.revealed = true;  // opened mines too: they must never spread
            }
        }
        cell expected[window_cells][window_cells];
        std::memcpy(expected, cell_window, sizeof expected);
        spread_by_rescanning(expected);
        spread_reveals();
        ASSERT_EQ(std::memcmp(expected, cell_window, sizeof expected), 0) << "round " << round;
    }
}

// Corridors that wind left and right (or up and down) across the whole window: the opening has
// to travel back and forth many times.
TEST_F(world_test, spreading_follows_winding_corridors) {
    for (const bool walls_are_rows : {true, false}) {
        std::vector<std::pair<int, int>> mines;
        for (int wall = 3, k = 0; wall < window_cells; wall += 4, ++k) {
            for (int along = 0; along < window_cells; ++along) {
                const bool gap = k % 2 == 0 ? along >= window_cells - 3 : along < 3;  // 3 wide
                if (!gap) {
                    mines.push_back(walls_are_rows ? std::pair{along, wall}
                                                   : std::pair{wall, along});
                }
            }
        }
        load_window_with_mines(mines);
        cell_window[0][0].revealed = true;
        cell expected[window_cells][window_cells];
        std::memcpy(expected, cell_window, sizeof expected);
        spread_by_rescanning(expected);
        spread_reveals();
        EXPECT_EQ(std::memcmp(expected, cell_window, sizeof expected), 0);
        EXPECT_TRUE(cell_window[13][25].revealed);  // inside the last corridor
    }
}

TEST_F(world_test, spreading_opens_a_zero_region_and_its_ring_and_never_a_flag_or_mine) {
    // A wall of mines at column 20; a flag at (2, 2); one opened zero cell at the window's edge.
    std::vector<std::pair<int, int>> mines;
    for (int y = 0; y < window_cells; ++y) {
        mines.emplace_back(20, y);
    }
    load_window_with_mines(mines);
    cell_window[2][2].flagged = true;
    cell_window[0][26].revealed = true;
    spread_reveals();
    for (int x = 0; x < window_cells; ++x) {
        for (int y = 0; y < window_cells; ++y) {
            const bool open_region = x <= 19 && !(x == 2 && y == 2);
            EXPECT_EQ(cell_window[x][y].revealed, open_region) << x << "," << y;
        }
    }
    EXPECT_TRUE(cell_window[2][2].flagged);
}

TEST_F(world_test, an_opened_mine_does_not_spread) {
    load_window_with_mines({{13, 13}});
    cell_window[13][13].revealed = true;
    // A mine counts itself, so its count is at least 1 and it opens nothing.
    spread_reveals();
    int opened = 0;
    for (const auto& column : cell_window) {
        for (const cell& c : column) {
            opened += c.revealed;
        }
    }
    EXPECT_EQ(opened, 1);
}

}  // namespace
