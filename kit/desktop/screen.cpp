// screen.cpp: opening a kit window at its scale, choosing its presenter, presenting frames into it,
// closing it.
#include "kit/desktop/screen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kit/event_queues.h"

namespace kit {

namespace {

// A window's size in window units and in pixels (twice as many on a Wayland output of scale 2).
struct window_size {
    int units_w = 0;
    int units_h = 0;
    int pixels_w = 0;
    int pixels_h = 0;
    bool known() const { return units_w > 0 && units_h > 0 && pixels_w > 0 && pixels_h > 0; }
};

window_size size_of(SDL_Window* window) {
    window_size size;
    SDL_GetWindowSize(window, &size.units_w, &size.units_h);
    SDL_GetWindowSizeInPixels(window, &size.pixels_w, &size.pixels_h);
    return size;
}

int pixels_per_unit(const window_size& size) {
    return std::max(1, (size.pixels_w + size.units_w / 2) / size.units_w);
}

// The window's pixels per unit in 120ths where its presenter sets them itself; 0 where they are
// SDL's.
int own_per_unit(const screen& target) {
    return target.shows != nullptr ? target.shows->per_unit() : 0;
}

// The window's pixels per unit in 120ths: the presenter's own, else SDL's, to a whole pixel.
int per_unit_of(const screen& target, const window_size& size) {
    const int own = own_per_unit(target);
    return own > 0 ? own : pixels_per_unit(size) * one_pixel_per_unit;
}

// The presenter for a new window: the system's own, else SDL's framebuffer, else a renderer.
// VELMORA_PRESENTER=renderer skips the first two, as on a system that has neither (the tests
// show frames this way too).
presenter* open_presenter(const screen& target) {
    if (!renderer_forced()) {
        if (presenter* own = open_system_presenter(target.window)) return own;
        if (presenter* framebuffer = open_framebuffer_presenter(target.window)) return framebuffer;
    }
    return open_renderer_presenter(target.window);
}

// The window's pixels: its units at the presenter's own pixels per unit, else SDL's.
void pixels_of(const screen& target, const window_size& size, int& pixels_w, int& pixels_h) {
    const int own = own_per_unit(target);
    pixels_w = own > 0 ? unit_pixels(size.units_w, own) : size.pixels_w;
    pixels_h = own > 0 ? unit_pixels(size.units_h, own) : size.pixels_h;
}

// Reads the window's size again (after SDL reported a change): the frame is placed at the middle
// of it, and pointer positions keep mapping to the frame pixel under them.
void follow_window_size(screen& target) {
    const window_size size = size_of(target.window);
    if (!size.known()) return;
    placement& where = target.where;
    where.units_w = size.units_w;
    where.units_h = size.units_h;
    pixels_of(target, size, where.width, where.height);
    // Halves rounded down; a window smaller than the frame (for a moment, until the window
    // takes the size asked of it) shows its top-left part.
    where.left = std::max(0, (where.width - target.width * target.block) / 2);
    where.top = std::max(0, (where.height - target.height * target.block) / 2);
    if (const int own = own_per_unit(target); own > 0) {
        set_pointer_mapping({own, one_pixel_per_unit, target.quarters, where.left},
                            {own, one_pixel_per_unit, target.quarters, where.top});
        return;
    }
    set_pointer_mapping({size.pixels_w, size.units_w, target.quarters, where.left},
                        {size.pixels_h, size.units_h, target.quarters, where.top});
}

// Makes the window's pixel size the scaled frame's: after the scale changed, or when the
// window's pixels per unit turned out other than the display's (a window on a second output of
// another scale).
void fit_window_to_pixels(screen& target) {
    const window_size size = size_of(target.window);
    if (!size.known()) return;
    const int per_unit = per_unit_of(target, size);
    target.fitted_per_unit = per_unit;
    const int want_w = window_units(target.width, target.block * quarters_1x, per_unit);
    const int want_h = window_units(target.height, target.block * quarters_1x, per_unit);
    if (want_w != size.units_w || want_h != size.units_h)
        SDL_SetWindowSize(target.window, want_w, want_h);
}

// The scale for a window: the request, else the desktop's; lowered to fit the room, and to whole
// blocks in the pixelated look (a smaller scale still fits).
scale_choice choose_window_scale(scale_request requested, int desktop, int width, int height,
                                 const screen_room& room) {
    scale_choice choice = choose_scale(requested.quarters, desktop, width, height, room);
    if (requested.pixelated) {
        const int whole = choice.quarters / quarters_1x * quarters_1x;
        choice.lowered = choice.lowered || (requested.quarters > 0 && whole < requested.quarters);
        choice.quarters = whole;
    }
    return choice;
}

// The screen's scale, its blocks and its frame's size for width x height at those quarters.
void take_scale(screen& target, int quarters, int width, int height, scale_request requested) {
    target.quarters = quarters;
    target.block = requested.pixelated ? quarters / quarters_1x : 1;
    target.width = static_cast<int>(on_screen(width, target.frame_quarters()));
    target.height = static_cast<int>(on_screen(height, target.frame_quarters()));
}

// The scale for the window on its display: the desktop's and the room it leaves, or the scale
// a compositor names for the window's own (taken at its word).
scale_choice choose_on_display(const screen& target, int display, int width, int height,
                               scale_request requested) {
    screen_room room = usable_room();
    int desktop = desktop_scale(display);
    if (const int own = own_per_unit(target); own > 0) {
        room.per_unit = own;
        desktop = nearest_quarters(static_cast<double>(own) / one_pixel_per_unit);
    }
    return choose_window_scale(requested, desktop, width, height, room);
}

}  // namespace

bool follow_display_scale(screen& target, int width, int height, scale_request requested) {
    const int display = SDL_GetWindowDisplayIndex(target.window);
    if (display < 0) return false;
    // A requested scale stays; the window's units are what change for it.
    bool rescaled = false;
    if (requested.quarters == 0) {
        const scale_choice choice = choose_on_display(target, display, width, height, requested);
        // Each presenter makes its buffers or texture anew at the next frame's size.
        if (choice.quarters != target.quarters) {
            take_scale(target, choice.quarters, width, height, requested);
            rescaled = true;
        }
    }
    // A window the player sized stays so unless its pixels per unit changed.
    const window_size size = size_of(target.window);
    if (rescaled || (size.known() && per_unit_of(target, size) != target.fitted_per_unit))
        fit_window_to_pixels(target);
    follow_window_size(target);
    return rescaled;
}

bool take_requested_scale(screen& target, int width, int height, scale_request requested) {
    const int display = SDL_GetWindowDisplayIndex(target.window);
    if (display < 0) return false;
    const scale_choice choice = choose_on_display(target, display, width, height, requested);
    const bool rescaled = choice.quarters != target.quarters;
    if (rescaled) take_scale(target, choice.quarters, width, height, requested);
    // The window takes the board's size at the scale, whatever size the player had given it.
    fit_window_to_pixels(target);
    follow_window_size(target);
    return rescaled;
}

bool follow_window_resize(screen& target, int width, int height, scale_request requested) {
    const window_size size = size_of(target.window);
    if (!size.known()) return false;
    int pixels_w = 0;
    int pixels_h = 0;
    pixels_of(target, size, pixels_w, pixels_h);
    int quarters = fitting_quarters(width, height, pixels_w, pixels_h);
    if (requested.pixelated) quarters = quarters / quarters_1x * quarters_1x;
    const bool rescaled = quarters != target.quarters;
    if (rescaled) take_scale(target, quarters, width, height, requested);
    follow_window_size(target);
    return rescaled;
}

bool renderer_forced() {
    const char* forced = std::getenv("VELMORA_PRESENTER");
    return forced != nullptr && std::strcmp(forced, "renderer") == 0;
}

int window_pixels_per_unit(SDL_Window* window) {
    const window_size size = size_of(window);
    return size.known() ? pixels_per_unit(size) : 1;
}

bool follow_window_event(screen& target, const SDL_Event& event) {
    if (event.type != SDL_WINDOWEVENT) return false;
    switch (event.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
            follow_window_size(target);
            return true;
        case SDL_WINDOWEVENT_EXPOSED:
            return true;
        default:
            return false;
    }
}

bool open_screen(screen& target, int width, int height, scale_request requested,
                 const char*& failed_step, sizing how) {
    // The software framebuffer: SDL would otherwise make a GL context for the window surface,
    // which loads Mesa and LLVM and costs ~90 MB for a window the kit draws itself. Wayland has
    // no software framebuffer in SDL; there the kit attaches buffers of its own to the window.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // A click that brings the window to the front is a click in the window, as players expect.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // A button held in the window keeps the pointer: its moves and release still come to the
    // window outside it, with their positions there (negative, or beyond the client area).
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "1");
    // SIGINT and SIGTERM are left to SDL, which turns them into a quit: the game then ends like
    // a close of the window, after the frame under way and its saves.
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        failed_step = "no display";
        return false;
    }
    const screen_room room = usable_room();
    const scale_choice choice =
        choose_window_scale(requested, desktop_scale(0), width, height, room);
    if (choice.lowered)
        std::fprintf(stderr,
                     "velmora: scale %s does not fit the screen (%d x %d usable); showing the "
                     "game at scale %s\n",
                     scale_text(requested.quarters).c_str(), room.width, room.height,
                     scale_text(choice.quarters).c_str());
    take_scale(target, choice.quarters, width, height, requested);
    // High density: on a Wayland output of scale 2 (or 1.5, where the compositor takes such
    // buffers) the window's buffer has that many pixels per unit, drawn by the kit, so the
    // compositor does not stretch it. X11 windows are sized in pixels.
    const uint32_t resizable = how == sizing::resizable ? SDL_WINDOW_RESIZABLE : 0;
    target.window = create_window(window_units(width, choice.quarters, room.per_unit),
                                  window_units(height, choice.quarters, room.per_unit),
                                  SDL_WINDOW_SHOWN | SDL_WINDOW_ALLOW_HIGHDPI | resizable);
    if (target.window == nullptr) {
        failed_step = "no window";
        return false;
    }
    set_window_icon(target.window);
    target.shows.reset(open_presenter(target));
    if (target.shows == nullptr) {
        failed_step = "no window surface or renderer";
        close_screen(target);
        return false;
    }
    // Never smaller than the drawing at 1x (set once the presenter is made: a renderer may make
    // the system's window anew).
    if (how == sizing::resizable)
        SDL_SetWindowMinimumSize(target.window, window_units(width, quarters_1x, room.per_unit),
                                 window_units(height, quarters_1x, room.per_unit));
    fit_window_to_pixels(target);
    follow_window_size(target);
    SDL_RaiseWindow(target.window);
    return true;
}

void present_screen(screen& target, const IMAGE& image, const touched_area& changed) {
    if (target.shows == nullptr) return;
    placement where = target.where;
    where.margin = image.background_colour;
    target.shows->present(image, target.block, changed, where);
}

void close_screen(screen& target) {
    // The presenter's buffers, texture and renderer go while the window they show in exists.
    target.shows.reset();
    if (target.window != nullptr) SDL_DestroyWindow(target.window);
    target = screen{};
}

}  // namespace kit
