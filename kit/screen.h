// screen.h: a kit window and the way its frames reach it. The frame is drawn at its logical size
// and shown at a whole-number scale, each pixel a block of scale x scale. Where SDL has a
// software framebuffer for the window (X11) the blocks are written straight into it; where it has
// none (Wayland) they go into shared-memory buffers of the kit's own (screen_wayland.h), or, when
// the compositor cannot take those, into a streaming texture that a renderer shows pixel for
// pixel.
#pragma once

#include <SDL.h>

#include <vector>

#include "kit/scaling.h"
#include "kit/screen_wayland.h"

namespace kit {

struct screen {
    SDL_Window* window = nullptr;
    int width = 0;  // the logical frame
    int height = 0;
    int scale = 1;
    // The Wayland path: the kit's own buffers on SDL's surface.
    wayland_frames* shm = nullptr;
    // The renderer path: the frame's pixels at scale, kept between frames in the texture.
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    // The framebuffer path: the framebuffer the last frame went into (a new one holds nothing).
    SDL_Surface* framebuffer = nullptr;
    // Blocks for a framebuffer whose pixel format is not the frame's, before conversion.
    std::vector<colour> staging;
};

// Starts SDL's video and opens a shown, fixed-size window for a frame of width x height, at the
// requested scale (0: the desktop's), lowered until the window fits the screen (said on stderr
// when a requested scale is lowered). False on failure, with `failed_step` naming the step.
bool open_screen(screen& target, int width, int height, int requested_scale,
                 const char*& failed_step);

// Shows the changed region of the frame (the image is the frame's size); the rest of the window
// keeps what it showed. The whole frame after the window lost its pixels.
void present_screen(screen& target, const IMAGE& image, region changed);

// The whole frame as a region.
inline region whole_frame(const screen& target) {
    return {0, 0, target.width, target.height};
}

// Reads the window's size again (after SDL reported a change) so that pointer positions keep
// mapping to the frame pixel under them.
void follow_window_size(const screen& target);

// Follows a window event of the screen's window: a new size or a move to another display is
// read again (the window may have new pixels, and the pointer maps to the frame anew). True when
// the event asks for the whole frame to be shown again (those two, and an expose).
bool follow_window_event(const screen& target, const SDL_Event& event);

// Destroys the window: the buffers, the texture and the renderer first, then the window they
// show in.
void close_screen(screen& target);

}  // namespace kit
