// Writes 24-bit uncompressed BMP files (rows stored bottom-up, each padded to
// four bytes), the form the program's pictures take.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace pictures {

// An RGB picture, pixels 0xRRGGBB row by row from the top.
struct CPicture {
    // At trusts that pixels holds width * height entries, so changing width or height alone breaks
    // its indexing.
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    CPicture() = default;
    // The cast comes before the multiplication, so the pixel count is computed in size_t rather
    // than int.
    CPicture(int w, int h, std::uint32_t fill = 0)
        : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, fill) {}
    // There is no range check: x must lie in 0 to width - 1 and y in 0 to height - 1, with row 0
    // at the top.
    std::uint32_t& At(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

inline std::vector<std::uint8_t> EncodeBmp(const CPicture& picture) {
    // Rounds the row up to a multiple of four: 5 pixels make 15 bytes and give 16, while 4 pixels
    // make 12 and stay 12.
    const std::uint32_t rowBytes = (static_cast<std::uint32_t>(picture.width) * 3u + 3u) & ~3u;
    const std::uint32_t dataBytes = rowBytes * static_cast<std::uint32_t>(picture.height);
    std::vector<std::uint8_t> out;
    out.reserve(54 + dataBytes);
    auto u16 = [&out](std::uint32_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    auto u32 = [&u16](std::uint32_t v) {
        u16(v & 0xFFFFu);
        u16(v >> 16);
    };
    out.push_back('B');
    out.push_back('M');
    // The pixel data follows a 14-byte file header and a 40-byte info header, hence 54.
    u32(54 + dataBytes);
    u32(0);
    u32(54);
    u32(40);
    u32(static_cast<std::uint32_t>(picture.width));
    // A positive height tells readers that the bottom row comes first, which the loop below must
    // match.
    u32(static_cast<std::uint32_t>(picture.height));
    u16(1);
    u16(24);
    u32(0);
    u32(dataBytes);
    u32(2835);  // 72 dots per inch
    u32(2835);
    u32(0);
    u32(0);
    for (int y = picture.height - 1; y >= 0; --y) {
        std::uint32_t written = 0;
        for (int x = 0; x < picture.width; ++x) {
            const std::uint32_t p = picture.At(x, y);
            // The low byte goes first, giving the blue, green, red order of the format.
            out.push_back(static_cast<std::uint8_t>(p));
            out.push_back(static_cast<std::uint8_t>(p >> 8));
            out.push_back(static_cast<std::uint8_t>(p >> 16));
            written += 3;
        }
        for (; written < rowBytes; ++written)
            out.push_back(0);
    }
    return out;
}

inline bool WriteBmp(const std::string& path, const CPicture& picture) {
    const std::vector<std::uint8_t> bytes = EncodeBmp(picture);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the result also covers errors that appear only then; a failed
    // open gives false too.
    file.close();
    return static_cast<bool>(file);
}

}  // namespace pictures
