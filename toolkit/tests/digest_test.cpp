// The file digest: the standard function's values, whatever the pieces the
// bytes arrive in, and files read through the seam. The values are those that
// `xxhsum -H64` (xxHash 0.8.1) printed for the same bytes: records on cards
// hold digests, so a digest never changes its value.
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
    // Short inputs take the tail path only; 32 and 64 bytes are whole
    // stripes; 37 and 100 leave a tail that is not a multiple of 8.
    const struct {
        std::string bytes;
        std::uint64_t value;
    } cases[] = {
        {"", 0xef46db3751d8e999ull},
        {"a", 0xd24ec4f1a98c6e5bull},
        {"abc", 0x44bc2cf5ad770999ull},
        {Pattern(32), 0xcbf59c5116ff32b4ull},
        {Pattern(37), 0xd93fa2dfee5c24c9ull},
        {Pattern(64), 0xf7c67301db6713f0ull},
        {std::string(100, '\0'), 0x17bb1103c92c502full},
        {Pattern(1000), 0xf306f04aa88b54d3ull},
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

// A copy goes on from where the original stood; each then has its own state.
TEST(Digest, ACopyGoesOnOnItsOwn) {
    const std::string bytes = Pattern(1000);
    GT::CDigest original;
    original.Add(bytes.data(), 45);
    GT::CDigest copy(original);
    GT::CDigest assigned;
    assigned.Add("x", 1);
    assigned = original;
    original.Add("tail", 4);
    copy.Add(bytes.data() + 45, bytes.size() - 45);
    EXPECT_EQ(copy.Value(), 0xf306f04aa88b54d3ull);
    EXPECT_EQ(copy.Size(), bytes.size());
    EXPECT_EQ(original.Value(), GT::DigestOf(bytes.substr(0, 45) + "tail"));
    EXPECT_EQ(assigned.Value(), GT::DigestOf(bytes.substr(0, 45)));
    EXPECT_EQ(assigned.Size(), 45u);
}

TEST(Digest, OfAFileIsThatOfItsBytesAndNothingElseIsRead) {
    kdtest::CTempDir dir;
    const std::string bytes = Pattern(3u << 20 | 5u);  // more than one read
    kdtest::WriteFile(dir.Path() + "/f", bytes);
    std::uint64_t size = 0;
    std::uint64_t digest = 0;
    ASSERT_TRUE(GT::DigestFile(dir.Path() + "/f", &size, &digest));
    EXPECT_EQ(size, bytes.size());
    EXPECT_EQ(digest, 0xde63bbc05960a9c1ull);
    EXPECT_EQ(GT::DigestOf(bytes), 0xde63bbc05960a9c1ull);
    EXPECT_FALSE(GT::DigestFile(dir.Path(), &size, &digest));  // a folder
    EXPECT_FALSE(GT::DigestFile(dir.Path() + "/missing", &size, &digest));
}

}  // namespace
