// desktop_linux.cpp: the choice of window system (X11 or Wayland) on Linux desktops, and the
// desktop's scale and room, asked of the window system SDL runs on.
#include "kit/linux/desktop_linux.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/system.h"

namespace kit {

static bool video_driver_is(const char* name) {
    const char* current = SDL_GetCurrentVideoDriver();
    return current != nullptr && std::strcmp(current, name) == 0;
}

bool choose_video_driver() {
    // A driver named in SDL_VIDEODRIVER is taken as asked.
    if (std::getenv("SDL_VIDEODRIVER") != nullptr) return true;
    const bool x11 = std::getenv("DISPLAY") != nullptr;
    const bool wayland = std::getenv("WAYLAND_DISPLAY") != nullptr;
    if (!x11 && !wayland) return false;
    // Both: Wayland shows the game at the output's own scale, but on a compositor that leaves
    // title bars to the program (GNOME) SDL draws them through libdecor, which needs a drawing
    // plugin installed apart from it. Without one the window would have no title bar and no
    // close box, so the game takes X11 (Xwayland), whose window manager always draws them.
    const char* drivers = "x11";
    if (wayland && x11) {
        drivers = wayland_draws_title_bars() ? "wayland,x11" : "x11,wayland";
    } else if (wayland) {
        drivers = "wayland";
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers);
    return true;
}

// The game reads keys, never text, and hides the pointer over its window, yet SDL's X11 start
// pays for both: Xlib's input method parses the locale's whole compose table (some 6,000 lines,
// about 15 ms here), and hiding the pointer makes libXcursor search the cursor theme's index
// files for a themed copy of the blank cursor. XCOMPOSEFILE naming an empty table and
// XCURSOR_CORE (plain cursors) leave both out; a player's own XCOMPOSEFILE is not needed either.
// They stay set for the process: the game starts no other program.
void leave_out_unused_start() {
    static bool done = false;  // once: a second window may open while the look-up still runs
    if (done) return;
    done = true;
    setenv("XCOMPOSEFILE", "/dev/null", 1);
    setenv("XCURSOR_CORE", "1", 1);
}

int desktop_scale(int display) {
    if (video_driver_is("x11")) return x11_desktop_scale();
    if (video_driver_is("wayland"))
        return nearest_quarters(static_cast<double>(wayland_output_per_unit(display)) /
                                one_pixel_per_unit);
    return quarters_1x;
}

screen_room usable_room() {
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return {};
    return {usable.w, usable.h,
            video_driver_is("wayland") ? wayland_output_per_unit(0) : one_pixel_per_unit};
}

}  // namespace kit
