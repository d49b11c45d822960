// image.cpp: the kit's in-memory images — settings, rectangles, strokes, discs, clear, keyed copy.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "kit/kit.h"

namespace kit {

constexpr colour rgb_mask = 0x00FFFFFF;
constexpr colour opaque = 0xFF000000;

namespace {
// A run of pixels [begin, end) on one row, already cut to the image.
struct span {
    int begin;
    int end;
};
}  // namespace

static span clip_span(int begin, int end, int width) {
    return {std::max(begin, 0), std::min(end, width)};
}

// Blends two packed 8-bit channels (in bits 0..7 and 16..23) toward the fill by alpha/255,
// rounded to nearest. Each product stays below 2^16, so the two channels never touch.
static uint32_t blend_pair(uint32_t pair, uint32_t fill_pair_times_alpha, uint32_t keep) {
    uint32_t sum = pair * keep + fill_pair_times_alpha + 0x00800080u;
    return ((sum + ((sum >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

IMAGE* new_image(int width, int height) {
    auto* image = new IMAGE;
    image->width = std::max(width, 0);
    image->height = std::max(height, 0);
    image->pixels.assign(static_cast<size_t>(image->width) * static_cast<size_t>(image->height),
                         opaque);
    return image;
}

void delete_image(IMAGE* image) { delete image; }

void set_line_colour(colour c, IMAGE& image) { image.line_colour = c; }
void set_fill_colour(colour c, IMAGE& image) { image.fill_colour = c; }
void set_background_colour(colour c, IMAGE& image) { image.background_colour = c; }
void set_line_width(float width, IMAGE& image) { image.line_width = width; }

void draw_rectangle(int left, int top, int right, int bottom, IMAGE& image) {
    if (right <= left || bottom <= top) return;
    const colour ring = opaque | (image.line_colour & rgb_mask);
    const colour inside = opaque | (image.fill_colour & rgb_mask);
    const span columns = clip_span(left, right, image.width);
    if (columns.begin >= columns.end) return;
    for (int y = std::max(top, 0); y < std::min(bottom, image.height); ++y) {
        colour* row = &image.at(0, y);
        if (y == top || y == bottom - 1) {
            std::fill(row + columns.begin, row + columns.end, ring);
            continue;
        }
        std::fill(row + columns.begin, row + columns.end, inside);
        if (left >= 0) row[left] = ring;
        if (right - 1 < image.width) row[right - 1] = ring;
    }
}

// The stroke is the rectangle {p1 + u*d + v*n : 0 <= u < len, -w/2 <= v < w/2}, d along the
// segment and n its left normal. Working with the unnormalised direction keeps every test exact
// for the integer and half-integer end points the game uses: u*len and v*len are compared with
// len^2 and (w/2)^2 * len^2 by squaring, so a centre exactly on the boundary is inside at the
// start end and the -n side, outside at the far end and the +n side.
void draw_line(float x1, float y1, float x2, float y2, IMAGE& image) {
    const double ax = x1, ay = y1;
    const double dx = static_cast<double>(x2) - ax, dy = static_cast<double>(y2) - ay;
    const double length_squared = dx * dx + dy * dy;
    const double half_width = static_cast<double>(image.line_width) / 2.0;
    if (length_squared == 0.0 || half_width <= 0.0) return;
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
    const int first_x = std::max(static_cast<int>(std::floor(low_x)) - 1, 0);
    const int last_x = std::min(static_cast<int>(std::ceil(high_x)) + 1, image.width - 1);
    const int first_y = std::max(static_cast<int>(std::floor(low_y)) - 1, 0);
    const int last_y = std::min(static_cast<int>(std::ceil(high_y)) + 1, image.height - 1);

    const colour paint = image.line_colour;
    for (int j = first_y; j <= last_y; ++j) {
        const double py = j + 0.5 - ay;
        for (int i = first_x; i <= last_x; ++i) {
            const double px = i + 0.5 - ax;
            const double along = px * dx + py * dy;  // u * len
            if (along < 0.0 || along >= length_squared) continue;
            const double across = py * dx - px * dy;  // v * len, positive toward n
            const double across_squared = across * across;
            if (across >= 0.0 ? across_squared < side_limit : across_squared <= side_limit)
                image.at(i, j) = paint;
        }
    }
}

// A pixel belongs to the disc when its centre (i + 0.5, j + 0.5) lies inside the circle. In
// doubled coordinates the test is (2i + 1 - 2cx)^2 + (2j + 1 - 2cy)^2 < (2r)^2, whose left side
// is never a multiple of 4, so no centre sits exactly on the rim.
void fill_disc(int cx, int cy, int radius, IMAGE& image) {
    if (radius <= 0) return;
    const colour paint = opaque | (image.fill_colour & rgb_mask);
    const int64_t limit = 4 * static_cast<int64_t>(radius) * radius;
    for (int j = std::max(cy - radius, 0); j < std::min(cy + radius, image.height); ++j) {
        const int64_t dy = 2 * static_cast<int64_t>(j) + 1 - 2 * static_cast<int64_t>(cy);
        for (int i = std::max(cx - radius, 0); i < std::min(cx + radius, image.width); ++i) {
            const int64_t dx = 2 * static_cast<int64_t>(i) + 1 - 2 * static_cast<int64_t>(cx);
            if (dx * dx + dy * dy < limit) image.at(i, j) = paint;
        }
    }
}

// The glow: pixel (i, j) is under the disc when its distance from the centre is below the
// radius. Each row's run is found once with a square root, then nudged by the exact test, and
// the run is blended with integer arithmetic two channels at a time.
void fill_disc_blended(float cx, float cy, float radius, IMAGE& image) {
    const double r = radius;
    if (!(r > 0.0) || image.width == 0 || image.height == 0) return;
    const uint32_t alpha = image.fill_colour >> 24;
    if (alpha == 0) return;
    const uint32_t keep = 255 - alpha;
    // Source over: the alpha byte moves toward 255 like the colour channels move toward the fill.
    const colour fill = image.fill_colour | opaque;
    const uint32_t fill_rb = (fill & 0x00FF00FFu) * alpha;
    const uint32_t fill_ag = ((fill >> 8) & 0x00FF00FFu) * alpha;

    const double x0 = cx, y0 = cy, r2 = r * r;
    const int first_y = std::max(static_cast<int>(std::ceil(y0 - r)), 0);
    const int last_y = std::min(static_cast<int>(std::floor(y0 + r)), image.height - 1);
    for (int j = first_y; j <= last_y; ++j) {
        const double room = r2 - (j - y0) * (j - y0);
        if (room <= 0.0) continue;
        const double half = std::sqrt(room);
        int begin = static_cast<int>(std::ceil(x0 - half));
        int end = static_cast<int>(std::floor(x0 + half)) + 1;
        const auto inside = [&](int i) { return (i - x0) * (i - x0) < room; };
        while (begin < end && !inside(begin)) ++begin;
        while (inside(begin - 1)) --begin;
        while (end > begin && !inside(end - 1)) --end;
        while (inside(end)) ++end;
        const span run = clip_span(begin, end, image.width);
        colour* row = &image.at(0, j);
        for (int i = run.begin; i < run.end; ++i) {
            const uint32_t pixel = row[i];
            const uint32_t rb = blend_pair(pixel & 0x00FF00FFu, fill_rb, keep);
            const uint32_t ag = blend_pair((pixel >> 8) & 0x00FF00FFu, fill_ag, keep);
            row[i] = rb | (ag << 8);
        }
    }
}

void clear_image(IMAGE& image) {
    std::fill(image.pixels.begin(), image.pixels.end(), image.background_colour);
}

void putimage_transparent(IMAGE& dst, const IMAGE& src, int x, int y, colour key) {
    const colour key_rgb = key & rgb_mask;
    const span columns = clip_span(x, x + src.width, dst.width);
    if (columns.begin >= columns.end) return;
    for (int j = std::max(y, 0); j < std::min(y + src.height, dst.height); ++j) {
        const colour* from = src.pixels.data() + static_cast<size_t>(j - y) * src.width +
                             (columns.begin - x);
        colour* to = &dst.at(columns.begin, j);
        const int count = columns.end - columns.begin;
        for (int i = 0; i < count; ++i) {
            const colour source_rgb = from[i] & rgb_mask;
            const colour target = to[i];
            to[i] = source_rgb == key_rgb ? target : source_rgb | (target & ~rgb_mask);
        }
    }
}

}  // namespace kit
