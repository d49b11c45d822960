// commands_test.cpp: the game played with real pointer and key input under Xvfb, judged by the
// files it leaves on disk — clicks, drags with each button, W/A/S/D, block shifts, restarts,
// kill -9 in the middle of a burst, and a second copy in the same folder.

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <tuple>

#include "harness.h"
#include "kit/scaling.h"
#include "tests/shrunk_frames.h"
#include "tests/start_values.h"
#include "view/view.h"
#include "world/world.h"

namespace {

using namespace std::chrono_literals;

// The mines block (x, y) is generated with, [u][v].
std::array<std::array<bool, 9>, 9> generated_mines(int64_t x, int64_t y) {
    cell cells[block_cells][block_cells];
    generate_block(x, y, 20, cells);
    std::array<std::array<bool, 9>, 9> mines{};
    for (int u = 0; u < 9; ++u)
        for (int v = 0; v < 9; ++v) mines[u][v] = cells[u][v].mine;
    return mines;
}

// The 81 lines of a block file, each checked to be exactly "r f m" of 0s and 1s; empty when the
// file is not whole.
std::vector<std::string> block_lines(const std::string& text) {
    static const std::regex line_pattern("[01] [01] [01]");
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!std::regex_match(line, line_pattern)) return {};
        lines.push_back(line);
    }
    if (lines.size() != 81 || text.size() != 81 * 6) return {};
    return lines;
}

// A progress file is whole when it is "vx vy\ncx cy score" with the view inside 0..18.
bool progress_whole(const std::string& text) {
    static const std::regex pattern("(1[0-8]|[0-9]) (1[0-8]|[0-9])\n-?[0-9]+ -?[0-9]+ -?[0-9]+");
    return std::regex_match(text, pattern);
}

// Block coordinates from a block file's name.
bool parse_block_name(const std::string& name, int64_t& x, int64_t& y) {
    static const std::regex pattern("(-?[0-9]+),(-?[0-9]+)\\.kx_block");
    std::smatch m;
    if (!std::regex_match(name, m, pattern)) return false;
    x = std::stoll(m[1]);
    y = std::stoll(m[2]);
    return true;
}

// Top-level windows with that caption.
std::vector<Window> windows_named(Display* display, const char* caption) {
    std::vector<Window> found;
    Window root = DefaultRootWindow(display);
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return found;
    for (unsigned i = 0; i < count; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name != nullptr) {
            if (std::strcmp(name, caption) == 0) found.push_back(children[i]);
            XFree(name);
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

class PlayedGame : public e2e::GameTest {
  protected:
    // Starts the game and waits for its window and first frame. Its own check, not
    // e2e::first_frame_shown: a resumed start shows the view where the player left it, not the
    // solved origin block, so only the size and the status bar mark its first frame.
    void start() {
        start_game();
        window_ = find_game_window();
        ASSERT_NE(window_, 0u) << game_stderr();
        first_frame_ = wait_for_frame([this](const e2e::frame& f) {
            return f.width == px(270) && f.height == px(330) &&
                   f.at(px(5), px(272)) == e2e::covered;
        });
    }

    // Starts the game and moves the view three cells up: the top rows show block (0, -1). A frame
    // reads one key event and drops the rest, so each key waits for the one before it.
    void start_three_cells_up() {
        start();
        expect_progress(start_progress());
        for (int y = 8; y >= 6; --y) move_view("w", progress(9, y, 0, 0, 50));
    }

    // A key that moves the view, sent once, and its save waited for before the next command.
    // The window gives every key a frame of its own, so no key is lost to the frame's flush of
    // the key queue, even one that comes while the key before it is still queued; a key sent
    // twice would move the view twice.
    void move_view(const std::string& name, const std::string& expected) {
        key(name);
        expect_progress(expected);
    }

    // The same while saves fail, seen on the board: the view's coordinates on the status line
    // change with each move.
    void move_view_shown(const std::string& name) {
        const auto coordinates = [](const e2e::frame& f) {
            std::vector<e2e::rgb> row;
            for (int y = 305; y < 330; ++y)
                for (int x = 140; x < 270; ++x) row.push_back(f.at(x, y));
            return row;
        };
        const auto before = coordinates(grab());
        key(name);
        EXPECT_TRUE(e2e::wait_until([&] { return coordinates(grab()) != before; }, 10s))
            << "the view did not move on " << name;
    }

    std::string win() const { return std::to_string(window_); }

    void key(const std::string& name) { ASSERT_TRUE(xdotool({"key", "--window", win(), name})); }

    void click(int x, int y, int button) {
        ASSERT_TRUE(move_pointer(x, y));
        ASSERT_TRUE(xdotool({"click", std::to_string(button)}));
    }

    void drag(int from_x, int from_y, int to_x, int to_y, int button) {
        ASSERT_TRUE(move_pointer(from_x, from_y));
        ASSERT_TRUE(xdotool({"mousedown", std::to_string(button)}));
        ASSERT_TRUE(move_pointer(to_x, to_y));
        ASSERT_TRUE(xdotool({"mouseup", std::to_string(button)}));
    }

    // Waits until the progress file says what the rules say and the command's other files are in
    // place too: a save renames the progress file first and its blocks after it. Ten seconds are
    // a guard for a loaded machine, not a time a save should take.
    void expect_progress(const std::string& expected) {
        const bool reached = e2e::wait_until(
            [&] { return read_game_file("data.kx_ini") == expected && !save_in_flight(); }, 10s);
        EXPECT_TRUE(reached) << "data.kx_ini holds \"" << read_game_file("data.kx_ini")
                             << "\", expected \"" << expected << "\"";
    }

    // The message line of the status bar, inside its white ring.
    static std::vector<e2e::rgb> message_box(const e2e::frame& f) {
        std::vector<e2e::rgb> pixels;
        for (int y = 272; y < 298; ++y)
            for (int x = 2; x < 268; ++x) pixels.push_back(f.at(x, y));
        return pixels;
    }

    // Cells (u, v) of block (0, -1) with v 6..8 that are closed once the first frame has spread
    // the origin block's open cells; found with the world code in a scratch folder.
    static std::vector<std::pair<int, int>> closed_cells_after_first_frame() {
        const auto home = std::filesystem::current_path();
        char pattern[] = "/tmp/velmora-e2e-scratch-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return {};
        std::filesystem::current_path(pattern);
        centre_block = {0, 0};
        reload_window(false, 20);
        spread_reveals();
        std::vector<std::pair<int, int>> closed;
        for (int v = 6; v < 9; ++v)
            for (int u = 0; u < 9; ++u) {
                const cell& c = cell_window[9 + u][v];
                if (!c.revealed && !c.flagged) closed.emplace_back(u, v);
            }
        std::filesystem::current_path(home);
        std::filesystem::remove_all(pattern);
        return closed;
    }

    // A second copy of the game in the same folder, with one more setting in its environment
    // (none when empty); its stderr goes to second.txt beside the folder.
    pid_t start_second_copy(const std::string& setting) {
        const std::string log = (game_dir().parent_path() / "second.txt").string();
        const std::string display = std::string("DISPLAY=") + DisplayString(this->display());
        const std::string dir = game_dir().string();
        const pid_t second = fork();
        if (second == 0) {
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 2);
            if (chdir(dir.c_str()) != 0) _exit(126);
            char* envp[] = {const_cast<char*>(display.c_str()),
                            const_cast<char*>("ASAN_OPTIONS=detect_leaks=0"),
                            setting.empty() ? nullptr : const_cast<char*>(setting.c_str()),
                            nullptr};
            execle(VELMORA_EXE, VELMORA_EXE, static_cast<char*>(nullptr), envp);
            _exit(127);
        }
        return second;
    }

    // The second copy's message box: the window captioned like the game that is not the game's.
    Window second_copy_box() {
        Window box = 0;
        e2e::wait_until(
            [&] {
                for (Window w : windows_named(this->display(), "Velmora"))
                    if (w != window_) box = w;
                return box != 0;
            },
            10s);
        return box;
    }

    // The first client pixel of drawing coordinate v at the window's scale; last_px the last.
    int px(int v) const { return static_cast<int>(kit::on_screen(v, quarters_)); }
    int last_px(int v) const { return px(v + 1) - 1; }

    Window window_ = 0;
    e2e::frame first_frame_;
    int quarters_ = kit::quarters_1x;  // the window's scale, in quarters
};

TEST_F(PlayedGame, CommandsWithRealInputLeaveTheFilesTheRulesDescribe) {
    start_three_cells_up();

    // The origin block's open zero cells have spread into block (0, -1) at the first frame; the
    // same world code, run here in a scratch folder, tells which of the top three view rows
    // (cells v 6..8 of block (0, -1)) are still closed.
    const auto closed = closed_cells_after_first_frame();
    ASSERT_GE(closed.size(), 2u) << "too few closed cells to play on";
    const auto [flag_u, flag_v] = closed[0];
    const auto [open_u, open_v] = closed[1];
    const auto mines = generated_mines(0, -1);
    int64_t points = 50;

    // A right click there: a flag or a penalty.
    click(flag_u * 30 + 15, (flag_v - 6) * 30 + 15, 3);
    points += mines[flag_u][flag_v] ? 3 : -30;
    expect_progress(progress(9, 6, 0, 0, points));
    EXPECT_EQ(block_lines(read_game_file("0,-1.kx_block"))[9 * flag_u + flag_v],
              mines[flag_u][flag_v] ? "0 1 1" : "0 0 0");
    const e2e::frame after_flag = wait_for_frame(
        [&](const e2e::frame& f) { return message_box(f) != message_box(first_frame_); }, 3s);
    EXPECT_NE(message_box(after_flag), message_box(first_frame_))
        << "the message line did not change";

    // A left click on another: it opens, at a price if it is a mine.
    click(open_u * 30 + 15, (open_v - 6) * 30 + 15, 1);
    if (mines[open_u][open_v]) points -= 25;
    expect_progress(progress(9, 6, 0, 0, points));
    EXPECT_TRUE(e2e::wait_until(
        [&] {
            const auto lines = block_lines(read_game_file("0,-1.kx_block"));
            return lines.size() == 81 &&
                   lines[9 * open_u + open_v] == (mines[open_u][open_v] ? "1 0 1" : "1 0 0");
        },
        5s));

    // The status bar takes no clicks: nothing is written. Nothing on disk shows that the clicks
    // were read, but the drag after them comes through the same pointer queue: once its save is
    // in place the clicks were read long before, and that save alone has put files in place.
    e2e::renames_watch renames(game_dir());
    ASSERT_TRUE(renames.watching());
    click(100, 285, 1);
    click(200, 315, 3);

    // Drags with each button move the view alike: (200, 200) to (140, 170) is dx 2, dy 1.
    drag(200, 200, 140, 170, 1);
    expect_progress(progress(11, 7, 0, 0, points));
    EXPECT_EQ(renames.count("data.kx_ini"), 1) << "a click on the status bar saved";
    EXPECT_LE(renames.count("0,-1.kx_block"), 1) << "a click on the status bar saved";
    drag(200, 200, 140, 170, 3);
    expect_progress(progress(13, 8, 0, 0, points));
    drag(200, 200, 140, 170, 2);
    expect_progress(progress(15, 9, 0, 0, points));

    // D four times: 16, 17, 18, then past 18 one block to the right.
    for (int x = 16; x <= 18; ++x) {
        move_view("d", progress(x, 9, 0, 0, points));
    }
    move_view("d", progress(10, 9, 1, 0, points));
    for (const char* name : {"2,-1.kx_block", "2,0.kx_block", "2,1.kx_block"})
        EXPECT_EQ(block_lines(read_game_file(name)).size(), 81u) << name;

    // A release outside the window, the button held since a press inside: (260, 100) to
    // (290, 345) is dx 8 - 9 = -1 and dy 3 - 11 = -8; y goes to 1, one block up to 10.
    drag(260, 100, 290, 345, 1);
    expect_progress(progress(9, 10, 1, -1, points));

    // S and A without block shifts, then W back across the block boundary.
    move_view("s", progress(9, 11, 1, -1, points));
    move_view("a", progress(8, 11, 1, -1, points));

    // Every block file is whole and its mines are where generation put them. The origin block
    // is still solved; the one flag is the right click's; spreading opened no mine, so the only
    // open mine can be the clicked cell.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(game_dir())) {
        int64_t bx = 0;
        int64_t by = 0;
        const std::string name = entry.path().filename().string();
        if (!parse_block_name(name, bx, by)) continue;
        ++files;
        SCOPED_TRACE(name);
        const std::vector<std::string> lines = block_lines(read_game_file(name));
        ASSERT_EQ(lines.size(), 81u);
        const auto expected_mines = generated_mines(bx, by);
        for (int u = 0; u < 9; ++u)
            for (int v = 0; v < 9; ++v) {
                SCOPED_TRACE("cell " + std::to_string(u) + "," + std::to_string(v));
                const std::string& line = lines[static_cast<size_t>(9 * u + v)];
                const bool opened = line[0] == '1';
                const bool flag = line[2] == '1';
                EXPECT_EQ(line[4] == '1', expected_mines[u][v]);
                if (bx == 0 && by == 0) {
                    EXPECT_EQ(line, expected_mines[u][v] ? "0 1 1" : "1 0 0");
                    continue;
                }
                const bool clicked = bx == 0 && by == -1 && u == open_u && v == open_v;
                const bool flagged_one = bx == 0 && by == -1 && u == flag_u && v == flag_v;
                EXPECT_EQ(flag, flagged_one && expected_mines[u][v]);
                if (opened && !clicked) {
                    EXPECT_FALSE(expected_mines[u][v]);
                }
            }
    }
    // Blocks around (0, 0), then those brought in by the shifts to (1, 0) and to (1, -1).
    EXPECT_EQ(files, 9 + 3 + 3);

    // The window closes through its close box, and the next start resumes where the player
    // stopped, with the first message back.
    request_close();
    const auto status = wait_for_game_exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    const std::string saved = read_game_file("data.kx_ini");
    const e2e::frame before_restart = first_frame_;
    start();
    EXPECT_EQ(read_game_file("data.kx_ini"), saved);
    const e2e::frame resumed = wait_for_frame(
        [&](const e2e::frame& f) { return message_box(f) == message_box(before_restart); }, 3s);
    EXPECT_EQ(message_box(resumed), message_box(before_restart)) << "the first message is not back";
    // The view resumed where it was: not the origin block's solved view of the first start.
    EXPECT_NE(resumed.pixels, before_restart.pixels);
    move_view("w", progress(8, 10, 1, -1, points));
}

// The game drawn at 1.25x, 1.5x, 2x and 3x on a screen with room for it.
class ScaledGame : public PlayedGame, public testing::WithParamInterface<int> {
  protected:
    ScaledGame() {
        screen_size_ = "1920x1200";
        quarters_ = GetParam();
        set_game_environment({"VELMORA_SCALE=" + kit::scale_text(quarters_)});
    }
};

TEST_P(ScaledGame, ClicksOnTheFirstAndLastPixelsOfACellActOnItAndDragsMoveByWholeCells) {
    start_three_cells_up();
    // Closed cells of the top three rows (block (0, -1), v 6..8), as in the game at 1x.
    const auto closed = closed_cells_after_first_frame();
    ASSERT_GE(closed.size(), 3u) << "too few closed cells to play on";
    const auto mines = generated_mines(0, -1);
    int64_t points = 50;
    auto line_of = [&](int u, int v) {
        const auto lines = block_lines(read_game_file("0,-1.kx_block"));
        return lines.size() == 81 ? lines[static_cast<size_t>(9 * u + v)] : std::string();
    };

    // A left click on the last client pixel of a cell (the bottom-right one of those that show
    // its bottom-right coordinate), then one on another cell's very first client pixel: each
    // opens the cell it lands on, not a neighbour.
    for (const auto& [u, v, last] : {std::tuple{closed[0].first, closed[0].second, true},
                                     std::tuple{closed[1].first, closed[1].second, false}}) {
        SCOPED_TRACE("cell " + std::to_string(u) + "," + std::to_string(v));
        if (last)
            click(last_px(30 * u + 29), last_px(30 * (v - 6) + 29), 1);
        else
            click(px(30 * u), px(30 * (v - 6)), 1);
        if (mines[u][v]) points -= 25;
        expect_progress(progress(9, 6, 0, 0, points));
        EXPECT_TRUE(e2e::wait_until(
            [&, u = u, v = v] { return line_of(u, v) == (mines[u][v] ? "1 0 1" : "1 0 0"); }, 5s))
            << line_of(u, v);
    }

    // The click rule counts drawing coordinates: 15 of them between press and release is a
    // click, however many client pixels that is, and the flag lands on the cell.
    const auto [third_u, third_v] = closed[2];
    drag(px(30 * third_u + 5), px(30 * (third_v - 6) + 10), px(30 * third_u + 20),
         px(30 * (third_v - 6) + 10), 3);
    points += mines[third_u][third_v] ? 3 : -30;
    expect_progress(progress(9, 6, 0, 0, points));

    // A drag released on the last client pixel of coordinate row -30, above the window: rounded
    // down it is row -30; toward zero it would be -29, in the same row of cells as the press, so
    // the view moves one row.
    drag(px(100), px(15), px(100), last_px(-30), 1);
    expect_progress(progress(9, 7, 0, 0, points));

    // (200, 200) to (140, 170) in drawing coordinates: two cells right and one down.
    drag(px(200), px(200), px(140), px(170), 1);
    expect_progress(progress(11, 8, 0, 0, points));

    request_close();
    const auto status = wait_for_game_exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << game_stderr();
}

INSTANTIATE_TEST_SUITE_P(Scales, ScaledGame, testing::Values(5, 6, 8, 12),
                         [](const testing::TestParamInfo<int>& scale) {
                             return "quarters_" + std::to_string(scale.param);
                         });

TEST_F(PlayedGame, KillNineDuringABurstOfCommandsLeavesOnlyWholeFiles) {
    std::mt19937 random(20261215);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        start();
        const pid_t game = game_pid();
        std::thread killer([&, delay = std::uniform_int_distribution<int>(30, 400)(random)] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            kill(game, SIGKILL);
        });
        // Keys that shift blocks now and then, clicks that open and flag. Once the game is
        // killed these fail, which is fine.
        xdotool({"key", "--window", win(), "--delay", "8", "d", "d", "s", "d", "s",
                 "d",   "s",        "d",   "s",       "d", "s", "d", "s", "d", "s",
                 "d",   "s",        "a",   "w",       "a", "w", "a", "w"});
        for (int i = 0; i < 6; ++i) {
            move_pointer(15 + 30 * i, 15 + 30 * (i % 3));
            xdotool({"click", std::to_string(1 + 2 * (i % 2))});
        }
        killer.join();
        kill_game();

        for (const auto& entry : std::filesystem::directory_iterator(game_dir())) {
            const std::string name = entry.path().filename().string();
            int64_t bx = 0;
            int64_t by = 0;
            if (parse_block_name(name, bx, by)) {
                EXPECT_EQ(block_lines(read_game_file(name)).size(), 81u) << name << " is torn";
            } else if (name == "data.kx_ini") {
                EXPECT_TRUE(progress_whole(read_game_file(name))) << "data.kx_ini is torn";
            }
        }
    }
    // The game starts again, and clears what the kills left behind. A save under way has its
    // temporary file for a moment; one left over stays, and fails here.
    start();
    std::string left_over;
    e2e::wait_until(
        [&] {
            left_over.clear();
            for (const auto& entry : std::filesystem::directory_iterator(game_dir())) {
                const std::string name = entry.path().filename().string();
                int64_t bx = 0;
                int64_t by = 0;
                // The store's journals are the game's own and stay; a temporary may not.
                if (!parse_block_name(name, bx, by) && name != "data.kx_ini" &&
                    !name.starts_with(".velmora-journal-"))
                    left_over += name + " ";
            }
            return left_over.empty();
        },
        2s);
    EXPECT_EQ(left_over, "") << "left over";
    request_close();
    const auto status = wait_for_game_exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

// The message line as the board draws it with this text, inside its white ring.
std::vector<e2e::rgb> message_box_showing(const std::string& message_gbk) {
    status_message = message_gbk;
    kit::IMAGE* board = kit::new_image(board_width, board_height);
    draw_board(*board);
    std::vector<e2e::rgb> pixels;
    for (int y = 272; y < 298; ++y)
        for (int x = 2; x < 268; ++x) {
            const kit::colour c = board->at(x, y);
            pixels.push_back({static_cast<int>(c >> 16 & 0xFF), static_cast<int>(c >> 8 & 0xFF),
                              static_cast<int>(c & 0xFF)});
        }
    kit::delete_image(board);
    return pixels;
}

TEST_F(PlayedGame, AFolderThatCannotBeWrittenIsShownOnTheBoardAndSavingResumesWhenItCan) {
    run_games_as_nobody_when_root();
    start();
    const auto failed = message_box_showing("\xB4\xE6\xB5\xB5\xCA\xA7\xB0\xDC!");  // 存档失败!
    const auto saved = message_box_showing("\xD2\xD1\xB4\xE6\xB5\xB5");            // 已存档
    ASSERT_NE(failed, saved);
    expect_progress(start_progress());

    std::filesystem::permissions(game_dir(),
                                 std::filesystem::perms::others_write |
                                     std::filesystem::perms::owner_write |
                                     std::filesystem::perms::group_write,
                                 std::filesystem::perm_options::remove);
    move_view_shown("d");
    wait_for_frame([&](const e2e::frame& f) { return message_box(f) == failed; });
    move_view_shown("d");
    move_view_shown("d");
    // Still failing, still said once; the old progress file is whole and unchanged.
    wait_for_frame([&](const e2e::frame& f) { return message_box(f) == failed; });
    EXPECT_EQ(read_game_file("data.kx_ini"), start_progress());

    std::filesystem::permissions(game_dir(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    move_view_shown("d");
    wait_for_frame([&](const e2e::frame& f) { return message_box(f) == saved; });
    expect_progress(progress(13, 9, 0, 0, 50));  // every move, the failed ones included

    request_close();
    const std::optional<int> status = wait_for_game_exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    const std::string said = game_stderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
    EXPECT_NE(said.find("Permission denied"), std::string::npos) << said;
}

// The arrow keys move the view as W, A, S, D do; the wheel a cell a notch, up and down, and
// sideways with the horizontal wheel or with Shift held (down: right). Each waits for the one
// before it to be saved.
TEST_F(PlayedGame, TheArrowKeysAndTheWheelMoveTheViewAsTheLettersDo) {
    start();
    expect_progress(start_progress());
    ASSERT_TRUE(move_pointer(100, 100));
    const struct {
        std::vector<std::string> input;  // xdotool's words
        int view_x, view_y;
    } steps[] = {
        {{"key", "--window", win(), "Up"}, 9, 8},
        {{"key", "--window", win(), "Left"}, 8, 8},
        {{"key", "--window", win(), "Down"}, 8, 9},
        {{"key", "--window", win(), "Right"}, 9, 9},
        {{"click", "5"}, 9, 10},  // the wheel down
        {{"click", "4"}, 9, 9},   // up
        {{"click", "7"}, 10, 9},  // the horizontal wheel to the right
        {{"click", "6"}, 9, 9},   // to the left
        {{"keydown", "shift", "click", "5", "keyup", "shift"}, 10, 9},
        {{"keydown", "shift", "click", "4", "keyup", "shift"}, 9, 9},
        {{"click", "--repeat", "3", "--delay", "20", "5"}, 9, 12},
    };
    for (const auto& step : steps) {
        std::string shown;
        for (const std::string& word : step.input) shown += word + " ";
        SCOPED_TRACE(shown);
        const std::string before = read_game_file("data.kx_ini");
        ASSERT_TRUE(xdotool(step.input));
        expect_progress(progress(step.view_x, step.view_y, 0, 0, 50));
        ASSERT_NE(read_game_file("data.kx_ini"), before);
    }
    request_close();
    const std::optional<int> status = wait_for_game_exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

// The status bar's message line and score box, inside their white rings, as the board draws them
// in that language with that message.
std::vector<e2e::rgb> status_bar_showing(language in, text_id message) {
    player_language = in;
    status_message = game_text(message);
    kit::IMAGE* board = kit::new_image(board_width, board_height);
    draw_board(*board);
    player_language = language::chinese;
    std::vector<e2e::rgb> pixels;
    for (const auto& [left, top, right, bottom] :
         {std::array{2, 272, 268, 298}, std::array{2, 302, 133, 328}})
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) {
                const kit::colour c = board->at(x, y);
                pixels.push_back({static_cast<int>(c >> 16 & 0xFF), static_cast<int>(c >> 8 & 0xFF),
                                  static_cast<int>(c & 0xFF)});
            }
    kit::delete_image(board);
    return pixels;
}

std::vector<e2e::rgb> status_bar(const e2e::frame& f) {
    std::vector<e2e::rgb> pixels;
    for (const auto& [left, top, right, bottom] :
         {std::array{2, 272, 268, 298}, std::array{2, 302, 133, 328}})
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) pixels.push_back(f.at(x, y));
    return pixels;
}

// The locale, VELMORA_LANG and --lang choose the language of the board: the first message, the
// score's label and a command's message.
TEST_F(PlayedGame, TheBoardSpeaksThePlayersLanguage) {
    const struct {
        std::vector<std::string> environment;
        std::vector<std::string> arguments;
        language speaks;
    } cases[] = {
        {{"LANG=en_US.UTF-8"}, {}, language::english},
        {{"LANG=de_DE.UTF-8"}, {}, language::english},
        {{"LANG=zh_CN.UTF-8"}, {}, language::chinese},
        {{"LANG=C.UTF-8"}, {}, language::chinese},
        {{}, {}, language::chinese},
        {{"LC_ALL=C", "LANG=en_US.UTF-8"}, {}, language::chinese},
        {{"LC_MESSAGES=en_GB.UTF-8", "LANG=zh_CN.UTF-8"}, {}, language::english},
        {{"LANG=zh_CN.UTF-8", "VELMORA_LANG=en"}, {}, language::english},
        {{"LANG=en_US.UTF-8", "VELMORA_LANG=en"}, {"--lang", "zh"}, language::chinese},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& part : c.environment) shown += part + " ";
        for (const std::string& part : c.arguments) shown += part + " ";
        SCOPED_TRACE(shown);
        set_game_environment(c.environment);
        set_game_arguments(c.arguments);
        start();
        const auto first = status_bar_showing(c.speaks, text_id::initial_message);
        ASSERT_NE(first, status_bar_showing(
                             c.speaks == language::english ? language::chinese : language::english,
                             text_id::initial_message));
        wait_for_frame([&](const e2e::frame& f) { return status_bar(f) == first; });
        EXPECT_EQ(status_bar(grab()), first);
        // A right click on a flagged cell of the solved origin block.
        int flag_x = -1, flag_y = -1;
        for (int u = 0; u < 9 && flag_x < 0; ++u)
            for (int v = 0; v < 9 && flag_x < 0; ++v)
                if (first_frame_.at(30 * u + 15, 30 * v + 3) == e2e::flagged) {
                    flag_x = 30 * u + 15;
                    flag_y = 30 * v + 15;
                }
        ASSERT_GE(flag_x, 0) << "no flagged cell in the first view";
        click(flag_x, flag_y, 3);
        const auto said = status_bar_showing(c.speaks, text_id::already_flagged);
        EXPECT_TRUE(e2e::wait_until([&] { return status_bar(grab()) == said; }, 5s));
        request_close();
        const std::optional<int> status = wait_for_game_exit();
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    }
    set_game_environment({});
    set_game_arguments({});
}

// The parts of the second copy's message box that show something: the dark pixels of its
// message line, and the button with the dark pixels of its label.
struct box_content {
    int text_pixels = 0;   // dark pixels above the button
    int label_pixels = 0;  // dark pixels inside the button
    int button_x = -1;     // the button's centre, -1 while none shows
    int button_y = -1;
};

bool dark(const e2e::rgb& c) {
    return c.r + c.g + c.b < 3 * 100;
}

// The box's face is the colour of its top-left corner; the button is whatever differs from the
// face in the lowest part of the box, below the message line.
box_content read_box(const e2e::frame& f) {
    box_content content;
    if (f.width < 40 || f.height < 40) return content;
    const e2e::rgb face = f.at(1, 1);
    int left = f.width, top = f.height, right = -1, bottom = -1;
    for (int y = f.height * 3 / 5; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            if (!(f.at(x, y) == face)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < 0) top = f.height;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            if (!dark(f.at(x, y))) continue;
            if (y < top - 2)
                ++content.text_pixels;
            else if (x > left + 1 && x < right - 1 && y > top + 1 && y < bottom - 1)
                ++content.label_pixels;
        }
    if (right >= 0) {
        content.button_x = (left + right) / 2;
        content.button_y = (top + bottom) / 2;
    }
    return content;
}

// A line of a message box as the kit draws it: dark text at the line's place on the box's face.
std::vector<e2e::rgb> box_line_showing(const std::string& line_gbk, int width) {
    kit::IMAGE* line = kit::new_image(width, 24);
    kit::set_background_colour(0xFFF0F0F0, *line);
    kit::clear_image(*line);
    kit::set_line_colour(0xFF000000, *line);
    kit::set_font(20, nullptr, *line);
    kit::draw_text(20, 0, line_gbk.c_str(), *line);
    std::vector<e2e::rgb> pixels;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < width; ++x) {
            const kit::colour c = line->at(x, y);
            pixels.push_back({static_cast<int>(c >> 16 & 0xFF), static_cast<int>(c >> 8 & 0xFF),
                              static_cast<int>(c & 0xFF)});
        }
    kit::delete_image(line);
    return pixels;
}

std::vector<e2e::rgb> box_line(const e2e::frame& f, int top) {
    std::vector<e2e::rgb> pixels;
    for (int y = top; y < top + 24; ++y)
        for (int x = 0; x < f.width; ++x) pixels.push_back(f.at(x, y));
    return pixels;
}

// Closing while saves fail: the game tries once more at the close. With the folder writable again
// by then every move reaches the disk and no box shows; still read-only, a box of three lines
// says the last moves are not saved, why and where, and the game ends with 0 once it is
// dismissed.
TEST_F(PlayedGame, AtCloseAFailedSaveIsTriedAgainAndAFailureIsShownWithItsReasonAndFolder) {
    run_games_as_nobody_when_root();
    const auto failed = message_box_showing("\xB4\xE6\xB5\xB5\xCA\xA7\xB0\xDC!");  // 存档失败!
    const auto writes = std::filesystem::perms::others_write | std::filesystem::perms::owner_write |
                        std::filesystem::perms::group_write;
    for (const bool writable_at_close : {true, false}) {
        SCOPED_TRACE(writable_at_close ? "writable again at the close" : "still read-only");
        start();
        const std::string progress_before = read_game_file("data.kx_ini");
        std::filesystem::permissions(game_dir(), writes, std::filesystem::perm_options::remove);
        move_view_shown("d");
        wait_for_frame([&](const e2e::frame& f) { return message_box(f) == failed; });
        EXPECT_EQ(read_game_file("data.kx_ini"), progress_before);
        if (writable_at_close)
            std::filesystem::permissions(game_dir(), std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::add);
        const size_t said_before = game_stderr().size();
        request_close();
        if (writable_at_close) {
            const std::optional<int> status = wait_for_game_exit();
            ASSERT_TRUE(status.has_value()) << "the game did not end";
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
            EXPECT_NE(read_game_file("data.kx_ini"), progress_before) << "the move was lost";
            EXPECT_TRUE(windows_named(display(), "Velmora").empty());
            continue;
        }
        const Window box = second_copy_box();
        ASSERT_NE(box, 0u) << "no box at the close: " << game_stderr();
        // Three lines: the loss, the system's reason, the folder, each as the kit draws it.
        std::string folder = std::filesystem::canonical(game_dir()).string();
        const std::string lines[] = {
            game_text(text_id::unsaved_at_close),
            std::string(game_text(text_id::reason_label)) + "Permission denied (",
            game_text(text_id::folder_label) + folder};
        e2e::frame f;
        EXPECT_TRUE(e2e::wait_until(
            [&] {
                f = grab(box);
                return f.width > 0 && !dark(f.at(1, 1)) &&
                       box_line(f, 20) == box_line_showing(lines[0], f.width) &&
                       box_line(f, 68) == box_line_showing(lines[2], f.width);
            },
            10s))
            << "the box does not show its first and last lines";
        EXPECT_EQ(f.height, 20 + 3 * 24 - 4 + 20 + 28 + 20);
        const std::string said = game_stderr().substr(said_before);
        EXPECT_NE(said.find("the last moves are not saved"), std::string::npos) << said;
        EXPECT_NE(said.find("Permission denied"), std::string::npos) << said;
        EXPECT_TRUE(xdotool({"key", "--window", std::to_string(box), "Return"}));
        const std::optional<int> status = wait_for_game_exit();
        ASSERT_TRUE(status.has_value()) << "the box was not dismissed";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
        std::filesystem::permissions(game_dir(), std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
    }
}

// The second copy's box speaks the player's language: English in an English locale, the game's
// own Chinese in the C locale, its one line as the kit draws it.
TEST_F(PlayedGame, TheSecondCopysBoxSpeaksThePlayersLanguage) {
    start();
    for (const auto& [setting, in] : {std::pair{"LANG=en_US.UTF-8", language::english},
                                      std::pair{"LANG=C", language::chinese}}) {
        SCOPED_TRACE(setting);
        const pid_t second = start_second_copy(setting);
        ASSERT_GE(second, 0);
        const Window box = second_copy_box();
        ASSERT_NE(box, 0u) << "no message box";
        const std::string line = game_text(text_id::already_running, in);
        e2e::frame f;
        EXPECT_TRUE(e2e::wait_until(
            [&] {
                f = grab(box);
                return f.width > 0 && !dark(f.at(1, 1)) &&
                       box_line(f, 20) == box_line_showing(line, f.width);
            },
            10s))
            << "the box does not show its line";
        request_close(box);
        const std::optional<int> status = e2e::wait_for_exit(second, 5s);
        if (!status) {
            kill(second, SIGKILL);
            waitpid(second, nullptr, 0);
        }
        ASSERT_TRUE(status.has_value()) << "the box was not dismissed";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
    }
}

TEST_F(PlayedGame, ASecondCopyInTheSameFolderIsRefusedAndTouchesNothing) {
    start();
    std::map<std::string, std::filesystem::file_time_type> before;
    for (const auto& entry : std::filesystem::directory_iterator(game_dir()))
        before[entry.path().filename().string()] = entry.last_write_time();

    enum class way { key, click_ok, close_box };
    const struct {
        way how;
        const char* key;
    } dismissals[] = {
        {way::key, "Return"},
        {way::key, "space"},
        {way::key, "Escape"},
        {way::click_ok, "(click OK)"},
        {way::close_box, "(close box)"},
    };
    for (const auto& dismissal : dismissals) {
        SCOPED_TRACE(dismissal.key);
        const pid_t second = start_second_copy("");
        ASSERT_GE(second, 0);
        // Its message box, captioned like the game, comes up beside the running game's window
        // and shows the message and a labelled button: drawn pixels, not an empty frame.
        const Window box = second_copy_box();
        EXPECT_NE(box, 0u) << "no message box";
        // A window not yet painted is dark all over; a drawn box has its light face.
        box_content content;
        bool face_shown = false;
        e2e::wait_until(
            [&] {
                const e2e::frame f = grab(box);
                content = read_box(f);
                face_shown = f.width > 0 && !dark(f.at(1, 1));
                return face_shown && content.text_pixels > 200 && content.label_pixels > 10;
            },
            5s);
        EXPECT_TRUE(face_shown) << "the box is not painted";
        EXPECT_GT(content.text_pixels, 200) << "the message is not drawn";
        EXPECT_GT(content.label_pixels, 10) << "the button has no label";

        // Any other key leaves it up; the chosen way takes it down and the copy ends with 1.
        if (box != 0) xdotool({"key", "--window", std::to_string(box), "a"});
        EXPECT_FALSE(e2e::wait_for_exit(second, 300ms).has_value()) << "a dismissed the box";
        // The key goes down to the box, which is gone before a key-up could reach it; the key is
        // then let go on the server, or its auto-repeat would dismiss the next box at once.
        if (box != 0 && dismissal.how == way::key) {
            EXPECT_TRUE(xdotool({"keydown", "--window", std::to_string(box), dismissal.key}));
            xdotool({"keyup", dismissal.key});
        }
        if (box != 0 && dismissal.how == way::click_ok && content.button_x >= 0) {
            EXPECT_TRUE(xdotool({"mousemove", "--window", std::to_string(box),
                                 std::to_string(content.button_x), std::to_string(content.button_y),
                                 "click", "1"}));
        }
        if (box != 0 && dismissal.how == way::close_box) request_close(box);
        std::optional<int> status = e2e::wait_for_exit(second, 5s);
        if (!status) {
            kill(second, SIGKILL);
            waitpid(second, nullptr, 0);
        }
        ASSERT_TRUE(status.has_value()) << "the box was not dismissed";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
        std::ifstream in(game_dir().parent_path() / "second.txt");
        std::string first_line;
        std::getline(in, first_line);
        EXPECT_EQ(first_line, "velmora: a game is already running in this directory");
    }

    std::map<std::string, std::filesystem::file_time_type> after;
    for (const auto& entry : std::filesystem::directory_iterator(game_dir()))
        after[entry.path().filename().string()] = entry.last_write_time();
    EXPECT_EQ(after, before);
    // The first game plays on.
    move_view("d", progress(10, 9, 0, 0, 50));
}

// The second copy's box at 1.5x is drawn afresh at that scale: shrunk back it is the 1x box, and
// a click on its OK button, in client pixels, dismisses it.
TEST_F(PlayedGame, TheMessageBoxIsDrawnAtTheScaleToo) {
    start();
    e2e::frame box_1x;
    constexpr int q = 6;
    const auto at_scale = [](int v) { return static_cast<int>(kit::on_screen(v, q)); };
    for (const char* setting : {"", "VELMORA_SCALE=1.5"}) {
        SCOPED_TRACE(setting);
        const pid_t second = start_second_copy(setting);
        ASSERT_GE(second, 0);
        const Window box = second_copy_box();
        ASSERT_NE(box, 0u) << "no message box";
        // A window not yet painted is dark all over; a drawn box has its light face.
        e2e::frame f;
        e2e::wait_until(
            [&] {
                f = grab(box);
                const box_content content = read_box(f);
                return f.width > 0 && !dark(f.at(1, 1)) && content.text_pixels > 200 &&
                       content.label_pixels > 10;
            },
            5s);
        if (box_1x.width == 0) {
            box_1x = f;
            request_close(box);
        } else {
            ASSERT_EQ(f.width, at_scale(box_1x.width));
            ASSERT_EQ(f.height, at_scale(box_1x.height));
            const auto channels = [](const e2e::rgb& c) { return shrunk::rgb{c.r, c.g, c.b}; };
            const shrunk::frame back = shrunk::shrink(
                f.width, f.height, q, [&](int x, int y) { return channels(f.at(x, y)); },
                box_1x.width, box_1x.height);
            const shrunk::difference off = shrunk::compare(
                back, [&](int x, int y) { return channels(box_1x.at(x, y)); }, 0, 0, box_1x.width,
                box_1x.height);
            EXPECT_LT(off.mean, shrunk::texts_mean);
            EXPECT_LT(off.far_share, shrunk::texts_far);
            // More text pixels than at 1x: the text is drawn at 30 pixels, not 20.
            EXPECT_GT(read_box(f).text_pixels, read_box(box_1x).text_pixels);
            const box_content content = read_box(box_1x);
            ASSERT_GE(content.button_x, 0);
            EXPECT_TRUE(xdotool({"mousemove", "--window", std::to_string(box),
                                 std::to_string(at_scale(content.button_x)),
                                 std::to_string(at_scale(content.button_y))}));
            EXPECT_TRUE(xdotool({"click", "1"}));
        }
        const std::optional<int> status = e2e::wait_for_exit(second, 5s);
        if (!status) {
            kill(second, SIGKILL);
            waitpid(second, nullptr, 0);
        }
        ASSERT_TRUE(status.has_value()) << "the box was not dismissed";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
    }
}

}  // namespace
