// message_box.cpp: the kit's message box — a small window of its own with lines of text and an
// OK button, drawn and presented like the game's window, read through the same event queues.
#include <algorithm>
#include <string>
#include <vector>

#include "kit/desktop/screen.h"
#include "kit/event_queues.h"
#include "kit/kit.h"
#include "kit/kit_internal.h"
#include "kit/system.h"

namespace kit {

namespace {

// The box's look: dark text on a light face, a button with a grey ring.
constexpr colour face_colour = 0xFFF0F0F0;
constexpr colour text_colour = 0xFF000000;
constexpr colour button_colour = 0xFFE1E1E1;
constexpr colour ring_colour = 0xFF707070;

constexpr int text_height = default_text_height;
constexpr int margin = 20;
constexpr int button_width = 80;
constexpr int button_height = 28;
constexpr int narrowest = 2 * margin + button_width;
constexpr int widest = 800;  // a longer text is cut at the box's right edge

struct rectangle {
    int left, top, right, bottom;  // right and bottom exclusive
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

constexpr int line_gap = 4;  // between the lines of a text of more than one

// The box as it stays on screen: the text's lines at the top, the button centred under them.
struct layout {
    int width;
    int height;
    rectangle button;
    std::vector<std::string> lines;
};

layout lay_out(const char* text_gbk) {
    std::vector<std::string> lines;
    const std::string text = text_gbk;
    for (size_t start = 0;;) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    int widest_line = 0;
    for (const std::string& line : lines)
        widest_line = std::max(widest_line, text_width(line.c_str(), text_height));
    const int width = std::clamp(widest_line + 2 * margin, narrowest, widest);
    const int lines_height = static_cast<int>(lines.size()) * (text_height + line_gap) - line_gap;
    const int button_top = margin + lines_height + margin;
    const int height = button_top + button_height + margin;
    const int button_left = (width - button_width) / 2;
    return {width,
            height,
            {button_left, button_top, button_left + button_width, button_top + button_height},
            std::move(lines)};
}

void draw_box(const layout& box, IMAGE& image) {
    set_background_colour(face_colour, image);
    clear_image(image);
    set_line_colour(text_colour, image);
    set_font(text_height, nullptr, image);
    for (size_t i = 0; i < box.lines.size(); ++i)
        draw_text(margin, margin + static_cast<int>(i) * (text_height + line_gap),
                  box.lines[i].c_str(), image);

    set_line_colour(ring_colour, image);
    set_fill_colour(button_colour, image);
    draw_rectangle(box.button.left, box.button.top, box.button.right, box.button.bottom, image);
    const char ok[] = "OK";
    set_line_colour(text_colour, image);
    draw_text(box.button.left + (button_width - text_width(ok, text_height)) / 2,
              box.button.top + (button_height - text_height) / 2, ok, image);
}

// The longest the box waits for the key that dismissed it to come up.
constexpr Uint32 key_release_wait_ms = 500;

bool dismisses(const key_event& key) {
    return key.kind == key_down &&
           (key.code == key_return || key.code == key_space || key.code == key_escape);
}

}  // namespace

void show_message_box(const char* title_gbk, const char* text_gbk, scale_request requested) {
    // Without a window system there is nobody to show it to; the caller has said why on stderr.
    if (!choose_video_driver()) return;
    // Laid out in drawing coordinates, and drawn at the game's scale like its window.
    const layout box = lay_out(text_gbk);
    screen box_screen;
    const char* failed_step = "";
    if (!open_screen(box_screen, box.width, box.height, requested, failed_step)) {
        close_screen(box_screen);
        return;
    }
    IMAGE image;
    remake_image(image, box.width, box.height, box_screen.frame_quarters());
    draw_box(box, image);
    set_window_caption(box_screen.window, title_gbk);
    present_screen(box_screen, image, whole_frame(box_screen));

    // The box has the queues to itself: the game's window is not open while it shows. A click is
    // a press and a release of the left button both on OK, as with any button.
    reset_events(true);
    bool pressed_on_ok = false;
    bool dismissed = false;
    // The key that dismissed the box, while it is still down: the box stays until it comes up
    // (for at most key_release_wait_ms), so that the window the keyboard goes to next does not
    // find it held. A held key would repeat there, and SDL's Wayland keyboard crashes on a key
    // that is down as a window gains the keyboard before any modifier state has come.
    uint32_t held_key = 0;
    Uint32 dismissed_at = 0;
    while (
        (!dismissed || (held_key != 0 &&
                        !SDL_TICKS_PASSED(SDL_GetTicks(), dismissed_at + key_release_wait_ms))) &&
        window_is_open()) {
        SDL_Event event;
        // Once dismissed, the wait for the key to come up lasts no longer than its limit.
        const Uint32 now = SDL_GetTicks();
        const Uint32 release_by = dismissed_at + key_release_wait_ms;
        const Uint32 timeout = !dismissed                          ? idle_wait_ms
                               : SDL_TICKS_PASSED(now, release_by) ? 0
                                                                   : release_by - now;
        if (wait_event_timeout(&event, timeout)) {
            do {
                if (follow_window_event(box_screen, event))
                    present_screen(box_screen, image, whole_frame(box_screen));
                queue_sdl_event(event);
            } while (SDL_PollEvent(&event));
        }
        while (pointer_event_queued()) {
            const pointer_event pointer = read_pointer_event();
            if (pointer.flags != button_left) continue;
            const bool on_ok = box.button.contains(pointer.x, pointer.y);
            if (pointer.kind == pointer_down) pressed_on_ok = on_ok;
            if (pointer.kind == pointer_up) {
                if (!dismissed && pressed_on_ok && on_ok) {
                    dismissed = true;
                    dismissed_at = SDL_GetTicks();
                }
                pressed_on_ok = false;
            }
        }
        while (key_event_queued()) {
            const key_event key = read_key_event();
            if (!dismissed && dismisses(key)) {
                dismissed = true;
                dismissed_at = SDL_GetTicks();
                held_key = key.code;
            } else if (key.kind == key_up && key.code == held_key) {
                held_key = 0;
            }
        }
    }
    // As with the game's window, SDL itself is left running (see close_window): the program
    // ends soon after the box.
    close_screen(box_screen);
    reset_events(false);
}

}  // namespace kit
