// The page's part of the game's start. Linked after emscripten's runtime, so that the font is
// asked for and the world's database opened as soon as the browser has read the script, while
// the wasm is still being compiled. Once the wasm is ready (the file system can hold files
// then): the world's folder on IndexedDB, read back whole, as the working directory, and the
// font beside the game. The game's main starts when both are there.
const velmoraFont = fetch('velmora-font.ttf').then(response => {
    if (!response.ok) throw new Error(`${response.status} ${response.statusText}`);
    return response.arrayBuffer();
});
IDBFS.getDB('/world', () => {});  // kept open for the read below
addOnPreRun(() => {
    FS.mkdir('/world');
    FS.mount(IDBFS, {}, '/world');
    FS.chdir('/world');
    addRunDependency('velmora-world');
    FS.syncfs(true, err => {
        if (err) console.error('velmora: the stored world cannot be read: ' + err);
        removeRunDependency('velmora-world');
    });
    addRunDependency('velmora-font');
    velmoraFont.then(bytes => FS.writeFile('/velmora-font.ttf', new Uint8Array(bytes)))
        .catch(err => console.error('velmora: the font cannot be read: ' + err))
        .finally(() => removeRunDependency('velmora-font'));
});

// Stores the world folder's changes since the last store (files written, files gone) in one
// IndexedDB transaction, in IDBFS's own records, so that the start above reads them back; a
// promise of null when stored (or when nothing changed), else of the browser's reason. The game's
// save batches end here, and so does an import. IDBFS's own sync is not used for this: it listens
// for a transaction's errors but not for its abort, and a browser that refuses the commit (the
// quota is full, the disk is) aborts it, so that sync would never call back.
Module.storeWorld = () => new Promise(resolve => {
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
                    return !there ||
                        there.timestamp.getTime() != local.entries[path].timestamp.getTime();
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
