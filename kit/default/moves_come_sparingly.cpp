// moves_come_sparingly.cpp: a desktop's pointer reports every move it makes, a thousand a second
// for a gaming mouse.
#include "kit/system.h"

namespace kit {

bool moves_come_sparingly() {
    return false;
}

}  // namespace kit
