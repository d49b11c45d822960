// gbk_web.cpp: the kit's GBK conversion in the browser, by the page's own decoder (the
// Encoding Standard's gbk). The C library's iconv would bring every legacy code page's tables
// into the page, some 150 KB, for the one the game needs.
#include <emscripten.h>

#include <cstdlib>
#include <cstring>

#include "kit/system.h"

namespace kit {

// The UTF-8 of the GBK bytes as a malloc'd string; 0 for bytes that are not GBK.
// clang-format off
EM_JS(char*, decode_gbk, (const char* text, int length), {
    try {
        const decoder = new TextDecoder('gbk', {fatal: true});
        return allocateUTF8(decoder.decode(HEAPU8.subarray(text, text + length)));
    } catch (e) {
        return 0;
    }
});
// clang-format on

std::optional<std::string> utf8_from_gbk(const char* text_gbk) {
    char* utf8 = decode_gbk(text_gbk, static_cast<int>(std::strlen(text_gbk)));
    if (utf8 == nullptr) return std::nullopt;
    std::string text = utf8;
    std::free(utf8);
    return text;
}

// The page has a GBK decoder and no encoder; the system's words the game shows in a box (a save's
// reason, its folder) are ASCII there, and anything beyond it is left out.
std::string gbk_from_utf8(const std::string& text_utf8) {
    std::string ascii;
    for (const char c : text_utf8)
        if (static_cast<unsigned char>(c) < 0x80) ascii += c;
    return ascii;
}

}  // namespace kit
