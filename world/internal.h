// internal.h: what the world's files share among themselves: the crash-safe store and helpers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/system_files.h"

using kit::file_identity;
using kit::read_outcome;
using kit::text_line_end;

// A world file as read: its bytes (valid until the next store_read) when outcome is read, the
// system's reason when it is unreadable.
struct store_reading {
    read_outcome outcome = read_outcome::missing;
    std::string_view bytes;
    std::string reason;
};

// Reads a world file. A file larger than store_max_file_size counts as missing.
store_reading store_read(const char* name);
// Replaces a world file by bytes at the end of the save batch (or the next flush_saves outside
// one), unless the file still holds exactly these bytes from our last read or write. A failed
// commit is kept for take_save_failure, and every file of it is written again at the next call.
void store_write(const char* name, std::string_view bytes);
// Drops what the store remembers of every file but these (the nine slots and the progress file).
void store_keep_only(const std::string_view* names, int count);

// World files larger than this are not ours.
constexpr size_t store_max_file_size = 64 * 1024;

// a + b, held at the int64 limits instead of overflowing.
int64_t saturating_add(int64_t a, int64_t b);
// Tells the store which files the current cell window and progress belong to; it forgets others.
void keep_window_files();
// Asks the store to fetch ahead the blocks around the window, which a shift by one block brings in.
void look_ahead_around_window();
// The file at name may be read soon (kit::fs_look_ahead).
void store_look_ahead(const char* name);
// Forgets what the store knows of the files on disk, so every next save writes, and any failed
// save not yet reported.
void forget_saved_files();
// Lets go of every held block slot and of a held progress file.
void release_held_files();
// Lets go of every held block slot.
void release_held_blocks();
