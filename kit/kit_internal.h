// kit_internal.h: what the kit's own files share with each other — the SDL seam of the windows'
// captions and events, the GBK conversion, the pixel arithmetic. Nothing outside kit/ includes it.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <optional>
#include <string>

#include "kit/kit.h"
#include "kit/scaling.h"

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

// --- text ---

// GBK bytes as UTF-8, as SDL, SDL_ttf and fontconfig take text; nothing when the bytes are not
// GBK.
std::optional<std::string> utf8_from_gbk(const char* text_gbk);

// The width in pixels that draw_text gives the text at that cell height; 0 when no font opens.
int text_width(const char* text_gbk, int height);

// --- windows ---

// The caption of a window, from GBK text.
void set_window_caption(SDL_Window* window, const char* caption_gbk);

// --- events ---

// The codes of the keys that dismiss the message box.
constexpr uint32_t key_return = 13;
constexpr uint32_t key_space = 32;
constexpr uint32_t key_escape = 27;

// How the open window's pointer positions become frame pixels, along x and along y.
void set_pointer_mapping(const pointer_axis& x, const pointer_axis& y);

// Turns one SDL event into the kit's pointer or key event and queues it; a close of the window
// marks it closed. Every SDL event a kit window pumps passes through here.
void queue_sdl_event(const SDL_Event& event);

// Put one event into its queue, dropping the oldest when the queue is full. The window's events
// arrive through these; tests put theirs through them too (tests/kit_test_hooks.h).
void push_pointer_event(const pointer_event& event);
void push_key_event(const key_event& event);

// True when a real event (kind not 0) was read since the last call; clears the mark.
// The delay uses it: a frame that read an event may have run a command whose picture only
// shows in the next frame, so that delay must not sleep.
bool take_event_read_mark();

// Empties both queues and marks the window open or closed.
void reset_events(bool window_open);

}  // namespace kit
