// The page's part of the game's start. Linked after emscripten's runtime and the world's store
// (world_store.js), so that the font is asked for and the world's database opened as soon as the
// browser has read the script, while the wasm is still being compiled. The game's main starts
// when both are there: the font laid into the file system beside the game, the database open
// with the progress file read (nothing else of the world is read before the game asks for it).
const velmoraFont = fetch('velmora-font.ttf').then(response => {
    if (!response.ok) throw new Error(`${response.status} ${response.statusText}`);
    return response.arrayBuffer();
});
// What the store found at the start ({vanished, broughtOver}), for the page (world.js).
Module.worldOpened = Module.worldStore.open();
addOnPreRun(() => {
    addRunDependency('velmora-world');
    Module.worldOpened.finally(() => removeRunDependency('velmora-world'));
    addRunDependency('velmora-font');
    velmoraFont.then(bytes => FS.writeFile('/velmora-font.ttf', new Uint8Array(bytes)))
        .catch(err => console.error('velmora: the font cannot be read: ' + err))
        .finally(() => removeRunDependency('velmora-font'));
});
