// x11_window.h: the X display and window behind an SDL window, for what the kit asks of X11
// itself (motion hints, its waits, frames in shared memory).
#pragma once

// clang-format off
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
// clang-format on

namespace kit {

struct x11_window {
    Display* display = nullptr;  // nullptr when the window is not on X11
    Window window = 0;
};

inline x11_window x11_of(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return {};
    return {info.info.x11.display, info.info.x11.window};
}

}  // namespace kit
