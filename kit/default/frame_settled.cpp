// frame_settled.cpp: where nothing outside the window needs to hear that the game is at rest (a
// desktop's window is all there is).
#include "kit/system.h"

namespace kit {

void frame_settled() {}

}  // namespace kit
