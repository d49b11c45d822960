// event_queues.h: the kit's two event queues as the kit's window systems fill them: SDL's events
// turned into the kit's, and the counts the desktop's window keeps its keys in order by. Tests
// fill them the same way, without a window.
#pragma once

#include <cstdint>

#include "kit/kit.h"
#include "kit/scaling.h"

union SDL_Event;

namespace kit {

// Puts one event into its queue, dropping the oldest when the queue is full. A move right after
// a move (no press, release or key between them) takes its place instead.
void push_pointer_event(const pointer_event& event);
void push_key_event(const key_event& event);
// Empties both queues and marks the window open or closed.
void reset_events(bool window_open);

// --- what the SDL window gives the queues and asks of them ---

// The codes of the keys that dismiss the message box.
constexpr uint32_t key_return = 13;
constexpr uint32_t key_space = 32;
constexpr uint32_t key_escape = 27;

// How the open window's pointer positions become frame pixels, along x and along y.
void set_pointer_mapping(const pointer_axis& x, const pointer_axis& y);

// Turns one SDL event into the kit's pointer or key event and queues it; a close of the window
// marks it closed. Every SDL event a kit window pumps passes through here.
void queue_sdl_event(const SDL_Event& event);
// Follows Shift as it was held when each SDL event came, in SDL's order, before a key may wait
// for a frame of its own: a wheel's turn is sideways when Shift was held as it came.
void follow_modifiers(const SDL_Event& event);

// Pointer events counted as they enter the pointer queue (a move folded into the one before it
// is not a new one) and as they leave it (read, dropped from a full queue, or emptied), since the
// queues were last emptied. A key that came after the n-th pointer event waits for it.
uint64_t pointer_events_in();
uint64_t pointer_events_out();

// True when a real event (kind not 0) was read since the last call; clears the mark.
// The delay uses it: a frame that read an event may have run a command whose picture only
// shows in the next frame, so that delay must not sleep.
bool take_event_read_mark();

// True when a press, a release or a key was read since the last call; clears the mark. The
// delay shows the next frame, which holds that event's effect, without waiting for a refresh.
bool take_button_or_key_read_mark();

// True when a press, a release or a key waits in the queues: the frames that read it, and the
// one after, do not wait for a refresh.
bool button_or_key_queued();

}  // namespace kit
