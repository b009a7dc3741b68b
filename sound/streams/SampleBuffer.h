// Sample buffers: blocks of interleaved frames of one sample format, read and
// written through typed value cursors (SampleCursor.h).
//
//   ISampleBuffer          format-independent queries
//   ITypedSampleBuffer<N>  the twelve cursor makers of format N, peak levels
//   ASampleBuffer<N>       buffers addressed by byte offset; builds every
//                          cursor from the offsets and the locator that each
//                          kind of buffer supplies (memory, file, referential)
//   CSampleBuffer<N>       bytes in memory the buffer owns
//
// A selection is a pointer to channel indices (ascending, each below the
// channel count); a null pointer means all channels.
#pragma once

#include <boost/shared_ptr.hpp>

#include <vector>

#include "sound/model/Enumerations.h"
#include "sound/model/SampleAttribute.h"
#include "sound/streams/SampleCursor.h"
#include "sound/streams/SampleLocator.h"

namespace SL {

class ISampleBuffer {
public:
    virtual ~ISampleBuffer() = default;
    // Format, byte order, sample rate, channel count and frame count.
    virtual const CSampleAttribute& GetAttribute() const = 0;
    // True when the samples lie in addressable memory.
    virtual bool HasDirectAccess() const = 0;
    // First byte of sample data; null without direct access (or no data).
    virtual unsigned char* GetData() = 0;
    // One past the last byte; null without direct access.
    virtual unsigned char* GetDataEnd() = 0;
    // First byte of that frame; null without direct access.
    virtual unsigned char* GetFrameData(int frame) = 0;
    // One peak magnitude per channel, in the format's own units (INTEGER8: the
    // stored value 0-255, so silence reads 128). On a ring buffer the walk
    // consumes every readable frame.
    virtual std::vector<double> GetPeakLevels() = 0;

protected:
    ISampleBuffer() = default;
    ISampleBuffer(const ISampleBuffer&) = default;
    ISampleBuffer& operator=(const ISampleBuffer&) = default;
};

template <BitDepthCode N>
class ITypedSampleBuffer : public ISampleBuffer {
public:
    using Element = ElementTypeOf<N>;
    using Selection = std::vector<int>;
    using InputIterator = CSampleBufferInputIterator<N>;
    using OutputIterator = CSampleBufferOutputIterator<N>;
    static constexpr BitDepthCode Format = N;
    static constexpr int W = CBitDepthTraits<N>::BYTES;

    ~ITypedSampleBuffer() override = default;

    // Walks BeginInput() to EndInput(), testing the end only between frames.
    std::vector<double> GetPeakLevels() override;

    virtual InputIterator BeginInput(const Selection* selection) = 0;
    virtual InputIterator BeginInput() = 0;
    virtual InputIterator EndInput(const Selection* selection) = 0;
    virtual InputIterator EndInput() = 0;
    virtual InputIterator InputAt(const Selection* selection, int frame) = 0;
    virtual InputIterator InputAt(int frame) = 0;
    virtual OutputIterator BeginOutput(const Selection* selection) = 0;
    virtual OutputIterator BeginOutput() = 0;
    virtual OutputIterator EndOutput(const Selection* selection) = 0;
    virtual OutputIterator EndOutput() = 0;
    virtual OutputIterator OutputAt(const Selection* selection, int frame) = 0;
    virtual OutputIterator OutputAt(int frame) = 0;
};

template <BitDepthCode N>
class ASampleBuffer : public ITypedSampleBuffer<N> {
    using Base = ITypedSampleBuffer<N>;

public:
    using typename Base::InputIterator;
    using typename Base::OutputIterator;
    using typename Base::Selection;
    static constexpr int W = Base::W;

    ~ASampleBuffer() override = default;

    const CSampleAttribute& GetAttribute() const override { return m_attribute; }

    InputIterator BeginInput(const Selection* selection) override;
    InputIterator BeginInput() override;
    InputIterator EndInput(const Selection* selection) override;
    InputIterator EndInput() override;
    InputIterator InputAt(const Selection* selection, int frame) override;
    InputIterator InputAt(int frame) override;
    OutputIterator BeginOutput(const Selection* selection) override;
    OutputIterator BeginOutput() override;
    OutputIterator EndOutput(const Selection* selection) override;
    OutputIterator EndOutput() override;
    OutputIterator OutputAt(const Selection* selection, int frame) override;
    OutputIterator OutputAt(int frame) override;

    // Cursor at a byte offset. A selection is used when its size differs from
    // the channel count; a null selection, or one as long as the channel count
    // (in any order), gives the plain cursor over all samples. A selection
    // that is empty, not strictly ascending or names a channel the buffer does
    // not have would walk outside the frames: it too gives the plain cursor.
    virtual InputIterator MakeInputIterator(int byteOffset, const Selection* selection);
    virtual OutputIterator MakeOutputIterator(int byteOffset, const Selection* selection);
    // Byte offset of frame 0, one past the last byte, their difference.
    virtual int GetBeginOffset() const = 0;
    virtual int GetEndOffset() const = 0;
    virtual int GetByteSize() const = 0;
    // A new locator at that byte offset.
    virtual boost::shared_ptr<ISampleLocator> MakeLocator(int byteOffset) = 0;

    // Where the end cursors stand: after the last whole frame. Data whose size
    // is not a whole number of frames would otherwise never meet the end
    // cursor of a frame-by-frame walk.
    int GetWholeFramesEndOffset() const;

protected:
    explicit ASampleBuffer(const CSampleAttribute& attribute) : m_attribute(attribute) {}
    ASampleBuffer(const ASampleBuffer&) = default;
    ASampleBuffer& operator=(const ASampleBuffer&) = default;

    // Frame start in bytes, computed without int overflow.
    int FrameOffset(int frame) const;
    boost::shared_ptr<ISampleIncrementer<W>> MakeIncrementer(const Selection* selection) const;

    CSampleAttribute m_attribute;
};

// Bytes in memory the buffer owns: exactly FramesToBytes(frames) of the
// attribute given at construction, zero-filled; the size never changes, so
// cursors stay valid as long as the buffer lives. The byte vector is part of
// the contract: the converter reads file data straight into it.
template <BitDepthCode N>
class CSampleBuffer : public ASampleBuffer<N>, public std::vector<unsigned char> {
public:
    // Throws std::length_error when the size cannot be addressed by int byte
    // offsets (or the attribute is negative).
    explicit CSampleBuffer(const CSampleAttribute& attribute);
    ~CSampleBuffer() override = default;

    bool HasDirectAccess() const override { return true; }
    unsigned char* GetData() override { return empty() ? nullptr : data(); }
    unsigned char* GetDataEnd() override;
    unsigned char* GetFrameData(int frame) override;

    int GetBeginOffset() const override { return 0; }
    int GetEndOffset() const override { return static_cast<int>(size()); }
    int GetByteSize() const override { return static_cast<int>(size()); }
    boost::shared_ptr<ISampleLocator> MakeLocator(int byteOffset) override;
};

// Base of the factories of ring and referential buffers: the attribute of the
// buffers to make and the rule that turns a buffer time into frames.
class ASampleBufferFactory {
public:
    ASampleBufferFactory() = default;
    virtual ~ASampleBufferFactory() = default;

    virtual boost::shared_ptr<ISampleBuffer> Create() = 0;

    const CSampleAttribute& GetAttribute() const { return m_attribute; }
    CSampleAttribute& GetAttribute() { return m_attribute; }
    void SetAttribute(const CSampleAttribute& attribute) { m_attribute = attribute; }

    void SetBufferTime(double seconds) {
        m_bufferTime = seconds;
        m_bufferTimeSet = true;
    }
    double GetBufferTime() const { return m_bufferTime; }
    bool IsBufferTimeSet() const { return m_bufferTimeSet; }
    int GetMinimumFrameCount() const { return m_minimumFrames; }
    int GetDefaultFrameCount() const { return m_defaultFrames; }

    // No time set: max(minimum, default) = 2048. Time set: rate x max(minimum /
    // rate, time), rounded half away from zero and saturated to int; 0 at rate 0.
    int GetBufferFrames() const;

private:
    CSampleAttribute m_attribute;
    int m_minimumFrames = 128;
    int m_defaultFrames = 2048;
    double m_bufferTime = 0.0;
    bool m_bufferTimeSet = false;
};

#define KD_SL_BUFFER_EXTERN(code)                   \
    extern template class ITypedSampleBuffer<code>; \
    extern template class ASampleBuffer<code>;      \
    extern template class CSampleBuffer<code>;
KD_SL_BUFFER_EXTERN(INTEGER8S)
KD_SL_BUFFER_EXTERN(INTEGER8)
KD_SL_BUFFER_EXTERN(INTEGER16)
KD_SL_BUFFER_EXTERN(INTEGER24)
KD_SL_BUFFER_EXTERN(INTEGER32)
KD_SL_BUFFER_EXTERN(FLOAT32)
KD_SL_BUFFER_EXTERN(FLOAT64)
#undef KD_SL_BUFFER_EXTERN

}  // namespace SL
