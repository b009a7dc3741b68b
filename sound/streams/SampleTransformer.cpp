/*
 * Moves samples of one format between buffers and iterators. Each copy first casts both sides to
 * the typed interfaces of N, runs while both sides have samples, lets Decide name the side that
 * ran out, and only then drains or fills as the policy asks. CopyIteratorToBuffer makes the two
 * buffer cursors and hands the work to CopyIteratorToCursors, which callers with cursors of their
 * own can use directly.
 */
#include "sound/streams/SampleTransformer.h"

#include "sound/streams/SampleFormat.h"

namespace SL {

namespace {

bool Drains(int policy) {
    return policy == ISampleTransformer::DRAIN_SOURCE ||
           policy == ISampleTransformer::DRAIN_AND_FILL;
}
bool Fills(int policy) {
    return policy == ISampleTransformer::FILL_DESTINATION ||
           policy == ISampleTransformer::DRAIN_AND_FILL;
}

// Called once a copy loop has stopped, so at most one side has anything left. With 6 samples for 4
// places it gets (true, false) and returns DESTINATION_EXHAUSTED; with 4 samples for 6 places
// (false, true) gives SOURCE_EXHAUSTED.
int Decide(bool sourceLeft, bool destinationLeft) {
    if (sourceLeft)
        return ISampleTransformer::DESTINATION_EXHAUSTED;
    return destinationLeft ? ISampleTransformer::SOURCE_EXHAUSTED
                           : ISampleTransformer::BOTH_EXHAUSTED;
}

}  // namespace

template <BitDepthCode N>
int CSampleTransformer<N>::CopyBufferToIterator(ISampleBuffer& source,
                                                IOutputSampleIterator& destination, int endPolicy) {
    auto* buffer = dynamic_cast<ITypedSampleBuffer<N>*>(&source);
    auto* out = dynamic_cast<ITypedOutputSampleIterator<N>*>(&destination);
    if (buffer == nullptr || out == nullptr)
        return BOTH_EXHAUSTED;

    typename ITypedSampleBuffer<N>::InputIterator c = buffer->BeginInput();
    const typename ITypedSampleBuffer<N>::InputIterator e = buffer->EndInput();
    while (c != e && out->IsValid()) {
        out->Set(*c);
        ++c;
        out->Next();
    }
    // Taken before the end action, because draining brings c to e and filling runs until the
    // destination is no longer valid. Asked afterwards, the answer would describe the end action
    // instead of the copy.
    const int result = Decide(c != e, out->IsValid());
    if (Drains(endPolicy))
        while (c != e)
            ++c;
    if (Fills(endPolicy)) {
        const ElementTypeOf<N> zero{};
        while (out->IsValid()) {
            out->Set(zero);
            out->Next();
        }
    }
    return result;
}

template <BitDepthCode N>
int CopyIteratorToCursors(ITypedInputSampleIterator<N>& source,
                          CSampleBufferOutputIterator<N>& begin,
                          const CSampleBufferOutputIterator<N>& end, int endPolicy) {
    // An alias, not a copy: moving c moves the caller's begin, which is how the caller learns
    // where the copy and the fill stopped.
    CSampleBufferOutputIterator<N>& c = begin;
    while (source.IsValid() && c != end) {
        *c = source.Get();
        source.Next();
        ++c;
    }
    const int result = Decide(source.IsValid(), c != end);
    // Draining pulls until the source reports its end, so these policies need a source that is
    // finite.
    if (Drains(endPolicy))
        while (source.IsValid())
            source.Next();
    if (Fills(endPolicy)) {
        const ElementTypeOf<N> zero{};
        // The fill goes on from where the copy stopped: 5 samples into 8 places leave 3 zeros and
        // begin equal to end.
        for (; c != end; ++c)
            *c = zero;
    }
    return result;
}

template <BitDepthCode N>
int CSampleTransformer<N>::CopyIteratorToBuffer(IInputSampleIterator& source,
                                                ISampleBuffer& destination, int endPolicy) {
    auto* in = dynamic_cast<ITypedInputSampleIterator<N>*>(&source);
    auto* buffer = dynamic_cast<ITypedSampleBuffer<N>*>(&destination);
    if (in == nullptr || buffer == nullptr)
        return BOTH_EXHAUSTED;

    typename ITypedSampleBuffer<N>::OutputIterator c = buffer->BeginOutput();
    const typename ITypedSampleBuffer<N>::OutputIterator e = buffer->EndOutput();
    return CopyIteratorToCursors<N>(*in, c, e, endPolicy);
}

template <BitDepthCode N>
int CSampleTransformer<N>::CopyBufferToBuffer(ISampleBuffer& source, ISampleBuffer& destination,
                                              int endPolicy) {
    auto* from = dynamic_cast<ITypedSampleBuffer<N>*>(&source);
    auto* to = dynamic_cast<ITypedSampleBuffer<N>*>(&destination);
    if (from == nullptr || to == nullptr)
        return BOTH_EXHAUSTED;

    typename ITypedSampleBuffer<N>::InputIterator s = from->BeginInput();
    const typename ITypedSampleBuffer<N>::InputIterator se = from->EndInput();
    typename ITypedSampleBuffer<N>::OutputIterator d = to->BeginOutput();
    const typename ITypedSampleBuffer<N>::OutputIterator de = to->EndOutput();
    while (s != se && d != de) {
        *d = *s;
        ++s;
        ++d;
    }
    const int result = Decide(s != se, d != de);
    if (Drains(endPolicy))
        while (s != se)
            ++s;
    if (Fills(endPolicy)) {
        const ElementTypeOf<N> zero{};
        for (; d != de; ++d)
            *d = zero;
    }
    return result;
}

boost::shared_ptr<ISampleTransformer> MakeSampleTransformer(const CBitDepth& format) {
    boost::shared_ptr<ISampleTransformer> transformer;
    // The format code arrives as the type of the lambda's argument, which turns a runtime value
    // into the template parameter. For a code outside the seven the pointer stays empty.
    DispatchSampleFormat(format.GetCode(), [&transformer](auto code) {
        transformer.reset(new CSampleTransformer<decltype(code)::value>());
    });
    return transformer;
}

#define KD_SL_COPY_TO_CURSORS_INSTANCE(code)                                     \
    template int CopyIteratorToCursors<code>(ITypedInputSampleIterator<code>&,   \
                                             CSampleBufferOutputIterator<code>&, \
                                             const CSampleBufferOutputIterator<code>&, int);
// This list has to match the extern declarations in the header. Those keep including files from
// instantiating the function, so an entry left out here ends in a link error.
KD_SL_COPY_TO_CURSORS_INSTANCE(INTEGER8S)
KD_SL_COPY_TO_CURSORS_INSTANCE(INTEGER8)
KD_SL_COPY_TO_CURSORS_INSTANCE(INTEGER16)
KD_SL_COPY_TO_CURSORS_INSTANCE(INTEGER24)
KD_SL_COPY_TO_CURSORS_INSTANCE(INTEGER32)
KD_SL_COPY_TO_CURSORS_INSTANCE(FLOAT32)
KD_SL_COPY_TO_CURSORS_INSTANCE(FLOAT64)
#undef KD_SL_COPY_TO_CURSORS_INSTANCE

template class CSampleTransformer<INTEGER8S>;
template class CSampleTransformer<INTEGER8>;
template class CSampleTransformer<INTEGER16>;
template class CSampleTransformer<INTEGER24>;
template class CSampleTransformer<INTEGER32>;
template class CSampleTransformer<FLOAT32>;
template class CSampleTransformer<FLOAT64>;

}  // namespace SL
