// The file digest: the standard function's values, whatever the pieces the
// bytes arrive in, and files read through the seam.
#include "toolkit/Digest.h"

#include <gtest/gtest.h>

#include <string>

#include "toolkit/tests/support/test_support.h"

namespace {

std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

TEST(Digest, GivesTheStandardValuesInAnyPieces) {
    // Values of the reference tool for the same bytes.
    const struct {
        std::string bytes;
        std::uint64_t value;
    } cases[] = {
        {"", 0xef46db3751d8e999ull},          {"a", 0xd24ec4f1a98c6e5bull},
        {"abc", 0x44bc2cf5ad770999ull},       {std::string(100, '\0'), 0x17bb1103c92c502full},
        {Pattern(37), 0xd93fa2dfee5c24c9ull}, {Pattern(1000), 0xf306f04aa88b54d3ull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        EXPECT_EQ(GT::DigestOf(c.bytes), c.value);
        for (const std::size_t piece : {1u, 3u, 31u, 32u, 33u, 700u}) {
            GT::CDigest digest;
            for (std::size_t at = 0; at < c.bytes.size(); at += piece)
                digest.Add(c.bytes.data() + at, std::min(piece, c.bytes.size() - at));
            EXPECT_EQ(digest.Value(), c.value) << "in pieces of " << piece;
            EXPECT_EQ(digest.Size(), c.bytes.size());
        }
    }
}

TEST(Digest, OfAFileIsThatOfItsBytesAndNothingElseIsRead) {
    kdtest::CTempDir dir;
    const std::string bytes = Pattern(3u << 20 | 5u);  // more than one read
    kdtest::WriteFile(dir.Path() + "/f", bytes);
    std::uint64_t size = 0;
    std::uint64_t digest = 0;
    ASSERT_TRUE(GT::DigestFile(dir.Path() + "/f", &size, &digest));
    EXPECT_EQ(size, bytes.size());
    EXPECT_EQ(digest, GT::DigestOf(bytes));
    EXPECT_FALSE(GT::DigestFile(dir.Path(), &size, &digest));  // a folder
    EXPECT_FALSE(GT::DigestFile(dir.Path() + "/missing", &size, &digest));
}

}  // namespace
