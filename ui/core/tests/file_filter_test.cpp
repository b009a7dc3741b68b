// The file dialogs' filter text, filter index and name matching, and the
// grouped numbers of their information panel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/core/FileFilter.h"
#include "ui/core/GroupedNumber.h"

namespace {

using UL::CFilterEntry;

TEST(FilterText, BuiltFromEntries) {
    // Extensions get their '*', descriptions their " Files" unless they end
    // with it; a wildcard pattern stays as it is.
    EXPECT_EQ(
        UL::BuildFilterText(
            {{"Windows RIFF Wave", ".wav"}, {"Apple AIFF Wave", ".aif"}, {"All Files", "*.*"}}),
        "Windows RIFF Wave Files (*.wav)|*.wav|Apple AIFF Wave Files (*.aif)|*.aif|"
        "All Files (*.*)|*.*||");
    EXPECT_EQ(UL::BuildFilterText({{"Pad", "A*.WAV"}}), "Pad Files (A*.WAV)|A*.WAV||");
    // An empty list leaves only the closing '|', because every entry adds "display|pattern|" and
    // one last '|' ends the whole text.
    EXPECT_EQ(UL::BuildFilterText({}), "|");
}

// Round trip: the text made by BuildFilterText is parsed back. The display part keeps its
// "(*.wav)" suffix, and the pattern part becomes a list even when it holds a single wildcard.
TEST(FilterText, ParsedIntoDisplaysAndWildcards) {
    const std::vector<UL::CFilterItem> items = UL::ParseFilterText(
        UL::BuildFilterText({{"Windows RIFF Wave", ".wav"}, {"All Files", "*.*"}}));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].display, "Windows RIFF Wave Files (*.wav)");
    EXPECT_EQ(items[0].patterns, std::vector<std::string>({"*.wav"}));
    EXPECT_EQ(items[1].display, "All Files (*.*)");
    EXPECT_EQ(items[1].patterns, std::vector<std::string>({"*.*"}));

    // Several wildcards separated by ';'; a list without the final '|' and a
    // description without a pattern.
    const auto several = UL::ParseFilterText("Sound (*.wav;*.aif)|*.wav; *.aif|Broken");
    // Only the first pair counts. "Broken" has no '|' and no pattern after it, so it gives no
    // item, and the blank before "*.aif" is dropped from the pattern.
    ASSERT_EQ(several.size(), 1u);
    EXPECT_EQ(several[0].patterns, std::vector<std::string>({"*.wav", "*.aif"}));

    const auto all = UL::ParseFilterText(UL::AllFilesFilterText());
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].display, "All Files (*.*)");
    EXPECT_TRUE(UL::ParseFilterText("").empty());
    // Separators with nothing between them give no item, not one with an empty display.
    EXPECT_TRUE(UL::ParseFilterText("||").empty());
}

TEST(FilterText, IndexIsOneBasedAndFallsBackToTheFirst) {
    struct Case {
        // Valid indices run from 1 to count and give index - 1. An index outside that range, here
        // 0, 4 and -1 with three entries, gives position 0, while an empty list has no position
        // and gives -1.
        int index, count, position;
    } cases[] = {{1, 3, 0}, {2, 3, 1}, {3, 3, 2}, {0, 3, 0}, {4, 3, 0}, {-1, 3, 0}, {1, 0, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(UL::FilterPositionOfIndex(c.index, c.count), c.position)
            << "index " << c.index << " of " << c.count;
    // The way back adds one, so position 2 is index 3.
    EXPECT_EQ(UL::FilterIndexOfPosition(0), 1);
    EXPECT_EQ(UL::FilterIndexOfPosition(2), 3);
}

TEST(FilterMatch, CaseInsensitiveAndAllFilesMatchesNamesWithoutDot) {
    struct Case {
        const char* name;
        const char* wildcard;
        bool matches;
    } cases[] = {
        {"A0000001.WAV", "*.wav", true},  // the card's own names
        {"song.wav", "*.WAV", true},
        {"song.Wav", "*.wav", true},
        {"song.wave", "*.wav", false},
        {"song.wav.txt", "*.wav", false},
        {"song.aif", "*.wav", false},
        {".wav", "*.wav", true},
        {"noext", "*.*", true},  // every file, as on the card's origin
        {"a.b.c", "*.*", true},
        {"noext", "*", true},
        {"noext", "*.wav", false},
        {"abc", "abc.*", true},
        {"abd", "abc.*", false},
        {"A0000001.WAV", "A???????.WAV", true},
        {"A000001.WAV", "A???????.WAV", false},
        {"\xC3\xA9t\xC3\xA9.wav", "?t?.wav", true},  // "été": one '?' per character
        {"aaa", "*a*a*a*", true},
        {"ab", "*a*a*", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UL::MatchesWildcard(c.name, c.wildcard), c.matches)
            << c.name << " against " << c.wildcard;
    EXPECT_TRUE(UL::MatchesAnyWildcard("x.aif", {"*.wav", "*.aif"}));
    EXPECT_FALSE(UL::MatchesAnyWildcard("x.txt", {"*.wav", "*.aif"}));
    // An empty pattern list restricts nothing, so it accepts any name.
    EXPECT_TRUE(UL::MatchesAnyWildcard("x.txt", {}));
}

// The values lie on both sides of the group limits: 999 has no comma and 1000 has one. The zeros
// inside a group must stay, as in "1,000,005". The last value is the largest 64-bit number, whose
// 20 digits leave a first group of two.
TEST(GroupedNumber, GroupsOfThree) {
    struct Case {
        std::uint64_t value;
        const char* text;
    } cases[] = {{0, "0"},
                 {7, "7"},
                 {999, "999"},
                 {1000, "1,000"},
                 {1000005, "1,000,005"},
                 {12345678, "12,345,678"},
                 {999999999, "999,999,999"},
                 {18446744073709551615ull, "18,446,744,073,709,551,615"}};
    for (const Case& c : cases)
        EXPECT_EQ(UL::FormatGroupedNumber(c.value), c.text);
}

}  // namespace
