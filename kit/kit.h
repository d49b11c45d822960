// kit.h: the game's platform layer — window, images, drawing, text, events, presentation.
// The only code that includes SDL lives behind this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kit {

using colour = uint32_t;  // ARGB, alpha in the top byte

// An off-screen picture with its own drawing settings.
struct IMAGE {
    int width = 0;
    int height = 0;
    std::vector<colour> pixels;             // row-major, width * height
    colour line_colour = 0xFFFFFFFF;        // strokes, rectangle rings and text
    colour fill_colour = 0xFF000000;        // rectangle interiors and discs
    colour background_colour = 0xFF000000;  // what clear fills with
    float line_width = 1.0f;
    int font_height = 20;

    colour& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
    colour at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// --- images and drawing (work without a display) ---

// A new image of that size, every pixel opaque black.
IMAGE* new_image(int width, int height);
// Frees an image made by new_image.
void delete_image(IMAGE* image);

void set_line_colour(colour c, IMAGE& image);  // also the text colour
void set_fill_colour(colour c, IMAGE& image);
void set_background_colour(colour c, IMAGE& image);
void set_line_width(float width, IMAGE& image);
// The face of every text the game shows, and of the message box: "黑体", a CJK face (GBK bytes).
inline constexpr const char* default_face_gbk = "\xBA\xDA\xCC\xE5";  // 黑体
// Face by name (GBK text; null for the default face); height is the character-cell height in
// pixels, width 0 the natural one.
void set_font(int height, int width, const char* face_gbk, IMAGE& image);

// Pixel columns left..right-1, rows top..bottom-1: a one-pixel ring in the line colour, inside
// filled.
void draw_rectangle(int left, int top, int right, int bottom, IMAGE& image);
// A stroke of the line width centred on the segment, flat ends; a pixel is painted when its
// centre lies inside the stroke.
void draw_line(float x1, float y1, float x2, float y2, IMAGE& image);
// The opaque disc inscribed in the square (cx-r, cy-r)..(cx+r, cy+r), in the fill colour's RGB.
void fill_disc(int cx, int cy, int radius, IMAGE& image);
// The disc of that radius around the centre, fill colour blended source-over by its alpha, no
// edge smoothing; parts outside the image are cut off.
void fill_disc_blended(float cx, float cy, float radius, IMAGE& image);
// Every pixel takes the background colour.
void clear_image(IMAGE& image);
// GBK text on one line, top-left of the first character cell at (x, y), anti-aliased in the text
// colour; only the pixels of the characters are painted, nothing behind them. Clipped only by the
// image's edges.
void draw_text(int x, int y, const char* text_gbk, IMAGE& image);
// Copies src onto dst at (x, y): pixels whose RGB equals the key's are skipped; copied pixels take
// the source RGB and keep the destination's alpha.
void putimage_transparent(IMAGE& dst, const IMAGE& src, int x, int y, colour key);

// --- the window ---

// Opens the fixed-size window and returns once it is shown; without a display, prints one line
// on stderr and exits with status 1. The window shows the width x height frame at a whole-number
// scale, each pixel a scale x scale block: requested_scale (1..8) when given, 0 for the desktop's
// own; lowered until the window fits the screen, with a line on stderr when a requested scale
// is. Pointer positions come back in frame pixels.
void open_window(int width, int height, int requested_scale);
// True when the environment names a window system for open_window to try (DISPLAY,
// WAYLAND_DISPLAY or SDL_VIDEODRIVER on Linux; always on Windows); when false, open_window says
// there is no display and exits.
bool window_system_named();
// The caption, from GBK text.
void set_caption(const char* caption_gbk);
// Frames reach the screen only through delay.
void set_manual_presentation();
// The window image the frame is composed in (270 x 330 for the game).
IMAGE& window_image();
// True until the player has closed the window.
bool window_is_open();
// Presents the window image if it changed, handles window events; when nothing changed and no
// event is queued, waits for an event (at most 100 ms) so that an idle game sleeps. The game
// always passes 0 milliseconds; no other wait is offered.
void delay(int milliseconds);
// A box of its own, captioned with the title, showing the GBK text and an OK button; returns
// once the player dismisses it (Return, Space, Escape, OK or the close box). Shown only while
// the game's window is not open, at the scale the game's window would have (requested_scale as
// for open_window); without a window system it returns at once.
void message_box(const char* title_gbk, const char* text_gbk, int requested_scale);
// Closes the window and shuts the kit down.
void close_window();

// --- events ---

enum pointer_kind : uint32_t {
    pointer_none = 0,
    pointer_down = 16,
    pointer_up = 32,
    pointer_move = 64
};
enum pointer_flag : uint32_t { button_left = 1, button_right = 2, button_middle = 4 };
enum key_kind : uint32_t { key_none = 0, key_down = 1, key_up = 2 };

struct pointer_event {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t kind = pointer_none;
    uint32_t flags = 0;  // the button pressed or released
};

// Key codes: a letter gives its upper-case ASCII code whatever the shift state; Return 13,
// Space 32, Escape 27; any other key 0 (still a key event).
struct key_event {
    uint32_t code = 0;
    uint32_t kind = key_none;
};

// Each queue holds at most this many events; a new event into a full queue drops the oldest.
constexpr int event_queue_limit = 64;

bool pointer_event_queued();  // a pointer event is queued
pointer_event
read_pointer_event();        // the oldest pointer event, removed; kind 0 once closed or empty
bool key_event_queued();     // a key event is queued
key_event read_key_event();  // the oldest key event, removed; kind 0 once closed or empty
void flush_key_events();     // drops every queued key event

}  // namespace kit
