// window.cpp: the kit's windows — creation, caption, presentation of an image, the game window's
// idle wait.
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "kit/kit_internal.h"

namespace kit {

// The longest the delay sleeps in one idle frame: long enough to cost nothing, short enough that
// a frame still follows every 100 ms when nothing happens at all.
constexpr Uint32 idle_wait_ms = 100;

static SDL_Window* window = nullptr;
static IMAGE window_img;
// The frame on screen, as last presented; the delay compares the new frame against it.
static std::vector<colour> shown_frame;
static bool frame_shown = false;
static bool exposed = false;

[[noreturn]] static void fail_to_open(const char* what) {
    std::fprintf(stderr, "velmora: cannot open the game window (%s): %s\n", what, SDL_GetError());
    SDL_Quit();
    std::exit(1);
}

SDL_Window* new_window(int width, int height, const char*& failed_step) {
    // The software framebuffer: SDL would otherwise make a GL context for the window surface,
    // which loads Mesa and LLVM and costs ~90 MB for a window the kit draws itself.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // A click that brings the window to the front is a click in the window, as players expect.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // A button held in the window keeps the pointer: its moves and release still come to the
    // window outside it, with their positions there (negative, or beyond the client area).
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "1");
    // SIGINT and SIGTERM are left to SDL, which turns them into a quit: the game then ends like
    // a close of the window, after the frame under way and its saves.
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        failed_step = "no display";
        return nullptr;
    }
    SDL_Window* made = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width,
                                        height, SDL_WINDOW_SHOWN);
    if (made == nullptr) {
        failed_step = "no window";
        return nullptr;
    }
    if (SDL_GetWindowSurface(made) == nullptr) {
        failed_step = "no window surface";
        SDL_DestroyWindow(made);
        return nullptr;
    }
    SDL_RaiseWindow(made);
    return made;
}

void open_window(int width, int height) {
    if (!choose_video_driver()) {
        std::fprintf(stderr,
                     "velmora: cannot open the game window: no display (neither DISPLAY nor "
                     "WAYLAND_DISPLAY is set)\n");
        std::exit(1);
    }
    const char* failed_step = "";
    window = new_window(width, height, failed_step);
    if (window == nullptr) fail_to_open(failed_step);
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
    if (window != nullptr) set_window_caption(window, caption_gbk);
}

// The kit has no timer of its own that could present frames: they reach the screen only through
// the delay, which is what manual presentation asks for.
void set_manual_presentation() {}

IMAGE& window_image() {
    return window_img;
}

void present_image(SDL_Window* target, const IMAGE& image) {
    SDL_Surface* surface = SDL_GetWindowSurface(target);
    if (surface == nullptr) return;
    SDL_ConvertPixels(image.width, image.height, SDL_PIXELFORMAT_ARGB8888, image.pixels.data(),
                      image.width * 4, surface->format->format, surface->pixels, surface->pitch);
    SDL_UpdateWindowSurface(target);
}

// Shows the window image and remembers it as the frame on screen.
static void present() {
    present_image(window, window_img);
    shown_frame = window_img.pixels;
    frame_shown = true;
    exposed = false;
}

// Every SDL event goes to the queues; an expose asks for the frame to be shown again.
static void handle_event(const SDL_Event& event) {
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED) {
        exposed = true;
    }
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

static bool frame_changed() {
    return !frame_shown || std::memcmp(shown_frame.data(), window_img.pixels.data(),
                                       shown_frame.size() * sizeof(colour)) != 0;
}

static void show_frame() {
    if (frame_changed()) {
        present();
    } else if (exposed) {
        // The framebuffer still holds the frame on screen; only the window lost its copy.
        SDL_UpdateWindowSurface(window);
        exposed = false;
    }
}

void delay(int milliseconds) {
    assert(milliseconds == 0);  // the game never asks the delay to wait
    (void)milliseconds;
    if (window == nullptr) return;
    pump_events();
    // Whether this frame differs from the one on screen, decided before showing it.
    const bool changed = frame_changed();
    show_frame();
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
    if (window != nullptr) SDL_DestroyWindow(window);
    window = nullptr;
    frame_shown = false;
    reset_events(false);
}

}  // namespace kit
