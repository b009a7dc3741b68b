// Converts every sample of a stream to another sample format with the
// single-sample rule (normalise, then round and saturate). Pulled sample by
// sample; holds no buffer.
#pragma once

#include <boost/shared_ptr.hpp>

#include <cstdint>

#include "sound/model/Enumerations.h"
#include "sound/model/SampleAttribute.h"
#include "sound/streams/SampleConversion.h"
#include "sound/streams/SampleIterator.h"

namespace SL {

template <BitDepthCode Src, BitDepthCode Dst>
class CSampleIteratorBitDepthConvertDecorator : public ITypedInputSampleIterator<Dst> {
public:
    // The attribute is the source's with format Dst.
    explicit CSampleIteratorBitDepthConvertDecorator(
        boost::shared_ptr<ITypedInputSampleIterator<Src>> source)
        : m_source(std::move(source)), m_attribute(m_source->GetAttribute()) {
        m_attribute.SetBitDepth(CBitDepth(Dst));
    }

    bool IsValid() const override { return m_source->IsValid(); }
    void Next() override { m_source->Next(); }
    ElementTypeOf<Dst> Get() const override { return ConvertSample<Src, Dst>(m_source->Get()); }
    const CSampleAttribute& GetAttribute() const override { return m_attribute; }
    bool IsGood() const override { return true; }
    std::int64_t ToSourcePosition(std::int64_t count) const override {
        return m_source->ToSourcePosition(count);
    }

    void Seek(std::int32_t position) override { m_source->Seek(position); }
    std::int32_t GetPosition() const override { return m_source->GetPosition(); }
    std::int32_t GetPosition(std::int32_t offset) const override {
        return m_source->GetPosition(offset);
    }

private:
    boost::shared_ptr<ITypedInputSampleIterator<Src>> m_source;
    CSampleAttribute m_attribute;
};

// A conversion to Dst over the source, whose format is given. Empty for a
// format outside the seven stream formats, an empty source, a source whose
// type does not match the format, channels <= 0 or a rate that is negative
// or not finite. Instances exist for the seven stream formats as Dst.
template <BitDepthCode Dst>
boost::shared_ptr<IInputSampleIterator> MakeBitDepthConvertDecorator(
    const boost::shared_ptr<IInputSampleIterator>& source, const CBitDepth& sourceFormat);

extern template boost::shared_ptr<IInputSampleIterator> MakeBitDepthConvertDecorator<INTEGER8S>(
    const boost::shared_ptr<IInputSampleIterator>&, const CBitDepth&);
extern template boost::shared_ptr<IInputSampleIterator> MakeBitDepthConvertDecorator<INTEGER8>(
    const boost::shared_ptr<IInputSampleIterator>&, const CBitDepth&);
extern template boost::shared_ptr<IInputSampleIterator> MakeBitDepthConvertDecorator<INTEGER16>(
    const boost::shared_ptr<IInputSampleIterator>&, const CBitDepth&);
extern template boost::shared_ptr<IInputSampleIterator> MakeBitDepthConvertDecorator<INTEGER24>(
    const boost::shared_ptr<IInputSampleIterator>&, const CBitDepth&);
extern template boost::shared_ptr<IInputSampleIterator> MakeBitDepthConvertDecorator<INTEGER32>(
    const boost::shared_ptr<IInputSampleIterator>&, const CBitDepth&);
extern template boost::shared_ptr<IInputSampleIterator> MakeBitDepthConvertDecorator<FLOAT32>(
    const boost::shared_ptr<IInputSampleIterator>&, const CBitDepth&);
extern template boost::shared_ptr<IInputSampleIterator> MakeBitDepthConvertDecorator<FLOAT64>(
    const boost::shared_ptr<IInputSampleIterator>&, const CBitDepth&);

}  // namespace SL
