// board_state_test.cpp: the board in view as text, as the browser's page reads it.
#include <string>

#include "game_fixture.h"

namespace {

struct state_case {
    const char* name;
    block_point centre;
    window_point origin;
    int64_t score;
    const char* numbers;  // the first line, the saves going well
};

const state_case state_cases[] = {
    {"start", {0, 0}, {9, 9}, 50, "0 0 50 0"},
    // Map y is -15 and x 27 here; the text puts x first.
    {"far", {2, -1}, {18, 3}, -25, "27 -15 -25 0"},
    {"origin corner", {-1, 1}, {0, 18}, 0, "-18 18 0 0"},
};

}  // namespace

TEST_F(GameTest, BoardStateNamesTheTopLeftCellTheScoreEveryCellAndTheMessage) {
    for (const state_case& c : state_cases) {
        SCOPED_TRACE(c.name);
        centre_block = c.centre;
        view_origin = c.origin;
        score = c.score;
        for (auto& column : cell_window)
            for (cell& each : column) each = {false, false, false, 0};
        // A cell of every state in the top row, left to right: a covered mine, a flag, an opened
        // mine, a count, and an opened cell that is also flagged (shown opened); the bottom-right
        // cell of the view opened with its count; and a cell just outside the view.
        const int x = view_origin.x, y = view_origin.y;
        cell_window[x + 0][y] = {false, false, true, 1};
        cell_window[x + 1][y] = {false, true, false, 0};
        cell_window[x + 2][y] = {true, false, true, 4};
        cell_window[x + 3][y] = {true, false, false, 8};
        cell_window[x + 4][y] = {true, true, false, 0};
        cell_window[x + 8][y + 8] = {true, false, false, 3};
        if (x > 0) cell_window[x - 1][y] = {true, false, false, 5};
        status_message = "\xB1\xEA\xBC\xC7!";
        const std::string cells = ".F*80" + std::string(75, '.') + "3";
        const std::string text = board_state();
        EXPECT_EQ(text, std::string(c.numbers) + "\n" + cells + "\n\xB1\xEA\xBC\xC7!");
        EXPECT_EQ(std::string(velmora_board_state()), text);
    }
}
