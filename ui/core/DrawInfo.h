// What pads and state bitmaps draw on. The device context is the window
// system's drawing surface seen through the two copies the pictures need; the
// user interface implements it over its painter, tests record the calls.
#pragma once

#include <vector>

#include "toolkit/Bitmap.h"
#include "ui/core/Geometry.h"

namespace UL {

class IDeviceContext {
public:
    virtual ~IDeviceContext() = default;
    // Whether any part of the rectangle lies inside the surface's clipping.
    virtual bool RectVisible(const CRect& rect) const = 0;
    // Copies the size-sized rectangle of the image at source to destination.
    virtual void CopyImage(const GT::CBitmap& image, const CPoint& destination, const CSize& size,
                           const CPoint& source) = 0;
    // Draws with transparency: the destination is ANDed with the image's mask
    // rectangle (black where the frame is opaque, white elsewhere), then ORed
    // with its frame rectangle (black where transparent).
    virtual void MaskImage(const GT::CBitmap& image, const CPoint& destination, const CSize& size,
                           const CPoint& source, const CPoint& mask) = 0;
};

class ADrawInfo {
public:
    virtual ~ADrawInfo() = default;
    virtual bool IsVisible(const CRect& rect) const = 0;
    // The surface to draw on; may be null, which draws nothing.
    virtual IDeviceContext* GetDeviceContext() const = 0;
};

class CDrawInfo : public ADrawInfo {
public:
    // The clip list is not owned and may be null; the value is opaque.
    CDrawInfo(IDeviceContext* context, const std::vector<CRect>* clipRectangles, int value)
        : m_context(context), m_clipRectangles(clipRectangles), m_value(value) {}

    // With a clip list: whether the rectangle meets one of its rectangles;
    // without one: the device context's answer (false without a context).
    bool IsVisible(const CRect& rect) const override;
    IDeviceContext* GetDeviceContext() const override { return m_context; }
    int GetValue() const { return m_value; }

private:
    IDeviceContext* m_context;
    const std::vector<CRect>* m_clipRectangles;
    int m_value;
};

}  // namespace UL
