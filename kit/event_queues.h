// event_queues.h: the kit's two event queues as the kit's window systems fill them. Tests fill
// them the same way, without a window.
#pragma once

#include "kit/kit.h"

namespace kit {

// Puts one event into its queue, dropping the oldest when the queue is full. A move right after
// a move (no press, release or key between them) takes its place instead.
void push_pointer_event(const pointer_event& event);
void push_key_event(const key_event& event);
// Empties both queues and marks the window open or closed.
void reset_events(bool window_open);

}  // namespace kit
