/*
 * Turns a source whose sample format is known only at run time into a converter to the
 * compile-time format Dst. The run-time code is dispatched to a constant, the source is cast to
 * the iterator type of that constant, and the converter is built over the cast pointer. A refused
 * request gives an empty pointer, so callers must test the result.
 */
#include <boost/pointer_cast.hpp>

#include <cmath>

#include "sound/streams/BitDepthDecorator.h"
#include "sound/streams/SampleFormat.h"

namespace SL {

namespace {

// A rate of 0.0 passes; isfinite turns away NaN and infinity.
bool IsPlayableShape(const CSampleAttribute& attribute) {
    const double rate = attribute.GetSampleRate();
    return attribute.GetChannels() > 0 && std::isfinite(rate) && rate >= 0.0;
}

}  // namespace

template <BitDepthCode Dst>
boost::shared_ptr<IInputSampleIterator> MakeBitDepthConvertDecorator(
    const boost::shared_ptr<IInputSampleIterator>& source, const CBitDepth& sourceFormat) {
    boost::shared_ptr<IInputSampleIterator> decorator;
    if (!source || !IsPlayableShape(source->GetAttribute()))
        return decorator;
    DispatchSampleFormat(sourceFormat.GetCode(), [&](auto code) {
        constexpr BitDepthCode C = decltype(code)::value;
        // The cast checks the stated format against the source's real type; on a mismatch it
        // yields null and the decorator stays empty.
        auto typed = boost::dynamic_pointer_cast<ITypedInputSampleIterator<C>>(source);
        if (typed)
            decorator.reset(new CSampleIteratorBitDepthConvertDecorator<C, Dst>(typed));
    });
    return decorator;
}

// The template body is visible only here, so a Dst without an instantiation would fail to link.
template boost::shared_ptr<IInputSampleIterator> MakeBitDepthConvertDecorator<INTEGER8S>(
    const boost::shared_ptr<IInputSampleIterator>&, const CBitDepth&);
template boost::shared_ptr<IInputSampleIterator> MakeBitDepthConvertDecorator<INTEGER8>(
    const boost::shared_ptr<IInputSampleIterator>&, const CBitDepth&);
template boost::shared_ptr<IInputSampleIterator> MakeBitDepthConvertDecorator<INTEGER16>(
    const boost::shared_ptr<IInputSampleIterator>&, const CBitDepth&);
template boost::shared_ptr<IInputSampleIterator> MakeBitDepthConvertDecorator<INTEGER24>(
    const boost::shared_ptr<IInputSampleIterator>&, const CBitDepth&);
template boost::shared_ptr<IInputSampleIterator> MakeBitDepthConvertDecorator<INTEGER32>(
    const boost::shared_ptr<IInputSampleIterator>&, const CBitDepth&);
template boost::shared_ptr<IInputSampleIterator> MakeBitDepthConvertDecorator<FLOAT32>(
    const boost::shared_ptr<IInputSampleIterator>&, const CBitDepth&);
template boost::shared_ptr<IInputSampleIterator> MakeBitDepthConvertDecorator<FLOAT64>(
    const boost::shared_ptr<IInputSampleIterator>&, const CBitDepth&);

}  // namespace SL
