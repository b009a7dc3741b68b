// Names on the card compare as FAT32 and exFAT compare them: one name
// whatever the case of its ASCII letters. The hash and the order of names
// agree with the comparison, so that sets of the card's names find a name in
// any case.
#include "card/files/CardNames.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <unordered_set>

namespace {

TEST(CardNamesTest, NamesAreOneWhateverTheCaseOfTheirAsciiLetters) {
    struct Case {
        std::string a, b;
        bool same;
    };
    const Case cases[] = {
        {"A0000001.WAV", "A0000001.WAV", true},
        {"A0000001.WAV", "a0000001.wav", true},
        {"PAD_INFO.BIN", "pad_Info.Bin", true},
        {"___KD_OPERATION_INTENT___.12", "___kd_operation_intent___.12", true},
        {"", "", true},
        {"A0000001.WAV", "A0000001.WAV.1", false},
        {"A0000001.WAV", "A0000001.AIF", false},
        {"A0000001.WAV", "A0000001.WAV ", false},
        {"SMPL", "SMPL2", false},
        // Only ASCII letters fold: '@' and '`' sit just outside 'A'-'Z' and
        // 'a'-'z', and a byte above 127 stays what it is.
        {"@", "`", false},
        {"[", "{", false},
        {"\xc3\x89T\xc3\x89.WAV", "\xc3\xa9t\xc3\xa9.wav", false},
        {"\xc3\x89T\xc3\x89.WAV", "\xc3\x89t\xc3\x89.wav", true},
        {std::string("A\0B", 3), std::string("a\0b", 3), true},
        {std::string("A\0B", 3), "A", false},
    };
    const KD::CCardNameHash hash;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(KD::SameCardName(c.a, c.b), c.same);
        EXPECT_EQ(KD::SameCardName(c.b, c.a), c.same);
        EXPECT_EQ(KD::CardNameKey(c.a) == KD::CardNameKey(c.b), c.same);
        if (c.same) {
            EXPECT_EQ(hash(c.a), hash(c.b));
        }
        std::unordered_set<std::string, KD::CCardNameHash, KD::CCardNameEqual> names{c.a};
        EXPECT_EQ(names.count(c.b), c.same ? 1u : 0u);
        // Ordered, the two are one element exactly when they are one name.
        const KD::CCardNameLess less;
        EXPECT_EQ(!less(c.a, c.b) && !less(c.b, c.a), c.same);
        std::set<std::string, KD::CCardNameLess> ordered{c.a};
        EXPECT_EQ(ordered.count(c.b), c.same ? 1u : 0u);
    }
}

}  // namespace
