// How the card compares names: FAT32 and exFAT do not tell names apart by
// case, so the card library compares the names of the card's files and
// folders only through this header.
#pragma once

#include <string>

namespace KD {

// Whether two names on the card are one name: FAT32 and exFAT do not tell
// names apart by case.
bool SameCardName(const std::string& a, const std::string& b);

}  // namespace KD
