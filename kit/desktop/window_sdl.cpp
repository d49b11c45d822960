// window_sdl.cpp: the desktop's window system, through SDL: the game's window at its scale,
// presenting only what changed, the idle wait, and the message box.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "kit/desktop/screen.h"
#include "kit/event_queues.h"
#include "kit/kit.h"
#include "kit/system.h"
#include "kit/window_system.h"

namespace kit {

void set_window_caption(SDL_Window* target, const char* caption_gbk) {
    SDL_SetWindowTitle(target, utf8_from_gbk(caption_gbk).value_or(caption_gbk).c_str());
}

namespace {

// How long a window at rest whose presenter follows the compositor's scale sleeps before it asks
// the presenter again: a new scale is drawn within this time, and the wakes cost nothing.
constexpr Uint32 compositor_check_ms = 100;
// While frames wait for the refresh, how often a window whose every mouse move is an event of its
// own looks whether a press, a release or a key came.
constexpr Uint32 look_ms = 3;

[[noreturn]] void fail_to_open(const char* what) {
    std::fprintf(stderr, "velmora: cannot open the game window (%s): %s\n", what, SDL_GetError());
    SDL_Quit();
    std::exit(1);
}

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
        if (!open_screen(screen_, width, height, requested, failed_step, sizing::resizable))
            fail_to_open(failed_step);
        width_ = width;
        height_ = height;
        make_frame(frame);
        requested_ = requested;
        started_with_ = requested;
        display_changed_ = false;
        scale_stepped_ = false;
        resized_ = false;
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
        shows_button_or_key_ = false;
        motion_hints_ = ask_for_motion_hints(screen_.window);
        wake_for_each_event_ = motion_hints_ || moves_come_sparingly();
        hint_waiting_ = false;
        pointer_at_ = {};
        button_heard_ = false;
        reset_events(true);
        waiting_keys_.clear();
    }

    void set_caption(const char* caption_gbk) override {
        if (screen_.window != nullptr) set_window_caption(screen_.window, caption_gbk);
    }

    void end_frame(IMAGE& frame, int milliseconds) override {
        if (screen_.window == nullptr) return;
        show_and_wait(frame, milliseconds);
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
    void close(IMAGE& /*frame*/) override {
        close_screen(screen_);
        frame_shown_ = false;
    }

  private:
    // The frame image made anew at the screen's scale. In the pixelated look it stays at 1x
    // whatever the blocks, and keeps what the game composed in it.
    void make_frame(IMAGE& frame) {
        if (frame.quarters == screen_.frame_quarters() && frame.width == screen_.width &&
            frame.height == screen_.height && !frame.pixels.empty())
            return;
        remake_image(frame, width_, height_, screen_.frame_quarters());
    }

    // When `asked`, clears it and lets `follow` give the screen its scale; true when that
    // changed the scale, and the frame is made anew for the game to draw at it.
    bool rescaled(IMAGE& frame, bool& asked, bool (*follow)(screen&, int, int, scale_request)) {
        if (!asked) return false;
        asked = false;
        if (!follow(screen_, width_, height_, requested_)) return false;
        make_frame(frame);
        frame_shown_ = false;
        return true;
    }

    // Shows the frame when the display can take it, then waits: while the frame changes, until
    // the next refresh; at rest, for the next event; and the milliseconds asked for.
    void show_and_wait(IMAGE& frame, int milliseconds) {
        start_event_frame();
        take_events();
        // A compositor that sets the window's pixels per unit itself named another (the window
        // was first shown, or moved to an output of another fractional scale).
        if (const int per_unit = screen_.shows->per_unit(); per_unit != per_unit_) {
            per_unit_ = per_unit;
            display_changed_ = true;
        }
        // The player stepped the scale: the window takes it, and the board's size at it. Moved
        // to a display of another scale (Windows' WM_DPICHANGED, another Wayland output): the
        // window takes that display's scale. Given a new size (the player's, or the one a step
        // asked for): the frame takes the largest scale that fits it, centred. Each is drawn
        // once, at the next frame, like any other change.
        if (rescaled(frame, scale_stepped_, take_requested_scale) ||
            rescaled(frame, display_changed_, follow_display_scale) ||
            rescaled(frame, resized_, follow_window_resize))
            return;
        // While only the pointer moves, the display shows no more than one frame per refresh. A
        // changed frame waits for the refresh after the last one shown (the wait at rest below
        // may end just after it), and once it is shown the game sleeps until the next refresh: a
        // mouse reporting a thousand moves a second wakes a frame once a refresh, and the moves
        // of that time fold into the latest (kit/events.cpp). A press, a release or a key ends
        // either sleep when it comes: the frames that read it follow at once, and so does the
        // frame after, which shows what it did.
        const bool button_or_key_read = take_button_or_key_read_mark();
        if (frame_differs(frame)) {
            if (!shows_button_or_key_) sleep_until_refresh();
            show_frame(frame);
            if (!button_or_key_read) sleep_until_refresh();
            take_events();
        }
        shows_button_or_key_ = button_or_key_read;
        // An event read this frame may have run a command whose picture only comes next frame.
        const bool event_taken = take_event_read_mark();
        // At rest: nothing changed since the frame on screen, the game took no event and none
        // is waiting (nor a move yet to be asked for), so the next frame would be the same
        // again. Sleep until an event comes. A presenter that follows the compositor's scale
        // itself hears of a new one on its own queue, which wakes no SDL wait: it is asked again
        // after compositor_check_ms.
        if (!frame_differs(frame) && !event_taken && !pointer_event_queued() &&
            !key_event_queued() && !hint_waiting_ && window_is_open()) {
            frame_settled();
            wait_for_events(per_unit_ != 0 ? compositor_check_ms : idle_wait_ms);
        }
        // A wait the caller asked for, taking events as they come.
        const Uint32 until = SDL_GetTicks() + static_cast<Uint32>(std::max(milliseconds, 0));
        while (milliseconds > 0 && !SDL_TICKS_PASSED(SDL_GetTicks(), until) && window_is_open())
            wait_for_events(until - SDL_GetTicks());
        // The pointer moved since it was last asked for: the next frame reads where it is now.
        // (Asked once a frame: each question is a round trip to the X server.)
        if (hint_waiting_) catch_up_with_pointer();
    }

    // Every SDL event goes to the queues (a key may wait for a frame of its own); the window's
    // own events may ask for the frame again.
    void handle_event(const SDL_Event& received) {
        SDL_Event event = received;
        if (motion_hints_) follow_hints(event);
        follow_modifiers(event);
        step_scale(event);
        if (follow_window_event(screen_, event)) exposed_ = true;
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED)
            display_changed_ = true;
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            resized_ = true;
        // The game has read and let go of every key before the frame ends: a key queued now came
        // in this frame. A key that comes while pointer events wait in their queue waits for
        // them too.
        const waiting_key key{event, pointer_events_in()};
        if ((event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) &&
            (key_event_queued() || !waiting_keys_.empty() || !may_go(key))) {
            if (waiting_keys_.size() >= static_cast<size_t>(event_queue_limit))
                waiting_keys_.pop_front();
            waiting_keys_.push_back(key);
            return;
        }
        queue_sdl_event(event);
    }

    // Ctrl+plus (or Ctrl+=, the key plus is on) and Ctrl+minus step the scale by a quarter (by a
    // whole step in the pixelated look), 1x to 8x; Ctrl+0 goes back to the scale the game
    // started with. The key goes on to the game as every key does (a key of no code there).
    void step_scale(const SDL_Event& event) {
        if (event.type != SDL_KEYDOWN || (event.key.keysym.mod & KMOD_CTRL) == 0) return;
        const SDL_Keycode sym = event.key.keysym.sym;
        const int step = requested_.pixelated ? quarters_1x : 1;
        const int now = screen_.quarters;
        if (sym == SDLK_PLUS || sym == SDLK_EQUALS || sym == SDLK_KP_PLUS)
            requested_.quarters = std::min(now + step, largest_quarters);
        else if (sym == SDLK_MINUS || sym == SDLK_KP_MINUS)
            requested_.quarters = std::max(now - step, quarters_1x);
        else if (sym == SDLK_0 || sym == SDLK_KP_0)
            requested_.quarters = started_with_.quarters;
        else
            return;
        scale_stepped_ = true;
    }

    // A frame begins: the first key still waiting goes to the queue, once it may.
    void start_event_frame() {
        if (waiting_keys_.empty() || key_event_queued() || !may_go(waiting_keys_.front())) return;
        const SDL_Event key = waiting_keys_.front().event;
        waiting_keys_.pop_front();
        queue_sdl_event(key);
    }

    // A key and the number of pointer events that had come before it.
    struct waiting_key {
        SDL_Event event;
        uint64_t pointers_before;
    };

    // A frame reads a pointer event before a key. So a key may join its queue once at most one
    // of the pointer events that came before it is still queued: that one is read first, in the
    // frame that reads the key. A key read while a click's press and release still wait would act
    // before the click: a click aimed at a cell, then D, would open the cell to its right.
    static bool may_go(const waiting_key& key) {
        return key.pointers_before <= pointer_events_out() + 1;
    }

    // Reads the system's events once, then takes every one SDL queued. (SDL_PollEvent would read
    // the system's again for each event taken.)
    void take_events() {
        SDL_PumpEvents();
        take_queued_events();
    }

    // With motion hints a move tells only that the pointer moved: where to is asked later (and
    // SDL may drop the move itself). SDL gives a button the position of the last move it heard;
    // the system's own button event, which comes just before SDL's, tells where the pointer was
    // when the button went (asking where it is now would give a later place: a press followed at
    // once by a move and the release would be read at the release). A press, a release or a key
    // comes at once, and the moves before it are read at the place the last of them named.
    void follow_hints(SDL_Event& event) {
        if (is_motion_hint(event)) {
            hint_waiting_ = true;
            return;
        }
        if (button_position(event, button_at_.x, button_at_.y)) {
            button_heard_ = true;
            return;
        }
        switch (event.type) {
            case SDL_MOUSEMOTION:
                pointer_at_ = {event.motion.x, event.motion.y};
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                take_button_position();
                event.button.x = pointer_at_.x;
                event.button.y = pointer_at_.y;
                break;
            case SDL_MOUSEWHEEL:
                take_button_position();
                event.wheel.mouseX = pointer_at_.x;
                event.wheel.mouseY = pointer_at_.y;
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                if (hint_waiting_) catch_up_with_pointer();
                break;
            default:
                break;
        }
    }

    // The pointer is where the button went: a move there is queued first when the pointer had
    // moved since the kit last knew. The button's change lets the next hint come.
    void take_button_position() {
        if (!button_heard_) {
            if (hint_waiting_) catch_up_with_pointer();
            return;
        }
        button_heard_ = false;
        hint_waiting_ = false;
        if (button_at_.x == pointer_at_.x && button_at_.y == pointer_at_.y) return;
        pointer_at_ = button_at_;
        queue_move(pointer_at_.x, pointer_at_.y);
    }

    // Asks where the pointer is, and queues the move there, which lets the next hint come.
    void catch_up_with_pointer() {
        hint_waiting_ = false;
        if (!ask_pointer_position(screen_.window, pointer_at_.x, pointer_at_.y)) return;
        queue_move(pointer_at_.x, pointer_at_.y);
    }

    // Queues a move of the pointer to (x, y), in the window's units, as SDL reports one.
    static void queue_move(int x, int y) {
        SDL_Event move{};
        move.type = SDL_MOUSEMOTION;
        move.motion.type = SDL_MOUSEMOTION;
        move.motion.x = x;
        move.motion.y = y;
        queue_sdl_event(move);
    }

    // Takes every event SDL has queued, reading nothing more.
    void take_queued_events() {
        SDL_Event event;
        while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
            handle_event(event);
    }

    // Sleeps until an event arrives or the timeout passes, then takes every queued event (SDL's
    // wait has read the system's).
    void wait_for_events(Uint32 timeout_ms) {
        SDL_Event event;
        if (wait_event_timeout(&event, timeout_ms) == 0) return;
        handle_event(event);
        take_queued_events();
    }

    // Sleeps until the next refresh may show a frame, taking events as they come, and wakes
    // early once a press, a release or a key waits (in the queues, or here for a frame of its
    // own). Where every move of a mouse comes as an event of its own, a thousand a second, waking
    // for each would cost more than the frames: the game then looks at what came every
    // look_ms, and a press waits that long at most.
    void sleep_until_refresh() {
        const Uint64 frequency = SDL_GetPerformanceFrequency();
        for (;;) {
            if (button_or_key_queued() || !waiting_keys_.empty() || !window_is_open()) return;
            const Uint64 now = SDL_GetPerformanceCounter();
            if (now >= next_show_) return;
            const auto left =
                static_cast<Uint32>(((next_show_ - now) * 1000 + frequency - 1) / frequency);
            if (wake_for_each_event_) {
                wait_for_events(left);
            } else {
                SDL_Delay(std::min(left, look_ms));
                take_events();
            }
        }
    }

    // Shows what was drawn since the frame on screen (everything after an expose).
    void show_frame(IMAGE& frame) {
        present_screen(screen_, frame, exposed_ ? whole_frame(screen_) : changes(frame));
        frame.touched = {};
        frame_shown_ = true;
        exposed_ = false;
        next_show_ = SDL_GetPerformanceCounter() + refresh_ticks_;
    }

    // What was drawn since the frame on screen; the whole frame when none is shown yet.
    touched_area changes(const IMAGE& frame) const {
        return frame_shown_ ? frame.touched : whole_frame(screen_);
    }

    bool frame_differs(const IMAGE& frame) const { return exposed_ || !changes(frame).empty(); }

    screen screen_;
    // The window's drawing size and the scale asked for, to follow a move to another display.
    int width_ = 0;
    int height_ = 0;
    scale_request requested_;
    scale_request started_with_;  // what the game asked for at the start
    bool display_changed_ = false;
    bool scale_stepped_ = false;  // Ctrl+plus, Ctrl+minus or Ctrl+0 came
    bool resized_ = false;        // the window has a new size
    int per_unit_ = 0;  // the presenter's own pixels per unit the window follows (0: SDL's)
    // The game reads one key a frame and lets the rest of the key queue go, and a frame here
    // gathers a refresh's worth of events: a key that comes after another in the same frame
    // waits here, in order, for a frame of its own (at most event_queue_limit, the oldest
    // dropped first, as in the queue).
    std::deque<waiting_key> waiting_keys_;
    // Whether a frame is on screen; until then the whole frame is shown.
    bool frame_shown_ = false;
    // The window lost its pixels (uncovered, or given new ones): the whole frame goes again.
    bool exposed_ = false;
    // One refresh of the display, and the earliest the next frame may be shown, in SDL's
    // performance counter.
    Uint64 refresh_ticks_ = 0;
    Uint64 next_show_ = 0;
    // The frame being ended was composed after a frame that read a press, a release or a key:
    // it holds that event's effect, and is shown without waiting for a refresh.
    bool shows_button_or_key_ = false;
    // The window's moves come as hints (ask_for_motion_hints), and one came since the pointer was
    // last asked for.
    bool motion_hints_ = false;
    bool hint_waiting_ = false;
    // The wait for the next refresh wakes for each event (moves come sparingly), else it looks
    // every look_ms.
    bool wake_for_each_event_ = false;
    // Where the pointer is, as far as the kit knows, in the window's units (with motion hints),
    // and where it was when the system's last button event came, not yet taken by SDL's.
    SDL_Point pointer_at_{};
    SDL_Point button_at_{};
    bool button_heard_ = false;
};

}  // namespace

window_system& desktop_window_system() {
    static sdl_system system;
    return system;
}

}  // namespace kit
