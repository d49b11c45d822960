// image.cpp: the kit's in-memory images — settings, rectangles, strokes, discs, clear, keyed copy.
// The pixel runs they are made of, and the glow's one-pass copy, are image_fast.cpp's.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>

#include "kit/image_runs.h"
#include "kit/kit.h"
#include "kit/kit_internal.h"

namespace kit {

void touch(IMAGE& image, int64_t left, int64_t top, int64_t right, int64_t bottom) {
    const span columns = clip_span(left, right, image.width);
    const span rows = clip_span(top, bottom, image.height);
    image.touched.add({columns.begin, rows.begin, columns.end, rows.end});
}

static void touch_all(IMAGE& image) {
    touch(image, 0, 0, image.width, image.height);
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

void fill_disc_blended(float centre_x, float centre_y, float radius_at, IMAGE& image) {
    const std::optional<disc_rows> disc = disc_at_scale(centre_x, centre_y, radius_at, image);
    if (!disc || (image.fill_colour >> 24) == 0) return;
    const double x0 = disc->centre_x(), y0 = disc->centre_y(), r = disc->radius();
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
            blend_rows(image, batch_y, runs, rows, image.fill_colour);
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

}  // namespace kit
