// store_idbfs.cpp: the browser's world folder lives in emscripten's file system, mounted on
// IndexedDB (IDBFS). A commit replaces its files there and copies the changes to IndexedDB in one
// transaction: a tab closed in the middle leaves the stored world as it was before the commit or
// after it. The game waits for the transaction to end (the page keeps running meanwhile), so one
// commit's never overlaps the next.
#include <emscripten.h>

#include <cstdlib>
#include <string>

#include "kit/platform.h"
#include "kit/store_system.h"

namespace kit {

// The one temporary of the browser's commits: nothing of it reaches IndexedDB but its rename.
constexpr const char* web_temporary = ".velmora-web.tmp";

// Resolves to 0 when the folder's changes are stored in IndexedDB in one transaction (or there
// were none), else to a malloc'd string with the browser's reason: the page's storeWorld
// (start.js).
// clang-format off
EM_ASYNC_JS(char*, idbfs_sync, (), {
    const reason = await Module.storeWorld();
    return reason ? allocateUTF8(reason) : 0;
});
// clang-format on

static std::string store_world() {
    char* error = idbfs_sync();
    if (error == nullptr) return {};
    std::string reason = error;
    std::free(error);
    return reason;
}

file_commit fs_commit(const std::vector<file_write>& files) {
    file_commit result;
    result.reason = refusal_of(files);
    if (!result.reason.empty()) return result;
    for (const file_write& file : files) {
        result.reason = store_write_new(web_temporary, file.bytes, false);
        if (result.reason.empty()) result.reason = store_move(web_temporary, file.name.c_str());
        if (!result.reason.empty()) {
            store_remove(web_temporary);
            return result;
        }
        file_identity identity{};
        fs_identity(file.name.c_str(), identity);
        result.identities.push_back(identity);
    }
    result.reason = store_world();
    result.done = result.reason.empty();
    return result;
}

// IndexedDB keeps a commit whole; only a temporary of a commit cut short may be in the folder.
void fs_recover() {
    store_remove(web_temporary);
}

}  // namespace kit
