// system.h: what each system gives the kit, the one list of it. A system is a folder of kit/
// (kit/linux/, kit/windows/, kit/web/) that implements every hook below; its files.cmake lists
// them, and kit/sources.cmake picks the folder. A hook marked optional has one default, in
// kit/default/ and named after the hook, which a system without one of its own lists in its
// files.cmake (one file per default, so that a system takes exactly the ones it needs).
//
// clang-format off
//   files and lock      kit/system_files.h   fs_read, fs_identity, fs_look_ahead, fs_commit (or
//                                             its halves fs_commit_begin, fs_commit_end), fs_recover,
//                                             lock_working_directory, text_line_end and
//                                             default_folder_words (the folder's folder_system.h);
//                                             an import's fs_begin_import, fs_import_file,
//                                             fs_decide_import, fs_drop_import and
//                                             fs_finish_import (optional: by default
//                                             kit/default/finish_import.cpp); stdin_is_terminal
//                       kit/system_store.h   the journal's file calls (store_write_new,
//                                             store_overwrite, store_move, store_flush_folder,
//                                             store_flush_file, store_flush_all, store_remove,
//                                             store_temporary_name), for a system that lists
//                                             kit/store_journal.cpp as its fs_commit and
//                                             kit/store_import.cpp as its import
//                       kit/zip_files.h      open_zip_file, for the desktops' --export and
//                                             --import (minizip's file functions)
//   window and events   below                choose_video_driver, leave_out_unused_start,
//                                             create_window, wait_event_timeout,
//                                             moves_come_sparingly, the motion hints
//                                             (ask_for_motion_hints, is_motion_hint,
//                                             button_position, ask_pointer_position),
//                                             frame_settled
//   presentation        below                presenter, open_system_presenter, set_window_icon
//   desktop and scale   below                desktop_scale, usable_room, system_high_contrast;
//                       kit/system_files.h   system_language
//   font and encoding   below                find_face, utf8_from_gbk
//   PNG files           kit/kit.h            start_png, write_png_row, finish_png (the game's map
//                                             calls them); optional: by default
//                                             kit/default/start_png.cpp, the desktops list
//                                             kit/desktop/png_write.cpp
// clang-format on
//
// The files and the lock are apart, in kit/system_files.h, because the world and the game take
// them and nothing else of this list: that header has no window and no SDL type, and the world's
// own builds (the fuzzers, the fault driver) compile the file store with it alone. Only the kit's
// own files include this header. The SDL window every system shows the game in
// (kit/desktop/) and the headless window system of replays (kit/headless/) are the kit's own, in
// every build, and no hook. docs/PLATFORM.md says how to add a system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kit/kit.h"
#include "kit/scaling.h"
#include "kit/system_files.h"
#include "kit/system_store.h"

struct SDL_Window;
union SDL_Event;

namespace kit {

// --- window and events ---

// Points SDL at a window system the player can see; false when the environment names none.
// Optional: by default SDL chooses, and there is always one.
bool choose_video_driver();

// Before SDL's video starts: makes SDL's start leave out what the game never uses (on X11,
// Xlib's compose table and the cursor theme's look-up of the blank pointer), for the rest of the
// process. Optional: by default nothing is left out.
void leave_out_unused_start();

// Makes a window as SDL_CreateWindow does, the way this system shows it best (on Wayland, with
// no GL behind it, and where the compositor takes fractional scales, with the density left to
// the kit's presenter rather than SDL). Optional: by default, SDL_CreateWindow's plain window.
SDL_Window* create_window(int width, int height, uint32_t flags);

// An idle window composes no frame at all: its wait lasts until the window has an event
// (wait_event_timeout takes the largest timeout as none).
constexpr uint32_t idle_wait_ms = UINT32_MAX;

// SDL_WaitEventTimeout, for at most timeout_ms (idle_wait_ms: no limit): 1 with an event, 0 when
// the time passed. Optional: by default SDL's own wait (the browser's own wakes on the page's
// events, where SDL's would poll every millisecond).
int wait_event_timeout(SDL_Event* event, uint32_t timeout_ms);

// True where the pointer's moves come at most once a frame of the system's own (a page's, which
// the browser gathers by its animation frames), so that waking for each costs little. Optional:
// by default false, every move of a mouse comes.
bool moves_come_sparingly();

// Asks the system to send the window's pointer moves as hints: one move, then none until
// ask_pointer_position (X11's motion hints), so that a mouse's thousand moves a second do not
// wake the game each. True when it does. Optional: by default every move comes as it is made.
bool ask_for_motion_hints(SDL_Window* window);
// True for the system's event that says the pointer moved (the hint), whatever SDL made of it.
bool is_motion_hint(const SDL_Event& event);
// True for the system's event that says a button was pressed or let go (or the wheel turned),
// with where the pointer was then, in the window's units, whatever SDL made of it.
bool button_position(const SDL_Event& event, int& x, int& y);
// The pointer's position in the window's units, as a move reports it; the next move is then sent
// again. False where the window has no motion hints.
bool ask_pointer_position(SDL_Window* window, int& x, int& y);

// The game's window is at rest: its last frame is on screen and the game waits for the next
// event, so what it shows is the game's state (after a command, once its reveals have spread).
// The browser tells its page, which then reads the board in words. Optional: by default nothing.
void frame_settled();

// --- presentation ---

// Where a frame goes in its window: the window's size in pixels and in window units, the
// window pixel the frame's top-left corner is shown at, and the colour of the margins around it
// (a window the player made larger than the board).
struct placement {
    int width = 0;
    int height = 0;
    int units_w = 0;
    int units_h = 0;
    int left = 0;
    int top = 0;
    colour margin = 0xFF000000;
    bool operator==(const placement&) const = default;
};

// One way of showing a window's frames; each back-end is an implementation.
class presenter {
  public:
    virtual ~presenter() = default;
    // Shows the changed parts of the frame where the placement puts it, each of its pixels as a
    // block x block square (1 when the frame is drawn at the window's own pixels); the rest of
    // the window keeps what it showed. A placement other than the last one's shows the whole
    // window: the margins in their colour, and the whole frame.
    virtual void present(const IMAGE& image, int block, const touched_area& changed,
                         const placement& where) = 0;
    // The window's pixels per window unit in 120ths (kit/scaling.h) where the presenter sets them
    // itself (a Wayland compositor's fractional scale); 0 where they are SDL's, the window's
    // size in pixels over its size in units. Asked once a frame: a change means the window moved
    // to a display of another scale.
    virtual int per_unit() { return 0; }
};

// The system's own presenter for the window; nullptr when SDL's framebuffer or renderer is to
// be used. Made before the first frame, destroyed before the window. Optional: by default none.
presenter* open_system_presenter(SDL_Window* window);

// Puts the game's icon on the window (kit/desktop/window_icon.cpp, which the desktops list).
// Optional: by default the window has none (a page in the browser has its own icons).
void set_window_icon(SDL_Window* window);

// --- desktop and scale ---

// After SDL's video has started: the scale the desktop asks for on that display (SDL's index),
// in quarters, to the nearest quarter (4, 1x, when it says nothing).
int desktop_scale(int display);

// After SDL's video has started: the usable area of the display windows open on, in window
// units, and the pixels per unit there.
screen_room usable_room();

// Whether the player has asked the system for high contrast (Windows' high-contrast setting, a
// browser's prefers-contrast: more or forced colours, the page's own control); asked once a
// frame. Optional: by default no (a system with no such setting).
bool system_high_contrast();

// --- font and text encoding ---

// The file and face index of the font to draw face_gbk with, a face that writes Simplified
// Chinese when there is one; false when no font file is found at all.
bool find_face(const char* face_gbk, std::string& file, int& index);

// GBK bytes as UTF-8, as SDL, SDL_ttf and font lookups take text; nothing when not GBK.
std::optional<std::string> utf8_from_gbk(const char* text_gbk);

}  // namespace kit
