// window.cpp: the game's window as the game sees it: one image that frames are composed in, and
// the window system that shows them (the desktop's, or the headless one of a replay).
#include "kit/event_queues.h"
#include "kit/kit.h"
#include "kit/recording.h"
#include "kit/system.h"
#include "kit/window_system.h"

namespace kit {

static IMAGE window_img;
// The frames ended since the window opened; a recording marks each event with it.
static int64_t frame_count = 0;

static window_system& active_system() {
    return replaying() ? headless_window_system() : desktop_window_system();
}

void open_window(int width, int height, scale_request requested) {
    frame_count = 0;
    record_window_open();
    active_system().open(window_img, width, height, requested);
}

void set_caption(const char* caption_gbk) {
    active_system().set_caption(caption_gbk);
}

IMAGE& window_image() {
    return window_img;
}

int64_t frames_ended() {
    return frame_count;
}

void delay(int milliseconds) {
    ++frame_count;
    active_system().end_frame(window_img, milliseconds);
}

void message_box(const char* title_gbk, const char* text_gbk, scale_request requested) {
    active_system().message_box(title_gbk, text_gbk, requested);
}

bool high_contrast_asked() {
    return !replaying() && system_high_contrast();
}

void close_window() {
    record_close();
    active_system().close(window_img);
    reset_events(false);
}

}  // namespace kit
