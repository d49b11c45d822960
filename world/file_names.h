// file_names.h: the names a world file may have, the world's rule that the file store keeps: the
// store writes no other name, a journal may name no other, and a recording lays no other into
// the folder. Apart from world.h because the kit's store and recordings take it too.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

// The two numbers of a block file's name "x,y.kx_block", each a whole decimal 64-bit number with
// nothing before or after it (as the game writes them or not: "01,2" and "-0,2" are read too).
inline std::optional<std::pair<int64_t, int64_t>> block_file_numbers(std::string_view name) {
    constexpr std::string_view suffix = ".kx_block";
    if (!name.ends_with(suffix)) return std::nullopt;
    name.remove_suffix(suffix.size());
    const size_t comma = name.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const char* const end = name.data() + name.size();
    std::pair<int64_t, int64_t> numbers{};
    const auto x = std::from_chars(name.data(), name.data() + comma, numbers.first);
    const auto y = std::from_chars(name.data() + comma + 1, end, numbers.second);
    if (x.ec != std::errc{} || x.ptr != name.data() + comma || y.ec != std::errc{} ||
        y.ptr != end) {
        return std::nullopt;
    }
    return numbers;
}

// A block file's name ("x,y.kx_block", each a 64-bit whole number) or the progress file's. No
// separator or "..": nothing lands outside the folder.
inline bool is_world_file_name(std::string_view name) {
    return name == "data.kx_ini" || block_file_numbers(name).has_value();
}
