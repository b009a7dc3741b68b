// Sample buffers over memory that belongs to someone else (the audio
// library's block of each callback), and their factory.
#pragma once

#include <boost/shared_ptr.hpp>

#include "sound/model/Enumerations.h"
#include "sound/streams/SampleBuffer.h"

namespace SL {

// Reads and writes exactly like a CSampleBuffer<N> of the same attribute. It
// never owns, allocates or frees the memory, which must outlive the buffer
// and every cursor made from it. Attribute: the given byte order and channel
// count, format N, rate 0.0, frames = BytesToFrames(end - begin).
template <BitDepthCode N>
class CReferentialSampleBuffer : public ASampleBuffer<N> {
public:
    CReferentialSampleBuffer(unsigned char* begin, unsigned char* end, int channels, int byteOrder);
    ~CReferentialSampleBuffer() override = default;

    bool HasDirectAccess() const override { return true; }
    unsigned char* GetData() override { return m_begin; }
    unsigned char* GetDataEnd() override { return m_end; }
    unsigned char* GetFrameData(int frame) override;

    int GetBeginOffset() const override { return 0; }
    int GetEndOffset() const override { return static_cast<int>(m_end - m_begin); }
    int GetByteSize() const override { return static_cast<int>(m_end - m_begin); }
    boost::shared_ptr<ISampleLocator> MakeLocator(int byteOffset) override;

    // Refers to other memory from now on (the frames follow it); cursors made
    // before keep their own addresses. Allocates nothing.
    void Seat(unsigned char* begin, unsigned char* end);

private:
    unsigned char* m_begin;
    unsigned char* m_end;
};

// Uses the base's attribute (the played stream's); ignores its buffer time
// and frame limits.
class CReferentialSampleBufferFactory : public ASampleBufferFactory {
public:
    // Always empty: a referential buffer needs memory.
    boost::shared_ptr<ISampleBuffer> Create() override;
    // A buffer of the attribute's format over frames frames at address; empty
    // for a format outside the seven stream formats.
    boost::shared_ptr<ISampleBuffer> Create(unsigned char* address, int frames);
};

extern template class CReferentialSampleBuffer<INTEGER8S>;
extern template class CReferentialSampleBuffer<INTEGER8>;
extern template class CReferentialSampleBuffer<INTEGER16>;
extern template class CReferentialSampleBuffer<INTEGER24>;
extern template class CReferentialSampleBuffer<INTEGER32>;
extern template class CReferentialSampleBuffer<FLOAT32>;
extern template class CReferentialSampleBuffer<FLOAT64>;

}  // namespace SL
