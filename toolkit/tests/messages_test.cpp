/*
 * Exercises a table of texts keyed by language number and message id, with languages 0 and 1 as
 * the two it accepts. Texts are stored for an explicit language, while lookups go through the
 * currently selected one, so each test selects a language before it reads. A miss gives an empty
 * text and does not try the other language.
 */
#include "toolkit/MessageTable.h"

#include <gtest/gtest.h>

namespace {

TEST(MessageTable, AnswersByLanguageAndIdWithoutFallback) {
    GT::CMessageTable table;
    EXPECT_EQ(0, table.GetLanguage());
    table.SetMessageText(0, 1, "one");
    table.SetMessageText(1, 1, "ichi");
    table.SetMessageText(0, 2, "only english");
    table.SetMessageText(1, 3, "only japanese");

    struct Case {
        int language;
        int id;
        const char* text;
    };
    // Ids 2 and 3 exist under one language each, so {1, 2} and {0, 3} would return the other
    // language's text if lookups fell back.
    const Case cases[] = {
        {0, 1, "one"}, {1, 1, "ichi"}, {0, 2, "only english"},
        {1, 2, ""},    {0, 3, ""},     {1, 3, "only japanese"},
        {0, 99, ""},   {1, -1, ""},
    };
    for (const Case& c : cases) {
        table.SetLanguage(c.language);
        EXPECT_EQ(c.text, table.GetMessageText(c.id))
            << "language " << c.language << " id " << c.id;
    }
}

TEST(MessageTable, ReplacesAndClearsButKeepsTheLanguage) {
    GT::CMessageTable table;
    table.SetLanguage(1);
    table.SetMessageText(1, 5, "first");
    table.SetMessageText(1, 5, "second");
    EXPECT_EQ("second", table.GetMessageText(5));
    table.Clear();
    EXPECT_EQ(1, table.GetLanguage());
    EXPECT_EQ("", table.GetMessageText(5));
}

TEST(MessageTable, MissesShareOneEmptyText) {
    GT::CMessageTable table;
    const std::string& a = table.GetMessageText(1);
    table.SetLanguage(1);
    const std::string& b = table.GetMessageText(2);
    // Comparing addresses proves that misses in both languages return a reference to the same
    // string object, not merely equal texts.
    EXPECT_EQ(&a, &b);
    EXPECT_TRUE(a.empty());
}

TEST(MessageTable, LanguagesOtherThanZeroAndOneAreIgnored) {
    GT::CMessageTable table;
    table.SetMessageText(0, 1, "one");
    table.SetMessageText(1, 1, "ichi");
    table.SetLanguage(1);
    // Language 1 is selected beforehand so that a bad value resetting the table to its initial 0
    // would be noticed.
    for (int bad : {2, -1, 100}) {
        table.SetLanguage(bad);
        EXPECT_EQ(1, table.GetLanguage());
        EXPECT_EQ("ichi", table.GetMessageText(1));
        table.SetMessageText(bad, 1, "stray");  // stores nothing anywhere
    }
    table.SetLanguage(0);
    EXPECT_EQ("one", table.GetMessageText(1));
}

TEST(MessageTable, ProgramWideTableIsOneObject) {
    EXPECT_EQ(&GT::GetMessageTable(), &GT::GetMessageTable());
}

}  // namespace
