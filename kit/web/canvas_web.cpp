// canvas_web.cpp: the page's canvas as the game's window and desktop: the window made on it
// (SDL's emscripten driver draws into it, through SDL's own framebuffer), at the largest scale the
// page has room for, and the page's high-contrast look.
#include "kit/web/canvas_web.h"

#include <SDL.h>
#include <emscripten.h>

#include "kit/system.h"

namespace kit {

namespace {

// The window the page's canvas shows (the game's, or the message box's).
SDL_Window* page_window = nullptr;

}  // namespace

// The room the page leaves for the canvas beside its controls, in screen pixels (the page's CSS
// pixels times its device pixel ratio); 0 x 0 before the page says.
// clang-format off
EM_JS(void, page_room, (int* width, int* height), {
    const room = typeof velmoraRoom === 'function' ? velmoraRoom() : [0, 0];
    HEAP32[width >> 2] = room[0];
    HEAP32[height >> 2] = room[1];
});

// Whether the page asks for the high-contrast look (site/access.js: the browser's
// prefers-contrast: more or forced colours, or the page's own control).
EM_JS(int, page_high_contrast, (), {
    return typeof velmoraHighContrast === 'function' && velmoraHighContrast() ? 1 : 0;
});

// True once, after the room changed (a rotation, a resize of the window, a zoom).
EM_JS(int, page_room_changed, (), {
    const changed = typeof velmoraRoomChanged === 'function' && velmoraRoomChanged();
    return changed ? 1 : 0;
});
// clang-format on

uint32_t page_window_id() {
    return page_window != nullptr ? SDL_GetWindowID(page_window) : 0;
}

bool page_room_event(SDL_Event* event) {
    if (page_window == nullptr || !page_room_changed()) return false;
    // As a move to a display of another scale: the window takes the scale that fits, and the
    // game draws its next frame at it.
    *event = SDL_Event{};
    event->window.type = SDL_WINDOWEVENT;
    event->window.windowID = page_window_id();
    event->window.event = SDL_WINDOWEVENT_DISPLAY_CHANGED;
    return true;
}

bool system_high_contrast() {
    return page_high_contrast() != 0;
}

// The largest scale: the room the page leaves lowers it to the largest that fits, so that the
// board fills the screen whatever its density.
int desktop_scale(int) {
    return largest_quarters;
}

// The canvas's pixels are the screen's (the page lays it out at 1 / ratio of a CSS pixel each):
// the room is counted in screen pixels, one per window unit.
screen_room usable_room() {
    screen_room room;
    page_room(&room.width, &room.height);
    return room;
}

// The canvas holds the frame's pixels (270s x 330s at scale s); the page lays it out at its
// pixels over the device pixel ratio in CSS pixels, on a whole screen pixel, so that each of
// its pixels is one of the screen's. SDL's high-density canvas is not used: it sizes the canvas
// by the ratio itself. Nor is it resizable: the page fits the board to its room by the scale
// (desktop_scale, usable_room), and SDL's resizable canvas would follow the browser's window.
// The pointer comes from the page in canvas pixels (velmora_pointer).
// Nor does SDL give the page back to the browser after each canvas write: the kit's own waits do
// (events_web.cpp), and they end when an event comes. A frame of a command read in an event's
// dispatch is then written in that dispatch too, before the browser's next paint. An event that
// came during SDL's pause would wake nothing: the game would go on from the pause's timer, which
// may come after the paint.
SDL_Window* create_window(int width, int height, uint32_t flags) {
    SDL_SetHint(SDL_HINT_EMSCRIPTEN_ASYNCIFY, "0");
    page_window = SDL_CreateWindow(
        "", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
        flags & ~static_cast<uint32_t>(SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE));
    return page_window;
}

}  // namespace kit
