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
