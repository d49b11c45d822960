// motion_hints.cpp: where the system has no motion hints, every move of the pointer comes as an
// event of its own.
#include "kit/system.h"

namespace kit {

bool ask_for_motion_hints(SDL_Window* /*window*/) {
    return false;
}

bool is_motion_hint(const SDL_Event& /*event*/) {
    return false;
}

bool button_position(const SDL_Event& /*event*/, int& /*x*/, int& /*y*/) {
    return false;
}

bool ask_pointer_position(SDL_Window* /*window*/, int& /*x*/, int& /*y*/) {
    return false;
}

}  // namespace kit
