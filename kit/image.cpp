// image.cpp: the kit's in-memory images — settings, rectangles, strokes, discs, clear, keyed copy.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>

#include "kit/kit.h"
#include "kit/kit_internal.h"

namespace kit {

namespace {
// A run of pixels [begin, end) on one row, already cut to the image.
struct span {
    int begin;
    int end;
};
}  // namespace

static span clip_span(int64_t begin, int64_t end, int width) {
    return {static_cast<int>(std::max<int64_t>(begin, 0)),
            static_cast<int>(std::min<int64_t>(end, width))};
}

void touch(IMAGE& image, int64_t left, int64_t top, int64_t right, int64_t bottom) {
    const span columns = clip_span(left, right, image.width);
    const span rows = clip_span(top, bottom, image.height);
    image.touched.add({columns.begin, rows.begin, columns.end, rows.end});
}

static void touch_all(IMAGE& image) {
    touch(image, 0, 0, image.width, image.height);
}

// The image's pixels of the drawing coordinates within the area.
static region on_screen(region area, const IMAGE& image) {
    const int q = image.quarters;
    const span columns = clip_span(on_screen(area.left, q), on_screen(area.right, q), image.width);
    const span rows = clip_span(on_screen(area.top, q), on_screen(area.bottom, q), image.height);
    return {columns.begin, rows.begin, columns.end, rows.end};
}

// A coordinate as a pixel index within low..high, clamped before the conversion so that far-off
// or huge coordinates cannot overflow.
static int pixel_index(double v, int low, int high) {
    return static_cast<int>(std::clamp(v, static_cast<double>(low), static_cast<double>(high)));
}

// The frame's clear, glow and keyed copy touch every pixel of the window in every frame, so their
// runs are worked eight pixels at a time with the compilers' vector types (lowered to SSE2, AVX2
// or NEON), and the last few pixels one by one. On x86-64 each run also gets an AVX2 version,
// chosen where the processor has it: by the loader where programs are ELF files
// (target_clones), else (Windows' PE files) by a function pointer set at the first call. Lowered
// to SSE2 alone these runs are several times slower than with AVX2: a frame's composition at 1x
// takes 183 µs instead of 40, and at 3x a 1000 Hz mouse costs 6.0 % of a core instead of 4.3.
typedef int32_t pixels8 __attribute__((vector_size(32)));  // signed: SSE2 compares signed lanes
typedef uint8_t channels8 __attribute__((vector_size(32)));
typedef uint16_t wide_channels8 __attribute__((vector_size(64)));
constexpr int lanes = 8;
//   PIXEL_RUN(name, (parameters), (arguments)) { body }
// defines name(parameters) with the body, in the versions the system chooses from.
#if defined(__x86_64__) && defined(__ELF__)
#define PIXEL_RUN(name, parameters, arguments) \
    __attribute__((target_clones("avx2", "default"))) static void name parameters
#elif defined(__x86_64__)
#define PIXEL_RUN(name, parameters, arguments)                                     \
    static inline __attribute__((always_inline)) void name##_body parameters;      \
    __attribute__((target("avx2"))) static void name##_avx2 parameters {           \
        name##_body arguments;                                                     \
    }                                                                              \
    static void name##_baseline parameters {                                       \
        name##_body arguments;                                                     \
    }                                                                              \
    static void name parameters {                                                  \
        static void(*const chosen) parameters = [] {                               \
            __builtin_cpu_init();                                                  \
            return __builtin_cpu_supports("avx2") ? name##_avx2 : name##_baseline; \
        }();                                                                       \
        chosen arguments;                                                          \
    }                                                                              \
    static inline __attribute__((always_inline)) void name##_body parameters
#else
#define PIXEL_RUN(name, parameters, arguments) static void name parameters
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
PIXEL_RUN(blend_rows,
          (IMAGE & image, int first_row, const span* runs, int rows, const blend_setting& setting),
          (image, first_row, runs, rows, setting)) {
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

IMAGE* new_image(int width, int height, int quarters) {
    auto* image = new IMAGE;
    remake_image(*image, width, height, quarters);
    return image;
}

void remake_image(IMAGE& image, int width, int height, int quarters) {
    image.quarters = std::clamp(quarters, quarters_1x, largest_quarters);
    image.width = static_cast<int>(on_screen(std::max(width, 0), image.quarters));
    image.height = static_cast<int>(on_screen(std::max(height, 0), image.quarters));
    image.pixels.assign(static_cast<size_t>(image.width) * static_cast<size_t>(image.height),
                        alpha_mask);
    image.touched = {};
    touch_all(image);
}

void delete_image(IMAGE* image) {
    delete image;
}

void set_line_colour(colour c, IMAGE& image) {
    image.line_colour = c;
}
void set_fill_colour(colour c, IMAGE& image) {
    image.fill_colour = c;
}
void set_background_colour(colour c, IMAGE& image) {
    image.background_colour = c;
}
void set_line_width(float width, IMAGE& image) {
    image.line_width = width;
}

// The ring is as wide as a one-coordinate stroke at the image's scale; at 1x, one pixel.
void draw_rectangle(int left_at, int top_at, int right_at, int bottom_at, IMAGE& image) {
    const int q = image.quarters;
    const int64_t left = on_screen(left_at, q), top = on_screen(top_at, q);
    const int64_t right = on_screen(right_at, q), bottom = on_screen(bottom_at, q);
    if (right <= left || bottom <= top) return;
    const int64_t ring_width = screen_length(1, q);
    const colour ring = alpha_mask | (image.line_colour & rgb_mask);
    const colour inside = alpha_mask | (image.fill_colour & rgb_mask);
    const span columns = clip_span(left, right, image.width);
    if (columns.begin >= columns.end) return;
    touch(image, left, top, right, bottom);
    // The inside's columns; a rectangle narrower than two rings is ring all through.
    const span middle = clip_span(std::min(left + ring_width, right),
                                  std::max(right - ring_width, left + ring_width), image.width);
    const auto first_row = static_cast<int>(std::max<int64_t>(top, 0));
    const auto end_row = static_cast<int>(std::min<int64_t>(bottom, image.height));
    for (int y = first_row; y < end_row; ++y) {
        colour* row = &image.at(0, y);
        if (y < top + ring_width || y >= bottom - ring_width || middle.begin >= middle.end) {
            fill_run(row + columns.begin, static_cast<size_t>(columns.end - columns.begin), ring);
            continue;
        }
        fill_run(row + columns.begin, static_cast<size_t>(middle.begin - columns.begin), ring);
        fill_run(row + middle.begin, static_cast<size_t>(middle.end - middle.begin), inside);
        fill_run(row + middle.end, static_cast<size_t>(columns.end - middle.end), ring);
    }
}

// The stroke is the rectangle {p1 + u*d + v*n : 0 <= u < len, -w/2 <= v < w/2}, d along the
// segment and n its left normal. Working with the unnormalised direction keeps every test exact
// for the integer and half-integer end points the game uses: u*len and v*len are compared with
// len^2 and (w/2)^2 * len^2 by squaring, so a centre exactly on the boundary is inside at the
// start end and the -n side, outside at the far end and the +n side.
static void stroke_pixels(double ax, double ay, double bx, double by, double width, IMAGE& image) {
    const double dx = bx - ax, dy = by - ay;
    const double length_squared = dx * dx + dy * dy;
    const double half_width = width / 2.0;
    if (!std::isfinite(length_squared) || length_squared == 0.0 || !(half_width > 0.0) ||
        !std::isfinite(ax) || !std::isfinite(ay))
        return;
    const double side_limit = half_width * half_width * length_squared;  // (v*len)^2 bound

    // The stroke's corners bound the pixels worth testing.
    const double length = std::sqrt(length_squared);
    const double nx = -dy / length * half_width, ny = dx / length * half_width;
    const double corner_x[4] = {ax + nx, ax - nx, ax + dx + nx, ax + dx - nx};
    const double corner_y[4] = {ay + ny, ay - ny, ay + dy + ny, ay + dy - ny};
    const double low_x = *std::min_element(corner_x, corner_x + 4);
    const double high_x = *std::max_element(corner_x, corner_x + 4);
    const double low_y = *std::min_element(corner_y, corner_y + 4);
    const double high_y = *std::max_element(corner_y, corner_y + 4);
    const int first_x = pixel_index(std::floor(low_x) - 1, 0, image.width);
    const int last_x = pixel_index(std::ceil(high_x) + 1, -1, image.width - 1);
    const int first_y = pixel_index(std::floor(low_y) - 1, 0, image.height);
    const int last_y = pixel_index(std::ceil(high_y) + 1, -1, image.height - 1);
    touch(image, first_x, first_y, int64_t{last_x} + 1, int64_t{last_y} + 1);

    const auto along_ok = [&](double px, double py) {
        const double along = px * dx + py * dy;  // u * len
        return along >= 0.0 && along < length_squared;
    };
    const auto across_ok = [&](double px, double py) {
        const double across = py * dx - px * dy;  // v * len, positive toward n
        const double across_squared = across * across;
        return across >= 0.0 ? across_squared < side_limit : across_squared <= side_limit;
    };
    const colour paint = image.line_colour;

    if (dx == 0.0 || dy == 0.0) {
        // Along an axis each test depends on one coordinate only (the other's term is zero), so
        // the stroke is the columns that pass times the rows that pass: the same tests, done once
        // per column and once per row.
        int begin = last_x + 1, end = begin;
        for (int i = first_x; i <= last_x; ++i) {
            const double px = i + 0.5 - ax;
            if (along_ok(px, 0.0) && across_ok(px, 0.0)) {
                begin = std::min(begin, i);
                end = i + 1;
            }
        }
        if (begin >= end) return;
        for (int j = first_y; j <= last_y; ++j) {
            const double py = j + 0.5 - ay;
            if (along_ok(0.0, py) && across_ok(0.0, py))
                fill_run(&image.at(begin, j), static_cast<size_t>(end - begin), paint);
        }
        return;
    }
    for (int j = first_y; j <= last_y; ++j) {
        const double py = j + 0.5 - ay;
        for (int i = first_x; i <= last_x; ++i) {
            const double px = i + 0.5 - ax;
            if (along_ok(px, py) && across_ok(px, py)) image.at(i, j) = paint;
        }
    }
}

// At a scale other than 1x the stroke is drawn at the image's pixels with the width rounded to
// whole pixels, the same for every stroke. A stroke along an axis is placed so that its edges
// fall on whole pixels, each edge where its coordinate begins on screen: it keeps one width
// along its length and the same width wherever it is. A slanting stroke has its ends scaled.
void draw_line(float x1, float y1, float x2, float y2, IMAGE& image) {
    const int q = image.quarters;
    if (q == quarters_1x) {
        stroke_pixels(x1, y1, x2, y2, image.line_width, image);
        return;
    }
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2) ||
        !(image.line_width > 0.0f) || (x1 == x2 && y1 == y2))
        return;
    const double s = static_cast<double>(q) / quarters_1x;
    const double width = screen_length(image.line_width, q);
    if (x1 != x2 && y1 != y2) {
        stroke_pixels(x1 * s, y1 * s, x2 * s, y2 * s, width, image);
        return;
    }
    // Coordinates stay far inside what on_screen can take; anything beyond is off the image.
    constexpr double reach = 1e9;
    const auto screen_edge = [&](double v) {
        return static_cast<double>(std::ceil(std::clamp(v, -reach, reach) * s));
    };
    const double half = static_cast<double>(image.line_width) / 2.0;
    if (y1 == y2) {
        const double top = screen_edge(y1 - half);
        stroke_pixels(screen_edge(x1), top + width / 2, screen_edge(x2), top + width / 2, width,
                      image);
    } else {
        const double left = screen_edge(x1 - half);
        stroke_pixels(left + width / 2, screen_edge(y1), left + width / 2, screen_edge(y2), width,
                      image);
    }
}

// A pixel belongs to the disc when its centre (i + 0.5, j + 0.5) lies inside the circle, all
// at the image's scale q / 4. Counted in quarter pixels the test is
// (4i + 2 - q cx)^2 + (4j + 2 - q cy)^2 < (q r)^2, exact in whole numbers; at 1x no centre sits
// exactly on the rim. The squares are worked in 128 bits, so no int centre or radius overflows.
void fill_disc(int cx, int cy, int radius, IMAGE& image) {
    if (radius <= 0) return;
    const int64_t q = image.quarters;
    const colour paint = alpha_mask | (image.fill_colour & rgb_mask);
    __extension__ typedef unsigned __int128 square;
    const square reach = static_cast<square>(q) * static_cast<square>(radius);
    const square limit = reach * reach;
    const int64_t low_y = on_screen(int64_t{cy} - radius, image.quarters) - 1;
    const int64_t low_x = on_screen(int64_t{cx} - radius, image.quarters) - 1;
    const span rows =
        clip_span(low_y, on_screen(int64_t{cy} + radius, image.quarters) + 1, image.height);
    const span columns =
        clip_span(low_x, on_screen(int64_t{cx} + radius, image.quarters) + 1, image.width);
    touch(image, columns.begin, rows.begin, columns.end, rows.end);
    const auto quarter_square = [q](int index, int centre) {
        const int64_t d = 4 * static_cast<int64_t>(index) + 2 - q * centre;
        const auto magnitude = static_cast<square>(d < 0 ? -d : d);
        return magnitude * magnitude;
    };
    for (int j = rows.begin; j < rows.end; ++j) {
        const square across = quarter_square(j, cy);
        if (across >= limit) continue;
        const square room = limit - across;
        for (int i = columns.begin; i < columns.end; ++i)
            if (quarter_square(i, cx) < room) image.at(i, j) = paint;
    }
}

namespace {
// Where a disc lies on each row of an image: pixel (i, j) is under it when its distance from the
// centre (cx, cy), in the image's pixels, is below the radius r. Each row's run is found from a
// square root, so only the pixels under the disc are visited.
class disc_rows {
  public:
    disc_rows(double cx, double cy, double r, int width)
        : x0_(cx),
          y0_(cy),
          r_(r),
          r2_(r * r),
          width_(width),
          // The game's glow is centred on a pixel with a whole radius: then each row's run is
          // exact from one square root.
          whole_(cx == std::floor(cx) && cy == std::floor(cy) && r == std::floor(r) &&
                 std::fabs(cx) < 1e6 && std::fabs(cy) < 1e6 && r < 1e6) {}

    // The disc's run on row j, cut to the image; empty when the row misses the disc.
    span row(int j) const {
        const double room = r2_ - (j - y0_) * (j - y0_);
        if (room <= 0.0) return {0, 0};
        if (whole_) {
            // |i - cx| < sqrt(room) for whole numbers is |i - cx| <= floor(sqrt(room - 1)), and
            // a double square root of a whole number below 2^52 floors exactly.
            const auto reach = static_cast<int64_t>(std::sqrt(room - 1.0));
            const auto centre = static_cast<int64_t>(x0_);
            return clip_span(centre - reach, centre + reach + 1, width_);
        }
        // Elsewhere the square root gives the run to within a pixel; the exact test settles its
        // ends, looked at only where they can fall inside the image.
        const double half = std::sqrt(room);
        int begin = pixel_index(std::ceil(x0_ - half), -1, width_ + 1);
        int end = pixel_index(std::floor(x0_ + half) + 1, -1, width_ + 1);
        const auto inside = [&](int i) { return (i - x0_) * (i - x0_) < room; };
        while (begin < end && !inside(begin)) ++begin;
        while (begin > 0 && begin <= end && inside(begin - 1)) --begin;
        while (end > begin && !inside(end - 1)) --end;
        while (end < width_ && end >= begin && inside(end)) ++end;
        return clip_span(begin, end, width_);
    }

    double centre_x() const { return x0_; }
    double centre_y() const { return y0_; }
    double radius() const { return r_; }

  private:
    double x0_, y0_, r_, r2_;
    int width_;
    bool whole_;
};

// A disc at the image's scale: the centre and the radius times s (whole again at whole scales);
// nothing for a radius that is not above zero or a centre or radius that is not finite.
std::optional<disc_rows> disc_at_scale(float centre_x, float centre_y, float radius,
                                       const IMAGE& image) {
    const double s = static_cast<double>(image.quarters) / quarters_1x;
    const double cx = centre_x * s, cy = centre_y * s, r = radius * s;
    if (!(r > 0.0) || !std::isfinite(r) || !std::isfinite(cx) || !std::isfinite(cy) ||
        image.width == 0 || image.height == 0)
        return std::nullopt;
    return disc_rows(cx, cy, r, image.width);
}
}  // namespace

void fill_disc_blended(float centre_x, float centre_y, float radius_at, IMAGE& image) {
    const std::optional<disc_rows> disc = disc_at_scale(centre_x, centre_y, radius_at, image);
    if (!disc || (image.fill_colour >> 24) == 0) return;
    const double x0 = disc->centre_x(), y0 = disc->centre_y(), r = disc->radius();
    const blend_setting setting = blend_for(image.fill_colour);
    // An opaque fill blends to itself: its runs are filled, as fast as a clear.
    const bool opaque = (image.fill_colour >> 24) == 0xFF;
    const int first_y = pixel_index(std::ceil(y0 - r), 0, image.height);
    const int last_y = pixel_index(std::floor(y0 + r), -1, image.height - 1);
    if (std::fabs(x0) < 1e9 && r < 1e9)
        touch(image, static_cast<int64_t>(std::floor(x0 - r)), first_y,
              static_cast<int64_t>(std::ceil(x0 + r)) + 1, int64_t{last_y} + 1);
    else
        touch(image, 0, first_y, image.width, int64_t{last_y} + 1);
    // Runs are gathered a batch of rows at a time, then blended.
    constexpr int batch = 64;
    span runs[batch];
    for (int batch_y = first_y; batch_y <= last_y; batch_y += batch) {
        const int rows = std::min(batch, last_y - batch_y + 1);
        for (int k = 0; k < rows; ++k) runs[k] = disc->row(batch_y + k);
        if (opaque) {
            for (int k = 0; k < rows; ++k)
                if (runs[k].begin < runs[k].end)
                    fill_run(&image.at(runs[k].begin, batch_y + k),
                             static_cast<size_t>(runs[k].end - runs[k].begin), image.fill_colour);
        } else {
            blend_rows(image, batch_y, runs, rows, setting);
        }
    }
}

colour blended(colour under, colour fill) {
    const uint32_t alpha = fill >> 24;
    const colour opaque_fill = fill | alpha_mask;
    colour result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t x = ((under >> shift) & 0xFF) * (255 - alpha) +
                     ((opaque_fill >> shift) & 0xFF) * alpha + 128;
        divide_by_255(x);
        result |= x << shift;
    }
    return result;
}

void clear_image(IMAGE& image) {
    fill_run(image.pixels.data(), image.pixels.size(), image.background_colour);
    touch_all(image);
}

void clear_area(region area, IMAGE& image) {
    const region pixels = on_screen(area, image);
    if (pixels.empty()) return;
    for (int j = pixels.top; j < pixels.bottom; ++j)
        fill_run(&image.at(pixels.left, j), static_cast<size_t>(pixels.right - pixels.left),
                 image.background_colour);
    image.touched.add(pixels);
}

// The keyed copy onto dst's pixels within the region (already cut to dst).
static void keyed_copy(IMAGE& dst, const IMAGE& src, int x_at, int y_at, colour key,
                       region within) {
    const colour key_rgb = key & rgb_mask;
    const int64_t x = on_screen(x_at, dst.quarters), y = on_screen(y_at, dst.quarters);
    const span columns = clip_span(std::max<int64_t>(x, within.left),
                                   std::min<int64_t>(x + src.width, within.right), dst.width);
    const span rows = clip_span(std::max<int64_t>(y, within.top),
                                std::min<int64_t>(y + src.height, within.bottom), dst.height);
    if (columns.begin >= columns.end || rows.begin >= rows.end) return;
    dst.touched.add({columns.begin, rows.begin, columns.end, rows.end});
    for (int j = rows.begin; j < rows.end; ++j) {
        const colour* from =
            src.pixels.data() + static_cast<size_t>(j - y) * src.width + (columns.begin - x);
        colour* to = &dst.at(columns.begin, j);
        keyed_run(to, from, columns.end - columns.begin, key_rgb);
    }
}

void putimage_transparent(IMAGE& dst, const IMAGE& src, int x_at, int y_at, colour key) {
    keyed_copy(dst, src, x_at, y_at, key, {0, 0, dst.width, dst.height});
}

void putimage_transparent(IMAGE& dst, const IMAGE& src, int x_at, int y_at, colour key,
                          region area) {
    keyed_copy(dst, src, x_at, y_at, key, on_screen(area, dst));
}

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
