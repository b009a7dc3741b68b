/*
 * Formats, cuts and quotes byte strings, and splits a text into tokens held in a private copy. The
 * substring helpers meet in Mid, which clamps both ends of the range in 64-bit arithmetic before
 * it touches the text. The tokenizer overwrites delimiters in its copy with NUL and hands out
 * pointers into that copy. A new Split replaces the copy, so pointers obtained before it must not
 * be used afterwards.
 */
#include "toolkit/Text.h"

#include "platform/posix/Locale.h"

#include <cstdint>
#include <cstdio>

namespace GT {

namespace {

// The formatting buffer keeps 509 characters and the terminating NUL.
constexpr std::size_t kFormatLimit = 509;

// Narrowing comes after the clamp, so a sum such as 2147483647 + 10 ends at the bound instead of
// wrapping to a negative int.
int Saturate(std::int64_t v, std::int64_t lo, std::int64_t hi) {
    return static_cast<int>(v < lo ? lo : (v > hi ? hi : v));
}

}  // namespace

std::string FormatStringV(const char* format, va_list arguments) {
    if (format == nullptr) {
        return std::string();
    }
    char buffer[kFormatLimit + 1];
    const int n = platform::FormatInCLocale(buffer, sizeof buffer, format, arguments);
    if (n < 0) {
        return std::string();
    }
    // The count may exceed what the buffer holds: 600 is cut to 509 characters, 12 stays 12.
    return std::string(buffer, static_cast<std::size_t>(n) < kFormatLimit
                                   ? static_cast<std::size_t>(n)
                                   : kFormatLimit);
}

std::string FormatString(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string text = FormatStringV(format, arguments);
    va_end(arguments);
    return text;
}

std::string Mid(const std::string& text, int start, int count) {
    const std::int64_t length = static_cast<std::int64_t>(text.size());
    const int s = Saturate(start, 0, length);
    // The sum needs 64 bits, since start 5 with the largest int as count would overflow. A
    // negative start uses up part of the count: Mid("hello", -2, 4) runs from 0 to 2 and gives
    // "he".
    const int e = Saturate(static_cast<std::int64_t>(start) + count, 0, length);
    if (e <= s) {
        return std::string();
    }
    return text.substr(static_cast<std::size_t>(s), static_cast<std::size_t>(e - s));
}

std::string Left(const std::string& text, int count) {
    return Mid(text, 0, count);
}

std::string Right(const std::string& text, int count) {
    if (count <= 0) {
        return std::string();
    }
    const std::int64_t length = static_cast<std::int64_t>(text.size());
    // A count beyond the length makes the start negative, and Mid clamps it: Right("abc", 5) asks
    // for -2 to 3 and gives "abc".
    return Mid(text, Saturate(length - count, INT32_MIN, INT32_MAX), count);
}

std::string StripTrailingChar(const std::string& text, char c) {
    // At most one character goes: "a//" with '/' becomes "a/".
    if (!text.empty() && text.back() == c) {
        return text.substr(0, text.size() - 1);
    }
    return text;
}

std::string EscapeQuotes(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out;
}

std::string UnescapeQuotes(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Both characters are consumed together, so the second backslash of a pair cannot begin
        // another escape. A lone backslash at the end fails the length check and is kept.
        if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) {
            out += text[++i];
        } else {
            out += c;
        }
    }
    return out;
}

CTokenizer::CTokenizer(const std::string& text, unsigned char delimiter, bool merge) {
    // Split reads the delimiter and the merge flag, so they must be set first.
    SetDelimiter(delimiter, merge);
    Split(text);
}

CTokenizer::~CTokenizer() = default;

// Affects the next Split only; tokens already cut stay as they are.
void CTokenizer::SetDelimiter(unsigned char delimiter, bool merge) {
    m_delimiter = delimiter;
    m_merge = merge;
}

int CTokenizer::MatchDelimiter(const char* p) const {
    // The cast lets bytes above 127 match on platforms where char is signed.
    return static_cast<unsigned char>(*p) == m_delimiter ? 1 : 0;
}

void CTokenizer::Split(const std::string& text) {
    const std::size_t n = text.size();
    // The terminating NUL is copied too, because it ends the last token.
    m_text.assign(text.c_str(), text.c_str() + n + 1);
    m_tokens.clear();
    char* const s = m_text.data();
    // The first token exists before any delimiter is seen, so an empty text gives one empty token.
    m_tokens.push_back(s);

    std::size_t pos = 0;
    while (pos < n) {
        if (s[pos] == '"') {
            // A quoted section: delimiters inside it do not split.
            std::size_t q = pos + 1;
            // Assumes that the quote is never closed; then the rest of the text belongs to the
            // current token and the loop ends.
            pos = n;
            while (q < n) {
                if (s[q] == '\\' && q + 1 < n && (s[q + 1] == '"' || s[q + 1] == '\\')) {
                    q += 2;
                } else if (s[q] == '"') {
                    pos = q + 1;
                    break;
                } else {
                    ++q;
                }
            }
            // The character just after the section is tested as a delimiter
            // only, so a quote there opens no second section.
            if (pos >= n)
                break;
        } else if (s[pos] == '\\' && pos + 1 < n && (s[pos + 1] == '"' || s[pos + 1] == '\\')) {
            // An escaped quote or backslash opens no section.
            ++pos;
        }
        if (!MatchDelimiter(s + pos)) {
            ++pos;
            continue;
        }
        s[pos++] = '\0';
        // With merging "a,,b" gives a and b, without it a, an empty token and b. A delimiter at
        // the start or end still yields an empty token there in both modes.
        if (m_merge) {
            while (pos < n && MatchDelimiter(s + pos)) {
                ++pos;
            }
        }
        m_tokens.push_back(s + pos);
    }
}

int CTokenizer::GetCount() const {
    return static_cast<int>(m_tokens.size());
}

const char* CTokenizer::GetToken(int index, const char* defaultValue) const {
    if (index < 0 || index >= GetCount()) {
        return defaultValue;
    }
    return m_tokens[static_cast<std::size_t>(index)];
}

}  // namespace GT
