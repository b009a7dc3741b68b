// libFuzzer target for the .bmp reader: any bytes load or fail without a
// fault, and a loaded picture is self-consistent.
#include "toolkit/Bitmap.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    GT::CBitmap bitmap;
    GT::CPalette palette;
    if (!GT::CBitmapLoader().LoadFromMemory(data, size, bitmap, palette)) {
        if (!bitmap.IsEmpty() || !palette.IsEmpty())
            std::abort();
        return 0;
    }
    const std::size_t pixels =
        static_cast<std::size_t>(bitmap.GetWidth()) * static_cast<std::size_t>(bitmap.GetHeight());
    if (pixels == 0 || bitmap.GetPixels().size() != pixels || palette.GetEntries().size() != 256)
        std::abort();
    if (bitmap.GetBitsPerPixel() <= 8 && bitmap.GetIndices().size() != pixels)
        std::abort();
    // The pixel data must have come from inside the input.
    if (pixels / 8 > size)
        std::abort();
    return 0;
}
