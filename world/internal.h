// internal.h: what the world's files share among themselves: the crash-safe store and helpers.
#pragma once

#include <cstdint>
#include <string_view>

// Reads a whole world file. False when it cannot be opened: missing, unreadable, not a regular
// file, or larger than store_max_file_size. The bytes stay valid until the next store_read.
bool store_read(const char* name, std::string_view& bytes);
// Replaces a world file by bytes through a flushed temporary file and a rename, unless the file
// still holds exactly these bytes from our last read or write. Failures are silent; the file is
// then written again at the next call.
void store_write(const char* name, std::string_view bytes);
// Drops what the store remembers of every file but these (the nine slots and the progress file).
void store_keep_only(const std::string_view* names, int count);

// World files larger than this count as files that cannot be opened.
constexpr long store_max_file_size = 64 * 1024;

// a + b, held at the int64 limits instead of overflowing.
int64_t saturating_add(int64_t a, int64_t b);
// Tells the store which files the current cell window and progress belong to; it forgets others.
void keep_window_files();
