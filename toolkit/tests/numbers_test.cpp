/*
 * Pins down the numeric helpers: rounding, clamping and scaling of doubles to integer types, then
 * parsing and formatting of numbers as text. Most tests walk a table of inputs and expected
 * results, concentrating on type limits, NaN, infinities and halves. Formatting is also checked by
 * reading its output back through the parsers. The last test forks a child that switches to a
 * decimal-comma locale, so the other tests keep running in the C locale.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

#include "toolkit/ClampToUint8.h"
#include "toolkit/Numbers.h"
#include "toolkit/tests/support/test_support.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Round, HalvesGoAwayFromZeroAndIntSaturatesSymmetrically) {
    struct Case {
        double x;
        int expected;
    };
    // The int range used here is -2147483647 to 2147483647, so negating a result cannot overflow.
    // NaN takes the upper limit, the same as positive infinity.
    const Case cases[] = {
        {0.5, 1},
        {-0.5, -1},
        {1.4999, 1},
        {-1.5, -2},
        {2.5, 3},
        {-2.5, -3},
        {0.49999999999999994, 1},  // x + 0.5 is 1.0 in double precision
        {-0.49999999999999994, -1},
        {0.0, 0},
        {-0.0, 0},
        {3e9, 2147483647},
        {-3e9, -2147483647},
        {-2147483648.0, -2147483647},  // the most negative int is never produced
        {-2147483647.4, -2147483647},
        {2147483646.6, 2147483647},
        {INFINITY, 2147483647},
        {-INFINITY, -2147483647},
        {kNaN, 2147483647},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GT::Round<int>(c.x), c.expected) << c.x;
    }
}

TEST(Round, Unsigned32And64BitInstances) {
    struct U32 {
        double x;
        std::uint32_t expected;
    };
    // Negative input ends at 0: -0.7 would round to -1, which the type cannot hold. 4294967294.5
    // is a half that rounds up exactly onto the largest value.
    const U32 u32[] = {{-0.7, 0u},
                       {-0.4, 0u},
                       {0.5, 1u},
                       {4294967295.4, 4294967295u},
                       {4294967294.5, 4294967295u},
                       {5e9, 4294967295u},
                       {kNaN, 4294967295u},
                       {-INFINITY, 0u}};
    for (const U32& c : u32) {
        EXPECT_EQ(GT::Round<std::uint32_t>(c.x), c.expected) << c.x;
    }

    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const std::int64_t min = std::numeric_limits<std::int64_t>::min();
    struct I64 {
        double x;
        std::int64_t expected;
    };
    // Unlike int, the 64-bit form does reach the most negative value. The two fractional rows with
    // large magnitudes are exact doubles: near 1e15 the spacing is 0.125, and just below 2^52 it
    // is 0.5, so their halves are real and must go away from zero.
    const I64 i64[] = {
        {2.5, 3},
        {-2.5, -3},
        {1e15 + 0.5, 1000000000000001},
        {-4503599627370495.5, -4503599627370496},
        {9223372036854775808.0, max},                  // 2^63 does not fit
        {9223372036854774784.0, 9223372036854774784},  // the largest double below 2^63
        {-9223372036854775808.0, min},
        {1e300, max},
        {-1e300, min},
        {kNaN, max},
        {INFINITY, max},
        {-INFINITY, min},
    };
    for (const I64& c : i64) {
        EXPECT_EQ(GT::Round<std::int64_t>(c.x), c.expected) << c.x;
    }
}

TEST(RoundClamped, SaturatesToTheBoundsInEitherOrder) {
    EXPECT_EQ(GT::RoundClamped<int>(7.5, 0, 100), 8);
    EXPECT_EQ(GT::RoundClamped<int>(-7.5, 0, 100), 0);
    EXPECT_EQ(GT::RoundClamped<int>(99.5, 0, 100), 100);
    EXPECT_EQ(GT::RoundClamped<int>(100.5, 0, 100), 100);
    // NaN has no nearest value; the rule throughout is that it takes the larger bound.
    EXPECT_EQ(GT::RoundClamped<int>(kNaN, -5, 5), 5);
    EXPECT_EQ(GT::RoundClamped<int>(1e20, -5, 5), 5);

    struct Case {
        double x;
        unsigned char a;
        unsigned char b;
        unsigned char expected;
    };
    // Rounding comes before the bounds matter: 0.4 becomes 0 and is raised to 1, while 254.5
    // becomes 255 and fits. In the rows with 255 before 1 the bounds are swapped, and NaN still
    // gives 255, the larger one, not whichever was passed second.
    const Case cases[] = {
        {127.5, 1, 255, 128}, {254.5, 1, 255, 255}, {255.5, 1, 255, 255}, {0.4, 1, 255, 1},
        {-300, 1, 255, 1},    {kNaN, 1, 255, 255},  {kNaN, 255, 1, 255},  {300, 255, 1, 255},
        {0.6, 255, 1, 1},     {50.49, 60, 10, 50},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GT::RoundClamped<unsigned char>(c.x, c.a, c.b), c.expected) << c.x;
    }
}

TEST(ClampToUint8, TruncatesInsideTheBoundsAndTakesTheUpperBoundForNaN) {
    EXPECT_EQ(SL::ClampToUint8(0.0, 1, 255), 1);
    EXPECT_EQ(SL::ClampToUint8(1.0, 1, 255), 1);
    // The fraction is dropped, where RoundClamped would give 201 for the same input.
    EXPECT_EQ(SL::ClampToUint8(200.9, 1, 255), 200);
    EXPECT_EQ(SL::ClampToUint8(255.0, 1, 255), 255);
    EXPECT_EQ(SL::ClampToUint8(256.0, 1, 255), 255);
    EXPECT_EQ(SL::ClampToUint8(kNaN, 1, 200), 200);
    EXPECT_EQ(SL::ClampToUint8(-INFINITY, 3, 200), 3);
}

TEST(Clamp, TruncatesTowardZeroInsideTheBounds) {
    // The bounds come larger first here and smaller first further down; both orders must mean the
    // same range. 3.9 becomes 3 and -3.9 becomes -3, so truncation goes toward zero and not
    // downward.
    EXPECT_EQ(GT::Clamp<signed char>(3.9, 10, -10), 3);
    EXPECT_EQ(GT::Clamp<signed char>(-3.9, 10, -10), -3);
    EXPECT_EQ(GT::Clamp<signed char>(-20.0, 10, -10), -10);
    EXPECT_EQ(GT::Clamp<signed char>(kNaN, 10, -10), 10);
    EXPECT_EQ(GT::Clamp<short>(40000.0, -32767, 32767), 32767);
    EXPECT_EQ(GT::Clamp<short>(-40000.0f, 32767, -32767), -32767);
    // The value is far outside the 32-bit range, where a plain cast from double is undefined
    // behaviour, so the limit has to apply before the conversion.
    EXPECT_EQ(GT::Clamp<std::int32_t>(-1e10, -2147483647, 2147483647), -2147483647);
    EXPECT_EQ(GT::Clamp<std::int32_t>(2147483647.0, -2147483647, 2147483647), 2147483647);
    EXPECT_EQ(GT::Clamp<std::uint32_t>(-1.0, 0u, 4294967295u), 0u);
    EXPECT_EQ(GT::Clamp<std::uint32_t>(4294967295.9, 0u, 4294967295u), 4294967295u);
    EXPECT_EQ(GT::Clamp<std::uint32_t>(kNaN, 0u, 10u), 10u);

    // The integer form only saturates.
    EXPECT_EQ(GT::Clamp<int>(5, 10, 0), 5);
    EXPECT_EQ(GT::Clamp<int>(-5, 10, 0), 0);
    EXPECT_EQ(GT::Clamp<int>(50, 0, 10), 10);
}

TEST(Denormalize, ScalesRoundsAndStaysSymmetric) {
    struct Case {
        double x;
        short expected;
    };
    // With silence 0 and maximum 32767, 0.5 scales to 16383.5 and rounds away from zero to 16384;
    // -0.5 mirrors it. -1.0 gives -32767, leaving -32768 unused, and anything beyond full scale
    // saturates.
    const Case cases[] = {{1.0, 32767}, {-1.0, -32767}, {-1.1, -32767},
                          {1.1, 32767}, {0.5, 16384},   {-0.5, -16384},
                          {0.0, 0},     {kNaN, 32767},  {-INFINITY, -32767}};
    for (const Case& c : cases) {
        EXPECT_EQ(GT::Denormalize<short>(c.x, short(0), short(32767)), c.expected) << c.x;
        // The float instance must agree with the double one on every row, even where the input,
        // such as 1.1, is not exact in float.
        EXPECT_EQ(GT::Denormalize<short>(static_cast<float>(c.x), short(0), short(32767)),
                  c.expected)
            << c.x;
    }
    EXPECT_EQ(GT::Denormalize<signed char>(-1.0, 0, 127), -127);
    EXPECT_EQ(GT::Denormalize<signed char>(-2.0, 0, 127), -127);
    EXPECT_EQ(GT::Denormalize<std::int32_t>(-1.0, 0, 8388607), -8388607);
    EXPECT_EQ(GT::Denormalize<std::int32_t>(-1.5, 0, 2147483647), -2147483647);
    EXPECT_EQ(GT::Denormalize<std::int32_t>(1.5, 0, 2147483647), 2147483647);
    EXPECT_EQ(GT::Denormalize<std::int32_t>(kNaN, 0, 2147483647), 2147483647);
    // A non-zero silence level: [2 * 10 - 110, 110].
    EXPECT_EQ(GT::Denormalize<signed char>(0.0, 10, 110), 10);
    // The distance from silence to maximum is 100, so -1.0 gives 10 - 100 = -90, which is also the
    // lower bound that -5.0 saturates to.
    EXPECT_EQ(GT::Denormalize<signed char>(-1.0, 10, 110), -90);
    EXPECT_EQ(GT::Denormalize<signed char>(-5.0, 10, 110), -90);
}

TEST(ParseInteger, ReadsTheCIntegerForms) {
    struct Case {
        const char* text;
        bool ok;
        std::int32_t value;
    };
    // Failing rows carry value 0 because ToInteger is compared with it as well. Reading stops at
    // the first character that does not fit, so trailing text is accepted as long as one digit was
    // read: "0xg" yields the 0 before the x.
    const Case cases[] = {
        {" -0x10", true, -16},
        {"010", true, 8},
        {"42", true, 42},
        {"\t+7", true, 7},
        {"--5", true, 5},  // the leading '-' and then the number's own sign
        {"- 5", true, -5},
        {"0x1F", true, 31},
        {"0XfF", true, 255},
        {"09", true, 0},  // octal stops at 9
        {"0", true, 0},
        {"12abc", true, 12},
        {"0xg", true, 0},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"0xFFFFFFFF", true, -1},  // the 32-bit two's complement of FormatInteger type 1
        {"0x80000000", true, INT32_MIN},
        {"abc", false, 0},
        {"", false, 0},
        {"   ", false, 0},
        {"-", false, 0},
        {"0x100000000", false, 0},  // beyond 32 bits
        {"99999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The preset 99 cannot be mistaken for a parsed result, since no row expects it.
        std::int32_t value = 99;
        EXPECT_EQ(GT::ParseInteger(c.text, &value), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
        EXPECT_EQ(GT::ToInteger(c.text), c.value);
        EXPECT_EQ(GT::ToInteger(std::string(c.text)), c.value);
    }
    // The output pointer is optional: a null one still lets the caller ask whether the text is a
    // number. Null text is a failure, not a crash.
    EXPECT_FALSE(GT::ParseInteger(nullptr, nullptr));
    EXPECT_TRUE(GT::ParseInteger("5", nullptr));
    EXPECT_EQ(GT::ToInteger(static_cast<const char*>(nullptr)), 0);
}

TEST(ParseReal, ReadsDecimalAndHexadecimalFixedPoint) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    // Hexadecimal fractions count in sixteenths: "0x1.8" is 1 + 8/16 = 1.5 and "-0x2.4" is -(2 +
    // 4/16) = -2.25. The whole part is taken as signed 32-bit, so "0xFFFFFFFF.8" is -1 + 0.5 =
    // -0.5. Decimal underflow succeeds with 0, whereas overflow fails.
    const Case cases[] = {
        {"0x1.8", true, 1.5},
        {"-0x2.4", true, -2.25},
        {"0xFFFFFFFF", true, -1.0},
        {"0x7FFFFFFF", true, 2147483647.0},
        {"0x10", true, 16.0},
        {"0x1.0000001", true, 1.0 + 0x1p-28},
        {"0x1.00000018", true, 1.0 + 0x1p-28},  // beyond seven fraction digits: ignored
        {"0x1.8z", true, 1.0 + 0x8p-28},        // the seven characters "8z" + padding scan as 8
        {"0x1.", true, 1.0},
        {"0xFFFFFFFF.8", true, -0.5},
        {"1e3", true, 1000.0},
        {"  -2.5", true, -2.5},
        {"0.180000000000000", true, 0.18},
        {".5", true, 0.5},
        {"5.", true, 5.0},
        {"+4", true, 4.0},
        {"1e", true, 1.0},
        {"1e+", true, 1.0},
        {"2.5E-3x", true, 0.0025},
        {"1e-400", true, 0.0},
        {"4.9e-324", true, std::numeric_limits<double>::denorm_min()},
        {"+0x1p3", true, 0.0},  // a decimal 0 followed by other text
        {"0x.8", false, 0.0},
        {"0x", false, 0.0},
        {"0xg", false, 0.0},
        {"0x1.g", false, 0.0},
        {"0x100000000", false, 0.0},
        {"abc", false, 0.0},
        {"", false, 0.0},
        {".", false, 0.0},
        {"-", false, 0.0},
        {"e5", false, 0.0},
        // Forms the C library would read but this one does not.
        {"nan", false, 0.0},
        {"NAN", false, 0.0},
        {"-nan", false, 0.0},
        {"inf", false, 0.0},
        {"-Infinity", false, 0.0},
        {"1e400", false, 0.0},
        {"-1e400", false, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        double value = 99.0;
        EXPECT_EQ(GT::ParseReal(c.text, &value), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
        EXPECT_EQ(GT::ToReal(c.text), c.value);
    }
    EXPECT_FALSE(GT::ParseReal(nullptr, nullptr));
    EXPECT_EQ(GT::ToReal(nullptr), 0.0);
    double value = 0.0;
    ASSERT_TRUE(GT::ParseReal("-0", &value));
    // Negative zero compares equal to zero, so the sign has to be tested separately.
    EXPECT_TRUE(std::signbit(value));
}

TEST(FormatInteger, DecimalAndHexadecimalForms) {
    struct Case {
        std::int32_t value;
        int type;
        const char* text;
    };
    // Type 0 is decimal, type 1 the 32-bit two's complement in hexadecimal, type 2 a sign followed
    // by the hexadecimal magnitude; other types give an empty text. INT32_MIN with type 2 is the
    // edge case, as its magnitude 0x80000000 does not fit a signed 32-bit integer.
    const Case cases[] = {
        {-1, 2, "-0x1"},
        {255, 1, "0xFF"},
        {7, 9, ""},
        {7, -1, ""},
        {-1, 1, "0xFFFFFFFF"},
        {-1, 0, "-1"},
        {0, 0, "0"},
        {0, 1, "0x0"},
        {0, 2, "0x0"},
        {INT32_MIN, 0, "-2147483648"},
        {INT32_MIN, 2, "-0x80000000"},
        {INT32_MAX, 2, "0x7FFFFFFF"},
        {48879, 2, "0xBEEF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GT::FormatInteger(c.value, c.type), c.text) << c.value << " type " << c.type;
    }
    // Every form reads back.
    for (std::int32_t v : {0, 1, -1, 123456, -987654, INT32_MAX, INT32_MIN}) {
        // INT32_MIN must survive type 2 as well, where the parser meets a minus sign in front of
        // 0x80000000.
        for (int type = 0; type < 3; ++type) {
            EXPECT_EQ(GT::ToInteger(GT::FormatInteger(v, type)), v) << v << " type " << type;
        }
    }
}

TEST(FormatReal, DecimalAndHexadecimalFixedPoint) {
    struct Case {
        double x;
        int type;
        int precision;
        unsigned flags;
        const char* text;
    };
    // Flag 1 strips trailing zeros, so 2.000 becomes "2". Flag 2 strips them just when the whole
    // fraction is zero, so 2.500 stays as it is. Adding flag 4 keeps one zero, giving "2.0".
    // Hexadecimal output has at most seven fraction digits and is cut, not rounded. A negative
    // precision means six digits in decimal, as with printf, but none in hexadecimal.
    const Case cases[] = {
        {1.5, 2, 4, 0, "0x1.8000"},
        {1.5, 2, 7, 0, "0x1.8000000"},
        {1.5, 2, 9, 0, "0x1.8000000"},
        {-2.25, 2, 2, 0, "-0x2.40"},
        {2.0, 0, 3, 1, "2"},
        {2.0, 0, 3, 5, "2.0"},
        {2.0, 0, 3, 2, "2"},
        {2.0, 0, 3, 6, "2.0"},
        {2.5, 0, 3, 1, "2.5"},
        {2.5, 0, 3, 2, "2.500"},
        {3.0, 2, 0, 0, "0x3"},
        {-3.9, 2, 0, 0, "-0x3"},
        {-3.9, 2, -2, 0, "-0x3"},
        {1.0 + 0x1p-28, 2, 7, 0, "0x1.0000001"},
        {1.0 + 0x1p-29, 2, 7, 0, "0x1.0000000"},  // truncated, not rounded
        {0.99999999, 2, 3, 0, "0x0.FFF"},
        {0.5, 2, 4, 1, "0x0.8"},
        {2.0, 2, 4, 1, "0x2"},
        {2.0, 2, 4, 5, "0x2.0"},
        {0.18, 0, 15, 0, "0.180000000000000"},
        {-0.5, 0, 0, 0, "-0"},  // "%.0f" rounds to even
        {2.5, 0, 0, 0, "2"},
        {1e20, 0, 1, 0, "100000000000000000000.0"},
        {1.25, 0, -1, 0, "1.250000"},
        {0.1, 0, 60, 0, "0.100000000000000005551115123125782702118158340454101562500000"},
        {100.0, 0, 2, 1, "100"},
        {1.5, 1, 4, 0, ""},  // the offset type is refused
        {1.5, 3, 4, 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GT::FormatReal(c.x, c.type, c.precision, c.flags), c.text)
            << c.x << " type " << c.type << " precision " << c.precision << " flags " << c.flags;
    }
    // Long precisions give every digit, as printf does (the test runs in the C locale).
    for (const double v : {std::numeric_limits<double>::denorm_min(), -DBL_MAX, 1.0 / 3.0}) {
        // The longest text is that of -DBL_MAX: a sign, 309 digits, the point and 1200 decimals
        // make 1511 characters, plus the terminating NUL.
        char expected[1600];
        std::snprintf(expected, sizeof expected, "%.*f", 1200, v);
        EXPECT_EQ(GT::FormatReal(v, 0, 1200, 0), expected) << v;
    }
    // Settings values read back exactly.
    for (double v : {0.18, -12.75, 44100.0, 1e-5, 3.14159265358979}) {
        // The comparison is with the C library's reading of the same text, so ToReal has to return
        // the identical double, not a close one.
        EXPECT_EQ(GT::ToReal(GT::FormatReal(v, 0, 15, 0).c_str()),
                  std::stod(GT::FormatReal(v, 0, 15, 0)))
            << v;
        // Seven hexadecimal digits are 28 bits of fraction, and truncating there loses less than
        // 2^-28.
        EXPECT_NEAR(GT::ToReal(GT::FormatReal(v, 2, 7, 0).c_str()), v, 0x1p-28) << v;
    }
}

// A locale with a decimal comma: an installed one, or else de_DE compiled
// into a private folder when the system has the locale sources. Empty when
// neither is possible; *path receives the private folder to remove.
std::string CommaLocale(std::string* path) {
    // Probing a locale means switching the whole process to it, so "C" is restored straight after
    // a hit. The tests that compare with snprintf and stod rely on that.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"}) {
        if (std::setlocale(LC_ALL, name) != nullptr) {
            std::setlocale(LC_ALL, "C");
            return name;
        }
    }
    std::setlocale(LC_ALL, "C");
    if (access("/usr/share/i18n/locales/de_DE", R_OK) != 0) {
        return std::string();
    }
    const std::string pattern = kdtest::MakeLocalTestFolder("kd-locale-", nullptr);
    if (pattern.empty()) {
        return std::string();
    }
    *path = pattern;
    // The folder has already been handed to the caller at this point, so it can be removed even
    // when a later step fails and an empty name is returned.
    const std::string target = pattern + "/de_DE.UTF-8";
    const pid_t child = fork();
    if (child == 0) {
        // Both output streams of localedef are silenced to keep its warnings out of the test log.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execlp("localedef", "localedef", "-i", "de_DE", "-f", "UTF-8", target.c_str(),
               static_cast<char*>(nullptr));
        // Reached when localedef could not be started. _exit skips the exit handlers and stdio
        // buffers copied from the parent, which would otherwise run or be written twice.
        _exit(127);
    }
    if (child < 0) {
        return std::string();
    }
    int status = 0;
    // The compiled files may be looked for once the child has ended, not before.
    waitpid(child, &status, 0);
    // localedef may report warnings by its exit status; the files decide.
    if (access((target + "/LC_NUMERIC").c_str(), R_OK) != 0) {
        return std::string();
    }
    return "de_DE.UTF-8";
}

// Numbers as text must not follow the process locale. The check runs in a
// child process because setlocale changes the whole process.
TEST(NumbersText, IgnoreTheProcessLocale) {
    std::string folder;
    const std::string chosen = CommaLocale(&folder);
    if (chosen.empty()) {
        // An empty name can still come with a folder, for example when localedef is not installed.
        if (!folder.empty()) {
            std::filesystem::remove_all(folder);
        }
        GTEST_SKIP() << "no locale with a decimal comma is available";
    }
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        if (!folder.empty()) {
            // LOCPATH must be set before setlocale, because glibc looks there for the privately
            // compiled locale.
            setenv("LOCPATH", folder.c_str(), 1);
        }
        const bool set = std::setlocale(LC_ALL, chosen.c_str()) != nullptr;
        // Without a real decimal comma in force the checks below would pass without proving
        // anything.
        const bool comma = set && std::string(localeconv()->decimal_point) == ",";
        // "1,5" must give 1.0: a parser following the locale would read 1.5. The formatting checks
        // would likewise show a comma in place of the point.
        const bool ok =
            comma && GT::FormatReal(2.5, 0, 3, 0) == "2.500" && GT::ToReal("2.5") == 2.5 &&
            GT::ToReal("1,5") == 1.0 && GT::FormatReal(0.18, 0, 15, 0) == "0.180000000000000" &&
            GT::ToReal(" -0x2.4") == -2.25 && GT::FormatInteger(-1234567, 0) == "-1234567" &&
            GT::ToInteger("1234567") == 1234567;
        // The exit status carries the result to the parent: 2 for an unusable locale, 1 for a
        // wrong number, 0 for success. _Exit keeps the child from running on into the test
        // framework.
        std::_Exit(!comma ? 2 : (ok ? 0 : 1));
    }
    int status = 0;
    const pid_t waited = waitpid(child, &status, 0);
    // Cleaning up comes before the assertions, since a failing ASSERT leaves the test at once and
    // the folder would stay behind.
    if (!folder.empty()) {
        std::filesystem::remove_all(folder);
    }
    ASSERT_EQ(waited, child);
    // A child ended by a signal has no exit status, so this is established before WEXITSTATUS is
    // used.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 2) << "the locale " << chosen << " has no decimal comma";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "numbers followed the locale " << chosen;
}

}  // namespace
