// start_timer.cpp: times one start of a windowed program, from the fork that starts it to its
// first frame on screen, then closes it (on X11 by its close box, on Wayland by SIGTERM) and
// checks that it ended with status 0.
// Usage: start_timer x11|x11-by-name|wayland command [args...]
//        start_timer x11-counts command [args...]
//     Prints the milliseconds on stdout (one decimal). Exits 1, saying why on stderr, when the
//     program ended, failed or showed no first frame within 10 s (x11-by-name: 120 s). x11-counts
//     adds, on the same line, the program's page faults and CPU milliseconds (user + system, from
//     /proc) as its first frame was seen.
// It stays in C++ because a poll loop in Python (the driver's Xlib) saw the same first frames
// 5-7 ms later, a sixth of a 40 ms start. On X11 it is the C++ X11 driver (tests/driver/
// x11_driver.h) that finds the window, reads its pixels, holds the first frame's rule (the status
// box covered, the corner cell opened or flagged) and sends the close box; bench/bare_window.cpp
// draws the same marks, so both are timed alike. With VELMORA_SCALE set to a whole scale (the game
// starts at it), both marks are looked for at that many times their coordinates.
// x11: the program's window is found by its _NET_WM_PID and its pixels are read from the X server
//     every half millisecond (XGetImage), so the time is that of the frame reaching the server.
// x11-by-name: the same, the window found by its caption Velmora: a Windows program under Wine
//     (command: wine velmora.exe) names no process of ours.
// wayland (sway, SWAYSOCK set): the time is that of sway's "new" window event for the program's
//     process, which sway sends when the window's first buffer is committed; that buffer's
//     pixels are then read through the compositor (grim) to check that it was the first frame.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "x11_driver.h"

namespace {

using x11_driver::rgb;

using start_clock = std::chrono::steady_clock;
constexpr auto give_up_after = std::chrono::seconds(10);

pid_t started = 0;

// The whole scale the program starts at (VELMORA_SCALE), 1 when none is set; a fractional one
// is left out (the marks would not land on whole pixels).
int whole_scale() {
    const char* text = std::getenv("VELMORA_SCALE");
    if (text == nullptr) return 1;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > 8) return 1;
    return static_cast<int>(value);
}

pid_t start_program(char** command) {
    const pid_t child = fork();
    if (child == 0) {
        execvp(command[0], command);
        std::fprintf(stderr, "start_timer: cannot run %s: %s\n", command[0], std::strerror(errno));
        _exit(127);
    }
    return child;
}

bool program_ended() {
    int status = 0;
    return waitpid(started, &status, WNOHANG) == started;
}

// Waits up to 30 s for the program asked to close to end; true when it ended with status 0.
bool program_ended_with_0() {
    const std::optional<int> status =
        x11_driver::wait_for_exit_or_kill(started, std::chrono::seconds(30));
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

// Asks the program to close as a desktop's logout does; true when it ended with status 0.
bool close_program() {
    kill(started, SIGTERM);
    return program_ended_with_0();
}

double milliseconds(start_clock::duration span) {
    return std::chrono::duration<double, std::milli>(span).count();
}

// ---- X11 ----

// The started program's minor and major page faults and its CPU milliseconds so far.
struct process_counts {
    long faults = -1;
    double cpu_ms = -1;
};

process_counts counts_of_started() {
    process_counts counts;
    const std::string path = "/proc/" + std::to_string(started) + "/stat";
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return counts;
    char text[1024] = {};
    const size_t length = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[length] = '\0';
    // The fields after the command's name, which ends at the last ')': state is the third.
    const char* after = std::strrchr(text, ')');
    if (after == nullptr) return counts;
    unsigned long minor = 0, major = 0, user = 0, system = 0;
    if (std::sscanf(after + 2, "%*c %*d %*d %*d %*d %*d %*u %lu %*u %lu %*u %lu %lu", &minor,
                    &major, &user, &system) != 4)
        return counts;
    counts.faults = static_cast<long>(minor + major);
    counts.cpu_ms = 1000.0 * static_cast<double>(user + system) / sysconf(_SC_CLK_TCK);
    return counts;
}

int time_x11(char** command, bool with_counts, bool by_name) {
    const int scale = whole_scale();
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "start_timer: cannot open the X display\n");
        return 1;
    }
    XSetErrorHandler(x11_driver::ignore_x_error);  // the window may go at any moment
    const auto limit = by_name ? std::chrono::seconds(120) : give_up_after;
    const auto begin = start_clock::now();
    started = start_program(command);
    Window window = 0;
    while (start_clock::now() - begin < limit) {
        if (program_ended()) {
            std::fprintf(stderr, "start_timer: %s ended before its first frame\n", command[0]);
            return 1;
        }
        if (window == 0)
            window = by_name ? x11_driver::window_captioned(display, "Velmora")
                             : x11_driver::window_of_process(display, started);
        if (window != 0 && x11_driver::viewable(display, window)) {
            using namespace x11_driver;
            const auto status_box =
                pixel(display, window, status_box_x * scale, status_box_y * scale);
            const auto corner = pixel(display, window, corner_x * scale, corner_y * scale);
            if (status_box && corner && first_frame_marks(*status_box, *corner)) {
                const double took = milliseconds(start_clock::now() - begin);
                const process_counts counts = counts_of_started();
                x11_driver::request_close(display, window);
                const bool closed = program_ended_with_0();
                XCloseDisplay(display);
                if (!closed) {
                    std::fprintf(stderr, "start_timer: %s did not end cleanly\n", command[0]);
                    return 1;
                }
                if (with_counts)
                    std::printf("%.1f %ld %.0f\n", took, counts.faults, counts.cpu_ms);
                else
                    std::printf("%.1f\n", took);
                return 0;
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    std::fprintf(stderr, "start_timer: no first frame from %s within %lld s\n", command[0],
                 static_cast<long long>(limit.count()));
    close_program();
    return 1;
}

// ---- Wayland (sway's IPC) ----

constexpr uint32_t ipc_subscribe = 2;
constexpr uint32_t ipc_get_tree = 4;

bool send_message(int socket_fd, uint32_t type, const std::string& payload) {
    std::string message = "i3-ipc";
    const auto length = static_cast<uint32_t>(payload.size());
    message.append(reinterpret_cast<const char*>(&length), 4);
    message.append(reinterpret_cast<const char*>(&type), 4);
    message += payload;
    return write(socket_fd, message.data(), message.size()) == static_cast<ssize_t>(message.size());
}

bool read_all(int socket_fd, char* into, size_t size) {
    while (size > 0) {
        const ssize_t got = read(socket_fd, into, size);
        if (got <= 0) return false;
        into += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

// The next message's payload, or nothing when the socket closed.
std::optional<std::string> read_message(int socket_fd) {
    char header[14];
    if (!read_all(socket_fd, header, sizeof header)) return std::nullopt;
    uint32_t length = 0;
    std::memcpy(&length, header + 6, 4);
    std::string payload(length, '\0');
    if (!read_all(socket_fd, payload.data(), length)) return std::nullopt;
    return payload;
}

// The whole number after "key": at or after `from` in the JSON text, or -1.
long long json_number(const std::string& json, const std::string& key, size_t from = 0) {
    const size_t at = json.find("\"" + key + "\":", from);
    if (at == std::string::npos) return -1;
    return std::strtoll(json.c_str() + at + key.size() + 3, nullptr, 10);
}

// The pixels of a rectangle of the compositor's output as a screenshot gives them (binary PPM).
std::optional<std::vector<uint8_t>> screenshot(long long x, long long y, long long w, long long h) {
    const std::string shot = "grim -t ppm -g '" + std::to_string(x) + "," + std::to_string(y) +
                             " " + std::to_string(w) + "x" + std::to_string(h) + "' - 2>/dev/null";
    FILE* pipe = popen(shot.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    if (pclose(pipe) != 0) return std::nullopt;
    // P6, width height, depth, each on its own line, then the pixels.
    size_t pixels = 0;
    for (int lines = 0; lines < 3 && pixels < bytes.size(); ++pixels)
        if (bytes[pixels] == '\n') ++lines;
    if (bytes.size() < pixels + static_cast<size_t>(3 * w * h)) return std::nullopt;
    return std::vector<uint8_t>(bytes.begin() + static_cast<ptrdiff_t>(pixels), bytes.end());
}

rgb ppm_pixel(const std::vector<uint8_t>& pixels, long long width, int x, int y) {
    const size_t at = static_cast<size_t>(3 * (y * width + x));
    return {pixels[at], pixels[at + 1], pixels[at + 2]};
}

// The process's window rectangle in the layout, from sway's tree (a view's own "rect" comes before
// its "pid"); nothing until sway has placed it.
struct layout_rect {
    long long x, y, w, h;
};
std::optional<layout_rect> window_rect(const char* path, pid_t pid) {
    const int socket_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    std::optional<std::string> tree;
    if (socket_fd >= 0 &&
        connect(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        send_message(socket_fd, ipc_get_tree, ""))
        tree = read_message(socket_fd);
    if (socket_fd >= 0) close(socket_fd);
    if (!tree) return std::nullopt;
    const size_t at = tree->find("\"pid\": " + std::to_string(pid) + ",");
    if (at == std::string::npos) return std::nullopt;
    const size_t rect = tree->rfind("\"rect\":", at);
    if (rect == std::string::npos) return std::nullopt;
    const layout_rect found{json_number(*tree, "x", rect), json_number(*tree, "y", rect),
                            json_number(*tree, "width", rect), json_number(*tree, "height", rect)};
    if (found.w <= x11_driver::status_box_x || found.h <= x11_driver::status_box_y)
        return std::nullopt;
    return found;
}

// True when the process's window shows the first frame's marks within a second.
bool shows_first_frame(const char* path, pid_t pid) {
    for (int tries = 0; tries < 20; ++tries) {
        if (const auto rect = window_rect(path, pid))
            if (const auto pixels = screenshot(rect->x, rect->y, rect->w, rect->h))
                if (x11_driver::first_frame_marks(
                        ppm_pixel(*pixels, rect->w, x11_driver::status_box_x,
                                  x11_driver::status_box_y),
                        ppm_pixel(*pixels, rect->w, x11_driver::corner_x, x11_driver::corner_y)))
                    return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

int time_wayland(char** command) {
    const char* path = std::getenv("SWAYSOCK");
    if (path == nullptr) {
        std::fprintf(stderr, "start_timer: SWAYSOCK is not set (run it in a sway session)\n");
        return 1;
    }
    const int socket_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    if (socket_fd < 0 ||
        connect(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        !send_message(socket_fd, ipc_subscribe, "[\"window\"]")) {
        std::fprintf(stderr, "start_timer: cannot reach sway at %s\n", path);
        return 1;
    }
    const auto answer = read_message(socket_fd);
    if (!answer || answer->find("true") == std::string::npos) {
        std::fprintf(stderr, "start_timer: sway refused the subscription\n");
        return 1;
    }
    const auto begin = start_clock::now();
    started = start_program(command);
    while (start_clock::now() - begin < give_up_after) {
        if (program_ended()) {
            std::fprintf(stderr, "start_timer: %s ended before its first frame\n", command[0]);
            return 1;
        }
        pollfd ready{socket_fd, POLLIN, 0};
        if (poll(&ready, 1, 5) <= 0) continue;
        const auto event = read_message(socket_fd);
        const auto seen = start_clock::now();
        if (!event) break;
        if (event->find("\"change\": \"new\"") == std::string::npos ||
            json_number(*event, "pid") != started)
            continue;
        const double took = milliseconds(seen - begin);
        close(socket_fd);
        if (!shows_first_frame(path, started)) {
            std::fprintf(stderr, "start_timer: the window of %s does not show a first frame\n",
                         command[0]);
            close_program();
            return 1;
        }
        if (!close_program()) {
            std::fprintf(stderr, "start_timer: %s did not end cleanly\n", command[0]);
            return 1;
        }
        std::printf("%.1f\n", took);
        return 0;
    }
    std::fprintf(stderr, "start_timer: no window from %s within 10 s\n", command[0]);
    close_program();
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const auto is = [&](const char* system) { return std::strcmp(argv[1], system) == 0; };
    if (argc < 3 || !(is("x11") || is("x11-counts") || is("x11-by-name") || is("wayland"))) {
        std::fprintf(stderr,
                     "usage: start_timer x11|x11-counts|x11-by-name|wayland command [args...]\n");
        return 2;
    }
    return is("wayland") ? time_wayland(argv + 2)
                         : time_x11(argv + 2, is("x11-counts"), is("x11-by-name"));
}
