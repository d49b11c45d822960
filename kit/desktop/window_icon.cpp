// window_icon.cpp: the game's icon on its windows, from a picture built into the program, so
// that a game started from any folder shows it, with or without the desktop's icon files.
#include <SDL.h>

#include <cstddef>

#include "kit/system.h"

// The PNG's pixels as RGBA, from png_read.c; null when it cannot be read.
extern "C" unsigned char* kit_read_png_rgba(const unsigned char* png, int size, int* width,
                                            int* height);
extern "C" void kit_free_png(unsigned char* pixels);

namespace kit {

// data/velmora.svg drawn at 64 x 64 as a PNG at build time (kit/desktop/desktop.cmake).
extern const unsigned char window_icon_png[];
extern const std::size_t window_icon_png_size;

void set_window_icon(SDL_Window* window) {
    int width = 0;
    int height = 0;
    unsigned char* rgba =
        kit_read_png_rgba(window_icon_png, static_cast<int>(window_icon_png_size), &width, &height);
    // A window without its icon still plays: nothing to say to the player.
    if (rgba == nullptr) return;
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(rgba, width, height, 32, width * 4,
                                                           SDL_PIXELFORMAT_RGBA32);
    if (icon != nullptr) {
        SDL_SetWindowIcon(window, icon);
        SDL_FreeSurface(icon);
    }
    kit_free_png(rgba);
}

}  // namespace kit
