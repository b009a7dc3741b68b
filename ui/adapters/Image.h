// The program's loaded bitmaps as Qt images.
#pragma once

#include <QImage>

#include "toolkit/Bitmap.h"

namespace platform {

// An image over the bitmap's own pixels, without a copy: valid only while the
// bitmap lives unchanged. Null for an empty bitmap.
QImage WrapBitmap(const GT::CBitmap& bitmap);

// A copy of the bitmap's pixels; null for an empty bitmap.
QImage ToImage(const GT::CBitmap& bitmap);

}  // namespace platform
