// Sample buffers over the sample bytes of a WAV or AIFF file on disk, and the
// factory that opens (probes) and creates such files.
//
// A file buffer holds no samples: it knows the file kind, the sample
// attribute (in the file's byte order), the open stream and the byte range of
// the samples inside the file. An output buffer places its samples behind a
// header region of fixed size and keeps a header writer that fills that
// region at Finish, once the length of the data is known.
#pragma once

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

#include "sound/model/Enumerations.h"
#include "sound/model/Range.h"
#include "sound/model/SampleAttribute.h"
#include "sound/streams/SampleBuffer.h"
#include "sound/streams/SampleLocator.h"

namespace SL {

// {data start, data end}: absolute byte offsets of the samples in a file; the
// end is excluded. An end of 2147483647 stands for a length not yet known.
using CDataRange = GT::CRange<std::int32_t>;

// Data end of an output file whose length is not known in advance.
constexpr std::int32_t OPEN_DATA_END = 2147483647;

// Fills the header region of a file in front of samples already written. It
// gets the attribute of the samples, the stream and {data start, the stream
// position reached by the data}, and reports whether the header reached the
// file (the stream was good after the write and the flush).
using CHeaderWriter = boost::function<bool(const CSampleAttribute&, boost::shared_ptr<std::ostream>,
                                           const CDataRange&)>;

class IFileSampleBufferFactory {
public:
    // What a probe found: kind (WINWAVE or AIFF), the attribute in the file's
    // byte order, the open stream and the data range.
    class CInputSource {
    public:
        CInputSource(const CWaveFileFormat& kind, const CSampleAttribute& attribute,
                     const boost::shared_ptr<std::istream>& stream, std::int32_t dataStart,
                     std::int32_t dataEnd)
            : kind(kind),
              attribute(attribute),
              stream(stream),
              dataStart(dataStart),
              dataEnd(dataEnd) {}

        CDataRange GetDataRange() const { return CDataRange{dataStart, dataEnd}; }

        CWaveFileFormat kind;
        CSampleAttribute attribute;
        boost::shared_ptr<std::istream> stream;
        std::int32_t dataStart;
        std::int32_t dataEnd;
    };

    // Where a file being written puts its samples and which writer makes its
    // header. The header writer may be empty.
    class COutputSource {
    public:
        COutputSource(const CWaveFileFormat& kind, const CSampleAttribute& attribute,
                      const boost::shared_ptr<std::ostream>& stream, const CDataRange& dataRange,
                      const CHeaderWriter& headerWriter)
            : kind(kind),
              attribute(attribute),
              stream(stream),
              dataStart(dataRange.start),
              dataEnd(dataRange.end),
              headerWriter(headerWriter) {}
        COutputSource(const CWaveFileFormat& kind, const CSampleAttribute& attribute,
                      const boost::shared_ptr<std::ostream>& stream, std::int32_t dataStart,
                      std::int32_t dataEnd, const CHeaderWriter& headerWriter)
            : COutputSource(kind, attribute, stream, CDataRange{dataStart, dataEnd}, headerWriter) {
        }

        CDataRange GetDataRange() const { return CDataRange{dataStart, dataEnd}; }

        CWaveFileFormat kind;
        CSampleAttribute attribute;
        boost::shared_ptr<std::ostream> stream;
        std::int32_t dataStart;
        std::int32_t dataEnd;
        CHeaderWriter headerWriter;
    };

    virtual ~IFileSampleBufferFactory() = default;

    // Creates (or truncates) the file and gives a buffer whose stream stands at
    // the data start. Empty on any failure; a request that cannot succeed (kind
    // neither WINWAVE nor AIFF, a format without a file form) fails before the
    // file is touched.
    virtual boost::shared_ptr<ISampleBuffer> CreateOutputBuffer(const CSampleAttribute& attribute,
                                                                const std::string& path,
                                                                const CWaveFileFormat& kind) = 0;
    // Opens and probes a WAV or AIFF file. Empty on any failure.
    virtual boost::shared_ptr<ISampleBuffer> OpenInputBuffer(const std::string& path) = 0;
    // Data start and header writer of a new file of that kind over the stream.
    virtual boost::shared_ptr<COutputSource> CreateWavOutputSource(
        const CSampleAttribute& attribute, const boost::shared_ptr<std::ostream>& stream) = 0;
    virtual boost::shared_ptr<COutputSource> CreateAiffOutputSource(
        const CSampleAttribute& attribute, const boost::shared_ptr<std::ostream>& stream) = 0;

protected:
    IFileSampleBufferFactory() = default;
    IFileSampleBufferFactory(const IFileSampleBufferFactory&) = default;
    IFileSampleBufferFactory& operator=(const IFileSampleBufferFactory&) = default;
};

// The file part of a file buffer.
class IFileSampleBufferMixin {
public:
    virtual ~IFileSampleBufferMixin() = default;
    virtual const CWaveFileFormat& GetFileFormat() const = 0;
    // Output buffers: runs the header writer with {data start, the stream's
    // position} and gives its result; false without writing when the stream
    // has already failed. Input buffers have no writer: boost::bad_function_call.
    virtual bool Finish() = 0;
    // Empty for an output buffer.
    virtual boost::shared_ptr<std::istream> GetInputStream() const = 0;
    // Empty for an input buffer.
    virtual boost::shared_ptr<std::ostream> GetOutputStream() const = 0;
    virtual const std::int32_t& GetDataStart() const = 0;

protected:
    IFileSampleBufferMixin() = default;
    IFileSampleBufferMixin(const IFileSampleBufferMixin&) = default;
    IFileSampleBufferMixin& operator=(const IFileSampleBufferMixin&) = default;
};

// Locator over the samples of an input file. Every access positions the
// shared stream at the locator's own offset, so any number of locators of one
// buffer may be used in turn; making one does not move the stream. A sample
// that the file cannot supply in full reads as zero bytes where it is missing.
template <BitDepthCode N>
class CInputFileSampleLocator : public ISampleLocator {
public:
    static constexpr int W = CBitDepthTraits<N>::BYTES;

    CInputFileSampleLocator(const boost::shared_ptr<std::istream>& stream, std::int32_t offset);
    CInputFileSampleLocator* Clone() const override { return new CInputFileSampleLocator(*this); }
    unsigned char* GetCurrent() override;
    void Advance(int bytes) override;
    // Equal offsets. The other locator must be of this class.
    bool IsSamePosition(const ISampleLocator& other) const override;

    std::int32_t GetOffset() const { return m_offset; }

private:
    boost::shared_ptr<std::istream> m_stream;
    std::int32_t m_offset;
    unsigned char m_sample[W];
    bool m_loaded;
};

// Locator over the samples of an output file. The caller stores the sample
// (already in file byte order) at GetCurrent; it reaches the file at the next
// Advance, written at the locator's own offset. Making one neither moves the
// stream nor clears its state, so the stream stays after the last sample
// written (where Finish takes the data length) and a failed write stays
// visible. A locator destroyed with a pending sample drops it.
template <BitDepthCode N>
class COutputFileSampleLocator : public ISampleLocator {
public:
    static constexpr int W = CBitDepthTraits<N>::BYTES;

    COutputFileSampleLocator(const boost::shared_ptr<std::ostream>& stream, std::int32_t offset);
    COutputFileSampleLocator* Clone() const override { return new COutputFileSampleLocator(*this); }
    unsigned char* GetCurrent() override;
    void Advance(int bytes) override;
    bool IsSamePosition(const ISampleLocator& other) const override;

    std::int32_t GetOffset() const { return m_offset; }

private:
    boost::shared_ptr<std::ostream> m_stream;
    std::int32_t m_offset;
    unsigned char m_sample[W];
    bool m_pending;
};

// One class per file sample format. The attribute keeps the byte order of the
// file. An input buffer has only an input stream and no header writer; an
// output buffer only an output stream and its source's writer.
template <BitDepthCode N>
class CFileSampleBuffer : public ASampleBuffer<N>, public IFileSampleBufferMixin {
public:
    // Clears the stream's state and positions it at the data start.
    CFileSampleBuffer(const CWaveFileFormat& kind, const CSampleAttribute& attribute,
                      const boost::shared_ptr<std::istream>& stream, const CDataRange& dataRange);
    // Positions the stream at the data start; the header region is written at
    // Finish only.
    CFileSampleBuffer(const CWaveFileFormat& kind, const CSampleAttribute& attribute,
                      const boost::shared_ptr<std::ostream>& stream, const CDataRange& dataRange,
                      const CHeaderWriter& headerWriter);
    ~CFileSampleBuffer() override = default;

    bool HasDirectAccess() const override { return false; }
    unsigned char* GetData() override { return nullptr; }
    unsigned char* GetDataEnd() override { return nullptr; }
    unsigned char* GetFrameData(int) override { return nullptr; }

    int GetBeginOffset() const override { return m_dataStart; }
    int GetEndOffset() const override { return m_dataEnd; }
    int GetByteSize() const override { return m_dataEnd - m_dataStart; }
    // An input locator when the buffer reads, an output locator when it writes.
    boost::shared_ptr<ISampleLocator> MakeLocator(int byteOffset) override;

    const CWaveFileFormat& GetFileFormat() const override { return m_kind; }
    bool Finish() override;
    boost::shared_ptr<std::istream> GetInputStream() const override { return m_inputStream; }
    boost::shared_ptr<std::ostream> GetOutputStream() const override { return m_outputStream; }
    const std::int32_t& GetDataStart() const override { return m_dataStart; }

    std::int32_t GetDataEndOffset() const { return m_dataEnd; }

private:
    CWaveFileFormat m_kind;
    boost::shared_ptr<std::istream> m_inputStream;
    boost::shared_ptr<std::ostream> m_outputStream;
    std::int32_t m_dataStart;
    std::int32_t m_dataEnd;
    CHeaderWriter m_headerWriter;
};

// WAV files get a 46-byte header, AIFF files a 54-byte one. A derived factory
// may replace the two output-source operations to put its samples elsewhere
// behind a header of its own; opening, format dispatch, buffer construction
// and Finish stay as they are.
class CFileSampleBufferFactory : public IFileSampleBufferFactory {
public:
    CFileSampleBufferFactory() = default;
    ~CFileSampleBufferFactory() override = default;

    boost::shared_ptr<ISampleBuffer> CreateOutputBuffer(const CSampleAttribute& attribute,
                                                        const std::string& path,
                                                        const CWaveFileFormat& kind) override;
    boost::shared_ptr<ISampleBuffer> OpenInputBuffer(const std::string& path) override;
    // Byte order forced to little-endian; data start 46; data end 46 + the bytes
    // of the attribute's frames, or 2147483647 for 0 frames; WriteWaveHeader.
    // Empty for a format WAV cannot hold or a size past the 2 GB offsets.
    boost::shared_ptr<COutputSource> CreateWavOutputSource(
        const CSampleAttribute& attribute, const boost::shared_ptr<std::ostream>& stream) override;
    // Byte order big-endian; data start 54; WriteAiffHeader. Integer formats
    // only: an AIFF header cannot describe float samples.
    boost::shared_ptr<COutputSource> CreateAiffOutputSource(
        const CSampleAttribute& attribute, const boost::shared_ptr<std::ostream>& stream) override;

    // Whether the stream holds a usable file of that kind, and where its
    // samples are. After a successful probe the stream's state is cleared and
    // it stands at the data start.
    static boost::shared_ptr<CInputSource> ProbeWave(const boost::shared_ptr<std::istream>& stream);
    static boost::shared_ptr<CInputSource> ProbeAiff(const boost::shared_ptr<std::istream>& stream);
    // The buffer of the source's format; empty for a code outside the seven.
    static boost::shared_ptr<ISampleBuffer> MakeInputBuffer(const CInputSource& source);
    static boost::shared_ptr<ISampleBuffer> MakeOutputBuffer(const COutputSource& source);

    // Whether a file of that kind can be created for the attribute by this
    // factory's sources: kind WINWAVE or AIFF, one of the seven formats (the
    // five integer ones for AIFF), channels and frames not negative and the
    // data within 2 GB. Checked before a file is created or truncated.
    static bool CanCreate(const CSampleAttribute& attribute, const CWaveFileFormat& kind);
};

#define KD_SL_FILE_BUFFER_EXTERN(code)                    \
    extern template class CInputFileSampleLocator<code>;  \
    extern template class COutputFileSampleLocator<code>; \
    extern template class CFileSampleBuffer<code>;
KD_SL_FILE_BUFFER_EXTERN(INTEGER8S)
KD_SL_FILE_BUFFER_EXTERN(INTEGER8)
KD_SL_FILE_BUFFER_EXTERN(INTEGER16)
KD_SL_FILE_BUFFER_EXTERN(INTEGER24)
KD_SL_FILE_BUFFER_EXTERN(INTEGER32)
KD_SL_FILE_BUFFER_EXTERN(FLOAT32)
KD_SL_FILE_BUFFER_EXTERN(FLOAT64)
#undef KD_SL_FILE_BUFFER_EXTERN

}  // namespace SL
