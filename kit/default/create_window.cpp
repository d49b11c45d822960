// create_window.cpp: where SDL's plain window is the best the system shows.
#include <SDL.h>

#include "kit/system.h"

namespace kit {

SDL_Window* create_window(int width, int height, uint32_t flags) {
    return SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                            flags);
}

}  // namespace kit
