// shrunk_frames.h: a frame drawn at scale s, shrunk back to its drawing coordinates, and how far
// it lies from the frame drawn at 1x. Shared by the drawing tests and the real-window tests.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

namespace shrunk {

using rgb = std::array<int, 3>;

// The frame shrunk back: each coordinate's pixel is the average of the screen area it covers,
// [x * s, (x + 1) * s) along each axis, pixels cut by the area's edge by their share.
struct frame {
    int width = 0;
    int height = 0;
    std::vector<std::array<double, 3>> pixels;
    const std::array<double, 3>& at(int x, int y) const {
        return pixels[static_cast<size_t>(y) * width + x];
    }
};

// `pixel(x, y)` gives the screen pixel's red, green and blue; the screen frame is
// screen_width x screen_height pixels drawn at `quarters` (4 is 1x).
template <typename Pixel>
frame shrink(int screen_width, int screen_height, int quarters, Pixel pixel, int width,
             int height) {
    const double s = quarters / 4.0;
    frame out{width, height,
              std::vector<std::array<double, 3>>(static_cast<size_t>(width) * height)};
    const auto shares = [s](int v, int limit) {
        std::vector<std::pair<int, double>> list;
        const double begin = v * s, end = (v + 1) * s;
        for (int p = static_cast<int>(std::floor(begin)); p < end && p < limit; ++p) {
            const double share = std::min<double>(p + 1, end) - std::max<double>(p, begin);
            if (share > 0) list.emplace_back(p, share);
        }
        return list;
    };
    std::vector<std::vector<std::pair<int, double>>> columns_of;
    for (int x = 0; x < width; ++x) columns_of.push_back(shares(x, screen_width));
    for (int y = 0; y < height; ++y) {
        const auto rows = shares(y, screen_height);
        for (int x = 0; x < width; ++x) {
            const auto& columns = columns_of[static_cast<size_t>(x)];
            std::array<double, 3> sum{};
            double weight = 0;
            for (const auto& [py, wy] : rows)
                for (const auto& [px, wx] : columns) {
                    const rgb c = pixel(px, py);
                    for (int k = 0; k < 3; ++k) sum[k] += wx * wy * c[k];
                    weight += wx * wy;
                }
            for (int k = 0; k < 3; ++k)
                out.pixels[static_cast<size_t>(y) * width + x][k] =
                    weight > 0 ? sum[k] / weight : 0;
        }
    }
    return out;
}

// How far a shrunk frame lies from the 1x frame over a region, in channel levels: the mean over
// every channel of every pixel, and the share of pixels where some channel is off by more than a
// quarter of the range.
struct difference {
    double mean = 0;
    double far_share = 0;
};

template <typename Pixel>
difference compare(const frame& shrunk, Pixel one_x, int left, int top, int right, int bottom) {
    double total = 0;
    int far = 0, count = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            const rgb c = one_x(x, y);
            double worst = 0;
            for (int k = 0; k < 3; ++k) {
                const double d = std::fabs(shrunk.at(x, y)[k] - c[k]);
                total += d;
                worst = std::max(worst, d);
            }
            far += worst > 64 ? 1 : 0;
            ++count;
        }
    return {count ? total / (3.0 * count) : 0, count ? static_cast<double>(far) / count : 0};
}

// The bounds the game keeps, measured over the board at 1.25x to 3x: the cells' mean stays below
// 4 levels with under 1 % of pixels far off; the status bar's texts, which the font draws afresh
// at each size, below 8 levels with under 6 % far off.
constexpr double cells_mean = 4.0, cells_far = 0.01;
constexpr double texts_mean = 8.0, texts_far = 0.06;

}  // namespace shrunk
