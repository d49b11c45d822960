// loading.js: a progress bar where the board will be while the game's files come (velmora.js,
// velmora.wasm, the font and the world's database), so that on a slow link the page shows how far
// they have come rather than an empty space. Run after the page's Module and before velmora.js:
// it fetches the wasm itself, counting its bytes as they arrive, and hands the stream on to the
// browser's compiler as emscripten would; the bar goes once the game's main has begun.
(() => {
    const bar = document.createElement('progress');
    bar.id = 'loading';
    bar.max = 1;  // no value yet: the browser shows it busy until the wasm's bytes are counted
    bar.setAttribute('aria-label', 'Velmora');
    bar.style.cssText = 'position: fixed; width: 160px; transform: translate(-50%, -50%);';
    // In the middle of where the board is laid out (the canvas's box once the page has placed it).
    function place() {
        const box = canvas.getBoundingClientRect();
        bar.style.left = (box.left + Math.min(box.width, 270) / 2) + 'px';
        bar.style.top = (box.top + Math.min(box.height, 330) / 2) + 'px';
    }
    place();
    addEventListener('resize', place);
    document.body.appendChild(bar);
    const done = () => {
        bar.remove();
        removeEventListener('resize', place);
    };

    Module.instantiateWasm = (imports, receive) => {
        fetch('velmora.wasm').then(response => {
            if (!response.ok) throw new Error(`velmora.wasm: ${response.status}`);
            const total = Number(response.headers.get('Content-Length')) || 0;
            const [counted, compiled] = response.body.tee();
            const reader = counted.getReader();
            let arrived = 0;
            const count = () => reader.read().then(({done: ended, value}) => {
                if (ended) return;
                arrived += value.length;
                if (total > 0) bar.value = Math.min(arrived / total, 1);
                return count();
            });
            count().catch(() => {});
            const stream = new Response(compiled, {headers: {'Content-Type': 'application/wasm'}});
            return WebAssembly.instantiateStreaming(stream, imports);
        }).then(result => receive(result.instance, result.module)).catch(error => {
            console.error('velmora: the game cannot be loaded: ' + error);
            done();
        });
        return {};  // the exports come through receive
    };
    // Run once every file is there and the game's main has begun (emscripten's postRun).
    Module.postRun = [].concat(Module.postRun || [], done);
})();
