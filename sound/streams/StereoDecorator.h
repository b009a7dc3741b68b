// Makes a one-channel stream two-channel by delivering every sample twice,
// left copy first. Pulled sample by sample; holds no buffer.
#pragma once

#include <boost/shared_ptr.hpp>

#include <cstdint>

#include "sound/model/Enumerations.h"
#include "sound/model/SampleAttribute.h"
#include "sound/streams/SampleIterator.h"

namespace SL {

template <BitDepthCode N>
class CSampleIteratorStereoDecorator : public ITypedInputSampleIterator<N> {
public:
    using Element = ElementTypeOf<N>;

    // Does not look at the source's channel count; meant for one-channel
    // sources. The attribute is the source's with two channels.
    explicit CSampleIteratorStereoDecorator(boost::shared_ptr<ITypedInputSampleIterator<N>> source)
        : m_source(std::move(source)), m_attribute(m_source->GetAttribute()) {
        m_attribute.SetChannels(2);
    }

    bool IsValid() const override { return m_source->IsValid(); }
    // From the left copy the decorator moves to the right copy of the same
    // sample; from the right copy it advances the source.
    void Next() override {
        if (m_phase > 0)
            m_source->Next();
        m_phase = (m_phase + 1) % 2;
    }
    Element Get() const override { return m_source->Get(); }
    const CSampleAttribute& GetAttribute() const override { return m_attribute; }
    bool IsGood() const override { return true; }
    // A two-channel frame here is one source frame: counts map one to one.
    std::int64_t ToSourcePosition(std::int64_t count) const override {
        return m_source->ToSourcePosition(count);
    }

    void Seek(std::int32_t position) override { m_source->Seek(position); }
    std::int32_t GetPosition() const override { return m_source->GetPosition(); }
    std::int32_t GetPosition(std::int32_t offset) const override {
        return m_source->GetPosition(offset);
    }

private:
    boost::shared_ptr<ITypedInputSampleIterator<N>> m_source;
    CSampleAttribute m_attribute;
    std::int32_t m_phase = 0;
};

// The stereo decorator for the source's format; empty for an empty source, a
// format outside the seven, a source whose type does not match its format,
// channels <= 0 or a rate that is negative or not finite.
boost::shared_ptr<IInputSampleIterator> MakeStereoDecorator(
    const boost::shared_ptr<IInputSampleIterator>& source);

}  // namespace SL
