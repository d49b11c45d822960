// x11_driver.cpp: the X11 driver's requests (see x11_driver.h).
#include "x11_driver.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>

#include <bit>
#include <thread>

namespace x11_driver {

bool first_frame_marks(rgb status_box, rgb corner) {
    // The match is exact, with no tolerance per channel: a corner at (20, 20, 60) passes, while
    // one still at the covered (40, 40, 100) does not.
    return status_box == covered && (corner == revealed || corner == flagged);
}

std::ostream& operator<<(std::ostream& out, const rgb& c) {
    return out << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// Xlib's default handler ends the process on a protocol error. With this one installed, a failed
// request shows up only in its return value, which the functions below check.
int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

std::vector<Window> top_level_windows(Display* display, const std::function<bool(Window)>& test) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::vector<Window> found;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return found;
    // XQueryTree lists children from the bottom of the stack to the top, so the first match is the
    // lowest window.
    for (unsigned i = 0; i < count; ++i)
        if (test(children[i])) found.push_back(children[i]);
    if (children != nullptr) XFree(children);
    return found;
}

bool viewable(Display* display, Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

namespace {

// The window's caption is `caption`, as WM_NAME or as _NET_WM_NAME (UTF-8).
bool captioned(Display* display, Window window, const std::string& caption) {
    char* name = nullptr;
    bool named = XFetchName(display, window, &name) && name != nullptr && caption == name;
    if (name != nullptr) XFree(name);
    if (named) return true;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* value = nullptr;
    // The length 64 counts 32-bit units, so at most 256 bytes of the caption are read; a longer
    // one never compares equal.
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 64,
                           False, XInternAtom(display, "UTF8_STRING", False), &type, &format,
                           &items, &after, &value) == Success &&
        value != nullptr)
        named = std::string(reinterpret_cast<char*>(value), items) == caption;
    if (value != nullptr) XFree(value);
    return named;
}

// One 8-bit channel of an X pixel value, from the visual's mask.
int channel(unsigned long pixel, unsigned long mask) {
    // With mask 0xFF00, pixel 0x282864 gives 0x2800, shifted right by 8 to 0x28, which is 40. An
    // empty mask is caught first, because its count of trailing zeros would shift by the full
    // width of the type, which is undefined.
    return mask == 0 ? 0 : static_cast<int>((pixel & mask) >> std::countr_zero(mask));
}

rgb colour(const XImage* image, unsigned long value) {
    return {channel(value, image->red_mask), channel(value, image->green_mask),
            channel(value, image->blue_mask)};
}

}  // namespace

std::vector<Window> windows_captioned(Display* display, const std::string& caption) {
    return top_level_windows(display,
                             [&](Window window) { return captioned(display, window, caption); });
}

Window window_captioned(Display* display, const std::string& caption) {
    for (Window window : windows_captioned(display, caption))
        if (viewable(display, window)) return window;
    return 0;
}

Window window_of_process(Display* display, pid_t pid) {
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    const std::vector<Window> found = top_level_windows(display, [&](Window window) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* value = nullptr;
        // Xlib hands back format 32 items as longs, even where a long has 64 bits, hence the cast
        // to unsigned long. The format and the count are tested before the value is read.
        const bool ours = XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL,
                                             &type, &format, &items, &after, &value) == Success &&
                          value != nullptr && format == 32 && items == 1 &&
                          static_cast<pid_t>(*reinterpret_cast<unsigned long*>(value)) == pid;
        if (value != nullptr) XFree(value);
        return ours;
    });
    return found.empty() ? 0 : found.front();
}

std::optional<rgb> pixel(Display* display, Window window, int x, int y) {
    // The read fails if the point lies outside the window or the window is not viewable; the null
    // image then becomes an empty result.
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return std::nullopt;
    const rgb value = colour(image, XGetPixel(image, 0, 0));
    XDestroyImage(image);
    return value;
}

frame grab(Display* display, Window window) {
    frame f;
    XWindowAttributes attributes;
    if (window == 0 || !XGetWindowAttributes(display, window, &attributes)) return f;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) return f;
    // The size is set only once the image is there, so a failed grab stays 0 by 0. Pixels go in
    // row by row, as frame::at expects: at width 270, (5, 272) is index 272 * 270 + 5 = 73445.
    f.width = attributes.width;
    f.height = attributes.height;
    f.pixels.reserve(static_cast<size_t>(f.width) * static_cast<size_t>(f.height));
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) f.pixels.push_back(colour(image, XGetPixel(image, x, y)));
    XDestroyImage(image);
    return f;
}

void request_close(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server sends the event to the client that created the window.
    XSendEvent(display, window, False, NoEventMask, &event);
    // This only sends the request out; the window may still be open on return, so callers have to
    // wait for the result.
    XFlush(display);
}

void warp_pointer(Display* display, int x, int y) {
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
    // Waits until the server has handled the move, so input sent afterwards starts from the new
    // position.
    XSync(display, False);
}

bool wait_until(const std::function<bool()>& check, std::chrono::milliseconds limit,
                std::chrono::microseconds every) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The check comes before the deadline test, so it runs at least once, even with a limit of
    // zero, and once more after the last sleep. The wait can therefore overrun the limit by a
    // sleep and the time of a check.
    while (true) {
        if (check()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(every);
    }
}

std::optional<int> wait_for_exit(pid_t pid, std::chrono::milliseconds limit) {
    std::optional<int> result;
    wait_until(
        [&] {
            int status = 0;
            // WNOHANG makes waitpid return 0 while the child runs. Success reaps the child, so its
            // status can be collected only once; a later call would wait out the limit and return
            // empty.
            if (waitpid(pid, &status, WNOHANG) == pid) result = status;
            return result.has_value();
        },
        limit);
    return result;
}

std::optional<int> wait_for_exit_or_kill(pid_t pid, std::chrono::milliseconds limit) {
    const std::optional<int> status = wait_for_exit(pid, limit);
    if (!status) {
        // SIGKILL cannot be caught, so the blocking wait that follows ends and leaves no zombie.
        // The result stays empty, which tells the caller that the time ran out.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return status;
}

}  // namespace x11_driver
