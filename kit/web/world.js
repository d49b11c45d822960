// Export world and Import world: the world's files as a zip (fflate), the same files the desktop
// game keeps in its folder, so that a world moves between the desktop and the browser.
(() => {
    const worldFolder = '/world';
    // The world's own files: the progress file and block files named by two whole numbers.
    const worldName = /^(data\.kx_ini|-?[0-9]{1,20},-?[0-9]{1,20}\.kx_block)$/;
    const largestFile = 64 * 1024;       // a block file is about 500 bytes, the progress file less
    const largestZip = 64 * 1024 * 1024;
    const mostFiles = 100000;
    const status = document.getElementById('world-status');
    const say = text => { status.textContent = text; };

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

    // The tab that plays the world (it holds the world's lock) is the only one that may touch it.
    function playing() {
        if (globalThis.velmoraWorldHeld) return true;
        say('Another tab plays this world: export and import it there.');
        return false;
    }

    document.getElementById('export').addEventListener('click', async () => {
        if (!playing()) return;
        let fflate;
        try {
            fflate = await loadZipLibrary();
        } catch (error) {
            say(`Not exported: ${error.message}.`);
            return;
        }
        const files = {};
        for (const name of Module.FS.readdir(worldFolder)) {
            if (worldName.test(name)) files[name] = Module.FS.readFile(worldFolder + '/' + name);
        }
        const zip = fflate.zipSync(files, {level: 6, mtime: new Date()});
        const link = document.createElement('a');
        link.href = URL.createObjectURL(new Blob([zip], {type: 'application/zip'}));
        link.download = 'velmora-world.zip';
        document.body.appendChild(link);
        link.click();
        link.remove();
        setTimeout(() => URL.revokeObjectURL(link.href), 60000);
        say(`Exported ${Object.keys(files).length} files.`);
    });

    // The files of a zip the player chose, or the reason it is refused.
    function readWorldZip(fflate, bytes) {
        if (bytes.length > largestZip) return {refused: 'the file is larger than any world'};
        let refused = null, count = 0;
        let files;
        try {
            files = fflate.unzipSync(bytes, {
                filter: file => {
                    count += 1;
                    if (refused) return false;
                    if (count > mostFiles) refused = 'it holds too many files';
                    else if (file.name.includes('/') || file.name.includes('\\') ||
                             file.name.includes('..'))
                        refused = `"${file.name}" is not a name in a world's folder`;
                    else if (!worldName.test(file.name))
                        refused = `"${file.name}" is not a world file`;
                    else if (file.originalSize > largestFile)
                        refused = `"${file.name}" is larger than a world file can be`;
                    return !refused;
                },
            });
        } catch (error) {
            return {refused: 'it is not a zip file'};
        }
        if (refused) return {refused};
        for (const [name, data] of Object.entries(files)) {
            if (data.length > largestFile) return {refused: `"${name}" is larger than a world file can be`};
        }
        if (!Object.keys(files).length) return {refused: 'it holds no world files'};
        return {files};
    }

    const chooser = document.getElementById('import-file');
    document.getElementById('import').addEventListener('click', () => {
        if (playing()) chooser.click();
    });
    chooser.addEventListener('change', async () => {
        const file = chooser.files[0];
        chooser.value = '';
        if (!file || !playing()) return;
        let fflate;
        try {
            fflate = await loadZipLibrary();
        } catch (error) {
            say(`Not imported: ${error.message}. The world is as it was.`);
            return;
        }
        const read = readWorldZip(fflate, new Uint8Array(await file.arrayBuffer()));
        if (read.refused) {
            say(`Not imported: ${read.refused}. The world is as it was.`);
            return;
        }
        const names = Object.keys(read.files);
        if (!confirm(`Replace the world in this browser with the ${names.length} files of ` +
                     `${file.name}? The world played here now is lost.`)) {
            say('Not imported. The world is as it was.');
            return;
        }
        const fs = Module.FS;
        for (const name of fs.readdir(worldFolder)) {
            if (worldName.test(name)) fs.unlink(worldFolder + '/' + name);
        }
        for (const name of names) fs.writeFile(worldFolder + '/' + name, read.files[name]);
        Module.storeWorld().then(error => {
            if (error) {
                say(`The imported world could not be stored: ${error}`);
                return;
            }
            location.reload();  // the game starts again in the imported world
        });
    });
})();
