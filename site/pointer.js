// The board's pointer: the mouse's and the touch screen's input, read to a fraction of a CSS
// pixel and handed to the game in the canvas's own pixels (velmora_pointer), so that the first
// and the last screen pixel of a cell act on it at any pixel ratio. SDL's own mouse listeners
// never see the canvas's events: they would round to whole CSS pixels.
//
// Touch, as the mouse plays it: a tap opens (the left button); a press held 500 ms without
// moving flags (the right button), and so does a tap of two fingers; a drag of one finger
// scrolls by whole cells, as a drag of the mouse does. In flag mode (the button beside the
// board) a tap flags and a long press opens, and so does the mouse's primary button. A long
// press that acts says so: the device vibrates where it can, and a ring shows under the finger.
(() => {
    const canvas = document.getElementById('canvas');
    const holdMs = 500;
    const slop = 8;  // CSS pixels a finger may wander and still tap or hold
    const left = 1, middle = 2, right = 3;  // SDL's buttons
    let held = 0;  // SDL's mask of the buttons held
    let gesture = null;
    let flagMode = false;

    // A page position as the canvas pixel the screen shows there: the screen pixel under it,
    // counted from the canvas's first (it starts on a whole screen pixel).
    function canvasPixel(clientX, clientY) {
        const box = canvas.getBoundingClientRect(), ratio = devicePixelRatio;
        return [Math.floor(clientX * ratio + 1e-6) - Math.round(box.left * ratio),
                Math.floor(clientY * ratio + 1e-6) - Math.round(box.top * ratio)];
    }
    // kind 0 a move, 1 a press, 2 a release.
    function send(kind, button, clientX, clientY) {
        if (kind === 1) held |= 1 << (button - 1);
        if (kind === 2) held &= ~(1 << (button - 1));
        const [x, y] = canvasPixel(clientX, clientY);
        try {
            Module._velmora_pointer(kind, button, held, x, y);
        } catch (error) {
            return;  // the game is not running yet (or any more)
        }
        // Wakes the game's wait (kit/web/events_web.cpp) when no event of the page would: a
        // long press acts from a timer.
        dispatchEvent(new Event('velmora-input'));
    }
    function click(x, y, button) {
        send(0, 0, x, y);
        send(1, button, x, y);
        send(2, button, x, y);
    }

    // --- the mouse (and a pen), through pointer events, captured while a button is held ---
    // In flag mode the primary button (a pen's tip too) flags, as a tap does: from its press to
    // its release it plays the right button.
    let primaryPlays = left;
    function sdlButton(domButton, pressed = false) {
        if (domButton === 0) {
            if (pressed) primaryPlays = flagMode ? right : left;
            return primaryPlays;
        }
        return domButton === 1 ? middle : domButton === 2 ? right : 0;
    }
    const isMouse = event => event.pointerType !== 'touch';
    canvas.addEventListener('pointerdown', event => {
        if (!isMouse(event)) return;
        // No compatibility mouse events follow (SDL would take them), and no text selection.
        event.preventDefault();
        canvas.setPointerCapture(event.pointerId);
        const button = sdlButton(event.button, true);
        if (button) send(1, button, event.clientX, event.clientY);
    });
    canvas.addEventListener('pointermove', event => {
        if (!isMouse(event)) return;
        // A second button pressed or let go while one is held comes as a move (chorded).
        if (event.button >= 0 && event.button <= 2) {
            const bit = [1, 4, 2][event.button];  // its bit in `buttons`
            const down = (event.buttons & bit) !== 0;
            const button = sdlButton(event.button, down);
            send(down ? 1 : 2, button, event.clientX, event.clientY);
            return;
        }
        send(0, 0, event.clientX, event.clientY);
    });
    const release = event => {
        if (!isMouse(event)) return;
        const button = sdlButton(event.button);
        if (button && held & (1 << (button - 1))) send(2, button, event.clientX, event.clientY);
    };
    canvas.addEventListener('pointerup', release);
    canvas.addEventListener('pointercancel', release);
    for (const type of ['mousedown', 'mouseup', 'mousemove', 'mouseenter', 'mouseleave'])
        canvas.addEventListener(type, event => event.stopImmediatePropagation(), {capture: true});

    // --- the flag mode ---
    const toggle = document.getElementById('flag-mode');
    toggle.addEventListener('click', () => {
        flagMode = !flagMode;
        toggle.setAttribute('aria-pressed', String(flagMode));
        toggle.dataset.message = flagMode ? 'flag-mode-on' : 'flag-mode-off';
        toggle.textContent = velmoraMessages.say(toggle.dataset.message);
    });

    // --- touch ---
    const mark = document.getElementById('press-mark');
    function pressFelt(x, y) {
        if (navigator.vibrate) navigator.vibrate(40);
        mark.style.left = x + 'px';
        mark.style.top = y + 'px';
        mark.classList.add('shown');
        setTimeout(() => mark.classList.remove('shown'), 400);
    }
    function take(event) {
        event.preventDefault();
        event.stopImmediatePropagation();
    }

    canvas.addEventListener('touchstart', event => {
        take(event);
        const touch = event.changedTouches[0];
        if (gesture && event.touches.length === 2 && !gesture.moved && !gesture.down) {
            gesture.second = true;  // two fingers: a flag when they lift
            clearTimeout(gesture.timer);
            return;
        }
        if (event.touches.length !== 1) return;
        gesture = {x: touch.clientX, y: touch.clientY, id: touch.identifier, moved: false,
                   down: false, second: false, held: false};
        gesture.timer = setTimeout(() => {
            if (!gesture || gesture.moved || gesture.second) return;
            gesture.held = true;
            pressFelt(gesture.x, gesture.y);
            click(gesture.x, gesture.y, flagMode ? left : right);
        }, holdMs);
    }, {capture: true, passive: false});

    canvas.addEventListener('touchmove', event => {
        take(event);
        if (!gesture || gesture.second || gesture.held) return;
        const touch = [...event.changedTouches].find(t => t.identifier === gesture.id);
        if (!touch) return;
        if (!gesture.moved && Math.hypot(touch.clientX - gesture.x, touch.clientY - gesture.y) <= slop)
            return;
        if (!gesture.moved) {
            gesture.moved = true;
            clearTimeout(gesture.timer);
            send(0, 0, gesture.x, gesture.y);
            send(1, left, gesture.x, gesture.y);
            gesture.down = true;
        }
        gesture.lastX = touch.clientX;
        gesture.lastY = touch.clientY;
        send(0, 0, touch.clientX, touch.clientY);
    }, {capture: true, passive: false});

    function end(event) {
        take(event);
        if (!gesture || event.touches.length > 0) return;
        clearTimeout(gesture.timer);
        if (gesture.down) send(2, left, gesture.lastX, gesture.lastY);
        else if (gesture.second) click(gesture.x, gesture.y, right);
        else if (!gesture.held && event.type === 'touchend')
            click(gesture.x, gesture.y, flagMode ? right : left);
        gesture = null;
    }
    canvas.addEventListener('touchend', end, {capture: true, passive: false});
    canvas.addEventListener('touchcancel', end, {capture: true, passive: false});
})();
