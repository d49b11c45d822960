// harness.h: runs the real game under a private Xvfb — start, find the window, read its pixels,
// drive it with xdotool, close it as a window manager would, and read what it left on disk.
#pragma once

// GoogleTest before Xlib: Xlib's macros (None, Bool, Status) would break its headers.
// clang-format off
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kit/kit.h"

extern char** environ;

namespace e2e {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

// An RGB triple as the X server gives it back.
struct rgb {
    int r = 0;
    int g = 0;
    int b = 0;
    bool operator==(const rgb&) const = default;
};

// One 8-bit channel of an X pixel value, from the visual's mask.
inline int channel(unsigned long pixel, unsigned long mask) {
    return static_cast<int>((pixel & mask) >> std::countr_zero(mask));
}

// A window that vanished between two requests is not a reason to end the test program.
inline int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

inline std::ostream& operator<<(std::ostream& out, const rgb& c) {
    return out << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")";
}

constexpr rgb covered{40, 40, 100};
constexpr rgb revealed{20, 20, 60};
constexpr rgb flagged{150, 70, 30};
constexpr rgb mine{150, 40, 40};

// One read of the window's client area.
struct frame {
    int width = 0;
    int height = 0;
    std::vector<rgb> pixels;
    rgb at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// The first frame is shown: the client area is the board's size at the scale (in quarters), the
// status bar's message box at (265, 285) is covered and the corner cell at (2, 2) is opened or
// flagged. tests/driver/velmora.py's first_frame_shown is the same rule.
inline bool first_frame_shown(const frame& f, int quarters = kit::quarters_1x) {
    const auto px = [quarters](int v) { return static_cast<int>(kit::on_screen(v, quarters)); };
    if (f.width != px(270) || f.height != px(330)) return false;
    const rgb corner = f.at(px(2), px(2));
    return (corner == revealed || corner == flagged) && f.at(px(265), px(285)) == covered;
}

// The full path of a program on PATH, or empty.
inline std::string find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// Polls until the check passes or the time is up; true when it passed.
inline bool wait_until(const std::function<bool()>& check, std::chrono::milliseconds limit) {
    const auto deadline = steady::now() + limit;
    while (true) {
        if (check()) return true;
        if (steady::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
}

// The waitpid status of a child, waiting at most `limit`; empty when it is still running.
inline std::optional<int> wait_for_exit(pid_t pid, std::chrono::milliseconds limit) {
    std::optional<int> result;
    wait_until(
        [&] {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) result = status;
            return result.has_value();
        },
        limit);
    return result;
}

// Counts, name by name, the files put in place in a folder by a rename since the watch began: a
// save renames its temporaries onto the world's files, so each save puts each of its files in
// place once. A command that saves nothing puts nothing in place.
class renames_watch {
  public:
    explicit renames_watch(const std::filesystem::path& folder)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0 && inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO) < 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~renames_watch() {
        if (fd_ >= 0) close(fd_);
    }
    renames_watch(const renames_watch&) = delete;
    renames_watch& operator=(const renames_watch&) = delete;

    bool watching() const { return fd_ >= 0; }

    // How many times a file of that name has been put in place so far.
    int count(const std::string& name) {
        alignas(inotify_event) char buffer[4096];
        ssize_t got = 0;
        while (fd_ >= 0 && (got = read(fd_, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0) ++counts_[event->name];
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return counts_[name];
    }

  private:
    int fd_ = -1;
    std::map<std::string, int> counts_;
};

// Each test gets its own X server, its own empty game directory and one game process at a time.
class GameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (find_program("Xvfb").empty()) GTEST_SKIP() << "Xvfb is not installed";
        xdotool_path_ = find_program("xdotool");
        ASSERT_FALSE(xdotool_path_.empty()) << "xdotool is not installed";

        char pattern[] = "/tmp/velmora-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        game_dir_ = root_ / "game";
        std::filesystem::create_directory(game_dir_);
        start_xvfb();
    }

    void TearDown() override {
        kill_game();
        if (display_ != nullptr) XCloseDisplay(display_);
        if (xvfb_pid_ > 0) {
            kill(xvfb_pid_, SIGTERM);
            if (!wait_for_exit(xvfb_pid_, 5s)) {
                kill(xvfb_pid_, SIGKILL);
                waitpid(xvfb_pid_, nullptr, 0);
            }
        }
        if (!root_.empty()) std::filesystem::remove_all(root_);
    }

    // Starts the game in its directory on the test's display (or with no display at all). The
    // game speaks its own Chinese unless the test names a language.
    void start_game(bool with_display = true) {
        ASSERT_LT(game_pid_, 0) << "the game is already running";
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (entry.starts_with("DISPLAY=") || entry.starts_with("WAYLAND_DISPLAY=") ||
                entry.starts_with("ASAN_OPTIONS=") || entry.starts_with("VELMORA_SCALE=") ||
                entry.starts_with("GDK_SCALE=") || entry.starts_with("LC_ALL=") ||
                entry.starts_with("LC_MESSAGES=") || entry.starts_with("LANG=") ||
                entry.starts_with("VELMORA_LANG="))
                continue;
            env.push_back(entry);
        }
        if (with_display) env.push_back("DISPLAY=" + display_name_);
        env.insert(env.end(), game_env_.begin(), game_env_.end());
        // SDL and the X libraries keep a few allocations to the end of the process; under the
        // sanitizers only real memory errors should fail a run of the game.
        env.push_back("ASAN_OPTIONS=detect_leaks=0");
        const std::string log = (root_ / "stderr.txt").string();
        const std::string dir = game_dir_.string();
        std::string exe = game_exe_.string();
        game_pid_ = fork();
        ASSERT_GE(game_pid_, 0);
        if (game_pid_ == 0) {
            std::vector<char*> envp;
            for (auto& entry : env) envp.push_back(entry.data());
            envp.push_back(nullptr);
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (out >= 0) {
                dup2(out, 1);
                dup2(out, 2);
            }
            if (run_as_uid_ != 0 && (setgroups(0, nullptr) != 0 || setgid(run_as_gid_) != 0 ||
                                     setuid(run_as_uid_) != 0)) {
                dprintf(2, "harness: cannot become user %d: %s\n", static_cast<int>(run_as_uid_),
                        std::strerror(errno));
                _exit(125);
            }
            if (chdir(dir.c_str()) != 0) {
                dprintf(2, "harness: the game cannot enter %s as user %d: %s\n", dir.c_str(),
                        static_cast<int>(getuid()), std::strerror(errno));
                _exit(126);
            }
            std::vector<char*> argv{exe.data()};
            for (auto& argument : game_args_) argv.push_back(argument.data());
            argv.push_back(nullptr);
            execve(exe.c_str(), argv.data(), envp.data());
            dprintf(2, "harness: cannot run %s as user %d: %s\n", exe.c_str(),
                    static_cast<int>(getuid()), std::strerror(errno));
            _exit(127);
        }
    }

    // The next games start with these settings in their environment ("NAME=value" each).
    void set_game_environment(std::vector<std::string> entries) { game_env_ = std::move(entries); }
    // The next games start with these command-line arguments.
    void set_game_arguments(std::vector<std::string> arguments) {
        game_args_ = std::move(arguments);
    }

    // The root window's resources, as a desktop publishes them (xrdb): "Xft.dpi:\t192\n".
    void set_root_resources(const std::string& resources) {
        XChangeProperty(display_, DefaultRootWindow(display_), XA_RESOURCE_MANAGER, XA_STRING, 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(resources.data()),
                        static_cast<int>(resources.size()));
        XSync(display_, False);
    }

    // The next games run as this ordinary user (the test runs as root), in a game folder it owns.
    // The build folder may sit where that user cannot go (a clone in a private folder), so the
    // game runs from a copy in the test's own folder under /tmp, which the user can enter.
    void run_games_as(uid_t uid, gid_t gid) {
        run_as_uid_ = uid;
        run_as_gid_ = gid;
        std::filesystem::permissions(
            root_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                       std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                       std::filesystem::perms::others_exec);
        ASSERT_EQ(chown(game_dir_.c_str(), uid, gid), 0);
        game_exe_ = root_ / "velmora";
        std::filesystem::copy_file(VELMORA_EXE, game_exe_);
        std::filesystem::permissions(game_exe_, std::filesystem::perms::owner_all |
                                                    std::filesystem::perms::group_read |
                                                    std::filesystem::perms::group_exec |
                                                    std::filesystem::perms::others_read |
                                                    std::filesystem::perms::others_exec);
    }

    // A folder that cannot be written stops root from nothing: as root, the next games run as
    // the ordinary user nobody.
    void run_games_as_nobody_when_root() {
        if (geteuid() != 0) return;
        const passwd* nobody = getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        run_games_as(nobody->pw_uid, nobody->pw_gid);
    }

    // The game's top-level window, found by its caption; 0 when none shows within the limit.
    Window find_game_window(std::chrono::milliseconds limit = 10s) {
        Window found = 0;
        wait_until(
            [&] {
                found = window_named("Velmora");
                return found != 0;
            },
            limit);
        window_ = found;
        return found;
    }

    // What the game's window shows now, read back from the X server.
    frame grab() { return grab(window_); }

    // What a window shows now.
    frame grab(Window window) {
        frame f;
        XWindowAttributes attributes;
        if (window == 0 || !XGetWindowAttributes(display_, window, &attributes)) return f;
        XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        if (image == nullptr) return f;
        f.width = attributes.width;
        f.height = attributes.height;
        f.pixels.reserve(static_cast<size_t>(f.width) * static_cast<size_t>(f.height));
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                f.pixels.push_back({channel(p, image->red_mask), channel(p, image->green_mask),
                                    channel(p, image->blue_mask)});
            }
        XDestroyImage(image);
        return f;
    }

    // Waits for a frame that passes the check and returns it (the last one read if none did).
    frame wait_for_frame(const std::function<bool(const frame&)>& check,
                         std::chrono::milliseconds limit = 10s) {
        frame f;
        const bool passed = wait_until(
            [&] {
                f = grab();
                return f.width > 0 && check(f);
            },
            limit);
        EXPECT_TRUE(passed) << "the window never showed the expected frame";
        return f;
    }

    // Runs xdotool with the given arguments on the test's display; true when it succeeded.
    bool xdotool(std::initializer_list<std::string> args) {
        return xdotool(std::vector<std::string>(args));
    }
    bool xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> argv{xdotool_path_};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> argp;
        for (auto& a : argv) argp.push_back(a.data());
        argp.push_back(nullptr);
        std::string display = "DISPLAY=" + display_name_;
        std::vector<char*> envp{display.data(), nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, xdotool_path_.c_str(), nullptr, nullptr, argp.data(), envp.data()) !=
            0)
            return false;
        const std::optional<int> status = wait_for_exit(pid, 10s);
        if (!status) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return false;
        }
        return WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    }

    // Moves the pointer to client-area pixel (x, y) of the game's window (negatives allowed).
    bool move_pointer(int x, int y) {
        return xdotool({"mousemove", "--window", std::to_string(window_), "--", std::to_string(x),
                        std::to_string(y)});
    }

    // Puts the pointer at a screen position without any window involved.
    void warp_pointer(int x, int y) {
        XWarpPointer(display_, None, DefaultRootWindow(display_), 0, 0, 0, 0, x, y);
        XSync(display_, False);
    }

    // Asks the game's window to close, as a window manager's close box does.
    void request_close() { request_close(window_); }

    // Asks a window to close, as a window manager's close box does.
    void request_close(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] =
            static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &event);
        XFlush(display_);
    }

    // The game's exit status, waiting at most `limit`; a game still running then is killed and
    // the wait reports nothing.
    std::optional<int> wait_for_game_exit(std::chrono::milliseconds limit = 10s) {
        if (game_pid_ < 0) return std::nullopt;
        const std::optional<int> status = wait_for_exit(game_pid_, limit);
        if (!status) {
            kill_game();
            return std::nullopt;
        }
        game_pid_ = -1;
        window_ = 0;
        return status;
    }

    void kill_game() {
        if (game_pid_ < 0) return;
        kill(game_pid_, SIGKILL);
        waitpid(game_pid_, nullptr, 0);
        game_pid_ = -1;
        window_ = 0;
    }

    // A file of the game's directory, whole; empty when it is missing.
    std::string read_game_file(const std::string& name) const {
        std::ifstream in(game_dir_ / name, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }

    // A save is half-way through: the game's folder still holds one of its temporaries, which
    // it renames onto the world's files one by one.
    bool save_in_flight() const {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(game_dir_, error)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(".velmora-") && name.ends_with(".tmp")) return true;
        }
        return false;
    }

    bool game_file_exists(const std::string& name) const {
        return std::filesystem::exists(game_dir_ / name);
    }

    // What the game wrote on stderr so far.
    std::string game_stderr() const {
        std::ifstream in(root_ / "stderr.txt");
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }

    pid_t game_pid() const { return game_pid_; }
    Window game_window() const { return window_; }
    Display* display() const { return display_; }
    const std::filesystem::path& game_dir() const { return game_dir_; }

    // The X server's screen, WIDTHxHEIGHT; a fixture sets it in its constructor for a larger one.
    std::string screen_size_ = "1024x768";
    // Options of the X server's own (a fixture's server without an extension), and the user it
    // runs as (empty: the test's own).
    std::string xvfb_options_;
    std::string xvfb_user_;

  private:
    // scripts/xvfb-session starts the X server, writes its display number to the pipe once it
    // accepts clients and then is the server itself, so xvfb_pid_ stops it.
    void start_xvfb() {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        xvfb_pid_ = fork();
        ASSERT_GE(xvfb_pid_, 0);
        if (xvfb_pid_ == 0) {
            close(fds[0]);
            dup2(fds[1], 1);
            close(fds[1]);
            const char* session = VELMORA_SOURCE_DIR "/scripts/xvfb-session";
            setenv("XVFB_OPTIONS", xvfb_options_.c_str(), 1);
            setenv("XVFB_USER", xvfb_user_.c_str(), 1);
            execl(session, session, screen_size_.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        const auto deadline = steady::now() + 15s;
        while (steady::now() < deadline && number.find('\n') == std::string::npos) {
            if (poll(&p, 1, 100) <= 0) continue;
            char buffer[16];
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            number.append(buffer, static_cast<size_t>(n));
        }
        close(fds[0]);
        ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb did not start";
        display_name_ = ":" + number.substr(0, number.find('\n'));
        XSetErrorHandler(ignore_x_error);
        display_ = XOpenDisplay(display_name_.c_str());
        ASSERT_NE(display_, nullptr) << "cannot connect to " << display_name_;
        // The pointer starts at the middle of the screen, where the game's window will appear;
        // it is put in a corner so that the game starts with the pointer outside its window.
        warp_pointer(DisplayWidth(display_, 0) - 1, DisplayHeight(display_, 0) - 1);
    }

    // A mapped top-level window with that caption, or 0.
    Window window_named(const char* caption) {
        Window root_window = DefaultRootWindow(display_);
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (!XQueryTree(display_, root_window, &root_window, &parent, &children, &count)) return 0;
        for (unsigned i = 0; i < count && found == 0; ++i) {
            char* name = nullptr;
            if (XFetchName(display_, children[i], &name) && name != nullptr) {
                XWindowAttributes attributes;
                if (std::strcmp(name, caption) == 0 &&
                    XGetWindowAttributes(display_, children[i], &attributes) &&
                    attributes.map_state == IsViewable)
                    found = children[i];
                XFree(name);
            }
        }
        if (children != nullptr) XFree(children);
        return found;
    }

    std::filesystem::path root_;
    std::filesystem::path game_dir_;
    std::string xdotool_path_;
    std::string display_name_;
    Display* display_ = nullptr;
    pid_t xvfb_pid_ = -1;
    pid_t game_pid_ = -1;
    Window window_ = 0;
    std::vector<std::string> game_env_;
    std::vector<std::string> game_args_;
    std::filesystem::path game_exe_ = VELMORA_EXE;
    uid_t run_as_uid_ = 0;
    gid_t run_as_gid_ = 0;
};

}  // namespace e2e
