// Memory mapped straight from the system, its pages made present in one call.
#pragma once

#include <cstddef>

namespace GT {

// At least `bytes` of zeroed memory starting on a page, every page already
// mapped: for memory that is written in full at once, one call maps the pages
// for far less than first touching them one by one costs. Null when the
// system refuses.
void* MapPresentPages(std::size_t bytes);
// Returns memory of MapPresentPages (null does nothing); `bytes` as given.
void UnmapPages(void* pages, std::size_t bytes);

}  // namespace GT
