// folder_system.h: the browser's part of kit/system_files.h (see there), found through the
// include path.
#pragma once

#include <string_view>

namespace kit {

inline constexpr std::string_view text_line_end = "\n";
// Never shown: the page has no command line, and keeps the world in the browser's store.
inline constexpr std::string_view default_folder_words = "the page's own store";

}  // namespace kit
