// set_window_icon.cpp: where a window shows no icon of the game's (a page in the browser has its
// favicon and its manifest's icons instead).
#include "kit/system.h"

namespace kit {

void set_window_icon(SDL_Window*) {}

}  // namespace kit
