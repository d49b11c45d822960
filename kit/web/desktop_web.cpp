// desktop_web.cpp: the browser as the game's desktop: SDL's emscripten driver draws the window
// into the page's canvas, through SDL's own framebuffer.
#include <SDL.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>

#include "kit/platform.h"

namespace kit {

namespace {

// The scale the canvas is drawn at, in quarters: the page's pixel ratio when the game started.
int canvas_quarters = quarters_1x;

}  // namespace

// The page has one driver, and it is always there.
bool choose_video_driver() {
    return true;
}

// SDL's emscripten driver starts nothing the game could leave out.
void leave_out_unused_start() {}

// The page's device pixel ratio (the screen's density times the browser's zoom), to the nearest
// quarter, 1x to 8x: the board is drawn afresh at it, as on a desktop of that scale.
int desktop_scale(int) {
    const double ratio = emscripten_get_device_pixel_ratio();
    const long quarters = std::isfinite(ratio) ? std::lround(ratio * quarters_1x) : quarters_1x;
    canvas_quarters = static_cast<int>(std::clamp<long>(quarters, quarters_1x, largest_quarters));
    return canvas_quarters;
}

// The page tells no room: the window keeps its scale.
screen_room usable_room() {
    return {};
}

// The canvas holds the frame's pixels (270s x 330s at scale s) and is laid out at 1/s of them in
// CSS pixels, the board's own size: each of its pixels is one of the screen's when s is the
// page's pixel ratio. SDL's high-density canvas is not used: it sizes the canvas by the ratio
// itself, which need not be a quarter. SDL maps the pointer from CSS pixels to the canvas's
// (times s), and the kit from there to the board (floor(physical / s)), as on the desktop.
SDL_Window* create_window(int width, int height, uint32_t flags) {
    SDL_Window* window =
        SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                         flags & ~static_cast<uint32_t>(SDL_WINDOW_ALLOW_HIGHDPI));
    if (window != nullptr) {
        const double per_css_pixel = static_cast<double>(canvas_quarters) / quarters_1x;
        emscripten_set_element_css_size("#canvas", width / per_css_pixel, height / per_css_pixel);
    }
    return window;
}

// The page's favicon and its manifest's icons stand for the game; a canvas has no icon.
void set_window_icon(SDL_Window*) {}

presenter* open_system_presenter(SDL_Window*) {
    return nullptr;
}

// Moves come as SDL reads them: one event per move.
bool ask_for_motion_hints(SDL_Window*) {
    return false;
}

bool query_pointer(SDL_Window*, int&, int&) {
    return false;
}

window_wait wait_for_window_events(SDL_Window*, int) {
    return window_wait::not_here;
}

}  // namespace kit
