// replay_test.cpp: recordings played again with no display — the committed ones against the
// files their games left, and bad ones refused before anything is written.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/folder_files.h"

namespace {

namespace fs = std::filesystem;

struct outcome {
    int status = -1;
    std::string said;  // stderr
};

class Replay : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/velmora-replay-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }

    // Plays the recording in root/dir with no display; the exit status and stderr.
    outcome replay(const fs::path& recording, const std::string& extra = "") {
        const fs::path said = root_ / "stderr.txt";
        const std::string command =
            "cd " + root_.string() +
            " && env -u DISPLAY -u WAYLAND_DISPLAY " VELMORA_EXE " --replay " + recording.string() +
            " --dir dir " + extra + " 2>" + said.string();
        const int status = std::system(command.c_str());
        outcome result;
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream in(said);
        std::stringstream text;
        text << in.rdbuf();
        result.said = text.str();
        fs::remove(said);
        return result;
    }

    // A recording written into the test's folder.
    fs::path recording(const std::string& text) {
        const fs::path file = root_ / "recording.txt";
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

    fs::path root_;
};

const fs::path committed = fs::path(VELMORA_SOURCE_DIR) / "tests" / "recordings";

// The committed recordings: a first start with clicks, flags, keys and a drag; a resumed world
// scrolled across a block's edge; a recording cut short by a crash in the middle of a line;
// the demo that ./run replays where there is no display.
TEST_F(Replay, EachCommittedRecordingLeavesTheFilesItsGameLeft) {
    for (const char* name : {"first-start", "resume-and-shift", "cut-short", "demo"}) {
        SCOPED_TRACE(name);
        fs::remove_all(root_ / "dir");
        const outcome played = replay(committed / (std::string(name) + ".txt"));
        EXPECT_EQ(played.status, 0) << played.said;
        EXPECT_EQ(folder_files(root_ / "dir"),
                  folder_files(committed / (std::string(name) + ".expected")));
        const bool cut = std::string(name) == "cut-short";
        EXPECT_EQ(played.said.find("was cut short in this line") != std::string::npos, cut)
            << played.said;
    }
}

// A file the recorded game could not read cannot be laid into the folder: the replayed game finds
// it unreadable every time, holds its slot and never writes it, as the recorded game did.
TEST_F(Replay, AFileTheRecordedGameCouldNotReadStaysUnwritten) {
    std::ifstream in(committed / "first-start.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string changed = text.str();
    const std::string missing = "missing 0 0,0.kx_block\n";
    ASSERT_NE(changed.find(missing), std::string::npos);
    changed.replace(changed.find(missing), missing.size(), "unreadable 0 0,0.kx_block\n");

    const outcome played = replay(recording(changed));
    EXPECT_EQ(played.status, 0) << played.said;
    EXPECT_NE(played.said.find("0,0.kx_block"), std::string::npos) << played.said;
    auto expected = folder_files(committed / "first-start.expected");
    expected.erase("0,0.kx_block");
    EXPECT_EQ(folder_files(root_ / "dir"), expected);
}

// The wheel's turns and the arrow keys play again as they were taken: two notches down, then
// the right arrow, leave the view two cells down and one right.
TEST_F(Replay, TheWheelAndTheArrowKeysPlayAgain) {
    std::ifstream in(committed / "first-start.txt", std::ios::binary);
    std::string text, line;
    while (std::getline(in, line) && !line.starts_with("pointer") && !line.starts_with("key"))
        text += line + "\n";
    text += "pointer 2 wheel 100 100 0 -2\nkey 4 down 39\nkey 5 up 39\nclose 8\n";
    const outcome played = replay(recording(text));
    ASSERT_EQ(played.status, 0) << played.said;
    EXPECT_EQ(folder_files(root_ / "dir").at("data.kx_ini"), "10 11\n0 0 50");
}

TEST_F(Replay, TheLastFrameIsWrittenAsAPictureOfTheBoard) {
    const outcome played = replay(committed / "first-start.txt", "--frame last.png");
    ASSERT_EQ(played.status, 0) << played.said;
    std::ifstream png(root_ / "last.png", std::ios::binary);
    std::string head(24, '\0');
    png.read(head.data(), 24);
    ASSERT_EQ(head.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // The width and height, big-endian, in the header chunk.
    auto number = [&](int at) {
        return (static_cast<unsigned char>(head[at]) << 24) |
               (static_cast<unsigned char>(head[at + 1]) << 16) |
               (static_cast<unsigned char>(head[at + 2]) << 8) |
               static_cast<unsigned char>(head[at + 3]);
    };
    EXPECT_EQ(number(16), 270);
    EXPECT_EQ(number(20), 330);
}

TEST_F(Replay, AFolderThatHoldsAnythingIsRefusedAndLeftAlone) {
    fs::create_directory(root_ / "dir");
    std::ofstream(root_ / "dir" / "notes.txt") << "mine";
    const outcome played = replay(committed / "first-start.txt");
    EXPECT_EQ(played.status, 2);
    EXPECT_NE(played.said.find("it is not empty"), std::string::npos) << played.said;
    EXPECT_EQ(folder_files(root_ / "dir"),
              (std::map<std::string, std::string>{{"notes.txt", "mine"}}));
}

struct bad_case {
    const char* name;
    std::string text;
    int line;            // the line the refusal names
    const char* reason;  // part of the refusal
};

const std::string head = "velmora-recording 1\n";
const std::string start = head + "missing 0 data.kx_ini\n";

const bad_case bad_cases[] = {
    {"not a recording", "9 9\n0 0 50\n", 1, "not a Velmora recording"},
    {"unknown line", start + "pointer 1 move 3 4 -\nwiggle 2 3\n", 4, "is not a line"},
    {"a name with a slash", head + "file 0 ../data.kx_ini 9 9\n", 2, "is not the name of a block"},
    {"a name with a backslash", head + "missing 0 ..\\0,0.kx_block\n", 2, "is not the name"},
    {"a name of another file", head + "file 0 .bashrc rm -rf\n", 2, "is not the name"},
    {"a block outside the map", head + "missing 0 99999999999999999999,0.kx_block\n", 2,
     "is not the name"},
    {"a bad escape", head + "file 0 data.kx_ini 9%G9\n", 2, "not well encoded"},
    {"a cut escape", head + "file 0 data.kx_ini 9 9%0\n", 2, "not well encoded"},
    {"a position out of range", start + "pointer 1 down 2147483648 4 left\n", 3, "out of range"},
    {"an unknown button", start + "pointer 1 down 3 4 thumb\n", 3, "no button"},
    {"a wheel without its notches", start + "pointer 1 wheel 3 4 -\n", 3, "its notches"},
    {"a wheel's notches out of range", start + "pointer 1 wheel 3 4 0 2147483648\n", 3,
     "out of range"},
    {"a button with notches", start + "pointer 1 down 3 4 0 1\n", 3, "has a kind, x, y"},
    {"a key code out of range", start + "key 1 down 256\n", 3, "out of range"},
    {"a frame going back", start + "key 5 down 68\nkey 4 up 68\n", 4, "goes back"},
    {"a negative frame", start + "key -1 down 68\n", 3, "a frame number"},
    {"a line after the close", start + "close 3\nkey 3 down 68\n", 4, "can follow the close"},
    {"a file twice", start + "missing 0 data.kx_ini\n", 3, "comes twice"},
    {"empty", "", 0, "is empty"},
};

TEST_F(Replay, ABadRecordingIsRefusedOnOneLineNamingItsLineAndNothingIsWritten) {
    for (const bad_case& c : bad_cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = recording(c.text);
        const outcome played = replay(file);
        EXPECT_EQ(played.status, 2);
        const std::string where =
            c.line > 0 ? file.string() + ":" + std::to_string(c.line) + ": " : file.string() + ": ";
        EXPECT_TRUE(played.said.starts_with("velmora: " + where)) << played.said;
        EXPECT_NE(played.said.find(c.reason), std::string::npos) << played.said;
        EXPECT_EQ(std::count(played.said.begin(), played.said.end(), '\n'), 1) << played.said;
        // Nothing beside the recording itself: no folder made, no file laid anywhere.
        EXPECT_EQ(folder_files(root_),
                  (std::map<std::string, std::string>{{"recording.txt", c.text}}));
    }
}

}  // namespace
