// gbk_iconv.cpp: the kit's GBK conversion where SDL has the C library's iconv.
#include <SDL.h>

#include <cstring>

#include "kit/platform.h"

namespace kit {

std::optional<std::string> utf8_from_gbk(const char* text_gbk) {
    char* utf8 = SDL_iconv_string("UTF-8", "GBK", text_gbk, std::strlen(text_gbk) + 1);
    if (utf8 == nullptr) return std::nullopt;
    std::string text = utf8;
    SDL_free(utf8);
    return text;
}

}  // namespace kit
