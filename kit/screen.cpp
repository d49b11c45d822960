// screen.cpp: opening a kit window at its scale, presenting frames into it, closing it.
#include "kit/screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kit/desktop.h"
#include "kit/kit_internal.h"

namespace kit {

// A window's size in window units and in pixels (twice as many on a Wayland output of scale 2).
struct window_size {
    int units_w = 0;
    int units_h = 0;
    int pixels_w = 0;
    int pixels_h = 0;
    bool known() const { return units_w > 0 && units_h > 0 && pixels_w > 0 && pixels_h > 0; }
};

static window_size size_of(SDL_Window* window) {
    window_size size;
    SDL_GetWindowSize(window, &size.units_w, &size.units_h);
    SDL_GetWindowSizeInPixels(window, &size.pixels_w, &size.pixels_h);
    return size;
}

// The window's pixels per window unit: 2 on a Wayland output of scale 2, else 1.
static int pixels_per_unit(const window_size& size) {
    return std::max(1, (size.pixels_w + size.units_w / 2) / size.units_w);
}

void follow_window_size(const screen& target) {
    const window_size size = size_of(target.window);
    if (!size.known()) return;
    set_pointer_mapping({size.pixels_w, size.units_w, target.scale},
                        {size.pixels_h, size.units_h, target.scale});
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

// Makes the window's pixel size the scaled frame's when the window's pixels per unit turned out
// other than the display's (a window on a second output of another scale).
static void fit_window_to_pixels(const screen& target) {
    const window_size size = size_of(target.window);
    if (!size.known()) return;
    const int per_unit = pixels_per_unit(size);
    const int want_w = window_units(target.width, target.scale, per_unit);
    const int want_h = window_units(target.height, target.scale, per_unit);
    if (want_w != size.units_w || want_h != size.units_h)
        SDL_SetWindowSize(target.window, want_w, want_h);
}

static bool open_renderer(screen& target) {
    target.renderer = SDL_CreateRenderer(target.window, -1, 0);
    if (target.renderer == nullptr) return false;
    target.texture =
        SDL_CreateTexture(target.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                          target.width * target.scale, target.height * target.scale);
    if (target.texture == nullptr) return false;
    // The texture is copied pixel for pixel; should the window's pixels ever be fewer or more,
    // nearest neighbour keeps every block one colour.
    SDL_SetTextureScaleMode(target.texture, SDL_ScaleModeNearest);
    return true;
}

bool open_screen(screen& target, int width, int height, int requested_scale,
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
    const scale_choice choice = choose_scale(requested_scale, desktop_scale(), width, height, room);
    if (choice.lowered)
        std::fprintf(stderr,
                     "velmora: scale %d does not fit the screen (%d x %d usable); showing the "
                     "game at scale %d\n",
                     requested_scale, room.width, room.height, choice.scale);
    target.width = width;
    target.height = height;
    target.scale = choice.scale;
    // High density: on a Wayland output of scale 2 the window's buffer has two pixels per unit,
    // drawn by the kit, so the compositor does not stretch it. X11 windows are sized in pixels.
    const int per_unit = std::max(room.pixels_per_unit, 1);
    target.window = create_window_without_gl(window_units(width, choice.scale, per_unit),
                                             window_units(height, choice.scale, per_unit),
                                             SDL_WINDOW_SHOWN | SDL_WINDOW_ALLOW_HIGHDPI);
    if (target.window == nullptr) {
        failed_step = "no window";
        return false;
    }
    fit_window_to_pixels(target);
    target.framebuffer = SDL_GetWindowSurface(target.window);
    if (target.framebuffer == nullptr) target.shm = open_wayland_frames(target.window);
    if (target.framebuffer == nullptr && target.shm == nullptr && !open_renderer(target)) {
        failed_step = "no window surface or renderer";
        close_screen(target);
        return false;
    }
    follow_window_size(target);
    SDL_RaiseWindow(target.window);
    return true;
}

// True when the framebuffer holds pixels as the frame does (32 bits, red, green, blue from the
// top byte down); the fourth byte is not shown.
static bool same_layout_as_frame(const SDL_Surface* surface) {
    const SDL_PixelFormat* f = surface->format;
    return f->BytesPerPixel == 4 && f->Rmask == 0x00FF0000 && f->Gmask == 0x0000FF00 &&
           f->Bmask == 0x000000FF;
}

// The part of the region that lies inside a window of that many pixels.
static region clip_to(region area, int scale, int pixels_w, int pixels_h) {
    area.right = std::min(area.right, pixels_w / scale);
    area.bottom = std::min(area.bottom, pixels_h / scale);
    return area;
}

static void present_to_framebuffer(screen& target, const IMAGE& image, region changed) {
    SDL_Surface* surface = SDL_GetWindowSurface(target.window);
    if (surface == nullptr) return;
    if (surface != target.framebuffer) changed = whole_frame(target);
    target.framebuffer = surface;
    const int k = target.scale;
    changed = clip_to(changed, k, surface->w, surface->h);
    if (changed.empty()) return;
    const int span = (changed.right - changed.left) * k;
    const int rows = (changed.bottom - changed.top) * k;
    auto* corner = static_cast<Uint8*>(surface->pixels) +
                   static_cast<size_t>(changed.top) * k * surface->pitch +
                   static_cast<size_t>(changed.left) * k * surface->format->BytesPerPixel;
    if (same_layout_as_frame(surface)) {
        scale_pixels(image, k, changed, reinterpret_cast<colour*>(corner),
                     static_cast<size_t>(surface->pitch) / sizeof(colour));
    } else {
        target.staging.resize(static_cast<size_t>(span) * rows);
        scale_pixels(image, k, changed, target.staging.data(), static_cast<size_t>(span));
        SDL_ConvertPixels(span, rows, SDL_PIXELFORMAT_ARGB8888, target.staging.data(),
                          span * static_cast<int>(sizeof(colour)), surface->format->format, corner,
                          surface->pitch);
    }
    const SDL_Rect rect{changed.left * k, changed.top * k, span, rows};
    SDL_UpdateWindowSurfaceRects(target.window, &rect, 1);
}

static void present_to_renderer(screen& target, const IMAGE& image, region changed) {
    const int k = target.scale;
    if (!changed.empty()) {
        const SDL_Rect rect{changed.left * k, changed.top * k, (changed.right - changed.left) * k,
                            (changed.bottom - changed.top) * k};
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(target.texture, &rect, &pixels, &pitch) != 0) return;
        scale_pixels(image, k, changed, static_cast<colour*>(pixels),
                     static_cast<size_t>(pitch) / sizeof(colour));
        SDL_UnlockTexture(target.texture);
    }
    // The frame in the window's top-left corner at its own pixels; should the compositor have
    // made the window larger, the rest is black.
    const SDL_Rect whole{0, 0, target.width * k, target.height * k};
    SDL_SetRenderDrawColor(target.renderer, 0, 0, 0, 255);
    SDL_RenderClear(target.renderer);
    SDL_RenderCopy(target.renderer, target.texture, nullptr, &whole);
    SDL_RenderPresent(target.renderer);
}

void present_screen(screen& target, const IMAGE& image, region changed) {
    if (target.window == nullptr) return;
    if (target.shm != nullptr) {
        const window_size size = size_of(target.window);
        present_wayland_frames(*target.shm, image, target.scale,
                               size.known() ? pixels_per_unit(size) : 1, changed);
    } else if (target.renderer != nullptr) {
        present_to_renderer(target, image, changed);
    } else {
        present_to_framebuffer(target, image, changed);
    }
}

void close_screen(screen& target) {
    // The buffers, the texture and the renderer's GL context go while the window they show in
    // still exists.
    close_wayland_frames(target.shm);
    if (target.texture != nullptr) SDL_DestroyTexture(target.texture);
    if (target.renderer != nullptr) SDL_DestroyRenderer(target.renderer);
    if (target.window != nullptr) SDL_DestroyWindow(target.window);
    target = screen{};
}

}  // namespace kit
