// libFuzzer target for the text parsers and helpers: no input crashes them,
// a reported success is always a finite number, and the tokenizer and the
// quoting helpers lose nothing.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "toolkit/Numbers.h"
#include "toolkit/Text.h"

// A broken property ends in abort, which libFuzzer records as a failing input; returning 0 means
// that the input passed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    // Byte 0 is the delimiter. Byte 1 packs the options: bit 0 is merge, bits 1 to 5 the
    // precision, bits 6 and 7 the type.
    const unsigned char delimiter = data[0];
    const bool merge = (data[1] & 1) != 0;
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::string cText = text.c_str();  // up to the first NUL

    std::int32_t integer = 0;
    const bool parsed = GT::ParseInteger(cText.c_str(), &integer);
    // A failed parse must make ToInteger return 0.
    if (GT::ToInteger(cText) != (parsed ? integer : 0)) {
        std::abort();
    }
    double real = 0.0;
    if (GT::ParseReal(cText.c_str(), &real) && !std::isfinite(real)) {
        std::abort();
    }

    if (delimiter != 0) {
        GT::CTokenizer tokenizer(cText, delimiter, merge);
        if (tokenizer.GetCount() < 1) {
            std::abort();
        }
        if (!merge) {
            // Only the delimiters are cut out.
            std::string joined = tokenizer.GetToken(0);
            for (int i = 1; i < tokenizer.GetCount(); ++i) {
                joined += static_cast<char>(delimiter);
                joined += tokenizer.GetToken(i);
            }
            if (joined != cText) {
                std::abort();
            }
        }
    }

    if (GT::UnescapeQuotes(GT::EscapeQuotes(text)) != text) {
        std::abort();
    }

    // 18 is 2 option bytes plus 8 for the double and 4 for each integer. These bytes are also part
    // of text; memcpy avoids misaligned reads.
    if (size >= 18) {
        double x;
        std::memcpy(&x, data + 2, sizeof x);
        std::int32_t start;
        std::int32_t count;
        std::memcpy(&start, data + 10, sizeof start);
        std::memcpy(&count, data + 14, sizeof count);
        const std::string mid = GT::Mid(text, start, count);
        if (mid.size() > text.size() || text.find(mid) == std::string::npos) {
            std::abort();
        }
        const int type = data[1] >> 6;
        // Five bits minus 4 give a precision from -4 to 27, so negative values are covered too.
        const int precision = static_cast<int>(data[1] >> 1 & 0x1F) - 4;
        const unsigned flags = static_cast<unsigned>(start) & 7u;
        const std::string formatted = GT::FormatReal(x, type, precision, flags);
        // NaN fails the comparison and is left out, as are magnitudes from 2^31 up. With no
        // fraction digits the text is truncated to a whole number, hence a tolerance of just under
        // 1.
        if (type == 2 && std::fabs(x) < 2147483648.0) {
            double back = 0.0;
            if (!GT::ParseReal(formatted.c_str(), &back) || std::fabs(back - x) >= 1.0) {
                std::abort();
            }
        }
        (void)GT::FormatInteger(count, type);
    }
    return 0;
}
