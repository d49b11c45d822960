// pixels_hugepages.cpp: memory for images in transparent huge pages. A frame at 3x is 3.2 MB: in
// 4 KiB pages its first drawing takes some 780 page faults, each about 10 microseconds on a
// virtual machine; in 2 MiB pages, two. Linux hands an anonymous mapping over in huge pages when
// it is aligned to them and marked with MADV_HUGEPAGE (the setting most systems ship is
// "madvise"); anywhere else the same mapping simply takes small pages.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>

#include "kit/platform.h"

namespace kit {

namespace {

constexpr size_t huge_page = size_t{2} << 20;

// Blocks under a huge page come from the heap: they would have none.
constexpr size_t smallest_in_huge_pages = huge_page;

size_t rounded_up(size_t bytes, size_t unit) {
    return (bytes + unit - 1) / unit * unit;
}

// The mapping a block of that many bytes takes: whole huge pages (a 3x image, 3.2 MB, is two:
// two faults rather than 780, for 0.8 MB more held than its size).
struct huge_layout {
    size_t in_huge_pages;  // the first bytes, a whole number of huge pages
    size_t mapped;         // the mapping's length
};

huge_layout layout_of(size_t bytes) {
    return {rounded_up(bytes, huge_page), rounded_up(bytes, huge_page)};
}

}  // namespace

void* allocate_pixel_memory(size_t bytes) {
    if (bytes < smallest_in_huge_pages) return ::operator new(bytes);
    const huge_layout layout = layout_of(bytes);
    // Room to align the start to a huge page, then the parts before and after given back.
    const size_t reserved = layout.mapped + huge_page;
    void* mapping =
        mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) throw std::bad_alloc();
    auto* start = static_cast<char*>(mapping);
    const auto address = reinterpret_cast<uintptr_t>(start);
    const size_t lead = rounded_up(address, huge_page) - address;
    char* block = start + lead;
    if (lead > 0) munmap(start, lead);
    char* end = block + layout.mapped;
    const auto trail = static_cast<size_t>(start + reserved - end);
    if (trail > 0) munmap(end, trail);
    // Small pages when the system has no huge pages to give: no harm, only the faults.
    madvise(block, layout.in_huge_pages, MADV_HUGEPAGE);
    return block;
}

void free_pixel_memory(void* memory, size_t bytes) noexcept {
    if (memory == nullptr) return;
    if (bytes < smallest_in_huge_pages) {
        ::operator delete(memory);
        return;
    }
    munmap(memory, layout_of(bytes).mapped);
}

void prefault_for_writing(void* memory, size_t bytes) {
    // Every page that holds part of the block; the prefault maps them writable and changes no
    // byte in them.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    auto* first = static_cast<char*>(memory);
    const size_t before = reinterpret_cast<uintptr_t>(first) % page;
#ifdef MADV_POPULATE_WRITE
    madvise(first - before, rounded_up(bytes + before, page), MADV_POPULATE_WRITE);
#else
    static_cast<void>(first);
    static_cast<void>(before);
#endif
}

}  // namespace kit
