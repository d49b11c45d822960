// gbk_iconv.cpp: the kit's GBK conversion where SDL has the C library's iconv.
#include <SDL.h>

#include <cstring>

#include "kit/system.h"

namespace kit {

std::optional<std::string> utf8_from_gbk(const char* text_gbk) {
    char* utf8 = SDL_iconv_string("UTF-8", "GBK", text_gbk, std::strlen(text_gbk) + 1);
    if (utf8 == nullptr) return std::nullopt;
    std::string text = utf8;
    SDL_free(utf8);
    return text;
}

std::string gbk_from_utf8(const std::string& text_utf8) {
    // SDL's iconv steps over what the target cannot hold.
    char* gbk = SDL_iconv_string("GBK", "UTF-8", text_utf8.c_str(), text_utf8.size() + 1);
    if (gbk == nullptr) return {};
    std::string text = gbk;
    SDL_free(gbk);
    return text;
}

}  // namespace kit
