/*
 * Reads and writes the samples of WAV and AIFF files one at a time through a shared stream. The
 * factory opens the file, gets a source (from a header probe on input, from the requested kind on
 * output) and builds the CFileSampleBuffer that matches its bit depth code. The buffer hands out
 * locators that share its stream but keep their own offsets. Output needs a fixed order: store a
 * sample at GetCurrent, call Advance to write it, and call Finish last, since it takes the stream
 * position as the end of the data.
 */
#include "sound/files/FileSampleBuffer.h"

#include <cstring>
#include <limits>

#include "sound/files/FileDataSource.h"
#include "sound/files/HeaderProbe.h"
#include "sound/streams/SampleFormat.h"

namespace SL {

namespace {

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// The callable is empty because only the result of the dispatch matters. The codes accepted here
// are thus the same ones for which MakeInputBuffer and MakeOutputBuffer can build a buffer.
bool IsFileFormatCode(BitDepthCode code) {
    return DispatchSampleFormat(code, [](auto) {});
}

bool IsFloatCode(BitDepthCode code) {
    return code == FLOAT32 || code == FLOAT64;
}

// Data end of a new file whose samples start at dataStart: dataStart + the
// bytes of the attribute's frames, or the open end for 0 frames. False when
// the size is negative or does not fit the 32-bit offsets.
bool OutputDataEnd(const CSampleAttribute& attribute, std::int64_t dataStart,
                   std::int32_t* dataEnd) {
    // The cast on the first factor makes the whole product 64-bit. 2 channels of 3-byte samples
    // over 400,000,000 frames give 2,400,000,000 bytes, which a 32-bit product could not hold.
    const std::int64_t bytes =
        static_cast<std::int64_t>(attribute.GetBitDepth().GetBytesPerElement()) *
        attribute.GetChannels() * static_cast<std::int64_t>(attribute.GetFrames());
    if (attribute.GetChannels() < 0 || attribute.GetFrames() < 0)
        return false;
    if (bytes == 0) {
        *dataEnd = OPEN_DATA_END;
        return true;
    }
    // 1000 frames of 16-bit stereo behind a 46-byte header end at 46 + 2 * 2 * 1000 = 4046.
    if (dataStart + bytes > kInt32Max)
        return false;
    *dataEnd = static_cast<std::int32_t>(dataStart + bytes);
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Locators

template <BitDepthCode N>
CInputFileSampleLocator<N>::CInputFileSampleLocator(const boost::shared_ptr<std::istream>& stream,
                                                    std::int32_t offset)
    : m_stream(stream), m_offset(offset), m_sample(), m_loaded(false) {}

template <BitDepthCode N>
unsigned char* CInputFileSampleLocator<N>::GetCurrent() {
    // The file is read on the first access after construction or Advance; further calls return the
    // cached bytes. The pointer leads into the locator itself, so the next load overwrites what it
    // shows, and changes made through it do not reach the file.
    if (!m_loaded) {
        // Zeroing first is what makes a short read harmless: if 1 byte of a 4-byte sample is left
        // in the file, the other 3 stay zero instead of keeping the previous sample's bytes.
        std::memset(m_sample, 0, W);
        // A read past the end by any locator of the buffer must not stop the
        // others: each access starts from a clean stream at its own offset.
        m_stream->clear();
        m_stream->seekg(m_offset, std::ios::beg);
        if (!m_stream->fail())
            m_stream->read(reinterpret_cast<char*>(m_sample), W);
        // Set even when the seek or the read failed, so the zero bytes stand and the file is not
        // tried again until Advance.
        m_loaded = true;
    }
    return m_sample;
}

template <BitDepthCode N>
void CInputFileSampleLocator<N>::Advance(int bytes) {
    m_offset = static_cast<std::int32_t>(static_cast<std::int64_t>(m_offset) + bytes);
    // Only marks the cached sample as stale. Stepping over samples without looking at them costs
    // no file access.
    m_loaded = false;
}

template <BitDepthCode N>
bool CInputFileSampleLocator<N>::IsSamePosition(const ISampleLocator& other) const {
    // The reference form of dynamic_cast throws std::bad_cast for a locator of another class or
    // another format code. Only offsets are compared, so both locators should belong to the same
    // buffer.
    return m_offset == dynamic_cast<const CInputFileSampleLocator&>(other).m_offset;
}

template <BitDepthCode N>
COutputFileSampleLocator<N>::COutputFileSampleLocator(const boost::shared_ptr<std::ostream>& stream,
                                                      std::int32_t offset)
    : m_stream(stream), m_offset(offset), m_sample(), m_pending(false) {}

template <BitDepthCode N>
unsigned char* COutputFileSampleLocator<N>::GetCurrent() {
    // The locator cannot see whether the caller stores anything, so asking for the pointer is
    // enough to have W bytes written at the next Advance. The bytes are not loaded from the file:
    // they are zero at first and later hold the last sample stored.
    m_pending = true;
    return m_sample;
}

template <BitDepthCode N>
void COutputFileSampleLocator<N>::Advance(int bytes) {
    // The write must come before the offset moves. With W = 2 at offset 46, Advance(4) writes
    // bytes 46 and 47, leaves the stream at 48 and moves the locator to 50. Without a pending
    // sample the locator moves and the stream is left alone.
    if (m_pending) {
        // A failed write stays visible in the stream's state for Finish.
        m_stream->seekp(m_offset, std::ios::beg);
        m_stream->write(reinterpret_cast<const char*>(m_sample), W);
        m_pending = false;
    }
    m_offset = static_cast<std::int32_t>(static_cast<std::int64_t>(m_offset) + bytes);
}

template <BitDepthCode N>
bool COutputFileSampleLocator<N>::IsSamePosition(const ISampleLocator& other) const {
    return m_offset == dynamic_cast<const COutputFileSampleLocator&>(other).m_offset;
}

// ---------------------------------------------------------------------------
// CFileSampleBuffer

template <BitDepthCode N>
CFileSampleBuffer<N>::CFileSampleBuffer(const CWaveFileFormat& kind,
                                        const CSampleAttribute& attribute,
                                        const boost::shared_ptr<std::istream>& stream,
                                        const CDataRange& dataRange)
    : ASampleBuffer<N>(attribute),
      m_kind(kind),
      m_inputStream(stream),
      m_dataStart(dataRange.start),
      m_dataEnd(dataRange.end) {
    if (m_inputStream) {
        // Must precede seekg, which does nothing while the stream's fail bit is set.
        m_inputStream->clear();
        m_inputStream->seekg(m_dataStart, std::ios::beg);
    }
}

template <BitDepthCode N>
CFileSampleBuffer<N>::CFileSampleBuffer(const CWaveFileFormat& kind,
                                        const CSampleAttribute& attribute,
                                        const boost::shared_ptr<std::ostream>& stream,
                                        const CDataRange& dataRange,
                                        const CHeaderWriter& headerWriter)
    : ASampleBuffer<N>(attribute),
      m_kind(kind),
      m_outputStream(stream),
      m_dataStart(dataRange.start),
      m_dataEnd(dataRange.end),
      m_headerWriter(headerWriter) {
    // The state is not cleared, so an earlier failure still reaches Finish. If no sample is ever
    // written, the stream stays here and Finish passes on an empty range, {46, 46} for a data
    // start of 46.
    if (m_outputStream)
        m_outputStream->seekp(m_dataStart, std::ios::beg);
}

template <BitDepthCode N>
boost::shared_ptr<ISampleLocator> CFileSampleBuffer<N>::MakeLocator(int byteOffset) {
    // byteOffset counts from the start of the file, not of the data: the first sample is at
    // GetBeginOffset, not at 0.
    if (m_inputStream)
        return boost::shared_ptr<ISampleLocator>(
            new CInputFileSampleLocator<N>(m_inputStream, byteOffset));
    if (m_outputStream) {
        return boost::shared_ptr<ISampleLocator>(
            new COutputFileSampleLocator<N>(m_outputStream, byteOffset));
    }
    return boost::shared_ptr<ISampleLocator>();
}

template <BitDepthCode N>
bool CFileSampleBuffer<N>::Finish() {
    // Checked before the stream, so an output buffer built with an empty writer throws too,
    // whatever state its stream is in.
    if (!m_headerWriter)
        throw boost::bad_function_call();
    // A stream that failed lost samples: no header may claim they are there.
    if (!m_outputStream || m_outputStream->fail() || m_outputStream->bad())
        return false;
    // This is the place where the last write ended, not the highest one reached. Samples should be
    // written in ascending order, or the header is given too short a range. After 1000 frames of
    // 16-bit stereo from 46 on, the range is {46, 4046}; m_dataEnd plays no part.
    const std::int64_t position = m_outputStream->tellp();
    // tellp reports failure as -1.
    if (position < 0 || position > kInt32Max)
        return false;
    return m_headerWriter(this->m_attribute, m_outputStream,
                          CDataRange{m_dataStart, static_cast<std::int32_t>(position)});
}

// ---------------------------------------------------------------------------
// CFileSampleBufferFactory

bool CFileSampleBufferFactory::CanCreate(const CSampleAttribute& attribute,
                                         const CWaveFileFormat& kind) {
    const BitDepthCode code = attribute.GetBitDepth().GetCode();
    if (!IsFileFormatCode(code))
        return false;
    // Needed only as an output argument; what counts is whether the end fits. As the header size
    // is included, AIFF can hold at most 2147483647 - 54 = 2147483593 bytes of samples.
    std::int32_t end = 0;
    if (kind == CWaveFileFormat::WINWAVE)
        return OutputDataEnd(attribute, WAVE_HEADER_SIZE, &end);
    if (kind == CWaveFileFormat::AIFF)
        return !IsFloatCode(code) && OutputDataEnd(attribute, AIFF_HEADER_SIZE, &end);
    return false;
}

boost::shared_ptr<ISampleBuffer> CFileSampleBufferFactory::CreateOutputBuffer(
    const CSampleAttribute& attribute, const std::string& path, const CWaveFileFormat& kind) {
    // Refuse before the file is created: a failed create must not empty a file
    // that already exists at the path.
    if (!CanCreate(attribute, kind))
        return boost::shared_ptr<ISampleBuffer>();
    CFileDataSource file(path, false);
    // Opening empties an existing file, so any check that needs only the request belongs above
    // this line.
    const boost::shared_ptr<std::ostream> stream = file.OpenOutput();
    if (!stream)
        return boost::shared_ptr<ISampleBuffer>();
    boost::shared_ptr<COutputSource> source;
    if (kind == CWaveFileFormat::WINWAVE) {
        // A virtual call, so a derived factory's own data start and header writer take effect
        // here.
        source = CreateWavOutputSource(attribute, stream);
    } else if (kind == CWaveFileFormat::AIFF) {
        source = CreateAiffOutputSource(attribute, stream);
    }
    if (!source)
        return boost::shared_ptr<ISampleBuffer>();
    return MakeOutputBuffer(*source);
}

boost::shared_ptr<ISampleBuffer> CFileSampleBufferFactory::OpenInputBuffer(
    const std::string& path) {
    CFileDataSource file(path, false);
    const boost::shared_ptr<std::istream> stream = file.OpenInput();
    if (!stream)
        return boost::shared_ptr<ISampleBuffer>();
    boost::shared_ptr<CInputSource> source;
    // The content of the stream decides the kind; the extension of the path is not looked at.
    if (IsRiffWaveStream(*stream)) {
        source = ProbeWave(stream);
    } else if (IsFormAiffStream(*stream)) {
        source = ProbeAiff(stream);
    }
    if (!source)
        return boost::shared_ptr<ISampleBuffer>();
    return MakeInputBuffer(*source);
}

boost::shared_ptr<IFileSampleBufferFactory::COutputSource>
CFileSampleBufferFactory::CreateWavOutputSource(const CSampleAttribute& attribute,
                                                const boost::shared_ptr<std::ostream>& stream) {
    CSampleAttribute fileAttribute(attribute);
    // The buffer takes its attribute from this copy, so code that stores samples must follow the
    // buffer's byte order and not that of the attribute passed in.
    fileAttribute.SetEndianness(GT::CEndianness::LITTLE);
    std::int32_t dataEnd = 0;
    if (!OutputDataEnd(fileAttribute, WAVE_HEADER_SIZE, &dataEnd))
        return boost::shared_ptr<COutputSource>();
    return boost::shared_ptr<COutputSource>(
        new COutputSource(CWaveFileFormat::WINWAVE, fileAttribute, stream, WAVE_HEADER_SIZE,
                          dataEnd, &WriteWaveHeader));
}

boost::shared_ptr<IFileSampleBufferFactory::COutputSource>
CFileSampleBufferFactory::CreateAiffOutputSource(const CSampleAttribute& attribute,
                                                 const boost::shared_ptr<std::ostream>& stream) {
    // Repeated from CanCreate because this method can also be called directly with a stream.
    if (IsFloatCode(attribute.GetBitDepth().GetCode()))
        return boost::shared_ptr<COutputSource>();
    CSampleAttribute fileAttribute(attribute);
    fileAttribute.SetEndianness(GT::CEndianness::BIG);
    std::int32_t dataEnd = 0;
    if (!OutputDataEnd(fileAttribute, AIFF_HEADER_SIZE, &dataEnd))
        return boost::shared_ptr<COutputSource>();
    return boost::shared_ptr<COutputSource>(new COutputSource(
        CWaveFileFormat::AIFF, fileAttribute, stream, AIFF_HEADER_SIZE, dataEnd, &WriteAiffHeader));
}

boost::shared_ptr<IFileSampleBufferFactory::CInputSource> CFileSampleBufferFactory::ProbeWave(
    const boost::shared_ptr<std::istream>& stream) {
    return ProbeWaveStream(stream);
}

boost::shared_ptr<IFileSampleBufferFactory::CInputSource> CFileSampleBufferFactory::ProbeAiff(
    const boost::shared_ptr<std::istream>& stream) {
    return ProbeAiffStream(stream);
}

boost::shared_ptr<ISampleBuffer> CFileSampleBufferFactory::MakeInputBuffer(
    const CInputSource& source) {
    boost::shared_ptr<ISampleBuffer> buffer;
    if (!source.stream)
        return buffer;
    // Turns the runtime code into a template argument: the lambda receives a tag whose type
    // carries the code as a constant. For an unsupported code the lambda does not run and the
    // buffer stays empty.
    DispatchSampleFormat(source.attribute.GetBitDepth().GetCode(), [&](auto format) {
        constexpr BitDepthCode N = decltype(format)::value;
        buffer.reset(new CFileSampleBuffer<N>(source.kind, source.attribute, source.stream,
                                              source.GetDataRange()));
    });
    return buffer;
}

boost::shared_ptr<ISampleBuffer> CFileSampleBufferFactory::MakeOutputBuffer(
    const COutputSource& source) {
    boost::shared_ptr<ISampleBuffer> buffer;
    if (!source.stream)
        return buffer;
    // Same dispatch as for input, but the header writer goes along, to be kept by the buffer until
    // Finish.
    DispatchSampleFormat(source.attribute.GetBitDepth().GetCode(), [&](auto format) {
        constexpr BitDepthCode N = decltype(format)::value;
        buffer.reset(new CFileSampleBuffer<N>(source.kind, source.attribute, source.stream,
                                              source.GetDataRange(), source.headerWriter));
    });
    return buffer;
}

// The header declares these instances extern and the member bodies exist only in this file, so a
// new format needs an entry in both lists, or its users fail to link.
#define KD_SL_FILE_BUFFER_INSTANCE(code)           \
    template class CInputFileSampleLocator<code>;  \
    template class COutputFileSampleLocator<code>; \
    template class CFileSampleBuffer<code>;
KD_SL_FILE_BUFFER_INSTANCE(INTEGER8S)
KD_SL_FILE_BUFFER_INSTANCE(INTEGER8)
KD_SL_FILE_BUFFER_INSTANCE(INTEGER16)
KD_SL_FILE_BUFFER_INSTANCE(INTEGER24)
KD_SL_FILE_BUFFER_INSTANCE(INTEGER32)
KD_SL_FILE_BUFFER_INSTANCE(FLOAT32)
KD_SL_FILE_BUFFER_INSTANCE(FLOAT64)
#undef KD_SL_FILE_BUFFER_INSTANCE

}  // namespace SL
