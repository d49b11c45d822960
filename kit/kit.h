// kit.h: the game's platform layer — window, images, drawing, text, events, presentation.
// What the game calls of the kit: SDL and the systems' hooks (kit/system.h) stay behind it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace kit {

using colour = uint32_t;  // ARGB, alpha in the top byte

// The character-cell height of every text the game shows, the message box's too.
constexpr int default_text_height = 20;

// A scale in quarters: 4 is 1x, 5 is 1.25x, 6 is 1.5x, up to 32 (8x). Drawing is done in the
// game's own coordinates (the board is 270 x 330 of them) and lands on the screen's pixels at
// the window's scale.
constexpr int quarters_1x = 4;
constexpr int largest_quarters = 32;

// The first screen pixel of drawing coordinate v at that scale: ceil(v * quarters / 4).
// Coordinate v covers screen pixels on_screen(v) .. on_screen(v + 1) - 1, so every cell edge
// lands on a whole pixel, cells differ in size by at most one pixel, and a screen pixel p lies in
// coordinate floor(p * 4 / quarters), which is how the pointer maps back.
constexpr int64_t on_screen(int64_t v, int quarters) {
    const int64_t product = v * quarters;
    return product / quarters_1x + (product % quarters_1x > 0 ? 1 : 0);
}

// A length at that scale in whole pixels, rounded to nearest (halves up), never below one: the
// width of every stroke and ring, and the text's cell height, are rounded this one way.
constexpr int screen_length(double length, int quarters) {
    const double pixels = length * quarters / quarters_1x + 0.5;
    const int whole = static_cast<int>(pixels);
    return whole < 1 ? 1 : whole;
}

// Pixel columns left..right-1, rows top..bottom-1; empty when right <= left or bottom <= top.
struct region {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool empty() const { return right <= left || bottom <= top; }
    bool operator==(const region&) const = default;
};

// The smallest region holding both; an empty one adds nothing.
region merged(region a, region b);

// The pixels drawing changed in an image since the window last showed it, as a few rectangles
// apart: places far apart (the glow's old and new ones, over two frames) are shown without the
// board between them. A rectangle that overlaps a part joins it; when every part is taken, it
// joins the one it grows least.
class touched_area {
  public:
    static constexpr size_t most_parts = 4;

    touched_area() = default;
    explicit touched_area(region area) { add(area); }
    void add(region area);
    std::span<const region> parts() const { return {parts_.data(), count_}; }
    // The smallest region holding every part.
    region bounds() const;
    bool empty() const { return count_ == 0; }

  private:
    void remove(size_t part) { parts_[part] = parts_[--count_]; }

    std::array<region, most_parts> parts_{};
    size_t count_ = 0;
};

using pixel_store = std::vector<colour>;

// An off-screen picture with its own drawing settings. Its pixels are the screen's: an image at
// scale s holds ceil(w * s) x ceil(h * s) pixels for w x h drawing coordinates, and every
// drawing call below takes drawing coordinates and lengths.
struct IMAGE {
    int width = 0;  // in pixels
    int height = 0;
    int quarters = quarters_1x;             // the scale it is drawn at
    pixel_store pixels;                     // row-major, width * height
    colour line_colour = 0xFFFFFFFF;        // strokes, rectangle rings and text
    colour fill_colour = 0xFF000000;        // rectangle interiors and discs
    colour background_colour = 0xFF000000;  // what clear fills with
    float line_width = 1.0f;
    int font_height = default_text_height;
    // The pixels drawn on since the window last showed this image (it shows the window image's
    // touched pixels and no others): every drawing call below adds what it may have changed.
    // Code that writes `pixels` itself adds them too.
    touched_area touched;

    colour& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
    colour at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// --- images and drawing (work without a display) ---

// A new image of width x height drawing coordinates at the scale (in quarters), every pixel
// opaque black.
IMAGE* new_image(int width, int height, int quarters = quarters_1x);
// Makes the image anew for width x height drawing coordinates at the scale, every pixel opaque
// black; its drawing settings stay.
void remake_image(IMAGE& image, int width, int height, int quarters);
// Frees an image made by new_image.
void delete_image(IMAGE* image);

void set_line_colour(colour c, IMAGE& image);  // also the text colour
void set_fill_colour(colour c, IMAGE& image);
void set_background_colour(colour c, IMAGE& image);
void set_line_width(float width, IMAGE& image);
// The face of every text the game shows, and of the message box: "黑体", a CJK face (GBK bytes).
inline constexpr const char* default_face_gbk = "\xBA\xDA\xCC\xE5";  // 黑体
// Face by name (GBK text; null for the default face) at its natural width; height is the
// character-cell height in pixels.
void set_font(int height, const char* face_gbk, IMAGE& image);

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
// The colour fill_disc_blended makes of a pixel `under` with the fill colour `fill`.
colour blended(colour under, colour fill);
// Every pixel takes the background colour.
void clear_image(IMAGE& image);
// Every pixel of the drawing coordinates within `area` takes the background colour.
void clear_area(region area, IMAGE& image);
// GBK text on one line, top-left of the first character cell at (x, y), anti-aliased in the text
// colour; only the pixels of the characters are painted, nothing behind them. Clipped only by the
// image's edges.
void draw_text(int x, int y, const char* text_gbk, IMAGE& image);
// Copies src onto dst at (x, y): pixels whose RGB equals the key's are skipped; copied pixels take
// the source RGB and keep the destination's alpha.
void putimage_transparent(IMAGE& dst, const IMAGE& src, int x, int y, colour key);
// The same, only onto dst's drawing coordinates within `area`.
void putimage_transparent(IMAGE& dst, const IMAGE& src, int x, int y, colour key, region area);
// What putimage_transparent_over_discs makes of the area's pixels outside the first disc: the
// background under src, or what they hold already.
enum class outside_discs { background, kept };
// One of the discs putimage_transparent_over_discs lights the background with.
struct filled_disc {
    float radius;
    colour fill;  // blended source-over, as fill_disc_blended blends the fill colour
};
// In one pass, what clear_area, fill_disc_blended of each disc in turn around (cx, cy), and the
// keyed copy of src at (0, 0) give within `area`, each pixel written once: the background,
// blended with the fill of every disc that holds the pixel, shows where src's RGB is the key's
// (or where src does not reach), src's RGB with that alpha elsewhere. Each disc lies within the
// one before it (the same centre, a radius no larger); the discs are cut to the area. At most
// 16 discs; one with a radius not above zero, or not finite, ends them. With outside_discs::kept
// only the pixels under the first disc are written (and touched).
void putimage_transparent_over_discs(IMAGE& dst, const IMAGE& src, colour key, region area,
                                     float cx, float cy, std::span<const filled_disc> discs,
                                     outside_discs outside = outside_discs::background);

// --- the window ---

// The scale a window is asked for.
struct scale_request {
    // In quarters, 4 (1x) to 32 (8x); 0 for the desktop's own.
    int quarters = 0;
    // The pixelated look: the game drawn at 1x, each pixel shown as a k x k block, k the scale
    // rounded down to a whole number. Otherwise the game is drawn afresh at the scale.
    bool pixelated = false;
};

// Opens the window and returns once it is shown; without a display, prints one line on stderr
// and exits with status 1. The window shows width x height drawing coordinates at the requested
// scale, lowered until the window fits the screen, with a line on stderr when a requested scale
// is; the window image is made at the scale it is drawn at. The player may resize the window
// (never below 1x): the image then takes the largest scale that fits, shown centred. Pointer
// positions come back in drawing coordinates (outside 0..width, 0..height in the margins).
void open_window(int width, int height, scale_request requested);
// The caption, from GBK text.
void set_caption(const char* caption_gbk);
// The window image the frame is composed in (270 x 330 drawing coordinates for the game, at the
// window's scale).
IMAGE& window_image();
// True until the player has closed the window.
bool window_is_open();
// The player has asked the system for high contrast (Windows' setting, the browser's preference
// or the page's control); never in a replay, which has no system to ask. Asked once a frame.
bool high_contrast_asked();
// The end of a frame, and the only way frames reach the screen: presents the window image if it
// changed, handles window events; when nothing changed and no event is queued, waits for the
// next event so that an idle game sleeps. Then waits the milliseconds asked for,
// taking events as they come (the game asks for 0).
void delay(int milliseconds);
// The system's words (UTF-8: a reason, a folder's name) as GBK, to show beside the game's own;
// a character GBK has no place for is left out (in the browser, every one beyond ASCII).
std::string gbk_from_utf8(const std::string& text_utf8);
// A box of its own, captioned with the title, showing the GBK text (one line per line of it)
// and an OK button; returns
// once the player dismisses it (Return, Space, Escape, OK or the close box). Shown only while
// the game's window is not open, at the scale the game's window would have (requested_scale as
// for open_window); without a window system it returns at once.
void message_box(const char* title_gbk, const char* text_gbk, scale_request requested);
// Closes the window and shuts the kit down.
void close_window();

// --- events ---

enum pointer_kind : uint32_t {
    pointer_none = 0,
    pointer_down = 16,
    pointer_up = 32,
    pointer_move = 64,
    pointer_wheel = 128
};
enum pointer_flag : uint32_t { button_left = 1, button_right = 2, button_middle = 4 };
enum key_kind : uint32_t { key_none = 0, key_down = 1, key_up = 2 };

struct pointer_event {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t kind = pointer_none;
    uint32_t flags = 0;  // the button pressed or released
    // A wheel's notches: to the right, and away from the player (up). A turn of the vertical
    // wheel with Shift held comes as a sideways one, as desktops scroll with it (down: right).
    int32_t wheel_right = 0;
    int32_t wheel_up = 0;
};

// Key codes: a letter gives its upper-case ASCII code whatever the shift state; Return 13,
// Space 32, Escape 27; the arrow keys their virtual-key codes (arrow_left to arrow_down); any
// other key 0 (still a key event).
enum arrow_code : uint32_t { arrow_left = 37, arrow_up = 38, arrow_right = 39, arrow_down = 40 };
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
// Empties both queues and opens them: what came before the game's start counts for nothing (the
// game's start calls it; its tests then fill the queues with no window).
void start_events();

// --- recordings (docs/RECORDINGS.md): a game's files and events, to play it again ---

// From now on, appends to the file at path (made anew) every world file as first read and
// every event as read, flushed line by line. False, said on stderr, when it cannot be made.
bool record_to(const char* path);
// Reads the recording at path so that the game plays it instead of a window (the headless
// window system); the last frame goes to frame_png when given. False, said on stderr with the line
// number, when the recording is bad.
bool load_replay(const char* path, const char* frame_png);

// --- pictures ---

// A PNG file written a row at a time, top down, so that no more of a picture than a row need be
// held (kit/desktop/png_write.cpp, on the desktops): start_png, a write_png_row for each row, then
// finish_png. Optional: by default (kit/default/start_png.cpp) no PNG file can be made, as in the
// browser, whose page makes its own pictures.
struct png_file;
// Makes the file at path (UTF-8) anew for width x height pixels of `channels` 8-bit values each:
// 3 for RGB, 4 for RGBA. Null when it cannot be made.
png_file* start_png(const char* path, int width, int height, int channels);
// Writes the next row, width x channels bytes. False once a write has failed (the rows after it
// are dropped and finish_png fails) or every row is written.
bool write_png_row(png_file* file, const uint8_t* row);
// Ends the file and frees file (null: false): true when the picture is whole on disk; false
// when a write failed or rows are missing, and a file of its own is then removed.
bool finish_png(png_file* file);

}  // namespace kit
