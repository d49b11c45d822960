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

// Stores the folder's changes since the last sync (files written, files gone) in one IndexedDB
// transaction, in IDBFS's own records, so that the page's start reads them back as IDBFS does.
// IDBFS's own sync is not used for this: it listens for a transaction's errors but not for its
// abort, and a browser that refuses the commit (the quota is full, the disk is) aborts it, so the
// sync would never call back and the game would wait for ever. Resolves to 0 when the
// transaction completed (or there was nothing to store), else to a malloc'd string with the
// browser's reason.
// clang-format off
EM_ASYNC_JS(char*, idbfs_sync, (), {
    const reason = await new Promise(resolve => {
        const fail = error => resolve(String(error && error.name
            ? error.name + ': ' + error.message : error || 'the browser gave no reason'));
        try {
            const mount = FS.lookupPath('/world').node.mount;
            IDBFS.getLocalSet(mount, (error, local) => {
                if (error) return fail(error);
                IDBFS.getRemoteSet(mount, (error, stored) => {
                    if (error) return fail(error);
                    const changed = Object.keys(local.entries).filter(path => {
                        const there = stored.entries[path];
                        return !there || there.timestamp.getTime() !=
                            local.entries[path].timestamp.getTime();
                    }).sort();
                    const gone = Object.keys(stored.entries).filter(path => !local.entries[path]);
                    if (changed.length == 0 && gone.length == 0) return resolve(null);
                    try {
                        const write = stored.db.transaction([IDBFS.DB_STORE_NAME], 'readwrite');
                        const records = write.objectStore(IDBFS.DB_STORE_NAME);
                        write.oncomplete = () => resolve(null);
                        write.onabort = () => fail(write.error || 'the transaction was abandoned');
                        try {
                            // Folders before the files in them; files before their folders go.
                            for (const path of changed) {
                                IDBFS.loadLocalEntry(path, (error, entry) => {
                                    if (error) throw error;
                                    records.put(entry, path);
                                });
                            }
                            for (const path of gone.sort().reverse()) records.delete(path);
                        } catch (error) {
                            write.abort();  // nothing of the batch is stored
                        }
                    } catch (error) {
                        fail(error);
                    }
                });
            });
        } catch (error) {
            fail(error);
        }
    });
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
