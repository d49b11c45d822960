// x11_driver.h: the C++ end of the driver of the real program on X11, shared by the end-to-end
// tests (tests/e2e/harness.h) and the start timer (bench/start_timer.cpp): the window found by its
// process or its caption, its pixels read back from the X server, the first frame's rule, the
// close box, and the wait for a child's end. The Python driver (tests/driver/velmora/) keeps the
// same rule and the same caption search for the suites written in Python.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace x11_driver {

// An RGB triple as the X server gives it back.
struct rgb {
    int r = 0;
    int g = 0;
    int b = 0;
    bool operator==(const rgb&) const = default;
};

std::ostream& operator<<(std::ostream& out, const rgb& c);

constexpr rgb covered{40, 40, 100};
constexpr rgb revealed{20, 20, 60};
constexpr rgb flagged{150, 70, 30};

// Where the first frame's two marks are, in the board's pixels at 1x: the status bar's message
// box, drawn covered, and the corner cell of the origin block, opened or flagged on every world's
// first start. bench/bare_window.cpp draws the same marks so that both programs are timed alike.
constexpr int status_box_x = 265;
constexpr int status_box_y = 285;
constexpr int corner_x = 2;
constexpr int corner_y = 2;

// The first frame's rule: the status box shows the covered colour and the corner cell an opened
// or a flagged one.
bool first_frame_marks(rgb status_box, rgb corner);

// One read of a window's client area.
struct frame {
    int width = 0;
    int height = 0;
    std::vector<rgb> pixels;
    rgb at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// An X error handler that ignores the error: a window may vanish between two requests.
int ignore_x_error(Display*, XErrorEvent*);

// The top-level windows that pass the test, in stacking order.
std::vector<Window> top_level_windows(Display* display, const std::function<bool(Window)>& test);
// The window is mapped and viewable.
bool viewable(Display* display, Window window);
// The top-level windows whose caption (WM_NAME or _NET_WM_NAME) is `caption`, mapped or not.
std::vector<Window> windows_captioned(Display* display, const std::string& caption);
// The first mapped top-level window with that caption, or 0.
Window window_captioned(Display* display, const std::string& caption);
// The top-level window of that process (its _NET_WM_PID), or 0.
Window window_of_process(Display* display, pid_t pid);

// One pixel of a window, read back from the X server.
std::optional<rgb> pixel(Display* display, Window window, int x, int y);
// The whole client area of a window; an empty frame when the window is gone.
frame grab(Display* display, Window window);

// Asks a window to close, as a window manager's close box does (WM_DELETE_WINDOW).
void request_close(Display* display, Window window);
// Puts the pointer at a screen position without any window involved.
void warp_pointer(Display* display, int x, int y);

// Polls every `every` until the check passes or the time is up; true when it passed.
bool wait_until(const std::function<bool()>& check, std::chrono::milliseconds limit,
                std::chrono::microseconds every = std::chrono::milliseconds(10));
// The waitpid status of a child, waiting at most `limit`; empty when it is still running.
std::optional<int> wait_for_exit(pid_t pid, std::chrono::milliseconds limit);
// The same, and a child still running after `limit` is killed and reaped.
std::optional<int> wait_for_exit_or_kill(pid_t pid, std::chrono::milliseconds limit);

}  // namespace x11_driver
