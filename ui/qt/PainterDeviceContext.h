// The device context of the pictures over a QPainter. The masked copy uses
// the painter's raster operations, which need a raster surface (a QImage,
// or a widget on the raster backing store).
#pragma once

#include <QPainter>
#include <QRegion>

#include "ui/core/DrawInfo.h"

namespace UL {

class CPainterDeviceContext : public IDeviceContext {
public:
    // The region, when given, is what the paint event asked for.
    explicit CPainterDeviceContext(QPainter& painter, const QRegion& visible = QRegion())
        : m_painter(painter), m_visible(visible) {}

    bool RectVisible(const CRect& rect) const override;
    void CopyImage(const GT::CBitmap& image, const CPoint& destination, const CSize& size,
                   const CPoint& source) override;
    void MaskImage(const GT::CBitmap& image, const CPoint& destination, const CSize& size,
                   const CPoint& source, const CPoint& mask) override;

private:
    QPainter& m_painter;
    QRegion m_visible;
};

}  // namespace UL
