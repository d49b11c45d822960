// image_fast.cpp: the speed paths of the kit's images: the pixel runs that clears, discs and keyed
// copies are made of, in vector versions the processor chooses from, and the glow's one-pass copy
// (putimage_transparent_over_discs), which the tests compare with the plain operations of
// image.cpp it stands for.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "kit/image_runs.h"
#include "kit/kit.h"
#include "kit/kit_internal.h"

namespace kit {

// The frame's clear, glow and keyed copy touch every pixel of the window in every frame, so their
// runs are worked eight pixels at a time with the compilers' vector types (lowered to SSE2, AVX2
// or NEON), and the last few pixels one by one. On x86-64 each run also gets an AVX2 version,
// chosen where the processor has it: by the loader where programs are ELF files
// (target_clones), else (Windows' PE files) by a function pointer set at the first call. Lowered
// to SSE2 alone these runs are several times slower than with AVX2 (bench/bench_frame.cpp times
// the frame's composition both ways).
typedef int32_t pixels8 __attribute__((vector_size(32)));  // signed: SSE2 compares signed lanes
typedef uint8_t channels8 __attribute__((vector_size(32)));
typedef uint16_t wide_channels8 __attribute__((vector_size(64)));
constexpr int lanes = 8;
//   PIXEL_RUN(name, (parameters), (arguments)) { body }
// defines name(parameters) with the body, in the versions the system chooses from; a run that
// only this file calls is defined inside an unnamed namespace.
#if defined(__x86_64__) && defined(__ELF__)
#define PIXEL_RUN(name, parameters, arguments) \
    __attribute__((target_clones("avx2", "default"))) void name parameters
#elif defined(__x86_64__)
#define PIXEL_RUN(name, parameters, arguments)                                     \
    static inline __attribute__((always_inline)) void name##_body parameters;      \
    __attribute__((target("avx2"))) static void name##_avx2 parameters {           \
        name##_body arguments;                                                     \
    }                                                                              \
    static void name##_baseline parameters {                                       \
        name##_body arguments;                                                     \
    }                                                                              \
    void name parameters {                                                         \
        static void(*const chosen) parameters = [] {                               \
            __builtin_cpu_init();                                                  \
            return __builtin_cpu_supports("avx2") ? name##_avx2 : name##_baseline; \
        }();                                                                       \
        chosen arguments;                                                          \
    }                                                                              \
    static inline __attribute__((always_inline)) void name##_body parameters
#else
#define PIXEL_RUN(name, parameters, arguments) void name parameters
#endif

// Whole runs of eight written to one cache line at a time are the fast case.
static inline bool aligned(const colour* pixel) {
    return reinterpret_cast<uintptr_t>(pixel) % sizeof(pixels8) == 0;
}

PIXEL_RUN(fill_run, (colour * to, size_t count, colour c), (to, count, c)) {
    const int32_t v = static_cast<int32_t>(c);
    const pixels8 fill = {v, v, v, v, v, v, v, v};
    size_t i = 0;
    for (; i < count && !aligned(to + i); ++i) to[i] = c;
    for (; i + lanes <= count; i += lanes) std::memcpy(to + i, &fill, sizeof fill);
    for (; i < count; ++i) to[i] = c;
}

// Source over, one fill colour on a run: every channel, alpha included, moves alpha/255 of the
// way to the fill's (whose own alpha counts as 255), rounded to nearest. In 16 bits,
// c * (255 - a) + f * a + 128 stays below 2^16, where divide_by_255 is exact.
namespace {
struct blend_setting {
    wide_channels8 add;  // f * a + 128 for each byte of eight pixels (blue, green, red, alpha)
    uint16_t keep;       // 255 - a
};
}  // namespace

static blend_setting blend_for(colour fill) {
    const uint32_t alpha = fill >> 24;
    blend_setting setting{};
    setting.keep = static_cast<uint16_t>(255 - alpha);
    const colour opaque_fill = fill | alpha_mask;
    for (int k = 0; k < 4 * lanes; ++k)
        setting.add[k] =
            static_cast<uint16_t>(((opaque_fill >> (8 * (k % 4))) & 0xFF) * alpha + 128);
    return setting;
}

static inline void blend8(colour* pixels, const blend_setting& setting) {
    channels8 bytes;
    std::memcpy(&bytes, pixels, sizeof bytes);
    wide_channels8 wide =
        __builtin_convertvector(bytes, wide_channels8) * setting.keep + setting.add;
    divide_by_255(wide);
    bytes = __builtin_convertvector(wide, channels8);
    std::memcpy(pixels, &bytes, sizeof bytes);
}

// A run's last eight pixels are blended from their values before the run began, so where they
// overlap pixels already done those get the very same values; a run shorter than eight goes
// through a scratch run.
static inline void blend_run(colour* row, int count, const blend_setting& setting) {
    if (count < lanes) {
        colour scratch[lanes] = {};
        for (int k = 0; k < count; ++k) scratch[k] = row[k];
        blend8(scratch, setting);
        for (int k = 0; k < count; ++k) row[k] = scratch[k];
        return;
    }
    colour last[lanes];
    std::memcpy(last, row + count - lanes, sizeof last);
    for (int i = 0; i + lanes <= count; i += lanes) blend8(row + i, setting);
    blend8(last, setting);
    std::memcpy(row + count - lanes, last, sizeof last);
}

// The disc's runs, one per row from first_row on; the loop over rows lives here so that the
// whole disc takes one call into the version chosen for the processor.
PIXEL_RUN(blend_rows, (IMAGE & image, int first_row, const span* runs, int rows, colour fill),
          (image, first_row, runs, rows, fill)) {
    const blend_setting setting = blend_for(fill);
    for (int k = 0; k < rows; ++k)
        if (runs[k].begin < runs[k].end)
            blend_run(&image.at(runs[k].begin, first_row + k), runs[k].end - runs[k].begin,
                      setting);
}

static inline void keyed_pixel(colour* to, colour from, colour key_rgb) {
    const colour source_rgb = from & rgb_mask;
    if (source_rgb != key_rgb) *to = source_rgb | (*to & ~rgb_mask);
}

// A keyed copy of a run: key-coloured source pixels leave the target as it is; the others give
// their RGB and keep the target's alpha.
PIXEL_RUN(keyed_run, (colour * to, const colour* from, int count, colour key_rgb),
          (to, from, count, key_rgb)) {
    int i = 0;
    for (; i < count && !aligned(to + i); ++i) keyed_pixel(to + i, from[i], key_rgb);
    for (; i + lanes <= count; i += lanes) {
        pixels8 source, target;
        std::memcpy(&source, from + i, sizeof source);
        std::memcpy(&target, to + i, sizeof target);
        constexpr int32_t m = static_cast<int32_t>(rgb_mask);
        const pixels8 rgb = {m, m, m, m, m, m, m, m};
        const pixels8 source_rgb = source & rgb;
        const pixels8 skip = source_rgb == static_cast<int32_t>(key_rgb);  // all ones where keyed
        target = (target & skip) | ((source_rgb | (target & ~rgb)) & ~skip);
        std::memcpy(to + i, &target, sizeof target);
    }
    for (; i < count; ++i) keyed_pixel(to + i, from[i], key_rgb);
}

namespace {
// A stretch of a row that lies over one colour: it ends before pixel `end`. Where it has a
// source (`keyed`), key-coloured source pixels show `under` and the others give their RGB with
// under's alpha; elsewhere every pixel is `under`.
struct over_stretch {
    int end;
    colour under;
    bool keyed;
};
}  // namespace

static inline colour keyed_over(colour from, colour key_rgb, colour under) {
    const colour source_rgb = from & rgb_mask;
    return source_rgb == key_rgb ? under : source_rgb | (under & alpha_mask);
}

namespace {

// One row of a keyed copy over plain colours, from pixel `begin` on, its stretches in order. A
// pixel's result depends on its source and its stretch alone, so pixels may be done twice: a
// stretch's last eight as one run that overlaps pixels already done, and a stretch shorter than
// eight as a run of eight whose excess the stretches after it write again.
PIXEL_RUN(keyed_over_row,
          (colour * to, const colour* from, int begin, const over_stretch* stretches, int count,
           colour key_rgb),
          (to, from, begin, stretches, count, key_rgb)) {
    constexpr int32_t m = static_cast<int32_t>(rgb_mask);
    const pixels8 rgb = {m, m, m, m, m, m, m, m};
    const auto key = static_cast<int32_t>(key_rgb);
    // The source ends with the last keyed stretch: runs of eight read no further.
    int source_end = begin;
    for (int k = 0; k < count; ++k)
        if (stretches[k].keyed) source_end = stretches[k].end;
    int i = begin;
    for (int k = 0; k < count; ++k) {
        const int start = i, end = stretches[k].end;
        const colour under = stretches[k].under;
        if (!stretches[k].keyed) {
            fill_run(to + i, static_cast<size_t>(end - i), under);
            i = end;
            continue;
        }
        const auto u = static_cast<int32_t>(under);
        const auto a = static_cast<int32_t>(under & alpha_mask);
        const pixels8 under8 = {u, u, u, u, u, u, u, u};
        const pixels8 alpha8 = {a, a, a, a, a, a, a, a};
        const auto eight = [&](int at) {
            pixels8 source;
            std::memcpy(&source, from + at, sizeof source);
            const pixels8 source_rgb = source & rgb;
            const pixels8 keyed = source_rgb == key;  // all ones where keyed
            const pixels8 result = (under8 & keyed) | ((source_rgb | alpha8) & ~keyed);
            std::memcpy(to + at, &result, sizeof result);
        };
        if (end - start < lanes && start + lanes <= source_end) {
            eight(start);
            i = end;
            continue;
        }
        for (; i + lanes <= end; i += lanes) eight(i);
        if (i < end && end - start >= lanes) eight(end - lanes);
        for (; i < end; ++i) to[i] = keyed_over(from[i], key_rgb, under);
        i = end;
    }
}

}  // namespace

void putimage_transparent_over_discs(IMAGE& dst, const IMAGE& src, colour key, region area,
                                     float centre_x, float centre_y,
                                     std::span<const filled_disc> discs, outside_discs outside) {
    const region pixels = on_screen(area, dst);
    if (pixels.empty()) return;
    const bool keep_outside = outside == outside_discs::kept;
    if (!keep_outside) dst.touched.add(pixels);
    // Each disc lies within the one before it, so a pixel under the first k of them shows the
    // background blended with their fills in turn.
    constexpr size_t most = 16;
    std::optional<disc_rows> rows[most];
    colour under[most + 1] = {dst.background_colour};
    size_t count = 0;
    for (const filled_disc& disc : discs.first(std::min(discs.size(), most))) {
        rows[count] = disc_at_scale(centre_x, centre_y, disc.radius, dst);
        if (!rows[count]) break;
        under[count + 1] = blended(under[count], disc.fill);
        ++count;
    }
    const colour key_rgb = key & rgb_mask;
    // The source lies at the top-left corner; beyond it nothing is copied.
    const int source_end = std::clamp(src.width, pixels.left, pixels.right);
    region written;  // where pixels outside the discs are kept
    for (int j = pixels.top; j < pixels.bottom; ++j) {
        // The row's stretches: in through the discs' left edges, then out through their right.
        span runs[most];
        size_t depth = 0;
        for (; depth < count; ++depth) {
            span run = rows[depth]->row(j);
            const span outer = depth == 0 ? span{pixels.left, pixels.right} : runs[depth - 1];
            run = {std::max(run.begin, outer.begin), std::min(run.end, outer.end)};
            if (run.begin >= run.end) break;
            runs[depth] = run;
        }
        if (keep_outside && depth == 0) continue;
        const int row_begin = keep_outside ? runs[0].begin : pixels.left;
        over_stretch stretches[2 * most + 2];
        int made = 0;
        const bool row_has_source = j < src.height;
        const auto add = [&](int end, colour colour_under) {
            // A stretch that crosses the source's right edge is cut there.
            if (row_has_source && source_end < end &&
                (made == 0 ? row_begin : stretches[made - 1].end) < source_end)
                stretches[made++] = {source_end, colour_under, true};
            const int begin = made == 0 ? row_begin : stretches[made - 1].end;
            if (end > begin)
                stretches[made++] = {end, colour_under, row_has_source && end <= source_end};
        };
        for (size_t d = keep_outside ? 1 : 0; d < depth; ++d) add(runs[d].begin, under[d]);
        for (size_t d = depth; d-- > 0;) add(runs[d].end, under[d + 1]);
        if (!keep_outside) add(pixels.right, under[0]);
        const colour* from =
            row_has_source ? &src.pixels[static_cast<size_t>(j) * src.width] : nullptr;
        keyed_over_row(&dst.at(0, j), from, row_begin, stretches, made, key_rgb);
        if (keep_outside) written = merged(written, {row_begin, j, runs[0].end, j + 1});
    }
    dst.touched.add(written);
}

}  // namespace kit
