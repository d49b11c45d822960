// window_system.h: where the kit's window calls go: the desktop's windows through SDL, or no
// window at all during a replay. The kit's own, not a system's hook; nothing outside kit/
// includes it.
#pragma once

#include "kit/kit.h"
#include "kit/scaling.h"

namespace kit {

// Where the kit's window calls go: the desktop's windows through SDL (kit/desktop/window_sdl.cpp),
// or the headless window system during a replay (kit/headless/).
class window_system {
  public:
    virtual ~window_system() = default;
    // Opens the window for width x height drawing coordinates at the requested scale and
    // returns once it is shown (the event queues open), or says why on stderr and exits with 1.
    // The frame image is made anew at the scale the window draws at.
    virtual void open(IMAGE& frame, int width, int height, scale_request requested) = 0;
    virtual void set_caption(const char* caption_gbk) = 0;
    // The end of a frame (kit::delay): presents it and takes the events the next frame reads.
    // The frame is made anew when the window took another scale (a display of another scale, a
    // scale step, a resize).
    virtual void end_frame(IMAGE& frame, int milliseconds) = 0;
    // The message box (kit::message_box), shown while the game's window is not open.
    virtual void message_box(const char* title_gbk, const char* text_gbk,
                             scale_request requested) = 0;
    // Closes the window; the frame is the last one, and stays (in memory of its own).
    virtual void close(IMAGE& frame) = 0;
};

// The desktop's windows, through SDL (kit/desktop/window_sdl.cpp).
window_system& desktop_window_system();
// No display: frames in memory, events from the replay that load_replay read (kit/headless/).
window_system& headless_window_system();

}  // namespace kit
