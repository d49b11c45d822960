// desktop_web.cpp: the browser as the game's desktop: SDL's emscripten driver draws the window
// into the page's canvas, through SDL's own framebuffer.
#include <SDL.h>

#include "kit/platform.h"

namespace kit {

// The page has one driver, and it is always there.
bool choose_video_driver() {
    return true;
}

// SDL's emscripten driver starts nothing the game could leave out.
void leave_out_unused_start() {}

// The canvas is laid out in CSS pixels at scale 1; the page is what a browser zooms.
int desktop_scale(int) {
    return quarters_1x;
}

// The page tells no room: the window keeps its scale.
screen_room usable_room() {
    return {};
}

// The canvas keeps one pixel per CSS pixel: SDL's high-density canvas would be laid out at half
// the size on a screen of ratio 2. The page shows it with its pixels as sharp blocks
// (image-rendering: pixelated), as the desktop shows its scales.
SDL_Window* create_window(int width, int height, uint32_t flags) {
    return SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                            flags & ~static_cast<uint32_t>(SDL_WINDOW_ALLOW_HIGHDPI));
}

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

}  // namespace kit
