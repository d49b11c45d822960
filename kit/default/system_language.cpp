// system_language.cpp: the default of the optional hook system_language (kit/system_files.h): the
// system names no language, and the game speaks its own Chinese.
#include "kit/system_files.h"

namespace kit {

std::string system_language() {
    return {};
}

}  // namespace kit
