#include "card/files/CardNames.h"

#include <cctype>

namespace KD {

namespace {

std::string LowerCase(const std::string& text) {
    std::string lower = text;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

}  // namespace

bool SameCardName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && LowerCase(a) == LowerCase(b);
}

}  // namespace KD
