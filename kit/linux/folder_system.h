// folder_system.h: the Linux desktop's part of kit/system_files.h (see there), found through the
// include path.
#pragma once

#include <string_view>

namespace kit {

inline constexpr std::string_view text_line_end = "\n";
// The launcher names the save folder.
inline constexpr std::string_view default_folder_words =
    "the save folder,\n              ${XDG_DATA_HOME:-~/.local/share}/velmora";

}  // namespace kit
