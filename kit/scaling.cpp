// scaling.cpp: choosing a window's scale, finding the changed part of a frame, and the
// nearest-neighbour copy into k x k blocks of the pixelated look.
#include "kit/scaling.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace kit {

int window_units(int length, int quarters, int per_unit) {
    const int64_t pixels = on_screen(length, quarters) * one_pixel_per_unit;
    const int64_t unit = std::max(per_unit, 1);
    return static_cast<int>((pixels + unit - 1) / unit);
}

int unit_pixels(int units, int per_unit) {
    const int64_t tiny = int64_t{units} * std::max(per_unit, 1);
    return static_cast<int>((tiny + one_pixel_per_unit / 2) / one_pixel_per_unit);
}

scale_choice choose_scale(int requested, int desktop, int width, int height,
                          const screen_room& room) {
    const bool asked = requested > 0;
    int quarters = std::clamp(asked ? requested : desktop, quarters_1x, largest_quarters);
    const int first = quarters;
    const int unit = room.per_unit;
    // A display that reports no room at all is taken at its word for nothing: the scale stays.
    if (room.width > 0 && room.height > 0) {
        while (quarters > quarters_1x && (window_units(width, quarters, unit) > room.width ||
                                          window_units(height, quarters, unit) > room.height))
            --quarters;
    }
    return {quarters, asked && quarters < first};
}

int fitting_quarters(int width, int height, int pixels_w, int pixels_h) {
    int quarters = largest_quarters;
    while (quarters > quarters_1x &&
           (on_screen(width, quarters) > pixels_w || on_screen(height, quarters) > pixels_h))
        --quarters;
    return quarters;
}

int nearest_quarters(double scale) {
    if (!(scale > 0)) return quarters_1x;
    const double quarters = std::floor(scale * quarters_1x + 0.5);
    return static_cast<int>(std::clamp(quarters, double{quarters_1x}, double{largest_quarters}));
}

std::string scale_text(int quarters) {
    static constexpr const char* fractions[quarters_1x] = {"", ".25", ".5", ".75"};
    return std::to_string(quarters / quarters_1x) + fractions[quarters % quarters_1x];
}

region merged(region a, region b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

static int64_t area_of(region r) {
    return r.empty() ? 0 : int64_t{r.right - r.left} * (r.bottom - r.top);
}

static bool overlap(region a, region b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

void touched_area::add(region area) {
    if (area.empty()) return;
    for (;;) {
        // A part it overlaps takes it in, and the grown part may overlap others in turn.
        size_t join = count_;
        for (size_t k = 0; k < count_; ++k)
            if (overlap(parts_[k], area)) join = k;
        if (join == count_ && count_ < most_parts) {
            parts_[count_++] = area;
            return;
        }
        if (join == count_) {
            // Every part is taken: the one it grows least.
            int64_t least = INT64_MAX;
            for (size_t k = 0; k < count_; ++k) {
                const int64_t growth = area_of(merged(parts_[k], area)) - area_of(parts_[k]);
                if (growth < least) {
                    least = growth;
                    join = k;
                }
            }
        }
        area = merged(parts_[join], area);
        remove(join);
    }
}

region touched_area::bounds() const {
    region all;
    for (const region& part : parts()) all = merged(all, part);
    return all;
}

// One logical row widened: each pixel Scale times. The scale is a constant here so that the
// compiler can unroll the copies of each pixel.
template <int Scale>
static void widen_row(const colour* from, int span, colour* out) {
    for (int x = 0; x < span; ++x)
        for (int i = 0; i < Scale; ++i) out[x * Scale + i] = from[x];
}

using row_widener = void (*)(const colour*, int, colour*);
static constexpr row_widener wideners[largest_block] = {widen_row<1>, widen_row<2>, widen_row<3>,
                                                        widen_row<4>, widen_row<5>, widen_row<6>,
                                                        widen_row<7>, widen_row<8>};

void scale_pixels(const IMAGE& image, int scale, region area, colour* dst, size_t dst_pitch) {
    assert(scale >= 1 && scale <= largest_block);
    const int span = area.right - area.left;
    if (area.empty()) return;
    const size_t out_row = static_cast<size_t>(span) * scale;
    for (int y = area.top; y < area.bottom; ++y) {
        const colour* from = &image.pixels[static_cast<size_t>(y) * image.width + area.left];
        colour* first_row = dst + static_cast<size_t>(y - area.top) * scale * dst_pitch;
        wideners[scale - 1](from, span, first_row);
        // The other rows of the block are copies of the first.
        for (int i = 1; i < scale; ++i)
            std::memcpy(first_row + i * dst_pitch, first_row, out_row * sizeof(colour));
    }
}

}  // namespace kit
