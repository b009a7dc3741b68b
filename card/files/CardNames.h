// How the card compares names: FAT32 and exFAT do not tell names apart by
// case, so the card library compares the names of the card's files and
// folders only through this header, which folds them with one function
// (scripts/check-card-names.py finds any other comparison of names).
#pragma once

#include <cstddef>
#include <string>

namespace KD {

// The name as the card compares it: each ASCII letter in lower case, every
// other byte as it is, whatever the process locale.
std::string CardNameKey(const std::string& name);

// Whether two names on the card are one name.
bool SameCardName(const std::string& a, const std::string& b);

// Hash, equality and order of names as the card compares them, for sets and
// maps of the card's names.
struct CCardNameHash {
    std::size_t operator()(const std::string& name) const;
};
struct CCardNameEqual {
    bool operator()(const std::string& a, const std::string& b) const { return SameCardName(a, b); }
};
struct CCardNameLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

}  // namespace KD
