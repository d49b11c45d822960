// kit_internal.h: the pixel arithmetic and the text helpers the kit's own files share. The SDL
// window's own calls are kit/desktop/screen.h's, the queues' kit/event_queues.h's, a recording's
// kit/recording.h's; a system's hooks are kit/system.h's. Nothing outside kit/ includes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kit/kit.h"

namespace kit {

// --- pixels ---

constexpr colour rgb_mask = 0x00FFFFFF;
constexpr colour alpha_mask = 0xFF000000;  // also an opaque pixel's alpha

// Turns x + 128 into x / 255 rounded to nearest (for x up to 255 * 255, exactly). Works in place
// on one channel or on a vector of channels alike (in place, so that a wide vector is never
// passed by value).
template <typename Value>
inline void divide_by_255(Value& x_plus_half) {
    x_plus_half = (x_plus_half + (x_plus_half >> 8)) >> 8;
}

// Adds the pixels left..right-1, top..bottom-1 (cut to the image) to what the image's drawing
// touched.
void touch(IMAGE& image, int64_t left, int64_t top, int64_t right, int64_t bottom);

// --- text ---

// Prints "velmora: " and the line on stderr, the first time the caller's flag is still clear;
// each place that warns keeps its own flag, so each warning shows once a run.
void say_once(bool& said, const std::string& line);

// The width in pixels that draw_text gives the text at that cell height; 0 when no font opens.
int text_width(const char* text_gbk, int height);

}  // namespace kit
