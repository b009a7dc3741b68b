/*
 * Computes byte offsets for interleaved sample frames, turns them into reading and writing
 * cursors, and walks those cursors to measure channel peaks. The cursor makers pick an offset
 * (begin, whole-frame end or a given frame) and hand it with the selection to MakeInputIterator or
 * MakeOutputIterator, which join an incrementer, a locator and the attribute's byte order.
 * Subclasses supply the begin and end offsets and the locator, so the arithmetic here doesn't
 * depend on where the bytes lie. The in-memory buffer checks its size before allocating, which
 * keeps its end offset within int.
 */
#include "sound/streams/SampleBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "toolkit/Numbers.h"

namespace SL {

namespace {

template <BitDepthCode N>
double Magnitude(ElementTypeOf<N> value) {
    // Converting to double first lets the most negative code through: a 16-bit -32768 gives 32768,
    // which its own type cannot hold.
    return std::fabs(static_cast<double>(value));
}

// Unsigned 8-bit samples report the stored value itself (silence is 128).
template <>
double Magnitude<INTEGER8>(unsigned char value) {
    return static_cast<double>(value);
}

// Runs while the constructor initialises its base classes, so a bad attribute throws before any
// sample bytes are allocated.
std::size_t CheckedByteSize(const CSampleAttribute& attribute, int bytesPerSample) {
    const std::int64_t channels = attribute.GetChannels();
    const std::int64_t frames = attribute.GetFrames();
    // Tested before multiplying, because two negative factors would give a positive size and pass
    // the upper limit.
    if (channels < 0 || frames < 0)
        throw std::length_error("sample buffer: negative size");
    const std::int64_t bytes = bytesPerSample * channels * frames;  // both below 2^31: no overflow
    // Two channels of 4-byte samples reach 2147483648 bytes at 268435456 frames, one more than int
    // can hold, and throw.
    if (bytes > std::numeric_limits<int>::max())
        throw std::length_error("sample buffer: too large");
    return static_cast<std::size_t>(bytes);
}

}  // namespace

// ---------------------------------------------------------------------------
// ITypedSampleBuffer

template <BitDepthCode N>
std::vector<double> ITypedSampleBuffer<N>::GetPeakLevels() {
    const int channels = this->GetAttribute().GetChannels();
    std::vector<double> result(static_cast<std::size_t>(std::max(channels, 0)), 0.0);
    InputIterator c = BeginInput();
    const InputIterator e = EndInput();
    if (channels <= 0)
        return result;  // no sample to step over: the walk could never move
    // The end cursor stands on a frame boundary, so stepping once per channel lands exactly on it
    // and the inner loop needs no end test.
    while (c != e) {
        for (int k = 0; k < channels; ++k) {
            const double magnitude = Magnitude<N>(*c);
            ++c;
            // A NaN sample compares false and leaves the peak as it was; a channel holding only
            // NaNs reports 0.
            if (magnitude > result[k])
                result[k] = magnitude;
        }
    }
    return result;
}

// ---------------------------------------------------------------------------
// ASampleBuffer

template <BitDepthCode N>
int ASampleBuffer<N>::FrameOffset(int frame) const {
    // Frame 10 of a 16-bit stereo buffer starts 2 * 2 * 10 = 40 bytes after the begin offset. The
    // frame number is not checked against the frame count.
    const std::int64_t bytes =
        static_cast<std::int64_t>(W) * m_attribute.GetChannels() * static_cast<std::int64_t>(frame);
    return static_cast<int>(GetBeginOffset() + bytes);
}

template <BitDepthCode N>
int ASampleBuffer<N>::GetWholeFramesEndOffset() const {
    const std::int64_t begin = GetBeginOffset();
    const std::int64_t size = static_cast<std::int64_t>(GetEndOffset()) - begin;
    const std::int64_t frameBytes = static_cast<std::int64_t>(W) * m_attribute.GetChannels();
    // Zero channels would divide by zero below; returning the begin offset makes the walk empty
    // instead.
    if (frameBytes <= 0 || size <= 0)
        return static_cast<int>(begin);
    // The integer division drops a trailing partial frame: 10 bytes of 16-bit stereo from offset 0
    // hold 10 / 4 = 2 frames, so the end is 8.
    return static_cast<int>(begin + size / frameBytes * frameBytes);
}

template <BitDepthCode N>
boost::shared_ptr<ISampleIncrementer<ASampleBuffer<N>::W>> ASampleBuffer<N>::MakeIncrementer(
    const Selection* selection) const {
    const int channels = m_attribute.GetChannels();
    // The null test must come first, as the others dereference the pointer. A strictly ascending
    // selection as long as the channel count can only name all channels in order, so the linear
    // incrementer visits the same samples.
    if (selection != nullptr && static_cast<int>(selection->size()) != channels &&
        IsUsableSelection(*selection, channels)) {
        return boost::shared_ptr<ISampleIncrementer<W>>(
            new CSampleIncrementer<W>(channels, *selection));
    }
    return boost::shared_ptr<ISampleIncrementer<W>>(new CLinearSampleIncrementer<W>());
}

template <BitDepthCode N>
typename ASampleBuffer<N>::InputIterator ASampleBuffer<N>::MakeInputIterator(
    int byteOffset, const Selection* selection) {
    // Made afresh for each cursor, because stepping an incrementer may change its state and two
    // walks must not share it.
    auto incrementer = MakeIncrementer(selection);
    return InputIterator(m_attribute.GetEndianness(), MakeLocator(byteOffset), incrementer);
}

template <BitDepthCode N>
typename ASampleBuffer<N>::OutputIterator ASampleBuffer<N>::MakeOutputIterator(
    int byteOffset, const Selection* selection) {
    auto incrementer = MakeIncrementer(selection);
    return OutputIterator(m_attribute.GetEndianness(), MakeLocator(byteOffset), incrementer);
}

template <BitDepthCode N>
typename ASampleBuffer<N>::InputIterator ASampleBuffer<N>::BeginInput(const Selection* selection) {
    return MakeInputIterator(GetBeginOffset(), selection);
}
template <BitDepthCode N>
typename ASampleBuffer<N>::InputIterator ASampleBuffer<N>::BeginInput() {
    return MakeInputIterator(GetBeginOffset(), nullptr);
}
template <BitDepthCode N>
typename ASampleBuffer<N>::InputIterator ASampleBuffer<N>::EndInput(const Selection* selection) {
    // Pass the selection given to BeginInput: the cursor constructor shifts both ends by the
    // incrementer's start offset, and they meet only when that shift is equal.
    return MakeInputIterator(GetWholeFramesEndOffset(), selection);
}
template <BitDepthCode N>
typename ASampleBuffer<N>::InputIterator ASampleBuffer<N>::EndInput() {
    return MakeInputIterator(GetWholeFramesEndOffset(), nullptr);
}
template <BitDepthCode N>
typename ASampleBuffer<N>::InputIterator ASampleBuffer<N>::InputAt(const Selection* selection,
                                                                   int frame) {
    return MakeInputIterator(FrameOffset(frame), selection);
}
template <BitDepthCode N>
typename ASampleBuffer<N>::InputIterator ASampleBuffer<N>::InputAt(int frame) {
    return MakeInputIterator(FrameOffset(frame), nullptr);
}
template <BitDepthCode N>
typename ASampleBuffer<N>::OutputIterator ASampleBuffer<N>::BeginOutput(
    const Selection* selection) {
    return MakeOutputIterator(GetBeginOffset(), selection);
}
template <BitDepthCode N>
typename ASampleBuffer<N>::OutputIterator ASampleBuffer<N>::BeginOutput() {
    return MakeOutputIterator(GetBeginOffset(), nullptr);
}
template <BitDepthCode N>
typename ASampleBuffer<N>::OutputIterator ASampleBuffer<N>::EndOutput(const Selection* selection) {
    return MakeOutputIterator(GetWholeFramesEndOffset(), selection);
}
template <BitDepthCode N>
typename ASampleBuffer<N>::OutputIterator ASampleBuffer<N>::EndOutput() {
    return MakeOutputIterator(GetWholeFramesEndOffset(), nullptr);
}
template <BitDepthCode N>
typename ASampleBuffer<N>::OutputIterator ASampleBuffer<N>::OutputAt(const Selection* selection,
                                                                     int frame) {
    return MakeOutputIterator(FrameOffset(frame), selection);
}
template <BitDepthCode N>
typename ASampleBuffer<N>::OutputIterator ASampleBuffer<N>::OutputAt(int frame) {
    return MakeOutputIterator(FrameOffset(frame), nullptr);
}

// ---------------------------------------------------------------------------
// CSampleBuffer

template <BitDepthCode N>
CSampleBuffer<N>::CSampleBuffer(const CSampleAttribute& attribute)
    : ASampleBuffer<N>(attribute),
      std::vector<unsigned char>(CheckedByteSize(attribute, ASampleBuffer<N>::W), 0) {}

template <BitDepthCode N>
unsigned char* CSampleBuffer<N>::GetDataEnd() {
    return empty() ? nullptr : data() + size();
}

template <BitDepthCode N>
unsigned char* CSampleBuffer<N>::GetFrameData(int frame) {
    // The frame count itself is a usable argument and gives the same address as GetDataEnd; larger
    // or negative frames are not caught.
    return empty() ? nullptr : data() + this->FrameOffset(frame);
}

template <BitDepthCode N>
boost::shared_ptr<ISampleLocator> CSampleBuffer<N>::MakeLocator(int byteOffset) {
    boost::shared_ptr<ISampleLocator> locator(new CByteSampleLocator(GetData()));
    // In an empty buffer the begin and end offsets are both 0, so the null data pointer is not
    // moved.
    locator->Advance(byteOffset);
    return locator;
}

// ---------------------------------------------------------------------------
// ASampleBufferFactory

int ASampleBufferFactory::GetBufferFrames() const {
    if (!m_bufferTimeSet)
        return std::max(m_minimumFrames, m_defaultFrames);
    const double rate = m_attribute.GetSampleRate();
    // A rate that is not a finite positive number has no frames to offer; left
    // to the rounding rule, NaN would saturate to the largest int.
    if (!(rate > 0.0) || !std::isfinite(rate))
        return 0;
    const double minimum = m_minimumFrames / rate;
    // The minimum is the first argument on purpose of order: std::max keeps it when the time is
    // NaN, as well as when the time is shorter or negative.
    const double seconds = std::max(minimum, m_bufferTime);
    // At 44100 Hz, 0.5 s gives 22050 frames, while 0.001 s is raised to 128 / 44100 s and gives
    // 128.
    return GT::Round<int>(rate * seconds);
}

#define KD_SL_BUFFER_INSTANCE(code)          \
    template class ITypedSampleBuffer<code>; \
    template class ASampleBuffer<code>;      \
    template class CSampleBuffer<code>;
// The header declares these instances extern, so its list and this one must name the same formats;
// one missing here fails at link time.
KD_SL_BUFFER_INSTANCE(INTEGER8S)
KD_SL_BUFFER_INSTANCE(INTEGER8)
KD_SL_BUFFER_INSTANCE(INTEGER16)
KD_SL_BUFFER_INSTANCE(INTEGER24)
KD_SL_BUFFER_INSTANCE(INTEGER32)
KD_SL_BUFFER_INSTANCE(FLOAT32)
KD_SL_BUFFER_INSTANCE(FLOAT64)
#undef KD_SL_BUFFER_INSTANCE

}  // namespace SL
