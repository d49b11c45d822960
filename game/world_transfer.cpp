// world_transfer.cpp: velmora --export and --import, a world as a zip in the page's format, so
// that it moves between the desktop and the browser.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "game/game.h"
#include "game/world_zip.h"
#include "kit/system_files.h"
#include "world/file_names.h"

namespace fs = std::filesystem;

namespace {

// The world files in the working directory, in the order of their names (the page's order).
std::vector<std::string> world_files_here() {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(".", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code kind;
        if (is_world_file_name(name) && fs::is_regular_file(it->symlink_status(kind)))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The folder the command works on (made when `make` and missing), entered and locked against a
// game, with what an earlier import left unfinished finished; 0, or the exit status after the
// line on stderr that says why not.
int take_folder(const std::string& where, const char* doing, bool make) {
    std::error_code error;
    if (make) fs::create_directories(fs::u8path(where), error);
    if (!error) fs::current_path(fs::u8path(where), error);
    if (error) {
        std::fprintf(stderr, "velmora: not %s: %s: %s\n", doing, where.c_str(),
                     error.message().c_str());
        return 1;
    }
    if (!kit::lock_working_directory()) {
        std::fprintf(stderr, "velmora: not %s: a game is running in %s; close it first\n", doing,
                     where.c_str());
        return 1;
    }
    if (const std::string failed = kit::fs_finish_import(); !failed.empty()) {
        std::fprintf(stderr, "velmora: not %s: an earlier import into %s cannot be finished: %s\n",
                     doing, where.c_str(), failed.c_str());
        return 1;
    }
    return 0;
}

// The player's answer to the question, on a terminal; false without one.
bool player_agrees(const std::string& question) {
    std::fputs(question.c_str(), stderr);
    std::fflush(stderr);
    std::string answer;
    if (!std::getline(std::cin, answer)) return false;
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
}

// The names, ten at most, and how many more.
std::string joined(const std::vector<std::string>& names) {
    constexpr size_t most = 10;
    std::string text;
    for (size_t i = 0; i < names.size() && i < most; ++i) text += (i ? ", " : "") + names[i];
    if (names.size() > most) text += " and " + std::to_string(names.size() - most) + " more";
    return text;
}

// A file beside the zip, renamed over it once whole, so that a failed export leaves no half zip.
fs::path beside(const fs::path& file) {
    fs::path temporary = file;
    temporary += ".velmora-part";
    return temporary;
}

}  // namespace

int export_world(const game_options& options) {
    const std::string where = options.folder.empty() ? "." : options.folder;
    std::error_code error;
    // The zip's name is taken where the player gave it, before the command enters the folder.
    const fs::path zip = fs::absolute(fs::u8path(options.export_zip), error);
    if (error) {
        std::fprintf(stderr, "velmora: not exported: %s: %s\n", options.export_zip.c_str(),
                     error.message().c_str());
        return 1;
    }
    if (!fs::is_directory(fs::u8path(where), error)) {
        std::fprintf(stderr, "velmora: not exported: there is no world in %s\n", where.c_str());
        return 1;
    }
    if (const int refused = take_folder(where, "exported", false)) return refused;
    kit::fs_recover();  // a save a crash left half done is finished first, as a start does
    const std::vector<std::string> names = world_files_here();
    if (names.empty()) {
        std::fprintf(stderr, "velmora: not exported: %s holds no world files\n", where.c_str());
        return 1;
    }
    const fs::path part = beside(zip);
    const std::u8string part_name = part.u8string();
    std::string failed = write_world_zip(std::string(part_name.begin(), part_name.end()), names);
    if (failed.empty()) {
        fs::rename(part, zip, error);
        if (error) failed = error.message();
    }
    if (!failed.empty()) {
        fs::remove(part, error);
        std::fprintf(stderr, "velmora: not exported: %s: %s\n", options.export_zip.c_str(),
                     failed.c_str());
        return 1;
    }
    std::printf("velmora: exported %zu files from %s to %s\n", names.size(), where.c_str(),
                options.export_zip.c_str());
    return 0;
}

int import_world(const game_options& options) {
    const std::string where = options.folder.empty() ? "." : options.folder;
    const std::string& file = options.import_zip;
    std::error_code error;
    const fs::path zip_path = fs::absolute(fs::u8path(file), error);
    const std::u8string zip_name = zip_path.u8string();
    const std::string zip(zip_name.begin(), zip_name.end());
    const auto not_imported = [&](const std::string& reason) {
        std::fprintf(stderr, "velmora: not imported: %s. The world in %s is as it was.\n",
                     reason.c_str(), where.c_str());
        return 1;
    };
    if (error || !fs::is_regular_file(zip_path, error))
        return not_imported(file + ": " + (error ? error.message() : "not a file"));
    // The whole zip is checked before anything is written; then read again into the folder.
    const world_zip_read checked = read_world_zip(zip, nullptr);
    if (!checked.refused.empty()) return not_imported(checked.refused);
    if (!checked.left_out.empty())
        std::fprintf(stderr, "velmora: the game's own files are left out: %s\n",
                     joined(checked.left_out).c_str());

    if (const int refused = take_folder(where, "imported", true)) return refused;
    const size_t present = world_files_here().size();
    if (present != 0 && !options.yes) {
        if (!kit::stdin_is_terminal())
            return not_imported(where +
                                " holds a world, and replacing it is asked of the player: run "
                                "this in a terminal, or add --yes");
        const std::string question = "Replace the world in " + where + " (" +
                                     std::to_string(present) + " files) with the " +
                                     std::to_string(checked.files) + " files of " + file +
                                     "? The world there now is lost. [y/N] ";
        if (!player_agrees(question)) {
            std::fprintf(stderr, "velmora: not imported. The world in %s is as it was.\n",
                         where.c_str());
            return 1;
        }
    }
    std::string failed = kit::fs_begin_import();
    world_zip_read staged;
    if (failed.empty()) {
        staged = read_world_zip(zip, kit::fs_import_file);
        failed = staged.refused;
    }
    if (failed.empty()) failed = kit::fs_decide_import();
    if (!failed.empty()) {
        kit::fs_drop_import();
        return not_imported(failed);
    }
    // Decided: from here the new world is the folder's, whoever finishes putting it in place.
    if (const std::string unfinished = kit::fs_finish_import(); !unfinished.empty()) {
        std::fprintf(stderr,
                     "velmora: imported, but not yet in place in %s: %s; the next start of the "
                     "game there finishes it\n",
                     where.c_str(), unfinished.c_str());
        return 1;
    }
    std::printf("velmora: imported %llu files from %s into %s\n",
                static_cast<unsigned long long>(staged.files), file.c_str(), where.c_str());
    return 0;
}
