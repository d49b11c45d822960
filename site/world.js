// Export world and Import world: the world's files as a zip (fflate), the same files the desktop
// game keeps in its folder, so that a world moves between the desktop and the browser. Both
// stream: a batch of records or of the zip at a time, so that the page's memory does not grow
// with the world. And what the page says of the world's keeping: whether the browser keeps it
// for good (asked once the player has played), and a world that vanished since the last visit.
(() => {
    const store = Module.worldStore;
    const largestFile = 64 * 1024;  // a block file is about 500 bytes, the progress file less
    const stageBatch = 2000;        // imported files laid aside per transaction
    const status = document.getElementById('world-status');
    const kept = document.getElementById('world-kept');
    const say = text => { status.textContent = text; };
    // Every text of the world's keeping, export and import, in one place, in English and in
    // Chinese: the page's language (messages.js) picks one.
    const both = {
        otherTabPlays: {en: 'Velmora is open in another tab: play there, or close that tab to ' +
                            'play here.',
                        zh: 'Velmora 已在另一个标签页中打开：请在那里玩，或关闭那个标签页后在这里玩。'},
        otherTabClosed: {en: 'The other tab has closed.', zh: '另一个标签页已关闭。'},
        playHere: {en: 'Play here', zh: '在这里玩'},
        anotherTab: {en: 'Another tab plays this world: export and import it there.',
                     zh: '另一个标签页正在玩这个世界：请在那里导出和导入。'},
        exporting: {en: (done, total) => `Exporting: ${done} of ${total} files.`,
                    zh: (done, total) => `正在导出：${done} / ${total} 个文件。`},
        exported: {en: count => `Exported ${count} files.`, zh: count => `已导出 ${count} 个文件。`},
        notExported: {en: reason => `Not exported: ${reason}.`, zh: reason => `未导出：${reason}。`},
        reading: {en: count => `Reading the zip: ${count} files.`,
                  zh: count => `正在读取压缩包：${count} 个文件。`},
        replacing: {en: count => `Storing the ${count} imported files.`,
                    zh: count => `正在保存导入的 ${count} 个文件。`},
        notImported: {en: reason => `Not imported: ${reason}. The world is as it was.`,
                      zh: reason => `未导入：${reason}。世界保持原样。`},
        notImportedNo: {en: 'Not imported. The world is as it was.', zh: '未导入。世界保持原样。'},
        notStored: {en: reason => `The imported world could not be stored: ${reason}. The world ` +
                        'is as it was.',
                    zh: reason => `导入的世界无法保存：${reason}。世界保持原样。`},
        confirmImport: {en: (count, file) => `Replace the world in this browser with the ${count} ` +
                            `files of ${file}? The world played here now is lost.`,
                        zh: (count, file) => `用 ${file} 中的 ${count} 个文件替换这个浏览器里的世界？` +
                            '现在在这里玩的世界将会丢失。'},
        notAZip: {en: 'it is not a zip file', zh: '它不是 zip 文件'},
        cutShort: {en: 'the zip is cut short or damaged', zh: '压缩包不完整或已损坏'},
        tooLarge: {en: name => `"${name}" is larger than a world file can be`,
                   zh: name => `"${name}" 比世界文件可能的大小还大`},
        notAName: {en: name => `"${name}" is not a name in a world's folder`,
                   zh: name => `"${name}" 不是世界文件夹里的文件名`},
        notAWorldFile: {en: name => `"${name}" is not a world file`,
                        zh: name => `"${name}" 不是世界文件`},
        noWorldFiles: {en: 'it holds no world files', zh: '其中没有世界文件'},
        keptForGood: {en: 'This browser keeps the world for good.', zh: '这个浏览器会永久保存这个世界。'},
        mayBeCleared: {en: 'This browser may clear the world when it needs room: export it now ' +
                           'and then, or add the page to the home screen.',
                       zh: '这个浏览器在空间不足时可能清除这个世界：请不时导出，或把本页添加到主屏幕。'},
        // A browser that cannot be asked to keep the world (no navigator.storage.persist).
        cannotAsk: {en: 'This browser may clear the world: it cannot be asked to keep it. Export ' +
                        'world saves a copy; export it now and then.',
                    zh: '这个浏览器可能清除这个世界：无法请求它永久保存。“导出世界”可以保存一份副本，' +
                        '请不时导出。'},
        // Safari on an iPhone or iPad clears a site's storage after seven days of use without a
        // visit to it; a web app added to the Home Screen is spared.
        homeScreen: {en: 'On an iPhone or iPad, add the game to the Home Screen (Share, then Add ' +
                         'to Home Screen): the world is then kept.',
                     zh: '在 iPhone 或 iPad 上，把游戏添加到主屏幕（“共享”，然后“添加到主屏幕”），' +
                         '世界就会被保留。'},
        vanished: {en: 'The world this browser kept is gone (the browser cleared its storage): a ' +
                       'new world begins here. Import an exported world to play yours on.',
                   zh: '这个浏览器保存的世界已经不见了（浏览器清除了它的存储）：这里开始一个新世界。' +
                       '导入导出过的世界即可继续玩你的世界。'},
    };
    // messages.js's table is a global binding of its script, not a property of the window.
    const language = typeof velmoraMessages === 'object' ? velmoraMessages.language : 'en';
    const texts = Object.fromEntries(
        Object.entries(both).map(([id, entry]) => [id, entry[language] || entry.en]));
    // The zip library, fetched the first time the player exports or imports (the game itself
    // never needs it); the service worker keeps it for offline use like every file of the site.
    let zipLibrary = null;
    function loadZipLibrary() {
        zipLibrary = zipLibrary || new Promise((resolve, reject) => {
            const script = document.createElement('script');
            script.src = 'fflate.min.js';
            script.onload = () => resolve(globalThis.fflate);
            script.onerror = () => {
                zipLibrary = null;
                script.remove();
                reject(new Error('the zip library could not be loaded'));
            };
            document.head.appendChild(script);
        });
        return zipLibrary;
    }

    // The zip library, or null once the player has been told why not with failed(reason).
    async function zipLibraryOr(failed) {
        try {
            return await loadZipLibrary();
        } catch (error) {
            say(failed(error.message));
            return null;
        }
    }

    // Another tab plays the world, so the game has not started here (kit/web/lock_weblocks.cpp):
    // the page says so, and once that tab has closed offers to play here, by loading the page
    // again, which then takes the world.
    Module.otherTabPlays = freed => {
        say(texts.otherTabPlays);
        freed.then(() => {
            say(texts.otherTabClosed);
            const button = document.createElement('button');
            button.id = 'play-here';
            button.type = 'button';
            button.textContent = texts.playHere;
            button.addEventListener('click', () => location.reload());
            status.append(' ', button);
            button.focus();
        });
    };

    // The tab that plays the world (it holds the world's lock) is the only one that may touch it.
    function playing() {
        if (globalThis.velmoraWorldHeld) return true;
        say(texts.anotherTab);
        return false;
    }

    // The download of a zip made of Blobs (the browser keeps their bytes, not the page's heap).
    function download(parts, name) {
        const link = document.createElement('a');
        link.href = URL.createObjectURL(new Blob(parts, {type: 'application/zip'}));
        link.download = name;
        document.body.appendChild(link);
        link.click();
        link.remove();
        setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    }

    // Bytes gathered into Blobs a megabyte at a time: only the last megabyte is in the page.
    function blobBuilder() {
        const blobs = [];
        let pieces = [], size = 0;
        const flush = () => {
            if (pieces.length) blobs.push(new Blob(pieces));
            pieces = [];
            size = 0;
        };
        return {
            add: bytes => {
                pieces.push(bytes);
                size += bytes.length;
                if (size >= 1 << 20) flush();
            },
            blobs: () => (flush(), blobs),
        };
    }

    const crcTable = new Int32Array(256).map((_, n) => {
        for (let k = 0; k < 8; k++) n = n & 1 ? 0xEDB88320 ^ (n >>> 1) : n >>> 1;
        return n;
    });
    const crc32 = bytes => {
        let crc = -1;
        for (let i = 0; i < bytes.length; i++) crc = crcTable[(crc ^ bytes[i]) & 255] ^ (crc >>> 8);
        return ~crc >>> 0;
    };

    // A zip written as its files come: each file's header and deflated bytes, and its entry of
    // the central directory, go to Blobs at once; the page keeps nothing of a file after it. More
    // than 65,535 files take the zip64 end records. (fflate's own Zip keeps every file's entry
    // in the page until the end, some hundreds of bytes a file.)
    function zipWriter(fflate, when) {
        const body = blobBuilder(), central = blobBuilder();
        let offset = 0, centralSize = 0, count = 0;
        const dosTime = (when.getHours() << 11) | (when.getMinutes() << 5) | (when.getSeconds() >> 1);
        const dosDate = ((when.getFullYear() - 1980) << 9) | ((when.getMonth() + 1) << 5) |
                        when.getDate();
        const record = (size, fill) => {
            const bytes = new Uint8Array(size), view = new DataView(bytes.buffer);
            fill(view, bytes);
            return bytes;
        };
        return {
            add(name, bytes) {
                const packed = fflate.deflateSync(bytes, {level: 6});
                const method = packed.length < bytes.length ? 8 : 0;
                const data = method ? packed : bytes;
                const crc = crc32(bytes), nameBytes = fflate.strToU8(name);
                const common = (view, at) => {  // from "version needed" on, as both headers have it
                    view.setUint16(at, 20, true);
                    view.setUint16(at + 4, method, true);
                    view.setUint16(at + 6, dosTime, true);
                    view.setUint16(at + 8, dosDate, true);
                    view.setUint32(at + 10, crc, true);
                    view.setUint32(at + 14, data.length, true);
                    view.setUint32(at + 18, bytes.length, true);
                    view.setUint16(at + 22, nameBytes.length, true);
                };
                const local = record(30 + nameBytes.length, (view, all) => {
                    view.setUint32(0, 0x04034b50, true);
                    common(view, 4);
                    all.set(nameBytes, 30);
                });
                const entry = record(46 + nameBytes.length, (view, all) => {
                    view.setUint32(0, 0x02014b50, true);
                    view.setUint16(4, 20, true);
                    common(view, 6);
                    view.setUint32(42, offset, true);
                    all.set(nameBytes, 46);
                });
                body.add(local);
                body.add(data);
                central.add(entry);
                offset += local.length + data.length;
                centralSize += entry.length;
                count += 1;
            },
            // The whole zip, as Blobs.
            end() {
                const many = count > 0xFFFF;
                const tail = blobBuilder();
                if (many) {
                    tail.add(record(56, view => {
                        view.setUint32(0, 0x06064b50, true);
                        view.setBigUint64(4, 44n, true);
                        view.setUint16(12, 45, true);
                        view.setUint16(14, 45, true);
                        view.setBigUint64(24, BigInt(count), true);
                        view.setBigUint64(32, BigInt(count), true);
                        view.setBigUint64(40, BigInt(centralSize), true);
                        view.setBigUint64(48, BigInt(offset), true);
                    }));
                    tail.add(record(20, view => {
                        view.setUint32(0, 0x07064b50, true);
                        view.setBigUint64(8, BigInt(offset + centralSize), true);
                        view.setUint32(16, 1, true);
                    }));
                }
                tail.add(record(22, view => {
                    view.setUint32(0, 0x06054b50, true);
                    view.setUint16(8, many ? 0xFFFF : count, true);
                    view.setUint16(10, many ? 0xFFFF : count, true);
                    view.setUint32(12, centralSize, true);
                    view.setUint32(16, offset, true);
                }));
                return [...body.blobs(), ...central.blobs(), ...tail.blobs()];
            },
        };
    }

    document.getElementById('export').addEventListener('click', async () => {
        if (!playing()) return;
        const fflate = await zipLibraryOr(texts.notExported);
        if (!fflate) return;
        const zip = zipWriter(fflate, new Date());
        let count;
        try {
            count = await store.eachFile((name, bytes, index, total) => {
                zip.add(name, bytes);
                if (index % 1000 == 0) say(texts.exporting(index, total));
            });
        } catch (error) {
            say(texts.notExported(String(error && error.message || error)));
            return;
        }
        download(zip.end(), 'velmora-world.zip');
        say(texts.exported(count));
    });

    // Reads the zip the player chose as a stream, laying its files aside in the store a batch at
    // a time; the count of files, or the reason it is refused (nothing of the world touched).
    async function stageWorldZip(fflate, file) {
        let refused = null, started = 0, finished = 0, staged = 0, first = null;
        let waiting = [];
        const unzip = new fflate.Unzip(entry => {
            started += 1;
            if (refused) return;
            const name = entry.name;
            if (name.includes('/') || name.includes('\\') || name.includes('..'))
                refused = texts.notAName(name);
            else if (!store.worldName.test(name))
                refused = texts.notAWorldFile(name);
            else if (entry.originalSize > largestFile)
                refused = texts.tooLarge(name);
            if (refused) return;
            const pieces = [];
            let size = 0;
            entry.ondata = (error, piece, final) => {
                if (refused) return;
                if (error) {
                    refused = texts.cutShort;
                    return;
                }
                size += piece.length;
                if (size > largestFile) {
                    refused = texts.tooLarge(name);
                    return;
                }
                pieces.push(piece);
                if (!final) return;
                const bytes = new Uint8Array(size);
                let at = 0;
                for (const part of pieces) {
                    bytes.set(part, at);
                    at += part.length;
                }
                waiting.push({name, bytes});
                finished += 1;
            };
            entry.start();
        });
        unzip.register(fflate.UnzipInflate);
        const reader = file.stream().getReader();
        try {
            for (;;) {
                const read = await reader.read();
                const bytes = read.value || new Uint8Array(0);
                if (first === null && bytes.length >= 4) first = bytes.subarray(0, 4);
                unzip.push(bytes, read.done);
                if (refused) break;
                if (waiting.length >= stageBatch || read.done) {
                    const files = waiting;
                    waiting = [];
                    await store.stageIncoming(files);
                    staged += files.length;
                    say(texts.reading(staged));
                }
                if (read.done) break;
            }
        } catch (error) {
            refused = refused || texts.cutShort;
        }
        reader.cancel().catch(() => {});
        const signature = first && Array.from(first).join(',');
        if (!refused && started == 0 && signature != '80,75,5,6') refused = texts.notAZip;
        if (!refused && started != finished) refused = texts.cutShort;
        if (!refused && staged == 0) refused = texts.noWorldFiles;
        return refused ? {refused} : {count: staged};
    }

    const chooser = document.getElementById('import-file');
    document.getElementById('import').addEventListener('click', () => {
        if (playing()) chooser.click();
    });
    chooser.addEventListener('change', async () => {
        const file = chooser.files[0];
        chooser.value = '';
        if (!file || !playing()) return;
        const fflate = await zipLibraryOr(texts.notImported);
        if (!fflate) return;
        let read;
        try {
            await store.clearIncoming();
            read = await stageWorldZip(fflate, file);
        } catch (error) {
            read = {refused: String(error && error.message || error)};
        }
        if (read.refused || !confirm(texts.confirmImport(read.count, file.name))) {
            say(read.refused ? texts.notImported(read.refused) : texts.notImportedNo);
            store.clearIncoming().catch(() => {});
            return;
        }
        say(texts.replacing(read.count));
        try {
            await store.replaceByIncoming();
        } catch (error) {
            say(texts.notStored(String(error && error.message || error)));
            store.clearIncoming().catch(() => {});
            return;
        }
        location.reload();  // the game starts again in the imported world
    });

    // --- keeping the world ---

    // The player has played once a key or the pointer went to the page; the first world stored
    // after that follows a command, and asks the browser to keep the world for good (a command is
    // a user gesture, which some browsers want before they grant it). A browser that cannot be
    // asked (WebKit has no navigator.storage.persist in some builds, and older Safari none at
    // all) is told of as one that refused, with Export named, and on an iPhone or iPad the Home
    // Screen, whose web apps Safari never clears.
    let played = false, asked = false;
    for (const kind of ['pointerdown', 'keydown', 'touchstart'])
        addEventListener(kind, () => { played = true; }, {capture: true, passive: true});
    // Safari on an iPhone or an iPad (which says it is a Mac, but has a touch screen), in a tab
    // rather than from the Home Screen.
    const inSafariTab = (/iPhone|iPad|iPod/.test(navigator.userAgent) ||
                         (/Mac/.test(navigator.platform) && navigator.maxTouchPoints > 1)) &&
                        navigator.standalone !== true &&
                        !matchMedia('(display-mode: standalone)').matches;
    const showKept = persisted => {
        kept.textContent = persisted ? texts.keptForGood : texts.mayBeCleared;
    };
    store.onStored(() => {
        if (!played || asked) return;
        asked = true;
        if (!navigator.storage || !navigator.storage.persist) {
            kept.textContent = inSafariTab ? `${texts.cannotAsk} ${texts.homeScreen}` :
                texts.cannotAsk;
            return;
        }
        navigator.storage.persist().then(showKept, () => showKept(false));
    });
    if (navigator.storage && navigator.storage.persisted)
        navigator.storage.persisted().then(persisted => { if (persisted) showKept(true); }, () => {});
    Module.worldOpened.then(found => { if (found.vanished) say(texts.vanished); });
})();
