// The one translation unit that instantiates the 100 element loops.
#include "sound/model/Deinterleave.h"

#include "sound/model/ChannelAnalysis.h"
#include "sound/model/ElementConversion.h"

#include <cstdint>
#include <limits>

namespace SL {

// Splits a block of interleaved samples into separate channels, converting each sample from the
// source code to the target code. Codes known only at run time become template arguments through
// two switches: the untyped overload picks the target, the typed one picks the source, and
// DeinterleaveConvert does the work for that pair. An unknown code yields an empty pointer,
// whereas a block without bytes or channels still yields a collection.
template <BitDepthCode Target, BitDepthCode Source>
boost::shared_ptr<CTypedChannelCollection<Target>> DeinterleaveConvert(
    const CWaveFormat& format, const std::vector<unsigned char>& bytes, int byteOrder,
    int channels) {
    boost::shared_ptr<CTypedChannelCollection<Target>> collection(
        new CTypedChannelCollection<Target>(format));
    // Has to come before the division by channels below; a negative count would also turn into a
    // huge unsigned value there.
    if (channels <= 0)
        return collection;

    const std::size_t n = bytes.size();
    const std::size_t w = CInterleavedBuffer<Source>::W;
    // Both divisions round down, so an incomplete last frame is dropped. With 1003 bytes, W = 2
    // and 2 channels there are 501 elements and 250 frames, and the last 3 bytes are ignored.
    std::size_t frames = (n / w) / static_cast<std::size_t>(channels);
    // Locations are 32-bit: a block beyond that is converted up to the limit.
    frames = std::min<std::size_t>(
        frames, static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()));

    // The channels must exist before SetRange can reach them, and they need their range before the
    // loop writes through data().
    collection->SetChannelCount(channels);
    collection->SetRange(CLocationRange{0, static_cast<std::int32_t>(frames)});
    // An empty vector may return null from data(), so no view is built; the caller gets the
    // channels with a range of no frames.
    if (n == 0)
        return collection;

    const unsigned char* first = bytes.data();
    // The end follows from frames, not from n, so leftover bytes and frames beyond the limit stay
    // outside the view.
    const CInterleavedBuffer<Source> view(
        byteOrder, first, first + frames * static_cast<std::size_t>(channels) * w, channels);
    for (int c = 0; c < channels; ++c) {
        CChannel<Target>* channel = (*collection)[static_cast<std::size_t>(c)];
        // The pair {c, c + 1} selects one channel: with 2 channels and c = 1, elements 1, 3, 5 and
        // so on are read.
        ConvertElements<Target, Source>(view.Begin({c, c + 1}), view.End({c, c + 1}),
                                        channel->data());
        // Runs after the conversion because the peak is taken from the samples just written.
        CChannelUtility<Target>(*channel).ComputePeakLevel();
    }
    return collection;
}

template <BitDepthCode Target>
boost::shared_ptr<CTypedChannelCollection<Target>> DeinterleaveToChannels(
    const CWaveFormat& format, const std::vector<unsigned char>& bytes, CBitDepth source,
    int byteOrder, int channels) {
    switch (source.GetCode()) {
#define KD_SL_SOURCE_CASE(code) \
    case code:                  \
        return DeinterleaveConvert<Target, code>(format, bytes, byteOrder, channels);
        KD_SL_FOR_EACH_CODE(KD_SL_SOURCE_CASE)
#undef KD_SL_SOURCE_CASE
        default:
            // Empty pointer, not an empty collection, so a caller can tell an unknown code from a
            // block without samples.
            return boost::shared_ptr<CTypedChannelCollection<Target>>();
    }
}

boost::shared_ptr<CChannelCollection> DeinterleaveToChannels(
    const CWaveFormat& format, const std::vector<unsigned char>& bytes, CBitDepth target,
    CBitDepth source, int byteOrder, int channels) {
    // An unknown source comes back from the typed overload as an empty pointer and passes through
    // ToChannelCollection unchanged, so it looks the same to the caller as an unknown target.
    switch (target.GetCode()) {
#define KD_SL_TARGET_CASE(code)     \
    case code:                      \
        return ToChannelCollection( \
            DeinterleaveToChannels<code>(format, bytes, source, byteOrder, channels));
        KD_SL_FOR_EACH_CODE(KD_SL_TARGET_CASE)
#undef KD_SL_TARGET_CASE
        default:
            return boost::shared_ptr<CChannelCollection>();
    }
}

#define KD_SL_INSTANTIATE_ROW(code)                                                         \
    template boost::shared_ptr<CTypedChannelCollection<code>> DeinterleaveToChannels<code>( \
        const CWaveFormat&, const std::vector<unsigned char>&, CBitDepth, int, int);
// A code added to this list must also be added by hand to KD_SL_INSTANTIATE_TARGET below, because
// a macro cannot expand inside its own expansion.
KD_SL_FOR_EACH_CODE(KD_SL_INSTANTIATE_ROW)
#undef KD_SL_INSTANTIATE_ROW

// Every member of the matrix, so callers may name one pair directly.
#define KD_SL_INSTANTIATE_MEMBER(t, s)                                                \
    template boost::shared_ptr<CTypedChannelCollection<t>> DeinterleaveConvert<t, s>( \
        const CWaveFormat&, const std::vector<unsigned char>&, int, int);
// One code a line: clang-format cannot settle a list of macro calls.
// clang-format off
#define KD_SL_INSTANTIATE_TARGET(t)        \
    KD_SL_INSTANTIATE_MEMBER(t, INTEGER8S) \
    KD_SL_INSTANTIATE_MEMBER(t, INTEGER8)  \
    KD_SL_INSTANTIATE_MEMBER(t, INTEGER16) \
    KD_SL_INSTANTIATE_MEMBER(t, INTEGER24) \
    KD_SL_INSTANTIATE_MEMBER(t, INTEGER32) \
    KD_SL_INSTANTIATE_MEMBER(t, FLOAT32)   \
    KD_SL_INSTANTIATE_MEMBER(t, FLOAT64)   \
    KD_SL_INSTANTIATE_MEMBER(t, COMPLEX32) \
    KD_SL_INSTANTIATE_MEMBER(t, COMPLEX64) \
    KD_SL_INSTANTIATE_MEMBER(t, POINT64)
// clang-format on
KD_SL_FOR_EACH_CODE(KD_SL_INSTANTIATE_TARGET)
#undef KD_SL_INSTANTIATE_TARGET
#undef KD_SL_INSTANTIATE_MEMBER

}  // namespace SL
