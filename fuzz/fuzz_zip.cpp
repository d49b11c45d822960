// fuzz_zip.cpp: libFuzzer target for the check of an imported zip (read_world_zip on arbitrary
// bytes): whatever the bytes, only world files of at most largest_world_file bytes are taken, an
// accepted zip holds at least one, and every name taken stays inside the world's folder.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_dir.h"
#include "game/world_zip.h"
#include "kit/system_files.h"
#include "world/file_names.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    enter_private_directory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    write_whole_file("world.zip", data, size);
    uint64_t taken = 0;
    const world_zip_read read =
        read_world_zip("world.zip", [&](const std::string& name, const std::string& bytes) {
            if (!is_world_file_name(name) || bytes.size() > largest_world_file) std::abort();
            ++taken;
            return std::string();
        });
    if (read.refused.empty() ? taken == 0 || read.files != taken : read.files > taken) std::abort();
    // The name check alone, on the bytes as one name: a name taken is a world file's, no path.
    zip_layout layout;
    const zip_entry_name judged =
        judge_zip_entry_name(std::string_view(reinterpret_cast<const char*>(data), size), layout);
    if (judged.kind == zip_entry_kind::world_file && !is_world_file_name(judged.name)) std::abort();
    return 0;
}
