// messages.js: the page's own words (its help line, buttons and notes; the game's texts on the
// board are the game's), a table of messages keyed by id, each in English and in Chinese. The
// page speaks Chinese when the browser's languages put Chinese before English, else English.
// Other scripts of the page add their messages with velmoraMessages.add({id: {en, zh}}) and
// say them with velmoraMessages.say(id).
const velmoraMessages = (() => {
    const table = {};
    // The first of the browser's languages that the page has: Chinese (any zh), else English.
    const language = (() => {
        for (const tag of navigator.languages || [navigator.language || '']) {
            if (/^zh(-|$)/i.test(tag)) return 'zh';
            if (/^en(-|$)/i.test(tag)) return 'en';
        }
        return 'en';
    })();
    const messages = {
        language,
        add(entries) {
            Object.assign(table, entries);
        },
        // The message's words in the page's language; its id when there is no such message, so
        // a missing one shows as what it is.
        say(id) {
            const entry = table[id];
            return entry ? entry[language] || entry.en : id;
        },
        // Every element under root that names a message (data-message) takes its words.
        show(root = document) {
            for (const element of root.querySelectorAll('[data-message]'))
                element.textContent = messages.say(element.dataset.message);
        },
    };
    messages.add({
        'help-touch': {
            en: 'Tap a cell to open it; a long press or a two-finger tap flags it (in flag mode ' +
                'a tap flags and a long press opens); drag to move.',
            zh: '轻点格子打开它；长按或双指轻点插旗（插旗模式下轻点插旗，长按打开）；拖动移动视口。',
        },
        'help-mouse': {
            en: 'Click a cell to open it, right click to flag it; drag or W A S D to move.',
            zh: '单击格子打开它，右键插旗；拖动或按 W A S D 移动视口。',
        },
        'flag-mode-on': {en: 'Flag mode: on', zh: '插旗模式：开'},
        'flag-mode-off': {en: 'Flag mode: off', zh: '插旗模式：关'},
        'export': {en: 'Export world', zh: '导出世界'},
        'import': {en: 'Import world', zh: '导入世界'},
        'world-map': {en: 'World map', zh: '世界地图'},
        'map-save': {en: 'Save as PNG', zh: '保存为 PNG'},
        'map-close': {en: 'Close', zh: '关闭'},
    });
    document.documentElement.lang = language === 'zh' ? 'zh-CN' : 'en';
    return messages;
})();
