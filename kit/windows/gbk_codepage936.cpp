// gbk_codepage936.cpp: the kit's GBK conversion on Windows, through code page 936 (SDL's own iconv
// there knows only the Unicode forms and Latin-1).
#include <windows.h>

#include "kit/platform.h"
#include "kit/windows/utf16.h"

namespace kit {

std::optional<std::string> utf8_from_gbk(const char* text_gbk) {
    // Bytes that are not GBK give nothing, as iconv does elsewhere.
    std::wstring wide;
    if (!wide_from(936, text_gbk, true, wide)) return std::nullopt;
    return utf8_from_wide(wide.c_str());
}

}  // namespace kit
