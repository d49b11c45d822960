// Touch on the board, as the mouse plays it: a tap opens (the left button); a press held 500 ms
// without moving flags (the right button), and so does a tap of two fingers; a drag of one finger
// scrolls by whole cells, as a drag of the mouse does. The page under the canvas neither scrolls
// nor zooms. The gestures become the mouse events SDL takes from the canvas, so the game reads
// them as clicks and drags; SDL never sees the touches themselves.
(() => {
    const canvas = document.getElementById('canvas');
    const holdMs = 500;
    const slop = 8;  // CSS pixels a finger may wander and still tap or hold
    let gesture = null;

    // button: 0 left, 2 right; buttons: the buttons held after the event (1 left, 2 right).
    function mouse(type, x, y, button, buttons) {
        canvas.dispatchEvent(new MouseEvent(type, {
            bubbles: true, cancelable: true, view: window, clientX: x, clientY: y,
            screenX: x, screenY: y, button, buttons}));
    }
    function click(x, y, button) {
        mouse('mousemove', x, y, 0, 0);
        mouse('mousedown', x, y, button, button === 2 ? 2 : 1);
        mouse('mouseup', x, y, button, 0);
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
            click(gesture.x, gesture.y, 2);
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
            mouse('mousemove', gesture.x, gesture.y, 0, 0);
            mouse('mousedown', gesture.x, gesture.y, 0, 1);
            gesture.down = true;
        }
        gesture.lastX = touch.clientX;
        gesture.lastY = touch.clientY;
        mouse('mousemove', touch.clientX, touch.clientY, 0, 1);
    }, {capture: true, passive: false});

    function end(event) {
        take(event);
        if (!gesture || event.touches.length > 0) return;
        clearTimeout(gesture.timer);
        if (gesture.down) mouse('mouseup', gesture.lastX, gesture.lastY, 0, 0);
        else if (gesture.second) click(gesture.x, gesture.y, 2);
        else if (!gesture.held && event.type === 'touchend') click(gesture.x, gesture.y, 0);
        gesture = null;
    }
    canvas.addEventListener('touchend', end, {capture: true, passive: false});
    canvas.addEventListener('touchcancel', end, {capture: true, passive: false});
})();
