// frames_x11_shm.cpp: frames shown on X11 from shared memory (MIT-SHM) that the frame image is
// drawn in itself. SDL's framebuffer is shared memory too, but of its own: every changed pixel
// would be copied into it before each frame. At 3x with the glow following a fast mouse, that copy
// was a fifth of the game's time.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
// clang-format on

#include <sys/ipc.h>
#include <sys/shm.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "kit/linux/desktop_linux.h"
#include "kit/linux/x11_window.h"
#include "kit/platform.h"

namespace kit {

namespace {

// Set when the server refused a segment while it was asked to attach one (a display on another
// machine shares no memory with the game): an answer, not a fault that ends the game.
bool attach_refused = false;

int note_refusal(Display*, XErrorEvent*) {
    attach_refused = true;
    return 0;
}

// True when the image's pixels are laid out as the frame's: 32 bits each, red, green, blue from
// the top byte down in the machine's own byte order, rows with nothing between them.
bool same_layout_as_frame(const XImage& image, int width) {
    const int machine_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    return image.bits_per_pixel == 32 && image.byte_order == machine_order &&
           image.red_mask == 0xFF0000 && image.green_mask == 0x00FF00 &&
           image.blue_mask == 0x0000FF && image.bytes_per_line == width * 4;
}

class x11_shm_presenter final : public presenter {
  public:
    x11_shm_presenter(Display* display, Window window, Visual* visual, int depth)
        : display_(display),
          window_(window),
          visual_(visual),
          depth_(depth),
          gc_(XCreateGC(display, window, 0, nullptr)) {}
    ~x11_shm_presenter() override {
        drop_segment();
        XFreeGC(display_, gc_);
    }
    x11_shm_presenter(const x11_shm_presenter&) = delete;
    x11_shm_presenter& operator=(const x11_shm_presenter&) = delete;

    // A segment of the size asked for, which the server shows frames from; false when one cannot
    // be had, and from then on.
    bool make_segment(int width, int height) {
        if (image_ != nullptr && width == width_ && height == height_) return true;
        if (refused_) return false;
        drop_segment();
        refused_ = true;  // until the segment below is attached
        XImage* image =
            XShmCreateImage(display_, visual_, depth_, ZPixmap, nullptr, &segment_, width, height);
        if (image == nullptr) return false;
        if (!same_layout_as_frame(*image, width)) {
            XDestroyImage(image);
            return false;
        }
        const size_t bytes = static_cast<size_t>(image->bytes_per_line) * height;
        segment_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (segment_.shmid < 0) {
            XDestroyImage(image);
            return false;
        }
        void* memory = shmat(segment_.shmid, nullptr, 0);
        if (reinterpret_cast<intptr_t>(memory) == -1) {
            shmctl(segment_.shmid, IPC_RMID, nullptr);
            XDestroyImage(image);
            return false;
        }
        segment_.shmaddr = image->data = static_cast<char*>(memory);
        segment_.readOnly = False;
        attach_refused = false;
        XErrorHandler before = XSetErrorHandler(note_refusal);
        const bool asked = XShmAttach(display_, &segment_) != 0;
        XSync(display_, False);
        XSetErrorHandler(before);
        // Marked for removal now: it goes once the game and the server have both let go of it,
        // however the game ends.
        shmctl(segment_.shmid, IPC_RMID, nullptr);
        if (!asked || attach_refused) {
            shmdt(memory);
            image->data = nullptr;  // not XDestroyImage's to free
            XDestroyImage(image);
            return false;
        }
        // The first frame writes it whole.
        prefault_for_writing(memory, bytes);
        image_ = image;
        width_ = width;
        height_ = height;
        refused_ = false;
        return true;
    }

    void present(const IMAGE& image, int block, const touched_area& changed) override {
        const region frame{0, 0, image.width, image.height};
        touched_area parts = changed;
        const region pixels_of_frame = scaled(frame, block);
        if (image_ == nullptr || width_ != pixels_of_frame.right ||
            height_ != pixels_of_frame.bottom) {
            if (!make_segment(pixels_of_frame.right, pixels_of_frame.bottom)) {
                put_through_connection(image, block, changed);
                return;
            }
            parts = touched_area(frame);
        }
        auto* pixels = reinterpret_cast<colour*>(image_->data);
        // A frame drawn here (lent by frame_memory) is shown as it is; another (the pixelated
        // look's blocks) is copied in first.
        const bool drawn_here = image.pixels.data() == pixels;
        for (const region& part : parts.parts()) {
            const region shown = scaled(part, block);
            if (!drawn_here)
                scale_pixels(image, block, part,
                             pixels + static_cast<size_t>(shown.top) * width_ + shown.left,
                             static_cast<size_t>(width_));
            XShmPutImage(display_, window_, gc_, image_, shown.left, shown.top, shown.left,
                         shown.top, static_cast<unsigned>(shown.right - shown.left),
                         static_cast<unsigned>(shown.bottom - shown.top), False);
        }
        // The server has read the pixels before the next frame is drawn over them.
        XSync(display_, False);
    }

    colour* frame_memory(int width, int height) override {
        return make_segment(width, height) ? reinterpret_cast<colour*>(image_->data) : nullptr;
    }

  private:
    // Without a segment (the server took a small one, then refused the frame's), the changed
    // parts go through the connection.
    void put_through_connection(const IMAGE& image, int block, const touched_area& parts) {
        for (const region& part : parts.parts()) {
            const region shown = scaled(part, block);
            const int w = shown.right - shown.left, h = shown.bottom - shown.top;
            staging_.resize(static_cast<size_t>(w) * h);
            scale_pixels(image, block, part, staging_.data(), static_cast<size_t>(w));
            XImage* staged =
                XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0,
                             reinterpret_cast<char*>(staging_.data()), static_cast<unsigned>(w),
                             static_cast<unsigned>(h), 32, w * 4);
            if (staged == nullptr) continue;
            XPutImage(display_, window_, gc_, staged, 0, 0, shown.left, shown.top,
                      static_cast<unsigned>(w), static_cast<unsigned>(h));
            staged->data = nullptr;  // the staging pixels are not XDestroyImage's to free
            XDestroyImage(staged);
        }
        XFlush(display_);
    }

    void drop_segment() {
        if (image_ == nullptr) return;
        XShmDetach(display_, &segment_);
        XSync(display_, False);
        shmdt(segment_.shmaddr);
        image_->data = nullptr;
        XDestroyImage(image_);
        image_ = nullptr;
    }

    Display* display_;
    Window window_;
    Visual* visual_;
    int depth_;
    GC gc_;
    XShmSegmentInfo segment_{};
    XImage* image_ = nullptr;  // over the segment, width_ x height_ pixels
    int width_ = 0;
    int height_ = 0;
    bool refused_ = false;         // a segment could not be had: frames go through the connection
    std::vector<colour> staging_;  // a part of the frame on its way through the connection
};

}  // namespace

presenter* open_x11_presenter(SDL_Window* window) {
    const x11_window target = x11_of(window);
    if (target.display == nullptr || XShmQueryExtension(target.display) == 0) return nullptr;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(target.display, target.window, &attributes) == 0 ||
        attributes.depth != 24)
        return nullptr;
    auto shows = std::make_unique<x11_shm_presenter>(target.display, target.window,
                                                     attributes.visual, attributes.depth);
    // A server that names the extension may still share no memory with the game (a display
    // forwarded from another machine): SDL's framebuffer, which knows that case, is used then.
    if (!shows->make_segment(1, 1)) return nullptr;
    return shows.release();
}

}  // namespace kit
