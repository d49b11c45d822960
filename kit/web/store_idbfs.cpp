// store_idbfs.cpp: the browser's world folder lives in emscripten's file system, mounted on
// IndexedDB (IDBFS). The POSIX store writes and renames there; the directory flush that ends each
// batch of saves copies the changes to IndexedDB in one transaction: a tab closed in the middle
// leaves the stored world as it was before the batch or after it. The game waits for the
// transaction to end (the page keeps running meanwhile), so one batch's never overlaps the next.
#include <emscripten.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "kit/platform.h"

namespace kit {

// Resolves to 0 when the folder's changes are stored in IndexedDB in one transaction (or there
// were none), else to a malloc'd string with the browser's reason: the page's storeWorld
// (start.js).
// clang-format off
EM_ASYNC_JS(char*, idbfs_sync, (), {
    const reason = await Module.storeWorld();
    return reason ? allocateUTF8(reason) : 0;
});
// clang-format on

std::string fs_flush_directory() {
    char* error = idbfs_sync();
    if (error == nullptr) return {};
    std::string reason = error;
    std::free(error);
    return reason;
}

// Random bits for temporary names: the browser's crypto.getRandomValues, through getentropy.
uint64_t fs_random() {
    uint64_t random = 0;
    if (getentropy(&random, sizeof random) != 0)
        random = static_cast<uint64_t>(emscripten_get_now() * 1000.0) * 0x9E3779B97F4A7C15u;
    return random;
}

}  // namespace kit
