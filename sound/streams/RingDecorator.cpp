/*
 * Feeds a pulling thread from a ring that a filler thread tops up from the source. Construction
 * starts the filler, has it make and first fill the ring, then sets a reader at the ring's start.
 * From then on one decision per frame, cached until Next has stepped through that frame, settles
 * whether the samples come from the ring, are silence, or mark the end. The factory function at
 * the bottom picks the template instance for the source's format.
 */
#include "sound/streams/RingDecorator.h"

#include <boost/pointer_cast.hpp>

#include <cmath>
#include <typeinfo>

#include "sound/streams/SampleConversion.h"
#include "sound/streams/SampleFormat.h"

namespace SL {

template <BitDepthCode N>
CSampleIteratorRingBufferingDecorator<N>::CSampleIteratorRingBufferingDecorator(
    boost::shared_ptr<ITypedInputSampleIterator<N>> source, double ringTime, int priority)
    : m_source(source), m_filler(new CRingBufferer()), m_fillerObject(m_filler.get()) {
    // Must be read before SetSource, whose first fill already moves the source ahead of the
    // reader.
    m_startFrame = m_source->GetPosition();
    m_channels = m_source->GetAttribute().GetChannels();
    m_filler->SetBufferTime(ringTime);
    // The result can be ignored: after a refused thread SetSource makes no ring, and the check
    // below catches that.
    m_filler->Start(this, priority);
    m_filler->SetSource(m_source);
    const boost::shared_ptr<ISampleBuffer>& ring = m_filler->GetRing();
    if (!ring)
        return;
    ITypedSampleBuffer<N>& typed = dynamic_cast<ITypedSampleBuffer<N>&>(*ring);
    m_reader = typed.BeginInput();
    m_ring = &dynamic_cast<IRingSampleBufferMixin&>(*ring);
}

template <BitDepthCode N>
CSampleIteratorRingBufferingDecorator<N>::~CSampleIteratorRingBufferingDecorator() {
    // Stop and join the filler while this object, whose Run the thread is
    // executing, is still whole; only then does the reader let go of the ring.
    m_ring = nullptr;
    // Run goes through m_fillerObject, so the thread never reads this pointer while it is being
    // reset.
    m_filler.reset();
}

template <BitDepthCode N>
typename CSampleIteratorRingBufferingDecorator<N>::EFrame
CSampleIteratorRingBufferingDecorator<N>::FrameKind() const {
    if (m_frame != EFrame::kUndecided)
        return m_frame;
    if (m_ring == nullptr) {
        m_frame = EFrame::kEnd;
    } else {
        // The end first: once it is seen, the ring holds every frame the
        // source gave, so an empty ring then is the end and not starvation.
        const bool ended = m_fillerObject->IsSourceEnded();
        if (m_ring->HasData()) {
            // The ring hands over whole frames only, so this one check covers the frame's
            // remaining samples too.
            m_frame = EFrame::kRing;
        } else {
            m_frame = ended ? EFrame::kEnd : EFrame::kSilence;
        }
    }
    return m_frame;
}

template <BitDepthCode N>
typename CSampleIteratorRingBufferingDecorator<N>::Element
CSampleIteratorRingBufferingDecorator<N>::SilentSample() {
    if constexpr (N == FLOAT32 || N == FLOAT64) {
        return Element(0);
    } else {
        return CIntegerSampleScale<N>::ZERO;
    }
}

template <BitDepthCode N>
void CSampleIteratorRingBufferingDecorator<N>::Next() {
    const EFrame frame = FrameKind();
    // The end is never reset to undecided, so it is final.
    if (frame == EFrame::kEnd)
        return;
    // During silence the reader stays put, so no source frame is skipped. Stepping past a frame's
    // last sample gives its space back to the filler.
    if (frame == EFrame::kRing)
        ++m_reader;
    // With 2 channels the first call leaves 1 and returns; the second reaches 2 and closes the
    // frame.
    if (++m_sampleInFrame < m_channels)
        return;
    m_sampleInFrame = 0;
    m_frame = EFrame::kUndecided;
    if (frame == EFrame::kRing) {
        // Silent frames are left out, so the position stands still while the ring is starved.
        m_framesRead.fetch_add(1, std::memory_order_relaxed);
    } else {
        ++m_silentFrames;
    }
}

template <BitDepthCode N>
std::int32_t CSampleIteratorRingBufferingDecorator<N>::GetPosition(std::int32_t offset) const {
    // Start frame 1000, 250 frames read and offset 10 give 1260.
    const std::int64_t frame = m_startFrame + m_framesRead.load(std::memory_order_relaxed) + offset;
    return static_cast<std::int32_t>(frame);
}

template <BitDepthCode N>
void CSampleIteratorRingBufferingDecorator<N>::Run() {
    m_fillerObject->Run();
}

boost::shared_ptr<IInputSampleIterator> MakeRingBufferingDecorator(
    const boost::shared_ptr<IInputSampleIterator>& source, double ringTime, int priority) {
    boost::shared_ptr<IInputSampleIterator> decorator;
    if (!source)
        return decorator;
    const CSampleAttribute& attribute = source->GetAttribute();
    const double rate = attribute.GetSampleRate();
    // A rate of 0 passes: its ring has no capacity, so the decorator exists but ends at once.
    if (attribute.GetChannels() <= 0 || !std::isfinite(rate) || rate < 0.0)
        return decorator;
    DispatchSampleFormat(attribute.GetBitDepth().GetCode(), [&](auto code) {
        constexpr BitDepthCode C = decltype(code)::value;
        auto typed = boost::dynamic_pointer_cast<ITypedInputSampleIterator<C>>(source);
        if (!typed)
            return;
        boost::shared_ptr<CSampleIteratorRingBufferingDecorator<C>> ring(
            new CSampleIteratorRingBufferingDecorator<C>(typed, ringTime, priority));
        // Without a ring (no filler thread, no memory for it) the chain could
        // only end at once, which would pass for a played sample.
        if (ring->GetRingBuffer())
            decorator = ring;
    });
    return decorator;
}

// The member bodies are visible only here, so each format declared extern in the header needs its
// instance below.
template class CSampleIteratorRingBufferingDecorator<INTEGER8S>;
template class CSampleIteratorRingBufferingDecorator<INTEGER8>;
template class CSampleIteratorRingBufferingDecorator<INTEGER16>;
template class CSampleIteratorRingBufferingDecorator<INTEGER24>;
template class CSampleIteratorRingBufferingDecorator<INTEGER32>;
template class CSampleIteratorRingBufferingDecorator<FLOAT32>;
template class CSampleIteratorRingBufferingDecorator<FLOAT64>;

}  // namespace SL
