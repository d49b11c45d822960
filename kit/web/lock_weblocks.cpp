// lock_weblocks.cpp: one game per browser profile, through the Web Locks API. The lock is asked
// for without waiting; the tab that gets it keeps it until it closes, and a tab that does not get
// it leaves the game unstarted and the page to say why.
#include <emscripten.h>

#include "kit/system_files.h"

namespace kit {

// 1 when this tab holds the world's lock (or the browser has no Web Locks: nothing to lock
// against, and the game can still run). When another tab holds it, the game does not start here:
// the page says so (world.js's Module.otherTabPlays, handed a promise of the lock coming free,
// when it offers to play here by loading the page again), and this never returns.
// clang-format off
EM_ASYNC_JS(int, take_world_lock, (), {
    if (!navigator.locks) return 1;
    const taken = await new Promise(resolve => {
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
    if (taken) return 1;
    // The page's scripts have run once the document is read (world.js is deferred).
    if (document.readyState === 'loading')
        await new Promise(resolve => addEventListener('DOMContentLoaded', resolve, {once: true}));
    // Free once the other tab has closed; let go at once, for the page loaded again to take.
    const freed = navigator.locks.request('velmora-world', () => {});
    if (Module.otherTabPlays) Module.otherTabPlays(freed);
    await new Promise(() => {});
});
// clang-format on

bool lock_working_directory() {
    static bool held = false;
    if (!held) held = take_world_lock() != 0;
    return held;
}

}  // namespace kit
