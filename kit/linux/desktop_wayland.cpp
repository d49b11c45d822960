// desktop_wayland.cpp: what only a Wayland compositor tells: its output scale, whether it takes
// buffers of a fractional scale, and whether a window there gets a title bar.
#include <SDL.h>
#include <dirent.h>
#include <dlfcn.h>
#include <wayland-client.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/linux/desktop_linux.h"
#include "kit/system.h"

namespace kit {

// The folder libdecor takes its drawing plugins from: LIBDECOR_PLUGIN_DIR when set, else
// libdecor/plugins-1 beside the libdecor library this system has, wherever its distribution put
// it; empty without libdecor.
static std::string libdecor_plugin_folder() {
    if (const char* named = std::getenv("LIBDECOR_PLUGIN_DIR")) return named;
    void* library = dlopen("libdecor-0.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) return {};
    std::string folder;
    Dl_info info{};
    if (void* symbol = dlsym(library, "libdecor_new");
        symbol != nullptr && dladdr(symbol, &info) != 0 && info.dli_fname != nullptr) {
        const std::string path = info.dli_fname;
        const size_t slash = path.rfind('/');
        if (slash != std::string::npos) folder = path.substr(0, slash) + "/libdecor/plugins-1";
    }
    dlclose(library);
    return folder;
}

// True when libdecor has a plugin that draws title bars (Debian: libdecor-0-plugin-1-cairo).
static bool libdecor_can_draw() {
    const std::string folder = libdecor_plugin_folder();
    if (folder.empty()) return false;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return false;
    bool found = false;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() > 3 && name.ends_with(".so")) found = true;
    }
    closedir(dir);
    return found;
}

namespace {

// What the compositor offers that the game's windows use, asked once on a connection of its own.
struct compositor_offer {
    bool decorations = false;       // zxdg_decoration_manager_v1: it draws title bars itself
    bool viewporter = false;        // wp_viewporter: a buffer shown at any size
    bool fractional_scale = false;  // wp_fractional_scale_manager_v1: a scale for each window
};

compositor_offer ask_compositor() {
    compositor_offer found;
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) return found;
    wl_registry* registry = wl_display_get_registry(display);
    static const wl_registry_listener listener = {
        [](void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
            auto* seen = static_cast<compositor_offer*>(data);
            if (std::strcmp(interface, "zxdg_decoration_manager_v1") == 0) seen->decorations = true;
            if (std::strcmp(interface, "wp_fractional_scale_manager_v1") == 0)
                seen->fractional_scale = true;
            if (std::strcmp(interface, "wp_viewporter") == 0) seen->viewporter = true;
        },
        [](void*, wl_registry*, uint32_t) {}};
    wl_registry_add_listener(registry, &listener, &found);
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return found;
}

const compositor_offer& offer() {
    static const compositor_offer asked = ask_compositor();
    return asked;
}

// The output's scale: SDL gives an output's size in window units as its desktop mode and its
// pixels as its largest mode. 0 when SDL cannot say.
double output_ratio(int display) {
    SDL_DisplayMode desktop{};
    SDL_DisplayMode native{};
    if (SDL_GetDesktopDisplayMode(display, &desktop) != 0 ||
        SDL_GetDisplayMode(display, 0, &native) != 0 || desktop.w <= 0)
        return 0;
    return static_cast<double>(native.w) / desktop.w;
}

}  // namespace

bool wayland_scales_fractionally() {
    // A compositor that names each window's scale; or one whose output has a fractional scale
    // without naming it (SDL would then put a viewport of its own on the window, made for
    // buffers of its own size, not the kit's).
    if (!offer().viewporter) return false;
    const double ratio = output_ratio(0);
    return offer().fractional_scale || std::abs(ratio - std::round(ratio)) * 240 > 1;
}

int wayland_output_per_unit(int display) {
    // A compositor that takes buffers of a fractional scale gets the output's scale as it is
    // (1.5 at 150 %); on any other the game draws at whole scales only.
    const double ratio = output_ratio(display);
    if (ratio <= 0) return one_pixel_per_unit;
    const long per_unit = wayland_scales_fractionally() ? std::lround(ratio * one_pixel_per_unit)
                                                        : std::lround(ratio) * one_pixel_per_unit;
    return static_cast<int>(
        std::clamp(per_unit, long{one_pixel_per_unit}, long{largest_block * one_pixel_per_unit}));
}

bool wayland_draws_title_bars() {
    return offer().decorations || libdecor_can_draw();
}

}  // namespace kit
