// A fixed-size circular store of interleaved frames, written by one thread
// and read by another without a lock.
//
// The storage holds one frame more than the capacity: the frame just before
// the read position is never written, which keeps "full" apart from "empty".
// Cursors made by the ring wrap at the storage end and, as they step, publish
// the first byte of the frame they are in as the ring's read position (input
// cursors) or write position (output cursors). A frame is handed over only
// when the cursor steps past its last sample, so a partly written or partly
// read frame never changes hands.
//
// Each side stores only its own position (release) and loads the other's
// (acquire), so the bytes of a frame are visible before the position that
// hands the frame over. A position loaded from the other side is a lower
// bound of its true progress, which is always safe.
#pragma once

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <vector>

#include "sound/model/Enumerations.h"
#include "sound/model/SampleAttribute.h"
#include "sound/streams/SampleBuffer.h"
#include "sound/streams/SampleLocator.h"

namespace SL {

// The fill of a ring, reached from its ISampleBuffer by a dynamic cast.
class IRingSampleBufferMixin {
public:
    virtual ~IRingSampleBufferMixin() = default;
    virtual bool HasData() const = 0;
    virtual bool HasFreeSpace() const = 0;
    virtual int GetReadableFrames() const = 0;
    virtual int GetWritableFrames() const = 0;

protected:
    IRingSampleBufferMixin() = default;
};

// Where the wrapping incrementers publish: one of the ring's two positions.
using RingPosition = std::atomic<unsigned char*>;

// The geometry both wrapping incrementers share.
struct CRingGeometry {
    RingPosition* target = nullptr;  // the ring position this cursor publishes into
    unsigned char* begin = nullptr;  // storage begin
    unsigned char* end = nullptr;    // storage end
    int frameSize = 0;               // bytes
    int storageSize = 0;             // bytes
    int runningOffset = 0;           // bytes from the storage begin

    // Publishes the frame start that the running offset lies in.
    void Publish() const {
        target->store(begin + static_cast<std::ptrdiff_t>(frameSize) * (runningOffset / frameSize),
                      std::memory_order_release);
    }
};

// Visits every sample; wraps at the storage end.
template <int W>
class CLinearRingSampleIncrementer : public CLinearSampleIncrementer<W> {
public:
    explicit CLinearRingSampleIncrementer(const CRingGeometry& geometry) : m_ring(geometry) {}
    CLinearRingSampleIncrementer* Clone() const override {
        return new CLinearRingSampleIncrementer(*this);
    }
    int GetStartOffset() const override { return 0; }
    int Step() override {
        int step = W;
        m_ring.runningOffset += W;
        if (m_ring.runningOffset >= m_ring.storageSize) {
            m_ring.runningOffset -= m_ring.storageSize;
            step = W - m_ring.storageSize;
        }
        m_ring.Publish();
        return step;
    }

    const CRingGeometry& GetGeometry() const { return m_ring; }

private:
    CRingGeometry m_ring;
};

// Visits only the selected channels of every frame; wraps at the storage
// end. The running offset trails the locator by the selection's start
// offset, so it crosses a frame boundary exactly when the locator moves from
// the last selected channel of one frame to the first of the next.
template <int W>
class CRingSampleIncrementer : public CSampleIncrementer<W> {
public:
    CRingSampleIncrementer(int channels, const std::vector<int>& selection,
                           const CRingGeometry& geometry)
        : CSampleIncrementer<W>(channels, selection), m_ring(geometry) {}
    CRingSampleIncrementer* Clone() const override { return new CRingSampleIncrementer(*this); }
    int Step() override {
        int step = CSampleIncrementer<W>::Step();
        m_ring.runningOffset += step;
        if (m_ring.runningOffset >= m_ring.storageSize) {
            m_ring.runningOffset -= m_ring.storageSize;
            step -= m_ring.storageSize;
        }
        m_ring.Publish();
        return step;
    }

    const CRingGeometry& GetGeometry() const { return m_ring; }

private:
    CRingGeometry m_ring;
};

template <BitDepthCode N>
class CRingSampleBuffer : public ITypedSampleBuffer<N>,
                          public std::vector<unsigned char>,
                          public IRingSampleBufferMixin {
    using Base = ITypedSampleBuffer<N>;

public:
    using typename Base::InputIterator;
    using typename Base::OutputIterator;
    using typename Base::Selection;
    static constexpr int W = Base::W;

    // Throws std::invalid_argument for channels <= 0, a negative capacity or
    // a storage beyond the reach of int byte offsets.
    CRingSampleBuffer(int channels, int capacity, int byteOrder);
    ~CRingSampleBuffer() override;

    CRingSampleBuffer(const CRingSampleBuffer&) = delete;
    CRingSampleBuffer& operator=(const CRingSampleBuffer&) = delete;

    const CSampleAttribute& GetAttribute() const override { return m_attribute; }
    bool HasDirectAccess() const override { return false; }
    unsigned char* GetData() override { return nullptr; }
    unsigned char* GetDataEnd() override { return nullptr; }
    unsigned char* GetFrameData(int) override { return nullptr; }

    InputIterator BeginInput(const Selection* selection) override;
    InputIterator BeginInput() override { return BeginInput(nullptr); }
    InputIterator EndInput(const Selection* selection) override;
    InputIterator EndInput() override { return EndInput(nullptr); }
    InputIterator InputAt(const Selection* selection, int frame) override;
    InputIterator InputAt(int frame) override { return InputAt(nullptr, frame); }
    OutputIterator BeginOutput(const Selection* selection) override;
    OutputIterator BeginOutput() override { return BeginOutput(nullptr); }
    OutputIterator EndOutput(const Selection* selection) override;
    OutputIterator EndOutput() override { return EndOutput(nullptr); }
    OutputIterator OutputAt(const Selection* selection, int frame) override;
    OutputIterator OutputAt(int frame) override { return OutputAt(nullptr, frame); }

    bool HasData() const override;
    bool HasFreeSpace() const override;
    int GetReadableFrames() const override;
    int GetWritableFrames() const override;

    // Byte addresses inside the storage.
    unsigned char* GetInputPosition(int frame) const;
    unsigned char* GetOutputPosition(int frame) const;
    unsigned char* GetReadPosition() const { return m_read.load(std::memory_order_acquire); }
    unsigned char* GetWritePosition() const { return m_write.load(std::memory_order_acquire); }
    unsigned char* GetStorageBegin() { return data(); }
    int GetFrameSize() const { return m_frameSize; }
    int GetStorageSize() const { return static_cast<int>(size()); }

private:
    std::uint64_t ReadableBytes() const;
    std::uint64_t WritableBytes() const;
    unsigned char* OneFrameBeforeRead() const;
    unsigned char* Wrap(const unsigned char* from, std::int64_t bytes) const;
    boost::shared_ptr<ISampleIncrementer<W>> MakeIncrementer(RingPosition& target,
                                                             const Selection* selection);
    InputIterator MakeRingInputIterator(unsigned char* position, const Selection* selection);
    OutputIterator MakeRingOutputIterator(unsigned char* position, const Selection* selection);

    CSampleAttribute m_attribute;
    int m_frameSize;
    RingPosition m_read;
    RingPosition m_write;
};

// Makes rings of the factory attribute's format and channel count with
// GetBufferFrames() frames of capacity, little-endian.
class CRingSampleBufferFactory : public ASampleBufferFactory {
public:
    // Empty for a format outside the seven stream formats, for channels <= 0,
    // for a rate that is negative or not finite, and for a ring whose storage
    // would not fit int byte offsets or cannot be allocated. A rate of 0 gives
    // a ring of capacity 0, which is empty and full at once.
    boost::shared_ptr<ISampleBuffer> Create() override;
};

#define KD_SL_RING_EXTERN(code) extern template class CRingSampleBuffer<code>;
KD_SL_RING_EXTERN(INTEGER8S)
KD_SL_RING_EXTERN(INTEGER8)
KD_SL_RING_EXTERN(INTEGER16)
KD_SL_RING_EXTERN(INTEGER24)
KD_SL_RING_EXTERN(INTEGER32)
KD_SL_RING_EXTERN(FLOAT32)
KD_SL_RING_EXTERN(FLOAT64)
#undef KD_SL_RING_EXTERN

}  // namespace SL
