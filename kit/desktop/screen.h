// screen.h: a kit window and the way its frames reach it. The frame is drawn at the window's
// scale and shown pixel for pixel (or, in the pixelated look, drawn at 1x and shown with each
// pixel a block), by one presenter: the system's own (Wayland shared memory), else SDL's software
// framebuffer (X11, Windows), else a streaming texture that a renderer shows pixel for pixel.
#pragma once

#include <SDL.h>

#include <memory>

#include "kit/scaling.h"
#include "kit/system.h"

namespace kit {

struct screen {
    SDL_Window* window = nullptr;
    int width = 0;  // the frame image's pixels
    int height = 0;
    int quarters = quarters_1x;  // window pixels per drawing coordinate, in quarters
    int block = 1;               // window pixels per frame pixel along each axis
    // The window's size and the frame's place in it, centred (the margins are the frame's
    // background colour); the window per unit it was last fitted to the frame at.
    placement where;
    int fitted_per_unit = 0;
    std::unique_ptr<presenter> shows;

    // The scale the frame image is drawn at.
    int frame_quarters() const { return quarters / block; }
};

// Starts SDL's video and opens a shown window for width x height drawing coordinates at the
// requested scale (0: the desktop's), lowered until the window fits the screen (said on stderr
// when a requested scale is lowered); of fixed size, or one the player may resize, never below
// the drawing at 1x. False on failure, with `failed_step` naming the step.
enum class sizing { fixed, resizable };
bool open_screen(screen& target, int width, int height, scale_request requested,
                 const char*& failed_step, sizing how = sizing::fixed);

// Shows the changed parts of the frame (the image is the screen's width x height); the rest of
// the window keeps what it showed. The whole frame after the window lost its pixels.
void present_screen(screen& target, const IMAGE& image, const touched_area& changed);

// The whole frame, as what changed.
inline touched_area whole_frame(const screen& target) {
    return touched_area({0, 0, target.width, target.height});
}

// Follows a window event of the screen's window: a new size or a move to another display is
// read again (the window may have new pixels, and the pointer maps to the frame anew). True when
// the event asks for the whole frame to be shown again (those two, and an expose).
bool follow_window_event(screen& target, const SDL_Event& event);

// After the window moved to another display: when the scale was the desktop's and that display
// asks for another, the window takes the new scale (its size, presenter and pointer mapping);
// true then, and the frame must be made anew at frame_quarters().
bool follow_display_scale(screen& target, int width, int height, scale_request requested);
// The player stepped the scale (Ctrl+plus, Ctrl+minus, Ctrl+0): the window takes the requested
// scale (0: the desktop's), lowered to fit the screen as at the start, and the board's size at
// it; true when the scale changed, and the frame must be made anew at frame_quarters().
bool take_requested_scale(screen& target, int width, int height, scale_request requested);
// The player resized the window: the frame takes the largest scale (a quarter at a time; whole
// blocks in the pixelated look) at which width x height fit the window, 1x at the least, and is
// shown centred in it. True when the scale changed, and the frame must be made anew at
// frame_quarters().
bool follow_window_resize(screen& target, int width, int height, scale_request requested);

// SDL's software framebuffer of the window (presenters_sdl.cpp); nullptr where SDL has none.
presenter* open_framebuffer_presenter(SDL_Window* window);
// A renderer's streaming texture, copied to the window pixel for pixel (presenters_sdl.cpp);
// nullptr where no renderer can be made.
presenter* open_renderer_presenter(SDL_Window* window);

// Destroys the window: its presenter first, then the window it shows in.
void close_screen(screen& target);

// --- the window's own calls ---

// The message box of the desktop's window system (kit/desktop/message_box.cpp).
void show_message_box(const char* title_gbk, const char* text_gbk, scale_request requested);
// The caption of a window, from GBK text.
void set_window_caption(SDL_Window* window, const char* caption_gbk);
// The window's pixels per window unit: 2 on a Wayland output of scale 2, else 1.
int window_pixels_per_unit(SDL_Window* window);
// True when VELMORA_PRESENTER=renderer asks for SDL's renderer in place of the system's own
// presenter and SDL's framebuffer.
bool renderer_forced();

}  // namespace kit
