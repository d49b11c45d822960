// language_locale.cpp: the player's language on Linux, the locale's category of messages as the
// C library would take it from the environment (LC_ALL over LC_MESSAGES over LANG).
#include <cstdlib>

#include "kit/system_files.h"

namespace kit {

std::string system_language() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // An empty variable counts as unset, as the C library takes it.
        if (value != nullptr && *value != '\0') return value;
    }
    return {};
}

}  // namespace kit
