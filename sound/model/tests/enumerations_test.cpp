/*
 * Pins down the value, name, order and bounds of the rows behind five enumeration classes.
 * ExpectedOf gives the expected table for a type, and the typed tests run the same checks on each:
 * lookup by value and by name, iteration, rejection of unlisted input, creation and assignment.
 * The remaining tests cover the named constants, use during static initialisation, and the sizes
 * and header conversions that belong to bit depths alone.
 */
#include "sound/model/Enumerations.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

// Globals of other translation units may copy the named constants while the
// program starts: the constants are initialised before them.
const SL::CBitDepth gEarlyDepth = SL::CBitDepth::INTEGER8;
const SL::CWaveFileFormat gEarlyFormat = SL::CWaveFileFormat::WINWAVE;
// Looking up a name needs the string table as well as the constant, so both must be ready at this
// point of start-up.
const std::string gEarlyName = SL::CLoopMode::ALT_PLUS_MINUS_R.ToString();

TEST(EnumerationConstantsTest, UsableDuringStaticInitialisation) {
    EXPECT_EQ(gEarlyDepth.GetCode(), SL::INTEGER8);
    EXPECT_EQ(gEarlyFormat.GetValue(), 2);
    EXPECT_EQ(gEarlyName, "ALT+-R");
}

using Rows = std::vector<std::pair<int, std::string>>;

// Rows are listed in table order, because they are compared index by index. The bounds are those
// the description and the error report; they do not limit the listed values, since INTEGER8 is
// negative while the minimum of its type is 0. The unlisted values must be refused even when they
// lie between the bounds.
struct Expected {
    Rows rows;
    int minimum;
    int maximum;
    std::vector<int> unlisted;
};

// Declared without a general definition, so a type added to the typed tests without its own
// specialization fails to link.
template <class T>
Expected ExpectedOf();

template <>
Expected ExpectedOf<SL::CBitDepth>() {
    // The negative value is the bit pattern 0x80010008 read as a signed 32-bit int: the INTEGER8S
    // value 0x10008 with the top bit set.
    return {{{0x0, "NONE"},
             {0x10008, "INTEGER8S"},
             {-2147418104, "INTEGER8"},
             {0x10010, "INTEGER16"},
             {0x10018, "INTEGER24"},
             {0x10020, "INTEGER32"},
             {0x20020, "FLOAT32"},
             {0x20040, "FLOAT64"},
             {0x40040, "COMPLEX32"},
             {0x40080, "COMPLEX64"},
             {0x80080, "POINT64"}},
            0,
            0x80080,
            // 12-bit, the default key, 64-bit integer, unsigned 16-bit, half float, bare bits
            {12, -1, 0x10040, static_cast<int>(0x80010010u), 0x20010, 8}};
}
template <>
Expected ExpectedOf<SL::CWaveFormat>() {
    // The order is not ascending, as 0x10022 comes before 0x10003. Sorting these rows would break
    // the index and iteration checks.
    return {{{0x0, "NONE"},
             {0x1000A, "WAVE"},
             {0x10014, "FFT"},
             {0x10022, "PITCH"},
             {0x10003, "GENERAL"},
             {0x2000A, "AMPLITUDE_ENVELOPE"},
             {0x20022, "PITCH_ENVELOPE"},
             {0x20014, "FILTER_ENVELOPE"},
             {0x20044, "PHASE_ENVELOPE"}},
            0,
            0x20044,
            {1, -1, 0x10010}};
}
template <>
Expected ExpectedOf<SL::CWaveFileFormat>() {
    return {{{0, "INVALID"}, {1, "AIFF"}, {2, "WINWAVE"}}, 0, 2, {3, -1}};
}
template <>
Expected ExpectedOf<SL::CLoopMode>() {
    // Each name ending in R has the value of its plain counterpart plus 8: FWD is 1 and FWDR is 9,
    // ALT+- is 7 and ALT+-R is 15. The numbers in the gaps are not modes, so they are listed as
    // refused.
    return {{{0, "1SHOT"},
             {1, "FWD"},
             {3, "ALT++"},
             {7, "ALT+-"},
             {8, "1SHOTR"},
             {9, "FWDR"},
             {11, "ALT++R"},
             {15, "ALT+-R"}},
            0,
            15,
            {2, 4, 5, 6, 10, 12, 13, 14, 16, -1}};
}
template <>
Expected ExpectedOf<SL::CEnvelopeCurveType>() {
    return {{{0, "LIN"}, {1, "LOG"}, {2, "SPL"}}, 0, 2, {3, -1}};
}

template <class T>
class EnumerationTableTest : public ::testing::Test {};

using EnumerationTypes = ::testing::Types<SL::CBitDepth, SL::CWaveFormat, SL::CWaveFileFormat,
                                          SL::CLoopMode, SL::CEnvelopeCurveType>;
// gtest's own numbering (CTest lists each case as Suite.Test<Type>), given as
// the macro's third argument, which -Wpedantic wants in C++17.
struct CaseIndex {
    template <class T>
    static std::string GetName(int i) {
        // The index alone names the case, so reordering EnumerationTypes renames the listed tests.
        return std::to_string(i);
    }
};
TYPED_TEST_SUITE(EnumerationTableTest, EnumerationTypes, CaseIndex);

TYPED_TEST(EnumerationTableTest, EveryRowByValueAndByName) {
    const Expected e = ExpectedOf<TypeParam>();
    for (const auto& row : e.rows) {
        SCOPED_TRACE(row.second);
        // Building the object from both columns of the row checks that the two lookups meet in the
        // same entry.
        const TypeParam byValue(row.first);
        const TypeParam byName(row.second);
        EXPECT_EQ(byValue.GetValue(), row.first);
        EXPECT_EQ(byValue.ToString(), row.second);
        EXPECT_EQ(byName.GetValue(), row.first);
        EXPECT_TRUE(byValue == byName);
        EXPECT_TRUE(byValue.IsValid(row.first));
    }
    // The table itself: the listed rows in order, then the default row.
    const GT::CStringTable& table = TypeParam::GetStringTable();
    // Fatal on a mismatch, because the loop below indexes the table by the expected rows.
    // CWaveFileFormat, for example, has three listed rows and so four in all.
    ASSERT_EQ(table.GetRowCount(), static_cast<int>(e.rows.size()) + 1);
    for (int i = 0; i < static_cast<int>(e.rows.size()); ++i) {
        EXPECT_EQ(table.GetRow(i).first, e.rows[i].first);
        EXPECT_EQ(table.GetRow(i).second, e.rows[i].second);
    }
    // The default row ends the table with key -1 and an empty name. Neither is accepted as input:
    // -1 is among the unlisted values of each type, and the empty name is tried as well.
    EXPECT_EQ(table.GetRow(table.GetRowCount() - 1).first, -1);
    EXPECT_EQ(table.GetRow(table.GetRowCount() - 1).second, "");
}

TYPED_TEST(EnumerationTableTest, DescriptionBoundsIterationAndDefault) {
    const Expected e = ExpectedOf<TypeParam>();
    const TypeParam value;
    // A default-constructed object takes the first row, not a separate unset state.
    EXPECT_EQ(value.GetValue(), e.rows.front().first);
    const auto& description = value.GetDescription();
    EXPECT_EQ(description.GetMinimum(), e.minimum);
    EXPECT_EQ(description.GetMaximum(), e.maximum);
    std::vector<int> walked;
    // The iterator must give the listed values in table order and stop before the default row. For
    // CWaveFileFormat that is 0, 1, 2 without the -1.
    auto it = description.CreateIterator();
    while (it->HasNext()) {
        walked.push_back(it->Next());
    }
    std::vector<int> listed;
    for (const auto& row : e.rows) {
        listed.push_back(row.first);
    }
    EXPECT_EQ(walked, listed);
}

TYPED_TEST(EnumerationTableTest, UnlistedValuesAndNamesThrowWithTheBounds) {
    const Expected e = ExpectedOf<TypeParam>();
    for (int v : e.unlisted) {
        SCOPED_TRACE(v);
        EXPECT_FALSE(TypeParam().IsValid(v));
        try {
            // The constructor has to throw here; the failure line after it is reached only when
            // the value was accepted.
            TypeParam bad(v);
            ADD_FAILURE() << "no error for " << v;
        } catch (const GT::IRangedNumber<int>::CError& error) {
            // The error carries the bounds of the type, not the refused value's neighbours:
            // CLoopMode(4) reports 0 and 15.
            EXPECT_EQ(error.minimum, e.minimum);
            EXPECT_EQ(error.maximum, e.maximum);
        }
    }
    // Names are case-sensitive; the empty name is the default row's, never listed.
    for (const std::string& name :
         {std::string(""), e.rows.back().second + " ", std::string("none"), std::string("fft"),
          std::string("lin"), std::string("fwd")}) {
        SCOPED_TRACE(name);
        // One of these names is the last listed one with a space added, such as "SPL ", so a
        // lookup that trims its input would fail here.
        EXPECT_THROW(TypeParam bad(name), GT::IRangedNumber<int>::CError);
    }
}

TYPED_TEST(EnumerationTableTest, CreateAndAssign) {
    const Expected e = ExpectedOf<TypeParam>();
    const TypeParam last(e.rows.back().first);
    // Create works through an existing object but takes its value from the argument. Here the
    // object holds the last row and the result must hold the second.
    auto made = last.Create(e.rows[1].first);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->GetValue(), e.rows[1].first);
    // The result comes back through a pointer, so the cast confirms that the object behind it is
    // of the same enumeration class.
    EXPECT_NE(dynamic_cast<TypeParam*>(made.get()), nullptr);
    auto named = last.Create(e.rows.back().second);
    EXPECT_EQ(named->GetValue(), e.rows.back().first);
    // Create refuses unlisted values with the same error as the constructor.
    EXPECT_THROW(last.Create(e.unlisted.front()), GT::IRangedNumber<int>::CError);

    TypeParam target;
    target.Assign(last);
    EXPECT_EQ(target.GetValue(), last.GetValue());
    // Assigning an object to itself must leave its value alone.
    target.Assign(target);
    EXPECT_EQ(target.GetValue(), last.GetValue());
}

TEST(EnumerationConstantsTest, NamedConstantsHoldTheirRows) {
    struct Case {
        // A reference to the common base lets one array hold constants of five classes without
        // copying or slicing them.
        const GT::IRangedNumber<int>& constant;
        int value;
    };
    const Case cases[] = {
        {SL::CBitDepth::NONE, 0x0},
        {SL::CBitDepth::INTEGER8S, 0x10008},
        {SL::CBitDepth::INTEGER8, -2147418104},
        {SL::CBitDepth::INTEGER16, 0x10010},
        {SL::CBitDepth::INTEGER24, 0x10018},
        {SL::CBitDepth::INTEGER32, 0x10020},
        {SL::CBitDepth::FLOAT32, 0x20020},
        {SL::CBitDepth::FLOAT64, 0x20040},
        {SL::CBitDepth::COMPLEX32, 0x40040},
        {SL::CBitDepth::COMPLEX64, 0x40080},
        {SL::CBitDepth::POINT64, 0x80080},
        {SL::CWaveFormat::NONE, 0},
        {SL::CWaveFormat::WAVE, 0x1000A},
        {SL::CWaveFormat::FFT, 0x10014},
        {SL::CWaveFormat::PITCH, 0x10022},
        {SL::CWaveFormat::GENERAL, 0x10003},
        {SL::CWaveFormat::AMPLITUDE_ENVELOPE, 0x2000A},
        {SL::CWaveFormat::PITCH_ENVELOPE, 0x20022},
        {SL::CWaveFormat::FILTER_ENVELOPE, 0x20014},
        {SL::CWaveFormat::PHASE_ENVELOPE, 0x20044},
        {SL::CWaveFileFormat::INVALID, 0},
        {SL::CWaveFileFormat::AIFF, 1},
        {SL::CWaveFileFormat::WINWAVE, 2},
        {SL::CLoopMode::ONE_SHOT, 0},
        {SL::CLoopMode::FWD, 1},
        {SL::CLoopMode::ALT_PLUS_PLUS, 3},
        {SL::CLoopMode::ALT_PLUS_MINUS, 7},
        {SL::CLoopMode::ONE_SHOT_R, 8},
        {SL::CLoopMode::FWD_R, 9},
        {SL::CLoopMode::ALT_PLUS_PLUS_R, 11},
        {SL::CLoopMode::ALT_PLUS_MINUS_R, 15},
        {SL::CEnvelopeCurveType::LIN, 0},
        {SL::CEnvelopeCurveType::LOG, 1},
        {SL::CEnvelopeCurveType::SPL, 2},
    };
    for (const Case& c : cases) {
        // The name is added to the failure message because the loop gives no other hint of which
        // constant differs.
        EXPECT_EQ(c.constant.GetValue(), c.value) << c.constant.ToString();
        EXPECT_FALSE(c.constant.ToString().empty());
    }
    EXPECT_EQ(SL::CLoopMode(11).ToString(), "ALT++R");
    // Each default object equals the constant of its type's first row.
    EXPECT_TRUE(SL::CWaveFileFormat() == SL::CWaveFileFormat::INVALID);
    EXPECT_TRUE(SL::CBitDepth() == SL::CBitDepth::NONE);
    EXPECT_TRUE(SL::CWaveFormat() == SL::CWaveFormat::NONE);
    EXPECT_TRUE(SL::CLoopMode() == SL::CLoopMode::ONE_SHOT);
    EXPECT_TRUE(SL::CEnvelopeCurveType() == SL::CEnvelopeCurveType::LIN);
}

TEST(EnumerationConstantsTest, AssignAcrossTypesIsIgnored) {
    SL::CBitDepth depth(SL::INTEGER16);
    // Assign takes any ranged number, so a mismatch of types shows only at run time, where the
    // target keeps its old value.
    depth.Assign(SL::CWaveFormat::FFT);
    EXPECT_EQ(depth.GetCode(), SL::INTEGER16);
    SL::CWaveFileFormat format(SL::CWaveFileFormat::AIFF);
    // SPL is 2, which is also the value of WINWAVE. Copying the bare number would therefore give a
    // valid but wrong format, and only a check of the type keeps AIFF.
    format.Assign(SL::CEnvelopeCurveType::SPL);  // same value range, other type
    EXPECT_TRUE(format == SL::CWaveFileFormat::AIFF);
}

TEST(BitDepthTest, CodesBytesAndElementTypes) {
    struct Case {
        SL::BitDepthCode code;
        int bytes;
    };
    // In each row the byte count equals the low byte of the code divided by eight: INTEGER24 is
    // 0x10018, and 0x18 is 24, giving 3; COMPLEX64 is 0x40080, and 0x80 is 128, giving 16.
    const Case cases[] = {{SL::BIT_DEPTH_NONE, 0}, {SL::INTEGER8S, 1}, {SL::INTEGER8, 1},
                          {SL::INTEGER16, 2},      {SL::INTEGER24, 3}, {SL::INTEGER32, 4},
                          {SL::FLOAT32, 4},        {SL::FLOAT64, 8},   {SL::COMPLEX32, 8},
                          {SL::COMPLEX64, 16},     {SL::POINT64, 16}};
    for (const Case& c : cases) {
        const SL::CBitDepth depth(c.code);
        EXPECT_EQ(depth.GetCode(), c.code);
        EXPECT_EQ(depth.GetBytesPerElement(), c.bytes) << depth.ToString();
    }
    EXPECT_EQ(SL::CBitDepth(SL::INTEGER8).GetValue(), -2147418104);
    static_assert(SL::CBitDepthTraits<SL::INTEGER24>::BYTES == 3, "packed 24-bit");
    // The size of a stored element and of its C++ type differ for 24-bit samples, 3 bytes against
    // 4, so sizeof cannot stand in for BYTES when a packed buffer is measured.
    static_assert(sizeof(SL::ElementTypeOf<SL::INTEGER24>) == 4, "24-bit samples live in 32 bits");
    static_assert(std::is_same<SL::ElementTypeOf<SL::INTEGER8>, unsigned char>::value, "");
    static_assert(std::is_same<SL::ElementTypeOf<SL::INTEGER8S>, signed char>::value, "");
    static_assert(sizeof(SL::ElementTypeOf<SL::POINT64>) == 16, "");
    static_assert(
        sizeof(SL::ElementTypeOf<SL::COMPLEX32>) == SL::CBitDepthTraits<SL::COMPLEX32>::BYTES, "");
}

TEST(BitDepthTest, FromFileHeaderLayouts) {
    struct Case {
        bool isFloat;
        int bits;
        bool unsignedFlag;
        SL::BitDepthCode expected;  // BIT_DEPTH_NONE: throws
    };
    // The unsigned flag decides the result only for 8-bit integers, where it chooses between
    // INTEGER8S and INTEGER8; the wider integers give the same code either way. The width alone is
    // not enough, as 32 bits can mean INTEGER32 or FLOAT32, and 16 bits are accepted for integers
    // but not for floats.
    const Case cases[] = {
        {false, 8, false, SL::INTEGER8S},       {false, 8, true, SL::INTEGER8},
        {false, 16, false, SL::INTEGER16},      {false, 16, true, SL::INTEGER16},
        {false, 24, true, SL::INTEGER24},       {false, 24, false, SL::INTEGER24},
        {false, 32, false, SL::INTEGER32},      {false, 32, true, SL::INTEGER32},
        {true, 32, false, SL::FLOAT32},         {true, 64, false, SL::FLOAT64},
        {false, 12, false, SL::BIT_DEPTH_NONE}, {false, 64, false, SL::BIT_DEPTH_NONE},
        {false, 0, false, SL::BIT_DEPTH_NONE},  {false, -1, true, SL::BIT_DEPTH_NONE},
        {true, 16, false, SL::BIT_DEPTH_NONE},  {true, 8, true, SL::BIT_DEPTH_NONE},
        {true, 0, false, SL::BIT_DEPTH_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.isFloat ? "float " : "integer ") << c.bits);
        // BIT_DEPTH_NONE marks a row that must throw. A width of 0 is such a row: it does not
        // quietly become the NONE depth.
        if (c.expected == SL::BIT_DEPTH_NONE) {
            try {
                c.isFloat ? SL::CBitDepth::FromFloat(c.bits)
                          : SL::CBitDepth::FromInteger(c.bits, c.unsignedFlag);
                ADD_FAILURE() << "no error";
            } catch (const GT::IRangedNumber<int>::CError& error) {
                // The bounds are those of the CBitDepth codes, not a range of bit widths, so a
                // refused width of 12 still reports 0 and 0x80080.
                EXPECT_EQ(error.minimum, 0);
                EXPECT_EQ(error.maximum, 0x80080);
            }
        } else {
            const SL::CBitDepth depth = c.isFloat
                                            ? SL::CBitDepth::FromFloat(c.bits)
                                            : SL::CBitDepth::FromInteger(c.bits, c.unsignedFlag);
            EXPECT_EQ(depth.GetCode(), c.expected);
        }
    }
}

}  // namespace
