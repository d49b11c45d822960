// font_web.cpp: the browser's font is the subset the page loads beside the game (the glyphs of
// the game's own texts, cut from WenQuanYi Micro Hei when the site is built), laid into the file
// system before the game starts.
#include <sys/stat.h>

#include <string>

#include "kit/system.h"

namespace kit {

// Where the page lays the font (site/start.js).
constexpr const char* page_font = "/velmora-font.ttf";

bool find_face(const char*, std::string& file, int& index) {
    struct stat info {};
    if (stat(page_font, &info) != 0) return false;
    file = page_font;
    index = 0;
    return true;
}

}  // namespace kit
