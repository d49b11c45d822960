// language_win32.cpp: the player's language on Windows, the user's language of the system's own
// words (Settings' Windows display language), as a locale name.
#include <windows.h>

#include "kit/system_files.h"

namespace kit {

std::string system_language() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    const LANGID ui = GetUserDefaultUILanguage();
    if (LCIDToLocaleName(MAKELCID(ui, SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH, 0) <= 0)
        return {};
    // Locale names are ASCII ("zh-CN", "en-US").
    std::string ascii;
    for (const wchar_t* c = name; *c != L'\0'; ++c)
        ascii += *c < 0x80 ? static_cast<char>(*c) : '?';
    return ascii;
}

}  // namespace kit
