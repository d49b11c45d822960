// screen_wayland.h: frames shown on a Wayland window through shared-memory buffers the kit draws
// itself and attaches to SDL's own surface. No GL is loaded for them (SDL's only other way to
// show a window there goes through EGL and Mesa, which cost a second at the start and ~90 MB).
#pragma once

#include <SDL.h>

#include "kit/scaling.h"

namespace kit {

// Makes a window as SDL_CreateWindow does; on Wayland as a window SDL gives no EGL surface
// (SDL 2.26 gives one to every window there but a Vulkan one, and EGL loads Mesa and LLVM),
// unless that cannot be had.
SDL_Window* create_window_without_gl(int width, int height, Uint32 flags);

// The buffers of one window and the compositor objects behind them.
struct wayland_frames;

// Prepares the window for frames in shared memory; nullptr when the window is not on Wayland or
// the compositor offers no shared memory (the caller then presents some other way).
wayland_frames* open_wayland_frames(SDL_Window* window);

// Shows the changed region of the frame (the image is the frame's size) at the scale, in a buffer
// of pixels_per_unit pixels per window unit; the rest of the window keeps what it showed.
void present_wayland_frames(wayland_frames& frames, const IMAGE& image, int scale,
                            int pixels_per_unit, region changed);

// Lets go of the buffers and the compositor objects; before the window itself goes.
void close_wayland_frames(wayland_frames* frames);

}  // namespace kit
