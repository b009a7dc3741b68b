/*
 * Decodes the picture linked into the program into a QImage and wraps that in a QIcon. An unknown
 * id or a picture that fails to load gives a null image, and so an empty icon.
 */
#include "ui/qt/Icons.h"

#include <QPixmap>
#include <cstddef>

#include "toolkit/Bitmap.h"
#include "ui/adapters/Image.h"

namespace resources {
extern const unsigned char kIcon128[];
extern const std::size_t kIcon128Size;
}  // namespace resources

namespace UL {

QImage LoadIconImage(int id) {
    if (id != ICON_APPLICATION)
        return QImage();
    GT::CBitmap bitmap;
    GT::CPalette palette;
    GT::CBitmapLoader loader;
    if (!loader.LoadFromMemory(resources::kIcon128, resources::kIcon128Size, bitmap, palette))
        return QImage();
    return platform::ToImage(bitmap);
}

QIcon LoadIcon(int id) {
    const QImage image = LoadIconImage(id);
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

}  // namespace UL
