// fuzz_dir.h: moves a fuzz target into a private working directory, where the game's files live.
#pragma once

#include <cstddef>
#include <cstdint>

// Creates a fresh directory (in /dev/shm when there is one) and makes it the working directory.
void enter_private_directory();
// Replaces the file `name` in the working directory with the given bytes.
void write_whole_file(const char* name, const uint8_t* data, size_t size);
