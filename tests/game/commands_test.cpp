// commands_test.cpp: opening and flagging cells — cell changes, messages and scores.
#include <iconv.h>

#include "game_fixture.h"

namespace {

// The messages as the player reads them, turned into the GBK bytes the game holds by the C
// library's own converter.
std::string gbk(const char* utf8) {
    iconv_t to_gbk = iconv_open("GBK", "UTF-8");
    if (to_gbk == reinterpret_cast<iconv_t>(-1)) return "(no GBK converter)";
    std::string in = utf8;
    std::string out(in.size() * 2, '\0');
    char* from = in.data();
    size_t from_left = in.size();
    char* to = out.data();
    size_t to_left = out.size();
    const size_t result = iconv(to_gbk, &from, &from_left, &to, &to_left);
    iconv_close(to_gbk);
    if (result == static_cast<size_t>(-1)) return "(not convertible)";
    out.resize(out.size() - to_left);
    return out;
}

const std::string already_marked_or_opened = gbk("此处已经标记/翻开");
const std::string stepped_on_mine = gbk("触发地雷-25分!");
const std::string already_flagged = gbk("此处已经标记!");
const std::string flag_on_opened = gbk("无效的标记!");
const std::string flagged_a_mine = gbk("标记地雷+3分!");
const std::string wrong_flag = gbk("标记错误-30分!");
const std::string keep = "(unchanged)";

struct command_case {
    const char* name;
    cell before;
    bool flag;  // the right button; otherwise the left
    cell after;
    std::string message;
    std::string english;  // the message in English
    int64_t score_change;
};

// {revealed, flagged, mine, count}
const command_case command_cases[] = {
    {"open flagged mine",
     {0, 1, 1, 1},
     false,
     {0, 1, 1, 1},
     already_marked_or_opened,
     "Already flagged/opened",
     0},
    {"open flagged safe",
     {0, 1, 0, 0},
     false,
     {0, 1, 0, 0},
     already_marked_or_opened,
     "Already flagged/opened",
     0},
    {"open opened cell",
     {1, 0, 0, 2},
     false,
     {1, 0, 0, 2},
     already_marked_or_opened,
     "Already flagged/opened",
     0},
    {"open opened mine",
     {1, 0, 1, 1},
     false,
     {1, 0, 1, 1},
     already_marked_or_opened,
     "Already flagged/opened",
     0},
    {"open closed mine",
     {0, 0, 1, 1},
     false,
     {1, 0, 1, 1},
     stepped_on_mine,
     "Hit a mine -25!",
     -25},
    {"open closed safe", {0, 0, 0, 0}, false, {1, 0, 0, 0}, keep, keep, 0},
    {"flag flagged", {0, 1, 1, 1}, true, {0, 1, 1, 1}, already_flagged, "Already flagged!", 0},
    {"flag opened",
     {1, 0, 0, 3},
     true,
     {1, 0, 0, 3},
     flag_on_opened,
     "Can't flag an open cell!",
     0},
    {"flag opened and flagged",
     {1, 1, 0, 3},
     true,
     {1, 1, 0, 3},
     already_flagged,
     "Already flagged!",
     0},
    {"flag closed mine", {0, 0, 1, 1}, true, {0, 1, 1, 1}, flagged_a_mine, "Flagged a mine +3!", 3},
    {"flag closed safe", {0, 0, 0, 0}, true, {0, 0, 0, 0}, wrong_flag, "Wrong flag -30!", -30},
};

}  // namespace

TEST_F(GameTest, EveryCellStateHasItsCommandOutcomeInEitherLanguage) {
    for (const language in : {language::chinese, language::english})
        for (const command_case& c : command_cases) {
            SCOPED_TRACE(std::string(c.name) + (in == language::english ? " (English)" : ""));
            player_language = in;
            cell& target = cell_window[13][14];  // view column 4, row 5
            target = c.before;
            status_message = "previous";
            const int64_t before = score;
            EXPECT_TRUE(handle_click(4 * 30 + 7, 5 * 30 + 29,
                                     c.flag ? kit::button_right : kit::button_left));
            EXPECT_EQ(target.revealed, c.after.revealed);
            EXPECT_EQ(target.flagged, c.after.flagged);
            EXPECT_EQ(target.mine, c.after.mine);
            const std::string& message = in == language::english ? c.english : c.message;
            EXPECT_EQ(status_message, message == keep ? std::string("previous") : message);
            EXPECT_EQ(score, before + c.score_change);
        }
    player_language = language::chinese;
}

TEST_F(GameTest, ScoreKeepsFallingBelowZeroAndRepeatsWrongFlags) {
    cell_window[10][10] = {0, 0, 1, 1};
    cell_window[11][10] = {0, 0, 0, 0};
    handle_click(30, 30, kit::button_left);
    EXPECT_EQ(score, 25);
    handle_click(60, 30, kit::button_right);
    handle_click(60, 30, kit::button_right);
    EXPECT_EQ(score, -35);
    EXPECT_FALSE(cell_window[11][10].flagged);
}

TEST_F(GameTest, ScoreSaturatesAtItsLimits) {
    score = INT64_MIN + 10;
    cell_window[10][10] = {0, 0, 0, 0};
    handle_click(30, 30, kit::button_right);
    EXPECT_EQ(score, INT64_MIN);
    score = INT64_MAX - 1;
    cell_window[10][10] = {0, 0, 1, 1};
    handle_click(30, 30, kit::button_right);
    EXPECT_EQ(score, INT64_MAX);
}

struct where_case {
    int x, y;
    uint32_t flags;
    bool acts;
    int column, row;  // view cell reached when it acts
};

TEST_F(GameTest, ClickPositionsReachTheirViewCellOrNothing) {
    const where_case cases[] = {
        {0, 0, kit::button_left, true, 0, 0},
        {269, 269, kit::button_left, true, 8, 8},
        {100, 269, kit::button_right, true, 3, 8},
        {100, 270, kit::button_left, false, 0, 0},  // the status bar takes no clicks
        {100, 329, kit::button_right, false, 0, 0},
        {-20, 40, kit::button_left, true, 0, 1},  // truncation toward zero: column 0
        {40, -29, kit::button_left, true, 1, 0},
        {270, 40, kit::button_left, false, 0, 0},  // right of the nine columns
        {289, 40, kit::button_right, false, 0, 0},
        {-30, 40, kit::button_left, false, 0, 0},   // left of them
        {40, -30, kit::button_right, false, 0, 0},  // above the nine rows
        {40, 40, kit::button_middle, false, 0, 0},  // the middle button does nothing
    };
    view_origin = {18, 18};  // at the window's far edge, a stray column would leave the window
    for (const where_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " flags " << c.flags);
        for (auto& column : cell_window)
            for (cell& each : column) each = {false, false, true, 1};  // closed mines everywhere
        EXPECT_EQ(handle_click(c.x, c.y, c.flags), c.acts);
        int changed = 0;
        for (auto& column : cell_window)
            for (cell& each : column) changed += each.revealed || each.flagged;
        EXPECT_EQ(changed, c.acts ? 1 : 0);
        if (c.acts) {
            const cell& target = cell_window[18 + c.column][18 + c.row];
            EXPECT_TRUE(target.revealed || target.flagged);
        }
    }
}
