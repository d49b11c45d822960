// presenter_wayland_shm.cpp: the frames of a Wayland window through shared-memory buffers the
// kit draws itself and attaches to SDL's own surface, with no GL drawing. SDL makes the window as
// it makes every Wayland window (with an EGL surface behind it, never drawn on) and keeps its
// connection and its surface; the kit adds its own objects on a queue of its own, so that SDL's
// listeners never run from here and the buffers' release events never run inside SDL's.
//
// Where the compositor takes buffers of a fractional scale (wp_fractional_scale_v1 with
// wp_viewporter, or an output of a fractional scale and wp_viewporter), the window's density is
// the kit's alone: SDL makes the window at one pixel per unit, and the kit shows a buffer of the
// compositor's preferred scale (405 x 495 pixels for 270 x 330 units at 150 %) through a viewport
// of the window's size, so each pixel is one of the screen's. Elsewhere the buffer has the
// output's whole scale, as SDL sets it.
#include <SDL.h>
#include <SDL_syswm.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "fractional-scale-v1-client.h"
#include "kit/desktop/screen.h"
#include "kit/linux/desktop_linux.h"
#include "kit/system.h"
#include "viewporter-client.h"

namespace kit {

namespace {

// Buffers beyond this many are not made: the compositor is asked to catch up instead.
constexpr size_t most_buffers = 4;

struct shm_buffer {
    wl_buffer* buffer = nullptr;
    colour* pixels = nullptr;
    size_t bytes = 0;
    bool busy = false;   // attached and not yet released by the compositor
    touched_area stale;  // frame pixels changed since this buffer was last drawn
};

void release(void* data, wl_buffer*) {
    static_cast<shm_buffer*>(data)->busy = false;
}
const wl_buffer_listener buffer_listener = {release};

}  // namespace

// The window's buffers and the compositor objects behind them.
struct wayland_frames {
    wl_display* display = nullptr;
    wl_surface* surface = nullptr;
    wl_event_queue* queue = nullptr;
    wl_registry* registry = nullptr;
    wl_shm* shm = nullptr;
    // Where the compositor takes fractional scales (and SDL left the density to the kit): the
    // surface's viewport, the window's scale as the compositor prefers it, and the pixels per unit
    // the window was made for until the compositor names its own.
    wp_viewporter* viewporter = nullptr;
    wp_fractional_scale_manager_v1* scale_manager = nullptr;
    wp_viewport* viewport = nullptr;
    wp_fractional_scale_v1* fractional_scale = nullptr;
    int made_for = one_pixel_per_unit;
    int preferred = 0;  // 120ths, as last named; 0 before any
    // The compositor has answered the window's first frame: what it prefers from then on is
    // for the shown window (before, the window is on no output and compositors name a
    // placeholder: KWin says 1).
    bool settled = false;
    wl_callback* first_frame_answer = nullptr;
    // The buffers' size in pixels (the window's, in whole window units), the viewport's in
    // window units, and where the frame lies in them: the rest is the margins' colour.
    int width = 0;
    int height = 0;
    int units_w = 0;
    int units_h = 0;
    placement placed;
    // Nothing of ours is on the surface yet (or it was of another size): damage it all.
    bool fresh = true;
    // Each buffer stays where it is: its release listener holds its address.
    std::vector<std::unique_ptr<shm_buffer>> buffers;
};

namespace {

void announce(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* frames = static_cast<wayland_frames*>(data);
    if (frames->shm == nullptr && std::strcmp(interface, wl_shm_interface.name) == 0)
        frames->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    if (frames->viewporter == nullptr && std::strcmp(interface, wp_viewporter_interface.name) == 0)
        frames->viewporter = static_cast<wp_viewporter*>(
            wl_registry_bind(registry, name, &wp_viewporter_interface, 1));
    if (frames->scale_manager == nullptr &&
        std::strcmp(interface, wp_fractional_scale_manager_v1_interface.name) == 0)
        frames->scale_manager = static_cast<wp_fractional_scale_manager_v1*>(
            wl_registry_bind(registry, name, &wp_fractional_scale_manager_v1_interface, 1));
}
void withdraw(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registry_listener = {announce, withdraw};

// The compositor's preferred scale for the window, in 120ths.
void prefer(void* data, wp_fractional_scale_v1*, uint32_t scale) {
    static_cast<wayland_frames*>(data)->preferred = static_cast<int>(
        std::clamp<uint32_t>(scale, one_pixel_per_unit, largest_block * one_pixel_per_unit));
}
const wp_fractional_scale_v1_listener fractional_scale_listener = {prefer};

void settle(void* data, wl_callback* callback, uint32_t) {
    auto* frames = static_cast<wayland_frames*>(data);
    frames->settled = true;
    frames->first_frame_answer = nullptr;
    wl_callback_destroy(callback);
}
const wl_callback_listener first_frame_listener = {settle};

// A proxy of the display whose requests make objects on the kit's queue; nullptr on failure.
wl_display* display_on_queue(const wayland_frames& frames) {
    auto* on_queue = static_cast<wl_display*>(wl_proxy_create_wrapper(frames.display));
    if (on_queue != nullptr)
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(on_queue), frames.queue);
    return on_queue;
}

void drop_buffer(shm_buffer& buffer) {
    if (buffer.buffer != nullptr) wl_buffer_destroy(buffer.buffer);
    if (buffer.pixels != nullptr) munmap(buffer.pixels, buffer.bytes);
    buffer = shm_buffer{};
}

void drop_buffers(wayland_frames& frames) {
    for (const auto& buffer : frames.buffers) drop_buffer(*buffer);
    frames.buffers.clear();
}

// A new buffer of the frames' size, all in the margins' colour, holding nothing of the frame;
// nullptr when the memory cannot be had.
shm_buffer* add_buffer(wayland_frames& frames, region whole) {
    auto buffer = std::make_unique<shm_buffer>();
    const int stride = frames.width * static_cast<int>(sizeof(colour));
    buffer->bytes = static_cast<size_t>(stride) * static_cast<size_t>(frames.height);
    const int fd = memfd_create("velmora-frame", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    void* memory = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(buffer->bytes)) == 0)
        memory = mmap(nullptr, buffer->bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    buffer->pixels = static_cast<colour*>(memory);
    std::fill_n(buffer->pixels, buffer->bytes / sizeof(colour), frames.placed.margin);
    // The compositor maps the memory through the pool; neither the pool nor the descriptor is
    // needed once the buffer exists.
    wl_shm_pool* pool = wl_shm_create_pool(frames.shm, fd, static_cast<int32_t>(buffer->bytes));
    // The frame's colours are 0xAARRGGBB words: XRGB8888 in the compositor's terms.
    buffer->buffer = wl_shm_pool_create_buffer(pool, 0, frames.width, frames.height, stride,
                                               WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_buffer_add_listener(buffer->buffer, &buffer_listener, buffer.get());
    buffer->stale = touched_area(whole);
    frames.buffers.push_back(std::move(buffer));
    return frames.buffers.back().get();
}

shm_buffer* free_buffer(wayland_frames& frames) {
    for (auto& buffer : frames.buffers)
        if (!buffer->busy) return buffer.get();
    return nullptr;
}

// A buffer the compositor is not reading: a free one, else a new one, else (with the most
// buffers already made) the first one the compositor gives back.
shm_buffer* buffer_to_draw(wayland_frames& frames, region whole) {
    if (shm_buffer* buffer = free_buffer(frames)) return buffer;
    if (frames.buffers.size() < most_buffers) return add_buffer(frames, whole);
    if (wl_display_roundtrip_queue(frames.display, frames.queue) < 0) return nullptr;
    return free_buffer(frames);
}

void close_wayland_frames(wayland_frames* frames);
void present_wayland_frames(wayland_frames& frames, const IMAGE& image, int block,
                            int pixels_per_unit, touched_area changed, const placement& where);

// Runs what SDL's event pump read from the connection for the kit's queue: the buffers'
// releases, the compositor's preferred scale.
void take_compositor_events(wayland_frames& frames) {
    wl_display_dispatch_queue_pending(frames.display, frames.queue);
}

// The window's pixels per unit where the kit sets them, in 120ths: the compositor's preferred
// scale once it named one, else what the window was made for; 0 where SDL sets them.
int own_per_unit(const wayland_frames& frames) {
    if (frames.viewport == nullptr) return 0;
    return frames.settled && frames.preferred > 0 ? frames.preferred : frames.made_for;
}

// Frames in shared memory on one window, at its pixels per window unit.
class wayland_presenter final : public presenter {
  public:
    wayland_presenter(SDL_Window* window, wayland_frames* frames)
        : window_(window), frames_(frames) {}
    ~wayland_presenter() override { close_wayland_frames(frames_); }
    wayland_presenter(const wayland_presenter&) = delete;
    wayland_presenter& operator=(const wayland_presenter&) = delete;
    void present(const IMAGE& image, int block, const touched_area& changed,
                 const placement& where) override {
        take_compositor_events(*frames_);
        const int own = own_per_unit(*frames_);
        present_wayland_frames(*frames_, image, block,
                               own > 0 ? own : window_pixels_per_unit(window_) * one_pixel_per_unit,
                               changed, where);
    }
    int per_unit() override {
        take_compositor_events(*frames_);
        return own_per_unit(*frames_);
    }

  private:
    SDL_Window* window_;
    wayland_frames* frames_;
};

}  // namespace

// On Wayland the window's frames go through shared memory of the kit's own (SDL 2.26 has no
// software framebuffer there); elsewhere (X11) none: SDL's framebuffer, in the X server's shared
// memory, shows them.
presenter* open_system_presenter(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND ||
        info.info.wl.display == nullptr || info.info.wl.surface == nullptr)
        return nullptr;
    auto frames = std::make_unique<wayland_frames>();
    frames->display = info.info.wl.display;
    frames->surface = info.info.wl.surface;
    frames->queue = wl_display_create_queue(frames->display);
    if (frames->queue == nullptr) return nullptr;
    // The registry is made on the kit's queue from the start (through a wrapper of the display),
    // so none of its events can reach SDL's queue.
    if (wl_display* on_queue = display_on_queue(*frames)) {
        frames->registry = wl_display_get_registry(on_queue);
        wl_proxy_wrapper_destroy(on_queue);
    }
    if (frames->registry != nullptr) {
        wl_registry_add_listener(frames->registry, &registry_listener, frames.get());
        wl_display_roundtrip_queue(frames->display, frames->queue);
    }
    if (frames->shm == nullptr) {
        close_wayland_frames(frames.release());
        return nullptr;
    }
    // The density is the kit's where SDL left it so (create_window) and the compositor can
    // show a buffer of any size in a window of any size.
    const bool sdl_sets_density = (SDL_GetWindowFlags(window) & SDL_WINDOW_ALLOW_HIGHDPI) != 0;
    if (!sdl_sets_density && frames->viewporter != nullptr) {
        frames->viewport = wp_viewporter_get_viewport(frames->viewporter, frames->surface);
        frames->made_for = usable_room().per_unit;
        // A compositor that names the window's scale is followed when it names another.
        if (frames->scale_manager != nullptr) {
            frames->fractional_scale = wp_fractional_scale_manager_v1_get_fractional_scale(
                frames->scale_manager, frames->surface);
            wp_fractional_scale_v1_add_listener(frames->fractional_scale,
                                                &fractional_scale_listener, frames.get());
        }
    }
    return new wayland_presenter(window, frames.release());
}

namespace {

// Shows the changed region of the frame where the placement puts it, each pixel a block x block
// square, in a buffer of per_unit 120ths of a pixel per window unit; the rest of the window keeps
// what it showed.
void present_wayland_frames(wayland_frames& frames, const IMAGE& image, int block, int per_unit,
                            touched_area changed, const placement& where) {
    const region whole{0, 0, image.width, image.height};
    // A buffer of the window's whole units: the compositor takes no buffer of a scale its size
    // does not divide, nor, through a viewport, any but the window's size at its scale. A pixel
    // or so more than the frame (the 338 pixels of 1.25x take 271 units, 339 pixels) is margin.
    const int units_w = std::max(where.units_w, 1);
    const int units_h = std::max(where.units_h, 1);
    const int width = unit_pixels(units_w, per_unit);
    const int height = unit_pixels(units_h, per_unit);
    if (width != frames.width || height != frames.height || units_w != frames.units_w ||
        units_h != frames.units_h || !(where == frames.placed)) {
        drop_buffers(frames);
        frames.width = width;
        frames.height = height;
        frames.units_w = units_w;
        frames.units_h = units_h;
        frames.placed = where;
        frames.fresh = true;
    }
    // Only what lies inside the buffer.
    const auto inside = [&](region part) {
        part.right = std::min(part.right, (width - where.left) / block);
        part.bottom = std::min(part.bottom, (height - where.top) / block);
        return part;
    };
    if (frames.fresh) changed = touched_area(whole);
    if (changed.empty()) return;
    for (const auto& buffer : frames.buffers)
        for (const region& part : changed.parts()) buffer->stale.add(part);
    shm_buffer* buffer = buffer_to_draw(frames, whole);
    if (buffer == nullptr) return;  // every buffer stays stale; the next frame tries again
    for (const region& stale : buffer->stale.parts()) {
        const region area = inside(stale);
        if (area.empty()) continue;
        scale_pixels(image, block, area,
                     buffer->pixels +
                         (static_cast<size_t>(area.top) * block + where.top) * frames.width +
                         static_cast<size_t>(area.left) * block + where.left,
                     static_cast<size_t>(frames.width));
    }
    buffer->stale = {};

    if (frames.viewport != nullptr) {
        // The buffer at its own pixels, shown over the window's units.
        wl_surface_set_buffer_scale(frames.surface, 1);
        if (frames.fresh) wp_viewport_set_destination(frames.viewport, units_w, units_h);
    } else {
        wl_surface_set_buffer_scale(frames.surface, per_unit / one_pixel_per_unit);
    }
    wl_surface_attach(frames.surface, buffer->buffer, 0, 0);
    // What differs from the buffer shown before: the changed region, in buffer pixels where the
    // compositor takes those, else the whole surface.
    if (frames.fresh || wl_proxy_get_version(reinterpret_cast<wl_proxy*>(frames.surface)) <
                            WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION) {
        wl_surface_damage(frames.surface, 0, 0, INT32_MAX, INT32_MAX);
    } else {
        for (const region& part : changed.parts()) {
            const region pixels = scaled(inside(part), block);
            if (pixels.empty()) continue;
            wl_surface_damage_buffer(frames.surface, pixels.left + where.left,
                                     pixels.top + where.top, pixels.right - pixels.left,
                                     pixels.bottom - pixels.top);
        }
    }
    wl_surface_commit(frames.surface);
    buffer->busy = true;
    // The compositor answers the first frame once it has taken it, and with it the window.
    if (frames.viewport != nullptr && !frames.settled && frames.first_frame_answer == nullptr) {
        if (wl_display* on_queue = display_on_queue(frames)) {
            frames.first_frame_answer = wl_display_sync(on_queue);
            wl_proxy_wrapper_destroy(on_queue);
            wl_callback_add_listener(frames.first_frame_answer, &first_frame_listener, &frames);
        }
    }
    frames.fresh = false;
    wl_display_flush(frames.display);
}

// Lets go of the buffers and the compositor objects; before the window itself goes.
void close_wayland_frames(wayland_frames* frames) {
    if (frames == nullptr) return;
    // Everything made on the queue goes before the queue.
    drop_buffers(*frames);
    if (frames->first_frame_answer != nullptr) wl_callback_destroy(frames->first_frame_answer);
    if (frames->fractional_scale != nullptr)
        wp_fractional_scale_v1_destroy(frames->fractional_scale);
    if (frames->viewport != nullptr) wp_viewport_destroy(frames->viewport);
    if (frames->scale_manager != nullptr)
        wp_fractional_scale_manager_v1_destroy(frames->scale_manager);
    if (frames->viewporter != nullptr) wp_viewporter_destroy(frames->viewporter);
    if (frames->shm != nullptr) wl_shm_destroy(frames->shm);
    if (frames->registry != nullptr) wl_registry_destroy(frames->registry);
    if (frames->queue != nullptr) wl_event_queue_destroy(frames->queue);
    delete frames;
}

}  // namespace

}  // namespace kit
