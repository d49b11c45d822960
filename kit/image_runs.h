// image_runs.h: what the kit's image operations (image.cpp) and their speed paths (image_fast.cpp)
// share: runs of a row cut to the image, a disc's runs row by row, and the pixel runs the speed
// paths give the operations. Only those two files include it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "kit/kit.h"

namespace kit {

// A run of pixels [begin, end) on one row, already cut to the image.
struct span {
    int begin;
    int end;
};

inline span clip_span(int64_t begin, int64_t end, int width) {
    return {static_cast<int>(std::max<int64_t>(begin, 0)),
            static_cast<int>(std::min<int64_t>(end, width))};
}

// The image's pixels of the drawing coordinates within the area.
inline region on_screen(region area, const IMAGE& image) {
    const int q = image.quarters;
    const span columns = clip_span(on_screen(area.left, q), on_screen(area.right, q), image.width);
    const span rows = clip_span(on_screen(area.top, q), on_screen(area.bottom, q), image.height);
    return {columns.begin, rows.begin, columns.end, rows.end};
}

// A coordinate as a pixel index within low..high, clamped before the conversion so that far-off
// or huge coordinates cannot overflow.
inline int pixel_index(double v, int low, int high) {
    return static_cast<int>(std::clamp(v, static_cast<double>(low), static_cast<double>(high)));
}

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
inline std::optional<disc_rows> disc_at_scale(float centre_x, float centre_y, float radius,
                                              const IMAGE& image) {
    const double s = static_cast<double>(image.quarters) / quarters_1x;
    const double cx = centre_x * s, cy = centre_y * s, r = radius * s;
    if (!(r > 0.0) || !std::isfinite(r) || !std::isfinite(cx) || !std::isfinite(cy) ||
        image.width == 0 || image.height == 0)
        return std::nullopt;
    return disc_rows(cx, cy, r, image.width);
}

// --- the pixel runs (image_fast.cpp), in the versions the processor chooses from ---

// Sets count pixels from `to` on to c.
void fill_run(colour* to, size_t count, colour c);
// The disc's runs, one per row from first_row on, blended source-over with the fill colour.
void blend_rows(IMAGE& image, int first_row, const span* runs, int rows, colour fill);
// A keyed copy of a run: key-coloured source pixels leave the target as it is; the others give
// their RGB and keep the target's alpha.
void keyed_run(colour* to, const colour* from, int count, colour key_rgb);

}  // namespace kit
