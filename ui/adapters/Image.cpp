#include "ui/adapters/Image.h"

namespace platform {

QImage WrapBitmap(const GT::CBitmap& bitmap) {
    if (bitmap.IsEmpty())
        return QImage();
    // The pixels are 0xFFRRGGBB words row by row: the layout of RGB32.
    return QImage(reinterpret_cast<const uchar*>(bitmap.GetPixels().data()), bitmap.GetWidth(),
                  bitmap.GetHeight(), bitmap.GetWidth() * 4, QImage::Format_RGB32);
}

QImage ToImage(const GT::CBitmap& bitmap) {
    return WrapBitmap(bitmap).copy();
}

}  // namespace platform
