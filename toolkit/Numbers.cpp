#include "toolkit/Numbers.h"

#include "platform/posix/Locale.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace GT {

namespace {

constexpr double kTwoTo28 = 268435456.0;

// White space of the C locale, whatever the process locale says.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

const char* SkipSpace(const char* p) {
    while (IsSpace(*p)) {
        ++p;
    }
    return p;
}

bool IsDecimal(char c) {
    return c >= '0' && c <= '9';
}

int DigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return 99;
}

bool IsHex(char c) {
    return DigitValue(c) < 16;
}

// Digits of base from p into a magnitude of at most 32 bits. Returns the
// number of digits read, or -1 when the magnitude exceeds 0xFFFFFFFF.
int ScanMagnitude(const char*& p, unsigned base, std::uint64_t* magnitude) {
    std::uint64_t m = 0;
    int count = 0;
    for (;;) {
        const int d = DigitValue(*p);
        if (d >= static_cast<int>(base)) {
            break;
        }
        m = m * base + static_cast<unsigned>(d);
        if (m > 0xFFFFFFFFull) {
            return -1;
        }
        ++p;
        ++count;
    }
    *magnitude = m;
    return count;
}

// A decimal number at p: [+-] digits [. digits] [e [+-] digits], at least one
// mantissa digit. Writes its extent to *end; false when there is none.
bool ScanDecimal(const char* p, const char** end) {
    if (*p == '+' || *p == '-') {
        ++p;
    }
    int digits = 0;
    while (IsDecimal(*p)) {
        ++p;
        ++digits;
    }
    if (*p == '.') {
        ++p;
        while (IsDecimal(*p)) {
            ++p;
            ++digits;
        }
    }
    if (digits == 0) {
        return false;
    }
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-') {
            ++q;
        }
        if (IsDecimal(*q)) {
            while (IsDecimal(*q)) {
                ++q;
            }
            p = q;
        }
    }
    *end = p;
    return true;
}

bool ParseHexFixedPoint(const char* p, double* result) {
    std::uint64_t magnitude = 0;
    const int count = ScanMagnitude(p, 16, &magnitude);
    if (count <= 0) {
        return false;
    }
    // The integer part is a 32-bit two's-complement number.
    double v =
        static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude)));
    if (*p == '.') {
        ++p;
        // Exactly seven fraction characters, padded with '0' where the text ends.
        char digits[8] = {'0', '0', '0', '0', '0', '0', '0', '\0'};
        for (int i = 0; i < 7 && p[i] != '\0'; ++i) {
            digits[i] = p[i];
        }
        std::uint64_t fraction = 0;
        const char* f = digits;
        if (ScanMagnitude(f, 16, &fraction) <= 0) {
            return false;
        }
        v += static_cast<double>(fraction) / kTwoTo28;
    }
    *result = v;
    return true;
}

void AppendHex(std::string& out, std::uint32_t value, int width) {
    char buffer[16];
    int n = 0;
    do {
        buffer[n++] = "0123456789ABCDEF"[value & 0xF];
        value >>= 4;
    } while (value != 0);
    for (int i = n; i < width; ++i) {
        out += '0';
    }
    while (n > 0) {
        out += buffer[--n];
    }
}

std::uint32_t HexPart(double x) {
    return Clamp<std::uint32_t>(x, 0u, 0xFFFFFFFFu);
}

}  // namespace

bool ParseInteger(const char* text, std::int32_t* value) {
    if (text == nullptr) {
        return false;
    }
    const char* p = SkipSpace(text);
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    // The C conversion skips white space and takes a sign of its own.
    p = SkipSpace(p);
    if (*p == '+' || *p == '-') {
        negative = negative != (*p == '-');
        ++p;
    }
    unsigned base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && IsHex(p[2])) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
    }
    std::uint64_t magnitude = 0;
    if (ScanMagnitude(p, base, &magnitude) <= 0) {
        return false;
    }
    std::uint32_t u = static_cast<std::uint32_t>(magnitude);
    if (negative) {
        u = 0u - u;
    }
    if (value != nullptr) {
        *value = static_cast<std::int32_t>(u);
    }
    return true;
}

bool ParseReal(const char* text, double* value) {
    if (text == nullptr) {
        return false;
    }
    const char* p = SkipSpace(text);
    double sign = 1.0;
    if (*p == '-') {
        sign = -1.0;
        ++p;
    }
    double v = 0.0;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        if (!ParseHexFixedPoint(p + 2, &v)) {
            return false;
        }
    } else {
        const char* start = SkipSpace(p);
        const char* end = nullptr;
        if (!ScanDecimal(start, &end)) {
            return false;
        }
        // Only the scanned extent is converted, so nothing but the decimal
        // form can be read.
        const std::string number(start, end);
        char* stop = nullptr;
        v = platform::ParseDoubleInCLocale(number.c_str(), &stop);
        if (stop != number.c_str() + number.size() || !std::isfinite(v)) {
            return false;
        }
    }
    if (value != nullptr) {
        *value = sign * v;
    }
    return true;
}

std::int32_t ToInteger(const char* text) {
    std::int32_t value = 0;
    return ParseInteger(text, &value) ? value : 0;
}

std::int32_t ToInteger(const std::string& text) {
    return ToInteger(text.c_str());
}

double ToReal(const char* text) {
    double value = 0.0;
    return ParseReal(text, &value) ? value : 0.0;
}

std::string FormatInteger(std::int32_t value, int type) {
    std::string out;
    switch (type) {
        case 0: {
            char buffer[16];
            const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
            out.assign(buffer, r.ptr);
            break;
        }
        case 1:
            out = "0x";
            AppendHex(out, static_cast<std::uint32_t>(value), 0);
            break;
        case 2:
            if (value >= 0) {
                out = "0x";
                AppendHex(out, static_cast<std::uint32_t>(value), 0);
            } else {
                out = "-0x";
                AppendHex(out, 0u - static_cast<std::uint32_t>(value), 0);
            }
            break;
        default:
            break;
    }
    return out;
}

std::string FormatReal(double x, int type, int precision, unsigned flags) {
    if (precision > 0 && (flags & 2u) != 0 && x == std::trunc(x)) {
        precision = static_cast<int>((flags & 4u) >> 2);
    }
    std::string out;
    if (type == 0) {
        // printf treats a negative precision as the default 6.
        const int p = precision < 0 ? 6 : precision;
        // No double has non-zero digits beyond the 1074th after the point.
        const int exact = p < 1100 ? p : 1100;
        std::string buffer(static_cast<std::size_t>(exact) + 330, '\0');
        const std::to_chars_result r = std::to_chars(&buffer[0], &buffer[0] + buffer.size(), x,
                                                     std::chars_format::fixed, exact);
        out.assign(&buffer[0], r.ptr);
        if (p > exact && std::isfinite(x)) {
            out.append(static_cast<std::size_t>(p - exact), '0');
        }
    } else if (type == 2) {
        // Magnitudes of 2^32 and more, which the form cannot hold, saturate.
        const bool negative = x < 0;
        const double magnitude = negative ? -x : x;
        out = negative ? "-0x" : "0x";
        if (precision > 0) {
            const double whole = std::trunc(magnitude);
            AppendHex(out, HexPart(whole), 0);
            out += '.';
            // Seven digits of the fraction, truncated.
            AppendHex(out, Clamp<std::uint32_t>((magnitude - whole) * kTwoTo28, 0u, 0x0FFFFFFFu),
                      7);
            if (precision < 7) {
                out.erase(out.size() - static_cast<std::size_t>(7 - precision));
            }
        } else {
            AppendHex(out, HexPart(std::trunc(magnitude)), 0);
        }
    } else {
        // Type 1 (offset for negatives) has no caller and makes different
        // numbers read the same: it is refused like any unknown type.
        return out;
    }
    if (precision > 0 && (flags & 1u) != 0 && out.find('.') != std::string::npos) {
        while (!out.empty() && out.back() == '0') {
            out.pop_back();
        }
        if (!out.empty() && out.back() == '.') {
            if ((flags & 4u) != 0) {
                out += '0';
            } else {
                out.pop_back();
            }
        }
    }
    return out;
}

}  // namespace GT
