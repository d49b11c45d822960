// open_system_presenter.cpp: where SDL's framebuffer (or its renderer) shows the frames, with no
// presenter of the system's own.
#include "kit/system.h"

namespace kit {

presenter* open_system_presenter(SDL_Window*) {
    return nullptr;
}

}  // namespace kit
