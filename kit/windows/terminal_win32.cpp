// terminal_win32.cpp: whether the command line can ask the player (a console, not a pipe or a
// file).
#include <io.h>

#include <cstdio>

#include "kit/system_files.h"

namespace kit {

bool stdin_is_terminal() {
    return _isatty(_fileno(stdin)) != 0;
}

}  // namespace kit
