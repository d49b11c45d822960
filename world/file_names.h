// file_names.h: the names a world file may have, the world's rule that the file store keeps: the
// store writes no other name, a journal may name no other, and a recording lays no other into
// the folder. Apart from world.h because the kit's store and recordings take it too.
#pragma once

#include <charconv>
#include <cstdint>
#include <string_view>
#include <system_error>

// A block file's name ("x,y.kx_block", each a 64-bit whole number) or the progress file's. No
// separator or "..": nothing lands outside the folder.
inline bool is_world_file_name(std::string_view name) {
    // A whole decimal 64-bit number, nothing before or after it.
    const auto whole_number = [](std::string_view text) {
        int64_t value = 0;
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, value);
        return !text.empty() && error == std::errc{} && stop == end;
    };
    if (name == "data.kx_ini") return true;
    constexpr std::string_view suffix = ".kx_block";
    if (!name.ends_with(suffix)) return false;
    name.remove_suffix(suffix.size());
    const size_t comma = name.find(',');
    return comma != std::string_view::npos && whole_number(name.substr(0, comma)) &&
           whole_number(name.substr(comma + 1));
}
