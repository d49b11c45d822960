// motion_hints_x11.cpp: an X11 window's pointer moves as hints. A mouse reports a thousand moves
// a second, and a frame shows only the latest; with motion hints the X server sends one move and
// then none until the pointer is asked for, so a window waiting for the next refresh is not woken
// a thousand times a second, and a press, a release or a key still wakes it at once.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include "kit/system.h"

namespace kit {

namespace {

// The window's X display and window; false when it is not an X11 window.
bool x11_window(SDL_Window* window, Display*& display, Window& x_window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return false;
    display = info.info.x11.display;
    x_window = info.info.x11.window;
    return true;
}

}  // namespace

bool is_motion_hint(const SDL_Event& event) {
    return event.type == SDL_SYSWMEVENT && event.syswm.msg->subsystem == SDL_SYSWM_X11 &&
           event.syswm.msg->msg.x11.event.type == MotionNotify;
}

bool button_position(const SDL_Event& event, int& x, int& y) {
    if (event.type != SDL_SYSWMEVENT || event.syswm.msg->subsystem != SDL_SYSWM_X11) return false;
    const XEvent& x_event = event.syswm.msg->msg.x11.event;
    if (x_event.type != ButtonPress && x_event.type != ButtonRelease) return false;
    x = x_event.xbutton.x;
    y = x_event.xbutton.y;
    return true;
}

namespace {

// Of the system's own events, SDL queues X11's moves and buttons alone.
int keep_motion_hints_alone(void* /*unused*/, SDL_Event* event) {
    int x = 0;
    int y = 0;
    return event->type != SDL_SYSWMEVENT || is_motion_hint(*event) || button_position(*event, x, y)
               ? 1
               : 0;
}

}  // namespace

bool ask_for_motion_hints(SDL_Window* window) {
    Display* display = nullptr;
    Window x_window = 0;
    if (!x11_window(window, display, x_window)) return false;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, x_window, &attributes) == 0) return false;
    XSelectInput(display, x_window, attributes.your_event_mask | PointerMotionHintMask);
    // SDL also hears the window's moves through XInput2 (beside its touches), which has no
    // hints, and every raw move of the whole screen, which it reads only in relative mouse mode
    // (never entered here): without them the moves come as X11's own, with hints.
    int count = 0;
    if (XIEventMask* selected = XIGetSelectedEvents(display, x_window, &count)) {
        for (int k = 0; k < count; ++k)
            if (selected[k].mask_len > XI_Motion / 8) XIClearMask(selected[k].mask, XI_Motion);
        XISelectEvents(display, x_window, selected, count);
        XFree(selected);
    }
    XIEventMask none{XIAllMasterDevices, 0, nullptr};
    XISelectEvents(display, DefaultRootWindow(display), &none, 1);
    // SDL drops a move to where it last saw the pointer, and with hints that may be the one
    // move the server sends: the kit hears X11's own moves, and its buttons, which tell where
    // the pointer was when they came (SDL gives them where it last saw it). Only those: SDL wakes
    // its event wait with a message of its own for each event queued meanwhile, which would come
    // back as an event, and so on.
    SDL_SetEventFilter(keep_motion_hints_alone, nullptr);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    XFlush(display);
    return true;
}

bool ask_pointer_position(SDL_Window* window, int& x, int& y) {
    Display* display = nullptr;
    Window x_window = 0;
    if (!x11_window(window, display, x_window)) return false;
    Window root = 0;
    Window child = 0;
    int root_x = 0;
    int root_y = 0;
    unsigned int buttons = 0;
    return XQueryPointer(display, x_window, &root, &child, &root_x, &root_y, &x, &y, &buttons) ==
           True;
}

}  // namespace kit
