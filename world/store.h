// store.h: the file system under the world's store, one implementation per system
// (store_posix.cpp, store_win32.cpp; the portable part is store.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// What tells one file from another, and a rewritten file from the one we knew: on each system
// the numbers that change when a file is replaced or written.
struct file_identity {
    uint64_t parts[5];

    bool operator==(const file_identity&) const = default;
};

// How a read of a world file went. missing: no file of that name, or something that is not a
// regular file; unreadable: a file is there, but the system would not let us read it.
enum class read_outcome { read, missing, unreadable };

// How the world's text files end their lines, as text files do on this system. Both line ends
// are read on every system, so a save folder copied from one system to the other plays on.
#ifdef _WIN32
inline constexpr std::string_view text_line_end = "\r\n";
#else
inline constexpr std::string_view text_line_end = "\n";
#endif

struct file_read {
    read_outcome outcome = read_outcome::missing;
    size_t size = 0;           // bytes read into the buffer
    bool whole = false;        // the bytes are the whole file, as identity describes it
    file_identity identity{};  // valid when whole
    std::string reason;        // the system's words for an unreadable file
};

// Reads at most capacity bytes of a regular file into buffer, without following a FIFO's wait.
file_read fs_read(const char* name, char* buffer, size_t capacity);
struct file_replace {
    bool done = false;
    bool name_taken = false;   // the temporary's name exists already: try another
    file_identity identity{};  // of the new file, when done
    std::string reason;        // the system's words for a failure
};

// Writes bytes to the new temporary file `temporary`, flushes it to disk and renames it over
// name, so the name holds the old file whole or the new one whole; removes the temporary on any
// failure. A symbolic link at the name is replaced, not followed.
file_replace fs_replace(const char* name, const char* temporary, std::string_view bytes);
// The identity of the file at name, without following a link; false when there is none.
bool fs_identity(const char* name, file_identity& identity);
// Makes the renames in the working directory durable. Empty on success, else the reason. (On
// Windows each rename is written through as it is made, and this has nothing left to do.)
std::string fs_flush_directory();
// Removes regular files whose names pass is_temporary_name from the working directory.
void fs_remove_temporaries();
// Random bits for temporary names (a weaker source when the system's fails).
uint64_t fs_random();

// Our temporary names: ".velmora-" + 16 lower-case hex digits + ".tmp".
bool is_temporary_name(std::string_view name);
