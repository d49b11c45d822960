// command_line.cpp: what the player asks for when starting the game, read in one place.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "game/game.h"
#include "kit/system_files.h"

namespace {

// The help, around the system's words for where the game plays without --dir.
constexpr const char* usage_head =
    "Usage: velmora [--scale N] [--pixelated] [--lang en|zh] [--dir DIR] [--record FILE]\n"
    "       velmora --replay FILE --dir DIR [--frame PNG] [--scale N]\n"
    "       velmora --map PNG [--map-size N] [--dir DIR]\n"
    "       velmora --export ZIP [--dir DIR]\n"
    "       velmora --import ZIP [--yes] [--dir DIR]\n"
    "       velmora --help | --version\n"
    "Velmora, a minesweeper on a map without edges.\n"
    "  --scale N   draw the game N times its size, N from 1 to 8 in steps of 0.25\n"
    "              (default: VELMORA_SCALE=N if set, else the desktop's own scale)\n"
    "  --pixelated draw the game at its own size and show each pixel as a block\n"
    "              of the scale rounded down to a whole number\n"
    "  --contrast high|normal  the high-contrast look, or the game's own (default: the\n"
    "              system's high-contrast setting where it has one, else the game's own)\n"
    "  --lang L    speak English (en) or Chinese (zh) (default: VELMORA_LANG=L if set,\n"
    "              else the locale's language: Chinese for zh and C, English for others)\n"
    "  --dir DIR   play the world kept in DIR, made if missing (default: ";
// Opens with the parenthesis that closes the "(default: " at the end of usage_head. The limits
// quoted in this text, such as 8192 pixels for a map side, are plain words and not built from
// constants, so a change to map_largest_side or kit::largest_quarters needs a change here too.
constexpr const char* usage_tail =
    ")\n"
    "  --record FILE  also write a recording of this game to FILE, for a bug report\n"
    "  --replay FILE  play a recording again, with no window, in DIR (missing or empty)\n"
    "  --frame PNG    with --replay: write the last frame to PNG, at the scale\n"
    "  --map PNG      write a map of the world in DIR to PNG and exit: one pixel a cell\n"
    "                 in the board's colours, the view ringed in white, blocks never made\n"
    "                 transparent. A large world takes k x k cells a pixel, k the smallest\n"
    "                 whole number that keeps both sides within 8192 pixels and the picture\n"
    "                 within 4 pixels a cell of the blocks mapped (or a megapixel if more)\n"
    "  --map-size N   with --map: both sides within N pixels (1 to 8192) by the same rule,\n"
    "                 and a world that fits drawn p x p pixels a cell, p as large as fits\n"
    "  --export ZIP   write the world in DIR to ZIP and exit: its world files (the\n"
    "                 progress file and the block files) at the zip's top, as the\n"
    "                 page's Export world writes them\n"
    "  --import ZIP   put the world of ZIP in place of the world in DIR and exit, all\n"
    "                 or nothing, as the page's Import world takes it: world files at\n"
    "                 the zip's top or in one folder, the game's own journal and\n"
    "                 temporary files left out; a link, a name outside the folder, a\n"
    "                 file over 64 KiB or a damaged zip refuses it with nothing written.\n"
    "                 Over a world it asks first on a terminal, and without one it\n"
    "                 refuses unless given --yes. Both refuse while a game plays in DIR\n"
    "  --yes          with --import: replace the world in DIR without asking\n"
    "  --help      print this help and exit\n"
    "  --version   print the version and exit\n"
    "Controls: left click opens a cell, right click flags it; a drag with any button\n"
    "  moves the view by whole cells, as do W, A, S, D and the arrow keys by one cell\n"
    "  and the mouse wheel by one cell a notch (Shift or a sideways wheel: sideways);\n"
    "  Ctrl+plus and Ctrl+minus step the scale by a quarter, Ctrl+0 goes back.\n"
    "Scoring: you start with 50; opening a mine costs 25, flagging a mine earns 3,\n"
    "  flagging a safe cell costs 30. There is no end: every move is saved at once.\n"
    "Exit status: 0 done; 1 the world, a file or a zip could not be read or written, a\n"
    "  game is running in DIR, or an import was refused or not agreed to; 2 a wrong\n"
    "  command line (and --map's picture asked into the world's folder).\n";

// The middle piece is made a std::string because two C strings cannot be joined with a plus.
std::string usage() {
    return usage_head + std::string(kit::default_folder_words) + usage_tail;
}

// A scale from 1 to 8 in steps of a quarter, written in digits with at most one decimal
// point ("2", "1.5", "2.75", "1.50"), in quarters; 0 when the text is anything else.
int scale_from(std::string_view text) {
    // Without a point, find gives npos and substr(0, npos) takes the whole text. "2.75" splits
    // into "2" and "75", and the result is 2 * kit::quarters_1x + 3.
    const size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    // The test for npos is needed because npos + 1 wraps to 0, which would make the fraction of
    // "2" the whole text again.
    std::string_view fraction =
        point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    // "2." is refused here, since further down an empty fraction means that none was written.
    if (point != std::string_view::npos && fraction.empty()) return 0;
    int value = 0;
    const char* end = whole.data() + whole.size();
    // from_chars takes no leading space or plus sign and reports a number too large for an int as
    // an error. It stops at the first character that is not a digit, so comparing stop with end
    // refuses "2x". A minus sign does parse, and the range check below turns it away.
    const auto [stop, error] = std::from_chars(whole.data(), end, value);
    if (whole.empty() || error != std::errc{} || stop != end) return 0;
    // Only the first point splits the text, so "1.5.0" arrives with the fraction "5.0" and is
    // refused here.
    if (fraction.find_first_not_of("0123456789") != std::string_view::npos) return 0;
    while (fraction.ends_with('0')) fraction.remove_suffix(1);
    // Trailing zeros are gone by now, so "1.5" and "1.50" both arrive as "5", two quarters, and
    // "2.00" arrives with nothing left and keeps 0.
    int quarter = 0;
    if (fraction == "25")
        quarter = 1;
    else if (fraction == "5")
        quarter = 2;
    else if (fraction == "75")
        quarter = 3;
    else if (!fraction.empty())
        return 0;
    // Bounding the whole part first keeps the multiplication below from overflowing on a huge
    // number.
    if (value < 1 || value > kit::largest_quarters / kit::quarters_1x) return 0;
    const int quarters = value * kit::quarters_1x + quarter;
    // The whole part alone can be at the limit and the fraction still carry it over: with the
    // help's limit of 8, "8" passes and "8.25" falls here.
    return quarters <= kit::largest_quarters ? quarters : 0;
}

// A map side from 1 to map_largest_side pixels, in plain digits; 0 for anything else.
int map_size_from(std::string_view text) {
    // As 0 is never a valid side, it can stand for a refusal here, and for "not given" in
    // read_command_line's checks of map_size.
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc{} || stop != end) return 0;
    return value >= 1 && value <= map_largest_side ? value : 0;
}

// Both rules start with a colon because the caller puts the setting and its value in front. They
// serve the option's refusal as well as the message about the environment variable.
constexpr const char* scale_rule = ": the scale must be a number from 1 to 8 in steps of 0.25";
constexpr const char* language_rule = ": the language must be en (English) or zh (Chinese)";

// Starts from a fresh command_line, so options read before the error are dropped. The text carries
// no program name and no line end; answer_command_line adds both.
command_line refused(std::string error) {
    command_line line;
    line.request = command_line_request::refuse;
    line.error = std::move(error);
    return line;
}

}  // namespace

// Reads the arguments once from left to right, then checks which options go together, and looks at
// scale_variable last. The first --help, --version or error ends the reading, so "--help --bogus"
// gives the help and "--bogus --help" a refusal. A repeated option overwrites the earlier value.
// scale_variable may be null.
command_line read_command_line(int argc, const char* const* argv, const char* scale_variable) {
    command_line line;
    // True only when --scale itself was typed. The checks for --export, --import and --map refuse
    // it then, and the variable is not consulted.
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
        // --scale N, --contrast C and --dir DIR, also written --scale=N and so on.
        std::string_view name = argument;
        std::string_view value;
        // Kept apart from value because "--scale=" does have a value, an empty one. Testing
        // value.empty() instead would make it swallow the next argument.
        bool has_value = false;
        // The first equals sign splits, so "--dir=a=b" names the folder "a=b". At least one
        // character must stand between the dashes and the sign; "--=x" stays whole and is refused
        // as unknown.
        if (const size_t equals = argument.find('=');
            argument.starts_with("--") && equals > 2 && equals != std::string_view::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
            has_value = true;
        }
        // Options without a value are compared with the whole argument, so "--pixelated=1" does
        // not match and ends as an unknown option.
        if (argument == "--pixelated") {
            line.options.scale.pixelated = true;
            continue;
        }
        if (argument == "--yes") {
            line.options.yes = true;
            continue;
        }
        // This comes before a value is fetched, so a mistyped last option is called unknown and
        // not short of a value. A new option with a value must be added here and given its own
        // branch below: the last branch takes every remaining name for a file option, and what
        // matches none of its names is stored as the frame.
        if (name != "--scale" && name != "--dir" && name != "--record" && name != "--replay" &&
            name != "--frame" && name != "--map" && name != "--map-size" && name != "--contrast" &&
            name != "--lang" && name != "--export" && name != "--import") {
            if (argument.starts_with("-")) return refused("unknown option " + std::string(name));
            return refused("unexpected argument " + std::string(argument));
        }
        if (!has_value) {
            if (i + 1 == argc) return refused(std::string(name) + " needs a value");
            // Advancing i here keeps the loop from reading the value again as an option.
            value = argv[++i];
        }
        if (name == "--scale") {
            line.options.scale.quarters = scale_from(value);
            if (line.options.scale.quarters == 0)
                return refused("--scale " + std::string(value) + scale_rule);
            scale_given = true;
        } else if (name == "--map-size") {
            line.options.map_size = map_size_from(value);
            if (line.options.map_size == 0)
                return refused("--map-size " + std::string(value) +
                               ": the size must be a whole number of pixels from 1 to 8192");
        } else if (name == "--contrast") {
            if (value != "high" && value != "normal")
                return refused("--contrast " + std::string(value) + ": high or normal");
            line.options.high_contrast = value == "high";  // a later --contrast wins
        } else if (name == "--lang") {
            if (value != "en" && value != "zh")
                return refused("--lang " + std::string(value) + language_rule);
            line.options.language = std::string(value);
        } else if (name == "--dir") {
            // An empty folder name means "not given" to the --replay check below and to
            // enter_game_folder, so it cannot be let in as a value.
            if (value.empty()) return refused("--dir needs a folder name");
            line.options.folder = std::string(value);  // a later --dir wins
        } else {
            if (value.empty()) return refused(std::string(name) + " needs a file name");
            // The reference picks the field that the name belongs to. The checks after the loop
            // tell by an empty string that an option was not given, which is why an empty file
            // name is refused above.
            std::string& file = name == "--record"   ? line.options.record
                                : name == "--replay" ? line.options.replay
                                : name == "--map"    ? line.options.map
                                : name == "--export" ? line.options.export_zip
                                : name == "--import" ? line.options.import_zip
                                                     : line.options.frame;
            file = std::string(value);
        }
    }
    // Combinations are checked only after the loop, so the order in which options were typed does
    // not matter. The first conflict found is the one reported.
    if (!line.options.replay.empty() && !line.options.record.empty())
        return refused("--record and --replay cannot be used together");
    // With an empty name enter_game_folder returns before it tests whether the folder is empty, so
    // a replay has to name one.
    if (!line.options.replay.empty() && line.options.folder.empty())
        return refused("--replay needs --dir DIR, the folder to play it in");
    if (!line.options.frame.empty() && line.options.replay.empty())
        return refused("--frame is written by --replay only");
    if (line.options.yes && line.options.import_zip.empty())
        return refused("--yes answers --import's question only");
    if (!line.options.export_zip.empty() || !line.options.import_zip.empty()) {
        // A world moved as files alone: nothing of a game's play, look or map goes with it.
        if (!line.options.export_zip.empty() && !line.options.import_zip.empty())
            return refused("--export and --import cannot be used together");
        if (!line.options.record.empty() || !line.options.replay.empty() ||
            !line.options.frame.empty() || !line.options.map.empty() ||
            line.options.map_size != 0 || scale_given || line.options.scale.pixelated)
            return refused(line.options.export_zip.empty()
                               ? "--import goes with --yes and --dir only"
                               : "--export goes with --dir only");
        // Returning here, as --map does below, skips the scale variable, so a bad VELMORA_SCALE
        // gives no warning when no game is drawn.
        return line;
    }
    // This stands after the block for zips, so "--export w.zip --map-size 5" is told what --export
    // goes with.
    if (line.options.map_size != 0 && line.options.map.empty())
        return refused("--map-size is the size of --map's picture only");
    if (!line.options.map.empty()) {
        // A map is drawn from the files alone: nothing of a game's play or look goes with it.
        if (!line.options.record.empty() || !line.options.replay.empty() ||
            !line.options.frame.empty() || scale_given || line.options.scale.pixelated)
            return refused("--map goes with --map-size and --dir only");
        return line;
    }
    // An empty variable counts as unset, as the shell's VELMORA_SCALE= leaves it.
    if (!scale_given && scale_variable != nullptr && *scale_variable != '\0') {
        // A value that cannot be read leaves 0 in quarters and sets a warning, while the request
        // is not turned into a refusal. A replay comes through here too.
        line.options.scale.quarters = scale_from(scale_variable);
        // A setting left in a shell's profile must not keep the game from starting.
        if (line.options.scale.quarters == 0)
            line.warning = "VELMORA_SCALE=" + std::string(scale_variable) + scale_rule +
                           "; the desktop's scale is taken";
    }
    return line;
}

// Gives the exit status the help promises: 0 for help and version, 2 for a wrong command line. A
// request to play also gives 0 and prints nothing, so the caller must look at line.request to know
// whether to go on. line.warning is not printed here.
int answer_command_line(const command_line& line) {
    switch (line.request) {
        case command_line_request::help:
            std::fputs(usage().c_str(), stdout);
            return 0;
        case command_line_request::version:
            std::printf("velmora %s\n", VELMORA_VERSION);
            return 0;
        case command_line_request::refuse:
            std::fprintf(stderr, "velmora: %s\n%s", line.error.c_str(), usage().c_str());
            return 2;
        case command_line_request::play:
            break;
    }
    return 0;
}

// Takes a locale name such as "zh_CN.UTF-8". The names of the plain C locale, "C.UTF-8" among
// them, and an empty name count as Chinese.
language language_of(std::string_view name) {
    if (name.empty() || name == "C" || name == "POSIX" || name.starts_with("C.") ||
        name.starts_with("C@"))
        return language::chinese;
    // The length is tested first because indexing a string_view does no bounds check.
    const bool zh = name.size() >= 2 && (name[0] == 'z' || name[0] == 'Z') &&
                    (name[1] == 'h' || name[1] == 'H');
    // After the two letters the name must end or go on with a separator, so "zh-TW" is Chinese and
    // "zho" is English. The test for length 2 must stay first, since it keeps name[2] from being
    // read past the end.
    if (zh &&
        (name.size() == 2 || std::string_view("_-.@").find(name[2]) != std::string_view::npos))
        return language::chinese;
    return language::english;
}

// The option wins over the variable, and the variable over the system's locale name.
language choose_language(const std::string& option, const char* language_variable,
                         const std::string& system_name) {
    // read_command_line lets only "en" and "zh" through, so anything but "en" is Chinese here. A
    // third language would need a change in both places.
    if (!option.empty()) return option == "en" ? language::english : language::chinese;
    // The variable must be exactly "en" or "zh": "zh_CN" gets the message below and the system's
    // name decides. A null or empty variable is passed over silently.
    if (language_variable != nullptr && *language_variable != '\0') {
        const std::string_view value = language_variable;
        if (value == "en") return language::english;
        if (value == "zh") return language::chinese;
        std::fprintf(stderr, "velmora: VELMORA_LANG=%s%s; the system's language is taken\n",
                     language_variable, language_rule);
    }
    return language_of(system_name);
}

// On success the folder has become the working directory of the whole process, so relative paths
// used afterwards start from it. On failure the reason has already been printed to stderr.
bool enter_game_folder(const std::string& folder, bool must_be_empty) {
    if (folder.empty()) return true;
    std::error_code error;
    // A missing folder passes, as it is made below. When is_empty cannot look inside it gives
    // false, so such a folder is refused as well.
    if (must_be_empty && std::filesystem::exists(folder, error) &&
        !std::filesystem::is_empty(folder, error)) {
        std::fprintf(stderr, "velmora: cannot replay in %s: it is not empty\n", folder.c_str());
        return false;
    }
    // Makes missing parents too, and a folder that already exists is no error. The call also
    // clears whatever the checks above left in error.
    std::filesystem::create_directories(folder, error);
    // The move is tried only after the folder is there, so the message below gives the first cause
    // of failure.
    if (!error) std::filesystem::current_path(folder, error);
    if (error) {
        std::fprintf(stderr, "velmora: cannot play in %s: %s\n", folder.c_str(),
                     error.message().c_str());
        return false;
    }
    return true;
}
