// events_web.cpp: the browser's event wait. SDL's emscripten driver takes the page's events in
// its own listeners, and its SDL_WaitEventTimeout would poll every millisecond; this wait gives
// the page back to the browser until one of the events SDL listens for arrives or the timeout
// passes, so an idle page costs nothing.
#include <emscripten.h>

#include "kit/kit_internal.h"
#include "kit/web/desktop_web.h"

namespace kit {

// Sleeps until the page has an input, focus or size event (a pointer's comes to SDL from
// velmora_pointer, a size's from page_room_event), or timeout_ms pass (< 0: no limit).
// The wake comes after the event's dispatch, when SDL's own listeners have queued it.
// clang-format off
EM_ASYNC_JS(void, wait_for_page_event, (int timeout_ms), {
    await new Promise(resolve => {
        const types = ['mousedown', 'mouseup', 'mousemove', 'pointerdown', 'pointerup',
                       'pointermove', 'pointercancel', 'velmora-input', 'wheel', 'keydown',
                       'keyup', 'touchstart', 'touchmove', 'touchend', 'touchcancel', 'focus',
                       'blur', 'resize', 'visibilitychange', 'beforeunload', 'mouseenter', 'mouseleave'];
        let timer = 0;
        const wake = () => {
            clearTimeout(timer);
            for (const type of types) removeEventListener(type, wake, true);
            setTimeout(resolve, 0);
        };
        for (const type of types) addEventListener(type, wake, true);
        if (timeout_ms >= 0) timer = setTimeout(wake, timeout_ms);
    });
});
// clang-format on

int wait_event_timeout(SDL_Event* event, uint32_t timeout_ms) {
    if (page_room_event(event) || SDL_PollEvent(event)) return 1;
    const bool forever = timeout_ms == idle_wait_ms;
    const uint32_t until = SDL_GetTicks() + timeout_ms;
    for (;;) {
        const uint32_t now = SDL_GetTicks();
        if (!forever && SDL_TICKS_PASSED(now, until)) return 0;
        wait_for_page_event(forever ? -1 : static_cast<int>(until - now));
        if (page_room_event(event) || SDL_PollEvent(event)) return 1;
    }
}

}  // namespace kit
