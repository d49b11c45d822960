// desktop_wayland.cpp: what only a Wayland compositor tells: its output scale, and whether a
// window there gets a title bar.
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
#include "kit/platform.h"

namespace kit {

int wayland_output_scale(int display) {
    // SDL gives an output's size in window units as its desktop mode and its pixels as its
    // largest mode; their ratio is the output scale.
    SDL_DisplayMode desktop{};
    SDL_DisplayMode native{};
    if (SDL_GetDesktopDisplayMode(display, &desktop) != 0 ||
        SDL_GetDisplayMode(display, 0, &native) != 0 || desktop.w <= 0)
        return 1;
    const long scale = std::lround(static_cast<double>(native.w) / desktop.w);
    return static_cast<int>(std::clamp(scale, 1L, static_cast<long>(largest_block)));
}

// True when the compositor offers server-side decorations (xdg-decoration), which SDL takes
// when it can: the compositor then draws the title bar itself (KDE, sway).
static bool compositor_decorates() {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) return false;
    bool found = false;
    wl_registry* registry = wl_display_get_registry(display);
    static const wl_registry_listener listener = {
        [](void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
            if (std::strcmp(interface, "zxdg_decoration_manager_v1") == 0)
                *static_cast<bool*>(data) = true;
        },
        [](void*, wl_registry*, uint32_t) {}};
    wl_registry_add_listener(registry, &listener, &found);
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return found;
}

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

bool wayland_draws_title_bars() {
    return compositor_decorates() || libdecor_can_draw();
}

}  // namespace kit
