/*
 * Checks the text helpers: splitting into tokens, clamped substrings, escaping of quotes, removal
 * of a trailing character and printf-style formatting. The splitting and substring tests run
 * tables of inputs with their expected results, and the other tests state theirs line by line.
 * Much of the weight lies on the edges, such as empty text, counts out of range, lone backslashes
 * and text at the length limit. The tests share no state, so each can run alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/Text.h"

namespace {

// Collects the tokens as strings, so that a whole split can be compared in one step and the result
// does not depend on the local tokenizer.
std::vector<std::string> Tokens(const std::string& text, bool merge,
                                unsigned char delimiter = '/') {
    GT::CTokenizer tokenizer(text, delimiter, merge);
    std::vector<std::string> tokens;
    for (int i = 0; i < tokenizer.GetCount(); ++i) {
        tokens.push_back(tokenizer.GetToken(i));
    }
    return tokens;
}

typedef std::vector<std::string> Strings;

TEST(Tokenizer, SplitsAtTheDelimiter) {
    struct Case {
        std::string text;
        // When true, a run of delimiters counts as one: "a//b" gives a and b instead of a, an
        // empty token and b. A run at the end still leaves one empty token, so "a///" gives a and
        // "".
        bool merge;
        Strings tokens;
    };
    // There is one token more than there are splitting delimiters, so empty text gives one empty
    // token and "/" gives two. A quote that is never closed protects the rest of the text.
    const Case cases[] = {
        {"a/b", false, {"a", "b"}},
        {"a//b", false, {"a", "", "b"}},
        {"a//b", true, {"a", "b"}},
        {"/a", false, {"", "a"}},
        {"a/", false, {"a", ""}},
        {"a///", true, {"a", ""}},
        {"", false, {""}},
        {"/", false, {"", ""}},
        {"abc", true, {"abc"}},
        // Quoted sections do not split; quotes stay in the tokens.
        {"\"x/y\"/z", false, {"\"x/y\"", "z"}},
        {"a\"b/c\"d/e", false, {"a\"b/c\"d", "e"}},
        {"\"x\\\"/y\"/z", false, {"\"x\\\"/y\"", "z"}},  // escaped quote inside a section
        {"\"x\\\\\"/y", false, {"\"x\\\\\"", "y"}},  // escaped backslash, then the closing quote
        // The character after a closing quote is only tested as a delimiter:
        // a quote there opens no section.
        {"\"a\"\"b/c\"", false, {"\"a\"\"b", "c\""}},
        {"\"a/b\"/\"c/d\"/e", false, {"\"a/b\"", "\"c/d\"", "e"}},
        {"\"a\"", false, {"\"a\""}},
        {"\"unterminated/x", false, {"\"unterminated/x"}},
        // A backslash protects only quotes and backslashes, never the delimiter.
        {"a\\/b", false, {"a\\", "b"}},
        {"a\\\"/b", false, {"a\\\"", "b"}},  // an escaped quote opens no section
        {"a\\\\/b", false, {"a\\\\", "b"}},
    };
    for (const Case& c : cases) {
        // All cases share one assertion, so the trace tells which input failed.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Tokens(c.text, c.merge), c.tokens);
    }
    EXPECT_EQ(Tokens("1,2,,3", false, ','), (Strings{"1", "2", "", "3"}));
}

TEST(Tokenizer, GetTokenOutOfRangeGivesTheDefault) {
    GT::CTokenizer tokenizer("a/b", '/', false);
    // The indexes below count on exactly two tokens, 0 and 1.
    ASSERT_EQ(tokenizer.GetCount(), 2);
    const char* fallback = "default";
    // Both sides are char pointers, so this compares addresses: the caller's own fallback pointer
    // comes back, not a copy of its text.
    EXPECT_EQ(tokenizer.GetToken(5, fallback), fallback);
    EXPECT_EQ(tokenizer.GetToken(-1, fallback), fallback);
    // Index 2 is one past the last token; without a fallback the result is null, which callers
    // have to expect.
    EXPECT_EQ(tokenizer.GetToken(2), nullptr);
    EXPECT_STREQ(tokenizer.GetToken(1, fallback), "b");
    // Only the start of the text is looked at: "/x" matches, while the slash further on in "x/"
    // does not count.
    EXPECT_EQ(tokenizer.MatchDelimiter("/x"), 1);
    EXPECT_EQ(tokenizer.MatchDelimiter("x/"), 0);

    // A new split replaces the tokens.
    tokenizer.SetDelimiter(',', true);
    // Merging is on now, so the two commas after p split once: p, q and r, three tokens instead of
    // four.
    tokenizer.Split("p,,q,r");
    EXPECT_EQ(tokenizer.GetCount(), 3);
    EXPECT_STREQ(tokenizer.GetToken(2), "r");
}

TEST(Substrings, BoundsAreClamped) {
    struct Case {
        int start;
        int count;
        const char* result;
    };
    // A range is cut to the text without being moved: start -2 with count 4 covers -2 up to 2, of
    // which 0 and 1 exist, giving "he". The last two rows use the ends of the int range, where
    // start plus count or start minus one would overflow in plain int arithmetic.
    const Case mid[] = {{3, 10, "lo"},
                        {0, 5, "hello"},
                        {-2, 4, "he"},
                        {1, 0, ""},
                        {4, -3, ""},
                        {5, 1, ""},
                        {9, 2, ""},
                        {-5, 2, ""},
                        {2147483647, 2147483647, ""},
                        {-2147483647 - 1, 2147483647, ""}};
    for (const Case& c : mid) {
        EXPECT_EQ(GT::Mid("hello", c.start, c.count), c.result) << c.start << "," << c.count;
    }
    EXPECT_EQ(GT::Right("hello", 2), "lo");
    EXPECT_EQ(GT::Right("hello", 9), "hello");
    EXPECT_EQ(GT::Right("hello", 0), "");
    // A negative count is treated as zero, and one beyond the length gives the whole text.
    EXPECT_EQ(GT::Right("hello", -3), "");
    EXPECT_EQ(GT::Left("hello", -1), "");
    EXPECT_EQ(GT::Left("hello", 2), "he");
    EXPECT_EQ(GT::Left("hello", 50), "hello");
    EXPECT_EQ(GT::Left("", 3), "");
}

TEST(Quotes, EscapeAndUnescape) {
    // Quotes and backslashes each get a backslash in front; the slash stays as it is.
    EXPECT_EQ(GT::EscapeQuotes("say \"hi\" \\o/"), "say \\\"hi\\\" \\\\o/");
    // backslash quote a, two backslashes b, backslash x
    EXPECT_EQ(GT::UnescapeQuotes("\\\"a\\\\b\\x"), "\"a\\b\\x");
    // A backslash is dropped only before a quote or another backslash, so one at the very end
    // stays, like the one before x above.
    EXPECT_EQ(GT::UnescapeQuotes("end\\"), "end\\");
    for (const std::string text : {"", "plain", "\"", "\\", "\\\"", "a\\\\\"\"b\\", "\\x\\"}) {
        // Unescaping undoes escaping even for text that already looks escaped: \" becomes \\\" and
        // then \" again.
        EXPECT_EQ(GT::UnescapeQuotes(GT::EscapeQuotes(text)), text) << text;
    }
}

TEST(StripTrailingChar, RemovesOnlyOneMatchingLastCharacter) {
    EXPECT_EQ(GT::StripTrailingChar("path/", '/'), "path");
    // One call removes one character, so a doubled slash leaves a single one behind.
    EXPECT_EQ(GT::StripTrailingChar("path//", '/'), "path/");
    EXPECT_EQ(GT::StripTrailingChar("path", '/'), "path");
    EXPECT_EQ(GT::StripTrailingChar("", '/'), "");
    EXPECT_EQ(GT::StripTrailingChar("/", '/'), "");
}

TEST(FormatString, FormatsAndCutsAt509Characters) {
    EXPECT_EQ(GT::FormatString("%04X", 0x2A), "002A");
    EXPECT_EQ(GT::FormatString("%07d", 42), "0000042");
    EXPECT_EQ(GT::FormatString("%s %d/%d", "pad", 3, 12), "pad 3/12");
    // The star takes the width from the arguments: width 5 and value 7 give 00007.
    EXPECT_EQ(GT::FormatString("%0*d", 5, 7), "00007");
    EXPECT_EQ(GT::FormatString("%.2f", 2.5), "2.50");
    // A null format gives an empty string.
    EXPECT_EQ(GT::FormatString(nullptr), "");

    const std::string a600(600, 'a');
    EXPECT_EQ(GT::FormatString("%s", a600.c_str()), a600.substr(0, 509));
    const std::string a509(509, 'b');
    EXPECT_EQ(GT::FormatString("%s", a509.c_str()), a509);
    // The limit holds for the finished text, not for each argument: 509 letters and "!" make 510
    // characters, so the "!" is lost.
    EXPECT_EQ(GT::FormatString("%s!", a509.c_str()), a509);
}

}  // namespace
