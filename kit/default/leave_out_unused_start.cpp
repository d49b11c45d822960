// leave_out_unused_start.cpp: where SDL's start costs nothing the game could leave out.
#include "kit/system.h"

namespace kit {

void leave_out_unused_start() {}

}  // namespace kit
