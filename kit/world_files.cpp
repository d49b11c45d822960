// world_files.cpp: every world file read goes through here, so that a recording or a replay can
// watch it without the world knowing of either; and a commit of a name that is no world file's
// is refused here.
#include "kit/system_files.h"
#include "kit/system_store.h"
#include "world/file_names.h"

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

std::string refusal_of(const std::vector<file_write>& files) {
    for (const file_write& file : files) {
        if (!is_world_file_name(file.name)) return "not a world file: " + file.name;
    }
    return {};
}

}  // namespace kit
