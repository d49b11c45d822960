// map_command.cpp: velmora --map, a picture of the explored world written from its files.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "game/game.h"

// Draws the explored world as a PNG: it checks both paths, enters the world's folder, reads the
// blocks, picks a layout and writes the picture. Each failure it finds ends the run with a nonzero
// status before the next step. The working directory stays changed on return, so relative paths
// mean something else to the caller afterwards.
int make_map(const game_options& options) {
    namespace fs = std::filesystem;
    const std::string where = options.folder.empty() ? "." : options.folder;
    std::error_code error;
    // The picture's name is taken where the player gave it, before the map enters the folder.
    const fs::path picture = fs::absolute(fs::u8path(options.map), error);
    if (error) {
        std::fprintf(stderr, "velmora: cannot write the map to %s: %s\n", options.map.c_str(),
                     error.message().c_str());
        return 1;
    }
    const fs::path folder = fs::u8path(where);
    if (!fs::is_directory(folder, error)) {
        // A path that exists but is no folder gives false with no error set, hence the fixed words
        // for that case.
        std::fprintf(stderr, "velmora: there is no world to map in %s: %s\n", where.c_str(),
                     error ? error.message().c_str() : "not a folder");
        return 1;
    }
    // The world's folder holds the world's files and nothing of ours.
    if (fs::equivalent(picture.parent_path(), folder, error)) {
        std::fprintf(stderr,
                     "velmora: --map writes nothing into the world's folder: name a picture "
                     "outside %s\n",
                     where.c_str());
        return 2;
    }
    fs::current_path(folder, error);
    if (error) {
        std::fprintf(stderr, "velmora: cannot read the world in %s: %s\n", where.c_str(),
                     error.message().c_str());
        return 1;
    }

    map_world world;
    if (!read_map_world(where, world)) return 1;
    // Turned away here, so that the layout and the drawing get at least one block.
    if (world.blocks.empty()) {
        std::fprintf(stderr, "velmora: %s holds no block file to map\n", where.c_str());
        return 1;
    }
    // A map_size of 800 passes 800 with fill true; 0 passes map_largest_side with fill false.
    const bool fill = options.map_size != 0;
    const map_layout layout =
        lay_out_map(world.blocks, fill ? options.map_size : map_largest_side, fill);
    const std::vector<uint8_t> rgba = draw_map(world, layout);
    // Held in a local so that the UTF-8 bytes outlive the pointer passed below.
    const std::u8string name = picture.u8string();
    if (!kit::write_png_rgba(reinterpret_cast<const char*>(name.c_str()), layout.width,
                             layout.height, rgba.data())) {
        std::fprintf(stderr, "velmora: cannot write the map to %s\n", options.map.c_str());
        return 1;
    }
    std::printf("velmora: %llu blocks mapped to %s, %d x %d pixels, ",
                static_cast<unsigned long long>(world.blocks.size()), options.map.c_str(),
                layout.width, layout.height);
    // With cells_per_pixel at 4 this prints "4 x 4 cells a pixel"; at 1 the scale is told by
    // pixels_per_cell.
    if (layout.cells_per_pixel > 1)
        std::printf("%llu x %llu cells a pixel\n",
                    static_cast<unsigned long long>(layout.cells_per_pixel),
                    static_cast<unsigned long long>(layout.cells_per_pixel));
    else
        std::printf("%llu x %llu pixels a cell\n",
                    static_cast<unsigned long long>(layout.pixels_per_cell),
                    static_cast<unsigned long long>(layout.pixels_per_cell));
    return 0;
}
