// input_test.cpp: the input step through the kit's queues — clicks, drags, keys, block shifts,
// saves.
#include <sys/stat.h>

#include "game_fixture.h"

namespace {

// The three values of one cell's line in its block file.
std::string cell_line(const std::string& file, int u, int v) {
    std::istringstream lines(GameTest::read_file(file));
    std::string line;
    for (int i = 0; i <= 9 * u + v; ++i) std::getline(lines, line);
    return line;
}

}  // namespace

TEST_F(GameTest, ClickAndDragAreSplitAtManhattanDistanceTwenty) {
    // Press and release 20 apart: a click on the covered cell under the release.
    view_origin = {9, 3};  // the top rows of the view show the closed block above the origin block
    press(40, 40);
    input_step();
    release(52, 48);
    input_step();
    EXPECT_TRUE(cell_window[10][4].revealed);
    EXPECT_EQ(view_origin.x, 9);
    EXPECT_TRUE(needs_redraw);

    // 21 apart: a drag, even when it moves no whole cell; it still counts as a command.
    needs_redraw = false;
    press(31, 31);
    input_step();
    release(52, 31);
    input_step();
    EXPECT_EQ(view_origin.x, 9);
    EXPECT_EQ(view_origin.y, 3);
    EXPECT_EQ(centre_block.x, 0);
    EXPECT_TRUE(needs_redraw);
}

struct drag_case {
    int16_t view_x, view_y;
    int px, py, rx, ry;
    int16_t want_view_x, want_view_y;
    int64_t want_centre_x, want_centre_y;
};

TEST_F(GameTest, DragsMoveTheViewByWholeCellsAndShiftBlocks) {
    const drag_case cases[] = {
        {18, 9, 50, 100, 25, 100, 10, 9, 1, 0},  // dx +1 past 18: one block right
        {3, 9, 10, 100, 250, 100, 4, 9, -1, 0},  // dx -8 from 3: -5 becomes 4
        {3, 3, 10, 10, 70, 70, 10, 10, -1, -1},  // both axes shift, one reload
        {9, 9, 10, 100, -25, 100, 9, 9, 0, 0},   // truncating division: dx 0
        {9, 9, 135, 5, 135, 315, 9, 8, 0, -1},   // onto the status bar's lower band: dy -10
        {9, 9, 5, 600, 5, -290, 9, 11, 0, 3},    // 29 cells while held outside: three blocks
        {9, 9, -600, 5, 260, 5, 8, 9, -3, 0},    // 28 cells to the left
    };
    for (const drag_case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "press " << c.px << "," << c.py << " release " << c.rx << "," << c.ry);
        fresh_start();
        view_origin = {c.view_x, c.view_y};
        const auto before = top_left();
        for (uint32_t button : {kit::button_left, kit::button_right, kit::button_middle}) {
            if (button != kit::button_left) {
                fresh_start();
                view_origin = {c.view_x, c.view_y};
            }
            press(c.px, c.py, button);
            input_step();
            release(c.rx, c.ry, button);
            input_step();
            EXPECT_EQ(view_origin.x, c.want_view_x);
            EXPECT_EQ(view_origin.y, c.want_view_y);
            EXPECT_EQ(centre_block.x, c.want_centre_x);
            EXPECT_EQ(centre_block.y, c.want_centre_y);
            const auto after = top_left();
            EXPECT_EQ(after.first - before.first, c.px / 30 - c.rx / 30);
            EXPECT_EQ(after.second - before.second, c.py / 30 - c.ry / 30);
            EXPECT_EQ(read_file("data.kx_ini"), std::to_string(c.want_view_x) + " " +
                                                    std::to_string(c.want_view_y) + "\n" +
                                                    std::to_string(c.want_centre_x) + " " +
                                                    std::to_string(c.want_centre_y) + " 50");
        }
    }
}

struct key_case {
    char key;
    int16_t view;  // on the key's axis
    int16_t want_view;
    int64_t want_centre;  // on the key's axis
};

TEST_F(GameTest, KeysScrollOneCellAndShiftAtTheBounds) {
    const key_case cases[] = {
        {'W', 3, 11, -1},
        {'W', 4, 3, 0},
        {'S', 18, 10, 1},
        {'S', 17, 18, 0},
        {'A', 3, 11, -1},
        {'A', 4, 3, 0},
        {'D', 18, 10, 1},
        {'D', 17, 18, 0},
        // A progress file may leave the view at 0..2: a key only tests the bound it moves to.
        {'D', 0, 1, 0},
        {'S', 1, 2, 0},
        {'A', 2, 10, -1},
        {'W', 0, 8, -1},
    };
    // Each arrow key does what its letter does.
    const auto arrow_for = [](char letter) {
        return static_cast<char>(letter == 'W'   ? kit::arrow_up
                                 : letter == 'A' ? kit::arrow_left
                                 : letter == 'S' ? kit::arrow_down
                                                 : kit::arrow_right);
    };
    for (const bool arrow : {false, true})
        for (const key_case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << c.key << (arrow ? " (its arrow)" : "") << " at " << c.view);
            fresh_start();
            const bool vertical = c.key == 'W' || c.key == 'S';
            (vertical ? view_origin.y : view_origin.x) = c.view;
            const auto before = top_left();
            key(arrow ? arrow_for(c.key) : c.key);
            input_step();
            EXPECT_EQ(vertical ? view_origin.y : view_origin.x, c.want_view);
            EXPECT_EQ(vertical ? view_origin.x : view_origin.y, 9);
            EXPECT_EQ(vertical ? centre_block.y : centre_block.x, c.want_centre);
            const auto after = top_left();
            const int step = (c.key == 'W' || c.key == 'A') ? -1 : 1;
            EXPECT_EQ(after.first - before.first, vertical ? 0 : step);
            EXPECT_EQ(after.second - before.second, vertical ? step : 0);
            EXPECT_TRUE(needs_redraw);
        }
}

struct wheel_case {
    int16_t view_x, view_y;
    int32_t right, up;  // the wheel's notches
    int16_t want_view_x, want_view_y;
    int64_t want_centre_x, want_centre_y;
    int moved_x, moved_y;  // the view's top-left map cell moved by
};

TEST_F(GameTest, TheWheelMovesTheViewACellANotchAsTheKeysDo) {
    const wheel_case cases[] = {
        {9, 9, 0, 1, 9, 8, 0, 0, 0, -1},             // up: as W
        {9, 9, 0, -1, 9, 10, 0, 0, 0, 1},            // down: as S
        {9, 9, 1, 0, 10, 9, 0, 0, 1, 0},             // right: as D
        {9, 9, -1, 0, 8, 9, 0, 0, -1, 0},            // left: as A
        {9, 9, 0, -3, 9, 12, 0, 0, 0, 3},            // three notches, three cells
        {9, 3, 0, 1, 9, 11, 0, -1, 0, -1},           // past the bound: a block shift, as W's
        {18, 9, 2, 0, 11, 9, 1, 0, 2, 0},            // two past 18: as a drag of two
        {9, 9, 1, -1, 10, 10, 0, 0, 1, 1},           // both axes at once
        {10, 10, 0, INT32_MIN, 10, 10, 0, 1, 0, 9},  // spun hard: a block's width
        {10, 10, INT32_MAX, 0, 10, 10, 1, 0, 9, 0},
    };
    for (const wheel_case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.right << " right, " << c.up << " up at " << c.view_x << "," << c.view_y);
        fresh_start();
        view_origin = {c.view_x, c.view_y};
        const auto before = top_left();
        kit::pointer_event wheel{100, 100, kit::pointer_wheel, 0};
        wheel.wheel_right = c.right;
        wheel.wheel_up = c.up;
        kit::push_pointer_event(wheel);
        input_step();
        EXPECT_EQ(view_origin.x, c.want_view_x);
        EXPECT_EQ(view_origin.y, c.want_view_y);
        EXPECT_EQ(centre_block.x, c.want_centre_x);
        EXPECT_EQ(centre_block.y, c.want_centre_y);
        const auto after = top_left();
        EXPECT_EQ(after.first - before.first, c.moved_x);
        EXPECT_EQ(after.second - before.second, c.moved_y);
        EXPECT_EQ(pointer_position, (pixel_point{100, 100}));
        EXPECT_TRUE(needs_redraw);
        EXPECT_EQ(read_file("data.kx_ini"), std::to_string(c.want_view_x) + " " +
                                                std::to_string(c.want_view_y) + "\n" +
                                                std::to_string(c.want_centre_x) + " " +
                                                std::to_string(c.want_centre_y) + " 50");
    }
}

TEST_F(GameTest, AKeyMovesAViewReadAtTheWindowsEdgeWithoutABlockShift) {
    // "abc" reads as view x 0, everything else at its start value.
    std::ofstream("data.kx_ini", std::ios::binary | std::ios::trunc) << "abc";
    restart();
    key('D');
    input_step();
    EXPECT_EQ(read_file("data.kx_ini"), "1 9\n0 0 50");
}

TEST_F(GameTest, OnlyTheFirstKeyOfAFrameActsAndTheRestAreFlushed) {
    key('D');
    key('D');
    input_step();
    EXPECT_EQ(view_origin.x, 10);
    input_step();
    EXPECT_EQ(view_origin.x, 10);

    key('D', kit::key_up);  // a key-up read first makes the frame's key-down lost
    key('D');
    input_step();
    EXPECT_EQ(view_origin.x, 10);
    EXPECT_FALSE(kit::key_event_queued());
}

TEST_F(GameTest, EventsThatAreNoCommandSaveAndRedrawNothing) {
    struct stat before {};
    ASSERT_EQ(stat("data.kx_ini", &before), 0);
    key('Q');
    input_step();
    key('W', kit::key_up);
    input_step();
    key('\0');  // a key the kit has no code for (F1, Tab, a digit, ...)
    input_step();
    kit::push_pointer_event({100, 100, kit::pointer_move, 0});
    input_step();
    EXPECT_EQ(pointer_position.x, 100);
    kit::push_pointer_event({120, 110, kit::pointer_move, 0});
    input_step();
    EXPECT_EQ(pointer_position.y, 110);
    kit::push_pointer_event({130, 110, kit::pointer_wheel, 0});  // a wheel turned by no notch
    input_step();
    EXPECT_EQ(pointer_position.x, 130);
    click(100, 100, kit::button_middle);
    EXPECT_FALSE(needs_redraw);
    EXPECT_EQ(view_origin.x, 9);
    struct stat after {};
    ASSERT_EQ(stat("data.kx_ini", &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST_F(GameTest, AReleaseBeforeAnyPressDoesNothing) {
    view_origin = {9, 0};
    release(40, 40);
    input_step();
    EXPECT_FALSE(cell_window[10][1].revealed);
    EXPECT_FALSE(needs_redraw);
    release(300, 300);  // nor is it a drag
    input_step();
    EXPECT_EQ(view_origin.x, 9);
    EXPECT_EQ(view_origin.y, 0);
    EXPECT_FALSE(needs_redraw);
}

TEST_F(GameTest, EachReleaseIsMeasuredFromTheLastPressOrRelease) {
    // Left pressed at 1, right pressed at 2, right released at 3, left released at 4.
    press(15, 15, kit::button_left);
    input_step();
    press(135, 135, kit::button_right);
    input_step();
    release(140, 140, kit::button_right);  // 10 from point 2: a right click, a wrong flag or not
    input_step();
    const int64_t after_first = score;
    release(140, 200, kit::button_left);  // 60 from point 3: a drag of dy = 4 - 6 = -2
    input_step();
    EXPECT_EQ(view_origin.y, 7);
    EXPECT_EQ(view_origin.x, 9);
    EXPECT_EQ(score, after_first);
}

TEST_F(GameTest, AClickAndABlockShiftInOneFrameKeepTheClickedCell) {
    // The view's right column is window column 26, in block (1, -1) with view row 0 at y 0.
    view_origin = {18, 0};
    press(8 * 30 + 5, 5);
    input_step();
    release(8 * 30 + 5, 5);
    key('D');
    input_step();  // the click acts under the old view, then D shifts one block right
    ASSERT_EQ(centre_block.x, 1);
    ASSERT_EQ(view_origin.x, 10);
    // Map cell (17, -9) is cell (8, 0) of block (1, -1), now in slot (1, 0).
    EXPECT_TRUE(cell_window[9 + 8][0].revealed);
    EXPECT_EQ(cell_line("1,-1.kx_block", 8, 0).substr(0, 1), "1");
    // The old left column's block (-1, *) keeps its own cells; nothing was written under the
    // names of the new right column's blocks (2, *) but their own generation.
    EXPECT_EQ(cell_line("2,-1.kx_block", 8, 0)[0], '0');
    EXPECT_EQ(cell_line("0,-1.kx_block", 8, 0)[0], '0');
}

TEST_F(GameTest, CellsOpenedBySpreadingSurviveABlockShift) {
    // Open a closed zero cell of block (1, 0) and let it spread, then shift one block right.
    view_origin = {18, 9};
    auto zero_cell = [] {
        for (int x = 18; x < 27; ++x)
            for (int y = 9; y < 18; ++y)
                if (!cell_window[x][y].mine && cell_window[x][y].neighbour_count == 0)
                    return std::pair{x, y};
        return std::pair{-1, -1};
    };
    const auto [zx, zy] = zero_cell();
    ASSERT_GE(zx, 0);
    click((zx - 18) * 30 + 15, (zy - 9) * 30 + 15);
    spread_reveals();
    auto opened_in_block = [](int left) {
        int opened = 0;
        for (int x = left; x < left + 9; ++x)
            for (int y = 9; y < 18; ++y) opened += cell_window[x][y].revealed;
        return opened;
    };
    const int opened_before = opened_in_block(18);
    ASSERT_GT(opened_before, 1);
    key('D');
    input_step();  // block (1, 0) moves into the middle slot
    ASSERT_EQ(centre_block.x, 1);
    EXPECT_EQ(opened_in_block(9), opened_before);
}

TEST_F(GameTest, TheEdgeOfTheMapStopsScrollingOnThatAxisOnly) {
    centre_block = {centre_block_limit, -centre_block_limit};
    view_origin = {18, 3};
    reload_window(false, 20);
    key('D');
    input_step();
    EXPECT_EQ(centre_block.x, centre_block_limit);
    EXPECT_EQ(view_origin.x, 18);
    key('W');
    input_step();
    EXPECT_EQ(centre_block.y, -centre_block_limit);
    EXPECT_EQ(view_origin.y, 3);
    key('A');
    input_step();
    EXPECT_EQ(view_origin.x, 17);
}

TEST_F(GameTest, ARestartResumesViewCentreScoreAndCells) {
    key('D');
    input_step();
    view_origin.y = 3;
    key('W');
    input_step();  // one block up: centre (0, -1), view (10, 11)
    cell& corner = cell_window[view_origin.x + 8][view_origin.y + 8];
    ASSERT_FALSE(corner.revealed || corner.flagged);
    click(8 * 30 + 15, 8 * 30 + 15);
    ASSERT_TRUE(corner.revealed);
    click(8 * 30 + 15, 8 * 30 + 15, kit::button_right);  // "invalid flag" replaces the message
    const window_point view = view_origin;
    const block_point centre = centre_block;
    const int64_t points = score;
    restart();
    EXPECT_EQ(view_origin.x, view.x);
    EXPECT_EQ(view_origin.y, view.y);
    EXPECT_EQ(centre_block.x, centre.x);
    EXPECT_EQ(centre_block.y, centre.y);
    EXPECT_EQ(score, points);
    EXPECT_TRUE(cell_window[view_origin.x + 8][view_origin.y + 8].revealed);
    EXPECT_EQ(status_message, initial_status_message);
}
