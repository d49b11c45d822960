// gbk_codepage936.cpp: the kit's GBK conversion on Windows, through code page 936 (SDL's own iconv
// there knows only the Unicode forms and Latin-1).
#include <windows.h>

#include "kit/system.h"
#include "kit/windows/utf16.h"

namespace kit {

std::optional<std::string> utf8_from_gbk(const char* text_gbk) {
    // Bytes that are not GBK give nothing, as iconv does elsewhere.
    std::wstring wide;
    if (!wide_from(936, text_gbk, true, wide)) return std::nullopt;
    return utf8_from_wide(wide.c_str());
}

std::string gbk_from_utf8(const std::string& text_utf8) {
    std::wstring wide;
    if (!wide_from(CP_UTF8, text_utf8.c_str(), false, wide) || wide.empty()) return {};
    const int size = WideCharToMultiByte(936, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string gbk(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(936, 0, wide.c_str(), -1, gbk.data(), size, nullptr, nullptr);
    gbk.resize(static_cast<size_t>(size - 1));
    return gbk;
}

}  // namespace kit
