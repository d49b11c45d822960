// start_values.h: the progress file's text as tests expect it, from the world's own start values.
#pragma once

#include <cstdint>
#include <string>

#include "world/world.h"

// The progress file for a view origin, a centre block and a score, with Linux line ends.
inline std::string progress(int64_t vx, int64_t vy, int64_t cx, int64_t cy, int64_t points) {
    return std::to_string(vx) + " " + std::to_string(vy) + "\n" + std::to_string(cx) + " " +
           std::to_string(cy) + " " + std::to_string(points);
}

// The progress file a first start writes.
inline std::string start_progress() {
    return progress(start_view_origin.x, start_view_origin.y, start_centre_block.x,
                    start_centre_block.y, start_score);
}
