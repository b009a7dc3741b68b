// State bitmaps: one picture file holding a strip of equally sized frames
// (the states of a widget), optionally followed by a mask strip of the same
// layout, drawn one frame at a time with or without transparency.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "toolkit/Bitmap.h"
#include "ui/core/DrawInfo.h"
#include "ui/core/Geometry.h"

namespace UL {

class AStateBitmap {
public:
    // name: the file's base name (no folder, no extension). horizontal: frames
    // side by side from the left, else stacked from the top. hasMask: a mask
    // strip follows the frames (below a horizontal strip, right of a vertical
    // one).
    AStateBitmap(const std::string& name, int frameCount, bool horizontal, bool hasMask)
        : m_name(name), m_frameCount(frameCount), m_horizontal(horizontal), m_hasMask(hasMask) {}
    virtual ~AStateBitmap() = default;

    // Loads folder + name + ".bmp"; false when it cannot, the frame size then
    // staying 0.
    virtual bool Load(const std::string& folder) = 0;
    // Releases the picture; it may be loaded again.
    virtual void Free() = 0;
    virtual CSize GetBitmapSize() const = 0;
    // Copies size pixels from source to destination; with a mask point other
    // than (0, 0), through the mask at that point.
    virtual void Blit(const ADrawInfo& drawInfo, const CPoint& destination, const CSize& size,
                      const CPoint& source, const CPoint& mask) = 0;
    // Draws frame n with its top left at the destination.
    virtual void DrawState(const ADrawInfo& drawInfo, const CPoint& destination, int frame);

    int GetFrameWidth() const { return m_frameWidth; }
    int GetFrameHeight() const { return m_frameHeight; }
    CSize GetFrameSize() const { return CSize(m_frameWidth, m_frameHeight); }
    const std::string& GetName() const { return m_name; }
    int GetFrameCount() const { return m_frameCount; }
    bool IsHorizontal() const { return m_horizontal; }
    bool HasMask() const { return m_hasMask; }

protected:
    // The frame size of a picture of this size (integer division; 0 for a
    // frame count below 1).
    void SetFrameSizeFromBitmap(const CSize& bitmapSize);

private:
    int m_frameWidth = 0;
    int m_frameHeight = 0;
    std::string m_name;
    int m_frameCount;
    bool m_horizontal;
    bool m_hasMask;
};

// A state bitmap read with the program's own BMP loader.
class CStateBitmap : public AStateBitmap {
public:
    using AStateBitmap::AStateBitmap;

    bool Load(const std::string& folder) override;
    void Free() override;
    CSize GetBitmapSize() const override;
    // Draws on the draw information's device context; nothing without one or
    // before the picture has loaded.
    void Blit(const ADrawInfo& drawInfo, const CPoint& destination, const CSize& size,
              const CPoint& source, const CPoint& mask) override;

    const GT::CBitmap& GetBitmap() const { return m_bitmap; }
    const GT::CPalette& GetPalette() const { return m_palette; }

private:
    GT::CBitmap m_bitmap;
    GT::CPalette m_palette;
    CSize m_bitmapSize;
};

class IStateBitmapFactory {
public:
    virtual boost::shared_ptr<CStateBitmap> Create(const std::string& name, int frameCount,
                                                   bool horizontal, bool hasMask) = 0;
    // The folder the pictures are loaded from, ending in '/'.
    virtual std::string GetFolder() const = 0;

protected:
    ~IStateBitmapFactory() = default;
};

class CStateBitmapFactory : public IStateBitmapFactory {
public:
    // The folder must end in '/' (the program passes its folder + "/Bitmap/").
    explicit CStateBitmapFactory(const std::string& folder) : m_folder(folder) {}
    virtual ~CStateBitmapFactory() = default;

    boost::shared_ptr<CStateBitmap> Create(const std::string& name, int frameCount, bool horizontal,
                                           bool hasMask) override;
    std::string GetFolder() const override { return m_folder; }

private:
    std::string m_folder;
};

}  // namespace UL
