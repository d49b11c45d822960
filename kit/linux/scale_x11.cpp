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
#include "kit/system.h"

namespace kit {

// A positive number in the text, else 0.
static double number_in(const char* text) {
    if (text == nullptr || *text == '\0') return 0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    return *end == '\0' && std::isfinite(value) && value > 0 ? value : 0;
}

// The Xft.dpi resource of the display's root window over 96; 0 when it has none.
static double xft_dpi_scale() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 0;
    double scale = 0;
    // The root window's RESOURCE_MANAGER property as the server had it when we connected.
    const char* resources = XResourceManagerString(display);
    if (resources != nullptr) {
        XrmInitialize();
        XrmDatabase database = XrmGetStringDatabase(resources);
        char* type = nullptr;
        XrmValue value{};
        if (database != nullptr && XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) &&
            value.addr != nullptr)
            scale =
                number_in(std::string(value.addr, strnlen(value.addr, value.size)).c_str()) / 96.0;
        if (database != nullptr) XrmDestroyDatabase(database);
    }
    XCloseDisplay(display);
    return scale;
}

// GDK_SCALE is the player's own word for this session, else the resource is the desktop's;
// GDK_DPI_SCALE multiplies either. To the nearest quarter: Xft.dpi 120 is 1.25x, 144 is 1.5x.
int x11_desktop_scale() {
    double scale = number_in(std::getenv("GDK_SCALE"));
    if (scale == 0) scale = xft_dpi_scale();
    if (scale == 0) scale = 1;
    if (const double dpi_scale = number_in(std::getenv("GDK_DPI_SCALE")); dpi_scale > 0)
        scale *= dpi_scale;
    return nearest_quarters(scale);
}

}  // namespace kit
