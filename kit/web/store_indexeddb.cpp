// store_indexeddb.cpp: the browser's world files are records of its own IndexedDB database, one
// per file, keyed by the file's name (site/world_store.js). A commit (a save batch's files) is
// one readwrite transaction, strict (it completes once the data is on disk), that puts exactly
// those files: a tab closed or a browser killed in the middle leaves the world as it was before
// the commit or after it. A read fetches the one record it names the first
// time (or ahead of it: the blocks around the window, which the next shift brings in), and the
// page keeps the window's files for the reads that follow. The game waits for each
// transaction or fetch (the page keeps running meanwhile), so a batch never overlaps the next; a
// command's transaction is waited for once the frame that shows the command is on screen.
#include <emscripten.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "kit/system_files.h"
#include "kit/system_store.h"

namespace kit {

namespace {

// What the page's store answers for a read it can serve at once.
constexpr int not_known = -1;  // neither waiting nor kept: the record must be fetched
constexpr int no_record = -2;  // known to be missing

}  // namespace

// The file's size (bytes copied: at most capacity) and its stamp, when the page keeps the file;
// no_record or not_known otherwise.
// clang-format off
EM_JS(int, store_read_held, (const char* name, char* buffer, int capacity, double* stamp), {
    return Module.worldStore.readHeld(UTF8ToString(name), buffer, capacity, stamp);
});

// Fetches the one record into the page's keep: 0 when there, else a malloc'd string with the
// browser's reason.
EM_ASYNC_JS(char*, store_fetch, (const char* name), {
    const reason = await Module.worldStore.fetch(UTF8ToString(name));
    return reason ? allocateUTF8(reason) : 0;
});

// Starts fetching the record into the page's keep, unless the page holds it or fetches it already.
EM_JS(void, store_look_ahead, (const char* name), {
    Module.worldStore.lookAhead(UTF8ToString(name));
});

// Holds the file's new bytes for the commit's transaction; the stamp of the new file.
EM_JS(double, store_hold, (const char* name, const char* bytes, int size), {
    return Module.worldStore.hold(UTF8ToString(name), HEAPU8.slice(bytes, bytes + size));
});

// The stamp of the file held under the name, or -1 when the page holds none.
EM_JS(double, store_stamp, (const char* name), {
    return Module.worldStore.stamp(UTF8ToString(name));
});

// Starts storing the held files in one strict transaction (its writes are made now, in order
// after every earlier one); the page's wait for an event also ends once it is done
// (events_web.cpp).
EM_JS(void, store_commit_begin, (), {
    Module.commitInFlight = Module.worldStore.commit();
});

// Waits for the transaction begun: 0 when stored, else a malloc'd string with the browser's reason
// (the held files are then dropped: the game writes them all again).
EM_ASYNC_JS(char*, store_commit_end, (), {
    const reason = await Module.commitInFlight;
    Module.commitInFlight = null;
    return reason ? allocateUTF8(reason) : 0;
});
// clang-format on

static file_identity identity_of(double stamp, size_t size) {
    return {{static_cast<uint64_t>(stamp), static_cast<uint64_t>(size), 0, 0, 0}};
}

static std::string taken_reason(char* reason) {
    std::string words = reason;
    std::free(reason);
    return words;
}

file_read fs_read(const char* name, char* buffer, size_t capacity) {
    file_read result;
    double stamp = 0;
    const int room = static_cast<int>(capacity);
    int size = store_read_held(name, buffer, room, &stamp);
    if (size == not_known) {
        if (char* reason = store_fetch(name)) {
            result.outcome = read_outcome::unreadable;
            result.reason = taken_reason(reason);
            return result;
        }
        size = store_read_held(name, buffer, room, &stamp);
    }
    if (size < 0) return result;  // no such file
    result.outcome = read_outcome::read;
    result.size = std::min(static_cast<size_t>(size), capacity);
    result.whole = static_cast<size_t>(size) < capacity;
    result.identity = identity_of(stamp, static_cast<size_t>(size));
    return result;
}

bool fs_identity(const char* name, file_identity& identity) {
    const double stamp = store_stamp(name);
    if (stamp < 0) return false;  // not kept: the store writes it again, which costs a record
    double ignored = 0;
    const int size = store_read_held(name, nullptr, 0, &ignored);
    if (size < 0) return false;
    identity = identity_of(stamp, static_cast<size_t>(size));
    return true;
}

void fs_look_ahead(const char* name) {
    store_look_ahead(name);
}

namespace {

// The commit begun and not yet ended: its refusal, or each file's size and new stamp.
struct begun_commit {
    bool in_flight = false;
    std::string refusal;
    std::vector<size_t> sizes;
    std::vector<double> stamps;
};
begun_commit begun;

}  // namespace

// Every file of the commit is put in one strict transaction, nothing else: no temporary, no
// listing of the folder or of the database. The transaction runs while the game goes on, until
// fs_commit_end.
bool fs_commit_begin(const std::vector<file_write>& files) {
    begun = {};
    begun.refusal = refusal_of(files);
    if (!begun.refusal.empty()) return true;
    for (const file_write& file : files) {
        begun.sizes.push_back(file.bytes.size());
        begun.stamps.push_back(
            store_hold(file.name.c_str(), file.bytes.data(), static_cast<int>(file.bytes.size())));
    }
    store_commit_begin();
    begun.in_flight = true;
    return false;
}

file_commit fs_commit_end() {
    file_commit result;
    result.reason = std::move(begun.refusal);
    if (!begun.in_flight) return result;
    begun.in_flight = false;
    if (char* reason = store_commit_end()) {
        result.reason = taken_reason(reason);
        return result;
    }
    for (size_t k = 0; k < begun.sizes.size(); ++k)
        result.identities.push_back(identity_of(begun.stamps[k], begun.sizes[k]));
    result.done = true;
    return result;
}

file_commit fs_commit(const std::vector<file_write>& files) {
    fs_commit_begin(files);
    return fs_commit_end();
}

// A transaction is stored whole or not at all, and a commit leaves no temporaries: nothing of a
// crash to finish. (An import the page left unfinished is cleared when the page opens the
// database: world_store.js.)
void fs_recover() {}

}  // namespace kit
