// platform.h: every service the game takes from the system it runs on, in one place. Each system
// implements it in a folder of its own, its files named for the mechanism they use:
//   kit/linux/    a Linux desktop: POSIX files, flock, fontconfig, iconv, X11, Wayland shared
//   memory kit/windows/  Windows: Win32 files and locks, the Fonts folder, code page 936, SDL's
//   windows kit/null/     no window system: frames in memory, events from a recording (every system
//   has it)
// The portable kit (kit/*.cpp) and the world call only what is declared here. docs/PLATFORM.md
// describes the seam and how to add a system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/kit.h"
#include "kit/scaling.h"

struct SDL_Window;

namespace kit {

// --- the file store (the world's files in the working directory) ---

// What tells one file from another, and a rewritten file from the one we knew: on each system
// the numbers that change when a file is replaced or written.
struct file_identity {
    uint64_t parts[5];

    bool operator==(const file_identity&) const = default;
};

// How a read of a world file went. missing: no file of that name, or something that is not a
// regular file; unreadable: a file is there, but the system would not let us read it.
enum class read_outcome { read, missing, unreadable };

// How the world's text files end their lines, as text files do on this system. Both line ends
// are read on every system, so a save folder copied from one system to the other plays on.
#ifdef _WIN32
inline constexpr std::string_view text_line_end = "\r\n";
#else
inline constexpr std::string_view text_line_end = "\n";
#endif

struct file_read {
    read_outcome outcome = read_outcome::missing;
    size_t size = 0;           // bytes read into the buffer
    bool whole = false;        // the bytes are the whole file, as identity describes it
    file_identity identity{};  // valid when whole
    std::string reason;        // the system's words for an unreadable file
};

// One file of a commit: its name in the working directory and its new bytes.
struct file_write {
    std::string name;
    std::string bytes;
};
// How a commit went: done, with each new file's identity in order; else the system's reason,
// and the folder still holds every file as it was before the commit or every file as after.
struct file_commit {
    bool done = false;
    std::vector<file_identity> identities;
    std::string reason;
};

// Reads at most capacity bytes of a regular file into buffer, without following a FIFO's wait.
file_read fs_read(const char* name, char* buffer, size_t capacity);
// The identity of the file at name, without following a link; false when there is none.
bool fs_identity(const char* name, file_identity& identity);
// Replaces every named file by its bytes as one change and makes it durable: after a crash at
// any instant the folder holds all of the old files or all of the new ones. A symbolic link at
// a name is replaced, not followed. Only world file names (is_world_file_name) are taken.
file_commit fs_commit(const std::vector<file_write>& files);
// Before the game reads any world file: finishes or discards what a crash left of a commit, and
// removes the store's stale temporaries, without reading the folder's listing. A damaged
// leftover is discarded with a line on stderr, never overwriting a world file with it.
void fs_recover();
// A block file's name ("x,y.kx_block", each a 64-bit whole number) or the progress file's: the
// only names the store writes, a journal may name and a recording may lay into the folder. No
// separator or "..": nothing lands outside the folder.
bool is_world_file_name(std::string_view name);

// Reads a world file through fs_read, watched when a watch is set (kit/file_watch.cpp).
file_read read_world_file(const char* name, char* buffer, size_t capacity);
// What a recording or a replay does around every world file read: a replay lays the recorded
// file into the folder before it (or answers for a file it cannot make: true, with the answer in
// `read`), a recording keeps the first read of each name.
struct file_read_watch {
    bool (*before)(const char* name, file_read& read) = nullptr;
    void (*after)(const char* name, const file_read& read, const char* bytes) = nullptr;
};
void watch_world_file_reads(const file_read_watch& watch);

// --- one game per folder ---

// Takes the advisory lock of the working directory for the life of the process; false when
// another game holds it (true when the folder cannot be locked at all).
bool lock_working_directory();

// --- fonts and text ---

// The file and face index of the font to draw face_gbk with, a face that writes Simplified
// Chinese when there is one; false when no font file is found at all.
bool find_face(const char* face_gbk, std::string& file, int& index);
// GBK bytes as UTF-8, as SDL, SDL_ttf and font lookups take text; nothing when not GBK.
std::optional<std::string> utf8_from_gbk(const char* text_gbk);

// --- the desktop ---

// Points SDL at a window system the player can see; false when the environment names none.
bool choose_video_driver();
// Before SDL's video starts: makes SDL's start leave out
// what the game never uses (on X11, Xlib's compose table and the cursor theme's look-up of the
// blank pointer), for the rest of the process.
void leave_out_unused_start();
// After SDL's video has started: the scale the desktop asks for on that display (SDL's index),
// in quarters, to the nearest quarter (4, 1x, when it says nothing).
int desktop_scale(int display);
// After SDL's video has started: the usable area of the display windows open on, in window
// units, and the pixels per unit there.
screen_room usable_room();

// --- presentation ---

// One way of showing a window's frames; each back-end is an implementation.
class presenter {
  public:
    virtual ~presenter() = default;
    // Shows the changed parts of the frame, each of its pixels as a block x block square (1
    // when the frame is drawn at the window's own pixels); the rest of the window keeps what it
    // showed.
    virtual void present(const IMAGE& image, int block, const touched_area& changed) = 0;
    // The window's pixels per window unit in 120ths (kit/scaling.h) where the presenter sets them
    // itself (a Wayland compositor's fractional scale); 0 where they are SDL's, the window's
    // size in pixels over its size in units. Asked once a frame: a change means the window moved
    // to a display of another scale.
    virtual int per_unit() { return 0; }
};

// Makes a window as SDL_CreateWindow does, the way this system shows it best (on Wayland, with
// no GL behind it, and where the compositor takes fractional scales, with the density left to
// the kit's presenter rather than SDL).
SDL_Window* create_window(int width, int height, uint32_t flags);
// Puts the game's icon on the window (kit/window_icon.cpp, on the desktops); a page in the
// browser has its own icons and nothing to set.
void set_window_icon(SDL_Window* window);
// The system's own presenter for the window; nullptr when SDL's framebuffer or renderer is to
// be used. Made before the first frame, destroyed before the window.
presenter* open_system_presenter(SDL_Window* window);

// --- the window system: the game's window, its frames and its events ---

// Where the kit's window calls go: the desktop's windows through SDL (kit/window_sdl.cpp), or
// the null platform during a replay (kit/null/).
class window_system {
  public:
    virtual ~window_system() = default;
    // Opens the window for width x height drawing coordinates at the requested scale and
    // returns once it is shown (the event queues open), or says why on stderr and exits with 1.
    // The frame image is made anew at the scale the window draws at.
    virtual void open(IMAGE& frame, int width, int height, scale_request requested) = 0;
    virtual void set_caption(const char* caption_gbk) = 0;
    // The end of a frame (kit::delay): presents it and takes the events the next frame reads.
    // The frame is made anew when the window moved to a display of another scale.
    virtual void end_frame(IMAGE& frame, int milliseconds) = 0;
    // The message box (kit::message_box), shown while the game's window is not open.
    virtual void message_box(const char* title_gbk, const char* text_gbk,
                             scale_request requested) = 0;
    // Closes the window; the frame is the last one, and stays (in memory of its own).
    virtual void close(IMAGE& frame) = 0;
};

// The desktop's windows, through SDL (kit/window_sdl.cpp).
window_system& desktop_window_system();
// No window system: frames in memory, events from the replay that load_replay read (kit/null/).
window_system& null_window_system();

}  // namespace kit
