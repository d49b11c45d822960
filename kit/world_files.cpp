// file_watch.cpp: every world file read goes through here, so that a recording or a replay can
// watch it without the world knowing of either; and the names a world file may have.
#include <charconv>

#include "kit/system_files.h"
#include "kit/system_store.h"

namespace kit {

static file_read_watch watching;

void watch_world_file_reads(const file_read_watch& watch) {
    watching = watch;
}

file_read read_world_file(const char* name, char* buffer, size_t capacity) {
    file_read read;
    if (watching.before != nullptr && watching.before(name, read)) return read;
    read = fs_read(name, buffer, capacity);
    if (watching.after != nullptr) watching.after(name, read, buffer);
    return read;
}

// A whole decimal 64-bit number, nothing before or after it.
static bool whole_number(std::string_view text) {
    int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return !text.empty() && error == std::errc{} && stop == end;
}

bool is_world_file_name(std::string_view name) {
    if (name == "data.kx_ini") return true;
    constexpr std::string_view suffix = ".kx_block";
    if (!name.ends_with(suffix)) return false;
    name.remove_suffix(suffix.size());
    const size_t comma = name.find(',');
    return comma != std::string_view::npos && whole_number(name.substr(0, comma)) &&
           whole_number(name.substr(comma + 1));
}

std::string refusal_of(const std::vector<file_write>& files) {
    for (const file_write& file : files) {
        if (!is_world_file_name(file.name)) return "not a world file: " + file.name;
    }
    return {};
}

}  // namespace kit
