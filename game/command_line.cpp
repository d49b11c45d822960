// command_line.cpp: what the player asks for when starting the game, read in one place.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "game/game.h"

namespace {

using kit::largest_scale;

// Where the game plays without --dir: on Linux the launcher names the save folder; on Windows
// the exe is started directly, in its own folder when double-clicked.
#ifdef _WIN32
#define DEFAULT_FOLDER "the folder velmora.exe is started in"
#else
#define DEFAULT_FOLDER "the save folder,\n              ${XDG_DATA_HOME:-~/.local/share}/velmora"
#endif

constexpr const char* usage =
    "Usage: velmora [--scale N] [--dir DIR] [--record FILE]\n"
    "       velmora --replay FILE --dir DIR [--frame PNG]\n"
    "       velmora --help | --version\n"
    "Velmora, a minesweeper on a map without edges.\n"
    "  --scale N   show each pixel of the game as N x N screen pixels, N from 1 to 8\n"
    "              (default: VELMORA_SCALE=N if set, else the desktop's own scale)\n"
    "  --dir DIR   play the world kept in DIR, made if missing (default: " DEFAULT_FOLDER
    ")\n"
    "  --record FILE  also write a recording of this game to FILE, for a bug report\n"
    "  --replay FILE  play a recording again, with no window, in DIR (missing or empty)\n"
    "  --frame PNG    with --replay: write the last frame to PNG\n"
    "  --help      print this help and exit\n"
    "  --version   print the version and exit\n";

// A scale is a whole number from 1 to 8, digits only; 0 when the text is anything else.
int scale_from(std::string_view text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc{} || stop != end) return 0;
    return value >= 1 && value <= largest_scale ? value : 0;
}

command_line refused(std::string error) {
    command_line line;
    line.request = command_line_request::refuse;
    line.error = std::move(error);
    return line;
}

}  // namespace

command_line read_command_line(int argc, const char* const* argv, const char* scale_variable) {
    command_line line;
    bool scale_given = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--help") {
            line.request = command_line_request::help;
            return line;
        }
        if (argument == "--version") {
            line.request = command_line_request::version;
            return line;
        }
        // --scale N and --dir DIR, also written --scale=N and --dir=DIR.
        std::string_view name = argument;
        std::string_view value;
        bool has_value = false;
        if (const size_t equals = argument.find('=');
            argument.starts_with("--") && equals > 2 && equals != std::string_view::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
            has_value = true;
        }
        if (name != "--scale" && name != "--dir" && name != "--record" && name != "--replay" &&
            name != "--frame") {
            if (argument.starts_with("-")) return refused("unknown option " + std::string(name));
            return refused("unexpected argument " + std::string(argument));
        }
        if (!has_value) {
            if (i + 1 == argc) return refused(std::string(name) + " needs a value");
            value = argv[++i];
        }
        if (name == "--scale") {
            line.options.scale = value.empty() ? 0 : scale_from(value);
            if (line.options.scale == 0)
                return refused("--scale " + std::string(value) +
                               ": the scale must be a whole number from 1 to 8");
            scale_given = true;
        } else if (name == "--dir") {
            if (value.empty()) return refused("--dir needs a folder name");
            line.options.folder = std::string(value);  // a later --dir wins
        } else {
            if (value.empty()) return refused(std::string(name) + " needs a file name");
            std::string& file = name == "--record"   ? line.options.record
                                : name == "--replay" ? line.options.replay
                                                     : line.options.frame;
            file = std::string(value);
        }
    }
    if (!line.options.replay.empty() && !line.options.record.empty())
        return refused("--record and --replay cannot be used together");
    if (!line.options.replay.empty() && line.options.folder.empty())
        return refused("--replay needs --dir DIR, the folder to play it in");
    if (!line.options.frame.empty() && line.options.replay.empty())
        return refused("--frame is written by --replay only");
    // An empty variable counts as unset, as the shell's VELMORA_SCALE= leaves it.
    if (!scale_given && scale_variable != nullptr && *scale_variable != '\0') {
        line.options.scale = scale_from(scale_variable);
        if (line.options.scale == 0)
            return refused("VELMORA_SCALE=" + std::string(scale_variable) +
                           ": the scale must be a whole number from 1 to 8");
    }
    return line;
}

int answer_command_line(const command_line& line) {
    switch (line.request) {
        case command_line_request::help:
            std::fputs(usage, stdout);
            return 0;
        case command_line_request::version:
            std::printf("velmora %s\n", VELMORA_VERSION);
            return 0;
        case command_line_request::refuse:
            std::fprintf(stderr, "velmora: %s\n%s", line.error.c_str(), usage);
            return 2;
        case command_line_request::play:
            break;
    }
    return 0;
}

bool enter_game_folder(const std::string& folder, bool must_be_empty) {
    if (folder.empty()) return true;
    std::error_code error;
    if (must_be_empty && std::filesystem::exists(folder, error) &&
        !std::filesystem::is_empty(folder, error)) {
        std::fprintf(stderr, "velmora: cannot replay in %s: it is not empty\n", folder.c_str());
        return false;
    }
    std::filesystem::create_directories(folder, error);
    if (!error) std::filesystem::current_path(folder, error);
    if (error) {
        std::fprintf(stderr, "velmora: cannot play in %s: %s\n", folder.c_str(),
                     error.message().c_str());
        return false;
    }
    return true;
}
