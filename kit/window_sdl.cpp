// window_sdl.cpp: the desktop's window system, through SDL: the game's window at its scale,
// presenting only what changed, the idle wait, and the message box.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kit/kit.h"
#include "kit/kit_internal.h"
#include "kit/platform.h"
#include "kit/screen.h"

namespace kit {

void set_window_caption(SDL_Window* target, const char* caption_gbk) {
    SDL_SetWindowTitle(target, utf8_from_gbk(caption_gbk).value_or(caption_gbk).c_str());
}

namespace {

[[noreturn]] void fail_to_open(const char* what) {
    std::fprintf(stderr, "velmora: cannot open the game window (%s): %s\n", what, SDL_GetError());
    SDL_Quit();
    std::exit(1);
}

class sdl_system final : public window_system {
  public:
    void open(const IMAGE& frame, int requested_scale) override {
        if (!choose_video_driver()) {
            std::fprintf(stderr,
                         "velmora: cannot open the game window: no display (neither DISPLAY nor "
                         "WAYLAND_DISPLAY is set)\n");
            std::exit(1);
        }
        const char* failed_step = "";
        if (!open_screen(screen_, frame.width, frame.height, requested_scale, failed_step))
            fail_to_open(failed_step);
        // Hides the system pointer over the client area only; the title bar keeps its arrow.
        SDL_ShowCursor(SDL_DISABLE);
        shown_frame_.assign(frame.pixels.size(), 0);
        frame_shown_ = false;
        exposed_ = false;
        reset_events(true);
    }

    void set_caption(const char* caption_gbk) override {
        if (screen_.window != nullptr) set_window_caption(screen_.window, caption_gbk);
    }

    void end_frame(const IMAGE& frame, int milliseconds) override {
        if (screen_.window == nullptr) return;
        pump_events();
        // Whether this frame differs from the one on screen.
        const bool changed = show_frame(frame);
        // An event read this frame may have run a command whose picture only comes next frame.
        const bool event_taken = take_event_read_mark();
        // The idle sleep: the frame just composed is the one already on screen, the game took no
        // event and none is waiting, so the next frame would be the same again. Sleep until SDL
        // has an event (the wait returns at once then) or 100 ms pass; no frame the player sees
        // changes.
        if (!changed && !event_taken && !pointer_event_queued() && !key_event_queued() &&
            window_is_open()) {
            wait_for_events(idle_wait_ms);
            show_frame(frame);
        }
        // A wait the caller asked for, taking events as they come.
        const Uint32 until = SDL_GetTicks() + static_cast<Uint32>(std::max(milliseconds, 0));
        while (milliseconds > 0 && !SDL_TICKS_PASSED(SDL_GetTicks(), until) && window_is_open())
            wait_for_events(until - SDL_GetTicks());
    }

    void message_box(const char* title_gbk, const char* text_gbk, int requested_scale) override {
        show_message_box(title_gbk, text_gbk, requested_scale);
    }

    // The window goes at once; SDL itself is not shut down. SDL wakes its own event wait (the
    // idle sleep) by sending the window an event through a second X connection, and one sent
    // just before the close can reach the X server after the window is gone. SDL_Quit would then
    // read that error back, and Xlib's handler ends the process with status 1. The game ends
    // right after this, which closes both connections with nothing read from them.
    void close(const IMAGE&) override {
        close_screen(screen_);
        frame_shown_ = false;
    }

  private:
    // Every SDL event goes to the queues; the window's own events may ask for the frame again.
    void handle_event(const SDL_Event& event) {
        if (follow_window_event(screen_, event)) exposed_ = true;
        queue_sdl_event(event);
    }

    void pump_events() {
        SDL_Event event;
        while (SDL_PollEvent(&event)) handle_event(event);
    }

    // Sleeps until an SDL event arrives or the timeout passes, then takes every pending event.
    void wait_for_events(Uint32 timeout_ms) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, static_cast<int>(timeout_ms))) {
            handle_event(event);
            pump_events();
        }
    }

    // Shows what changed since the frame on screen (everything after an expose); true when the
    // frame itself differs from the one on screen.
    bool show_frame(const IMAGE& frame) {
        const region changed = frame_shown_
                                   ? changed_region(shown_frame_.data(), frame.pixels.data(),
                                                    frame.width, frame.height)
                                   : whole_frame(screen_);
        if (!changed.empty() || exposed_) {
            present_screen(screen_, frame, exposed_ ? whole_frame(screen_) : changed);
            if (!changed.empty()) shown_frame_ = frame.pixels;
            frame_shown_ = true;
            exposed_ = false;
        }
        return !changed.empty();
    }

    screen screen_;
    // The frame on screen, as last presented; the delay compares the new frame against it.
    std::vector<colour> shown_frame_;
    bool frame_shown_ = false;
    // The window lost its pixels (uncovered, or given new ones): the whole frame goes again.
    bool exposed_ = false;
};

}  // namespace

window_system& desktop_window_system() {
    static sdl_system system;
    return system;
}

}  // namespace kit
