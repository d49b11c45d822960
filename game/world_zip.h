// world_zip.h: a world's files as a zip, in the page's format (site/world.js), read and written
// with minizip: what velmora --export writes and velmora --import takes. No window and no SDL:
// the zip fuzzer builds this alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The largest world file a zip may hold: a block file is about 500 bytes, the progress file less.
inline constexpr size_t largest_world_file = 64 * 1024;

// What a zip entry's name is to a world, by the page's rules, and the one top folder a zip of the
// folder itself holds its files in.
enum class zip_entry_kind {
    world_file,  // a world file: taken, under `name`
    folder,      // the zip's top folder itself, or the game's temporaries' folder: nothing to take
    own_file,    // the game's own journal, temporary or lock file: left out, and said so
    not_a_name,  // a name that is not one in a world's folder ("..", "/x", "a\b", a folder deeper)
    not_a_world_file,
};
struct zip_entry_name {
    zip_entry_kind kind = zip_entry_kind::not_a_name;
    std::string name;  // the file's name in the world's folder, without the top folder
};
// The zip's layout, set by its first entry: the files at its top, or all in one folder.
struct zip_layout {
    bool decided = false;
    std::string top;  // the top folder, empty when the files are at the top
};
zip_entry_name judge_zip_entry_name(std::string_view entry, zip_layout& layout);

// How a zip of a world was read: the world files taken, the game's own files left out, or the
// reason it is refused, in the page's words (without its "Not imported: ").
struct world_zip_read {
    std::string refused;  // empty when the zip is a world's
    uint64_t files = 0;
    std::vector<std::string> left_out;
};
// Reads the zip at `path` (UTF-8) entry by entry, checking each as the page does (a name of a
// world's folder, a world file's name, a regular file, at most largest_world_file bytes, whole
// and of the right CRC), and hands each world file to `take`, when given, which returns the
// system's reason when it cannot keep it. The first fault ends the reading.
world_zip_read read_world_zip(
    const std::string& path,
    const std::function<std::string(const std::string& name, const std::string& bytes)>& take);

// Writes the named files of the working directory to the zip at `path` (UTF-8), deflated, each
// at the zip's top as the page's Export writes them; the system's reason when it cannot.
std::string write_world_zip(const std::string& path, const std::vector<std::string>& names);
