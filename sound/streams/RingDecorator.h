// A reading iterator that serves another reading iterator's samples through a
// ring buffer kept full by a filler thread. Its own reads touch only the
// ring's memory: the audio callback that pulls it never waits for the disk.
//
// Threads: the constructing thread builds it (including the first fill) and
// later destroys it; the filler thread reads the source; the pulling thread
// calls IsValid, Get and Next. The stream ends only when the source has ended
// and the ring has drained: while the filler is behind (a busy disk, a loaded
// machine) and the ring stands empty, the decorator delivers silent frames
// and picks up the source again, at a frame boundary, once the filler has
// written the next frame.
#pragma once

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstdint>

#include "sound/model/Enumerations.h"
#include "sound/streams/RingBuffer.h"
#include "sound/streams/RingBufferer.h"
#include "sound/streams/SampleCursor.h"
#include "sound/streams/SampleIterator.h"
#include "toolkit/Thread.h"

namespace SL {

class ISampleIteratorRingBufferingDecoratorMixin {
public:
    virtual ~ISampleIteratorRingBufferingDecoratorMixin() = default;
    // The ring's fill, or null when no ring could be made.
    virtual IRingSampleBufferMixin* GetRingBuffer() const = 0;
};

template <BitDepthCode N>
class CSampleIteratorRingBufferingDecorator : public ITypedInputSampleIterator<N>,
                                              public GT::IRunnable,
                                              public ISampleIteratorRingBufferingDecoratorMixin {
public:
    using Element = ElementTypeOf<N>;

    // The source must be a reading iterator of format N with at least one
    // channel; ringTime is the ring's length in seconds, priority the filler
    // thread's (0 normal, 5 time-critical). A source the ring cannot be made
    // for gives a decorator that is invalid at once.
    CSampleIteratorRingBufferingDecorator(boost::shared_ptr<ITypedInputSampleIterator<N>> source,
                                          double ringTime, int priority);
    ~CSampleIteratorRingBufferingDecorator() override;
    CSampleIteratorRingBufferingDecorator(const CSampleIteratorRingBufferingDecorator&) = delete;
    CSampleIteratorRingBufferingDecorator& operator=(const CSampleIteratorRingBufferingDecorator&) =
        delete;

    // False once the source has ended and the ring has drained.
    bool IsValid() const override { return FrameKind() != EFrame::kEnd; }
    void Next() override;
    // The ring's sample, or silence while the ring is starved.
    Element Get() const override {
        return FrameKind() == EFrame::kRing ? *m_reader : SilentSample();
    }
    const CSampleAttribute& GetAttribute() const override { return m_source->GetAttribute(); }
    bool IsGood() const override { return true; }
    std::int64_t ToSourcePosition(std::int64_t count) const override {
        return m_source->ToSourcePosition(count);
    }

    void Seek(std::int32_t) override {}
    std::int32_t GetPosition() const override { return GetPosition(0); }
    // The source's frame under the reader, plus the offset. Kept as a count of
    // the frames the reader has finished, so the answer never asks the source
    // while the filler thread moves it.
    std::int32_t GetPosition(std::int32_t offset) const override;

    void Run() override;
    IRingSampleBufferMixin* GetRingBuffer() const override { return m_ring; }

    // The filler, for tests and measurements.
    const CRingBufferer& GetFiller() const { return *m_fillerObject; }

    // Silent frames delivered while the ring was starved (for tests and
    // measurements; read it on the pulling thread or after the stream ended).
    std::int64_t GetSilentFrames() const { return m_silentFrames; }

private:
    // What the frame under the reader is: decided once, at the frame's first
    // sample, so that Get and Next agree and a frame the filler publishes in
    // the middle of a silent frame waits for the next frame boundary.
    enum class EFrame { kUndecided, kRing, kSilence, kEnd };
    EFrame FrameKind() const;
    static Element SilentSample();

    boost::shared_ptr<ITypedInputSampleIterator<N>> m_source;
    boost::shared_ptr<CRingBufferer> m_filler;
    // What Run reads on the filler thread: set before the thread starts.
    CRingBufferer* m_fillerObject;
    CSampleBufferInputIterator<N> m_reader;
    IRingSampleBufferMixin* m_ring = nullptr;
    // Source frame at construction and frames finished since; the reader's
    // sample within its frame is its own.
    std::int32_t m_startFrame = 0;
    std::atomic<std::int64_t> m_framesRead{0};
    int m_channels = 1;
    int m_sampleInFrame = 0;
    // Pulling thread only.
    mutable EFrame m_frame = EFrame::kUndecided;
    std::int64_t m_silentFrames = 0;
};

// The ring-buffering decorator for the source's own format; empty for an
// empty source, a format outside the seven, a source whose type does not
// match its format, channels <= 0 or a rate that is negative or not finite,
// and when no ring could be made or no filler thread started.
boost::shared_ptr<IInputSampleIterator> MakeRingBufferingDecorator(
    const boost::shared_ptr<IInputSampleIterator>& source, double ringTime, int priority);

#define KD_SL_RING_DECORATOR_EXTERN(code) \
    extern template class CSampleIteratorRingBufferingDecorator<code>;
KD_SL_RING_DECORATOR_EXTERN(INTEGER8S)
KD_SL_RING_DECORATOR_EXTERN(INTEGER8)
KD_SL_RING_DECORATOR_EXTERN(INTEGER16)
KD_SL_RING_DECORATOR_EXTERN(INTEGER24)
KD_SL_RING_DECORATOR_EXTERN(INTEGER32)
KD_SL_RING_DECORATOR_EXTERN(FLOAT32)
KD_SL_RING_DECORATOR_EXTERN(FLOAT64)
#undef KD_SL_RING_DECORATOR_EXTERN

}  // namespace SL
