// The page's part of the game, run before its main: the world's folder on IndexedDB, read back
// whole before the game starts, as the working directory; and the font beside the game.
Module.preRun = Module.preRun || [];
Module.preRun.push(() => {
    FS.mkdir('/world');
    FS.mount(IDBFS, {}, '/world');
    FS.chdir('/world');
    addRunDependency('velmora-world');
    FS.syncfs(true, err => {
        if (err) console.error('velmora: the stored world cannot be read: ' + err);
        removeRunDependency('velmora-world');
    });
    FS.createPreloadedFile('/', 'velmora-font.ttf', 'velmora-font.ttf', true, false);
});
