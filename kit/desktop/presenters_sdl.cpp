// presenters_sdl.cpp: the two ways SDL itself shows a window's frames: its software framebuffer,
// and a renderer's streaming texture.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "kit/desktop/screen.h"

namespace kit {

namespace {

SDL_Rect sdl_rect(region area) {
    return {area.left, area.top, area.right - area.left, area.bottom - area.top};
}

// Window pixels of the frame's, where the placement puts the frame.
region shifted(region area, const placement& where) {
    return {area.left + where.left, area.top + where.top, area.right + where.left,
            area.bottom + where.top};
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

    void present(const IMAGE& image, int block, const touched_area& changed,
                 const placement& where) override {
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (surface == nullptr) return;
        // A new framebuffer, or the frame placed anew: the margins in their colour, and the whole
        // frame, which it holds nothing of yet.
        const bool anew = surface != surface_ || !(where == placed_);
        const touched_area parts =
            anew ? touched_area(region{0, 0, image.width, image.height}) : changed;
        surface_ = surface;
        placed_ = where;
        if (anew)
            SDL_FillRect(surface, nullptr,
                         SDL_MapRGB(surface->format, (where.margin >> 16) & 0xFF,
                                    (where.margin >> 8) & 0xFF, where.margin & 0xFF));
        std::array<SDL_Rect, touched_area::most_parts> rects{};
        int count = 0;
        for (region part : parts.parts()) {
            // Only what lies inside the window's pixels.
            part.right = std::min(part.right, (surface->w - where.left) / block);
            part.bottom = std::min(part.bottom, (surface->h - where.top) / block);
            if (part.empty()) continue;
            copy_part(image, block, part, where, surface);
            rects[count++] = sdl_rect(shifted(scaled(part, block), where));
        }
        if (anew)
            SDL_UpdateWindowSurface(window_);
        else if (count > 0)
            SDL_UpdateWindowSurfaceRects(window_, rects.data(), count);
    }

  private:
    // Writes a part of the frame into the framebuffer, in its pixel format.
    void copy_part(const IMAGE& image, int block, region changed, const placement& where,
                   SDL_Surface* surface) {
        const region pixels = shifted(scaled(changed, block), where);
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
    placement placed_;      // where the last frame went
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

    void present(const IMAGE& image, int block, const touched_area& changed,
                 const placement& where) override {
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
        // The frame where the placement puts it, at its own pixels; the rest of the window in
        // the margins' colour.
        SDL_SetRenderDrawColor(renderer_, static_cast<Uint8>(where.margin >> 16),
                               static_cast<Uint8>(where.margin >> 8),
                               static_cast<Uint8>(where.margin), 255);
        SDL_RenderClear(renderer_);
        const SDL_Rect placed{where.left, where.top, whole.w, whole.h};
        SDL_RenderCopy(renderer_, texture_, nullptr, &placed);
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

}  // namespace

presenter* open_framebuffer_presenter(SDL_Window* window) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    return surface != nullptr ? new framebuffer_presenter(window, surface) : nullptr;
}

presenter* open_renderer_presenter(SDL_Window* window) {
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
    if (renderer == nullptr) return nullptr;
    // The texture is made at the first frame, of its size.
    if (SDL_Texture* texture = renderer_presenter::make_texture(renderer, 1, 1))
        return new renderer_presenter(renderer, texture);
    SDL_DestroyRenderer(renderer);
    return nullptr;
}

}  // namespace kit
