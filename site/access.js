// access.js: the board for the keyboard and for a screen reader. Over the canvas lies a grid of
// the 9 x 9 cells in view, each named by its state and its coordinates in the world, and below
// it a polite live region that says the status line after each command; both are read from the
// game's own state (velmora_board_state), each time the game comes to rest with its state on
// screen (kit/web/events_web.cpp calls velmoraBoardSettled). The grid holds a cell cursor: the
// arrow keys move it, Enter or Space opens its cell, F flags it, through the pointer's own path
// (velmora_pointer), so the game takes a key's command as the same click; W, A, S and D go on to
// the game and scroll as they do without the grid. Also the high-contrast look: the browser's
// preference (prefers-contrast: more, forced colours) or the page's own control, which the game
// asks for every frame (velmoraHighContrast).
(() => {
    const canvas = document.getElementById('canvas');
    const grid = document.getElementById('board');
    const status = document.getElementById('board-status');
    const say = id => velmoraMessages.say(id);
    const chinese = velmoraMessages.language === 'zh';
    const cells = 9, cellSize = 30;

    velmoraMessages.add({
        'board': {en: 'Board', zh: '棋盘'},
        'help-keys': {
            en: 'On the board: arrow keys pick a cell, Enter or Space opens it, F flags it.',
            zh: '在棋盘上：方向键选择格子，Enter 或空格键打开它，F 插旗。',
        },
        'covered': {en: 'covered', zh: '未翻开'},
        'flagged': {en: 'flagged', zh: '已插旗'},
        'mine': {en: 'mine', zh: '地雷'},
        'score': {en: 'Score', zh: '分数'},
        'top-left': {en: 'Top-left cell', zh: '左上角'},
        'saved': {en: 'World saved.', zh: '世界已存档。'},
        'not-saved': {en: 'World not saved!', zh: '世界未能存档！'},
    });
    // The game's own messages in the page's language. The game holds them in Chinese; an English
    // page says them in English, and a text it does not know as the game wrote it.
    const gameMessages = {
        '"A,W,S,D"移动视口': 'A, W, S, D move the view.',
        '此处已经标记/翻开': 'Already flagged or opened.',
        '触发地雷-25分!': 'Stepped on a mine: 25 points off!',
        '此处已经标记!': 'Already flagged!',
        '无效的标记!': 'An opened cell cannot be flagged!',
        '标记地雷+3分!': 'Flagged a mine: 3 points!',
        '标记错误-30分!': 'Wrong flag: 30 points off!',
        '已存档': 'Saved.',
        '存档失败!': 'Saving failed!',
    };
    const inWords = message => chinese ? message : gameMessages[message] || message;

    // --- the game's state ---
    const gbk = new TextDecoder('gbk');
    // {x, y, score, failing (the last saves), cells (81 letters, row by row), message}, or null
    // before the game runs.
    function readState() {
        let at;
        try {
            at = Module._velmora_board_state();
        } catch (error) {
            return null;
        }
        const heap = Module.HEAPU8;
        let end = at;
        while (heap[end] !== 0) end++;
        const [numbers, letters, message] = gbk.decode(heap.subarray(at, end)).split('\n');
        const [x, y, score, failing] = numbers.split(' ');
        return {x: BigInt(x), y: BigInt(y), score, failing: failing === '1', cells: letters,
                message};
    }
    function stateName(letter) {
        return letter === '.' ? say('covered') : letter === 'F' ? say('flagged') :
               letter === '*' ? say('mine') : letter;
    }
    // A cell's name: its state, then its map x and y ("covered, x 3, y -5").
    function cellName(state, column, row) {
        const x = state.x + BigInt(column), y = state.y + BigInt(row);
        const comma = chinese ? '，' : ', ';
        return `${stateName(state.cells[row * cells + column])}${comma}x ${x}${comma}y ${y}`;
    }
    // The status bar in words: the message, the score, the view's top-left cell; and whether the
    // world is saved.
    function statusLine(state) {
        const stop = chinese ? '。' : '. ';
        const comma = chinese ? '，' : ', ';
        const message = inWords(state.message);
        return `${message}${/[.!。！]$/.test(message) ? (chinese ? '' : ' ') : stop}` +
               `${say('score')} ${state.score}${stop}` +
               `${say('top-left')} x ${state.x}${comma}y ${state.y}${stop}` +
               say(state.failing ? 'not-saved' : 'saved');
    }

    // --- the grid ---
    grid.setAttribute('aria-label', say('board'));
    const rows = [], gridCells = [];
    for (let row = 0; row < cells; row++) {
        const line = document.createElement('div');
        line.setAttribute('role', 'row');
        line.className = 'board-row';
        for (let column = 0; column < cells; column++) {
            const cell = document.createElement('div');
            cell.setAttribute('role', 'gridcell');
            cell.className = 'board-cell';
            cell.tabIndex = -1;
            cell.dataset.column = column;
            cell.dataset.row = row;
            line.appendChild(cell);
            gridCells.push(cell);
        }
        grid.appendChild(line);
        rows.push(line);
    }
    // The keys' help line, where the player has a keyboard (a touch screen's help says taps).
    const help = document.createElement('p');
    help.id = 'help-keys';
    document.getElementById('help').after(help);
    help.hidden = matchMedia('(pointer: coarse)').matches;
    help.textContent = say('help-keys');

    let cursor = {column: 4, row: 4};
    const cellAt = ({column, row}) => gridCells[row * cells + column];
    cellAt(cursor).tabIndex = 0;

    // The grid over the board's cells: each cell's box is the screen pixels the game draws it in
    // (a drawing coordinate v starts at screen pixel ceil(v * quarters / 4)).
    function lay() {
        const ratio = devicePixelRatio;
        const quarters = Math.round(canvas.width * 4 / 270);
        const box = canvas.getBoundingClientRect();
        const edge = v => Math.ceil(v * quarters / 4) / ratio;
        grid.style.left = box.left + 'px';
        grid.style.top = box.top + 'px';
        grid.style.width = edge(cells * cellSize) + 'px';
        grid.style.height = edge(cells * cellSize) + 'px';
        for (let row = 0; row < cells; row++) {
            const top = edge(row * cellSize), bottom = edge((row + 1) * cellSize);
            Object.assign(rows[row].style, {top: top + 'px', height: (bottom - top) + 'px'});
            for (let column = 0; column < cells; column++) {
                const left = edge(column * cellSize), right = edge((column + 1) * cellSize);
                Object.assign(gridCells[row * cells + column].style,
                              {left: left + 'px', width: (right - left) + 'px'});
            }
        }
    }
    addEventListener('resize', lay);
    new MutationObserver(lay).observe(canvas, {attributes: true});
    lay();

    // --- what the game shows, in words ---
    let shown = null;       // the state the grid and the live region last said
    let commanded = false;  // a command came since: the live region speaks even if unchanged
    let spoken = '';
    for (const type of ['pointerup', 'touchend', 'wheel'])
        addEventListener(type, () => { commanded = true; }, true);
    addEventListener('keydown', event => {
        if (/^(Key[WASD]|Arrow(Up|Down|Left|Right))$/.test(event.code)) commanded = true;
    }, true);
    // After each command (and at the start) the game rests with its state on screen.
    window.velmoraBoardSettled = () => {
        const state = readState();
        if (!state) return;
        grid.hidden = false;
        const same = shown && shown.cells === state.cells && shown.x === state.x &&
                     shown.y === state.y;
        if (!same) {
            for (let row = 0; row < cells; row++)
                for (let column = 0; column < cells; column++)
                    gridCells[row * cells + column].setAttribute('aria-label',
                                                                 cellName(state, column, row));
        }
        const line = statusLine(state);
        if (line !== spoken || (commanded && shown)) {
            // The same words again are a change too, so that a repeated message is heard.
            spoken = line;
            status.textContent = status.textContent === line ? line + '\u00a0' : line;
        }
        commanded = false;
        shown = state;
    };

    // --- the keyboard ---
    // A click of the button on the cursor's cell, at its middle, in the canvas's pixels.
    const left = 1, right = 3;  // SDL's buttons
    function clickCursor(button) {
        const quarters = Math.round(canvas.width * 4 / 270);
        const pixel = v => Math.ceil(v * quarters / 4);
        const x = pixel(cursor.column * cellSize + cellSize / 2);
        const y = pixel(cursor.row * cellSize + cellSize / 2);
        commanded = true;
        try {
            Module._velmora_pointer(0, 0, 0, x, y);
            Module._velmora_pointer(1, button, 1 << (button - 1), x, y);
            Module._velmora_pointer(2, button, 0, x, y);
        } catch (error) {
            return;  // the game is not running yet (or any more)
        }
        dispatchEvent(new Event('velmora-input'));
    }
    function moveCursor(column, row) {
        cellAt(cursor).tabIndex = -1;
        cursor = {column: Math.min(cells - 1, Math.max(0, column)),
                  row: Math.min(cells - 1, Math.max(0, row))};
        const cell = cellAt(cursor);
        cell.tabIndex = 0;
        cell.focus();
    }
    const moves = {ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1]};
    grid.addEventListener('keydown', event => {
        if (event.ctrlKey || event.metaKey || event.altKey) return;
        const move = moves[event.key];
        const open = event.key === 'Enter' || event.key === ' ';
        const flag = event.code === 'KeyF' || event.key === 'f' || event.key === 'F';
        if (!move && !open && !flag) return;  // W, A, S, D and the rest go on to the game
        // The board's own keys: the page neither scrolls nor hands them to the game.
        event.preventDefault();
        event.stopPropagation();
        if (move) moveCursor(cursor.column + move[0], cursor.row + move[1]);
        else if (!event.repeat) clickCursor(open ? left : right);
    });
    grid.addEventListener('keyup', event => {
        if (moves[event.key] || event.key === 'Enter' || event.key === ' ' ||
            event.code === 'KeyF') {
            event.preventDefault();
            event.stopPropagation();
        }
    });
    // Tab moves the focus through the page, and Enter and Space press the control that has it:
    // the game never takes them (SDL's listener would keep Tab, and Space on a button, from the
    // browser). Every other key goes on to the game wherever the focus is, as without the grid.
    for (const type of ['keydown', 'keypress', 'keyup']) {
        addEventListener(type, event => {
            const control = event.target.closest && event.target.closest('button, input');
            if (event.key === 'Tab' || (control && (event.key === 'Enter' || event.key === ' ')))
                event.stopPropagation();
        }, true);
    }
    // A cell focused by a screen reader's own cursor becomes the cell cursor.
    grid.addEventListener('focusin', event => {
        const cell = event.target.closest('.board-cell');
        if (!cell || cell === cellAt(cursor)) return;
        cellAt(cursor).tabIndex = -1;
        cursor = {column: Number(cell.dataset.column), row: Number(cell.dataset.row)};
        cell.tabIndex = 0;
    });

    // --- the high-contrast look ---
    velmoraMessages.add({
        'contrast-on': {en: 'High contrast: on', zh: '高对比度：开'},
        'contrast-off': {en: 'High contrast: off', zh: '高对比度：关'},
    });
    const asked = ['(prefers-contrast: more)', '(forced-colors: active)'].map(q => matchMedia(q));
    // The player's own choice on this page ('high' or 'normal'), kept for the next visit; none:
    // the browser's preference decides.
    let chosen = null;
    try {
        chosen = localStorage.getItem('velmora-contrast');
    } catch (error) {
        // no storage: the choice lasts as long as the page
    }
    let lookChanged = false;
    window.velmoraHighContrast = () => chosen ? chosen === 'high' : asked.some(m => m.matches);
    window.velmoraLookChanged = () => {
        const changed = lookChanged;
        lookChanged = false;
        return changed;
    };
    const contrast = document.createElement('button');
    contrast.id = 'contrast';
    contrast.type = 'button';
    const showContrast = () => {
        const high = velmoraHighContrast();
        contrast.setAttribute('aria-pressed', String(high));
        contrast.dataset.message = high ? 'contrast-on' : 'contrast-off';
        contrast.textContent = say(contrast.dataset.message);
    };
    const lookAgain = () => {
        showContrast();
        lookChanged = true;
        dispatchEvent(new Event('velmora-input'));  // wakes the game, which draws in the look
    };
    contrast.addEventListener('click', () => {
        chosen = velmoraHighContrast() ? 'normal' : 'high';
        try {
            localStorage.setItem('velmora-contrast', chosen);
        } catch (error) {
            // kept for this page only
        }
        lookAgain();
    });
    for (const media of asked) media.addEventListener('change', lookAgain);
    showContrast();
    document.getElementById('import').after(contrast);
    // The page laid out again (index.html's fit) around its controls, longer by this button and
    // the keys' help line.
    fit();
})();
