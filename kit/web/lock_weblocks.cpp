// lock_weblocks.cpp: one game per browser profile, through the Web Locks API. The lock is asked
// for without waiting; the tab that gets it keeps it until it closes.
#include <emscripten.h>

#include "kit/folder.h"

namespace kit {

// 1 when this tab holds the world's lock (or the browser has no Web Locks: nothing to lock
// against, and the game can still run), 0 when another tab holds it.
// clang-format off
EM_ASYNC_JS(int, take_world_lock, (), {
    if (!navigator.locks) return 1;
    return await new Promise(resolve => {
        navigator.locks
            .request('velmora-world', {ifAvailable: true}, lock => {
                if (!lock) {
                    resolve(0);
                    return null;
                }
                globalThis.velmoraWorldHeld = true;  // the page's world buttons may touch it
                resolve(1);
                return new Promise(() => {});  // held for the life of the page
            })
            .catch(() => resolve(1));
    });
});
// clang-format on

bool lock_working_directory() {
    static bool held = false;
    if (!held) held = take_world_lock() != 0;
    return held;
}

}  // namespace kit
