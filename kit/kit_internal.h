// window_events.h: the seam between the window's event pump and the event queues, inside the kit.
#pragma once

#include <SDL.h>

namespace kit {

// Turns one SDL event into the kit's pointer or key event and queues it; a close of the window
// marks it closed. Every SDL event the window pumps passes through here.
void queue_sdl_event(const SDL_Event& event);

// True when the game has read a real event (kind not 0) since the last call; clears the mark.
// The delay uses it: a frame that read an event may have run a command whose picture only
// shows in the next frame, so that delay must not sleep.
bool take_event_read_mark();

}  // namespace kit
