// bare_window.cpp: the platform's own start, the yardstick of the start benchmark: a bare SDL2
// program that opens a 270 x 330 window, presents one frame and waits to be closed. It does
// nothing of the game (no fonts, no files, no hints beyond the framebuffer's), so the game's start
// can be read against it. It includes SDL outside kit/ (the static suite allows it by name); it
// is built with the benchmarks (bench/CMakeLists.txt) and never linked into the game.
#include <SDL.h>

#include <cstdio>
#include <cstring>

int main(int, char**) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "bare_window: %s\n", SDL_GetError());
        return 1;
    }
    // The quickest window surface each driver has: on X11 the shared-memory framebuffer (a GL
    // context would load Mesa); SDL's Wayland driver has no software framebuffer, only its
    // default, GL through EGL.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr && std::strcmp(driver, "x11") == 0)
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Window* window = SDL_CreateWindow("bare_window", SDL_WINDOWPOS_UNDEFINED,
                                          SDL_WINDOWPOS_UNDEFINED, 270, 330, SDL_WINDOW_SHOWN);
    SDL_Surface* surface = window != nullptr ? SDL_GetWindowSurface(window) : nullptr;
    if (surface == nullptr) {
        std::fprintf(stderr, "bare_window: %s\n", SDL_GetError());
        return 1;
    }
    // The two marks the start timer looks for in a first frame, where the game has them: the
    // status box's covered colour at (265, 285) and an opened cell's colour in the corner.
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 40, 40, 100));
    const SDL_Rect corner{0, 0, 30, 30};
    SDL_FillRect(surface, &corner, SDL_MapRGB(surface->format, 20, 20, 60));
    SDL_UpdateWindowSurface(window);
    // Until the close (SDL turns SIGTERM into a quit).
    SDL_Event event;
    while (SDL_WaitEvent(&event) != 0)
        if (event.type == SDL_QUIT) break;
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
