// window_wayland.cpp: the Linux desktop's windows, made as SDL makes them; on Wayland the
// window's frames go through presenter_wayland_shm.cpp, which may set the density itself.
#include <SDL.h>

#include <cstring>

#include "kit/desktop/screen.h"
#include "kit/linux/desktop_linux.h"
#include "kit/system.h"

namespace kit {

SDL_Window* create_window(int width, int height, uint32_t flags) {
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool wayland = driver != nullptr && std::strcmp(driver, "wayland") == 0;
    // The kit's presenter sets a fractional density itself; SDL's own would put a viewport of
    // its own on the surface, and a surface has room for one.
    if (wayland && !renderer_forced() && wayland_scales_fractionally())
        flags &= ~static_cast<uint32_t>(SDL_WINDOW_ALLOW_HIGHDPI);
    return SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                            flags);
}

}  // namespace kit
