// How the card compares names: FAT32 and exFAT do not tell names apart by
// case, so the card library compares the names of the card's files and
// folders only through this header, which folds them with one function
// (scripts/check-card-names.py finds any other comparison of names).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace KD {

// The name as the card compares it: each ASCII letter in lower case, every
// other byte as it is, whatever the process locale.
std::string CardNameKey(const std::string& name);

// Whether two names on the card are one name.
bool SameCardName(const std::string& a, const std::string& b);

// Whether the name is one of the names, as the card compares them.
bool IsAmongCardNames(const std::string& name, const std::vector<std::string>& names);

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

// Whether two names are spelled alike, byte for byte. The card takes them
// for one name when they differ only in case; only a folder that tells case
// apart (a card's copy on another disk) holds both side by side, and there
// only the spelling tells which of them a record of the program's means (its
// record names each, since it sets both aside). Used only for that, by the
// record's checks and by recovery (scripts/check-card-names.py holds them to
// it); every other comparison of names is SameCardName's.
bool SameSpelling(const std::string& a, const std::string& b);
// The order of names by their spelling: for the names one record holds.
struct CSpellingLess {
    bool operator()(const std::string& a, const std::string& b) const { return a < b; }
};

}  // namespace KD
