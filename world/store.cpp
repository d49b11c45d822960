// store.cpp: crash-safe replacement of world files, the memory that skips unchanged ones, and
// the record of failed saves, over the system's file store (kit/platform.h).
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "world/internal.h"
#include "world/world.h"

namespace {

// The bytes we last read from or wrote to a file name, and the file that held them.
struct remembered_file {
    std::string name;
    std::string bytes;
    file_identity identity;
};

// Enough for the nine slots and the progress file, with room for a reload's new names.
constexpr size_t remembered_limit = 32;

std::vector<remembered_file> remembered;
// A rename happened since the last flush of the directory.
bool directory_dirty = false;
// Save batches open now; while any is, a flush asked for waits for the outermost end.
int open_save_batches = 0;
// A flush was asked for inside the open batch.
bool flush_asked_in_batch = false;
// One read buffer for every world file: one byte more than the largest file we take whole.
char read_buffer[store_max_file_size + 1];
// The first write that failed since the game last asked.
std::optional<save_failure> first_failure;

constexpr std::string_view temporary_prefix = ".velmora-";
constexpr std::string_view temporary_suffix = ".tmp";
constexpr size_t temporary_hex_digits = 16;

}  // namespace

static remembered_file* find_remembered(std::string_view name) {
    for (remembered_file& entry : remembered) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

static void forget(std::string_view name) {
    std::erase_if(remembered, [&](const remembered_file& entry) { return entry.name == name; });
}

static void remember(std::string_view name, std::string_view bytes, const file_identity& identity) {
    remembered_file* entry = find_remembered(name);
    if (entry == nullptr) {
        if (remembered.size() >= remembered_limit) {
            remembered.erase(remembered.begin());
        }
        entry = &remembered.emplace_back();
        entry->name = name;
    }
    entry->bytes = bytes;
    entry->identity = identity;
}

static void note_failure(std::string_view name, const std::string& reason) {
    if (!first_failure) {
        first_failure = save_failure{std::string(name), reason};
    }
}

store_reading store_read(const char* name) {
    const kit::file_read file = kit::read_world_file(name, read_buffer, sizeof read_buffer);
    store_reading reading;
    reading.outcome = file.outcome;
    reading.reason = file.reason;
    if (file.outcome != read_outcome::read) {
        forget(name);
        return reading;
    }
    if (file.size > store_max_file_size) {
        // Not a file of ours: taken as missing, so the block is generated and saved over it.
        forget(name);
        reading.outcome = read_outcome::missing;
        return reading;
    }
    reading.bytes = std::string_view(read_buffer, file.size);
    if (file.whole) {
        remember(name, reading.bytes, file.identity);
    } else {
        forget(name);  // changed under us: whatever we know of it is unsure
    }
    return reading;
}

// A fresh name in our own pattern; creation with O_EXCL settles the rare clash.
static std::string temporary_name() {
    static uint64_t counter = 0;
    char hex[temporary_hex_digits + 1];
    std::snprintf(hex, sizeof hex, "%016llx",
                  static_cast<unsigned long long>(kit::fs_random() ^ ++counter));
    return std::string(temporary_prefix) + hex + std::string(temporary_suffix);
}

void store_write(const char* name, std::string_view bytes) {
    if (const remembered_file* known = find_remembered(name);
        known != nullptr && known->bytes == bytes) {
        file_identity identity{};
        if (kit::fs_identity(name, identity) && identity == known->identity) {
            return;
        }
    }
    kit::file_replace replaced;
    for (int attempt = 0; attempt < 8; ++attempt) {
        replaced = kit::fs_replace(name, temporary_name().c_str(), bytes);
        if (!replaced.name_taken) {
            break;
        }
    }
    if (replaced.done) {
        remember(name, bytes, replaced.identity);
        directory_dirty = true;
    } else {
        forget(name);  // leaves the file due for the next save
        note_failure(name, replaced.reason);
    }
}

void store_keep_only(const std::string_view* names, int count) {
    std::erase_if(remembered, [&](const remembered_file& entry) {
        for (int k = 0; k < count; ++k) {
            if (entry.name == names[k]) {
                return false;
            }
        }
        return true;
    });
}

void flush_saves() {
    if (open_save_batches > 0) {
        flush_asked_in_batch = true;
        return;
    }
    if (!directory_dirty) {
        return;
    }
    const std::string reason = kit::fs_flush_directory();
    if (reason.empty()) {
        directory_dirty = false;
    } else {
        note_failure(".", reason);
    }
}

void begin_save_batch() {
    ++open_save_batches;
}

void end_save_batch() {
    if (open_save_batches == 0 || --open_save_batches > 0) {
        return;
    }
    // Only a batch whose saves asked for a flush makes one: a frame without a command leaves a
    // flush that failed earlier to the next command's, which reports it.
    if (flush_asked_in_batch) {
        flush_asked_in_batch = false;
        flush_saves();
    }
}

std::optional<save_failure> take_save_failure() {
    std::optional<save_failure> failure = std::move(first_failure);
    first_failure.reset();
    return failure;
}

bool is_temporary_name(std::string_view name) {
    if (name.size() != temporary_prefix.size() + temporary_hex_digits + temporary_suffix.size() ||
        !name.starts_with(temporary_prefix) || !name.ends_with(temporary_suffix)) {
        return false;
    }
    for (const char c : name.substr(temporary_prefix.size(), temporary_hex_digits)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

void remove_stale_temporaries() {
    kit::fs_remove_temporaries(is_temporary_name);
}

void forget_saved_files() {
    remembered.clear();
    first_failure.reset();
    open_save_batches = 0;
    flush_asked_in_batch = false;
}
