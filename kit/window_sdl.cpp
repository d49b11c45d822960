// window_sdl.cpp: the desktop's window system, through SDL: the game's window at its scale,
// presenting only what changed, the idle wait, and the message box.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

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

// How long the wait for a refresh lets moves gather before it looks again.
constexpr Uint32 move_batch_ms = 4;

class sdl_system final : public window_system {
  public:
    void open(IMAGE& frame, int width, int height, scale_request requested) override {
        leave_out_unused_start();
        if (!choose_video_driver()) {
            std::fprintf(stderr,
                         "velmora: cannot open the game window: no display (neither DISPLAY nor "
                         "WAYLAND_DISPLAY is set)\n");
            std::exit(1);
        }
        const char* failed_step = "";
        if (!open_screen(screen_, width, height, requested, failed_step)) fail_to_open(failed_step);
        motion_hints_ = ask_for_motion_hints(screen_.window);
        moved_ = false;
        width_ = width;
        height_ = height;
        make_frame(frame);
        requested_ = requested;
        display_changed_ = false;
        per_unit_ = screen_.shows->per_unit();
        // Hides the system pointer over the client area only; the title bar keeps its arrow.
        SDL_ShowCursor(SDL_DISABLE);
        frame_shown_ = false;
        exposed_ = false;
        // Frames are shown at most once per refresh of the display: SDL's rate, else 60 Hz.
        SDL_DisplayMode mode{};
        const int index = SDL_GetWindowDisplayIndex(screen_.window);
        const int hertz =
            index >= 0 && SDL_GetCurrentDisplayMode(index, &mode) == 0 && mode.refresh_rate > 0
                ? mode.refresh_rate
                : 60;
        refresh_ticks_ = SDL_GetPerformanceFrequency() / static_cast<Uint64>(hertz);
        next_show_ = 0;
        reset_events(true);
    }

    void set_caption(const char* caption_gbk) override {
        if (screen_.window != nullptr) set_window_caption(screen_.window, caption_gbk);
    }

    void end_frame(IMAGE& frame, int milliseconds) override {
        if (screen_.window == nullptr) return;
        show_and_wait(frame, milliseconds);
        catch_up_with_pointer();
    }

    void message_box(const char* title_gbk, const char* text_gbk,
                     scale_request requested) override {
        show_message_box(title_gbk, text_gbk, requested);
    }

    // The window goes at once; SDL itself is not shut down. SDL wakes its own event wait (the
    // idle sleep) by sending the window an event through a second X connection, and one sent
    // just before the close can reach the X server after the window is gone. SDL_Quit would then
    // read that error back, and Xlib's handler ends the process with status 1. The game ends
    // right after this, which closes both connections with nothing read from them.
    void close(IMAGE& frame) override {
        // The last frame leaves the presenter's memory before the presenter goes.
        if (frame.pixels.get_allocator().lent != nullptr) frame.pixels = pixel_store(frame.pixels);
        close_screen(screen_);
        frame_shown_ = false;
    }

  private:
    // The frame image made anew at the screen's scale; in the presenter's own memory where it
    // shows frames from there, so that nothing is copied to show one.
    void make_frame(IMAGE& frame) {
        pixel_allocator memory;
        if (screen_.block == 1)
            if (colour* shown = screen_.shows->frame_memory(screen_.width, screen_.height))
                memory = {shown, static_cast<size_t>(screen_.width) * screen_.height};
        remake_image(frame, width_, height_, screen_.frame_quarters(), memory);
    }

    // A move, or the system's own event that may be one (a press, a release or a key comes as
    // SDL's event as well, which ends a wait).
    static bool is_move(const SDL_Event& event) {
        return event.type == SDL_MOUSEMOTION || event.type == SDL_SYSWMEVENT;
    }

    // Shows the frame when the display can take it, then waits: for the next refresh, for an
    // event when nothing changes, and the milliseconds asked for.
    void show_and_wait(IMAGE& frame, int milliseconds) {
        take_events();
        // A compositor that sets the window's pixels per unit itself named another (the window
        // was first shown, or moved to an output of another fractional scale).
        if (const int per_unit = screen_.shows->per_unit(); per_unit != per_unit_) {
            per_unit_ = per_unit;
            display_changed_ = true;
        }
        // Moved to a display of another scale (Windows' WM_DPICHANGED, another Wayland output):
        // the window takes that display's scale, and the game draws its next frame at it.
        if (display_changed_) {
            display_changed_ = false;
            if (follow_display_scale(screen_, width_, height_, requested_)) {
                make_frame(frame);
                frame_shown_ = false;
                return;
            }
        }
        // A frame that differs from the one on screen, too soon after the last one shown (a
        // press ended the wait below early): the display could not show it yet.
        if (SDL_GetPerformanceCounter() < next_show_ && frame_differs(frame)) {
            wait_for_refresh();
            return;
        }
        // Whether this frame has anything drawn since the one on screen.
        const bool changed = show_frame(frame);
        // The display shows no more than one frame per refresh: until the next, wait, taking the
        // moves that come meanwhile (they fold into one), so that the next frame is composed at
        // the latest position and shown at once. A press, a release, a key or a window event
        // ends the wait: the game reads it in the next frame, as promptly as ever.
        if (changed) wait_for_refresh();
        // An event read this frame may have run a command whose picture only comes next frame.
        const bool event_taken = take_event_read_mark();
        // The idle sleep: nothing was drawn since the frame on screen, the game took no event and
        // none is waiting, so the next frame would be the same again. Sleep until SDL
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

    // With motion hints a move says only that the pointer moved: before the game reads its
    // events, where it is now goes to the queue (after every event taken so far, in order), and
    // the window system may send the next move.
    void catch_up_with_pointer() {
        if (!motion_hints_ || !moved_ || !window_is_open()) return;
        moved_ = false;
        SDL_Event move{};
        move.type = SDL_MOUSEMOTION;
        if (query_pointer(screen_.window, move.motion.x, move.motion.y)) queue_sdl_event(move);
    }

    // Every SDL event goes to the queues; the window's own events may ask for the frame again.
    void handle_event(const SDL_Event& event) {
        if (follow_window_event(screen_, event)) exposed_ = true;
        // With motion hints the move may come as the system's own event alone: SDL passes on no
        // move to where it last saw the pointer, and the kit's asking leaves SDL's idea behind.
        if (is_move(event)) moved_ = true;
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED)
            display_changed_ = true;
        queue_sdl_event(event);
    }

    // Reads the system's events once, then takes every one SDL queued; true when each was a move.
    // (SDL_PollEvent would read the system's again for each event taken: with a gaming mouse,
    // thousands of reads a second that find nothing.)
    bool take_events() {
        SDL_PumpEvents();
        return take_queued_events();
    }

    // Takes every event SDL has queued, reading nothing more; true when each was a move.
    bool take_queued_events() {
        SDL_Event event;
        bool only_moves = true;
        while (take_queued_event(event)) {
            handle_event(event);
            only_moves = only_moves && is_move(event);
        }
        return only_moves;
    }

    static bool take_queued_event(SDL_Event& event) {
        return SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0;
    }

    // Sleeps until an event comes or the timeout passes; true with the first event taken (the
    // others stay queued). The system's events are read once, after the wait.
    bool next_event(SDL_Event& event, Uint32 timeout_ms) {
        if (take_queued_event(event)) return true;
        const int timeout = static_cast<int>(std::min<Uint32>(timeout_ms, INT_MAX));
        switch (wait_for_window_events(screen_.window, timeout)) {
            case window_wait::not_here:
                return wait_event_timeout(&event, timeout_ms) != 0;
            case window_wait::timed_out:
                return false;
            case window_wait::readable:
                SDL_PumpEvents();
                return take_queued_event(event);
        }
        return false;
    }

    // Sleeps until an event arrives or the timeout passes, then takes every queued event.
    void wait_for_events(Uint32 timeout_ms) {
        SDL_Event event;
        if (next_event(event, timeout_ms)) {
            handle_event(event);
            take_queued_events();
        }
    }

    // Shows what was drawn since the frame on screen (everything after an expose); true when
    // anything was.
    bool show_frame(IMAGE& frame) {
        const touched_area changed = changes(frame);
        if (!changed.empty() || exposed_) {
            present_screen(screen_, frame, exposed_ ? whole_frame(screen_) : changed);
            frame.touched = {};
            frame_shown_ = true;
            exposed_ = false;
            next_show_ = SDL_GetPerformanceCounter() + refresh_ticks_;
        }
        return !changed.empty();
    }

    // What was drawn since the frame on screen; the whole frame when none is shown yet.
    touched_area changes(const IMAGE& frame) const {
        return frame_shown_ ? frame.touched : whole_frame(screen_);
    }

    bool frame_differs(const IMAGE& frame) const { return exposed_ || !changes(frame).empty(); }

    // Sleeps until the next refresh, or until an event other than a move arrives.
    void wait_for_refresh() {
        const Uint64 frequency = SDL_GetPerformanceFrequency();
        for (Uint64 now = SDL_GetPerformanceCounter(); now < next_show_;
             now = SDL_GetPerformanceCounter()) {
            const auto ms = static_cast<int>((next_show_ - now) * 1000 / frequency) + 1;
            SDL_Event event;
            if (!next_event(event, static_cast<Uint32>(ms))) continue;
            handle_event(event);
            const bool only_moves = take_queued_events() && is_move(event);
            if (!only_moves || !window_is_open()) return;
            // With motion hints no other move comes before the game asks: the wait goes on, and
            // only a press, a release or a key ends it.
            if (motion_hints_) continue;
            // Moves alone: each would wake the game for nothing but its position. A pause lets
            // those of the next few milliseconds arrive together, read in one go; a press or a
            // key waits at most that long.
            const Uint64 after = SDL_GetPerformanceCounter();
            const Uint64 left_ms = after < next_show_ ? (next_show_ - after) * 1000 / frequency : 0;
            SDL_Delay(static_cast<Uint32>(std::min<Uint64>(left_ms, move_batch_ms)));
        }
    }

    screen screen_;
    // The window's drawing size and the scale asked for, to follow a move to another display.
    int width_ = 0;
    int height_ = 0;
    scale_request requested_;
    bool display_changed_ = false;
    int per_unit_ = 0;  // the presenter's own pixels per unit the window follows (0: SDL's)
    // The window system sends one move at a time (ask_for_motion_hints), and one came since the
    // pointer was last asked for.
    bool motion_hints_ = false;
    bool moved_ = false;
    // Whether a frame is on screen; until then the whole frame is shown.
    bool frame_shown_ = false;
    // The window lost its pixels (uncovered, or given new ones): the whole frame goes again.
    bool exposed_ = false;
    // One refresh of the display, and the earliest the next frame may be shown, in SDL's
    // performance counter.
    Uint64 refresh_ticks_ = 0;
    Uint64 next_show_ = 0;
};

}  // namespace

window_system& desktop_window_system() {
    static sdl_system system;
    return system;
}

}  // namespace kit
