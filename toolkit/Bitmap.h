#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace GT {

// One colour of a palette or a colour table.
struct CColour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t flags = 0;

    bool operator==(const CColour& other) const {
        return red == other.red && green == other.green && blue == other.blue &&
               flags == other.flags;
    }
    bool operator!=(const CColour& other) const { return !(*this == other); }
};

// A loaded bitmap: the pixels top row first, whatever the file's row order.
class CBitmap {
public:
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    // As in the file: 1, 4, 8, 16, 24 or 32 bits per pixel, one plane.
    int GetBitsPerPixel() const { return m_bitsPerPixel; }
    int GetPlanes() const { return m_planes; }
    bool IsEmpty() const { return m_width == 0 || m_height == 0; }

    // 0xFFRRGGBB, row by row from the top (the layout of a 32-bit RGB image).
    const std::vector<std::uint32_t>& GetPixels() const { return m_pixels; }
    std::uint32_t GetPixel(int x, int y) const {
        return m_pixels[static_cast<std::size_t>(y) * m_width + x];
    }

    // Images of up to 8 bits: the colour index of each pixel (same order as the
    // pixels) and the file's colour table. Empty for deeper images.
    const std::vector<std::uint8_t>& GetIndices() const { return m_indices; }
    const std::vector<CColour>& GetColourTable() const { return m_colourTable; }

    void Clear() { *this = CBitmap(); }

private:
    friend class CBitmapLoader;

    int m_width = 0;
    int m_height = 0;
    int m_bitsPerPixel = 0;
    int m_planes = 0;
    std::vector<std::uint32_t> m_pixels;
    std::vector<std::uint8_t> m_indices;
    std::vector<CColour> m_colourTable;
};

// The palette to draw a bitmap with on a palette display: 256 entries.
class CPalette {
public:
    enum { ENTRY_COUNT = 256 };

    // A halftone palette: a fixed spread of colours for images of more than 8
    // bits per pixel.
    bool IsHalftone() const { return m_halftone; }
    const std::vector<CColour>& GetEntries() const { return m_entries; }
    bool IsEmpty() const { return m_entries.empty(); }

    void Clear() { *this = CPalette(); }

    static CPalette Halftone();
    // The colour table's entries (at most 256), then black up to 256 entries.
    static CPalette FromColourTable(const std::vector<CColour>& table);

private:
    bool m_halftone = false;
    std::vector<CColour> m_entries;
};

// Reads .bmp files (uncompressed 1, 4, 8, 16, 24 or 32 bits per pixel, and
// 16 or 32 bits with colour bit fields; rows stored bottom-up or top-down)
// with the project's own reader. A 16-bit image without bit fields is 5-5-5,
// a 32-bit one 8-8-8 with an unused byte; any alpha is ignored. Files are
// treated as hostile: every size is checked against the file before it is
// used.
class CBitmapLoader {
public:
    virtual ~CBitmapLoader() = default;

    // Loads the file into the bitmap and makes the palette to draw it with:
    // halftone above 8 bits per pixel, else from the colour table. False when
    // the file cannot be read or is not such a bitmap; the bitmap and palette
    // are then left empty.
    bool Load(const std::string& path, CBitmap& bitmap, CPalette& palette);

    // The same from bytes in memory.
    bool LoadFromMemory(const std::uint8_t* data, std::size_t size, CBitmap& bitmap,
                        CPalette& palette);
};

}  // namespace GT
