// store.cpp: a save batch's world files kept until its end and committed as one change, the memory
// that skips unchanged ones, and the record of failed saves, over the system's file store
// (kit/system_files.h).
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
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
// The files written since the last commit, in the order of their first write; each name once.
std::vector<kit::file_write> pending;
// Save batches open now; while any is, a commit waits for the outermost end.
int open_save_batches = 0;
// One read buffer for every world file: one byte more than the largest file we take whole.
char read_buffer[store_max_file_size + 1];
// The first write that failed since the game last asked.
std::optional<save_failure> first_failure;
// The files of the commit begun and not yet ended (the browser's runs in the background).
std::vector<kit::file_write> in_flight;
bool commit_in_flight = false;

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

static kit::file_write* find_pending(std::string_view name) {
    for (kit::file_write& file : pending) {
        if (file.name == name) {
            return &file;
        }
    }
    return nullptr;
}

store_reading store_read(const char* name) {
    finish_saves();
    store_reading reading;
    // A block shift saves the old slots and then loads the new ones, reading some of them back.
    if (const kit::file_write* file = find_pending(name); file != nullptr) {
        // As a file on disk: larger than any file of ours, it counts as missing.
        if (file->bytes.size() > store_max_file_size) {
            return reading;
        }
        reading.outcome = read_outcome::read;
        std::copy(file->bytes.begin(), file->bytes.end(), read_buffer);
        reading.bytes = std::string_view(read_buffer, file->bytes.size());
        return reading;
    }
    const kit::file_read file = kit::read_world_file(name, read_buffer, sizeof read_buffer);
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

// Waits for the commit in flight, if any, and takes how it went. Every call of the store does
// this first: nothing is read, written or committed before the last commit is durable.
void finish_saves() {
    if (!commit_in_flight) {
        return;
    }
    commit_in_flight = false;
    const kit::file_commit commit = kit::fs_commit_end();
    for (size_t k = 0; k < in_flight.size(); ++k) {
        if (commit.done) {
            remember(in_flight[k].name, in_flight[k].bytes, commit.identities[k]);
        } else {
            forget(in_flight[k].name);  // every file of the batch is due for the next save
        }
    }
    if (!commit.done) {
        note_failure(in_flight.front().name, commit.reason);
    }
    in_flight.clear();
}

bool saves_in_flight() {
    return commit_in_flight;
}

// Hands the pending files to the system as one commit, and waits for it unless told not to.
static void commit_pending(bool wait = true) {
    finish_saves();
    if (pending.empty()) {
        return;
    }
    const bool over = kit::fs_commit_begin(pending);
    in_flight = std::move(pending);
    pending.clear();
    commit_in_flight = true;
    if (wait || over) {
        finish_saves();
    }
}

void store_write(const char* name, std::string_view bytes) {
    finish_saves();
    if (kit::file_write* file = find_pending(name); file != nullptr) {
        file->bytes = bytes;
        return;
    }
    if (const remembered_file* known = find_remembered(name);
        known != nullptr && known->bytes == bytes) {
        file_identity identity{};
        if (kit::fs_identity(name, identity) && identity == known->identity) {
            return;
        }
    }
    pending.push_back({std::string(name), std::string(bytes)});
    if (open_save_batches == 0) {
        commit_pending();  // a write outside any batch is a commit of its own
    }
}

void store_look_ahead(const char* name) {
    finish_saves();
    kit::fs_look_ahead(name);
}

void store_keep_only(const std::string_view* names, int count) {
    finish_saves();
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
    if (open_save_batches == 0) {
        commit_pending();
    }
}

void begin_save_batch() {
    finish_saves();
    ++open_save_batches;
}

void end_save_batch() {
    if (open_save_batches == 0 || --open_save_batches > 0) {
        return;
    }
    commit_pending();
}

void end_save_batch_in_background() {
    if (open_save_batches == 0 || --open_save_batches > 0) {
        return;
    }
    commit_pending(false);
}

std::optional<save_failure> take_save_failure() {
    finish_saves();
    std::optional<save_failure> failure = std::move(first_failure);
    first_failure.reset();
    return failure;
}

void recover_world_folder() {
    kit::fs_recover();
}

void forget_saved_files() {
    finish_saves();
    remembered.clear();
    first_failure.reset();
    pending.clear();
    open_save_batches = 0;
}
