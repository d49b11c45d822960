// png_write.cpp: pictures written as PNG files, through stb_image_write (Debian's libstb-dev).
#include <stb_image_write.h>

#include "kit/kit.h"

namespace kit {

bool write_png_rgba(const char* path, int width, int height, const uint8_t* rgba) {
    return stbi_write_png(path, width, height, 4, rgba, width * 4) != 0;
}

}  // namespace kit
