// pixels_heap.cpp: memory for images from the C++ heap, for systems that hand out no large pages
// to a program as it stands (Windows asks for a privilege first; the browser has none).
#include <new>

#include "kit/platform.h"

namespace kit {

void* allocate_pixel_memory(size_t bytes) {
    return ::operator new(bytes);
}

void free_pixel_memory(void* memory, size_t) noexcept {
    ::operator delete(memory);
}

void prefault_for_writing(void*, size_t) {}

}  // namespace kit
