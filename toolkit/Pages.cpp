/*
 * Wraps anonymous mmap and munmap so that callers test for null instead of MAP_FAILED.
 */
#include "toolkit/Pages.h"

#include <sys/mman.h>

namespace GT {

void* MapPresentPages(std::size_t bytes) {
    // mmap refuses a zero length, so null is given without asking.
    if (bytes == 0) {
        return nullptr;
    }
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void UnmapPages(void* pages, std::size_t bytes) {
    if (pages != nullptr) {
        ::munmap(pages, bytes);
    }
}

}  // namespace GT
