/*
 * Keeps samples in a circular byte store with one atomic position for reading and one for writing.
 * Equal positions mean empty, so the store has one frame more than its capacity and counts as full
 * when the write position is one frame behind the read position. Fill levels are distances modulo
 * the storage size. Cursors start at addresses taken from these positions, and their incrementers
 * are given the position they belong to: input cursors the read one, output cursors the write one.
 */
#include "sound/streams/RingBuffer.h"

#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

#include "sound/streams/SampleFormat.h"

namespace SL {

namespace {

// Runs while the vector base is being initialised, so bad arguments throw before any storage is
// allocated. Example: 2 channels, capacity 3 and 2 bytes per sample give 2 * 2 * (3 + 1) = 16
// bytes.
std::size_t StorageBytes(int channels, int capacity, int bytesPerSample) {
    if (channels <= 0)
        throw std::invalid_argument("ring sample buffer: no channels");
    if (capacity < 0)
        throw std::invalid_argument("ring sample buffer: negative capacity");
    const std::int64_t bytes = static_cast<std::int64_t>(bytesPerSample) * channels *
                               (static_cast<std::int64_t>(capacity) + 1);
    // The limit is int because cursor geometry holds the storage size and the running offset as
    // int.
    if (bytes > std::numeric_limits<int>::max())
        throw std::invalid_argument("ring sample buffer: too large");
    return static_cast<std::size_t>(bytes);
}

}  // namespace

// The vector base is initialised before the members, so data() is already valid for the two
// positions. Both start at the same address, which makes a new ring empty.
template <BitDepthCode N>
CRingSampleBuffer<N>::CRingSampleBuffer(int channels, int capacity, int byteOrder)
    : std::vector<unsigned char>(StorageBytes(channels, capacity, W), 0),
      m_attribute(CBitDepth(N), 0.0, channels, capacity, byteOrder),
      m_frameSize(W * channels),
      m_read(data()),
      m_write(data()) {}

template <BitDepthCode N>
CRingSampleBuffer<N>::~CRingSampleBuffer() = default;

namespace {

// (a - b) modulo the storage size, for two addresses inside the storage.
std::uint64_t Distance(const unsigned char* a, const unsigned char* b, std::int64_t storageSize) {
    // The remainder takes the sign of the dividend, so a negative one is shifted up. With 16 bytes
    // of storage, offsets 4 and 12 give -8, which becomes 8.
    std::int64_t d = (a - b) % storageSize;
    if (d < 0)
        d += storageSize;
    return static_cast<std::uint64_t>(d);
}

}  // namespace

template <BitDepthCode N>
std::uint64_t CRingSampleBuffer<N>::ReadableBytes() const {
    const unsigned char* read = m_read.load(std::memory_order_acquire);
    // An acquire load that sees a release store also makes the sample bytes written before that
    // store visible.
    const unsigned char* write = m_write.load(std::memory_order_acquire);
    return Distance(write, read, static_cast<std::int64_t>(size()));
}

template <BitDepthCode N>
std::uint64_t CRingSampleBuffer<N>::WritableBytes() const {
    const unsigned char* read = m_read.load(std::memory_order_acquire);
    const unsigned char* write = m_write.load(std::memory_order_acquire);
    const std::int64_t s = static_cast<std::int64_t>(size());
    // The spare frame is subtracted by adding s - m_frameSize, which keeps the unsigned sum from
    // going below zero. With s = 16 and 4-byte frames, an empty ring gives (0 + 12) % 16 = 12
    // bytes, or 3 frames; a full one gives (4 + 12) % 16 = 0.
    return (Distance(read, write, s) + static_cast<std::uint64_t>(s - m_frameSize)) %
           static_cast<std::uint64_t>(s);
}

template <BitDepthCode N>
unsigned char* CRingSampleBuffer<N>::Wrap(const unsigned char* from, std::int64_t bytes) const {
    const std::int64_t s = static_cast<std::int64_t>(size());
    const std::int64_t offset = from - data();
    // Steps may be negative: from offset 0, -4 bytes in a 16-byte store lands on 12.
    std::int64_t wrapped = (offset + bytes) % s;
    if (wrapped < 0)
        wrapped += s;
    return const_cast<unsigned char*>(data()) + wrapped;
}

template <BitDepthCode N>
unsigned char* CRingSampleBuffer<N>::OneFrameBeforeRead() const {
    // This is where the write position stands when the ring is full, so it serves as the end of
    // the writable range.
    return Wrap(m_read.load(std::memory_order_acquire), -m_frameSize);
}

template <BitDepthCode N>
bool CRingSampleBuffer<N>::HasData() const {
    // Equality can only mean empty, since a full ring still leaves a one-frame gap.
    return m_write.load(std::memory_order_acquire) != m_read.load(std::memory_order_acquire);
}

template <BitDepthCode N>
bool CRingSampleBuffer<N>::HasFreeSpace() const {
    return WritableBytes() != 0;
}

template <BitDepthCode N>
int CRingSampleBuffer<N>::GetReadableFrames() const {
    // Integer division leaves an incomplete frame out of the count.
    return static_cast<int>(ReadableBytes() / static_cast<std::uint64_t>(m_frameSize));
}

template <BitDepthCode N>
int CRingSampleBuffer<N>::GetWritableFrames() const {
    return static_cast<int>(WritableBytes() / static_cast<std::uint64_t>(m_frameSize));
}

template <BitDepthCode N>
unsigned char* CRingSampleBuffer<N>::GetInputPosition(int frame) const {
    const std::int64_t bytes = static_cast<std::int64_t>(frame) * m_frameSize;
    // A request beyond the stored data is clamped to the write position. With 2 readable frames,
    // asking for frame 3 returns the same address as asking for frame 2.
    if (static_cast<std::int64_t>(ReadableBytes()) < bytes)
        return m_write.load(std::memory_order_acquire);
    return Wrap(m_read.load(std::memory_order_acquire), bytes);
}

template <BitDepthCode N>
unsigned char* CRingSampleBuffer<N>::GetOutputPosition(int frame) const {
    const std::int64_t bytes = static_cast<std::int64_t>(frame) * m_frameSize;
    // The same clamp for writing: the result stops one frame short of the read position, so it
    // does not run into unread data.
    if (static_cast<std::int64_t>(WritableBytes()) < bytes)
        return OneFrameBeforeRead();
    return Wrap(m_write.load(std::memory_order_acquire), bytes);
}

template <BitDepthCode N>
boost::shared_ptr<ISampleIncrementer<CRingSampleBuffer<N>::W>>
CRingSampleBuffer<N>::MakeIncrementer(RingPosition& target, const Selection* selection) {
    CRingGeometry geometry;
    // The geometry carries plain pointers to the ring's position and storage, so the ring must
    // outlive the cursors made from it.
    geometry.target = &target;
    geometry.begin = data();
    geometry.end = data() + size();
    geometry.frameSize = m_frameSize;
    geometry.storageSize = static_cast<int>(size());
    // The running offset starts from the ring's position of this kind, not
    // from the cursor's own place: only cursors made at that position (the
    // Begin ones) are ever stepped.
    geometry.runningOffset = static_cast<int>(target.load(std::memory_order_acquire) - data());
    const int channels = m_attribute.GetChannels();
    // The selecting incrementer is used only for a usable selection whose size differs from the
    // channel count, such as one channel of a stereo ring. A null selection, an unusable one or
    // one of equal size gets the linear incrementer.
    if (selection != nullptr && static_cast<int>(selection->size()) != channels &&
        IsUsableSelection(*selection, channels)) {
        return boost::shared_ptr<ISampleIncrementer<W>>(
            new CRingSampleIncrementer<W>(channels, *selection, geometry));
    }
    return boost::shared_ptr<ISampleIncrementer<W>>(new CLinearRingSampleIncrementer<W>(geometry));
}

template <BitDepthCode N>
typename CRingSampleBuffer<N>::InputIterator CRingSampleBuffer<N>::MakeRingInputIterator(
    unsigned char* position, const Selection* selection) {
    boost::shared_ptr<ISampleLocator> locator(new CByteSampleLocator(position));
    // Binding to m_read ties input cursors to the consumer's position, whichever address they
    // start at.
    return InputIterator(m_attribute.GetEndianness(), locator, MakeIncrementer(m_read, selection));
}

template <BitDepthCode N>
typename CRingSampleBuffer<N>::OutputIterator CRingSampleBuffer<N>::MakeRingOutputIterator(
    unsigned char* position, const Selection* selection) {
    boost::shared_ptr<ISampleLocator> locator(new CByteSampleLocator(position));
    // Output cursors are bound to m_write instead, so writing does not touch the read position.
    return OutputIterator(m_attribute.GetEndianness(), locator,
                          MakeIncrementer(m_write, selection));
}

template <BitDepthCode N>
typename CRingSampleBuffer<N>::InputIterator CRingSampleBuffer<N>::BeginInput(
    const Selection* selection) {
    return MakeRingInputIterator(m_read.load(std::memory_order_acquire), selection);
}
template <BitDepthCode N>
typename CRingSampleBuffer<N>::InputIterator CRingSampleBuffer<N>::EndInput(
    const Selection* selection) {
    // The end is a snapshot of the write position; frames written after this call lie outside the
    // range.
    return MakeRingInputIterator(m_write.load(std::memory_order_acquire), selection);
}
template <BitDepthCode N>
typename CRingSampleBuffer<N>::InputIterator CRingSampleBuffer<N>::InputAt(
    const Selection* selection, int frame) {
    return MakeRingInputIterator(GetInputPosition(frame), selection);
}
template <BitDepthCode N>
typename CRingSampleBuffer<N>::OutputIterator CRingSampleBuffer<N>::BeginOutput(
    const Selection* selection) {
    return MakeRingOutputIterator(m_write.load(std::memory_order_acquire), selection);
}
template <BitDepthCode N>
typename CRingSampleBuffer<N>::OutputIterator CRingSampleBuffer<N>::EndOutput(
    const Selection* selection) {
    // Ending one frame before the read position keeps the spare frame unwritten. Filling it would
    // make the positions equal, and the full ring would look empty.
    return MakeRingOutputIterator(OneFrameBeforeRead(), selection);
}
template <BitDepthCode N>
typename CRingSampleBuffer<N>::OutputIterator CRingSampleBuffer<N>::OutputAt(
    const Selection* selection, int frame) {
    return MakeRingOutputIterator(GetOutputPosition(frame), selection);
}

boost::shared_ptr<ISampleBuffer> CRingSampleBufferFactory::Create() {
    const CSampleAttribute& attribute = GetAttribute();
    const int channels = attribute.GetChannels();
    const double rate = attribute.GetSampleRate();
    boost::shared_ptr<ISampleBuffer> ring;
    // These checks come first because the ring's constructor reports bad sizes with
    // invalid_argument, which the handler below does not catch. Here they produce an empty pointer
    // instead.
    if (channels <= 0 || !std::isfinite(rate) || rate < 0.0)
        return ring;
    const int capacity = GetBufferFrames();
    const std::int64_t bytes =
        static_cast<std::int64_t>(attribute.GetBitDepth().GetBytesPerElement()) * channels *
        (static_cast<std::int64_t>(capacity) + 1);
    if (capacity < 0 || bytes > std::numeric_limits<int>::max())
        return ring;
    try {
        DispatchSampleFormat(attribute.GetBitDepth().GetCode(), [&](auto code) {
            // The ring is little-endian whatever byte order the attribute has; only format,
            // channels and capacity are taken over.
            ring.reset(new CRingSampleBuffer<decltype(code)::value>(channels, capacity,
                                                                    GT::CEndianness::LITTLE));
        });
    } catch (const std::bad_alloc&) {
        // Running out of memory is reported like any other refusal, by an empty pointer.
        ring.reset();
    }
    return ring;
}

// The member definitions are in this source alone, so each format used elsewhere needs its line
// here.
template class CRingSampleBuffer<INTEGER8S>;
template class CRingSampleBuffer<INTEGER8>;
template class CRingSampleBuffer<INTEGER16>;
template class CRingSampleBuffer<INTEGER24>;
template class CRingSampleBuffer<INTEGER32>;
template class CRingSampleBuffer<FLOAT32>;
template class CRingSampleBuffer<FLOAT64>;

}  // namespace SL
