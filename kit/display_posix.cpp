// display_posix.cpp: the window system the kit opens windows on, on Linux and other POSIX
// desktops: X11 or Wayland, as the environment names them.
#include <SDL.h>

#include <cstdlib>
#include <string>

#include "kit/kit_internal.h"

namespace kit {

bool choose_video_driver() {
    // A driver named in SDL_VIDEODRIVER is taken as asked.
    if (std::getenv("SDL_VIDEODRIVER") != nullptr) return true;
    std::string drivers;
    if (std::getenv("DISPLAY") != nullptr) drivers = "x11";
    if (std::getenv("WAYLAND_DISPLAY") != nullptr)
        drivers += drivers.empty() ? "wayland" : ",wayland";
    if (drivers.empty()) return false;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    return true;
}

}  // namespace kit
