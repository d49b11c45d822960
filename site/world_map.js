// world_map.js: World map, the stored world drawn as the desktop's velmora --map draws it (one
// square a cell in the board's colours, the view ringed in white, blocks never made transparent;
// the rules are docs/MAP.md's), shown beside the board and saved as a PNG. It reads the world
// a batch of records at a time and draws a few hundred blocks between frames, so the board plays
// on while it works. Coordinates are BigInts: the game's blocks reach 2^59.
(() => {
    const store = Module.worldStore;
    const status = document.getElementById('world-status');
    const say = text => { status.textContent = text; };
    // The control's own words (World map, Save as PNG, Close) are messages.js's, shown with the
    // page; these are what the map says on the status line.
    velmoraMessages.add({
        'map-reading': {en: 'Drawing the map: reading the world.', zh: '正在绘制地图：读取世界。'},
        'map-drawing': {en: 'Drawing the map.', zh: '正在绘制地图。'},
        'map-empty': {en: 'The world holds no block to map.', zh: '世界里没有可以绘制的区块。'},
        'map-failed': {en: 'The map could not be drawn: ', zh: '无法绘制地图：'},
        'map-left-out': {en: 'Left out of the map: ', zh: '未画入地图：'},
        'map-damaged': {en: 'damaged', zh: '已损坏'},
        'map-foreign': {en: 'not a block file of the game\'s', zh: '不是游戏的区块文件'},
        'map-beyond': {en: 'beyond where the game can go', zh: '超出游戏能到达的范围'},
        'map-size': {en: 'pixels', zh: '像素'},
    });
    const word = id => velmoraMessages.say(id);

    // The board's colours, as RGBA.
    const covered = [40, 40, 100, 255], flagged = [150, 70, 30, 255], mine = [150, 40, 40, 255];
    const revealed = [20, 20, 60, 255], white = [255, 255, 255, 255];
    const digit = n => [10 * (n + 1), 10 * (11 - n), 0, 255];

    const largestSide = 8192n, pixelsPerCellRead = 4n, leastBudget = 1n << 20n;
    const largestFile = 64 * 1024;
    const reach = (1n << 59n) + 1n;
    const blocksPerStep = 400;  // drawn between two frames of the board
    const nextFrame = () => new Promise(resolve => setTimeout(resolve, 0));

    // A block file's name as the game gives it: decimal whole numbers, no leading zeros or plus.
    const blockName = /^(-?(?:0|[1-9][0-9]*)),(-?(?:0|[1-9][0-9]*))\.kx_block$/;

    // The 81 cells of a block file read as the game reads them (three values a cell, each read
    // as a formatted bool: white space, a sign, digits, only 0 and 1 good), as bits: 1 mine,
    // 2 revealed, 4 flagged; null when a value is bad or missing.
    function readBlock(bytes) {
        const cells = new Uint8Array(81);
        let at = 0;
        for (let value = 0; value < 243; ++value) {
            while (at < bytes.length && (bytes[at] === 32 || (bytes[at] >= 9 && bytes[at] <= 13)))
                ++at;
            let negative = false;
            if (at < bytes.length && (bytes[at] === 43 || bytes[at] === 45)) {
                negative = bytes[at] === 45;
                ++at;
            }
            if (at >= bytes.length || bytes[at] < 48 || bytes[at] > 57) return null;
            let number = 0;
            for (; at < bytes.length && bytes[at] >= 48 && bytes[at] <= 57; ++at)
                number = Math.min(number * 10 + bytes[at] - 48, 2);
            if (number > 1 || (negative && number !== 0)) return null;
            // Each cell is "revealed flagged mine".
            if (number === 1) cells[Math.floor(value / 3)] |= [2, 4, 1][value % 3];
        }
        return cells;
    }

    // The progress file read as a start reads it: five whole numbers by formatted extraction
    // (the end leaves a value alone, a letter or a lone sign gives 0, a number out of range the
    // limit of its type; each of these ends the reading), then a view origin outside 0..18
    // brought into the window by whole blocks.
    function readProgress(bytes) {
        const text = new TextDecoder('latin1').decode(bytes);
        const values = [9n, 9n, 0n, 0n];
        const limits = [[-32768n, 32767n], [-32768n, 32767n], [-(1n << 63n), (1n << 63n) - 1n],
                        [-(1n << 63n), (1n << 63n) - 1n]];
        let at = 0;
        for (let k = 0; k < 4; ++k) {
            const rest = /^[ \t\n\v\f\r]*/.exec(text.slice(at));
            at += rest[0].length;
            if (at >= text.length) break;
            const number = /^[+-]?[0-9]+/.exec(text.slice(at));
            if (!number) {
                values[k] = 0n;
                break;
            }
            at += number[0].length;
            const value = BigInt(number[0]);
            const [least, most] = limits[k];
            values[k] = value < least ? least : value > most ? most : value;
            if (value < least || value > most) break;
        }
        const clampBlock = v => v < -(1n << 59n) ? -(1n << 59n) : v > 1n << 59n ? 1n << 59n : v;
        for (const axis of [0, 1]) {
            let origin = values[axis], centre = clampBlock(values[axis + 2]);
            if (origin < 0n || origin > 18n) {
                const steps = origin < 3n ? -((3n - origin + 8n) / 9n) : (origin - 18n + 8n) / 9n;
                origin -= 9n * steps;
                centre = clampBlock(centre + steps);
            }
            values[axis] = origin;
            values[axis + 2] = centre;
        }
        return {viewX: values[0], viewY: values[1], centreX: values[2], centreY: values[3]};
    }

    // Every block the game would read whole, sorted by y then x, and the view; the names left
    // out, each with why.
    async function readWorld() {
        const blocks = [], leftOut = [];
        let progress = null;
        await store.eachFile((name, bytes) => {
            if (name === 'data.kx_ini') {
                progress = bytes.length <= largestFile ? readProgress(bytes) : null;
                return;
            }
            const match = blockName.exec(name);
            if (!match || match[1] === '-0' || match[2] === '-0') {
                leftOut.push([name, 'map-foreign']);
                return;
            }
            const x = BigInt(match[1]), y = BigInt(match[2]);
            if (x < -reach || x > reach || y < -reach || y > reach) {
                leftOut.push([name, 'map-beyond']);
                return;
            }
            const cells = bytes.length <= largestFile ? readBlock(bytes) : null;
            if (!cells) leftOut.push([name, bytes.length > largestFile ? 'map-foreign' : 'map-damaged']);
            else blocks.push({x, y, cells, key: name});
        });
        blocks.sort((a, b) => a.y !== b.y ? (a.y < b.y ? -1 : 1) : a.x < b.x ? -1 : a.x > b.x ? 1 : 0);
        return {blocks, leftOut,
                view: progress || {viewX: 9n, viewY: 9n, centreX: 0n, centreY: 0n}};
    }

    const ceilDiv = (a, b) => (a + b - 1n) / b;
    const floorDiv = (a, b) => a >= 0n ? a / b : -((-a + b - 1n) / b);

    // The smallest whole k that keeps both sides within the largest side and the picture within
    // its pixel budget.
    function layOut(blocks) {
        let minX = blocks[0].x, maxX = minX, minY = blocks[0].y, maxY = minY;
        for (const b of blocks) {
            if (b.x < minX) minX = b.x;
            if (b.x > maxX) maxX = b.x;
            if (b.y < minY) minY = b.y;
            if (b.y > maxY) maxY = b.y;
        }
        const columns = 9n * (maxX - minX + 1n), rows = 9n * (maxY - minY + 1n);
        const budget = [leastBudget, pixelsPerCellRead * 81n * BigInt(blocks.length)]
            .reduce((a, b) => a > b ? a : b);
        const fits = k => {
            const width = ceilDiv(columns, k), height = ceilDiv(rows, k);
            return width <= largestSide && height <= largestSide && width * height <= budget;
        };
        let low = 1n, high = columns > rows ? columns : rows;
        while (low < high) {
            const middle = low + (high - low) / 2n;
            if (fits(middle)) high = middle;
            else low = middle + 1n;
        }
        return {left: 9n * minX, top: 9n * minY, k: low,
                width: Number(ceilDiv(columns, low)), height: Number(ceilDiv(rows, low))};
    }

    // The map's RGBA pixels: each pixel the look most of its cells have (a tie to the rarer:
    // opened mine, flagged, opened, covered), opened the colour of the mean count rounded down,
    // no cell transparent; then the ring around the view.
    async function draw(world, layout) {
        const {blocks, view} = world, {left, top, k, width, height} = layout;
        const pixels = new Uint8ClampedArray(width * height * 4);
        const byKey = new Map(blocks.map(b => [b.key, b]));
        const blockAt = (x, y) => byKey.get(`${x},${y}.kx_block`);
        // Pixel rows still being counted: [opened mines, flagged, opened, covered, count sum] a
        // pixel; the blocks come row by row, so only the rows a row of blocks touches are open.
        const open = new Map();
        const closeRowsAbove = row => {
            for (const y of [...open.keys()].sort((a, b) => a - b)) {
                if (y >= row) break;
                const tallies = open.get(y);
                for (let x = 0; x < width; ++x) {
                    const t = tallies.subarray(5 * x, 5 * x + 5);
                    let best = -1;
                    for (let l = 0; l < 4; ++l)
                        if (t[l] > 0 && (best < 0 || t[l] > t[best])) best = l;
                    if (best < 0) continue;
                    const mean = best === 2 ? Math.floor(t[4] / t[2]) : 0;
                    const colour = [mine, flagged, mean === 0 ? revealed : digit(mean), covered][best];
                    pixels.set(colour, 4 * (y * width + x));
                }
                open.delete(y);
            }
        };
        for (let index = 0; index < blocks.length; ++index) {
            if (index % blocksPerStep === blocksPerStep - 1) await nextFrame();
            const b = blocks[index];
            // The mines of the block and the ring of cells around it: [1 + u][1 + v] is (u, v).
            const mines = new Uint8Array(11 * 11);
            for (let dx = -1; dx <= 1; ++dx) {
                for (let dy = -1; dy <= 1; ++dy) {
                    const other = dx === 0 && dy === 0 ? b : blockAt(b.x + BigInt(dx), b.y + BigInt(dy));
                    if (!other) continue;
                    for (let u = 0; u < 9; ++u) {
                        for (let v = 0; v < 9; ++v) {
                            const gx = 1 + u + 9 * dx, gy = 1 + v + 9 * dy;
                            if (gx >= 0 && gx <= 10 && gy >= 0 && gy <= 10)
                                mines[11 * gx + gy] = other.cells[9 * u + v] & 1;
                        }
                    }
                }
            }
            const blockLeft = 9n * b.x - left, blockTop = 9n * b.y - top;
            const column = [], row = [];
            for (let u = 0; u < 9; ++u) column.push(Number((blockLeft + BigInt(u)) / k));
            for (let v = 0; v < 9; ++v) row.push(Number((blockTop + BigInt(v)) / k));
            closeRowsAbove(row[0]);
            for (let u = 0; u < 9; ++u) {
                for (let v = 0; v < 9; ++v) {
                    const cell = b.cells[9 * u + v];
                    const look = cell & 2 ? (cell & 1 ? 0 : 2) : cell & 4 ? 1 : 3;
                    if (!open.has(row[v])) open.set(row[v], new Uint32Array(5 * width));
                    const t = open.get(row[v]), at = 5 * column[u];
                    t[at + look] += 1;
                    if (look === 2) {
                        let count = 0;
                        for (let gx = u; gx <= u + 2; ++gx)
                            for (let gy = v; gy <= v + 2; ++gy) count += mines[11 * gx + gy];
                        t[at + 4] += count;
                    }
                }
            }
        }
        closeRowsAbove(Infinity);

        const viewX = 9n * (view.centreX - 1n) + view.viewX - left;
        const viewY = 9n * (view.centreY - 1n) + view.viewY - top;
        const ringLeft = floorDiv(viewX, k) - 1n, ringRight = floorDiv(viewX + 8n, k) + 1n;
        const ringTop = floorDiv(viewY, k) - 1n, ringBottom = floorDiv(viewY + 8n, k) + 1n;
        const w = BigInt(width), h = BigInt(height);
        const put = (x, y) => {
            if (x >= 0n && x < w && y >= 0n && y < h) pixels.set(white, 4 * Number(y * w + x));
        };
        // At most 11 pixels a side: the view is 9 cells.
        for (let x = ringLeft; x <= ringRight; ++x) {
            put(x, ringTop);
            put(x, ringBottom);
        }
        for (let y = ringTop; y <= ringBottom; ++y) {
            put(ringLeft, y);
            put(ringRight, y);
        }
        return pixels;
    }

    // The picture as a PNG Blob.
    function png(pixels, width, height) {
        const canvas = document.createElement('canvas');
        canvas.width = width;
        canvas.height = height;
        canvas.getContext('2d').putImageData(new ImageData(pixels, width, height), 0, 0);
        return new Promise((resolve, reject) => canvas.toBlob(
            blob => blob ? resolve(blob) : reject(new Error('the browser made no PNG')), 'image/png'));
    }

    const dialog = document.getElementById('world-map-view');
    const picture = document.getElementById('world-map-picture');
    const save = document.getElementById('world-map-save');
    document.getElementById('world-map-close').addEventListener('click', () => dialog.close());
    let drawing = false;

    document.getElementById('world-map').addEventListener('click', async () => {
        if (drawing) return;
        drawing = true;
        try {
            say(word('map-reading'));
            const world = await readWorld();
            for (const [name, why] of world.leftOut)
                console.error(`velmora: ${name} is ${velmoraMessages.say(why)}; it is left out of the map`);
            if (world.blocks.length === 0) {
                say(word('map-empty'));
                return;
            }
            say(word('map-drawing'));
            const layout = layOut(world.blocks);
            const blob = await png(await draw(world, layout), layout.width, layout.height);
            if (picture.src) URL.revokeObjectURL(picture.src);
            picture.src = URL.createObjectURL(blob);
            picture.alt = word('world-map');
            picture.width = layout.width;
            picture.height = layout.height;
            save.href = picture.src;
            const outs = world.leftOut.map(([name, why]) => `${name} (${word(why)})`);
            say(`${word('world-map')}: ${layout.width} x ${layout.height} ${word('map-size')}.` +
                (outs.length ? ` ${word('map-left-out')}${outs.join(', ')}.` : ''));
            if (!dialog.open) dialog.show();
        } catch (error) {
            say(word('map-failed') + String(error && error.message || error));
        } finally {
            drawing = false;
        }
    });
})();
