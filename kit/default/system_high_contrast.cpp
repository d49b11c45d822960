// system_high_contrast.cpp: where the system has no high-contrast setting of its own to follow
// (the player asks with --contrast high).
#include "kit/system.h"

namespace kit {

bool system_high_contrast() {
    return false;
}

}  // namespace kit
