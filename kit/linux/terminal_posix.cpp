// terminal_posix.cpp: whether the command line can ask the player.
#include <unistd.h>

#include "kit/system_files.h"

namespace kit {

bool stdin_is_terminal() {
    return isatty(STDIN_FILENO) != 0;
}

}  // namespace kit
