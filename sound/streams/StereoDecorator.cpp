/*
 * Builds the stereo decorator that fits a source's sample format, after checks that give an empty
 * pointer for a source it cannot use.
 */
#include "sound/streams/StereoDecorator.h"

#include <boost/pointer_cast.hpp>

#include <cmath>

#include "sound/streams/SampleFormat.h"

namespace SL {

boost::shared_ptr<IInputSampleIterator> MakeStereoDecorator(
    const boost::shared_ptr<IInputSampleIterator>& source) {
    boost::shared_ptr<IInputSampleIterator> decorator;
    if (!source)
        return decorator;
    const CSampleAttribute& attribute = source->GetAttribute();
    const double rate = attribute.GetSampleRate();
    // The finiteness test is needed beside the sign test, because NaN < 0.0 is false; a rate of
    // exactly 0 passes.
    if (attribute.GetChannels() <= 0 || !std::isfinite(rate) || rate < 0.0)
        return decorator;
    DispatchSampleFormat(source->GetAttribute().GetBitDepth().GetCode(), [&](auto code) {
        constexpr BitDepthCode C = decltype(code)::value;
        auto typed = boost::dynamic_pointer_cast<ITypedInputSampleIterator<C>>(source);
        if (typed)
            decorator.reset(new CSampleIteratorStereoDecorator<C>(typed));
    });
    return decorator;
}

}  // namespace SL
