// wait_event_timeout.cpp: the event wait where SDL's own serves: SDL_WaitEvent for no limit, else
// SDL_WaitEventTimeout.
#include <SDL.h>

#include <algorithm>
#include <climits>

#include "kit/system.h"

namespace kit {

int wait_event_timeout(SDL_Event* event, uint32_t timeout_ms) {
    return timeout_ms == idle_wait_ms
               ? SDL_WaitEvent(event)
               : SDL_WaitEventTimeout(event,
                                      static_cast<int>(std::min<uint32_t>(timeout_ms, INT_MAX)));
}

}  // namespace kit
