// Copies samples of one format between sample buffers and sample iterators,
// then settles the longer side by an end policy.
#pragma once

#include <boost/shared_ptr.hpp>

#include "sound/model/Enumerations.h"
#include "sound/streams/SampleBuffer.h"
#include "sound/streams/SampleIterator.h"

namespace SL {

// Stateless. Buffers must be ITypedSampleBuffer<N> and iterators the typed
// iterators of the transformer's format N; a call with anything else copies
// nothing, runs no end action and returns BOTH_EXHAUSTED.
class ISampleTransformer {
public:
    // End policy, applied after the copy loop. Any other value acts as
    // NO_END_ACTION.
    static constexpr int DRAIN_SOURCE = 0;      // skip what the source still holds
    static constexpr int FILL_DESTINATION = 1;  // zero samples into the room left
    static constexpr int DRAIN_AND_FILL = 2;    // both, the skip first
    static constexpr int NO_END_ACTION = 3;     // both sides stay where the copy stopped

    // Result, decided before the end action.
    static constexpr int DESTINATION_EXHAUSTED = 0;  // the source still had a sample
    static constexpr int SOURCE_EXHAUSTED = 1;       // the destination still had room
    static constexpr int BOTH_EXHAUSTED = 2;         // both ran out at the same sample

    virtual ~ISampleTransformer() = default;
    // The buffer's samples, all channels interleaved, BeginInput to EndInput.
    virtual int CopyBufferToIterator(ISampleBuffer& source, IOutputSampleIterator& destination,
                                     int endPolicy) = 0;
    // Into the buffer from BeginOutput to EndOutput.
    virtual int CopyIteratorToBuffer(IInputSampleIterator& source, ISampleBuffer& destination,
                                     int endPolicy) = 0;
    // From the first buffer's input range into the second's output range, each
    // side in its own byte order.
    virtual int CopyBufferToBuffer(ISampleBuffer& source, ISampleBuffer& destination,
                                   int endPolicy) = 0;
};

template <BitDepthCode N>
class CSampleTransformer : public ISampleTransformer {
public:
    int CopyBufferToIterator(ISampleBuffer& source, IOutputSampleIterator& destination,
                             int endPolicy) override;
    int CopyIteratorToBuffer(IInputSampleIterator& source, ISampleBuffer& destination,
                             int endPolicy) override;
    int CopyBufferToBuffer(ISampleBuffer& source, ISampleBuffer& destination,
                           int endPolicy) override;
};

// The copy of CopyIteratorToBuffer over cursors the caller made: from the
// source into [begin, end) while both have samples, then the end policy.
// `begin` is left where the copy (and the fill) stopped. Makes no cursor and
// allocates nothing, so a caller that keeps its cursors (the audio callback)
// can run it at every block.
template <BitDepthCode N>
int CopyIteratorToCursors(ITypedInputSampleIterator<N>& source,
                          CSampleBufferOutputIterator<N>& begin,
                          const CSampleBufferOutputIterator<N>& end, int endPolicy);

// A new transformer for the seven stream formats; empty for any other code.
boost::shared_ptr<ISampleTransformer> MakeSampleTransformer(const CBitDepth& format);

#define KD_SL_COPY_TO_CURSORS_EXTERN(code)                                    \
    extern template int CopyIteratorToCursors<code>(                          \
        ITypedInputSampleIterator<code>&, CSampleBufferOutputIterator<code>&, \
        const CSampleBufferOutputIterator<code>&, int);
KD_SL_COPY_TO_CURSORS_EXTERN(INTEGER8S)
KD_SL_COPY_TO_CURSORS_EXTERN(INTEGER8)
KD_SL_COPY_TO_CURSORS_EXTERN(INTEGER16)
KD_SL_COPY_TO_CURSORS_EXTERN(INTEGER24)
KD_SL_COPY_TO_CURSORS_EXTERN(INTEGER32)
KD_SL_COPY_TO_CURSORS_EXTERN(FLOAT32)
KD_SL_COPY_TO_CURSORS_EXTERN(FLOAT64)
#undef KD_SL_COPY_TO_CURSORS_EXTERN

extern template class CSampleTransformer<INTEGER8S>;
extern template class CSampleTransformer<INTEGER8>;
extern template class CSampleTransformer<INTEGER16>;
extern template class CSampleTransformer<INTEGER24>;
extern template class CSampleTransformer<INTEGER32>;
extern template class CSampleTransformer<FLOAT32>;
extern template class CSampleTransformer<FLOAT64>;

}  // namespace SL
