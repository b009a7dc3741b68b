// Small string tools: printf-style formatting, clamped substrings, quoting,
// and a tokenizer that respects double quotes and backslash escapes.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

namespace GT {

// printf-style formatting in the C locale; the result keeps at most 509
// characters. A null format gives an empty text.
std::string FormatStringV(const char* format, va_list arguments);
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Characters from start (saturated to [0, length]) up to start + count
// (saturated the same way); empty when that end is not past the start.
std::string Mid(const std::string& text, int start, int count);
std::string Left(const std::string& text, int count);
std::string Right(const std::string& text, int count);

// The text without its last character when that character is c.
std::string StripTrailingChar(const std::string& text, char c);

// '"' becomes '\"' and '\' becomes '\\'.
std::string EscapeQuotes(const std::string& text);
// The inverse; a backslash before anything else stays a backslash.
std::string UnescapeQuotes(const std::string& text);

// Splits a private copy of a text at a delimiter character. Quoted sections
// ("...", with \" and \\ escapes inside) are not split; quotes and backslashes
// stay in the tokens. A backslash does not protect a delimiter.
class CTokenizer {
public:
    CTokenizer(const std::string& text, unsigned char delimiter, bool merge);
    CTokenizer(const CTokenizer&) = delete;
    CTokenizer& operator=(const CTokenizer&) = delete;
    ~CTokenizer();

    // merge: a run of delimiters counts as one.
    void SetDelimiter(unsigned char delimiter, bool merge);
    void Split(const std::string& text);

    // At least 1 after a split.
    int GetCount() const;
    // The token's text (valid while the tokenizer lives), or defaultValue when
    // the index is out of range.
    const char* GetToken(int index, const char* defaultValue = nullptr) const;

    int MatchDelimiter(const char* p) const;

private:
    std::vector<char> m_text;
    std::vector<char*> m_tokens;
    unsigned char m_delimiter = 0;
    bool m_merge = false;
};

}  // namespace GT
