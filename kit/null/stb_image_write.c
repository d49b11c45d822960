/* stb_image_write.c: the PNG writer of the null platform's last frame, Debian's libstb-dev,
   compiled on its own as the C it is. */
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
