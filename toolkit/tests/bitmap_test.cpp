#include "toolkit/Bitmap.h"
#include "toolkit/tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A picture described top row first; the writer lays it out as a .bmp file.
struct CPicture {
    int bits = 8;
    int width = 0;
    int height = 0;
    bool topDown = false;
    bool coreHeader = false;            // the 12-byte header with 3-byte colours
    std::uint32_t coloursUsed = 0;      // 0: the full table for the depth
    std::vector<GT::CColour> table;     // written as given
    std::vector<std::uint32_t> values;  // indices, or 0xRRGGBB for 24 bits
};

Bytes MakeBmp(const CPicture& p) {
    const std::size_t headerBytes = p.coreHeader ? 12 : 40;
    const std::size_t entryBytes = p.coreHeader ? 3 : 4;
    const std::size_t tableOffset = 14 + headerBytes;
    const std::size_t pixelOffset = tableOffset + p.table.size() * entryBytes;
    const std::size_t stride = (static_cast<std::size_t>(p.width) * p.bits + 31) / 32 * 4;
    Bytes b(pixelOffset + stride * p.height, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, static_cast<std::uint32_t>(b.size()));
    Put32(b, 10, static_cast<std::uint32_t>(pixelOffset));
    Put32(b, 14, static_cast<std::uint32_t>(headerBytes));
    if (p.coreHeader) {
        Put16(b, 18, p.width);
        Put16(b, 20, p.height);
        Put16(b, 22, 1);
        Put16(b, 24, p.bits);
    } else {
        Put32(b, 18, static_cast<std::uint32_t>(p.width));
        Put32(b, 22, static_cast<std::uint32_t>(p.topDown ? -p.height : p.height));
        Put16(b, 26, 1);
        Put16(b, 28, p.bits);
        Put32(b, 34, static_cast<std::uint32_t>(stride * p.height));
        Put32(b, 46, p.coloursUsed);
    }
    for (std::size_t i = 0; i < p.table.size(); ++i) {
        b[tableOffset + i * entryBytes] = p.table[i].blue;
        b[tableOffset + i * entryBytes + 1] = p.table[i].green;
        b[tableOffset + i * entryBytes + 2] = p.table[i].red;
    }
    for (int y = 0; y < p.height; ++y) {
        const int fileRow = p.topDown ? y : p.height - 1 - y;
        std::uint8_t* row = b.data() + pixelOffset + fileRow * stride;
        for (int x = 0; x < p.width; ++x) {
            const std::uint32_t v = p.values[static_cast<std::size_t>(y) * p.width + x];
            if (p.bits == 24) {
                row[3 * x] = static_cast<std::uint8_t>(v);
                row[3 * x + 1] = static_cast<std::uint8_t>(v >> 8);
                row[3 * x + 2] = static_cast<std::uint8_t>(v >> 16);
            } else {
                const int perByte = 8 / p.bits;
                const int shift = (perByte - 1 - x % perByte) * p.bits;
                row[x / perByte] |= static_cast<std::uint8_t>(v << shift);
            }
        }
    }
    return b;
}

GT::CColour Colour(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    GT::CColour c;
    c.red = r;
    c.green = g;
    c.blue = b;
    return c;
}

std::vector<GT::CColour> Ramp(int n) {
    std::vector<GT::CColour> table;
    for (int i = 0; i < n; ++i)
        table.push_back(Colour(static_cast<std::uint8_t>(i * 7 + 1),
                               static_cast<std::uint8_t>(255 - i),
                               static_cast<std::uint8_t>(i * 3)));
    return table;
}

std::vector<std::uint32_t> Pattern(int width, int height, std::uint32_t modulo,
                                   std::uint32_t scale = 1) {
    std::vector<std::uint32_t> values;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            values.push_back((static_cast<std::uint32_t>(x * 5 + y * 3) % modulo) * scale);
    return values;
}

class BitmapLoader : public ::testing::Test {
protected:
    std::string Save(const Bytes& bytes, const std::string& name = "picture.bmp") {
        const std::string path = m_folder / name;
        kdtest::WriteFile(path, bytes);
        return path;
    }

    bool Load(const Bytes& bytes) {
        m_bitmap = GT::CBitmap();
        m_palette = GT::CPalette();
        return GT::CBitmapLoader().Load(Save(bytes), m_bitmap, m_palette);
    }

    kdtest::CTempDir m_folder{"kd-bitmap-test-"};
    fs::path m_dir = m_folder.Path();
    GT::CBitmap m_bitmap;
    GT::CPalette m_palette;
};

std::uint32_t Argb(const GT::CColour& c) {
    return 0xFF000000u | (static_cast<std::uint32_t>(c.red) << 16) |
           (static_cast<std::uint32_t>(c.green) << 8) | c.blue;
}

TEST_F(BitmapLoader, ReadsEveryDepthInBothRowOrders) {
    struct Case {
        const char* what;
        int bits;
        int width;
        int height;
        bool topDown;
        bool core;
    };
    const Case cases[] = {
        {"1-bit bottom-up", 1, 13, 3, false, false},  {"1-bit top-down", 1, 33, 2, true, false},
        {"4-bit bottom-up", 4, 5, 4, false, false},   {"4-bit top-down", 4, 8, 3, true, false},
        {"8-bit bottom-up", 8, 7, 3, false, false},   {"8-bit top-down", 8, 4, 5, true, false},
        {"24-bit bottom-up", 24, 3, 2, false, false}, {"24-bit top-down", 24, 5, 3, true, false},
        {"4-bit small header", 4, 6, 2, false, true}, {"8-bit small header", 8, 3, 3, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPicture p;
        p.bits = c.bits;
        p.width = c.width;
        p.height = c.height;
        p.topDown = c.topDown;
        p.coreHeader = c.core;
        if (c.bits == 24) {
            p.values = Pattern(c.width, c.height, 251, 0x010305);
        } else {
            p.table = Ramp(1 << c.bits);
            p.values = Pattern(c.width, c.height, 1u << c.bits);
        }
        ASSERT_TRUE(Load(MakeBmp(p)));
        EXPECT_EQ(c.width, m_bitmap.GetWidth());
        EXPECT_EQ(c.height, m_bitmap.GetHeight());
        EXPECT_EQ(c.bits, m_bitmap.GetBitsPerPixel());
        EXPECT_EQ(1, m_bitmap.GetPlanes());
        ASSERT_EQ(p.values.size(), m_bitmap.GetPixels().size());
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const std::uint32_t v = p.values[static_cast<std::size_t>(y) * c.width + x];
                const std::uint32_t expected = c.bits == 24 ? (0xFF000000u | v) : Argb(p.table[v]);
                ASSERT_EQ(expected, m_bitmap.GetPixel(x, y)) << "x " << x << " y " << y;
                if (c.bits <= 8) {
                    ASSERT_EQ(v, m_bitmap.GetIndices()[static_cast<std::size_t>(y) * c.width + x]);
                }
            }
        ASSERT_EQ(256u, m_palette.GetEntries().size());
        if (c.bits == 24) {
            EXPECT_TRUE(m_palette.IsHalftone());
            EXPECT_TRUE(m_bitmap.GetColourTable().empty());
        } else {
            EXPECT_FALSE(m_palette.IsHalftone());
            EXPECT_EQ(p.table, m_bitmap.GetColourTable());
        }
    }
}

TEST_F(BitmapLoader, PaletteIsTheColourTableThenBlack) {
    struct Case {
        int bits;
        std::uint32_t used;
        std::size_t tableEntries;
    };
    // 16 colours of 4 bits; 3 of 8 bits; 2 of 1 bit; more "used" than the depth allows.
    const Case cases[] = {{4, 0, 16}, {8, 3, 3}, {1, 0, 2}, {4, 300, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        CPicture p;
        p.bits = c.bits;
        p.width = 4;
        p.height = 2;
        p.coloursUsed = c.used;
        p.table = Ramp(static_cast<int>(c.tableEntries));
        p.values = Pattern(4, 2, static_cast<std::uint32_t>(c.tableEntries));
        ASSERT_TRUE(Load(MakeBmp(p)));
        const auto& entries = m_palette.GetEntries();
        ASSERT_EQ(256u, entries.size());
        for (std::size_t i = 0; i < 256; ++i) {
            const GT::CColour expected = i < c.tableEntries ? p.table[i] : GT::CColour();
            ASSERT_EQ(expected, entries[i]) << "entry " << i;
        }
    }
}

TEST_F(BitmapLoader, IndexPastAShortColourTableIsBlack) {
    CPicture p;
    p.bits = 8;
    p.width = 3;
    p.height = 1;
    p.coloursUsed = 2;
    p.table = {Colour(10, 20, 30), Colour(40, 50, 60)};
    p.values = {1, 0, 200};
    ASSERT_TRUE(Load(MakeBmp(p)));
    EXPECT_EQ(0xFF28323Cu, m_bitmap.GetPixel(0, 0));
    EXPECT_EQ(0xFF0A141Eu, m_bitmap.GetPixel(1, 0));
    EXPECT_EQ(0xFF000000u, m_bitmap.GetPixel(2, 0));
}

TEST_F(BitmapLoader, HalftonePaletteHasDistinctEntriesFromBlackToWhite) {
    const GT::CPalette halftone = GT::CPalette::Halftone();
    const auto& e = halftone.GetEntries();
    ASSERT_EQ(256u, e.size());
    EXPECT_EQ(Colour(0, 0, 0), e.front());
    EXPECT_EQ(Colour(255, 255, 255), e[215]);
    for (std::size_t i = 0; i < e.size(); ++i)
        for (std::size_t j = i + 1; j < e.size(); ++j)
            ASSERT_NE(e[i], e[j]) << i << " and " << j;
}

TEST_F(BitmapLoader, EveryTruncationOfAValidFileFails) {
    CPicture p;
    p.bits = 4;
    p.width = 5;
    p.height = 3;
    p.table = Ramp(16);
    p.values = Pattern(5, 3, 16);
    const Bytes full = MakeBmp(p);
    ASSERT_TRUE(Load(full));
    for (std::size_t n = 0; n < full.size(); ++n) {
        ASSERT_FALSE(Load(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n))))
            << n << " bytes";
        EXPECT_TRUE(m_bitmap.IsEmpty());
        EXPECT_TRUE(m_palette.IsEmpty());
    }
}

TEST_F(BitmapLoader, DamagedHeadersFail) {
    CPicture p;
    p.bits = 8;
    p.width = 4;
    p.height = 4;
    p.table = Ramp(256);
    p.values = Pattern(4, 4, 256);
    const Bytes good = MakeBmp(p);
    struct Case {
        const char* what;
        std::size_t at;
        int bytes;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"not BM", 0, 2, 0x4142},
        {"width beyond the file", 18, 4, 100000},
        {"height beyond the file", 22, 4, 100000},
        {"huge width and height", 18, 4, 0x7FFFFFFF},
        {"most negative height", 22, 4, 0x80000000u},
        {"top-down height beyond the file", 22, 4, static_cast<std::uint32_t>(-100000)},
        {"zero width", 18, 4, 0},
        {"negative width", 18, 4, static_cast<std::uint32_t>(-4)},
        {"zero height", 22, 4, 0},
        {"two planes", 26, 2, 2},
        {"16 bits", 28, 2, 16},
        {"32 bits", 28, 2, 32},
        {"0 bits", 28, 2, 0},
        {"run-length coded", 30, 4, 1},
        {"pixels past the end", 10, 4, 0xFFFFFFF0u},
        {"pixels inside the header", 10, 4, 20},
        {"unknown header size", 14, 4, 64},
        {"header past the end", 14, 4, 0xFFFFFFF0u},
    };
    for (const Case& c : cases) {
        Bytes b = good;
        if (c.bytes == 2)
            Put16(b, c.at, c.value);
        else
            Put32(b, c.at, c.value);
        EXPECT_FALSE(Load(b)) << c.what;
    }
    // A colour table that runs past the end of the file.
    CPicture shortTable = p;
    shortTable.coloursUsed = 256;
    shortTable.table.resize(8);
    shortTable.width = 1;
    shortTable.height = 1;
    shortTable.values = {0};
    EXPECT_FALSE(Load(MakeBmp(shortTable)));
}

TEST_F(BitmapLoader, MissingAndNonRegularFilesFail) {
    GT::CBitmapLoader loader;
    GT::CBitmap bitmap;
    GT::CPalette palette;
    EXPECT_FALSE(loader.Load((m_dir / "missing.bmp").string(), bitmap, palette));
    EXPECT_FALSE(loader.Load("", bitmap, palette));
    EXPECT_FALSE(loader.Load(m_dir.string(), bitmap, palette));
    const fs::path fifo = m_dir / "pipe.bmp";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    EXPECT_FALSE(loader.Load(fifo.string(), bitmap, palette));  // no hang
}

TEST_F(BitmapLoader, FailureAfterSuccessLeavesBothEmpty) {
    CPicture p;
    p.bits = 24;
    p.width = 2;
    p.height = 2;
    p.values = {1, 2, 3, 4};
    GT::CBitmapLoader loader;
    GT::CBitmap bitmap;
    GT::CPalette palette;
    ASSERT_TRUE(loader.Load(Save(MakeBmp(p)), bitmap, palette));
    EXPECT_FALSE(bitmap.IsEmpty());
    EXPECT_FALSE(loader.Load((m_dir / "missing.bmp").string(), bitmap, palette));
    EXPECT_TRUE(bitmap.IsEmpty());
    EXPECT_TRUE(palette.IsEmpty());
}

}  // namespace
