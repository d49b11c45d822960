// progress_file.cpp: "data.kx_ini", the view position, the centre block and the score.
#include <algorithm>
#include <cstdio>
#include <locale>
#include <sstream>
#include <string>

#include "world/internal.h"
#include "world/world.h"

// Holds centre_block within +-2^59, so every map and block coordinate computed from it fits.
static int64_t clamp_block(int64_t value) {
    return std::clamp(value, -centre_block_limit, centre_block_limit);
}

// Brings one axis of a view origin read from the file back inside the cell window: a value
// outside 0..18 moves into 3..18 by whole-block steps of the centre block, so that the map cell
// at the view's corner stays the same.
static void bring_read_axis_into_window(int16_t& origin, int64_t& centre) {
    centre = clamp_block(centre);
    if (origin >= 0 && origin <= view_origin_max) {
        return;
    }
    int32_t v = origin;
    const int32_t steps = block_steps_into_view_range(v);
    origin = static_cast<int16_t>(v);
    centre = clamp_block(centre + steps);
}

// The progress file is there but could not be read: the game runs from the defaults and leaves
// the file as it is, so the player's place and score are not written over.
static bool progress_held = false;

void load_progress() {
    const store_reading file = store_read(progress_file_name);
    progress_held = file.outcome == read_outcome::unreadable;
    if (file.outcome != read_outcome::read) {
        // The score keeps its value: at start-up, the start score.
        centre_block = start_centre_block;
        view_origin = start_view_origin;
        if (progress_held) {
            std::fprintf(stderr,
                         "velmora: cannot read %s (%s); playing from the start, and the file is "
                         "kept as it is\n",
                         progress_file_name, file.reason.c_str());
        }
        save_progress();
        flush_saves();
        return;
    }
    read_progress_text(file.bytes, view_origin, centre_block, score);
}

void read_progress_text(std::string_view bytes, window_point& view, block_point& centre,
                        int64_t& points) {
    // Formatted extraction gives the reading rules exactly: the end of the file leaves the
    // variable alone, a letter or a lone sign gives 0, a number out of range gives the limit of
    // the variable's type, and each of these ends the reading.
    std::istringstream in{std::string(bytes)};
    in.imbue(std::locale::classic());  // no digit grouping, whatever the process's locale
    in >> view.x >> view.y >> centre.x >> centre.y >> points;

    bring_read_axis_into_window(view.x, centre.x);
    bring_read_axis_into_window(view.y, centre.y);
}

void save_progress() {
    if (progress_held) {
        return;
    }
    // "vx vy", the line end, "cx cy score", no line end after it.
    char text[128];
    const int length =
        std::snprintf(text, sizeof text, "%d %d%.*s%lld %lld %lld", view_origin.x, view_origin.y,
                      static_cast<int>(text_line_end.size()), text_line_end.data(),
                      static_cast<long long>(centre_block.x),
                      static_cast<long long>(centre_block.y), static_cast<long long>(score));
    store_write(progress_file_name, std::string_view(text, static_cast<size_t>(length)));
}

void add_score(int64_t delta) {
    score = saturating_add(score, delta);
}

void release_held_files() {
    progress_held = false;
    release_held_blocks();
}
