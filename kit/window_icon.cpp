// window_icon.cpp: the game's icon on its windows, from a picture built into the program, so
// that a game started from any folder shows it, with or without the desktop's icon files.
#include <SDL.h>

// stb_image's PNG reader, kept to this file (static), as the tests take their own copy.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#include <stb_image.h>

#include <cstddef>

#include "kit/kit_internal.h"

namespace kit {

// data/velmora.svg drawn at 64 x 64 as a PNG at build time (kit/CMakeLists.txt).
extern const unsigned char window_icon_png[];
extern const std::size_t window_icon_png_size;

void set_window_icon(SDL_Window* window) {
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* rgba = stbi_load_from_memory(window_icon_png, static_cast<int>(window_icon_png_size),
                                          &width, &height, &channels, 4);
    // A window without its icon still plays: nothing to say to the player.
    if (rgba == nullptr) return;
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(rgba, width, height, 32, width * 4,
                                                           SDL_PIXELFORMAT_RGBA32);
    if (icon != nullptr) {
        SDL_SetWindowIcon(window, icon);
        SDL_FreeSurface(icon);
    }
    stbi_image_free(rgba);
}

}  // namespace kit
