// kit_internal.h: what the kit's own files share with each other, none of it a system's hook (those
// are kit/system.h's): the pixel arithmetic, text widths and warnings, the SDL window's captions
// and density, SDL's events into the queues, and the recordings' side of the window. Nothing
// outside kit/ includes it.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <optional>
#include <string>

#include "kit/event_queues.h"
#include "kit/kit.h"
#include "kit/scaling.h"
#include "kit/system.h"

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

// --- windows ---

// The message box of the desktop's window system (kit/desktop/message_box.cpp).
void show_message_box(const char* title_gbk, const char* text_gbk, scale_request requested);
// The caption of a window, from GBK text.
void set_window_caption(SDL_Window* window, const char* caption_gbk);
// The window's pixels per window unit: 2 on a Wayland output of scale 2, else 1.
int window_pixels_per_unit(SDL_Window* window);
// True when VELMORA_PRESENTER=renderer asks for SDL's renderer in place of the system's own
// presenter and SDL's framebuffer.
bool renderer_forced();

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
// Follows Shift as it was held when each SDL event came, in SDL's order, before a key may wait
// for a frame of its own: a wheel's turn is sideways when Shift was held as it came.
void follow_modifiers(const SDL_Event& event);

// Pointer events counted as they enter the pointer queue (a move folded into the one before it
// is not a new one) and as they leave it (read, dropped from a full queue, or emptied), since the
// queues were last emptied. A key that came after the n-th pointer event waits for it.
uint64_t pointer_events_in();
uint64_t pointer_events_out();

// True when a real event (kind not 0) was read since the last call; clears the mark.
// The delay uses it: a frame that read an event may have run a command whose picture only
// shows in the next frame, so that delay must not sleep.
bool take_event_read_mark();

// True when a press, a release or a key was read since the last call; clears the mark. The
// delay shows the next frame, which holds that event's effect, without waiting for a refresh.
bool take_button_or_key_read_mark();

// True when a press, a release or a key waits in the queues: the frames that read it, and the
// one after, do not wait for a refresh.
bool button_or_key_queued();

// --- recordings ---

// The frames the game has ended since its window opened (the delay counts them).
int64_t frames_ended();
// A recording notes events from the opening of the game's window on, each as the game reads it.
void record_window_open();
void record_pointer_event(const pointer_event& event);
void record_key_event(const key_event& event);
// A recording notes the close of the window.
void record_close();
// A replay's events for the frame that begins now go into the queues; false when the recorded
// game closed its window before this frame.
bool replay_next_frame();
// True once load_replay has read a recording to play.
bool replaying();
// Where the replay's last frame goes (a PNG file); empty: nowhere.
const std::string& replay_frame_file();

}  // namespace kit
