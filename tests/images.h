// images.h: kit images owned by the tests, freed when they go.
#pragma once

#include <memory>
#include <vector>

#include "kit/kit.h"

struct image_free {
    void operator()(kit::IMAGE* image) const { kit::delete_image(image); }
};
using image_ptr = std::unique_ptr<kit::IMAGE, image_free>;

// The pixels of an image that differ from what it held before, and how many of them lie outside
// the pixels its drawing touched (the window shows the touched ones alone).
struct touch_count {
    int changed = 0;
    int outside = 0;
};

inline touch_count count_touched(const kit::pixel_store& before, const kit::IMAGE& after) {
    const auto inside = [&](int x, int y) {
        for (const kit::region& t : after.touched.parts())
            if (x >= t.left && x < t.right && y >= t.top && y < t.bottom) return true;
        return false;
    };
    touch_count count;
    for (int y = 0; y < after.height; ++y)
        for (int x = 0; x < after.width; ++x)
            if (after.at(x, y) != before[static_cast<size_t>(y) * after.width + x]) {
                ++count.changed;
                count.outside += !inside(x, y);
            }
    return count;
}
