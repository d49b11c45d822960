// scaling.h: the arithmetic of a window at its scale — choosing the scale, sizing the window,
// finding what changed, copying pixels into k x k blocks (the pixelated look), mapping the
// pointer back. No display needed: the window code, the tests and the benchmarks share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/kit.h"

namespace kit {

// a / b rounded toward minus infinity, for b > 0: a pointer left of or above the window stays
// outside it (-1 / 2 is -1, not 0).
constexpr int64_t floor_div(int64_t a, int64_t b) {
    return a / b - (a % b != 0 && a < 0 ? 1 : 0);
}

// The window pixels a region of the frame covers at that scale.
constexpr region scaled(region area, int scale) {
    return {area.left * scale, area.top * scale, area.right * scale, area.bottom * scale};
}

// How a pointer position along one axis, in window-system units, becomes a drawing coordinate:
// the window has `pixels` pixels for every `units` units, and the game is shown at `quarters`;
// the screen pixel p is coordinate floor(p / s), the coordinate drawn there. Rounded down, so a
// pointer left of or above the window stays negative.
// The frame begins `offset` pixels into the window (centred in a window larger than it).
struct pointer_axis {
    int64_t pixels = 1;
    int64_t units = 1;
    int quarters = quarters_1x;
    int64_t offset = 0;
    int32_t to_frame(int32_t position) const {
        return static_cast<int32_t>(floor_div((position * pixels - offset * units) * quarters_1x,
                                              units * static_cast<int64_t>(quarters)));
    }
};

// The scale chosen for a window, in quarters, and whether a requested scale had to be lowered
// to fit.
struct scale_choice {
    int quarters = quarters_1x;
    bool lowered = false;
};

// Pixels per window-system unit are counted in 120ths, as Wayland's fractional scales are: 120
// is one pixel per unit (X11, Windows), 240 an output of scale 2, 180 a desktop at 150 %.
constexpr int one_pixel_per_unit = 120;

// The screen a window is to fit: its usable area in the window system's units, and how many
// pixels one unit is, in 120ths.
struct screen_room {
    int width = 0;
    int height = 0;
    int per_unit = one_pixel_per_unit;
};

// The window's size in window-system units for `length` drawing coordinates at that scale: its
// pixels (on_screen(length)) over the pixels per unit (in 120ths), rounded up.
int window_units(int length, int quarters, int per_unit);

// The pixels of `units` window units at per_unit 120ths of a pixel each, rounded halfway away from
// zero as a compositor sizes a surface at a fractional scale; at least the pixels window_units
// asked for.
int unit_pixels(int units, int per_unit);

// The requested scale (in quarters, 4..32) when given (0: not given), else the desktop's; then
// lowered a quarter at a time until width x height at that scale fits the room (never below 1x).
scale_choice choose_scale(int requested, int desktop, int width, int height,
                          const screen_room& room);

// The largest scale in quarters (1x at the least, 8x at the most) at which width x height drawing
// coordinates fit pixels_w x pixels_h pixels: what a window the player resized shows.
int fitting_quarters(int width, int height, int pixels_w, int pixels_h);

// A scale as a number of quarters, to the nearest, within 1x..8x.
int nearest_quarters(double scale);

// A scale in quarters as the player writes it: "1.5", "2", "2.75".
std::string scale_text(int quarters);

// The largest block of the pixelated look.
constexpr int largest_block = largest_quarters / quarters_1x;

// Copies the region of the image into dst, each pixel as a scale x scale block of its colour:
// logical pixel (x, y) fills window pixels x * scale .. x * scale + scale - 1 (likewise y). dst
// points at the window pixel of the region's top-left corner; dst_pitch is the length of a dst
// row in pixels.
void scale_pixels(const IMAGE& image, int scale, region area, colour* dst, size_t dst_pitch);

}  // namespace kit
