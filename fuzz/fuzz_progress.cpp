// fuzz_progress.cpp: libFuzzer target for the progress-file reader (load_progress on arbitrary
// bytes).
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "fuzz/fuzz_dir.h"
#include "world/world.h"

// What a plain reading of the file by the reader's rules gives, before the view is brought back
// inside the window.
struct raw_progress {
    __int128 value[5];  // view x, view y, centre x, centre y, score; unset ones keep their start
};

static bool is_blank(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads the five integers: white space, a sign, digits; the end of the file leaves a value
// unchanged, no digit gives 0, a number beyond its type gives the nearest limit; either of the
// last two stops reading.
static raw_progress read_reference(const uint8_t* data, size_t size) {
    raw_progress raw{{start_view_origin.x, start_view_origin.y, start_centre_block.x,
                      start_centre_block.y, start_score}};
    const __int128 low[5] = {INT16_MIN, INT16_MIN, INT64_MIN, INT64_MIN, INT64_MIN};
    const __int128 high[5] = {INT16_MAX, INT16_MAX, INT64_MAX, INT64_MAX, INT64_MAX};
    size_t at = 0;
    for (int i = 0; i < 5; ++i) {
        while (at < size && is_blank(data[at])) ++at;
        if (at == size) return raw;
        bool negative = false;
        if (data[at] == '+' || data[at] == '-') negative = data[at++] == '-';
        if (at == size || data[at] < '0' || data[at] > '9') {
            raw.value[i] = 0;
            return raw;
        }
        __int128 magnitude = 0;
        bool beyond = false;
        for (; at < size && data[at] >= '0' && data[at] <= '9'; ++at) {
            if (!beyond) magnitude = magnitude * 10 + (data[at] - '0');
            beyond = beyond || magnitude > (__int128{1} << 64);
        }
        const __int128 v = negative ? -magnitude : magnitude;
        if (beyond || v < low[i] || v > high[i]) {
            raw.value[i] = v < 0 ? low[i] : high[i];
            return raw;
        }
        raw.value[i] = v;
    }
    return raw;
}

// One axis: the view value in 0..18 inside the window, and the map cell it shows unchanged as
// long as the centre block needed no clamping.
static void check_axis(__int128 raw_view, __int128 raw_centre, int16_t view, int64_t centre) {
    if (view < 0 || view > 18) std::abort();
    if (centre < -centre_block_limit || centre > centre_block_limit) std::abort();
    if (raw_view >= 0 && raw_view <= 18) {
        if (view != raw_view) std::abort();
        if (raw_centre >= -centre_block_limit && raw_centre <= centre_block_limit &&
            centre != raw_centre)
            std::abort();
        return;
    }
    if (view < view_origin_min) std::abort();
    // A view value of up to 32768 cells moves the centre by at most 3641 blocks.
    const __int128 margin = 4000;
    if (raw_centre > -centre_block_limit + margin && raw_centre < centre_block_limit - margin &&
        __int128{centre} * block_cells + view != raw_centre * block_cells + raw_view)
        std::abort();
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    enter_private_directory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The values of program start: the reader leaves a variable unchanged at the end of the file.
    reset_world();
    write_whole_file(progress_file_name, data, size);
    load_progress();

    const raw_progress raw = read_reference(data, size);
    check_axis(raw.value[0], raw.value[2], view_origin.x, centre_block.x);
    check_axis(raw.value[1], raw.value[3], view_origin.y, centre_block.y);
    if (score != raw.value[4]) std::abort();
    return 0;
}
