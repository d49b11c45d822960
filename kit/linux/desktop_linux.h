// desktop_linux.h: what the Linux desktop's files tell each other: what only X11 or only a
// Wayland compositor can say.
#pragma once

namespace kit {

// GDK_SCALE when the player set it, else the Xft.dpi resource of the root window over 96,
// rounded; 1 when neither says anything. Reads the display named by DISPLAY (scale_x11.cpp).
int x11_desktop_scale();

// The output scale of the display windows open on, its pixels over its size in window units, in
// 120ths (kit/scaling.h): to the nearest 120th where the compositor takes buffers of a fractional
// scale, else to a whole number (desktop_wayland.cpp).
int wayland_output_per_unit(int display);

// True when a window can show a buffer of a fractional number of pixels per unit, 1.5 among them,
// and should: the compositor offers wp_viewporter, and wp_fractional_scale_manager_v1 or an
// output of a fractional scale.
bool wayland_scales_fractionally();

// True when a window on the compositor named by WAYLAND_DISPLAY gets a title bar with a close
// button: the compositor draws it (server-side decorations) or libdecor has a plugin to draw it.
bool wayland_draws_title_bars();

}  // namespace kit
