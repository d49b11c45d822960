// recording_test.cpp: a game played in a real window with --record, then replayed with no
// display: the replay leaves the same files and shows the same last frame.
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "harness.h"
#include "tests/folder_files.h"

namespace {

using namespace std::chrono_literals;

class RecordedGame : public e2e::GameTest {
  protected:
    std::string win() const { return std::to_string(window_); }
    void key(const std::string& name) { ASSERT_TRUE(xdotool({"key", "--window", win(), name})); }
    void click(int x, int y, int button) {
        ASSERT_TRUE(move_pointer(x, y));
        ASSERT_TRUE(xdotool({"click", std::to_string(button)}));
    }
    // Waits until the progress file's first line (the view's corner) is one of these.
    bool view_reaches(const std::vector<std::string>& first_lines,
                      std::chrono::milliseconds limit = 5s) {
        return e2e::wait_until(
            [&] {
                const std::string progress = read_game_file("data.kx_ini");
                return std::any_of(
                    first_lines.begin(), first_lines.end(),
                    [&](const std::string& line) { return progress.starts_with(line + "\n"); });
            },
            limit);
    }
    Window window_ = 0;
};

TEST_F(RecordedGame, AReplayLeavesTheSameFilesAndShowsTheSameLastFrame) {
    const std::filesystem::path root = game_dir().parent_path();
    const std::string recording = (root / "recording.txt").string();
    set_game_arguments({"--record", recording});
    start_game();
    window_ = find_game_window();
    ASSERT_NE(window_, 0u) << game_stderr();
    wait_for_frame(
        [](const e2e::frame& f) { return f.width == 270 && f.at(5, 272) == e2e::covered; });

    // Opens, flags and drags, then scrolls past a block's edge: a reload reads new block files.
    // The drag moves the view one row; a frame reads one key and drops the rest, so each key
    // waits for the one before it.
    click(100, 100, 1);
    click(45, 200, 3);
    ASSERT_TRUE(move_pointer(150, 150));
    ASSERT_TRUE(xdotool({"mousedown", "2"}));
    ASSERT_TRUE(move_pointer(150, 120));
    ASSERT_TRUE(xdotool({"mouseup", "2"}));
    ASSERT_TRUE(view_reaches({"9 8", "9 10"})) << read_game_file("data.kx_ini");
    const std::string row =
        read_game_file("data.kx_ini").substr(2, 2).starts_with("8") ? "8" : "10";
    // Nine cells right, then the tenth crosses into the next block column (x 19 is 10 there).
    // Each key once, its move waited for before the next: the window gives every key a frame of
    // its own, so none is lost to the frame's flush of the key queue, and a key sent again would
    // move the view twice. Ten seconds are a guard for a loaded machine.
    for (int x = 10; x <= 19; ++x) {
        const std::string view = std::to_string(x == 19 ? 10 : x) + " " + row;
        key("d");
        ASSERT_TRUE(view_reaches({view}, 10s))
            << "expected " << view << ": " << read_game_file("data.kx_ini");
    }
    // The frame on screen once nothing changes any more: two reads 200 ms apart that agree.
    e2e::frame last;
    e2e::wait_until(
        [&] {
            std::this_thread::sleep_for(200ms);
            const e2e::frame now = grab();
            const bool settled = now.pixels == last.pixels;
            last = now;
            return settled;
        },
        5s);
    const auto played = folder_files(game_dir());
    request_close();
    const std::optional<int> status = wait_for_game_exit();
    ASSERT_TRUE(status.has_value() && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << game_stderr();

    // Played again with no display at all.
    const std::filesystem::path replayed = root / "replayed";
    const std::filesystem::path frame_file = root / "last.png";
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY ASAN_OPTIONS=detect_leaks=0 " +
                                std::string(VELMORA_EXE) + " --replay " + recording + " --dir " +
                                replayed.string() + " --frame " + frame_file.string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(folder_files(replayed), played);
    EXPECT_GT(played.size(), 10u);  // the scroll made the game read and write a new column

    int width = 0, height = 0, channels = 0;
    unsigned char* rgb = stbi_load(frame_file.c_str(), &width, &height, &channels, 3);
    ASSERT_NE(rgb, nullptr) << "no PNG at " << frame_file;
    ASSERT_EQ(width, last.width);
    ASSERT_EQ(height, last.height);
    int differing = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = rgb + 3 * (static_cast<size_t>(y) * width + x);
            const e2e::rgb shown = last.at(x, y);
            if (shown.r != p[0] || shown.g != p[1] || shown.b != p[2]) ++differing;
        }
    stbi_image_free(rgb);
    EXPECT_EQ(differing, 0);
}

}  // namespace
