// system_store.h: the few file calls a desktop system gives the commit journal
// (kit/store_journal.cpp), part of the list in kit/system.h: POSIX in kit/linux/store_posix.cpp,
// Win32 in kit/windows/store_win32.cpp. The browser's store takes refusal_of alone.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "kit/system_files.h"

namespace kit {

// Where a commit writes its k-th new file (k = 0, 1, ...) before it is moved into place: a name
// the start can derive, to remove what a crash left without reading a listing.
std::string store_temporary_name(size_t k);
// Makes a new regular file at name holding bytes, in place of whatever file or link is there,
// flushed to disk when `flush` says so. Empty on success, else the system's reason.
std::string store_write_new(const char* name, std::string_view bytes, bool flush);
// Writes bytes over the regular file at name in place, or makes it, and flushes them to disk.
// created says whether the name is new: its entry is durable only after the folder's flush.
std::string store_overwrite(const char* name, std::string_view bytes, bool& created);
// Puts the file at from in place of whatever is at to (on Windows, written through to disk).
std::string store_move(const char* from, const char* to);
// Makes the folder's new names durable (nothing on Windows, whose moves are written through).
std::string store_flush_folder();
// Flushes the bytes of the regular file at name to disk; empty too when there is none, or it
// cannot be opened.
std::string store_flush_file(const char* name);
// Flushes the named files of the folder, each written by store_write_new without a flush, and
// the folder's names (on Linux one syncfs of the file system; on Windows each file).
std::string store_flush_all(const char* folder, const std::vector<std::string>& names);
// Removes the regular file at name; false when there was none, or it would not go.
bool store_remove(const char* name);
// Why a commit of these files is refused (one is not a world file); empty when it is not.
std::string refusal_of(const std::vector<file_write>& files);

}  // namespace kit
