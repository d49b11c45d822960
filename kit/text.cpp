// text.cpp: the kit's text — opening the face the system's font lookup finds (find_face) and
// blending SDL_ttf glyphs.
#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "kit/kit_internal.h"
#include "kit/system.h"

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
// At exit they are closed, and SDL_ttf is shut down, so that nothing we opened is left behind.
namespace {
struct font_cache {
    std::vector<open_font> fonts;
    bool started_ttf = false;
    font_cache() = default;
    font_cache(const font_cache&) = delete;
    font_cache& operator=(const font_cache&) = delete;
    ~font_cache() {
        for (const open_font& entry : fonts)
            if (entry.font) TTF_CloseFont(entry.font);
        if (started_ttf) TTF_Quit();
    }
};
}  // namespace
static font_cache cache;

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
        say_once(said, "no font could be opened, text is not drawn");
    }
    // A failure is remembered too, so a missing font costs one search, not one per frame.
    cache.fonts.push_back({face_gbk, height, font});
    return font;
}

void say_once(bool& said, const std::string& line) {
    if (said) return;
    said = true;
    std::fprintf(stderr, "velmora: %s\n", line.c_str());
}

void set_font(int height, const char* face_gbk, IMAGE& image) {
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

void draw_text(int x_at, int y_at, const char* text_gbk, IMAGE& image) {
    if (!text_gbk || !*text_gbk) return;
    // At the image's scale the font is opened at the scaled cell height, not enlarged.
    const int64_t x = on_screen(x_at, image.quarters), y = on_screen(y_at, image.quarters);
    const int height = image.font_height > 0 ? screen_length(image.font_height, image.quarters) : 0;
    TTF_Font* font = font_for(current_face_gbk, height);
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
    const auto first_row = static_cast<int>(std::clamp<int64_t>(-y, 0, glyphs->h));
    const auto end_row =
        static_cast<int>(std::clamp<int64_t>(int64_t{image.height} - y, 0, glyphs->h));
    const auto first_column = static_cast<int>(std::clamp<int64_t>(-x, 0, glyphs->w));
    const auto end_column =
        static_cast<int>(std::clamp<int64_t>(int64_t{image.width} - x, 0, glyphs->w));
    touch(image, x + first_column, y + first_row, x + end_column, y + end_row);
    for (int row = first_row; row < end_row; ++row) {
        const auto* source =
            reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(glyphs->pixels) +
                                              static_cast<ptrdiff_t>(row) * glyphs->pitch);
        for (int column = first_column; column < end_column; ++column) {
            colour& pixel = image.at(static_cast<int>(x + column), static_cast<int>(y + row));
            const uint32_t coverage = source[column] >> 24;
            if (coverage == 0) continue;
            colour inked = blend_channel((pixel >> 16) & 0xFF, red, coverage) << 16 |
                           blend_channel((pixel >> 8) & 0xFF, green, coverage) << 8 |
                           blend_channel(pixel & 0xFF, blue, coverage);
            // Pure white is the frame's key colour: a pixel the text touches must be copied to
            // the window, even where a faint glyph edge falls on a white line.
            if (inked == rgb_mask) inked = 0x00FEFEFE;
            pixel = (pixel & alpha_mask) | inked;
        }
    }
    SDL_UnlockSurface(glyphs);
}

}  // namespace kit
