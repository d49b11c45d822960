/* png_read.c: the PNG reader of the window's icon (kit/desktop/window_icon.cpp), Debian's
   libstb-dev, compiled on its own as the C it is, its functions kept inside this file but for the
   two below (the tests link a copy of their own). */
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#include <stb_image.h>

unsigned char* kit_read_png_rgba(const unsigned char* png, int size, int* width, int* height) {
    int channels = 0;
    return stbi_load_from_memory(png, size, width, height, &channels, 4);
}

void kit_free_png(unsigned char* pixels) {
    stbi_image_free(pixels);
}
