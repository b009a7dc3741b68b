/*
 * Reads uncompressed and bit-field BMP images into 32-bit pixels and builds a matching palette.
 * Load reads the whole file into memory and passes it to LoadFromMemory, which checks header,
 * masks, dimensions and data ranges before it touches colour table or pixels. Sizes and offsets
 * from the file are held in 64 bits, so their sums and products do not wrap before they are
 * compared with the file size. The bitmap and palette are cleared at the start and filled only
 * after decoding is complete, so a refused image leaves both empty.
 */
#include "toolkit/Bitmap.h"

#include "toolkit/Seams.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace GT {

namespace {

// No picture of the program comes near this; anything larger is refused
// rather than allocated.
constexpr std::uint64_t kMaxFileBytes = 256u << 20;
// 2^26 pixels, so 8192 x 8192 just passes. The file size alone does not bound memory use: a 1-bit
// pixel grows to 32 bits in the output, plus a byte for its index.
constexpr std::uint64_t kMaxPixels = 1u << 26;
constexpr std::uint32_t kFileHeaderBytes = 14;
constexpr std::uint32_t kCoreHeaderBytes = 12;
constexpr std::uint32_t kInfoHeaderBytes = 40;
constexpr std::uint32_t kCompressionNone = 0;
constexpr std::uint32_t kCompressionBitFields = 3;

// Putting the value together from single bytes makes the result independent of the host's byte
// order and of the pointer's alignment.
std::uint16_t U16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
std::uint32_t U32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Copies the bit pattern, so 0xFFFFFFFF becomes -1 without relying on an out-of-range conversion.
std::int32_t I32(const std::uint8_t* p) {
    const std::uint32_t u = U32(p);
    std::int32_t v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

// Packs a pixel as 0xFFRRGGBB; the top byte is 0xFF in each decoded pixel.
std::uint32_t Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return 0xFF000000u | (static_cast<std::uint32_t>(r) << 16) |
           (static_cast<std::uint32_t>(g) << 8) | b;
}

// One colour channel of a 16- or 32-bit pixel: a run of contiguous bits.
struct CChannelMask {
    std::uint32_t mask = 0;
    unsigned shift = 0;
    std::uint32_t maximum = 0;  // the channel's largest value; 0 for an empty mask

    // False for a mask whose bits are not contiguous.
    bool Set(std::uint32_t bits) {
        mask = bits;
        shift = 0;
        maximum = 0;
        if (bits == 0)
            return true;
        // The loop ends because a zero mask has already returned and some bit must therefore be
        // set.
        while (((bits >> shift) & 1u) == 0)
            ++shift;
        // Contiguous bits shifted down to bit 0 have the form 2^k - 1, which shares no bit with
        // its successor. 0x7C00 gives 31, and 31 & 32 is 0; 0x0500 gives 5, and 5 & 6 is 4, so it
        // is refused. In 64 bits the full mask 0xFFFFFFFF can take the + 1 without wrapping.
        const std::uint64_t run = static_cast<std::uint64_t>(bits) >> shift;
        if ((run & (run + 1)) != 0)
            return false;
        maximum = static_cast<std::uint32_t>(run);
        return true;
    }

    // The channel's value scaled to 0..255.
    std::uint8_t Extract(std::uint32_t pixel) const {
        // An empty mask is accepted by Set; its channel reads as 0, and the division below is
        // avoided.
        if (maximum == 0)
            return 0;
        const std::uint64_t v = (pixel & mask) >> shift;
        // Adding half the maximum rounds to nearest. For a 5-bit channel, 16 becomes (4080 + 15) /
        // 31 = 132 and 31 becomes 255. The product needs 64 bits, as a wide channel times 255
        // would overflow 32.
        return static_cast<std::uint8_t>((v * 255u + maximum / 2) / maximum);
    }
};

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
    ISystemCalls& calls = SystemCalls();
    // Only regular files: a pipe or a device could block or never end.
    const int fd = calls.Open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0);
    if (fd < 0)
        return false;
    struct stat st {};
    // The size is tested before any memory is allocated for it, and the fields of st are read only
    // if Fstat succeeded.
    if (calls.Fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) {
        calls.Close(fd);
        return false;
    }
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    // A read may deliver fewer bytes than asked for, so the loop goes on from where the last one
    // stopped. An interrupted read is simply repeated.
    while (done < bytes.size()) {
        const ssize_t n = calls.Read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // An unreadable file is a failure, not a shorter picture.
            calls.Close(fd);
            return false;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    calls.Close(fd);
    // A file that shrank while it was read is taken as it now stands.
    bytes.resize(done);
    return true;
}

}  // namespace

CPalette CPalette::Halftone() {
    CPalette palette;
    palette.m_halftone = true;
    palette.m_entries.reserve(ENTRY_COUNT);
    // A 6 x 6 x 6 colour cube, then 40 greys between the cube's own greys.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) {
                // The six levels are 0, 51, 102, 153, 204 and 255. Blue varies fastest, so a
                // colour sits at index 36 * r + 6 * g + b.
                CColour c;
                c.red = static_cast<std::uint8_t>(r * 51);
                c.green = static_cast<std::uint8_t>(g * 51);
                c.blue = static_cast<std::uint8_t>(b * 51);
                palette.m_entries.push_back(c);
            }
    // Dividing by 9 keeps the eight steps strictly between two cube greys, so none is repeated. i
    // = 0 gives 5, i = 7 gives 45, i = 8 starts the next interval at 56, and i = 39 ends at 249.
    for (int i = 0; palette.m_entries.size() < ENTRY_COUNT; ++i) {
        // Eight steps inside each of the cube's five grey intervals.
        const int level = (i / 8) * 51 + ((i % 8) + 1) * 51 / 9;
        CColour c;
        c.red = c.green = c.blue = static_cast<std::uint8_t>(level);
        palette.m_entries.push_back(c);
    }
    return palette;
}

// The palette has ENTRY_COUNT entries whatever the table's length: missing ones keep the default
// colour, and surplus ones are ignored.
CPalette CPalette::FromColourTable(const std::vector<CColour>& table) {
    CPalette palette;
    palette.m_entries.assign(ENTRY_COUNT, CColour());
    for (std::size_t i = 0; i < table.size() && i < ENTRY_COUNT; ++i) {
        palette.m_entries[i] = table[i];
        palette.m_entries[i].flags = 0;
    }
    return palette;
}

bool CBitmapLoader::Load(const std::string& path, CBitmap& bitmap, CPalette& palette) {
    // Cleared here too, so that a file that cannot be read does not leave an earlier picture in
    // place.
    bitmap.Clear();
    palette.Clear();
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(path, bytes))
        return false;
    return LoadFromMemory(bytes.data(), bytes.size(), bitmap, palette);
}

bool CBitmapLoader::LoadFromMemory(const std::uint8_t* data, std::size_t size, CBitmap& bitmap,
                                   CPalette& palette) {
    bitmap.Clear();
    palette.Clear();
    const std::uint64_t fileSize = size;
    // The extra 4 bytes cover the header size field at offset 14, which is read next. The length
    // test must come before the signature bytes are looked at.
    if (!data || fileSize < kFileHeaderBytes + 4 || data[0] != 'B' || data[1] != 'M')
        return false;
    const std::uint64_t pixelOffset = U32(data + 10);
    const std::uint64_t headerSize = U32(data + 14);
    // From here on the fixed fields of the chosen header can be read without further length
    // checks.
    if (kFileHeaderBytes + headerSize > fileSize)
        return false;

    const std::uint8_t* header = data + kFileHeaderBytes;
    std::int64_t width;
    std::int64_t height;
    std::uint32_t planes;
    std::uint32_t bits;
    std::uint64_t tableEntries;
    std::uint64_t entryBytes;
    // Bytes between the header and the colour table: the three masks that
    // follow a 40-byte header of a bit-field image (larger headers hold them).
    std::uint64_t maskBytes = 0;
    std::uint32_t masks[3] = {0, 0, 0};
    if (headerSize == kCoreHeaderBytes) {
        // The 12-byte header stores unsigned 16-bit dimensions, so it cannot describe top-down
        // rows. Its colour table entries are 3 bytes instead of 4.
        width = U16(header + 4);
        height = U16(header + 6);
        planes = U16(header + 8);
        bits = U16(header + 10);
        if (bits != 1 && bits != 4 && bits != 8 && bits != 24)
            return false;
        tableEntries = bits <= 8 ? (1u << bits) : 0;
        entryBytes = 3;
    } else if (headerSize == kInfoHeaderBytes || headerSize == 52 || headerSize == 56 ||
               headerSize == 108 || headerSize == 124) {
        width = I32(header + 4);
        height = I32(header + 8);
        planes = U16(header + 12);
        bits = U16(header + 14);
        if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
            return false;
        const std::uint32_t compression = U32(header + 16);
        if (compression == kCompressionBitFields && (bits == 16 || bits == 32)) {
            if (headerSize == kInfoHeaderBytes) {
                maskBytes = 12;
                if (kFileHeaderBytes + headerSize + maskBytes > fileSize)
                    return false;
            }
            // The masks begin 40 bytes into the header in both forms: right after a 40-byte
            // header, whose extra 12 bytes were checked above, or inside a larger one.
            for (int i = 0; i < 3; ++i)
                masks[i] = U32(header + kInfoHeaderBytes + 4 * i);
        } else if (compression != kCompressionNone) {
            // Run-length images end up here, as do bit fields at a depth other than 16 or 32.
            return false;
        } else if (bits == 16) {
            // Without explicit masks a 16-bit pixel holds 5 bits per channel, and its top bit is
            // unused.
            masks[0] = 0x7C00;
            masks[1] = 0x03E0;
            masks[2] = 0x001F;
        } else if (bits == 32) {
            masks[0] = 0x00FF0000;
            masks[1] = 0x0000FF00;
            masks[2] = 0x000000FF;
        }
        const std::uint64_t used = U32(header + 32);
        tableEntries = 0;
        if (bits <= 8) {
            // A count of 0 stands for a full table, and larger counts are cut to what the depth
            // can index: 300 at 8 bits becomes 256. A smaller count is kept.
            const std::uint64_t most = 1u << bits;
            tableEntries = (used == 0 || used > most) ? most : used;
        }
        entryBytes = 4;
    } else {
        return false;
    }
    if (planes != 1)
        return false;
    CChannelMask red;
    CChannelMask green;
    CChannelMask blue;
    if (bits == 16 || bits == 32) {
        // Channels that share a bit, or a 16-bit mask above bit 15, describe
        // no picture.
        const std::uint32_t limit = bits == 16 ? 0xFFFFu : 0xFFFFFFFFu;
        if (!red.Set(masks[0]) || !green.Set(masks[1]) || !blue.Set(masks[2]) ||
            (masks[0] & masks[1]) != 0 || (masks[0] & masks[2]) != 0 ||
            (masks[1] & masks[2]) != 0 || ((masks[0] | masks[1] | masks[2]) & ~limit) != 0)
            return false;
    }

    // Negative heights store the rows top-down.
    const bool topDown = height < 0;
    // The height is held in 64 bits, so even -2^31 can be negated.
    if (topDown)
        height = -height;
    // Both values come from at most 32 bits, so their product fits in 64. The pixel limit also
    // bounds the stride and size computed from them below.
    if (width <= 0 || height <= 0 ||
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxPixels)
        return false;

    const std::uint64_t tableOffset = kFileHeaderBytes + headerSize + maskBytes;
    const std::uint64_t tableEnd = tableOffset + tableEntries * entryBytes;
    if (tableEnd > fileSize)
        return false;
    // Rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits are 120 bits, and (120 + 31) /
    // 32 * 4 = 16 bytes.
    const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
    const std::uint64_t pixelBytes = stride * static_cast<std::uint64_t>(height);
    // The offset is compared with the file size before it is subtracted, since the unsigned
    // difference would wrap otherwise.
    if (pixelOffset < tableOffset || pixelOffset > fileSize || pixelBytes > fileSize - pixelOffset)
        return false;

    std::vector<CColour> table;
    table.reserve(static_cast<std::size_t>(tableEntries));
    for (std::uint64_t i = 0; i < tableEntries; ++i) {
        // Entries are stored blue, green, red. The fourth byte of the larger entries is skipped by
        // the entry size and not used.
        const std::uint8_t* e = data + tableOffset + i * entryBytes;
        CColour c;
        c.blue = e[0];
        c.green = e[1];
        c.red = e[2];
        table.push_back(c);
    }

    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t h = static_cast<std::size_t>(height);
    std::vector<std::uint32_t> pixels(w * h);
    std::vector<std::uint8_t> indices(bits <= 8 ? w * h : 0);
    for (std::size_t y = 0; y < h; ++y) {
        // Output row 0 is the top row. Files normally start with the bottom row, so for a height
        // of 3 output row 0 comes from file row 2.
        const std::size_t fileRow = topDown ? y : h - 1 - y;
        const std::uint8_t* row = data + pixelOffset + fileRow * stride;
        std::uint32_t* out = pixels.data() + y * w;
        if (bits == 24) {
            for (std::size_t x = 0; x < w; ++x)
                out[x] = Rgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
            continue;
        }
        if (bits == 16 || bits == 32) {
            const std::size_t bytesPerPixel = bits / 8;
            for (std::size_t x = 0; x < w; ++x) {
                const std::uint8_t* p = row + bytesPerPixel * x;
                const std::uint32_t v = bits == 16 ? U16(p) : U32(p);
                out[x] = Rgb(red.Extract(v), green.Extract(v), blue.Extract(v));
            }
            continue;
        }
        std::uint8_t* outIndex = indices.data() + y * w;
        // At 4 bits a byte holds two pixels and the mask is 15. The byte 0xA3 gives index 10 for
        // the left pixel with shift 4, then 3 with shift 0.
        const unsigned perByte = 8 / bits;
        const unsigned mask = (1u << bits) - 1;
        for (std::size_t x = 0; x < w; ++x) {
            // The leftmost pixel sits in the most significant bits of its byte.
            const unsigned shift = (perByte - 1 - static_cast<unsigned>(x % perByte)) * bits;
            const std::uint8_t index =
                static_cast<std::uint8_t>((row[x / perByte] >> shift) & mask);
            outIndex[x] = index;
            // An index past the colour table shows black.
            out[x] = index < table.size()
                         ? Rgb(table[index].red, table[index].green, table[index].blue)
                         : Rgb(0, 0, 0);
        }
    }

    bitmap.m_width = static_cast<int>(width);
    bitmap.m_height = static_cast<int>(height);
    bitmap.m_bitsPerPixel = static_cast<int>(bits);
    bitmap.m_planes = static_cast<int>(planes);
    // Swapping hands the decoded arrays over without copying them.
    bitmap.m_pixels.swap(pixels);
    bitmap.m_indices.swap(indices);
    bitmap.m_colourTable = table;
    // planes is 1 by now, so depths of 16 bits and more get the halftone palette, while indexed
    // images get their own colours.
    palette = planes * bits > 8 ? CPalette::Halftone() : CPalette::FromColourTable(table);
    return true;
}

}  // namespace GT
