// system_files.h: what the world and the game take from the system for the world's folder: the
// file store, the one-game lock, the text files' line end, and the player's language. Part of the
// list in kit/system.h, apart from it because it has no window and no SDL type: world/ and game/
// include it, and the world's own builds (fuzzers, the fault driver) take it alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// From the system's folder of kit/, on the include path (kit/sources.cmake):
//   text_line_end         how the world's text files end their lines, as text files do on the
//                         system; both line ends are read on every system, so a save folder
//                         copied from one system to the other plays on
//   default_folder_words  where the game plays without --dir, in the words of --help
#include "folder_system.h"

namespace kit {

// --- the file store (the world's files in the working directory) ---

// What tells one file from another, and a rewritten file from the one we knew: on each system
// the numbers that change when a file is replaced or written.
struct file_identity {
    uint64_t parts[5];

    bool operator==(const file_identity&) const = default;
};

// How a read of a world file went. missing: no file of that name, or something that is not a
// regular file; unreadable: a file is there, but the system would not let us read it.
enum class read_outcome { read, missing, unreadable };

struct file_read {
    read_outcome outcome = read_outcome::missing;
    size_t size = 0;           // bytes read into the buffer
    bool whole = false;        // the bytes are the whole file, as identity describes it
    file_identity identity{};  // valid when whole
    std::string reason;        // the system's words for an unreadable file
};

// One file of a commit: its name in the working directory and its new bytes.
struct file_write {
    std::string name;
    std::string bytes;
};
// How a commit went: done, with each new file's identity in order; else the system's reason,
// and the folder still holds every file as it was before the commit or every file as after.
struct file_commit {
    bool done = false;
    std::vector<file_identity> identities;
    std::string reason;
};

// Reads at most capacity bytes of a regular file into buffer, without following a FIFO's wait.
file_read fs_read(const char* name, char* buffer, size_t capacity);
// The identity of the file at name, without following a link; false when there is none.
bool fs_identity(const char* name, file_identity& identity);
// Replaces every named file by its bytes as one change and makes it durable: after a crash at
// any instant the folder holds all of the old files or all of the new ones. A symbolic link at
// a name is replaced, not followed. Only world file names (world/file_names.h) are taken.
file_commit fs_commit(const std::vector<file_write>& files);
// fs_commit in two halves, for a system that stores in the background (the browser's IndexedDB
// transaction): fs_commit_begin hands the files over and may return before they are durable,
// fs_commit_end waits until they are and tells how the commit went. Elsewhere begin makes the
// whole commit: it returns true when the commit is over, and end then only tells how it went.
// Nothing else of the store may be called between the two.
bool fs_commit_begin(const std::vector<file_write>& files);
file_commit fs_commit_end();
// The game may read the file at name soon: a store whose reads wait for the system (the browser's
// IndexedDB) starts fetching it now, in the background, so that the read finds it at once; the
// desktop's does nothing. A read answers the same either way.
void fs_look_ahead(const char* name);
// Before the game reads any world file: finishes or discards what a crash left of a commit, and
// removes the store's stale temporaries, without reading the folder's listing. A damaged
// leftover is discarded with a line on stderr, never overwriting a world file with it.
void fs_recover();

// --- the kit's own, over the file store (kit/world_files.cpp) ---

// Reads a world file through fs_read, watched when a watch is set.
file_read read_world_file(const char* name, char* buffer, size_t capacity);
// What a recording or a replay does around every world file read: a replay lays the recorded
// file into the folder before it (or answers for a file it cannot make: true, with the answer in
// `read`), a recording keeps the first read of each name.
struct file_read_watch {
    bool (*before)(const char* name, file_read& read) = nullptr;
    void (*after)(const char* name, const file_read& read, const char* bytes) = nullptr;
};
void watch_world_file_reads(const file_read_watch& watch);

// --- an import (velmora --import; docs/FILES.md, A world as a zip) ---

// The steps of an import into the working directory: a fresh folder for its files, each world
// file written into it, then the decision, which flushes them all and after which
// fs_finish_import puts them in place of the old world; or the folder dropped. Each gives the
// system's reason when it fails. The desktop's only.
std::string fs_begin_import();
std::string fs_import_file(const std::string& name, const std::string& bytes);
std::string fs_decide_import();
void fs_drop_import();
// Finishes an import a crash left decided (its files in place of the old world's, the old
// journals gone) and removes one it left undecided; the reason when it cannot. Whatever takes the
// folder calls it first, a game's start too. Nothing in the browser, whose import is one
// transaction (kit/default/finish_import.cpp).
std::string fs_finish_import();

// --- the command line's question ---

// The standard input is a terminal, where the player can be asked.
bool stdin_is_terminal();

// --- the player's language ---

// The player's language as the system names it: on Linux the locale of messages (the first of
// LC_ALL, LC_MESSAGES and LANG that is set, "zh_CN.UTF-8"), on Windows the user's language of
// the system's own words ("zh-CN"), in the browser the page's language ("zh" or "en"); empty
// when the system names none. Optional: by default (kit/default/system_language.cpp) none.
std::string system_language();

// --- one game per folder ---

// Takes the advisory lock of the working directory for the life of the process; false when
// another game holds it (true when the folder cannot be locked at all).
bool lock_working_directory();

}  // namespace kit
