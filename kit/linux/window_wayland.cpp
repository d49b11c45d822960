// window_wayland.cpp: the Linux desktop's windows, made as SDL makes them, but on Wayland with no
// GL behind them: SDL 2.26 gives every Wayland window an EGL surface unless it is a Vulkan one,
// so the kit lends SDL a Vulkan library of its own that answers just what SDL asks, and the
// window's frames go through presenter_wayland_shm.cpp.
#include <SDL.h>
#include <SDL_vulkan.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kit/kit_internal.h"
#include "kit/linux/desktop_linux.h"
#include "kit/platform.h"

// The Vulkan stand-in (kit/vulkan_stand_in/), carried in the program so that the game stays one
// file.
asm(".pushsection .rodata\n"
    ".balign 16\n"
    ".globl velmora_vulkan_stand_in\n"
    ".hidden velmora_vulkan_stand_in\n"
    "velmora_vulkan_stand_in:\n"
    ".incbin \"" VELMORA_VULKAN_STAND_IN
    "\"\n"
    ".globl velmora_vulkan_stand_in_end\n"
    ".hidden velmora_vulkan_stand_in_end\n"
    "velmora_vulkan_stand_in_end:\n"
    ".popsection\n");
extern "C" const unsigned char velmora_vulkan_stand_in[];
extern "C" const unsigned char velmora_vulkan_stand_in_end[];

namespace kit {

namespace {

// Loads the stand-in as SDL's Vulkan library, from memory; false when it cannot be.
bool load_vulkan_stand_in() {
    const int fd = memfd_create("velmora-vulkan-stand-in", MFD_CLOEXEC);
    if (fd < 0) return false;
    const unsigned char* at = velmora_vulkan_stand_in;
    bool written = true;
    while (written && at < velmora_vulkan_stand_in_end) {
        const ssize_t n = write(fd, at, static_cast<size_t>(velmora_vulkan_stand_in_end - at));
        written = n > 0;
        if (written) at += n;
    }
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    const bool loaded = written && SDL_Vulkan_LoadLibrary(path) == 0;
    close(fd);  // the loaded module keeps its own mapping
    return loaded;
}

// The stand-in answers exactly what SDL 2.26 asks of a Vulkan library when it makes a window
// (checked against 2.26.5, Debian 12's). Any other SDL, sdl2-compat (SDL2's calls on SDL3) among
// them, may ask for more: there the window is made the ordinary way, through EGL. So does
// VELMORA_VULKAN_STAND_IN=0.
bool stand_in_wanted() {
    SDL_version linked{};
    SDL_GetVersion(&linked);
    if (linked.major != 2 || linked.minor != 26) return false;
    const char* setting = std::getenv("VELMORA_VULKAN_STAND_IN");
    return setting == nullptr || std::strcmp(setting, "0") != 0;
}

}  // namespace

SDL_Window* create_window(int width, int height, uint32_t flags) {
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool wayland = driver != nullptr && std::strcmp(driver, "wayland") == 0;
    // The kit's presenter sets a fractional density itself; SDL's own would put a viewport of
    // its own on the surface, and a surface has room for one.
    if (wayland && !renderer_forced() && wayland_scales_fractionally())
        flags &= ~static_cast<uint32_t>(SDL_WINDOW_ALLOW_HIGHDPI);
    if (wayland && stand_in_wanted() && load_vulkan_stand_in()) {
        SDL_Window* window = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                              width, height, flags | SDL_WINDOW_VULKAN);
        // The window holds the library now, as long as it exists.
        SDL_Vulkan_UnloadLibrary();
        if (window != nullptr) return window;
    }
    return SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                            flags);
}

}  // namespace kit
