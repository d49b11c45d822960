// kit_test_hooks.h: the kit's event queues as tests drive them without a window. The kit defines
// these for its own window; they are declared here so that the game's header does not offer them.
#pragma once

#include "kit/kit.h"

namespace kit {

// Puts one event into its queue, as the window would; a full queue drops its oldest event.
void push_pointer_event(const pointer_event& event);
void push_key_event(const key_event& event);
// Empties both queues and marks the window open or closed.
void reset_events(bool window_open);

}  // namespace kit
