// Host assumptions every binary layout in the program relies on.
#pragma once

#include <climits>
#include <cstdint>

// The byte-order helpers treat the host as little-endian: every file format
// the program reads names its own byte order and is converted against it.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the host must be little-endian");
static_assert(CHAR_BIT == 8, "bytes must have 8 bits");
static_assert(sizeof(double) == 8, "double must be IEEE binary64");
