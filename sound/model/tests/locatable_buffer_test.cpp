/*
 * Runs one typed test suite over nine element types, from 8-bit integers to complex numbers and
 * points, and then a few checks that need one particular type. Each test builds buffers from a
 * half-open range of locations and compares what the range, the element pointers and the
 * vector-style indexing report. A location is an absolute position, while an index counts from the
 * start of the range. Together the tests fix the rule that range and storage change as one, or not
 * at all when a range is refused.
 */
#include "sound/model/LocatableBuffer.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using R = SL::CLocationRange;

// Distinct non-zero element values per type.
template <class T>
T Value(int i) {
    // The + 1 keeps element 0 away from the default value, so a copied element can't be mistaken
    // for a zero-filled one.
    return static_cast<T>(i + 1);
}
template <>
std::complex<float> Value<std::complex<float>>(int i) {
    // Both parts depend on i, so a copy that lost the imaginary part would show from i = 1 on.
    return {float(i + 1), float(-i)};
}
template <>
std::complex<double> Value<std::complex<double>>(int i) {
    return {double(i + 1), double(-i)};
}
template <>
GT::CPointT<double> Value<GT::CPointT<double>>(int i) {
    return {double(i + 1), double(2 * i)};
}

template <class T>
class LocatableBufferTest : public ::testing::Test {};

using ElementTypes =
    ::testing::Types<signed char, unsigned char, short, std::int32_t, float, double,
                     std::complex<float>, std::complex<double>, GT::CPointT<double>>;
// gtest's own numbering (CTest lists each case as Suite.Test<Type>), given as
// the macro's third argument, which -Wpedantic wants in C++17.
struct CaseIndex {
    template <class T>
    static std::string GetName(int i) {
        // The name is the type's place in ElementTypes, so inserting a type in the middle of that
        // list renumbers the tests behind it.
        return std::to_string(i);
    }
};
TYPED_TEST_SUITE(LocatableBufferTest, ElementTypes, CaseIndex);

TYPED_TEST(LocatableBufferTest, ConstructionStates) {
    using B = SL::CLocatableBuffer<TypeParam>;
    B empty;
    // The parentheses around R{0, 0} are needed: the preprocessor would otherwise split the braces
    // at the comma and pass the macro three arguments.
    EXPECT_EQ(empty.GetRange(), (R{0, 0}));
    EXPECT_EQ(empty.GetBuffer(), nullptr);
    EXPECT_EQ(empty.GetBufferEnd(), nullptr);
    // Location 0 equals the start here, yet without storage there is no element to point at, so
    // the answer is null.
    EXPECT_EQ(empty.GetPointer(0), nullptr);

    // An empty range still has a place: the start of 100 is kept although nothing is allocated.
    B located(R{100, 100});
    EXPECT_EQ(located.GetRange(), (R{100, 100}));
    EXPECT_EQ(located.GetLength(), 0);
    EXPECT_EQ(located.GetBuffer(), nullptr);

    B zeros(R{-2, 3});
    EXPECT_EQ(zeros.GetRange(), (R{-2, 3}));
    // ASSERT rather than EXPECT leaves the test body here on a wrong length, before the pointer
    // checks that rely on five elements.
    ASSERT_EQ(zeros.GetLength(), 5);
    for (const TypeParam& e : zeros) {
        EXPECT_EQ(e, TypeParam());
    }
    // GetPointer takes a location, not an index. With the start at -2, location -2 is offset 0 and
    // location 3 is offset 3 - (-2) = 5, which is one past the last element.
    EXPECT_EQ(zeros.GetPointer(-2), zeros.GetBuffer());
    EXPECT_EQ(zeros.GetPointer(3), zeros.GetBufferEnd());
    EXPECT_EQ(zeros.GetBufferEnd(), zeros.GetBuffer() + 5);
}

TYPED_TEST(LocatableBufferTest, CreateFromDataCopiesToTheLocations) {
    const TypeParam data[3] = {Value<TypeParam>(0), Value<TypeParam>(1), Value<TypeParam>(2)};
    SL::CLocatableBuffer<TypeParam> prototype;
    // The empty prototype only supplies the type to create. The new buffer takes its range and
    // elements from the arguments.
    auto made = prototype.CreateFromData(data, R{10, 13});
    ASSERT_TRUE(made);
    EXPECT_EQ(made->GetRange(), (R{10, 13}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(*made->GetPointer(10 + i), data[i]);
    }
    EXPECT_NE(made->GetBuffer(), data);  // a copy, not a view

    auto blank = prototype.Create(R{5, 9});
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->GetRange(), (R{5, 9}));
    // Location 8 is the last one in 5 to 9, since the end is exclusive. It holds the default value
    // because Create gets no data.
    EXPECT_EQ(*blank->GetPointer(8), TypeParam());
}

TYPED_TEST(LocatableBufferTest, SetRangeResizesAtTheEndAndRelabels) {
    const TypeParam data[4] = {Value<TypeParam>(0), Value<TypeParam>(1), Value<TypeParam>(2),
                               Value<TypeParam>(3)};
    SL::CLocatableBuffer<TypeParam> b(data, R{0, 4});
    // Elements keep their index, not their location. The one at location 0 moves to location 2,
    // and the growth from 4 to 6 adds default values at indexes 4 and 5.
    b.SetRange(R{2, 8});
    EXPECT_EQ(b.GetRange(), (R{2, 8}));
    ASSERT_EQ(b.GetLength(), 6);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(*b.GetPointer(2 + i), data[i]);
    }
    EXPECT_EQ(b[4], TypeParam());
    EXPECT_EQ(b[5], TypeParam());

    // The new range has no location in common with the old one, and still the first two elements
    // survive. Shrinking drops elements from the end only.
    b.SetRange(R{100, 102});
    EXPECT_EQ(b.GetRange(), (R{100, 102}));
    ASSERT_EQ(b.GetLength(), 2);
    EXPECT_EQ(b[0], data[0]);
    EXPECT_EQ(b[1], data[1]);

    // A zero length leaves no storage behind, so the pointer is null again, just as after
    // construction from an empty range.
    b.SetRange(R{7, 7});
    EXPECT_EQ(b.GetRange(), (R{7, 7}));
    EXPECT_EQ(b.GetBuffer(), nullptr);
}

TYPED_TEST(LocatableBufferTest, EqualityNeedsSameElementsAndOrigin) {
    const TypeParam data[2] = {Value<TypeParam>(0), Value<TypeParam>(1)};
    SL::CLocatableBuffer<TypeParam> a(data, R{0, 2});
    SL::CLocatableBuffer<TypeParam> same(data, R{0, 2});
    SL::CLocatableBuffer<TypeParam> shifted(data, R{1, 3});
    // Length 1 takes only data[0], so this buffer is a prefix of the first one with the same
    // start.
    SL::CLocatableBuffer<TypeParam> shorter(data, R{0, 1});
    SL::CLocatableBuffer<TypeParam> changed(data, R{0, 2});
    // Value(5) differs from the Value(1) it replaces, and length and origin stay the same, so only
    // an element comparison can tell the two apart.
    changed[1] = Value<TypeParam>(5);
    EXPECT_TRUE(a == same);
    EXPECT_FALSE(a == shifted);
    EXPECT_FALSE(a == shorter);
    EXPECT_FALSE(a == changed);
    EXPECT_TRUE(a != changed);
    EXPECT_TRUE(SL::CLocatableBuffer<TypeParam>() == SL::CLocatableBuffer<TypeParam>());
}

TYPED_TEST(LocatableBufferTest, SwapExchangesStorageAndOrigin) {
    const TypeParam data[3] = {Value<TypeParam>(0), Value<TypeParam>(1), Value<TypeParam>(2)};
    SL::CLocatableBuffer<TypeParam> a(data, R{0, 3});
    // One element at -5 differs from the other buffer in both start and length, so a swap that
    // missed either would show.
    SL::CLocatableBuffer<TypeParam> b(R{-5, -4});
    // Taken before the swap, because afterwards this address has to turn up in the other buffer.
    const TypeParam* storageOfA = a.GetBuffer();
    SL::ILocatableBuffer<TypeParam>& asInterface = b;
    a.Swap(asInterface);
    EXPECT_EQ(a.GetRange(), (R{-5, -4}));
    EXPECT_EQ(b.GetRange(), (R{0, 3}));
    EXPECT_EQ(b.GetBuffer(), storageOfA);  // moved, not copied
    EXPECT_EQ(b[2], data[2]);
}

TYPED_TEST(LocatableBufferTest, RangesThatCannotSizeABufferThrowAndChangeNothing) {
    using B = SL::CLocatableBuffer<TypeParam>;
    // The end lies before the start, which would give a length of 4 - 5 = -1.
    EXPECT_THROW(B(R{5, 4}), std::length_error);
    const TypeParam data[2] = {Value<TypeParam>(0), Value<TypeParam>(1)};
    EXPECT_THROW(B(data, R{1, 0}), std::length_error);
    B b(data, R{3, 5});
    EXPECT_THROW(b.SetRange(R{9, 2}), std::length_error);
    EXPECT_THROW(b.Create(R{1, -1}), std::length_error);
    // The length would be 2147483647 - (-2147483648) = 4294967295, more than an int32_t can hold,
    // so this range is refused although its end is behind its start.
    EXPECT_THROW(b.SetRange(R{std::numeric_limits<std::int32_t>::min(),
                              std::numeric_limits<std::int32_t>::max()}),
                 std::length_error);
    // The failed calls on b must have left both its range and its elements as they were.
    EXPECT_EQ(b.GetRange(), (R{3, 5}));
    EXPECT_EQ(b[1], data[1]);
}

// In unsigned 8-bit audio silence is the midpoint 128, but the buffer knows nothing of audio and
// fills new elements with plain zero.
TEST(LocatableBufferSpecificTest, GrowingUnsigned8BitFillsWithZeroNotSilence) {
    SL::CLocatableBuffer<unsigned char> b(R{0, 1});
    b[0] = 128;
    b.SetRange(R{0, 3});
    EXPECT_EQ(b[0], 128);
    EXPECT_EQ(b[1], 0);
    EXPECT_EQ(b[2], 0);
}

// Equality has to compare values, not bytes. A copied NaN has the same bytes but is unequal to
// itself, while 0.0 and -0.0 differ in their sign bit and are equal.
TEST(LocatableBufferSpecificTest, NaNIsNeverEqualAndSignedZerosAre) {
    const float withNaN[2] = {1.0f, std::numeric_limits<float>::quiet_NaN()};
    SL::CLocatableBuffer<float> a(withNaN, R{0, 2});
    SL::CLocatableBuffer<float> copy(a);
    EXPECT_FALSE(a == copy);
    const double zeros[1] = {0.0};
    const double negZeros[1] = {-0.0};
    EXPECT_TRUE(SL::CLocatableBuffer<double>(zeros, R{0, 1}) ==
                SL::CLocatableBuffer<double>(negZeros, R{0, 1}));
}

TEST(LocatableBufferSpecificTest, UsableAsAVector) {
    SL::CLocatableBuffer<double> b(R{10, 14});
    // The buffer can be used as a std::vector, which counts from zero: index 2 is location 10 + 2
    // = 12.
    std::vector<double>& v = b;
    v[2] = 0.5;
    EXPECT_EQ(*b.GetPointer(12), 0.5);
    // Resizing through the ILocatable2D interface must act on the same vector that v refers to,
    // which goes from 4 elements to 2.
    SL::ILocatable2D& located = b;
    located.SetRange(R{0, 2});
    EXPECT_EQ(v.size(), 2u);
}

}  // namespace
