// window_headless.cpp: the headless window system: no display at all. Frames stay in memory,
// the events are the ones a recording says the game read in each frame, and the window closes in
// the frame the recorded game's did. The last frame can be written as a PNG file.

#include <cstdio>
#include <vector>

#include "kit/event_queues.h"
#include "kit/recording.h"
#include "kit/system.h"
#include "kit/window_system.h"

namespace kit {

namespace {

// The frame as 8-bit RGB rows, as a PNG holds it; false, said on stderr, when it cannot be
// written.
bool write_png(const IMAGE& frame, const std::string& path) {
    png_file* file = start_png(path.c_str(), frame.width, frame.height, 3);
    bool written = file != nullptr;
    std::vector<uint8_t> rgb(static_cast<size_t>(frame.width) * 3);
    for (int y = 0; written && y < frame.height; ++y) {
        const colour* pixel = &frame.pixels[static_cast<size_t>(y) * frame.width];
        for (size_t x = 0; x < static_cast<size_t>(frame.width); ++x) {
            rgb[3 * x] = static_cast<uint8_t>(pixel[x] >> 16);
            rgb[3 * x + 1] = static_cast<uint8_t>(pixel[x] >> 8);
            rgb[3 * x + 2] = static_cast<uint8_t>(pixel[x]);
        }
        written = write_png_row(file, rgb.data());
    }
    if (file != nullptr && finish_png(file)) return true;
    std::fprintf(stderr, "velmora: cannot write the last frame to %s\n", path.c_str());
    return false;
}

// The queues open with the events of frame 0; each frame's end brings the next frame's, or
// closes the window when the recorded game closed it there.
class headless_system final : public window_system {
  public:
    // The frame is drawn at the scale asked for (1x when none is): the replay's last frame can be
    // looked at at any scale.
    void open(IMAGE& frame, int width, int height, scale_request requested) override {
        remake_image(
            frame, width, height,
            requested.quarters > 0 && !requested.pixelated ? requested.quarters : quarters_1x);
        reset_events(true);
        if (!replay_next_frame()) reset_events(false);
    }
    void set_caption(const char*) override {}
    void end_frame(IMAGE&, int) override {
        if (!replay_next_frame()) reset_events(false);
    }
    // Nobody to show it to; the caller has said why on stderr.
    void message_box(const char*, const char*, scale_request) override {}
    void close(IMAGE& frame) override {
        if (!replay_frame_file().empty()) write_png(frame, replay_frame_file());
    }
};

}  // namespace

window_system& headless_window_system() {
    static headless_system system;
    return system;
}

}  // namespace kit
