/*
 * Lays a sample buffer over memory owned by the caller, keeping only its begin and end addresses.
 * The factory works out the end from the frame count and picks the buffer type for the attribute's
 * format; the constructor and Seat both derive the frame count from the span. Data addresses and
 * cursors are computed from the current begin address.
 */
#include "sound/streams/ReferentialBuffer.h"

#include <cstdint>

#include "sound/streams/SampleFormat.h"

namespace SL {

namespace {

CSampleAttribute ReferentialAttribute(BitDepthCode code, const unsigned char* begin,
                                      const unsigned char* end, int channels, int byteOrder) {
    // Built in two steps because BytesToFrames is asked of an attribute that already has its
    // format and channels.
    CSampleAttribute attribute(CBitDepth(code), 0.0, channels, byteOrder);
    attribute.SetFrames(attribute.BytesToFrames(static_cast<int>(end - begin)));
    return attribute;
}

}  // namespace

template <BitDepthCode N>
CReferentialSampleBuffer<N>::CReferentialSampleBuffer(unsigned char* begin, unsigned char* end,
                                                      int channels, int byteOrder)
    : ASampleBuffer<N>(ReferentialAttribute(N, begin, end, channels, byteOrder)),
      m_begin(begin),
      m_end(end) {}

template <BitDepthCode N>
void CReferentialSampleBuffer<N>::Seat(unsigned char* begin, unsigned char* end) {
    m_begin = begin;
    m_end = end;
    // Without this the attribute would still report the previous block's length. Format, channels
    // and byte order stay as constructed, so the new memory must have the same layout.
    this->m_attribute.SetFrames(this->m_attribute.BytesToFrames(static_cast<int>(end - begin)));
}

template <BitDepthCode N>
unsigned char* CReferentialSampleBuffer<N>::GetFrameData(int frame) {
    // This locator lives on the stack, so unlike MakeLocator the call creates no shared object.
    CByteSampleLocator locator(m_begin);
    locator.Advance(this->FrameOffset(frame));
    return locator.GetCurrent();
}

template <BitDepthCode N>
boost::shared_ptr<ISampleLocator> CReferentialSampleBuffer<N>::MakeLocator(int byteOffset) {
    boost::shared_ptr<ISampleLocator> locator(new CByteSampleLocator(m_begin));
    locator->Advance(byteOffset);
    return locator;
}

boost::shared_ptr<ISampleBuffer> CReferentialSampleBufferFactory::Create() {
    return boost::shared_ptr<ISampleBuffer>();
}

boost::shared_ptr<ISampleBuffer> CReferentialSampleBufferFactory::Create(unsigned char* address,
                                                                         int frames) {
    const CSampleAttribute& attribute = GetAttribute();
    // Widened before multiplying so that the product is not formed in int. For 16-bit stereo and
    // 256 frames it is 2 * 2 * 256 = 1024 bytes.
    const std::int64_t bytes =
        static_cast<std::int64_t>(attribute.GetBitDepth().GetBytesPerElement()) *
        attribute.GetChannels() * static_cast<std::int64_t>(frames);
    // Integer arithmetic: a null address with frames is the caller's error,
    // not undefined behaviour here.
    unsigned char* end = reinterpret_cast<unsigned char*>(
        reinterpret_cast<std::uintptr_t>(address) + static_cast<std::uintptr_t>(bytes));
    boost::shared_ptr<ISampleBuffer> buffer;
    DispatchSampleFormat(attribute.GetBitDepth().GetCode(), [&](auto code) {
        // The generic lambda receives the format as a type, which lets a run-time code choose the
        // template argument.
        buffer.reset(new CReferentialSampleBuffer<decltype(code)::value>(
            address, end, attribute.GetChannels(), attribute.GetEndianness()));
    });
    return buffer;
}

// These match the extern declarations in the header, which stop other sources from instantiating
// the class themselves.
template class CReferentialSampleBuffer<INTEGER8S>;
template class CReferentialSampleBuffer<INTEGER8>;
template class CReferentialSampleBuffer<INTEGER16>;
template class CReferentialSampleBuffer<INTEGER24>;
template class CReferentialSampleBuffer<INTEGER32>;
template class CReferentialSampleBuffer<FLOAT32>;
template class CReferentialSampleBuffer<FLOAT64>;

}  // namespace SL
