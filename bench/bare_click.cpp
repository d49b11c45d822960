// bare_click.cpp: the yardstick of the click benchmark (bench/measure/click): a bare SDL2
// program that answers input as fast as SDL lets a program answer it. It opens a 270 x 330
// window of the game's covered colour and sleeps in SDL's event wait; a left button's release
// paints the cell under it in an opened colour, and a key paints the status bar's right box in
// another colour, each presented at once. It keeps no pace and saves nothing, so the game's
// click-to-picture and key-to-picture times can be read against it. Built with the benchmarks
// (bench/CMakeLists.txt), never linked into the game.
#include <SDL.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int cell = 30;
constexpr SDL_Rect board{0, 0, 270, 270};
// The box where the game writes the view's coordinates, inside its outline.
constexpr SDL_Rect coordinates_box{136, 301, 133, 28};

void paint(SDL_Window* window, const SDL_Rect& area, Uint8 r, Uint8 g, Uint8 b) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    SDL_FillRect(surface, &area, SDL_MapRGB(surface->format, r, g, b));
    SDL_UpdateWindowSurfaceRects(window, &area, 1);
}

}  // namespace

int main(int, char**) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "bare_click: %s\n", SDL_GetError());
        return 1;
    }
    // The same window surface as bench/bare_window.cpp: X11's shared-memory framebuffer.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr && std::strcmp(driver, "x11") == 0)
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Window* window = SDL_CreateWindow("bare_click", SDL_WINDOWPOS_UNDEFINED,
                                          SDL_WINDOWPOS_UNDEFINED, 270, 330, SDL_WINDOW_SHOWN);
    if (window == nullptr || SDL_GetWindowSurface(window) == nullptr) {
        std::fprintf(stderr, "bare_click: %s\n", SDL_GetError());
        return 1;
    }
    SDL_ShowCursor(SDL_DISABLE);
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 40, 40, 100));
    SDL_UpdateWindowSurface(window);
    bool lit = false;
    SDL_Event event;
    while (SDL_WaitEvent(&event) != 0) {
        if (event.type == SDL_QUIT) break;
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED)
            SDL_UpdateWindowSurface(window);
        if (event.type == SDL_MOUSEBUTTONUP && event.button.button == SDL_BUTTON_LEFT) {
            const SDL_Point at{event.button.x, event.button.y};
            if (SDL_PointInRect(&at, &board))
                paint(window, {at.x / cell * cell + 1, at.y / cell * cell + 1, cell - 1, cell - 1},
                      192, 192, 192);
        }
        if (event.type == SDL_KEYDOWN && event.key.repeat == 0) {
            lit = !lit;
            paint(window, coordinates_box, lit ? 250 : 40, lit ? 250 : 40, lit ? 250 : 100);
        }
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
