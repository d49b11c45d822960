// window.cpp: the game's window — opening it at its scale, the caption, presenting only what
// changed, the idle wait.
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kit/desktop.h"
#include "kit/font.h"
#include "kit/kit.h"
#include "kit/kit_internal.h"
#include "kit/screen.h"

namespace kit {

// The longest the delay sleeps in one idle frame: long enough to cost nothing, short enough that
// a frame still follows every 100 ms when nothing happens at all.
constexpr Uint32 idle_wait_ms = 100;

static screen game_screen;
static IMAGE window_img;
// The frame on screen, as last presented; the delay compares the new frame against it.
static std::vector<colour> shown_frame;
static bool frame_shown = false;
// The window lost its pixels (uncovered, or given new ones): the whole frame goes again.
static bool exposed = false;

[[noreturn]] static void fail_to_open(const char* what) {
    std::fprintf(stderr, "velmora: cannot open the game window (%s): %s\n", what, SDL_GetError());
    SDL_Quit();
    std::exit(1);
}

void open_window(int width, int height, int requested_scale) {
    leave_out_unused_start();
    if (!choose_video_driver()) {
        std::fprintf(stderr,
                     "velmora: cannot open the game window: no display (neither DISPLAY nor "
                     "WAYLAND_DISPLAY is set)\n");
        std::exit(1);
    }
    // The first frame's text needs the font: its look-up runs while SDL starts and the game
    // starts its world.
    start_face_lookup(default_face_gbk);
    const char* failed_step = "";
    if (!open_screen(game_screen, width, height, requested_scale, failed_step))
        fail_to_open(failed_step);
    // Hides the system pointer over the client area only; the title bar keeps its arrow.
    SDL_ShowCursor(SDL_DISABLE);

    window_img.width = width;
    window_img.height = height;
    window_img.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), alpha_mask);
    shown_frame.assign(window_img.pixels.size(), 0);
    frame_shown = false;
    exposed = false;
    reset_events(true);
}

void set_window_caption(SDL_Window* target, const char* caption_gbk) {
    SDL_SetWindowTitle(target, utf8_from_gbk(caption_gbk).value_or(caption_gbk).c_str());
}

void set_caption(const char* caption_gbk) {
    if (game_screen.window != nullptr) set_window_caption(game_screen.window, caption_gbk);
}

// The kit has no timer of its own that could present frames: they reach the screen only through
// the delay, which is what manual presentation asks for.
void set_manual_presentation() {}

IMAGE& window_image() {
    return window_img;
}

// Every SDL event goes to the queues; the window's own events may ask for the frame again.
static void handle_event(const SDL_Event& event) {
    if (follow_window_event(game_screen, event)) exposed = true;
    queue_sdl_event(event);
}

static void pump_events() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) handle_event(event);
}

// Sleeps until an SDL event arrives or the timeout passes, then takes every pending event.
static void wait_for_events(Uint32 timeout_ms) {
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, static_cast<int>(timeout_ms))) {
        handle_event(event);
        pump_events();
    }
}

// Shows what changed since the frame on screen (everything after an expose); true when the
// frame itself differs from the one on screen.
static bool show_frame() {
    const region changed = frame_shown
                               ? changed_region(shown_frame.data(), window_img.pixels.data(),
                                                window_img.width, window_img.height)
                               : whole_frame(game_screen);
    if (!changed.empty() || exposed) {
        present_screen(game_screen, window_img, exposed ? whole_frame(game_screen) : changed);
        if (!changed.empty()) shown_frame = window_img.pixels;
        frame_shown = true;
        exposed = false;
    }
    return !changed.empty();
}

void delay(int milliseconds) {
    assert(milliseconds == 0);  // the game never asks the delay to wait
    (void)milliseconds;
    if (game_screen.window == nullptr) return;
    pump_events();
    // Whether this frame differs from the one on screen.
    const bool changed = show_frame();
    // An event read this frame may have run a command whose picture only comes next frame.
    const bool event_taken = take_event_read_mark();
    // The idle sleep: the frame just composed is the one already on screen, the game took no
    // event and none is waiting, so the next frame would be the same again. Sleep until SDL has
    // an event (the wait returns at once then) or 100 ms pass; no frame the player sees changes.
    if (!changed && !event_taken && !pointer_event_queued() && !key_event_queued() &&
        window_is_open()) {
        wait_for_events(idle_wait_ms);
        show_frame();
    }
}

// The window goes at once; SDL itself is not shut down. SDL wakes its own event wait (the idle
// sleep) by sending the window an event through a second X connection, and one sent just before
// the close can reach the X server after the window is gone. SDL_Quit would then read that error
// back, and Xlib's handler ends the process with status 1. The game ends right after this, which
// closes both connections with nothing read from them.
void close_window() {
    close_screen(game_screen);
    frame_shown = false;
    reset_events(false);
}

}  // namespace kit
