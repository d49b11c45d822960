// events_web.cpp: the browser's events: the page's pointer, exactly, in the canvas's own pixels,
// and the event wait. SDL's emscripten driver takes the page's events in its own listeners, and
// its SDL_WaitEventTimeout would poll every millisecond; this wait gives the page back to the
// browser until one of the events SDL listens for arrives or the timeout passes, so an idle page
// costs nothing.
#include <emscripten.h>

#include "kit/system.h"
#include "kit/web/canvas_web.h"

namespace kit {

// Sleeps until the page has an input, focus or size event (a pointer's comes to SDL from
// velmora_pointer, a size's from page_room_event), or timeout_ms pass (< 0: no limit), or, with
// for_commit, the world's transaction in flight is done (store_indexeddb.cpp): 1 then, else 0. The
// wake comes once the event has been through the page's listeners, when SDL's own have queued it:
// at its last stop, the page's own listener in the bubbling phase added on its arrival, and the
// game then runs before the browser paints, so that the frame showing what the event did is painted
// in the next animation frame. An event that stops before (one that does not bubble, or that a
// listener stops, as the canvas stops the mouse's compatibility events) wakes the game from a
// timer, after its dispatch; the wait still listens meanwhile, and an event that reaches its last
// stop before the timer ends it there (a press right after a move, in the same task as the move's
// mousemove, is not left for the timer, which may come after the paint).
// clang-format off
EM_ASYNC_JS(int, wait_for_page_event, (int timeout_ms, int for_commit), {
    let committed = 0;
    await new Promise(resolve => {
        const types = ['mousedown', 'mouseup', 'mousemove', 'pointerdown', 'pointerup',
                       'pointermove', 'pointercancel', 'velmora-input', 'wheel', 'keydown',
                       'keyup', 'touchstart', 'touchmove', 'touchend', 'touchcancel', 'focus',
                       'blur', 'resize', 'visibilitychange', 'beforeunload', 'mouseenter', 'mouseleave'];
        let timer = 0;
        let late = 0;
        let over = false;
        const go = () => {
            if (over) return;
            over = true;
            clearTimeout(timer);
            clearTimeout(late);
            for (const type of types) {
                removeEventListener(type, wake, true);
                removeEventListener(type, go);
            }
            resolve();
        };
        const wake = event => {
            if (event) addEventListener(event.type, go);
            if (!late) late = setTimeout(go, 0);
        };
        for (const type of types) addEventListener(type, wake, true);
        if (for_commit && Module.commitInFlight) {
            Module.commitInFlight.then(() => {
                committed = 1;
                go();
            });
        }
        if (timeout_ms >= 0) timer = setTimeout(go, timeout_ms);
    });
    return committed;
});
// clang-format on

// The game is at rest with its state on screen: the page reads the board in words
// (site/access.js, through velmora_board_state).
// clang-format off
EM_JS(void, tell_page_settled, (), {
    if (typeof velmoraBoardSettled === 'function') velmoraBoardSettled();
});
// clang-format on

void frame_settled() {
    tell_page_settled();
}

// True once after the page's look changed (its high-contrast control, the browser's preference).
// clang-format off
EM_JS(int, page_look_changed, (), {
    return typeof velmoraLookChanged === 'function' && velmoraLookChanged() ? 1 : 0;
});
// clang-format on

// A change of the page's look comes as the window shown anew: the frame loop draws its next frame,
// which asks for the look (system_high_contrast).
static bool page_look_event(SDL_Event* event) {
    if (!page_look_changed()) return false;
    *event = SDL_Event{};
    event->window.type = SDL_WINDOWEVENT;
    event->window.windowID = page_window_id();
    event->window.event = SDL_WINDOWEVENT_EXPOSED;
    return true;
}

// Any event of the page's own first: a change of its room, then of its look.
static bool page_event(SDL_Event* event) {
    return page_room_event(event) || page_look_event(event);
}

// The wait at rest (no limit) also ends once the world's transaction in flight is done: the game
// then takes how it went, and tells the player if it failed.
int wait_event_timeout(SDL_Event* event, uint32_t timeout_ms) {
    if (page_event(event) || SDL_PollEvent(event)) return 1;
    const bool forever = timeout_ms == idle_wait_ms;
    const uint32_t until = SDL_GetTicks() + timeout_ms;
    for (;;) {
        const uint32_t now = SDL_GetTicks();
        if (!forever && SDL_TICKS_PASSED(now, until)) return 0;
        const bool committed =
            wait_for_page_event(forever ? -1 : static_cast<int>(until - now), forever ? 1 : 0) != 0;
        if (page_event(event) || SDL_PollEvent(event)) return 1;
        if (committed) return 0;
    }
}

// The browser sends a page at most one pointer move an animation frame.
bool moves_come_sparingly() {
    return true;
}

}  // namespace kit

// The page's pointer, in the canvas's pixels, as SDL's own mouse events: kind 0 a move, 1 a
// press, 2 a release; button 1 left, 2 middle, 3 right (SDL's numbers); buttons, SDL's mask of
// those held after the event. The page reads the pointer to a fraction of a CSS pixel, so the
// first and the last screen pixel of a cell act on it at any ratio: SDL's own listeners take
// whole CSS pixels, which at a ratio of 2.625 skip two screen pixels of three.
extern "C" EMSCRIPTEN_KEEPALIVE void velmora_pointer(int kind, int button, int buttons, int x,
                                                     int y) {
    SDL_Event event{};
    const Uint32 window = kit::page_window_id();
    if (kind == 0) {
        event.type = SDL_MOUSEMOTION;
        event.motion = {SDL_MOUSEMOTION, 0, window, 0, static_cast<Uint32>(buttons), x, y, 0, 0};
    } else {
        event.type = kind == 1 ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        event.button.type = event.type;
        event.button.windowID = window;
        event.button.button = static_cast<Uint8>(button);
        event.button.state = kind == 1 ? SDL_PRESSED : SDL_RELEASED;
        event.button.clicks = 1;
        event.button.x = x;
        event.button.y = y;
    }
    SDL_PushEvent(&event);
}
