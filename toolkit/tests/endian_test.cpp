/*
 * Checks byte-order handling at three levels: 24-bit integers in raw buffers, reversal in place,
 * and 16- and 32-bit values through streams. The order is a number given to the object: 0 puts the
 * most significant byte first, 1 the least significant. Conversions are compared with bytes
 * spelled out in the tables, so an error made alike in reading and writing cannot cancel itself
 * out in the round trips that follow.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "toolkit/Endian.h"

namespace {

// Appends byte by byte, so a zero byte is kept where a C string would end.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) {
        s += static_cast<char>(b);
    }
    return s;
}

TEST(Endianed, FlagsAndNativeOrder) {
    // Order 1 counts as native, so these expectations hold on a little-endian machine;
    // ConvertByteOrder further down leaves order 1 alone for the same reason.
    EXPECT_EQ(GT::CEndianness::NATIVE, 1);
    GT::CEndianed big(0);
    EXPECT_EQ(big.GetEndianness(), 0);
    EXPECT_TRUE(big.IsBigEndian());
    EXPECT_FALSE(big.IsLittleEndian());
    big.SetEndianness(1);
    EXPECT_TRUE(big.IsLittleEndian());
    EXPECT_FALSE(big.IsBigEndian());

    const GT::IEndianed& asInterface = big;
    EXPECT_EQ(asInterface.GetEndianness(), 1);

    GT::CEndianed copy(big);
    EXPECT_EQ(copy.GetEndianness(), 1);
}

TEST(Endianed, ReadsInt24InBothOrders) {
    struct Case {
        unsigned char bytes[3];
        int order;
        std::int32_t value;
    };
    // Bit 23 is the sign. FF FF FE in order 0 is 0xFFFFFE, 16777214 - 16777216 = -2; in order 1 it
    // is 0xFEFFFF, 16711679 - 16777216 = -65537.
    const Case cases[] = {
        {{0xFF, 0xFF, 0xFE}, 0, -2},       {{0xFF, 0xFF, 0xFE}, 1, -65537},
        {{0x7F, 0xFF, 0xFF}, 0, 8388607},  {{0xFF, 0xFF, 0x7F}, 1, 8388607},
        {{0x80, 0x00, 0x00}, 0, -8388608}, {{0x00, 0x00, 0x80}, 1, -8388608},
        {{0x01, 0x02, 0x03}, 0, 0x010203}, {{0x01, 0x02, 0x03}, 1, 0x030201},
        {{0x01, 0x02, 0x03}, 7, 0x030201},  // any order but 0 is least significant first
        {{0x00, 0x00, 0x00}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "order " << c.order << " value " << c.value);
        // Starts out nonzero, so the all-zero row passes only if the read really stores its
        // result.
        std::int32_t value = 12345;
        GT::CEndianed(c.order).ReadInt24(c.bytes, &value);
        EXPECT_EQ(value, c.value);
    }
}

TEST(Endianed, WritesTheLow24BitsInBothOrders) {
    const std::int32_t value = 0x01234567;
    // The fourth byte is a guard: it must still be 0xAA after each write, which shows that three
    // bytes are touched. The value's top byte, 0x01, is dropped.
    unsigned char bytes[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    GT::CEndianed(0).WriteInt24(&value, bytes);
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 4),
              (std::vector<unsigned char>{0x23, 0x45, 0x67, 0xAA}));
    GT::CEndianed(1).WriteInt24(&value, bytes);
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 4),
              (std::vector<unsigned char>{0x67, 0x45, 0x23, 0xAA}));

    // Every 24-bit value survives a write and a read in both orders.
    for (int order = 0; order < 2; ++order) {
        const GT::CEndianed endianed(order);
        // Samples the signed range at 4094 points, from -8388608 to 8388599. The odd step changes
        // the low byte each time.
        for (std::int32_t v = -8388608; v <= 8388607; v += 4099) {
            std::int32_t back = 0;
            endianed.WriteInt24(&v, bytes);
            endianed.ReadInt24(bytes, &back);
            ASSERT_EQ(back, v) << "order " << order;
        }
    }
}

TEST(Endianed, ReversesBytes) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", ""}, {"a", "a"}, {"ab", "ba"}, {"abc", "cba"}, {"0123456789", "9876543210"}};
    for (const Case& c : cases) {
        std::string s = c.in;
        // For the empty string &s[0] is the terminator, so a length of 0 must leave it alone.
        GT::ReverseBytes(&s[0], static_cast<unsigned>(s.size()));
        EXPECT_EQ(s, c.out);
    }

    std::string s = "abcd";
    GT::CEndianed(1).ConvertByteOrder(&s[0], 4);
    EXPECT_EQ(s, "abcd");
    GT::CEndianed(0).ConvertByteOrder(&s[0], 4);
    EXPECT_EQ(s, "dcba");
}

TEST(EndianedStream, Reads16And32BitValuesInTheObjectsOrder) {
    // Order 1 reads all four bytes as 1, order 0 as 0x01000000, which is 16777216. A 16-bit read
    // takes the first two only: 0x0100 is 256 in order 0.
    const std::string data = Bytes({0x01, 0x00, 0x00, 0x00});
    struct Case {
        int order;
        std::uint32_t u32;
        std::int16_t s16;
    };
    const Case cases[] = {{1, 1u, 1}, {0, 16777216u, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        const GT::CEndianedStreamUtilities io(c.order);
        std::istringstream in(data);
        std::uint32_t u = 0;
        io.Read(in, u);
        // Reading exactly the four bytes present does not reach past the end, so not even eofbit
        // is set.
        EXPECT_TRUE(in.good());
        EXPECT_EQ(u, c.u32);

        std::istringstream in16(data);
        std::int16_t s = 0;
        io.Read(in16, s);
        EXPECT_EQ(s, c.s16);
    }

    const GT::CEndianedStreamUtilities big(0);
    std::istringstream in(Bytes({0xFF, 0xFF, 0xFF, 0xFE}));
    std::int32_t v = 0;
    big.Read(in, v);
    EXPECT_EQ(v, -2);
}

TEST(EndianedStream, AShortReadFailsTheStreamAndKeepsTheValue) {
    const GT::CEndianedStreamUtilities big(0);
    // One byte short of a 32-bit value: the three that did arrive must not leak into the caller's
    // variable.
    std::istringstream in(Bytes({0x12, 0x34, 0x56}));
    std::uint32_t v = 77;
    big.Read(in, v);
    EXPECT_TRUE(in.fail());
    EXPECT_EQ(v, 77u);
}

TEST(EndianedStream, WritesInTheObjectsOrder) {
    struct Case {
        int order;
        std::string bytes32;
        std::string bytes16;
    };
    const Case cases[] = {
        {0, Bytes({0x12, 0x34, 0x56, 0x78}), Bytes({0xAB, 0xCD})},
        {1, Bytes({0x78, 0x56, 0x34, 0x12}), Bytes({0xCD, 0xAB})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        const GT::CEndianedStreamUtilities io(c.order);
        std::ostringstream out;
        io.Write(out, std::uint32_t(0x12345678u));
        // The cast sets the width: a bare 0xABCD is an int, not a 16-bit value.
        io.Write(out, std::uint16_t(0xABCD));
        EXPECT_EQ(out.str(), c.bytes32 + c.bytes16);

        // And back again.
        std::istringstream in(out.str());
        std::int32_t v32 = 0;
        std::uint16_t v16 = 0;
        io.Read(in, v32);
        io.Read(in, v16);
        EXPECT_EQ(v32, 0x12345678);
        EXPECT_EQ(v16, 0xABCD);
    }
}

}  // namespace
