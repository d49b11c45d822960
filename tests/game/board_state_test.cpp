// board_state_test.cpp: the board in view as text, as the browser's page reads it.
#include <string>

#include "game_fixture.h"

namespace {

// The view's cells row by row, from the board's own state.
std::string cells_in_view() {
    std::string letters;
    for (int row = 0; row < view_cells; ++row)
        for (int column = 0; column < view_cells; ++column) {
            const cell& c = cell_window[view_origin.x + column][view_origin.y + row];
            letters += c.revealed ? (c.mine ? '*' : static_cast<char>('0' + c.neighbour_count))
                       : c.flagged ? 'F'
                                   : '.';
        }
    return letters;
}

struct state_case {
    const char* name;
    block_point centre;
    window_point origin;
    int64_t score;
    const char* numbers;  // the first line
};

const state_case state_cases[] = {
    {"start", {0, 0}, {9, 9}, 50, "0 0 50"},
    // Map y is -15 and x 27 here; the text puts x first.
    {"far", {2, -1}, {18, 3}, -25, "27 -15 -25"},
    {"origin corner", {-1, 1}, {0, 18}, 0, "-18 18 0"},
};

}  // namespace

TEST_F(GameTest, BoardStateNamesTheTopLeftCellTheScoreEveryCellAndTheMessage) {
    for (const state_case& c : state_cases) {
        SCOPED_TRACE(c.name);
        centre_block = c.centre;
        view_origin = c.origin;
        score = c.score;
        // A cell of every state in the top row: covered, flagged, an opened mine, a count, and
        // an opened cell that is also flagged (shown opened).
        cell_window[view_origin.x + 0][view_origin.y] = {false, false, true, 1};
        cell_window[view_origin.x + 1][view_origin.y] = {false, true, false, 0};
        cell_window[view_origin.x + 2][view_origin.y] = {true, false, true, 4};
        cell_window[view_origin.x + 3][view_origin.y] = {true, false, false, 8};
        cell_window[view_origin.x + 4][view_origin.y] = {true, true, false, 0};
        status_message = "\xB1\xEA\xBC\xC7!";
        const std::string text = board_state();
        EXPECT_EQ(text, std::string(c.numbers) + "\n" + cells_in_view() + "\n" + status_message);
        EXPECT_EQ(text.substr(text.find('\n') + 1, 5), ".F*80");
        EXPECT_EQ(std::string(velmora_board_state()), text);
    }
}
