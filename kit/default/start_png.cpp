// start_png.cpp: where the program writes no PNG file (the browser's page saves its map from a
// canvas of its own, site/world_map.js, and a page's game is never asked for a replay's frame).
#include <cstdio>

#include "kit/kit.h"

namespace kit {

png_file* start_png(const char* path, int, int, int) {
    std::fprintf(stderr, "velmora: this system writes no PNG file: %s is not made\n", path);
    return nullptr;
}

bool write_png_row(png_file*, const uint8_t*) {
    return false;
}

bool finish_png(png_file*) {
    return false;
}

}  // namespace kit
