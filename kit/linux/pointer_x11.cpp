// pointer_x11.cpp: X11's motion hints, and the wait for the X connection. An X server sends a
// window a move for every move of the mouse, a thousand a second from a gaming mouse, and each
// wakes the game. With motion hints it sends one, then none until the game asks where the pointer
// is: once a frame. Presses, releases and keys are not held back, and carry their own positions.
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
// clang-format on

#include <poll.h>

#include "kit/linux/x11_window.h"
#include "kit/platform.h"

namespace kit {

bool ask_for_motion_hints(SDL_Window* window) {
    const x11_window target = x11_of(window);
    if (target.display == nullptr) return false;
    // SDL takes the window's moves through XInput 2, which has no hints: they go back to the core
    // protocol's events, and its touches stay.
    int opcode = 0, first_event = 0, first_error = 0;
    if (XQueryExtension(target.display, "XInputExtension", &opcode, &first_event, &first_error)) {
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_TouchBegin);
        XISetMask(bits, XI_TouchUpdate);
        XISetMask(bits, XI_TouchEnd);
        XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
        XISelectEvents(target.display, target.window, &mask, 1);
        // SDL also takes every raw move on the whole screen, for a relative mode the game never
        // uses: each would wake the game as well.
        unsigned char none[XIMaskLen(XI_LASTEVENT)] = {};
        XIEventMask raw{XIAllMasterDevices, sizeof none, none};
        XISelectEvents(target.display, DefaultRootWindow(target.display), &raw, 1);
    }
    XWindowAttributes attributes;
    if (XGetWindowAttributes(target.display, target.window, &attributes) == 0) return false;
    XSelectInput(target.display, target.window,
                 attributes.your_event_mask | PointerMotionMask | PointerMotionHintMask);
    XFlush(target.display);
    // SDL passes on no move to where it last saw the pointer, and asking the server leaves SDL's
    // idea behind: a hint there would go unseen, and no move would come again. The window's X
    // events come to the kit themselves, so that every hint is seen.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    return true;
}

// Outside the window, with no button held, the window gets no moves at all: false then, as for
// a pointer on another screen.
bool query_pointer(SDL_Window* window, int& x, int& y) {
    const x11_window target = x11_of(window);
    if (target.display == nullptr) return false;
    Window root = 0, child = 0;
    int root_x = 0, root_y = 0;
    unsigned int state = 0;
    if (XQueryPointer(target.display, target.window, &root, &child, &root_x, &root_y, &x, &y,
                      &state) != True)
        return false;
    int width = 0, height = 0;
    SDL_GetWindowSize(window, &width, &height);
    constexpr unsigned int any_button =
        Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask;
    return (state & any_button) != 0 || (x >= 0 && y >= 0 && x < width && y < height);
}

window_wait wait_for_window_events(SDL_Window* window, int timeout_ms) {
    const x11_window target = x11_of(window);
    if (target.display == nullptr) return window_wait::not_here;
    // What the game asked for goes out first; events Xlib has read already need no wait.
    if (XEventsQueued(target.display, QueuedAfterFlush) > 0) return window_wait::readable;
    pollfd connection{ConnectionNumber(target.display), POLLIN, 0};
    return poll(&connection, 1, timeout_ms) == 0 ? window_wait::timed_out : window_wait::readable;
}

}  // namespace kit
