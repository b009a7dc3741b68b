/*
 * Checks the bitmap loader with .bmp files that are built byte by byte. A test describes a
 * CPicture, MakeBmp turns it into file bytes, and the fixture's Load saves them in a temporary
 * folder and reads them back into an emptied bitmap and palette. Pixels of successful loads are
 * compared with colours worked out from the description. Failures are provoked by truncation,
 * damaged header fields, unusable bit fields and paths that are not regular files.
 */
#include "toolkit/Bitmap.h"
#include "toolkit/tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low byte first, as .bmp files store numbers. It overwrites bytes that must already
// exist and does not grow the vector.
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
    bool coreHeader = false;         // the 12-byte header with 3-byte colours
    std::uint32_t coloursUsed = 0;   // 0: the full table for the depth
    std::vector<GT::CColour> table;  // written as given
    // Indices, 0xRRGGBB for 24 bits, the stored pixel value for 16 and 32.
    std::vector<std::uint32_t> values;
    // Red, green and blue bit fields for 16 and 32 bits; empty: none. They
    // follow a 40-byte header and sit inside a larger one.
    std::vector<std::uint32_t> masks;
    // Has no effect with coreHeader, which fixes the size at 12. The masks are written at offset
    // 54, so a header that holds them inside must be large enough.
    std::size_t infoHeaderBytes = 40;
};

// Lays out the file header, info header, masks, colour table and pixels in that order. values must
// hold width * height entries. Nothing else is checked, so a contradictory description is written
// out as given and can serve as a damaged file.
Bytes MakeBmp(const CPicture& p) {
    const std::size_t headerBytes = p.coreHeader ? 12 : p.infoHeaderBytes;
    const std::size_t entryBytes = p.coreHeader ? 3 : 4;
    // A 40-byte header ends at offset 54 and needs 12 extra bytes for three masks. A larger header
    // has room for them at the same offset, so the writing loop below serves both layouts.
    const std::size_t maskBytes = !p.masks.empty() && headerBytes == 40 ? 12 : 0;
    // The 14 bytes in front are the file header, which also shifts the header fields written
    // below.
    const std::size_t tableOffset = 14 + headerBytes + maskBytes;
    const std::size_t pixelOffset = tableOffset + p.table.size() * entryBytes;
    // Rows are padded to a multiple of 4 bytes. 13 pixels of 1 bit give (13 + 31) / 32 * 4 = 4
    // bytes; 3 pixels of 24 bits give (72 + 31) / 32 * 4 = 12.
    const std::size_t stride = (static_cast<std::size_t>(p.width) * p.bits + 31) / 32 * 4;
    // Zero filling leaves padding and unset header fields at 0, and the packed pixels below rely
    // on it because they are combined with OR.
    Bytes b(pixelOffset + stride * p.height, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, static_cast<std::uint32_t>(b.size()));
    Put32(b, 10, static_cast<std::uint32_t>(pixelOffset));
    Put32(b, 14, static_cast<std::uint32_t>(headerBytes));
    if (p.coreHeader) {
        // This header takes only sizes, planes and depth. topDown and coloursUsed are not recorded
        // in it, so a picture with the small header should leave both at their defaults.
        Put16(b, 18, p.width);
        Put16(b, 20, p.height);
        Put16(b, 22, 1);
        Put16(b, 24, p.bits);
    } else {
        Put32(b, 18, static_cast<std::uint32_t>(p.width));
        // A negative height is how the format marks rows stored from the top down.
        Put32(b, 22, static_cast<std::uint32_t>(p.topDown ? -p.height : p.height));
        Put16(b, 26, 1);
        Put16(b, 28, p.bits);
        Put32(b, 34, static_cast<std::uint32_t>(stride * p.height));
        Put32(b, 46, p.coloursUsed);
        if (!p.masks.empty()) {
            // Compression value 3 announces bit fields; without it the masks would not be read as
            // such.
            Put32(b, 30, 3);
            for (std::size_t i = 0; i < p.masks.size(); ++i)
                Put32(b, 54 + 4 * i, p.masks[i]);
        }
    }
    for (std::size_t i = 0; i < p.table.size(); ++i) {
        // The table stores blue, green, red. In 4-byte entries the last byte stays 0.
        b[tableOffset + i * entryBytes] = p.table[i].blue;
        b[tableOffset + i * entryBytes + 1] = p.table[i].green;
        b[tableOffset + i * entryBytes + 2] = p.table[i].red;
    }
    for (int y = 0; y < p.height; ++y) {
        // Bottom-up files begin with the lowest row: with a height of 3, picture row 0 goes to
        // file row 2.
        const int fileRow = p.topDown ? y : p.height - 1 - y;
        std::uint8_t* row = b.data() + pixelOffset + fileRow * stride;
        for (int x = 0; x < p.width; ++x) {
            const std::uint32_t v = p.values[static_cast<std::size_t>(y) * p.width + x];
            if (p.bits >= 16) {
                // The low byte goes first, so 0xRRGGBB ends up as blue, green, red in the file.
                for (int i = 0; i < p.bits / 8; ++i)
                    row[p.bits / 8 * x + i] = static_cast<std::uint8_t>(v >> (8 * i));
            } else {
                const int perByte = 8 / p.bits;
                // The leftmost pixel takes the highest bits of its byte. At 4 bits, x 0 is shifted
                // by 4 and x 1 by 0; at 1 bit, x 0 is shifted by 7. A value wider than the depth
                // would spill into its neighbours.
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

// Green differs for each entry up to n = 256, so a wrong index shows as a wrong colour. Red wraps
// around: entry 40 gets 40 * 7 + 1 = 281, stored as 25.
std::vector<GT::CColour> Ramp(int n) {
    std::vector<GT::CColour> table;
    for (int i = 0; i < n; ++i)
        table.push_back(Colour(static_cast<std::uint8_t>(i * 7 + 1),
                               static_cast<std::uint8_t>(255 - i),
                               static_cast<std::uint8_t>(i * 3)));
    return table;
}

// Values change along both axes, so swapped rows or columns are noticed. With modulo 251 and scale
// 0x010305, x 2 and y 1 give 13 * 0x010305 = 0x0D2741, which has three different channels.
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

    // Both outputs are emptied first, so what a test finds after a failure was left by this load
    // and not by an earlier one.
    bool Load(const Bytes& bytes) {
        m_bitmap = GT::CBitmap();
        m_palette = GT::CPalette();
        return GT::CBitmapLoader().Load(Save(bytes), m_bitmap, m_palette);
    }

    kdtest::CTempDir m_folder{"kd-bitmap-test-"};
    // Initialised from m_folder, which must therefore stay declared before it.
    fs::path m_dir = m_folder.Path();
    GT::CBitmap m_bitmap;
    GT::CPalette m_palette;
};

// Packs a colour the way GetPixel is expected to return it, with the top byte fully set.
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
    // Several widths end in the middle of a byte or need padding: 33 pixels of 1 bit take 33 bits,
    // stored as 8 bytes a row.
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
                // A 24-bit value is the colour itself; at the lower depths it is an index that
                // goes through the table.
                const std::uint32_t expected = c.bits == 24 ? (0xFF000000u | v) : Argb(p.table[v]);
                ASSERT_EQ(expected, m_bitmap.GetPixel(x, y)) << "x " << x << " y " << y;
                if (c.bits <= 8) {
                    ASSERT_EQ(v, m_bitmap.GetIndices()[static_cast<std::size_t>(y) * c.width + x]);
                }
            }
        ASSERT_EQ(256u, m_palette.GetEntries().size());
        if (c.bits == 24) {
            // A 24-bit file brings no colours of its own, so the loader has to supply the halftone
            // palette.
            EXPECT_TRUE(m_palette.IsHalftone());
            EXPECT_TRUE(m_bitmap.GetColourTable().empty());
        } else {
            EXPECT_FALSE(m_palette.IsHalftone());
            EXPECT_EQ(p.table, m_bitmap.GetColourTable());
        }
    }
}

// A channel of `width` bits at `shift`, scaled to 0..255 and rounded.
std::uint32_t Channel(std::uint32_t pixel, unsigned shift, unsigned width) {
    // A missing field counts as 0; going on would divide by a maximum of 0.
    if (width == 0)
        return 0;
    // The shift is done in 64 bits, so a width of 32 would be valid as well.
    const double maximum = static_cast<double>((std::uint64_t(1) << width) - 1);
    // A 5-bit value of 16 becomes 16 * 255 / 31 = 131.6, rounded to 132.
    return static_cast<std::uint32_t>(
        std::lround(((pixel >> shift) & static_cast<std::uint32_t>(maximum)) * 255.0 / maximum));
}

TEST_F(BitmapLoader, ReadsSixteenAndThirtyTwoBitsWithAndWithoutBitFields) {
    struct Field {
        unsigned shift;
        unsigned width;
        // Shift 11 and width 5 give 31 << 11 = 0xF800. A width of 0 gives an empty mask, which
        // stands for an absent field.
        std::uint32_t Mask() const {
            return width == 0
                       ? 0u
                       : static_cast<std::uint32_t>(((std::uint64_t(1) << width) - 1) << shift);
        }
    };
    struct Case {
        const char* what;
        int bits;
        bool bitFields;
        std::size_t header;
        bool topDown;
        Field red, green, blue;
    };
    const Case cases[] = {
        {"16-bit, no fields: 5-5-5", 16, false, 40, false, {10, 5}, {5, 5}, {0, 5}},
        {"16-bit 5-6-5 after a 40-byte header", 16, true, 40, true, {11, 5}, {5, 6}, {0, 5}},
        {"16-bit 4-4-4 in a 56-byte header", 16, true, 56, false, {8, 4}, {4, 4}, {0, 4}},
        {"32-bit, no fields", 32, false, 40, true, {16, 8}, {8, 8}, {0, 8}},
        {"32-bit, no fields, 124-byte header", 32, false, 124, false, {16, 8}, {8, 8}, {0, 8}},
        {"32-bit swapped fields in a 108-byte header",
         32,
         true,
         108,
         false,
         {0, 8},
         {8, 8},
         {16, 8}},
        {"32-bit 10-10-10 after a 40-byte header",
         32,
         true,
         40,
         false,
         {20, 10},
         {10, 10},
         {0, 10}},
        {"32-bit without a blue field", 32, true, 124, false, {24, 8}, {16, 8}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPicture p;
        p.bits = c.bits;
        p.width = 5;
        p.height = 3;
        p.topDown = c.topDown;
        p.infoHeaderBytes = c.header;
        // Without masks the loader has to fall back on the default layout for the depth, which the
        // case lists as its expected fields.
        if (c.bitFields)
            p.masks = {c.red.Mask(), c.green.Mask(), c.blue.Mask()};
        for (int i = 0; i < p.width * p.height; ++i) {
            // Every bit of the pixel set somewhere, the unused ones too.
            const std::uint32_t v = 0x9E3779B9u * static_cast<std::uint32_t>(i + 1);
            // 16-bit pixels take the upper half of the product: the first is 0x9E37.
            p.values.push_back(c.bits == 16 ? (v >> 16) : v);
        }
        ASSERT_TRUE(Load(MakeBmp(p)));
        EXPECT_EQ(c.bits, m_bitmap.GetBitsPerPixel());
        EXPECT_TRUE(m_bitmap.GetIndices().empty());
        EXPECT_TRUE(m_bitmap.GetColourTable().empty());
        EXPECT_TRUE(m_palette.IsHalftone());
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                const std::uint32_t v = p.values[static_cast<std::size_t>(y) * p.width + x];
                // The top byte is expected to be set even where the file has other bits outside
                // the three fields.
                const std::uint32_t expected = 0xFF000000u |
                                               Channel(v, c.red.shift, c.red.width) << 16 |
                                               Channel(v, c.green.shift, c.green.width) << 8 |
                                               Channel(v, c.blue.shift, c.blue.width);
                ASSERT_EQ(expected, m_bitmap.GetPixel(x, y)) << "x " << x << " y " << y;
            }
    }
}

// The pictures are otherwise complete, and a final valid one shows that bit fields as such are
// accepted.
TEST_F(BitmapLoader, BitFieldsThatDescribeNoPictureFail) {
    struct Case {
        const char* what;
        int bits;
        std::vector<std::uint32_t> masks;
    };
    // 0x0000F0F0 leaves a hole at bits 8 to 11, 0x00FFFF00 shares bits 16 to 23 with red, and
    // 0x0001F000 reaches bit 16 of a 16-bit pixel. The last two cases use correct masks at depths
    // that allow none.
    const Case cases[] = {
        {"gap inside a field", 32, {0x00FF0000, 0x0000F0F0, 0x000000FF}},
        {"fields that share bits", 32, {0x00FF0000, 0x00FFFF00, 0x000000FF}},
        {"a 16-bit field above bit 15", 16, {0x0001F000, 0x000007E0, 0x0000001F}},
        {"fields on 8 bits", 8, {0xE0, 0x1C, 0x03}},
        {"fields on 24 bits", 24, {0xFF0000, 0x00FF00, 0x0000FF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPicture p;
        p.bits = c.bits;
        p.width = 2;
        p.height = 2;
        p.masks = c.masks;
        p.values = {1, 2, 3, 4};
        // The table keeps the 8-bit file complete, so the fields remain the only reason to fail.
        if (c.bits == 8)
            p.table = Ramp(256);
        EXPECT_FALSE(Load(MakeBmp(p)));
        EXPECT_TRUE(m_bitmap.IsEmpty());
    }
    // The 5-6-5 picture itself loads: the failures above are the fields'.
    CPicture good;
    good.bits = 16;
    good.width = 2;
    good.height = 2;
    good.masks = {0xF800, 0x07E0, 0x001F};
    good.values = {1, 2, 3, 4};
    EXPECT_TRUE(Load(MakeBmp(good)));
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
        // A count of 0 means the full table, and 300 at 4 bits must be treated as 16.
        p.coloursUsed = c.used;
        p.table = Ramp(static_cast<int>(c.tableEntries));
        // The modulo keeps the indices inside the table, even when it is shorter than the depth
        // allows.
        p.values = Pattern(4, 2, static_cast<std::uint32_t>(c.tableEntries));
        ASSERT_TRUE(Load(MakeBmp(p)));
        const auto& entries = m_palette.GetEntries();
        ASSERT_EQ(256u, entries.size());
        for (std::size_t i = 0; i < 256; ++i) {
            // With 3 table entries, palette entries 0 to 2 come from the file and 3 to 255 must
            // equal a default colour.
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
    // Index 200 fits in 8 bits but lies past the two table entries.
    p.values = {1, 0, 200};
    ASSERT_TRUE(Load(MakeBmp(p)));
    // Index 1 is the second entry: 40, 50, 60 is 28, 32, 3C in hexadecimal.
    EXPECT_EQ(0xFF28323Cu, m_bitmap.GetPixel(0, 0));
    EXPECT_EQ(0xFF0A141Eu, m_bitmap.GetPixel(1, 0));
    EXPECT_EQ(0xFF000000u, m_bitmap.GetPixel(2, 0));
}

TEST_F(BitmapLoader, HalftonePaletteHasDistinctEntriesFromBlackToWhite) {
    const GT::CPalette halftone = GT::CPalette::Halftone();
    const auto& e = halftone.GetEntries();
    ASSERT_EQ(256u, e.size());
    EXPECT_EQ(Colour(0, 0, 0), e.front());
    // White is expected at index 215 and not at the end; the entries after it need only differ
    // from the others.
    EXPECT_EQ(Colour(255, 255, 255), e[215]);
    // Starting j after i compares each pair once and no entry with itself.
    for (std::size_t i = 0; i < e.size(); ++i)
        for (std::size_t j = i + 1; j < e.size(); ++j)
            ASSERT_NE(e[i], e[j]) << i << " and " << j;
}

TEST_F(BitmapLoader, EveryTruncationOfAValidFileFails) {
    CPicture indexed;
    indexed.bits = 4;
    indexed.width = 5;
    indexed.height = 3;
    indexed.table = Ramp(16);
    indexed.values = Pattern(5, 3, 16);
    // Bit fields after the header: a cut inside them fails as well.
    CPicture fields;
    fields.bits = 16;
    fields.width = 3;
    fields.height = 2;
    fields.masks = {0xF800, 0x07E0, 0x001F};
    // The largest value is 13 * 4099 = 53287, which still fits in 16 bits.
    fields.values = Pattern(3, 2, 0xFFFF, 4099);
    for (const CPicture& p : {indexed, fields}) {
        SCOPED_TRACE(p.bits);
        const Bytes full = MakeBmp(p);
        // The whole file must load first, or the failures below would prove nothing.
        ASSERT_TRUE(Load(full));
        // Cuts run from an empty file to one byte short. That last byte is row padding in both
        // pictures, for instance 5 pixels of 4 bits fill 3 of 4 bytes, so missing padding must
        // fail too.
        for (std::size_t n = 0; n < full.size(); ++n) {
            ASSERT_FALSE(Load(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n))))
                << n << " bytes";
            EXPECT_TRUE(m_bitmap.IsEmpty());
            EXPECT_TRUE(m_palette.IsEmpty());
        }
    }
}

TEST_F(BitmapLoader, DamagedHeadersFail) {
    CPicture p;
    p.bits = 8;
    p.width = 4;
    p.height = 4;
    p.table = Ramp(256);
    p.values = Pattern(4, 4, 256);
    // Each case patches one field in a copy of this file and leaves the other bytes valid.
    const Bytes good = MakeBmp(p);
    struct Case {
        const char* what;
        std::size_t at;
        int bytes;
        std::uint32_t value;
    };
    // Offsets count from the start of the file: 10 is the pixel offset, 14 the header size, 18 the
    // width, 22 the height, 26 the planes, 28 the depth and 30 the compression. 0x4142 is stored
    // as 42 41, which reads "BA". The most negative height has no positive int counterpart. At 32
    // bits the 4 by 4 picture would need 64 pixel bytes, but the file has 16.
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
        {"32 bits, too few pixel bytes", 28, 2, 32},
        {"0 bits", 28, 2, 0},
        {"2 bits", 28, 2, 2},
        {"bit fields on 8 bits", 30, 4, 3},
        {"run-length coded", 30, 4, 1},
        {"pixels past the end", 10, 4, 0xFFFFFFF0u},
        {"pixels inside the header", 10, 4, 20},
        {"unknown header size", 14, 4, 64},
        {"header past the end", 14, 4, 0xFFFFFFF0u},
    };
    for (const Case& c : cases) {
        Bytes b = good;
        // Two-byte fields are written as such, because four bytes would also overwrite the field
        // behind them.
        if (c.bytes == 2)
            Put16(b, c.at, c.value);
        else
            Put32(b, c.at, c.value);
        EXPECT_FALSE(Load(b)) << c.what;
    }
    // A colour table that runs past the end of the file.
    CPicture shortTable = p;
    // The header promises 256 colours, or 1024 bytes, but only 8 entries are written. The file has
    // 54 + 32 + 4 = 90 bytes, so the promised table ends far beyond it.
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
    // Opening a pipe that has no writer blocks a plain read open, so the loader must turn it down
    // without waiting.
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    EXPECT_FALSE(loader.Load(fifo.string(), bitmap, palette));  // no hang
}

TEST_F(BitmapLoader, FailureAfterSuccessLeavesBothEmpty) {
    CPicture p;
    p.bits = 24;
    p.width = 2;
    p.height = 2;
    p.values = {1, 2, 3, 4};
    // Calls the loader directly with outputs that are used twice. The fixture's Load empties its
    // outputs beforehand and would hide a picture left over from the first call.
    GT::CBitmapLoader loader;
    GT::CBitmap bitmap;
    GT::CPalette palette;
    ASSERT_TRUE(loader.Load(Save(MakeBmp(p)), bitmap, palette));
    // Confirms that there is something to clear before the failing load.
    EXPECT_FALSE(bitmap.IsEmpty());
    EXPECT_FALSE(loader.Load((m_dir / "missing.bmp").string(), bitmap, palette));
    EXPECT_TRUE(bitmap.IsEmpty());
    EXPECT_TRUE(palette.IsEmpty());
}

}  // namespace
