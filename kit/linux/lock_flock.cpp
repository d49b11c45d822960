// lock_flock.cpp: one game per folder, through an advisory lock on the working directory itself.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "kit/system_files.h"

namespace kit {

bool lock_working_directory() {
    // The descriptor stays open for the life of the process; the lock goes with it.
    static int held = -1;
    if (held >= 0) return true;
    const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return true;  // nothing to lock against; the game can still run
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool taken = errno == EWOULDBLOCK;
        close(fd);
        return !taken;
    }
    held = fd;
    return true;
}

}  // namespace kit
