// events.cpp: the pointer and key queues, and the one place where SDL events become kit events.
#include <SDL.h>

#include <algorithm>
#include <cstddef>
#include <deque>

#include "kit/event_queues.h"
#include "kit/kit.h"
#include "kit/recording.h"

namespace kit {

// Both queues are filled and read on the game's thread (the window is pumped from the delay), so
// they need no lock. Each holds at most event_queue_limit (64) events; pushing onto a full queue
// first drops the oldest event, so a game that falls behind loses old input, never new input.
static std::deque<pointer_event> pointer_queue;
static std::deque<key_event> key_queue;
static bool window_open = false;
static bool event_read = false;
// A press, a release or a key was read since the window system last asked.
static bool button_or_key_read = false;
// A key came since the last pointer event: the next move starts a run of its own.
static bool key_since_pointer = false;
// Pointer events that entered the queue, and that left it, since it was last emptied.
static uint64_t pointers_in = 0;
static uint64_t pointers_out = 0;
// The window's pointer positions as frame pixels: the window shows the frame at a scale.
static pointer_axis pointer_x;
static pointer_axis pointer_y;

void set_pointer_mapping(const pointer_axis& x, const pointer_axis& y) {
    pointer_x = x;
    pointer_y = y;
}

// Puts an event at the back of its queue; true when the queue was full and lost its oldest.
template <typename Event>
static bool push_bounded(std::deque<Event>& queue, const Event& event) {
    const bool full = queue.size() >= static_cast<size_t>(event_queue_limit);
    if (full) queue.pop_front();
    queue.push_back(event);
    return full;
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

// The button flag of an SDL button; 0 for the side buttons, which the game has no use for.
static uint32_t button_flag(Uint8 button) {
    if (button == SDL_BUTTON_LEFT) return button_left;
    if (button == SDL_BUTTON_RIGHT) return button_right;
    if (button == SDL_BUTTON_MIDDLE) return button_middle;
    return 0;
}

// Letters give their upper-case code whatever the shift state (the game scrolls with W, A, S
// and D); Return, Space and Escape give 13, 32 and 27 (they dismiss the message box); the arrow
// keys give 37 to 40 (they scroll too). Every other key gives 0 and still counts as a key event:
// the game reads it and discards it.
static uint32_t key_code(SDL_Keycode sym) {
    if (sym >= SDLK_a && sym <= SDLK_z) return static_cast<uint32_t>(sym - SDLK_a + 'A');
    switch (sym) {
        case SDLK_LEFT:
            return arrow_left;
        case SDLK_UP:
            return arrow_up;
        case SDLK_RIGHT:
            return arrow_right;
        case SDLK_DOWN:
            return arrow_down;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return key_return;
        case SDLK_SPACE:
            return key_space;
        case SDLK_ESCAPE:
            return key_escape;
        default:
            return 0;
    }
}

// Shift as the player held it when the latest SDL event came: each key event carries the
// modifiers of its moment (SDL_GetModState would tell those of the last event SDL read, which
// may be Shift's release right after the turn).
static bool shift_held = false;

void follow_modifiers(const SDL_Event& event) {
    if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP)
        shift_held = (event.key.keysym.mod & KMOD_SHIFT) != 0;
    // A Shift let go in another window never comes here.
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
        shift_held = false;
}

// Moves come far faster than frames (a gaming mouse reports 1000 a second): a move takes the
// place of a move at the back of the queue, so the game reads the latest position at once. A
// press, a release or a key between two moves keeps them apart, so every press, release and key
// keeps its place and its position.
void push_pointer_event(const pointer_event& event) {
    if (event.kind == pointer_move && !key_since_pointer && !pointer_queue.empty() &&
        pointer_queue.back().kind == pointer_move) {
        pointer_queue.back() = event;
        return;
    }
    if (push_bounded(pointer_queue, event)) ++pointers_out;
    ++pointers_in;
    key_since_pointer = false;
}

void push_key_event(const key_event& event) {
    push_bounded(key_queue, event);
    key_since_pointer = true;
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
            push_pointer_event({pointer_x.to_frame(event.button.x),
                                pointer_y.to_frame(event.button.y), kind, flag});
            break;
        }
        case SDL_MOUSEMOTION:
            push_pointer_event({pointer_x.to_frame(event.motion.x),
                                pointer_y.to_frame(event.motion.y), pointer_move, 0});
            break;
        case SDL_MOUSEWHEEL: {
            // Whole notches only: a touchpad's fractions of one come as 0 and move nothing.
            const int32_t flip = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
            int32_t right = flip * event.wheel.x;
            int32_t up = flip * event.wheel.y;
            if (shift_held && up != 0) {
                right -= up;
                up = 0;
            }
            if (right == 0 && up == 0) break;
            pointer_event wheel{pointer_x.to_frame(event.wheel.mouseX),
                                pointer_y.to_frame(event.wheel.mouseY), pointer_wheel, 0};
            wheel.wheel_right = right;
            wheel.wheel_up = up;
            push_pointer_event(wheel);
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const uint32_t kind = event.type == SDL_KEYDOWN ? key_down : key_up;
            push_key_event({key_code(event.key.keysym.sym), kind});
            break;
        }
        default:
            break;
    }
}

bool take_event_read_mark() {
    const bool was_read = event_read;
    event_read = false;
    return was_read;
}

bool take_button_or_key_read_mark() {
    const bool was_read = button_or_key_read;
    button_or_key_read = false;
    return was_read;
}

bool button_or_key_queued() {
    if (!window_open) return false;
    return !key_queue.empty() ||
           std::any_of(pointer_queue.begin(), pointer_queue.end(),
                       [](const pointer_event& event) { return event.kind != pointer_move; });
}

bool window_is_open() {
    return window_open;
}

bool pointer_event_queued() {
    return window_open && !pointer_queue.empty();
}

pointer_event read_pointer_event() {
    const pointer_event event = take_oldest(pointer_queue);
    if (event.kind != pointer_none) {
        ++pointers_out;
        if (event.kind != pointer_move) button_or_key_read = true;
        record_pointer_event(event);
    }
    return event;
}

uint64_t pointer_events_in() {
    return pointers_in;
}

uint64_t pointer_events_out() {
    return pointers_out;
}

bool key_event_queued() {
    return window_open && !key_queue.empty();
}

key_event read_key_event() {
    const key_event event = take_oldest(key_queue);
    if (event.kind != key_none) {
        button_or_key_read = true;
        record_key_event(event);
    }
    return event;
}

void flush_key_events() {
    key_queue.clear();
}

void reset_events(bool open) {
    pointer_queue.clear();
    key_queue.clear();
    window_open = open;
    event_read = false;
    button_or_key_read = false;
    key_since_pointer = false;
    pointers_out = pointers_in;
}

void start_events() {
    reset_events(true);
}

}  // namespace kit
