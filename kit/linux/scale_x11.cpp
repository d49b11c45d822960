// scale_x11.cpp: the scale an X11 desktop asks for. X11 has no scale of its own per window:
// desktops publish theirs as the Xft.dpi resource on the root window (96 is 1x, 192 is 2x), and
// GDK_SCALE sets it for GTK programs.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xresource.h>
// clang-format on

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/linux/desktop_linux.h"
#include "kit/platform.h"

namespace kit {

// A whole number 1..largest_scale in the text, else 0.
static int scale_in(const char* text) {
    if (text == nullptr || *text == '\0') return 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < 1 || value > largest_scale) return 0;
    return static_cast<int>(value);
}

// The Xft.dpi resource of the display's root window over 96, rounded; 0 when it has none.
static int xft_dpi_scale() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 0;
    int scale = 0;
    // The root window's RESOURCE_MANAGER property as the server had it when we connected.
    const char* resources = XResourceManagerString(display);
    if (resources != nullptr) {
        XrmInitialize();
        XrmDatabase database = XrmGetStringDatabase(resources);
        char* type = nullptr;
        XrmValue value{};
        if (database != nullptr && XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) &&
            value.addr != nullptr) {
            const double dpi = std::strtod(std::string(value.addr, value.size).c_str(), nullptr);
            if (dpi > 0) scale = static_cast<int>(std::lround(dpi / 96.0));
        }
        if (database != nullptr) XrmDestroyDatabase(database);
    }
    XCloseDisplay(display);
    return std::clamp(scale, 0, largest_scale);
}

int x11_desktop_scale() {
    // GDK_SCALE is the player's own word for this session; the resource is the desktop's.
    if (const int gdk = scale_in(std::getenv("GDK_SCALE")); gdk > 0) return gdk;
    return std::max(xft_dpi_scale(), 1);
}

}  // namespace kit
