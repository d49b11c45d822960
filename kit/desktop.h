// desktop.h: what the player's desktop offers the kit — which window system to open windows on,
// the scale it asks for and the room it has. Each system has its file (desktop_posix.cpp for
// Linux desktops, desktop_win32.cpp); what only one Linux window system can tell lives in a file
// named for it (desktop_x11.cpp, desktop_wayland.cpp).
#pragma once

#include "kit/scaling.h"

namespace kit {

// Points SDL at a window system the player can see; false when the environment names none.
// Without one SDL would fall back to its off-screen driver and a window would never be seen.
// With both Wayland and X11 at hand, Wayland is taken when its windows get a title bar there
// (see wayland_draws_title_bars), X11 otherwise.
bool choose_video_driver();

// Before SDL's video starts, and before the kit starts any thread: makes SDL's start leave out
// what the game never uses (on X11, Xlib's compose table and the cursor theme's look-up of the
// blank pointer), for the rest of the process.
void leave_out_unused_start();

// After SDL's video has started: the scale the desktop asks for (1 when it says nothing).
int desktop_scale();

// After SDL's video has started: the usable area of the display windows open on, in window
// units, and the pixels per unit there.
screen_room usable_room();

// --- X11 (desktop_x11.cpp) ---

// GDK_SCALE when the player set it, else the Xft.dpi resource of the root window over 96,
// rounded; 1 when neither says anything. Reads the display named by DISPLAY.
int x11_desktop_scale();

// --- Wayland (desktop_wayland.cpp) ---

// The output scale of the display windows open on: its pixels over its size in window units.
int wayland_output_scale();

// True when a window on the compositor named by WAYLAND_DISPLAY gets a title bar with a close
// button: the compositor draws it (server-side decorations) or libdecor has a plugin to draw it.
bool wayland_draws_title_bars();

}  // namespace kit
