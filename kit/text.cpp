// text.cpp: the kit's text — finding the face through fontconfig and blending SDL_ttf glyphs.
#include <SDL.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "kit/kit_internal.h"

namespace kit {

// The face is a process-wide choice here: the game names one for all its text.
static std::string current_face_gbk = default_face_gbk;

namespace {
// One opened font: the face asked for, the cell height, and the font sized to it.
struct open_font {
    std::string face_gbk;
    int height;
    TTF_Font* font;
};
struct surface_free {
    void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
}  // namespace

// Fonts stay open for the life of the process: the board asks for the same one every redraw.
// At exit they are closed, and the libraries we started are shut down, so that nothing we
// opened is left behind.
namespace {
struct font_cache {
    std::vector<open_font> fonts;
    bool started_ttf = false;
    bool started_fontconfig = false;
    font_cache() = default;
    font_cache(const font_cache&) = delete;
    font_cache& operator=(const font_cache&) = delete;
    ~font_cache() {
        for (const open_font& entry : fonts)
            if (entry.font) TTF_CloseFont(entry.font);
        if (started_ttf) TTF_Quit();
        if (started_fontconfig) FcFini();
    }
};
}  // namespace
static font_cache cache;

std::optional<std::string> utf8_from_gbk(const char* text_gbk) {
    char* utf8 = SDL_iconv_string("UTF-8", "GBK", text_gbk, std::strlen(text_gbk) + 1);
    if (utf8 == nullptr) return std::nullopt;
    std::string text = utf8;
    SDL_free(utf8);
    return text;
}

// The file and face index of the best match for the face with Simplified Chinese coverage.
// fontconfig always answers with its best match; when that face cannot write Chinese, the text
// still shows in whatever face there is, and we say so once.
static bool find_face(const char* face_gbk, std::string& file, int& index) {
    if (!cache.started_fontconfig) {
        if (!FcInit()) return false;
        cache.started_fontconfig = true;
    }
    FcPattern* pattern = FcPatternCreate();
    const auto face_utf8 = utf8_from_gbk(face_gbk);
    if (face_utf8)
        FcPatternAddString(pattern, FC_FAMILY,
                           reinterpret_cast<const FcChar8*>(face_utf8->c_str()));
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("zh-cn"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return false;

    FcChar8* path = nullptr;
    bool found = FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path;
    if (found) {
        file = reinterpret_cast<const char*>(path);
        if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
        FcLangSet* languages = nullptr;
        const bool chinese =
            FcPatternGetLangSet(match, FC_LANG, 0, &languages) == FcResultMatch &&
            FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>("zh-cn")) !=
                FcLangDifferentLang;
        if (!chinese) {
            static bool said = false;
            if (!said)
                std::fprintf(stderr,
                             "velmora: no Chinese font found, text drawn with %s; on Debian "
                             "and Ubuntu, install the package fonts-wqy-microhei\n",
                             file.c_str());
            said = true;
        }
    }
    FcPatternDestroy(match);
    return found;
}

// Opens the face at the largest size whose cell height (ascent + descent) is at most the height
// asked for; the point size that gives a cell height differs from face to face.
static TTF_Font* open_sized(const std::string& file, int index, int height) {
    TTF_Font* font = TTF_OpenFontIndex(file.c_str(), height, index);
    if (!font) return nullptr;
    int size = height;
    while (size > 1 && TTF_FontHeight(font) > height) TTF_SetFontSize(font, --size);
    while (true) {
        TTF_SetFontSize(font, size + 1);
        if (TTF_FontHeight(font) > height) break;
        ++size;
    }
    TTF_SetFontSize(font, size);
    return font;
}

static TTF_Font* font_for(const std::string& face_gbk, int height) {
    for (const open_font& entry : cache.fonts)
        if (entry.face_gbk == face_gbk && entry.height == height) return entry.font;
    if (!cache.started_ttf && TTF_Init() == 0) cache.started_ttf = true;
    TTF_Font* font = nullptr;
    std::string file;
    int index = 0;
    if (height > 0 && cache.started_ttf && find_face(face_gbk.c_str(), file, index))
        font = open_sized(file, index, height);
    if (!font) {
        static bool said = false;
        if (!said) std::fprintf(stderr, "velmora: no font could be opened, text is not drawn\n");
        said = true;
    }
    // A failure is remembered too, so a missing font costs one search, not one per frame.
    cache.fonts.push_back({face_gbk, height, font});
    return font;
}

// The width is the face's own for the height; the game only asks for width 0.
void set_font(int height, int width, const char* face_gbk, IMAGE& image) {
    (void)width;
    image.font_height = height;
    current_face_gbk = face_gbk ? face_gbk : default_face_gbk;
}

// One channel of `under` moved coverage/255 of the way to `over`, rounded to nearest.
static uint32_t blend_channel(uint32_t under, uint32_t over, uint32_t coverage) {
    uint32_t sum = under * (255 - coverage) + over * coverage + 128;
    divide_by_255(sum);
    return sum;
}

int text_width(const char* text_gbk, int height) {
    TTF_Font* font = font_for(current_face_gbk, height);
    const auto text_utf8 = utf8_from_gbk(text_gbk);
    int width = 0;
    if (!font || !text_utf8 || TTF_SizeUTF8(font, text_utf8->c_str(), &width, nullptr) != 0)
        return 0;
    return width;
}

void draw_text(int x, int y, const char* text_gbk, IMAGE& image) {
    if (!text_gbk || !*text_gbk) return;
    TTF_Font* font = font_for(current_face_gbk, image.font_height);
    const auto text_utf8 = utf8_from_gbk(text_gbk);
    if (!font || !text_utf8) return;
    // Rendered in white so that each pixel's alpha is the glyph's coverage.
    std::unique_ptr<SDL_Surface, surface_free> rendered(
        TTF_RenderUTF8_Blended(font, text_utf8->c_str(), SDL_Color{255, 255, 255, 255}));
    if (!rendered) return;
    if (rendered->format->format != SDL_PIXELFORMAT_ARGB8888)
        rendered.reset(SDL_ConvertSurfaceFormat(rendered.get(), SDL_PIXELFORMAT_ARGB8888, 0));
    SDL_Surface* glyphs = rendered.get();
    if (!glyphs || SDL_LockSurface(glyphs) != 0) return;

    const uint32_t red = (image.line_colour >> 16) & 0xFF;
    const uint32_t green = (image.line_colour >> 8) & 0xFF;
    const uint32_t blue = image.line_colour & 0xFF;
    // The rendered rows and columns that land on the image (worked out in 64 bits, so that an
    // origin far off the image cannot overflow).
    const auto first_row = static_cast<int>(std::clamp<int64_t>(-int64_t{y}, 0, glyphs->h));
    const auto end_row =
        static_cast<int>(std::clamp<int64_t>(int64_t{image.height} - y, 0, glyphs->h));
    const auto first_column = static_cast<int>(std::clamp<int64_t>(-int64_t{x}, 0, glyphs->w));
    const auto end_column =
        static_cast<int>(std::clamp<int64_t>(int64_t{image.width} - x, 0, glyphs->w));
    for (int row = first_row; row < end_row; ++row) {
        const auto* source =
            reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(glyphs->pixels) +
                                              static_cast<ptrdiff_t>(row) * glyphs->pitch);
        for (int column = first_column; column < end_column; ++column) {
            colour& pixel = image.at(x + column, y + row);
            const uint32_t coverage = source[column] >> 24;
            if (coverage == 0) continue;
            colour blended = blend_channel((pixel >> 16) & 0xFF, red, coverage) << 16 |
                             blend_channel((pixel >> 8) & 0xFF, green, coverage) << 8 |
                             blend_channel(pixel & 0xFF, blue, coverage);
            // Pure white is the frame's key colour: a pixel the text touches must be copied to
            // the window, even where a faint glyph edge falls on a white line.
            if (blended == rgb_mask) blended = 0x00FEFEFE;
            pixel = (pixel & alpha_mask) | blended;
        }
    }
    SDL_UnlockSurface(glyphs);
}

}  // namespace kit
