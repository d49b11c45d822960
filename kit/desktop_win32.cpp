// desktop_win32.cpp: the window system on Windows (always there), and the desktop's scale and
// room as SDL's windows driver reports them.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "kit/desktop.h"
#include "kit/kit.h"

namespace kit {

// Windows always has its window system.
bool window_system_named() {
    return true;
}

bool choose_video_driver() {
    // A driver named in SDL_VIDEODRIVER is taken as asked.
    if (std::getenv("SDL_VIDEODRIVER") == nullptr) SDL_SetHint(SDL_HINT_VIDEODRIVER, "windows");
    return true;
}

// SDL's windows driver starts nothing the game could leave out.
void leave_out_unused_start() {}

// The display's dots per inch over 96, rounded: Windows' own 100 %, 200 % and 300 % settings.
int desktop_scale() {
    float dpi = 0;
    if (SDL_GetDisplayDPI(0, &dpi, nullptr, nullptr) != 0 || dpi <= 0) return 1;
    return std::max(1, static_cast<int>(std::lround(dpi / 96.0f)));
}

screen_room usable_room() {
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return {};
    return {usable.w, usable.h, 1};
}

}  // namespace kit
