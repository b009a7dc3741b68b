/*
 * Draws pictures through a QPainter for code that knows only the device context interface. Both
 * copies wrap the bitmap as a QImage first and draw nothing when that yields a null image. The
 * masked copy combines two passes and then puts the painter's composition mode back, so later
 * drawing is not affected.
 */
#include "ui/qt/PainterDeviceContext.h"

#include "ui/adapters/Image.h"

namespace UL {

bool CPainterDeviceContext::RectVisible(const CRect& rect) const {
    const QRect r(rect.left, rect.top, rect.Width(), rect.Height());
    // An empty region counts as no region given; the painter's clip decides then, and without a
    // clip the rectangle counts as visible.
    if (!m_visible.isEmpty())
        return m_visible.intersects(r);
    if (m_painter.hasClipping())
        return m_painter.clipRegion().intersects(r);
    return true;
}

void CPainterDeviceContext::CopyImage(const GT::CBitmap& image, const CPoint& destination,
                                      const CSize& size, const CPoint& source) {
    const QImage wrapped = platform::WrapBitmap(image);
    if (wrapped.isNull())
        return;
    m_painter.drawImage(QPoint(destination.x, destination.y), wrapped,
                        QRect(source.x, source.y, size.cx, size.cy));
}

void CPainterDeviceContext::MaskImage(const GT::CBitmap& image, const CPoint& destination,
                                      const CSize& size, const CPoint& source, const CPoint& mask) {
    const QImage wrapped = platform::WrapBitmap(image);
    if (wrapped.isNull())
        return;
    const QPoint target(destination.x, destination.y);
    const QPainter::CompositionMode previous = m_painter.compositionMode();
    // The AND pass keeps the background under white mask pixels and blacks it out under black
    // ones, so the OR pass can lay the picture in. Background 0xF0 with mask 0x00 and picture 0x30
    // ends as 0x30.
    m_painter.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
    m_painter.drawImage(target, wrapped, QRect(mask.x, mask.y, size.cx, size.cy));
    m_painter.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
    m_painter.drawImage(target, wrapped, QRect(source.x, source.y, size.cx, size.cy));
    m_painter.setCompositionMode(previous);
}

}  // namespace UL
