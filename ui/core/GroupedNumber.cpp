/*
 * Writes the leading group unpadded, then steps down by powers of 1000, adding a comma and three
 * digits each time.
 */
#include "ui/core/GroupedNumber.h"

namespace UL {

std::string FormatGroupedNumber(std::uint64_t value) {
    // The largest power of 1000 not above the value (1 below 1000).
    std::uint64_t power = 1;
    // Dividing value keeps power from overflowing, since it grows only while 1000 times it still
    // fits.
    while (value / power >= 1000)
        power *= 1000;
    std::string text = std::to_string(value / power);
    while (power > 1) {
        power /= 1000;
        const unsigned group = static_cast<unsigned>((value / power) % 1000);
        text += ',';
        text += static_cast<char>('0' + group / 100);
        text += static_cast<char>('0' + group / 10 % 10);
        text += static_cast<char>('0' + group % 10);
    }
    return text;
}

}  // namespace UL
