// file_watch.cpp: every world file read goes through here, so that a recording or a replay can
// watch it without the world knowing of either.
#include "kit/platform.h"

namespace kit {

static file_read_watch watching;

void watch_world_file_reads(const file_read_watch& watch) {
    watching = watch;
}

file_read read_world_file(const char* name, char* buffer, size_t capacity) {
    file_read read;
    if (watching.before != nullptr && watching.before(name, read)) return read;
    read = fs_read(name, buffer, capacity);
    if (watching.after != nullptr) watching.after(name, read, buffer);
    return read;
}

}  // namespace kit
