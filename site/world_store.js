// world_store.js: the world's files in the page's own IndexedDB database, one record per file
// keyed by its name, its value the file's bytes (the bytes the desktop game keeps in its folder).
// The game (kit/web/store_indexeddb.cpp) reads a record when it first asks for it, and stores a
// commit (a save batch's files) in one strict readwrite transaction of exactly those files:
// nothing scans the folder or the database, so a command costs the same in a world of any size.
// Export and Import (world.js) go through here too. Linked after emscripten's runtime, before
// start.js, which opens it.
Module.worldStore = (() => {
    const databaseName = 'velmora-world';
    const filesStore = 'files';        // name -> Uint8Array: the world
    const incomingStore = 'incoming';  // an import being read, before it replaces the world
    const aboutStore = 'about';        // 'format' -> 1 once the old store's world is brought over;
                                       // 'staging' -> 1 while the incoming store holds anything
    // The world's own files: the progress file and block files named by two whole numbers.
    const worldName = /^(data\.kx_ini|-?[0-9]{1,20},-?[0-9]{1,20}\.kx_block)$/;
    const progressName = 'data.kx_ini';
    // The old build's store: emscripten's IDBFS on the folder /world (a record per path,
    // {timestamp, mode, contents}).
    const oldDatabase = '/world', oldStore = 'FILE_DATA', oldPrefix = '/world/';
    // Set once a world has been stored here: a world that then vanishes is not a first visit.
    const storedMarker = 'velmora-world-stored';
    // Enough for the nine blocks of the window, the progress file, the ring of blocks around the
    // window that the game fetches ahead and a move's new blocks, a few commands over: the game's
    // own window, not the world.
    const keepLimit = 128;
    const copyBatch = 2000;  // records per step of a copy (the old world, an import)

    let database = null;
    let openError = null;
    let replaced = false;  // by an import: the page starts again, and the game stores nothing more
    let nextStamp = 1;
    const batch = new Map();    // name -> {bytes, stamp}: the commit on its way
    const kept = new Map();     // name -> {bytes (null: no record), stamp}, oldest first
    const listeners = {stored: []};

    const reasonOf = error => String(error && error.name ? error.name + ': ' + error.message
                                                         : error || 'the browser gave no reason');
    const done = request => new Promise((resolve, reject) => {
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error);
    });
    const finished = transaction => new Promise((resolve, reject) => {
        transaction.oncomplete = () => resolve();
        transaction.onabort = () => reject(transaction.error || 'the transaction was abandoned');
        transaction.onerror = () => {};  // the abort that follows says it
    });

    function keep(name, bytes, stamp) {
        kept.delete(name);
        kept.set(name, {bytes, stamp});
        while (kept.size > keepLimit) kept.delete(kept.keys().next().value);
    }

    // What the page holds of the name: the commit's new bytes on their way, or the kept record.
    function held(name) {
        if (batch.has(name)) return batch.get(name);
        return kept.has(name) ? kept.get(name) : undefined;
    }

    function readHeld(name, buffer, capacity, stampAt) {
        const entry = held(name);
        if (entry === undefined) return -1;
        if (entry.bytes === null) return -2;
        if (buffer) HEAPU8.set(entry.bytes.subarray(0, capacity), buffer);
        HEAPF64[stampAt >> 3] = entry.stamp;
        return entry.bytes.length;
    }

    async function fetch(name) {
        if (!database) return openError || 'the world\'s database is not open';
        try {
            const read = database.transaction(filesStore, 'readonly').objectStore(filesStore);
            const bytes = await done(read.get(name));
            if (held(name) === undefined)
                keep(name, bytes === undefined ? null : new Uint8Array(bytes), nextStamp++);
            return null;
        } catch (error) {
            return reasonOf(error);
        }
    }

    // The game's next reads, fetched ahead of them (a read already on its way is not asked again).
    const fetching = new Set();
    function lookAhead(name) {
        if (held(name) !== undefined || fetching.has(name)) return;
        fetching.add(name);
        fetch(name).then(() => fetching.delete(name));
    }

    function hold(name, bytes) {
        const stamp = nextStamp++;
        batch.set(name, {bytes, stamp});
        return stamp;
    }

    function stamp(name) {
        const entry = held(name);
        return entry === undefined || entry.bytes === null ? -1 : entry.stamp;
    }

    // Stores the held files in one strict transaction: null when stored, else the browser's reason
    // (the files are then dropped, and what is kept of their names: the game writes them again).
    async function commit() {
        const files = new Map(batch);
        batch.clear();
        if (files.size == 0) return null;
        let reason = null;
        try {
            if (!database) throw openError || 'the world\'s database is not open';
            if (replaced) throw 'the world was replaced by an import';
            const write = database.transaction(filesStore, 'readwrite', {durability: 'strict'});
            const records = write.objectStore(filesStore);
            files.forEach((entry, name) => records.put(entry.bytes, name));
            await finished(write);
        } catch (error) {
            reason = reasonOf(error);
        }
        if (reason) {
            files.forEach((entry, name) => kept.delete(name));
            await reconnect();
            return reason;
        }
        files.forEach((entry, name) => keep(name, entry.bytes, entry.stamp));
        try {
            localStorage.setItem(storedMarker, '1');
        } catch (error) {
            // no other storage: a vanished world then looks like a first visit
        }
        for (const listener of listeners.stored) listener();
        return null;
    }

    // A connection whose write the browser refused may go on refusing (Firefox makes one read-only
    // after a write over the quota): the next commit goes through a new one.
    async function reconnect() {
        if (!database || replaced) return;
        try {
            database.close();
            database = await openDatabase();
        } catch (error) {
            openError = reasonOf(error);
            database = null;
        }
    }

    function openDatabase() {
        return new Promise((resolve, reject) => {
            const request = indexedDB.open(databaseName, 1);
            request.onupgradeneeded = () => {
                const made = request.result;
                for (const name of [filesStore, incomingStore, aboutStore])
                    if (!made.objectStoreNames.contains(name)) made.createObjectStore(name);
            };
            request.onsuccess = () => resolve(request.result);
            request.onerror = () => reject(request.error);
            request.onblocked = () => reject(new Error('another page holds an old version open'));
        });
    }

    // The old store's database, or null when there is none (it is not made by asking).
    function openOldDatabase() {
        return new Promise(resolve => {
            let absent = false;
            const request = indexedDB.open(oldDatabase);
            request.onupgradeneeded = () => {
                absent = true;
                request.transaction.abort();
            };
            request.onsuccess = () => {
                const old = request.result;
                if (absent || !old.objectStoreNames.contains(oldStore)) {
                    old.close();
                    resolve(null);
                } else {
                    resolve(old);
                }
            };
            request.onerror = () => resolve(null);
        });
    }

    // Brings the world of the old store over, a batch of records at a time (the old database is
    // left as it was); marks the database as brought over last, so that a start cut short in the
    // middle copies again. The count of files brought over.
    async function bringOverOldWorld() {
        const old = await openOldDatabase();
        let count = 0;
        if (old) {
            try {
                let after = null;
                for (;;) {
                    const read = old.transaction(oldStore, 'readonly').objectStore(oldStore);
                    const range = after === null ? IDBKeyRange.lowerBound(oldPrefix)
                                                 : IDBKeyRange.lowerBound(after, true);
                    const [keys, values] = await Promise.all([
                        done(read.getAllKeys(range, copyBatch)), done(read.getAll(range, copyBatch))]);
                    if (keys.length == 0) break;
                    after = keys[keys.length - 1];
                    const write = database.transaction(filesStore, 'readwrite',
                                                       {durability: 'strict'});
                    const records = write.objectStore(filesStore);
                    keys.forEach((key, k) => {
                        const path = String(key), entry = values[k];
                        if (!path.startsWith(oldPrefix) || !entry || !entry.contents) return;
                        const name = path.slice(oldPrefix.length);
                        if (!worldName.test(name)) return;
                        records.put(new Uint8Array(entry.contents), name);
                        count += 1;
                    });
                    await finished(write);
                    if (!String(after).startsWith(oldPrefix)) break;
                }
            } finally {
                old.close();
            }
        }
        const mark = database.transaction(aboutStore, 'readwrite', {durability: 'strict'});
        mark.objectStore(aboutStore).put(1, 'format');
        await finished(mark);
        return count;
    }

    // Before the game starts: opens the database, brings the old store's world over the first
    // time, and reads the progress file (the game's first read). Reads nothing else of the world.
    // What the page may tell the player: {vanished, broughtOver}.
    async function open() {
        const found = {vanished: false, broughtOver: 0};
        try {
            database = await openDatabase();
            const read = database.transaction([filesStore, aboutStore, incomingStore], 'readonly');
            // The staging marker, not a count of the incoming store: after an import the store is
            // empty, but a count steps over every record it cleared until the database compacts.
            const [format, progress, staging] = await Promise.all([
                done(read.objectStore(aboutStore).get('format')),
                done(read.objectStore(filesStore).get(progressName)),
                done(read.objectStore(aboutStore).get('staging'))]);
            if (staging !== undefined) await clearIncoming();  // an import left unfinished
            let progressBytes = progress;
            if (format === undefined) {
                found.broughtOver = await bringOverOldWorld();
                if (found.broughtOver > 0) {
                    progressBytes = await done(database.transaction(filesStore, 'readonly')
                                                   .objectStore(filesStore).get(progressName));
                }
            }
            keep(progressName, progressBytes === undefined ? null : new Uint8Array(progressBytes),
                 nextStamp++);
            let marked = null;
            try {
                marked = localStorage.getItem(storedMarker);
            } catch (error) {
                // no other storage to tell a vanished world by
            }
            found.vanished = progressBytes === undefined && marked !== null;
        } catch (error) {
            openError = reasonOf(error);
            database = null;
            console.error('velmora: the stored world cannot be read: ' + openError);
        }
        return found;
    }

    // --- export and import (world.js) ---

    // Calls each(name, bytes, index, total) for every file of the world, in one read-only
    // transaction (one command's whole state), a batch of records at a time.
    async function eachFile(each) {
        if (!database) throw openError || 'the world\'s database is not open';
        const read = database.transaction(filesStore, 'readonly').objectStore(filesStore);
        const total = await done(read.count());
        let after = null, index = 0;
        for (;;) {
            const range = after === null ? null : IDBKeyRange.lowerBound(after, true);
            const [keys, values] = await Promise.all([done(read.getAllKeys(range, copyBatch)),
                                                      done(read.getAll(range, copyBatch))]);
            if (keys.length == 0) break;
            after = keys[keys.length - 1];
            keys.forEach((key, k) => {
                if (worldName.test(key)) each(key, new Uint8Array(values[k]), index, total);
                index += 1;
            });
        }
        return index;
    }

    async function clearIncoming() {
        const write = database.transaction([incomingStore, aboutStore], 'readwrite');
        write.objectStore(incomingStore).clear();
        write.objectStore(aboutStore).delete('staging');
        await finished(write);
    }

    // Lays files ({name, bytes}) of an import aside, not yet in the world; the staging marker
    // comes in the same transaction, so that records laid aside are never left unmarked.
    async function stageIncoming(files) {
        if (!database) throw openError || 'the world\'s database is not open';
        const write = database.transaction([incomingStore, aboutStore], 'readwrite');
        const records = write.objectStore(incomingStore);
        files.forEach(file => records.put(file.bytes, file.name));
        write.objectStore(aboutStore).put(1, 'staging');
        await finished(write);
    }

    // The world replaced by the files laid aside, in one strict transaction.
    async function replaceByIncoming() {
        replaced = true;
        const write = database.transaction([filesStore, incomingStore, aboutStore], 'readwrite',
                                           {durability: 'strict'});
        const records = write.objectStore(filesStore), incoming = write.objectStore(incomingStore);
        records.clear();
        const copy = after => {
            const range = after === null ? null : IDBKeyRange.lowerBound(after, true);
            const keys = incoming.getAllKeys(range, copyBatch), values = incoming.getAll(range, copyBatch);
            values.onsuccess = () => {
                if (keys.result.length == 0) {
                    incoming.clear();
                    write.objectStore(aboutStore).delete('staging');
                    return;
                }
                keys.result.forEach((key, k) => records.put(values.result[k], key));
                copy(keys.result[keys.result.length - 1]);
            };
        };
        copy(null);
        try {
            await finished(write);
        } catch (error) {
            replaced = false;  // the world is as it was, and the game plays on in it
            throw error;
        }
        batch.clear();
        kept.clear();
    }

    return {readHeld, fetch, lookAhead, hold, stamp, commit, open, eachFile, stageIncoming, clearIncoming,
            replaceByIncoming, worldName,
            onStored: listener => listeners.stored.push(listener)};
})();
