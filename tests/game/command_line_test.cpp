// command_line_test.cpp: what each command line asks for, and the folder a game is played in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/game.h"
#include "tests/start_values.h"

namespace {

struct line_case {
    std::vector<const char*> arguments;  // after the program name
    const char* scale_variable;          // VELMORA_SCALE, or null when unset
    command_line_request request;
    int scale;  // in quarters: 4 is 1x, 6 is 1.5x
    std::string folder;
    std::string error;       // the refusal, word for word
    std::string warning{};   // the line said about a setting left out, word for word
    std::string language{};  // --lang's value
};

const line_case line_cases[] = {
    {{}, nullptr, command_line_request::play, 0, "", ""},
    {{"--help"}, nullptr, command_line_request::help, 0, "", ""},
    {{"--version"}, nullptr, command_line_request::version, 0, "", ""},
    {{"--scale", "3", "--dir", "worlds/a"},
     nullptr,
     command_line_request::play,
     12,
     "worlds/a",
     ""},
    {{"--scale=8", "--dir=b"}, nullptr, command_line_request::play, 32, "b", ""},
    {{"--scale", "1"}, nullptr, command_line_request::play, 4, "", ""},
    // The launcher puts the save folder first; the player's own --dir comes later and wins.
    {{"--dir", "/save", "--dir", "mine"}, nullptr, command_line_request::play, 0, "mine", ""},
    {{"--dir", "--help"}, nullptr, command_line_request::play, 0, "--help", ""},
    // The first of --help, --version or a fault ends the reading.
    {{"--scale", "2", "--version", "--bogus"}, nullptr, command_line_request::version, 8, "", ""},
    {{"--bogus", "--help"}, nullptr, command_line_request::refuse, 0, "", "unknown option --bogus"},
    {{"-h"}, nullptr, command_line_request::refuse, 0, "", "unknown option -h"},
    {{"--help=yes"}, nullptr, command_line_request::refuse, 0, "", "unknown option --help"},
    {{"world"}, nullptr, command_line_request::refuse, 0, "", "unexpected argument world"},
    // Quarter steps, written with a decimal point; trailing zeros are fine.
    {{"--scale", "1.25"}, nullptr, command_line_request::play, 5, "", ""},
    {{"--scale=1.5"}, nullptr, command_line_request::play, 6, "", ""},
    {{"--scale", "2.75"}, nullptr, command_line_request::play, 11, "", ""},
    {{"--scale", "1.50"}, nullptr, command_line_request::play, 6, "", ""},
    {{"--scale", "8.0"}, nullptr, command_line_request::play, 32, "", ""},
    {{}, "1.75", command_line_request::play, 7, "", ""},
    {{"--scale", "0"},
     nullptr,
     command_line_request::refuse,
     0,
     "",
     "--scale 0: the scale must be a number from 1 to 8 in steps of 0.25"},
    {{"--scale", "9"},
     nullptr,
     command_line_request::refuse,
     0,
     "",
     "--scale 9: the scale must be a number from 1 to 8 in steps of 0.25"},
    {{"--scale", "x"},
     nullptr,
     command_line_request::refuse,
     0,
     "",
     "--scale x: the scale must be a number from 1 to 8 in steps of 0.25"},
    {{"--scale=-2"},
     nullptr,
     command_line_request::refuse,
     0,
     "",
     "--scale -2: the scale must be a number from 1 to 8 in steps of 0.25"},
    {{"--scale", "2x"},
     nullptr,
     command_line_request::refuse,
     0,
     "",
     "--scale 2x: the scale must be a number from 1 to 8 in steps of 0.25"},
    {{"--scale", "99999999999"},
     nullptr,
     command_line_request::refuse,
     0,
     "",
     "--scale 99999999999: the scale must be a number from 1 to 8 in steps of 0.25"},
    {{"--scale="},
     nullptr,
     command_line_request::refuse,
     0,
     "",
     "--scale : the scale must be a number from 1 to 8 in steps of 0.25"},
    {{"--scale"}, nullptr, command_line_request::refuse, 0, "", "--scale needs a value"},
    {{"--scale", "1.3"},
     nullptr,
     command_line_request::refuse,
     0,
     "",
     "--scale 1.3: the scale must be a number from 1 to 8 in steps of 0.25"},
    {{"--scale", "8.25"},
     nullptr,
     command_line_request::refuse,
     0,
     "",
     "--scale 8.25: the scale must be a number from 1 to 8 in steps of 0.25"},
    {{"--scale", "1."},
     nullptr,
     command_line_request::refuse,
     0,
     "",
     "--scale 1.: the scale must be a number from 1 to 8 in steps of 0.25"},
    {{"--scale", "0.75"},
     nullptr,
     command_line_request::refuse,
     0,
     "",
     "--scale 0.75: the scale must be a number from 1 to 8 in steps of 0.25"},
    {{"--scale", ".5"},
     nullptr,
     command_line_request::refuse,
     0,
     "",
     "--scale .5: the scale must be a number from 1 to 8 in steps of 0.25"},
    {{"--scale", "1,5"},
     nullptr,
     command_line_request::refuse,
     0,
     "",
     "--scale 1,5: the scale must be a number from 1 to 8 in steps of 0.25"},
    {{"--scale", "1.5.5"},
     nullptr,
     command_line_request::refuse,
     0,
     "",
     "--scale 1.5.5: the scale must be a number from 1 to 8 in steps of 0.25"},
    {{"--scale", "+2"},
     nullptr,
     command_line_request::refuse,
     0,
     "",
     "--scale +2: the scale must be a number from 1 to 8 in steps of 0.25"},
    {{"--scale", "1.2500x"},
     nullptr,
     command_line_request::refuse,
     0,
     "",
     "--scale 1.2500x: the scale must be a number from 1 to 8 in steps of 0.25"},
    {{"--scale", "٣"},
     nullptr,
     command_line_request::refuse,
     0,
     "",
     "--scale ٣: the scale must be a number from 1 to 8 in steps of 0.25"},
    {{"--dir"}, nullptr, command_line_request::refuse, 0, "", "--dir needs a value"},
    {{"--dir="}, nullptr, command_line_request::refuse, 0, "", "--dir needs a folder name"},
    // VELMORA_SCALE stands in for a missing --scale, under the same rule.
    {{}, "4", command_line_request::play, 16, "", ""},
    {{"--scale", "2"}, "x", command_line_request::play, 8, "", ""},
    {{}, "", command_line_request::play, 0, "", ""},
    {{},
     "0",
     command_line_request::play,
     0,
     "",
     "",
     "VELMORA_SCALE=0: the scale must be a number from 1 to 8 in steps of 0.25; the desktop's "
     "scale is taken"},
    {{},
     "9",
     command_line_request::play,
     0,
     "",
     "",
     "VELMORA_SCALE=9: the scale must be a number from 1 to 8 in steps of 0.25; the desktop's "
     "scale is taken"},
    {{},
     "x",
     command_line_request::play,
     0,
     "",
     "",
     "VELMORA_SCALE=x: the scale must be a number from 1 to 8 in steps of 0.25; the desktop's "
     "scale is taken"},
    {{"--help"}, "x", command_line_request::help, 0, "", ""},
    // The language: en or zh, nothing else.
    {{"--lang", "en"}, nullptr, command_line_request::play, 0, "", "", "", "en"},
    {{"--lang=zh", "--dir", "w"}, nullptr, command_line_request::play, 0, "w", "", "", "zh"},
    {{"--lang", "fr"},
     nullptr,
     command_line_request::refuse,
     0,
     "",
     "--lang fr: the language must be en (English) or zh (Chinese)"},
    {{"--lang"}, nullptr, command_line_request::refuse, 0, "", "--lang needs a value"},
    // Recordings: a replay plays in a folder of its own, and only a replay writes a frame.
    {{"--record", "bug.txt", "--scale", "2"}, nullptr, command_line_request::play, 8, "", ""},
    {{"--replay", "bug.txt", "--dir", "d", "--frame", "f.png"},
     nullptr,
     command_line_request::play,
     0,
     "d",
     ""},
    {{"--replay", "bug.txt"},
     nullptr,
     command_line_request::refuse,
     0,
     "",
     "--replay needs --dir DIR, the folder to play it in"},
    {{"--record", "a", "--replay", "b", "--dir", "d"},
     nullptr,
     command_line_request::refuse,
     0,
     "",
     "--record and --replay cannot be used together"},
    {{"--frame", "f.png"},
     nullptr,
     command_line_request::refuse,
     0,
     "",
     "--frame is written by --replay only"},
    {{"--record="}, nullptr, command_line_request::refuse, 0, "", "--record needs a file name"},
    {{"--replay"}, nullptr, command_line_request::refuse, 0, "", "--replay needs a value"},
};

TEST(CommandLine, EachLineAsksForWhatItSays) {
    for (const line_case& c : line_cases) {
        std::vector<const char*> argv{"velmora"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        std::string shown;
        for (const char* a : c.arguments) shown += std::string(a) + " ";
        SCOPED_TRACE("velmora " + shown +
                     "VELMORA_SCALE=" + (c.scale_variable ? c.scale_variable : "(unset)"));
        const command_line line =
            read_command_line(static_cast<int>(argv.size()), argv.data(), c.scale_variable);
        EXPECT_EQ(line.request, c.request);
        EXPECT_EQ(line.error, c.error);
        EXPECT_EQ(line.warning, c.warning);
        if (c.request != command_line_request::refuse) {
            EXPECT_EQ(line.options.language, c.language);
            EXPECT_EQ(line.options.scale.quarters, c.scale);
            EXPECT_FALSE(line.options.scale.pixelated);
            EXPECT_EQ(line.options.folder, c.folder);
        }
    }
}

TEST(CommandLine, PixelatedAsksForTheOldLookAtAnyScaleAndTakesNoValue) {
    const char* pixelated[] = {"velmora", "--pixelated", "--scale", "3"};
    const command_line line = read_command_line(4, pixelated, nullptr);
    EXPECT_EQ(line.request, command_line_request::play);
    EXPECT_TRUE(line.options.scale.pixelated);
    EXPECT_EQ(line.options.scale.quarters, 12);
    const char* valued[] = {"velmora", "--pixelated=yes"};
    EXPECT_EQ(read_command_line(2, valued, nullptr).error, "unknown option --pixelated");
}

struct contrast_case {
    std::vector<const char*> arguments;  // after the program name
    bool high_contrast;
    std::string error;  // the refusal, word for word
};

const contrast_case contrast_cases[] = {
    {{}, false, ""},
    {{"--contrast", "high"}, true, ""},
    {{"--contrast=high", "--scale", "2"}, true, ""},
    {{"--contrast", "normal"}, false, ""},
    // A later --contrast wins.
    {{"--contrast", "high", "--contrast=normal"}, false, ""},
    {{"--replay", "r.txt", "--dir", "d", "--contrast", "high"}, true, ""},
    {{"--contrast", "High"}, false, "--contrast High: high or normal"},
    {{"--contrast="}, false, "--contrast : high or normal"},
    {{"--contrast"}, false, "--contrast needs a value"},
};

TEST(CommandLine, ContrastAsksForTheHighContrastLookOrTheGamesOwn) {
    for (const contrast_case& c : contrast_cases) {
        std::vector<const char*> argv{"velmora"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        std::string shown;
        for (const char* a : c.arguments) shown += std::string(a) + " ";
        SCOPED_TRACE("velmora " + shown);
        const command_line line =
            read_command_line(static_cast<int>(argv.size()), argv.data(), nullptr);
        EXPECT_EQ(line.error, c.error);
        EXPECT_EQ(line.request,
                  c.error.empty() ? command_line_request::play : command_line_request::refuse);
        if (c.error.empty()) {
            EXPECT_EQ(line.options.high_contrast, c.high_contrast);
        }
    }
}

TEST(CommandLine, AnswersOnTheRightStreamWithTheRightStatus) {
    command_line line;
    line.request = command_line_request::help;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(answer_command_line(line), 0);
    EXPECT_TRUE(testing::internal::GetCapturedStderr().empty());
    EXPECT_TRUE(testing::internal::GetCapturedStdout().starts_with(
        "Usage: velmora [--scale N] [--pixelated] [--lang en|zh] [--dir DIR] [--record FILE]\n"));

    // The help names the controls and the scoring rules.
    line.request = command_line_request::help;
    testing::internal::CaptureStdout();
    answer_command_line(line);
    const std::string help = testing::internal::GetCapturedStdout();
    for (const char* words :
         {"left click opens a cell, right click flags it", "W, A, S, D and the arrow keys",
          "mouse wheel", "you start with 50", "opening a mine costs 25", "flagging a mine earns 3",
          "flagging a safe cell costs 30", "--lang L"})
        EXPECT_NE(help.find(words), std::string::npos) << words;

    line.request = command_line_request::version;
    testing::internal::CaptureStdout();
    EXPECT_EQ(answer_command_line(line), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "velmora " VELMORA_VERSION "\n");

    line.request = command_line_request::refuse;
    line.error = "unknown option --bogus";
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(answer_command_line(line), 2);
    EXPECT_TRUE(testing::internal::GetCapturedStdout().empty());
    EXPECT_TRUE(testing::internal::GetCapturedStderr().starts_with(
        "velmora: unknown option --bogus\nUsage: velmora [--scale N] [--pixelated] [--lang en|zh] "
        "[--dir DIR] [--record FILE]\n"));
}

// The locale's names as the C library and Windows give them, and what each speaks.
TEST(Language, ChineseForZhAndForALocaleThatNamesNoLanguageEnglishForEveryOther) {
    const struct {
        const char* name;
        language speaks;
    } cases[] = {
        {"zh_CN.UTF-8", language::chinese},
        {"zh_TW.Big5", language::chinese},
        {"zh", language::chinese},
        {"zh-CN", language::chinese},
        {"ZH-hans", language::chinese},
        {"zh@pinyin", language::chinese},
        {"", language::chinese},
        {"C", language::chinese},
        {"POSIX", language::chinese},
        {"C.UTF-8", language::chinese},
        {"en_US.UTF-8", language::english},
        {"en-GB", language::english},
        {"de_DE.UTF-8", language::english},
        {"ja", language::english},
        {"zu_ZA", language::english},
        {"zhx", language::english},
        {"Chinese", language::english},
        {"c", language::english},
    };
    for (const auto& c : cases) EXPECT_EQ(language_of(c.name), c.speaks) << '"' << c.name << '"';
}

TEST(Language, TheOptionOverTheVariableOverTheSystemAndABadVariableIsSaidAndLeftOut) {
    const struct {
        const char* option;
        const char* variable;  // VELMORA_LANG, or null when unset
        const char* system;
        language speaks;
        bool said;  // a line on stderr
    } cases[] = {
        {"", nullptr, "en_US.UTF-8", language::english, false},
        {"", nullptr, "C", language::chinese, false},
        {"", "zh", "en_US.UTF-8", language::chinese, false},
        {"", "en", "zh_CN.UTF-8", language::english, false},
        {"", "", "en_US.UTF-8", language::english, false},
        {"zh", "en", "en_US.UTF-8", language::chinese, false},
        {"en", "zh", "zh_CN.UTF-8", language::english, false},
        {"", "fr", "zh_CN.UTF-8", language::chinese, true},
        {"", "english", "de_DE", language::english, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " / " + (c.variable ? c.variable : "(unset)") + " / " +
                     c.system);
        testing::internal::CaptureStderr();
        EXPECT_EQ(choose_language(c.option, c.variable, c.system), c.speaks);
        const std::string said = testing::internal::GetCapturedStderr();
        if (c.said)
            EXPECT_EQ(said, "velmora: VELMORA_LANG=" + std::string(c.variable) +
                                ": the language must be en (English) or zh (Chinese); the "
                                "system's language is taken\n");
        else
            EXPECT_EQ(said, "");
    }
}

// Each test comes back to the working directory it started in.
class GameFolder : public testing::Test {
  protected:
    void SetUp() override {
        start_ = std::filesystem::current_path();
        char pattern[] = "/tmp/velmora-folder-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        std::filesystem::current_path(start_);
        std::filesystem::remove_all(root_);
    }
    std::filesystem::path start_;
    std::filesystem::path root_;
};

TEST_F(GameFolder, AMissingFolderIsMadeAndEntered) {
    const std::filesystem::path folder = root_ / "worlds" / "second";
    ASSERT_TRUE(enter_game_folder(folder.string(), false));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(), folder));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(GameFolder, AnEmptyNameStaysInTheWorkingDirectory) {
    std::filesystem::current_path(root_);
    ASSERT_TRUE(enter_game_folder("", false));
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(), root_));
}

TEST_F(GameFolder, AFileInTheWayIsRefusedAndNothingMoves) {
    std::ofstream(root_ / "taken") << "not a folder";
    std::filesystem::current_path(root_);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(enter_game_folder((root_ / "taken" / "world").string(), false));
    EXPECT_FALSE(enter_game_folder((root_ / "taken").string(), false));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(said.starts_with("velmora: cannot play in " + (root_ / "taken").string()));
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(), root_));
}

TEST_F(GameFolder, AReplayTakesOnlyAMissingOrEmptyFolder) {
    std::filesystem::current_path(root_);
    const std::filesystem::path empty = root_ / "empty";
    std::filesystem::create_directory(empty);
    ASSERT_TRUE(enter_game_folder(empty.string(), true));
    ASSERT_TRUE(enter_game_folder((root_ / "new").string(), true));

    const std::filesystem::path played = root_ / "played";
    std::filesystem::create_directory(played);
    std::ofstream(played / "data.kx_ini") << start_progress();
    std::filesystem::current_path(root_);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(enter_game_folder(played.string(), true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "velmora: cannot replay in " + played.string() + ": it is not empty\n");
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(), root_));
}

}  // namespace

namespace {

struct map_case {
    std::vector<const char*> arguments;
    const char* scale_variable;
    command_line_request request;
    std::string map;
    int map_size;
    std::string error;
};

const map_case map_cases[] = {
    {{"--map", "w.png"}, nullptr, command_line_request::play, "w.png", 0, ""},
    {{"--map=w.png", "--map-size=512", "--dir", "a"},
     nullptr,
     command_line_request::play,
     "w.png",
     512,
     ""},
    {{"--map", "w.png", "--map-size", "1"}, nullptr, command_line_request::play, "w.png", 1, ""},
    {{"--map", "w.png", "--map-size", "8192"},
     nullptr,
     command_line_request::play,
     "w.png",
     8192,
     ""},
    // The map takes no look from the environment: a bad VELMORA_SCALE does not stop it.
    {{"--map", "w.png"}, "banana", command_line_request::play, "w.png", 0, ""},
    {{"--map"}, nullptr, command_line_request::refuse, "", 0, "--map needs a value"},
    {{"--map="}, nullptr, command_line_request::refuse, "", 0, "--map needs a file name"},
    {{"--map-size", "64"},
     nullptr,
     command_line_request::refuse,
     "",
     0,
     "--map-size is the size of --map's picture only"},
    {{"--map", "w.png", "--map-size", "0"},
     nullptr,
     command_line_request::refuse,
     "",
     0,
     "--map-size 0: the size must be a whole number of pixels from 1 to 8192"},
    {{"--map", "w.png", "--map-size", "8193"},
     nullptr,
     command_line_request::refuse,
     "",
     0,
     "--map-size 8193: the size must be a whole number of pixels from 1 to 8192"},
    {{"--map", "w.png", "--map-size", "2x"},
     nullptr,
     command_line_request::refuse,
     "",
     0,
     "--map-size 2x: the size must be a whole number of pixels from 1 to 8192"},
    {{"--map", "w.png", "--map-size", "-5"},
     nullptr,
     command_line_request::refuse,
     "",
     0,
     "--map-size -5: the size must be a whole number of pixels from 1 to 8192"},
    {{"--map", "w.png", "--record", "r.txt"},
     nullptr,
     command_line_request::refuse,
     "",
     0,
     "--map goes with --map-size and --dir only"},
    {{"--map", "w.png", "--replay", "r.txt", "--dir", "d"},
     nullptr,
     command_line_request::refuse,
     "",
     0,
     "--map goes with --map-size and --dir only"},
    {{"--map", "w.png", "--scale", "2"},
     nullptr,
     command_line_request::refuse,
     "",
     0,
     "--map goes with --map-size and --dir only"},
    {{"--map", "w.png", "--pixelated"},
     nullptr,
     command_line_request::refuse,
     "",
     0,
     "--map goes with --map-size and --dir only"},
};

}  // namespace

TEST(command_line, map_options_are_read_or_refused) {
    for (const map_case& c : map_cases) {
        std::vector<const char*> argv{"velmora"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const command_line line =
            read_command_line(static_cast<int>(argv.size()), argv.data(), c.scale_variable);
        const std::string shown = c.arguments.empty() ? "" : c.arguments.front();
        EXPECT_EQ(line.request, c.request) << shown << " " << c.error;
        EXPECT_EQ(line.error, c.error) << shown;
        if (c.request == command_line_request::play) {
            EXPECT_EQ(line.options.map, c.map);
            EXPECT_EQ(line.options.map_size, c.map_size);
        }
    }
}
