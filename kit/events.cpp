// events.cpp: the pointer and key queues, and the one place where SDL events become kit events.
#include <cstddef>
#include <deque>

#include "kit/kit.h"
#include "kit/window_events.h"

namespace kit {

// Both queues are filled and read on the game's thread (the window is pumped from the delay), so
// they need no lock. Each holds at most event_queue_limit (64) events; pushing onto a full queue
// first drops the oldest event, so a game that falls behind loses old input, never new input.
static std::deque<pointer_event> pointer_queue;
static std::deque<key_event> key_queue;
static bool window_open = false;
static bool event_read = false;

template <typename Event>
static void push_bounded(std::deque<Event>& queue, const Event& event) {
    if (queue.size() >= static_cast<size_t>(event_queue_limit)) queue.pop_front();
    queue.push_back(event);
}

// The oldest event of a queue, removed; kind 0 once the window has closed or when it is empty.
template <typename Event>
static Event take_oldest(std::deque<Event>& queue) {
    if (!window_open || queue.empty()) return {};
    const Event event = queue.front();
    queue.pop_front();
    event_read = true;
    return event;
}

// Shift and control as the pointer and key events carry them.
static uint32_t modifier_flags(SDL_Keymod mods) {
    uint32_t flags = 0;
    if (mods & KMOD_SHIFT) flags |= modifier_shift;
    if (mods & KMOD_CTRL) flags |= modifier_control;
    return flags;
}

// The button flag of an SDL button; 0 for the side buttons, which the game has no use for.
static uint32_t button_flag(Uint8 button) {
    if (button == SDL_BUTTON_LEFT) return button_left;
    if (button == SDL_BUTTON_RIGHT) return button_right;
    if (button == SDL_BUTTON_MIDDLE) return button_middle;
    return 0;
}

struct named_key {
    SDL_Keycode sym;
    uint32_t code;
};

// The named keys, with their usual virtual-key numbers.
static constexpr named_key named_keys[] = {
    {SDLK_BACKSPACE, 8},   {SDLK_TAB, 9},           {SDLK_RETURN, 13},     {SDLK_KP_ENTER, 13},
    {SDLK_LSHIFT, 16},     {SDLK_RSHIFT, 16},       {SDLK_LCTRL, 17},      {SDLK_RCTRL, 17},
    {SDLK_LALT, 18},       {SDLK_RALT, 18},         {SDLK_PAUSE, 19},      {SDLK_CAPSLOCK, 20},
    {SDLK_ESCAPE, 27},     {SDLK_SPACE, 32},        {SDLK_PAGEUP, 33},     {SDLK_PAGEDOWN, 34},
    {SDLK_END, 35},        {SDLK_HOME, 36},         {SDLK_LEFT, 37},       {SDLK_UP, 38},
    {SDLK_RIGHT, 39},      {SDLK_DOWN, 40},         {SDLK_INSERT, 45},     {SDLK_DELETE, 46},
    {SDLK_KP_0, 96},       {SDLK_KP_MULTIPLY, 106}, {SDLK_KP_PLUS, 107},   {SDLK_KP_MINUS, 109},
    {SDLK_KP_PERIOD, 110}, {SDLK_KP_DIVIDE, 111},   {SDLK_SEMICOLON, 186}, {SDLK_EQUALS, 187},
    {SDLK_COMMA, 188},     {SDLK_MINUS, 189},       {SDLK_PERIOD, 190},    {SDLK_SLASH, 191},
    {SDLK_BACKQUOTE, 192}, {SDLK_LEFTBRACKET, 219}, {SDLK_BACKSLASH, 220}, {SDLK_RIGHTBRACKET, 221},
    {SDLK_QUOTE, 222},
};

// Virtual-key codes in the Windows numbering the game was written against: letters give their
// upper-case code whatever the shift state, digits their ASCII code, F1..F12 112..123, keypad
// digits 96..105, and the named keys above their usual numbers. Keys with no such number give 0;
// they still count as a key event (the game reads and discards them).
static uint32_t virtual_key(SDL_Keycode sym) {
    if (sym >= SDLK_a && sym <= SDLK_z) return static_cast<uint32_t>(sym - SDLK_a + 'A');
    if (sym >= SDLK_0 && sym <= SDLK_9) return static_cast<uint32_t>(sym);
    if (sym >= SDLK_F1 && sym <= SDLK_F12) return static_cast<uint32_t>(sym - SDLK_F1) + 112;
    if (sym >= SDLK_KP_1 && sym <= SDLK_KP_9) return static_cast<uint32_t>(sym - SDLK_KP_1) + 97;
    for (const named_key& key : named_keys)
        if (key.sym == sym) return key.code;
    return 0;
}

static void queue_pointer(int32_t x, int32_t y, uint32_t kind, uint32_t flags, int32_t wheel) {
    pointer_event event;
    event.x = x;
    event.y = y;
    event.kind = kind;
    event.flags = flags | modifier_flags(SDL_GetModState());
    event.wheel = wheel;
    push_bounded(pointer_queue, event);
}

// One character event per character of the typed text, in order. SDL's own UTF-8-to-UCS-4
// helper names an encoding that glibc's iconv does not know, so the byte order is named here.
static void queue_text(const char* utf8) {
    const char* utf32 = SDL_BYTEORDER == SDL_LIL_ENDIAN ? "UTF-32LE" : "UTF-32BE";
    auto* characters =
        reinterpret_cast<Uint32*>(SDL_iconv_string(utf32, "UTF-8", utf8, SDL_strlen(utf8) + 1));
    if (characters == nullptr) return;
    const uint32_t flags = modifier_flags(SDL_GetModState());
    for (const Uint32* c = characters; *c != 0; ++c) push_bounded(key_queue, {*c, key_char, flags});
    SDL_free(characters);
}

void queue_sdl_event(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:
            window_open = false;
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) window_open = false;
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const uint32_t flag = button_flag(event.button.button);
            if (flag == 0) break;
            const uint32_t kind = event.type == SDL_MOUSEBUTTONDOWN ? pointer_down : pointer_up;
            queue_pointer(event.button.x, event.button.y, kind, flag, 0);
            break;
        }
        case SDL_MOUSEMOTION:
            queue_pointer(event.motion.x, event.motion.y, pointer_move, 0, 0);
            break;
        case SDL_MOUSEWHEEL: {
            // One notch is 120, as on the system the game was written for; up is positive. A
            // sideways-only turn has no notches and gives no event.
            int32_t notches = event.wheel.y;
            if (notches == 0) break;
            if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
            queue_pointer(event.wheel.mouseX, event.wheel.mouseY, pointer_wheel, 0, notches * 120);
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const uint32_t kind = event.type == SDL_KEYDOWN ? key_down : key_up;
            const auto mods = static_cast<SDL_Keymod>(event.key.keysym.mod);
            push_bounded(key_queue,
                         {virtual_key(event.key.keysym.sym), kind, modifier_flags(mods)});
            break;
        }
        case SDL_TEXTINPUT:
            queue_text(event.text.text);
            break;
        default:
            break;
    }
}

bool take_event_read_mark() {
    const bool was_read = event_read;
    event_read = false;
    return was_read;
}

bool window_is_open() {
    return window_open;
}

bool pointer_event_queued() {
    return window_open && !pointer_queue.empty();
}

pointer_event read_pointer_event() {
    return take_oldest(pointer_queue);
}

bool key_event_queued() {
    return window_open && !key_queue.empty();
}

key_event read_key_event() {
    return take_oldest(key_queue);
}

void flush_key_events() {
    key_queue.clear();
}

void push_pointer_event(const pointer_event& event) {
    push_bounded(pointer_queue, event);
}

void push_key_event(const key_event& event) {
    push_bounded(key_queue, event);
}

void reset_events(bool open) {
    pointer_queue.clear();
    key_queue.clear();
    window_open = open;
    event_read = false;
}

}  // namespace kit
