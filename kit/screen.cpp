// screen.cpp: opening a kit window at its scale, presenting frames into it, closing it.
#include "kit/screen.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kit/kit_internal.h"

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

SDL_Rect sdl_rect(region area) {
    return {area.left, area.top, area.right - area.left, area.bottom - area.top};
}

// True when the framebuffer holds pixels as the frame does (32 bits, red, green, blue from the
// top byte down); the fourth byte is not shown.
bool same_layout_as_frame(const SDL_Surface* surface) {
    const SDL_PixelFormat* f = surface->format;
    return f->BytesPerPixel == 4 && f->Rmask == 0x00FF0000 && f->Gmask == 0x0000FF00 &&
           f->Bmask == 0x000000FF;
}

// SDL's software framebuffer of the window (X11's shared memory, Windows' DIB): the blocks are
// written straight into it.
class framebuffer_presenter final : public presenter {
  public:
    framebuffer_presenter(SDL_Window* window, SDL_Surface* surface)
        : window_(window), surface_(surface) {}

    void present(const IMAGE& image, int block, const touched_area& changed) override {
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (surface == nullptr) return;
        // A new framebuffer holds nothing of the frame yet.
        const touched_area parts =
            surface != surface_ ? touched_area(region{0, 0, image.width, image.height}) : changed;
        surface_ = surface;
        std::array<SDL_Rect, touched_area::most_parts> rects{};
        int count = 0;
        for (region part : parts.parts()) {
            // Only what lies inside the window's pixels.
            part.right = std::min(part.right, surface->w / block);
            part.bottom = std::min(part.bottom, surface->h / block);
            if (part.empty()) continue;
            copy_part(image, block, part, surface);
            rects[count++] = sdl_rect(scaled(part, block));
        }
        if (count > 0) SDL_UpdateWindowSurfaceRects(window_, rects.data(), count);
    }

  private:
    // Writes a part of the frame into the framebuffer, in its pixel format.
    void copy_part(const IMAGE& image, int block, region changed, SDL_Surface* surface) {
        const region pixels = scaled(changed, block);
        const int span = pixels.right - pixels.left;
        const int rows = pixels.bottom - pixels.top;
        auto* corner = static_cast<Uint8*>(surface->pixels) +
                       static_cast<size_t>(pixels.top) * surface->pitch +
                       static_cast<size_t>(pixels.left) * surface->format->BytesPerPixel;
        if (same_layout_as_frame(surface)) {
            scale_pixels(image, block, changed, reinterpret_cast<colour*>(corner),
                         static_cast<size_t>(surface->pitch) / sizeof(colour));
        } else {
            staging_.resize(static_cast<size_t>(span) * rows);
            scale_pixels(image, block, changed, staging_.data(), static_cast<size_t>(span));
            SDL_ConvertPixels(span, rows, SDL_PIXELFORMAT_ARGB8888, staging_.data(),
                              span * static_cast<int>(sizeof(colour)), surface->format->format,
                              corner, surface->pitch);
        }
    }

    SDL_Window* window_;
    SDL_Surface* surface_;  // the framebuffer the last frame went into
    // Blocks for a framebuffer whose pixel format is not the frame's, before conversion.
    std::vector<colour> staging_;
};

// A renderer's streaming texture, kept between frames, copied to the window pixel for pixel.
class renderer_presenter final : public presenter {
  public:
    renderer_presenter(SDL_Renderer* renderer, SDL_Texture* texture)
        : renderer_(renderer), texture_(texture) {}
    ~renderer_presenter() override {
        SDL_DestroyTexture(texture_);
        SDL_DestroyRenderer(renderer_);
    }
    renderer_presenter(const renderer_presenter&) = delete;
    renderer_presenter& operator=(const renderer_presenter&) = delete;

    void present(const IMAGE& image, int block, const touched_area& changed) override {
        // A frame of another size (the window took another scale): a texture of that size.
        const region frame_area{0, 0, image.width, image.height};
        const SDL_Rect whole = sdl_rect(scaled(frame_area, block));
        touched_area parts = changed;
        if (whole.w != width_ || whole.h != height_) {
            SDL_Texture* texture = make_texture(renderer_, whole.w, whole.h);
            if (texture == nullptr) return;
            SDL_DestroyTexture(texture_);
            texture_ = texture;
            width_ = whole.w;
            height_ = whole.h;
            parts = touched_area(frame_area);
        }
        for (const region& part : parts.parts()) {
            const SDL_Rect rect = sdl_rect(scaled(part, block));
            void* pixels = nullptr;
            int pitch = 0;
            if (SDL_LockTexture(texture_, &rect, &pixels, &pitch) != 0) return;
            scale_pixels(image, block, part, static_cast<colour*>(pixels),
                         static_cast<size_t>(pitch) / sizeof(colour));
            SDL_UnlockTexture(texture_);
        }
        // The frame in the window's top-left corner at its own pixels; should the compositor
        // have made the window larger, the rest is black.
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, texture_, nullptr, &whole);
        SDL_RenderPresent(renderer_);
    }

    // A streaming texture for frames of width x height window pixels; nullptr when the
    // renderer cannot make one.
    static SDL_Texture* make_texture(SDL_Renderer* renderer, int width, int height) {
        SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                                 SDL_TEXTUREACCESS_STREAMING, width, height);
        // The texture is copied pixel for pixel; should the window's pixels ever be fewer or
        // more, nearest neighbour keeps every block one colour.
        if (texture != nullptr) SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
        return texture;
    }

  private:
    SDL_Renderer* renderer_;
    SDL_Texture* texture_;
    int width_ = 0;  // the texture's size
    int height_ = 0;
};

presenter* open_renderer(const screen& target) {
    SDL_Renderer* renderer = SDL_CreateRenderer(target.window, -1, 0);
    if (renderer == nullptr) return nullptr;
    // The texture is made at the first frame, of its size.
    if (SDL_Texture* texture = renderer_presenter::make_texture(renderer, 1, 1))
        return new renderer_presenter(renderer, texture);
    SDL_DestroyRenderer(renderer);
    return nullptr;
}

// The presenter for a new window: the system's own, else SDL's framebuffer, else a renderer.
// VELMORA_PRESENTER=renderer skips the first two, as on a system that has neither (the tests
// show frames this way too).
presenter* open_presenter(const screen& target) {
    if (!renderer_forced()) {
        if (presenter* own = open_system_presenter(target.window)) return own;
        if (SDL_Surface* surface = SDL_GetWindowSurface(target.window))
            return new framebuffer_presenter(target.window, surface);
    }
    return open_renderer(target);
}

// Reads the window's size again (after SDL reported a change) so that pointer positions keep
// mapping to the frame pixel under them.
void follow_window_size(const screen& target) {
    const window_size size = size_of(target.window);
    if (!size.known()) return;
    if (const int own = own_per_unit(target); own > 0) {
        set_pointer_mapping({own, one_pixel_per_unit, target.quarters},
                            {own, one_pixel_per_unit, target.quarters});
        return;
    }
    set_pointer_mapping({size.pixels_w, size.units_w, target.quarters},
                        {size.pixels_h, size.units_h, target.quarters});
}

// Makes the window's pixel size the scaled frame's when the window's pixels per unit turned out
// other than the display's (a window on a second output of another scale).
void fit_window_to_pixels(const screen& target) {
    const window_size size = size_of(target.window);
    if (!size.known()) return;
    const int per_unit = per_unit_of(target, size);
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

}  // namespace

bool follow_display_scale(screen& target, int width, int height, scale_request requested) {
    const int display = SDL_GetWindowDisplayIndex(target.window);
    if (display < 0) return false;
    // A requested scale stays; the window's units are what change for it.
    bool rescaled = false;
    if (requested.quarters == 0) {
        screen_room room = usable_room();
        int desktop = desktop_scale(display);
        // A compositor that names the window's own scale is taken at its word.
        if (const int own = own_per_unit(target); own > 0) {
            room.per_unit = own;
            desktop = nearest_quarters(static_cast<double>(own) / one_pixel_per_unit);
        }
        const scale_choice choice = choose_window_scale(requested, desktop, width, height, room);
        // Each presenter makes its buffers or texture anew at the next frame's size.
        if (choice.quarters != target.quarters) {
            take_scale(target, choice.quarters, width, height, requested);
            rescaled = true;
        }
    }
    fit_window_to_pixels(target);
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

bool follow_window_event(const screen& target, const SDL_Event& event) {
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
                 const char*& failed_step) {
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
    target.window = create_window(window_units(width, choice.quarters, room.per_unit),
                                  window_units(height, choice.quarters, room.per_unit),
                                  SDL_WINDOW_SHOWN | SDL_WINDOW_ALLOW_HIGHDPI);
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
    fit_window_to_pixels(target);
    follow_window_size(target);
    SDL_RaiseWindow(target.window);
    return true;
}

void present_screen(screen& target, const IMAGE& image, const touched_area& changed) {
    if (target.shows != nullptr) target.shows->present(image, target.block, changed);
}

void close_screen(screen& target) {
    // The presenter's buffers, texture and renderer go while the window they show in exists.
    target.shows.reset();
    if (target.window != nullptr) SDL_DestroyWindow(target.window);
    target = screen{};
}

}  // namespace kit
