// desktop_win32.cpp: the window system on Windows (always there), and the desktop's scale and
// room as SDL's windows driver reports them. Its windows are SDL's plain ones, shown through SDL's
// own framebuffer (kit/default/).
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "kit/system.h"

namespace kit {

bool choose_video_driver() {
    // A driver named in SDL_VIDEODRIVER is taken as asked.
    if (std::getenv("SDL_VIDEODRIVER") == nullptr) SDL_SetHint(SDL_HINT_VIDEODRIVER, "windows");
    // Aware of each monitor's DPI: Windows then leaves the window's pixels alone (it would
    // otherwise stretch a 1x window as a bitmap at 125 % and 150 %, blurred), reports the real
    // DPI, and the game draws itself at the matching scale. Window sizes stay in pixels.
    SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
    return true;
}

// The display's dots per inch over 96, to the nearest quarter: Windows' own 100 %, 125 %, 150 %,
// 200 % settings.
int desktop_scale(int display) {
    float dpi = 0;
    if (SDL_GetDisplayDPI(display, &dpi, nullptr, nullptr) != 0 || dpi <= 0) return quarters_1x;
    return nearest_quarters(dpi / 96.0);
}

screen_room usable_room() {
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return {};
    return {usable.w, usable.h, one_pixel_per_unit};
}

}  // namespace kit
