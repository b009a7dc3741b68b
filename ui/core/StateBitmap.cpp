/*
 * Cuts one loaded picture into equal frames and draws a chosen one, through a mask when the
 * picture holds one. Load reads the file and derives the frame size from the picture's size;
 * DrawState turns a frame number into source and mask points and passes them to the virtual Blit.
 * Until a load succeeds the frame size is 0, and Blit then draws nothing.
 */
#include "ui/core/StateBitmap.h"

#include <boost/make_shared.hpp>

namespace UL {

void AStateBitmap::SetFrameSizeFromBitmap(const CSize& bitmapSize) {
    if (m_frameCount < 1) {
        m_frameWidth = m_frameHeight = 0;
        return;
    }
    if (m_horizontal) {
        m_frameWidth = bitmapSize.cx / m_frameCount;
        // The mask takes half of the picture across the strip: 64x32 with 4 frames and a mask
        // gives frames of 16x16.
        m_frameHeight = m_hasMask ? bitmapSize.cy / 2 : bitmapSize.cy;
    } else {
        m_frameHeight = bitmapSize.cy / m_frameCount;
        m_frameWidth = m_hasMask ? bitmapSize.cx / 2 : bitmapSize.cx;
    }
}

void AStateBitmap::DrawState(const ADrawInfo& drawInfo, const CPoint& destination, int frame) {
    CPoint source;
    CPoint mask;
    if (m_horizontal) {
        source = CPoint(frame * m_frameWidth, 0);
        if (m_hasMask)
            mask = CPoint(frame * m_frameWidth, m_frameHeight);
    } else {
        source = CPoint(0, frame * m_frameHeight);
        if (m_hasMask)
            mask = CPoint(m_frameWidth, frame * m_frameHeight);
    }
    Blit(drawInfo, destination, GetFrameSize(), source, mask);
}

bool CStateBitmap::Load(const std::string& folder) {
    GT::CBitmapLoader loader;
    if (!loader.Load(folder + GetName() + ".bmp", m_bitmap, m_palette) || m_bitmap.IsEmpty()) {
        Free();
        // Free leaves the sizes alone, so a failed reload must clear them here.
        m_bitmapSize = CSize();
        SetFrameSizeFromBitmap(m_bitmapSize);
        return false;
    }
    m_bitmapSize = CSize(m_bitmap.GetWidth(), m_bitmap.GetHeight());
    SetFrameSizeFromBitmap(m_bitmapSize);
    return true;
}

void CStateBitmap::Free() {
    m_bitmap.Clear();
    m_palette.Clear();
}

CSize CStateBitmap::GetBitmapSize() const {
    return m_bitmapSize;
}

void CStateBitmap::Blit(const ADrawInfo& drawInfo, const CPoint& destination, const CSize& size,
                        const CPoint& source, const CPoint& mask) {
    IDeviceContext* context = drawInfo.GetDeviceContext();
    if (!context || m_bitmap.IsEmpty() || size.cx <= 0 || size.cy <= 0)
        return;
    // DrawState's mask points cannot be mistaken for no mask: each is offset by the frame's height
    // or width, which is positive here.
    if (mask == CPoint(0, 0))
        context->CopyImage(m_bitmap, destination, size, source);
    else
        context->MaskImage(m_bitmap, destination, size, source, mask);
}

boost::shared_ptr<CStateBitmap> CStateBitmapFactory::Create(const std::string& name, int frameCount,
                                                            bool horizontal, bool hasMask) {
    return boost::make_shared<CStateBitmap>(name, frameCount, horizontal, hasMask);
}

}  // namespace UL
