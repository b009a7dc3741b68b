// Sample iterators over the samples of a WAV or AIFF file, one sample at a
// time, converted between the file's byte order and the host's on the way:
// the samples exchanged through Get and Set, and the attribute the iterators
// report, are always in host order.
#pragma once

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "sound/files/FileSampleBuffer.h"
#include "sound/model/Enumerations.h"
#include "sound/model/SampleAttribute.h"
#include "sound/streams/SampleConversion.h"
#include "sound/streams/SampleIterator.h"

namespace SL {

// Reads ahead: from construction on it holds the first sample of the data
// range (or is invalid at once for an empty range). The data end is taken
// back to the end of the range's last whole frame, so a range that ends in
// part of a frame delivers its whole frames only; it never reads past that
// end. A sample the stream cannot supply in full ends the iterator with
// IsGood false, so a file cut short never delivers a made-up last sample.
template <BitDepthCode N>
class CFileInputSampleIterator : public ITypedInputSampleIterator<N> {
public:
    using Element = ElementTypeOf<N>;
    static constexpr int W = CBitDepthTraits<N>::BYTES;

    // The attribute is the source's (in the file's byte order). Clears the
    // stream's state and reads the first sample.
    CFileInputSampleIterator(const CSampleAttribute& attribute,
                             const boost::shared_ptr<std::istream>& stream,
                             const CDataRange& dataRange);
    ~CFileInputSampleIterator() override = default;

    // A current sample lies inside the data range and no read failed.
    bool IsValid() const override { return m_good && m_position <= m_dataEnd; }
    void Next() override;
    const CSampleAttribute& GetAttribute() const override { return m_attribute; }
    bool IsGood() const override { return m_good; }
    std::int64_t ToSourcePosition(std::int64_t count) const override { return count; }
    Element Get() const override { return m_converter.Load(m_current); }
    // The samples behind the current one come in one stream read per chunk.
    int ReadSamples(Element* out, int count) override;

    // To the first sample of that frame (a failed stream stays failed); a
    // negative frame leaves the iterator invalid.
    void Seek(std::int32_t frame) override;
    // Frame of the current sample.
    std::int32_t GetPosition() const override;
    std::int32_t GetPosition(std::int32_t offset) const override { return GetPosition() + offset; }

private:
    CSampleAttribute m_attribute;
    CSampleEndianConverter<N> m_converter;
    boost::shared_ptr<std::istream> m_stream;
    std::int64_t m_dataStart;
    std::int64_t m_dataEnd;
    std::int64_t m_position;  // byte offset just past the current sample
    unsigned char m_current[W];
    bool m_good;
    std::vector<unsigned char> m_chunk;  // stored bytes of a ReadSamples chunk
};

// Writes each sample when it is stepped past: Set keeps the value, Next
// writes it (a Next without a new Set writes the previous sample again).
// Valid while the stream is good and a whole sample fits before the data end.
template <BitDepthCode N>
class CFileOutputSampleIterator : public ITypedOutputSampleIterator<N> {
public:
    using Element = ElementTypeOf<N>;
    static constexpr int W = CBitDepthTraits<N>::BYTES;

    // Clears the stream's state and positions it at the data start; nothing is
    // written and no header is made.
    CFileOutputSampleIterator(const CSampleAttribute& attribute,
                              const boost::shared_ptr<std::ostream>& stream,
                              const CDataRange& dataRange, const CHeaderWriter& headerWriter);
    ~CFileOutputSampleIterator() override = default;

    bool IsValid() const override { return m_good && m_position + W <= m_dataEnd; }
    void Next() override;
    const CSampleAttribute& GetAttribute() const override { return m_attribute; }
    bool IsGood() const override { return m_good; }
    std::int64_t ToSourcePosition(std::int64_t count) const override { return count; }
    void Set(const Element& value) override { m_converter.Store(value, m_pending); }
    // One stream write per chunk of samples.
    int WriteSamples(const Element* samples, int count) override;

    // Writing iterators do not move.
    void Seek(std::int32_t) override {}
    std::int32_t GetPosition() const override { return 0; }
    std::int32_t GetPosition(std::int32_t) const override { return 0; }

    // Runs the header writer with {data start, the position reached} and
    // reports whether the file is complete; false without writing when a write
    // has failed. An empty writer raises boost::bad_function_call. The
    // destructor never calls it.
    bool Finish();

private:
    CSampleAttribute m_attribute;
    CSampleEndianConverter<N> m_converter;
    boost::shared_ptr<std::ostream> m_stream;
    std::int64_t m_dataStart;
    std::int64_t m_dataEnd;
    CHeaderWriter m_headerWriter;
    std::int64_t m_position;  // where the next sample goes
    unsigned char m_pending[W];
    bool m_good;
    std::vector<unsigned char> m_chunk;  // stored bytes of a WriteSamples chunk
};

// Finish of whichever file output iterator this is; false for any other
// iterator.
bool FinishFileOutputIterator(IOutputSampleIterator& iterator);

// Opens WAV and AIFF files as iterators of their sample format. Output files
// get the 46- or 54-byte headers of CFileSampleBufferFactory.
class CFileSampleIteratorFactory {
public:
    CFileSampleIteratorFactory();

    // Empty on any failure.
    boost::shared_ptr<IInputSampleIterator> OpenInputSampleIterator(const std::string& path);
    // Creates or truncates the file; the object is a CFileOutputSampleIterator
    // of the attribute's format, whose Finish writes the header. A request that
    // cannot succeed fails before the file is touched.
    boost::shared_ptr<IOutputSampleIterator> OpenOutputSampleIterator(
        const CSampleAttribute& attribute, const std::string& path, const CWaveFileFormat& kind);

    // The iterator of the source's format; empty for a code outside the seven.
    static boost::shared_ptr<IInputSampleIterator> MakeInputSampleIterator(
        const IFileSampleBufferFactory::CInputSource& source);
    static boost::shared_ptr<IOutputSampleIterator> MakeOutputSampleIterator(
        const IFileSampleBufferFactory::COutputSource& source);

private:
    boost::shared_ptr<IFileSampleBufferFactory> m_factory;
};

#define KD_SL_FILE_ITERATOR_EXTERN(code)                  \
    extern template class CFileInputSampleIterator<code>; \
    extern template class CFileOutputSampleIterator<code>;
KD_SL_FILE_ITERATOR_EXTERN(INTEGER8S)
KD_SL_FILE_ITERATOR_EXTERN(INTEGER8)
KD_SL_FILE_ITERATOR_EXTERN(INTEGER16)
KD_SL_FILE_ITERATOR_EXTERN(INTEGER24)
KD_SL_FILE_ITERATOR_EXTERN(INTEGER32)
KD_SL_FILE_ITERATOR_EXTERN(FLOAT32)
KD_SL_FILE_ITERATOR_EXTERN(FLOAT64)
#undef KD_SL_FILE_ITERATOR_EXTERN

}  // namespace SL
