// folder_system.h: Windows's part of kit/system_files.h (see there), found through the include
// path.
#pragma once

#include <string_view>

namespace kit {

inline constexpr std::string_view text_line_end = "\r\n";
// The exe is started directly, in its own folder when double-clicked.
inline constexpr std::string_view default_folder_words = "the folder velmora.exe is started in";

}  // namespace kit
