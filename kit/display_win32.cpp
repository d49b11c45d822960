// display_win32.cpp: the window system the kit opens windows on, on Windows: the desktop is
// always there.
#include <SDL.h>

#include <cstdlib>

#include "kit/kit_internal.h"

namespace kit {

bool choose_video_driver() {
    // A driver named in SDL_VIDEODRIVER is taken as asked.
    if (std::getenv("SDL_VIDEODRIVER") == nullptr) SDL_SetHint(SDL_HINT_VIDEODRIVER, "windows");
    return true;
}

}  // namespace kit
