/*
 * Checks value types that accept only the numbers or names listed in a table belonging to the
 * type. Each type passes itself to CEnumeration and supplies GetStringTable, which construction,
 * lookup and the shared description rely on. A table keeps a default row after its listed rows,
 * and a failed lookup ends there, whereas building a value that is not listed throws CError with
 * the bounds. Those bounds are the first and last listed values, so the minimum can exceed the
 * maximum.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/Enumeration.h"

namespace {

// A small vocabulary of its own: unsorted, with a negative listed value, so
// that minimum and maximum are table positions, not numeric extremes.
class CShade : public GT::CEnumeration<CShade> {
public:
    CShade() = default;
    explicit CShade(int value) : GT::CEnumeration<CShade>(value) {}
    explicit CShade(const std::string& name) : GT::CEnumeration<CShade>(name) {}

    // The table is built on the first call and then kept, so its address stays good for a
    // description that points to it.
    static const GT::CStringTable& GetStringTable() {
        // Value 1 is listed twice: looking up 1 stops at LIGHT, while looking up DUPLICATE still
        // gives 1.
        static const GT::CStringTable table(
            {{3, "DARK"}, {1, "LIGHT"}, {-7, "NEGATIVE"}, {9, "PALE"}, {1, "DUPLICATE"}});
        return table;
    }
};

// A second vocabulary, to check that values of different types never mix.
class CSize : public GT::CEnumeration<CSize> {
public:
    using GT::CEnumeration<CSize>::CEnumeration;

    // Shares the value 3 with CShade under another name, so a number alone does not tell the types
    // apart.
    static const GT::CStringTable& GetStringTable() {
        static const GT::CStringTable table({{3, "BIG"}, {4, "SMALL"}});
        return table;
    }
};

// A vocabulary whose table lists nothing.
class CNothing : public GT::CEnumeration<CNothing> {
public:
    using GT::CEnumeration<CNothing>::CEnumeration;

    static const GT::CStringTable& GetStringTable() {
        static const GT::CStringTable table(GT::CStringTable::Rows{});
        return table;
    }
};

// Collects the values in the order the iterator gives them. HasNext is asked before each Next, so
// a description without listed rows gives an empty vector.
std::vector<int> Walk(const GT::IRangedNumberDescription<int>& description) {
    std::vector<int> values;
    auto iterator = description.CreateIterator();
    while (iterator->HasNext()) {
        values.push_back(iterator->Next());
    }
    return values;
}

TEST(PairTable, LooksUpKeysAndNamesFallingBackToTheDefaultRow) {
    const GT::CStringTable& table = CShade::GetStringTable();
    // Five listed rows and the default row, which therefore has index 5, the answer for anything
    // not found.
    ASSERT_EQ(table.GetRowCount(), 6);

    struct KeyCase {
        int key;
        int index;
        const char* name;
    };
    const KeyCase keys[] = {
        {3, 0, "DARK"}, {1, 1, "LIGHT"}, {-7, 2, "NEGATIVE"},
        {9, 3, "PALE"}, {5, 5, ""},  // unlisted: the default row
        {-1, 5, ""},                 // the default row's own key is never compared
    };
    for (const KeyCase& c : keys) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(table.IndexOfKey(c.key), c.index);
        EXPECT_EQ(table.GetValue(c.key), c.name);
    }

    struct NameCase {
        const char* name;
        int index;
        int key;
    };
    const NameCase names[] = {
        {"LIGHT", 1, 1},     {"PALE", 3, 9},
        {"DUPLICATE", 4, 1}, {"light", 5, -1},  // names are case-sensitive
        {"LIGHT ", 5, -1},   {"", 5, -1},       // the default row's empty name is never compared
    };
    for (const NameCase& c : names) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(table.IndexOfValue(c.name), c.index);
        EXPECT_EQ(table.GetKey(c.name), c.key);
    }
}

TEST(PairTable, AnEmptyRowListHoldsOnlyTheDefaultRow) {
    GT::CStringTable table(GT::CStringTable::Rows{});
    EXPECT_EQ(table.GetRowCount(), 1);
    EXPECT_EQ(table.IndexOfKey(-1), 0);
    EXPECT_EQ(table.IndexOfKey(42), 0);
    EXPECT_EQ(table.GetValue(42), "");
    EXPECT_EQ(table.GetKey("x"), -1);

    // The description keeps the table's address, not a copy: after the Assign below, this same
    // object reports the new maximum. The table must outlive it. With no listed rows both bounds
    // are 0, not the default row's key -1.
    GT::CEnumerationDescription description(&table);
    EXPECT_EQ(description.GetMinimum(), 0);
    EXPECT_EQ(description.GetMaximum(), 0);
    EXPECT_TRUE(Walk(description).empty());

    // Assign replaces the rows and appends the new default row.
    table.Assign({{1, "ONE"}, {2, "TWO"}}, {0, "none"});
    EXPECT_EQ(table.GetRowCount(), 3);
    EXPECT_EQ(table.GetValue(2), "TWO");
    EXPECT_EQ(table.GetValue(7), "none");
    // The key of the last listed row, TWO; the default row's key 0 does not count.
    EXPECT_EQ(description.GetMaximum(), 2);
}

TEST(PairTable, KeysMayBeEnumerationValues) {
    struct CText {
        std::string text;
    };
    GT::CPairTable<CSize, CText> table({{CSize(4), {"small"}}, {CSize(3), {"big"}}},
                                       {CSize(), {""}});
    // CSize() also holds 3, its first listed value, so two rows carry this key; the search stops
    // at listed row 1 before the default row 2.
    EXPECT_EQ(table.IndexOfKey(CSize(3)), 1);
    EXPECT_EQ(table.GetValue(CSize(4)).text, "small");

    // A key that no listed row holds gives the default row.
    GT::CPairTable<CSize, CText> small({{CSize(4), {"small"}}}, {CSize(), {"?"}});
    // Here 3 is the key of the default row alone, and index 1 is the fallback position after the
    // single listed row.
    EXPECT_EQ(small.IndexOfKey(CSize()), 1);
    EXPECT_EQ(small.GetValue(CSize(3)).text, "?");
}

TEST(EnumerationDescription, BoundsAreTablePositionsAndTheWalkSkipsTheDefaultRow) {
    // The reference outlives the temporary CShade because the description belongs to the type, not
    // to the object.
    const GT::CEnumerationDescription& description = CShade().GetDescription();
    EXPECT_EQ(description.GetMinimum(), 3);
    EXPECT_EQ(description.GetMaximum(), 1);  // the duplicate row is the last listed one
    EXPECT_TRUE(description.IsEnumerable());
    // Table order, neither sorted nor merged: 1 appears twice, and the default row's -1 is
    // missing.
    EXPECT_EQ(Walk(description), (std::vector<int>{3, 1, -7, 9, 1}));
    EXPECT_EQ(description.ToString(-7), "NEGATIVE");
    EXPECT_EQ(description.ToString(-1), "");
    EXPECT_EQ(description.ToString(100), "");

    // One description per type, kept for the whole run.
    EXPECT_EQ(&description, &CShade(9).GetDescription());
    EXPECT_NE(static_cast<const void*>(&description),
              static_cast<const void*>(&CSize().GetDescription()));
}

TEST(Enumeration, BuildsOnlyListedValues) {
    EXPECT_EQ(CShade().GetValue(), 3);  // the first row
    EXPECT_EQ(CShade(-7).GetValue(), -7);
    EXPECT_EQ(CShade("PALE").GetValue(), 9);
    EXPECT_EQ(CShade("DUPLICATE").GetValue(), 1);
    EXPECT_EQ(CShade(1).ToString(), "LIGHT");  // the first row with the value wins

    // A null name selects the constructor from a number; otherwise the name is used and the value
    // ignored.
    struct Refused {
        int value;
        const char* name;
    };
    // The default row's key -1 and its empty name are refused too: being in that row does not make
    // them listed. Names must match whole, so a trailing newline is enough to fail.
    const Refused refused[] = {{2, nullptr}, {-1, nullptr}, {0, nullptr},
                               {0, "dark"},  {0, ""},       {0, "PALE\n"}};
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.name != nullptr ? c.name : std::to_string(c.value));
        try {
            if (c.name != nullptr) {
                CShade shade{std::string(c.name)};
            } else {
                CShade shade(c.value);
            }
            // Reached only when construction succeeded. It records the failure without leaving the
            // loop, so the remaining cases still run.
            ADD_FAILURE() << "no error thrown";
        } catch (const GT::IRangedNumber<int>::CError& error) {
            EXPECT_EQ(error.minimum, 3);
            EXPECT_EQ(error.maximum, 1);
        }
    }

    // A type that lists nothing: its default still builds, with the bounds 0.
    EXPECT_EQ(CNothing().GetValue(), 0);
    try {
        // The same 0 that the default constructor yields is refused when passed in, since no row
        // lists it.
        CNothing nothing(0);
        ADD_FAILURE() << "no error thrown";
    } catch (const GT::IRangedNumber<int>::CError& error) {
        EXPECT_EQ(error.minimum, 0);
        EXPECT_EQ(error.maximum, 0);
    }
}

TEST(Enumeration, IsValidTestsTheArgument) {
    // The object holds a listed value throughout, so a false answer can come only from the
    // argument.
    const CShade shade(9);
    EXPECT_TRUE(shade.IsValid(-7));
    EXPECT_TRUE(shade.IsValid(3));
    EXPECT_FALSE(shade.IsValid(-1));
    EXPECT_FALSE(shade.IsValid(4));
}

TEST(Enumeration, CreatesValuesOfItsOwnType) {
    const CShade shade;
    std::unique_ptr<GT::IRangedNumber<int>> fromValue = shade.Create(9);
    // The pointer's static type is the interface, so the cast is what proves a CShade was made.
    // ASSERT stops the test before a null pointer could be used below.
    ASSERT_NE(dynamic_cast<CShade*>(fromValue.get()), nullptr);
    EXPECT_EQ(fromValue->GetValue(), 9);
    EXPECT_EQ(fromValue->ToString(), "PALE");

    std::unique_ptr<GT::IEnumeration<int>> fromName = shade.Create(std::string("NEGATIVE"));
    ASSERT_NE(dynamic_cast<CShade*>(fromName.get()), nullptr);
    EXPECT_EQ(fromName->GetValue(), -7);

    // An unlisted value or name throws, as the constructors do, rather than giving a null pointer.
    EXPECT_THROW(shade.Create(5), GT::IRangedNumber<int>::CError);
    EXPECT_THROW(shade.Create(std::string("pale")), GT::IRangedNumber<int>::CError);
}

TEST(Enumeration, AssignCopiesOnlyFromTheSameType) {
    CShade shade(9);
    const CSize size(4);
    // The mismatch is silent: no exception, and the old value stays, so a caller cannot tell from
    // the call that nothing was copied.
    shade.Assign(size);  // another type: ignored
    EXPECT_EQ(shade.GetValue(), 9);

    shade.Assign(shade);
    EXPECT_EQ(shade.GetValue(), 9);

    // Binding the temporary to a const reference keeps it alive to the end of the test, so Assign
    // reads a live object.
    const GT::IRangedNumber<int>& other = CShade(-7);
    EXPECT_EQ(&shade.Assign(other), &shade);
    EXPECT_EQ(shade.GetValue(), -7);
}

TEST(Enumeration, CopiesAndComparesByValue) {
    const CShade a(1);
    CShade b("DUPLICATE");
    // Both hold 1; the name an object was built from plays no part in the comparison.
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a == a);
    EXPECT_FALSE(a != b);
    b = CShade(9);
    EXPECT_TRUE(a != b);
    CShade c(b);
    EXPECT_TRUE(c == b);
    EXPECT_EQ(c.GetValue(), 9);
}

}  // namespace
