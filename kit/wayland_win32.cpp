// wayland_win32.cpp: Windows has no Wayland; its windows show frames through SDL's software
// framebuffer, so the kit's Wayland frames are never there.
#include "kit/screen_wayland.h"

namespace kit {

struct wayland_frames {};

SDL_Window* create_window_without_gl(int width, int height, Uint32 flags) {
    return SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                            flags);
}

wayland_frames* open_wayland_frames(SDL_Window*) {
    return nullptr;
}

void present_wayland_frames(wayland_frames&, const IMAGE&, int, int, region) {}

void close_wayland_frames(wayland_frames*) {}

}  // namespace kit
