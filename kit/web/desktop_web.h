// desktop_web.h: what the browser's files tell each other.
#pragma once

#include <SDL.h>

namespace kit {

// Once the room the page leaves for the canvas has changed: the window event that makes the
// window fit it again (desktop_web.cpp); false when nothing changed. The event wait asks it
// (events_web.cpp).
bool page_room_event(SDL_Event* event);

}  // namespace kit
