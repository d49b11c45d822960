// canvas_web.h: what the browser's files tell each other of the page's canvas.
#pragma once

#include <SDL.h>

namespace kit {

// The SDL id of the window the page's canvas shows (the game's, or the message box's); 0 before
// there is one.
uint32_t page_window_id();

// Once the room the page leaves for the canvas has changed: the window event that makes the
// window fit it again (canvas_web.cpp); false when nothing changed. The event wait asks it
// (events_web.cpp).
bool page_room_event(SDL_Event* event);

}  // namespace kit
