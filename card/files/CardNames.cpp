#include "card/files/CardNames.h"

#include <cstdint>

namespace KD {

namespace {

// The one folding of the card's names. Only ASCII letters fold: the names the
// program gives and looks for are ASCII, and a fold that followed the locale
// would make one card's names compare differently from one run to the next.
char Fold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string CardNameKey(const std::string& name) {
    std::string key = name;
    for (char& c : key)
        c = Fold(c);
    return key;
}

bool SameCardName(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Fold(a[i]) != Fold(b[i]))
            return false;
    }
    return true;
}

bool IsAmongCardNames(const std::string& name, const std::vector<std::string>& names) {
    for (const std::string& other : names)
        if (SameCardName(name, other))
            return true;
    return false;
}

bool SameSpelling(const std::string& a, const std::string& b) {
    return a == b;
}

bool CCardNameLess::operator()(const std::string& a, const std::string& b) const {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const unsigned char x = static_cast<unsigned char>(Fold(a[i]));
        const unsigned char y = static_cast<unsigned char>(Fold(b[i]));
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

std::size_t CCardNameHash::operator()(const std::string& name) const {
    // FNV-1a over the folded bytes, with no copy of the name.
    std::uint64_t hash = 14695981039346656037u;
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(Fold(c));
        hash *= 1099511628211u;
    }
    return static_cast<std::size_t>(hash);
}

}  // namespace KD
