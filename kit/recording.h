// recording.h: what the kit's window and event queues tell a recording (kit/recording.cpp), and
// what a replay gives them. Nothing outside kit/ includes it.
#pragma once

#include <cstdint>
#include <string>

#include "kit/kit.h"

namespace kit {

// The frames the game has ended since its window opened (the delay counts them).
int64_t frames_ended();
// A recording notes events from the opening of the game's window on, each as the game reads it.
void record_window_open();
void record_pointer_event(const pointer_event& event);
void record_key_event(const key_event& event);
// A recording notes the close of the window.
void record_close();
// A replay's events for the frame that begins now go into the queues; false when the recorded
// game closed its window before this frame.
bool replay_next_frame();
// True once load_replay has read a recording to play.
bool replaying();
// Where the replay's last frame goes (a PNG file); empty: nowhere.
const std::string& replay_frame_file();

}  // namespace kit
