// gbk_win32.cpp: the kit's GBK conversion on Windows, through code page 936 (SDL's own iconv
// there knows only the Unicode forms and Latin-1).
#include <windows.h>

#include "kit/kit_internal.h"

namespace kit {

std::optional<std::string> utf8_from_gbk(const char* text_gbk) {
    // MB_ERR_INVALID_CHARS: bytes that are not GBK give nothing, as iconv does elsewhere.
    const int wide_length =
        MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, text_gbk, -1, nullptr, 0);
    if (wide_length <= 0) return std::nullopt;
    std::wstring wide(static_cast<size_t>(wide_length), L'\0');
    MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, text_gbk, -1, wide.data(), wide_length);
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return std::nullopt;
    std::string text(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), -1, text.data(), length, nullptr, nullptr);
    text.resize(static_cast<size_t>(length - 1));  // the terminator
    return text;
}

}  // namespace kit
