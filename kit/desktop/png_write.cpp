// png_write.cpp: pictures written as PNG files a row at a time, through libpng (Debian's
// libpng-dev) and its zlib, so that a picture need never be whole in memory.
#include <png.h>

#include <csetjmp>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "kit/kit.h"

namespace kit {

struct png_file {
    std::filesystem::path path;
    std::ofstream out;
    png_structp png = nullptr;
    png_infop info = nullptr;
    int rows_left = 0;  // the rows still to come
    bool failed = false;
};

namespace {

// libpng's output: the file's stream. A failed write ends libpng's call through png_error.
void write_bytes(png_structp png, png_bytep bytes, size_t length) {
    auto* file = static_cast<png_file*>(png_get_io_ptr(png));
    if (!file->out.write(reinterpret_cast<const char*>(bytes),
                         static_cast<std::streamsize>(length)))
        png_error(png, "the file cannot be written");
}

void flush_bytes(png_structp png) {
    static_cast<png_file*>(png_get_io_ptr(png))->out.flush();
}

// Frees the writer. A picture left unfinished in a file of its own is removed, as nothing whole
// was written; anything else the path named (a device, a link) stays.
void close_png(png_file* file, bool whole) {
    png_destroy_write_struct(&file->png, &file->info);
    if (file->out.is_open()) file->out.close();
    std::error_code error;
    if (!whole &&
        std::filesystem::is_regular_file(std::filesystem::symlink_status(file->path, error)))
        std::filesystem::remove(file->path, error);
    delete file;
}

}  // namespace

png_file* start_png(const char* path, int width, int height, int channels) {
    auto* file = new png_file;
    file->path = std::filesystem::u8path(path);
    file->out.open(file->path, std::ios::binary | std::ios::trunc);
    if (!file->out) {
        delete file;
        return nullptr;
    }
    // libpng says what went wrong on stderr, then returns here through the jump buffer.
    file->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (file->png != nullptr) file->info = png_create_info_struct(file->png);
    if (file->info == nullptr) {
        close_png(file, false);
        return nullptr;
    }
    if (setjmp(png_jmpbuf(file->png))) {
        close_png(file, false);
        return nullptr;
    }
    png_set_write_fn(file->png, file, write_bytes, flush_bytes);
    png_set_IHDR(file->png, file->info, static_cast<png_uint_32>(width),
                 static_cast<png_uint_32>(height), 8,
                 channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(file->png, file->info);
    file->rows_left = height;
    return file;
}

bool write_png_row(png_file* file, const uint8_t* row) {
    if (file->failed || file->rows_left == 0) return false;
    if (setjmp(png_jmpbuf(file->png))) {
        file->failed = true;
        return false;
    }
    png_write_row(file->png, row);
    --file->rows_left;
    return true;
}

bool finish_png(png_file* file) {
    if (file == nullptr) return false;
    // A picture short of rows would end in the middle of its compressed data.
    if (file->failed || file->rows_left > 0 || setjmp(png_jmpbuf(file->png))) {
        close_png(file, false);
        return false;
    }
    png_write_end(file->png, file->info);
    file->out.close();
    const bool whole = !file->out.fail();
    close_png(file, whole);
    return whole;
}

}  // namespace kit
