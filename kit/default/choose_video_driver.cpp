// choose_video_driver.cpp: where the system has one video driver, always there: SDL takes it.
#include "kit/system.h"

namespace kit {

bool choose_video_driver() {
    return true;
}

}  // namespace kit
