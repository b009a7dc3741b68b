// Checks a screenshot of the program's window under a real X server:
//
//   app_screen_check <screenshot.png> <x> <y> <width> <height> <Pads64.bmp>
//
// The window at (x, y) of that size must show the pad matrix (the frame of
// pad 1 lit, as the card holds a sample there, and the frames of the dark
// pads 2 to 12, each at its place in the grid) and the drive list with text
// in it (the card's folder). Prints what it found; status 0 when both are
// there.
#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <cstdlib>

#include "toolkit/Bitmap.h"
#include "ui/adapters/Image.h"

namespace {

constexpr int kMargin = 5;
constexpr int kSpacing = 10;

// Where the frame's exact pixels lie in the image, searched around a row
// range; (-1, -1) when nowhere.
QPoint Find(const QImage& image, const QImage& frame, int top, int bottom) {
    for (int y = std::max(0, top); y + frame.height() <= image.height() && y <= bottom; ++y) {
        for (int x = 0; x + frame.width() <= image.width(); ++x) {
            if (image.copy(x, y, frame.width(), frame.height()) == frame)
                return QPoint(x, y);
        }
    }
    return QPoint(-1, -1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: app_screen_check <png> <x> <y> <w> <h> <Pads64.bmp>\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QImage screen =
        QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_RGB32);
    const QImage window =
        screen.copy(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    GT::CBitmap bitmap;
    GT::CPalette palette;
    GT::CBitmapLoader loader;
    if (screen.isNull() || window.isNull() || !loader.Load(argv[6], bitmap, palette)) {
        std::fprintf(stderr, "app_screen_check: cannot read the screenshot or the pictures\n");
        return 1;
    }
    const QImage strip = platform::ToImage(bitmap).convertToFormat(QImage::Format_RGB32);
    const int cell = strip.height() / 64;
    auto frame = [&](int n) {
        return strip.copy(0, n * cell, strip.width(), cell);
    };

    // Pad 1 shows lit (frame 16); the others dark (frames 1 to 11).
    const QPoint first = Find(window, frame(16), 0, window.height());
    if (first.x() < 0) {
        std::printf("pad matrix: the lit pad 1 is not on the screen\n");
        return 1;
    }
    int padsFound = 1;
    for (int pad = 1; pad < 12; ++pad) {
        const int x = first.x() + (pad % 4) * (cell + kSpacing);
        const int y = first.y() + (pad / 4) * (cell + kSpacing);
        if (window.copy(x, y, cell, cell) == frame(pad))
            ++padsFound;
    }
    std::printf("pad matrix: pad 1 at %d,%d of the window, %d of 12 pads in place\n", first.x(),
                first.y(), padsFound);

    // The drive list lies left above the matrix (which starts 64 pixels
    // below the form's top): its box holds the text of the card's folder.
    const int formTop = first.y() - kMargin - 64;
    // The text is dark on the list's light face; the arrow at the right is left out.
    const QRect list(14, formTop + 29, 66, 16);
    const QImage box = window.copy(list);
    int textPixels = 0;
    for (int y = 0; y < box.height(); ++y) {
        for (int x = 0; x < box.width(); ++x) {
            if (qGray(box.pixel(x, y)) < 110)
                ++textPixels;
        }
    }
    std::printf("drive list: %d text pixels in its box\n", textPixels);
    return padsFound == 12 && textPixels >= 15 ? 0 : 1;
}
