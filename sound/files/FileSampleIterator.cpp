/*
 * Moves samples between a WAV or AIFF stream and the caller, singly or in chunks, and opens such
 * files by path. The reader keeps one sample loaded ahead, so its position stands just past the
 * current sample; the writer's position is where the next sample goes. A header probe supplies the
 * stream, attribute and data range for reading. For writing, the samples go out first and the
 * header comes last, through Finish or FinishFileOutputIterator. Once a stream has failed, m_good
 * stays false for the iterator's whole life.
 */
#include "sound/files/FileSampleIterator.h"

#include <algorithm>
#include <cstring>

#include "sound/files/FileDataSource.h"
#include "sound/files/HeaderProbe.h"
#include "sound/streams/SampleFormat.h"

namespace SL {

namespace {

// The file's own byte order goes from the original attribute into m_converter, so the constructors
// must not take it from this copy.
CSampleAttribute InHostOrder(const CSampleAttribute& attribute) {
    CSampleAttribute host(attribute);
    host.SetEndianness(GT::CEndianness::NATIVE);
    return host;
}

// End of file alone is no failure, as fail() ignores eofbit. A read that comes back short sets
// failbit too, so it is still caught.
bool IsStreamFailed(const std::ios& stream) {
    return stream.fail() || stream.bad();
}

// The end of the range's last whole frame, as the sample buffers' end cursors
// stand: a chunk that declares part of a frame more would otherwise deliver
// its stray samples as the start of one more frame. No frames without
// channels.
std::int64_t WholeFramesEnd(const CSampleAttribute& attribute, const CDataRange& range) {
    // For 16-bit stereo a frame is 4 bytes: a range from 44 to 54 holds 10 bytes, 10 / 4 gives 2
    // frames, and the end becomes 44 + 8 = 52.
    const std::int64_t frameBytes =
        static_cast<std::int64_t>(attribute.GetBitDepth().GetBytesPerElement()) *
        attribute.GetChannels();
    const std::int64_t bytes = static_cast<std::int64_t>(range.end) - range.start;
    // An end equal to the start makes the iterator invalid from its first Next; the test also
    // keeps a zero divisor out of the division below.
    if (frameBytes <= 0 || bytes <= 0)
        return range.start;
    return range.start + bytes / frameBytes * frameBytes;
}

// Samples moved by one stream call of ReadSamples and WriteSamples: large
// enough to leave the call's cost behind, small enough to stay in the cache.
constexpr std::int64_t kChunkSamples = 4096;

}  // namespace

// ---------------------------------------------------------------------------
// Input

template <BitDepthCode N>
CFileInputSampleIterator<N>::CFileInputSampleIterator(const CSampleAttribute& attribute,
                                                      const boost::shared_ptr<std::istream>& stream,
                                                      const CDataRange& dataRange)
    : m_attribute(InHostOrder(attribute)),
      m_converter(attribute.GetEndianness()),
      m_stream(stream),
      m_dataStart(dataRange.start),
      m_dataEnd(WholeFramesEnd(attribute, dataRange)),
      m_position(dataRange.start),
      m_current(),
      m_good(true) {
    m_stream->clear();
    m_stream->seekg(static_cast<std::streamoff>(m_dataStart), std::ios::beg);
    // Moves m_position from the data start to one sample past it, the state the other methods rely
    // on.
    Next();
}

template <BitDepthCode N>
void CFileInputSampleIterator<N>::Next() {
    if (IsStreamFailed(*m_stream))
        m_good = false;
    // The position moves even when nothing is read. In a range from 44 to 48 of 16-bit samples it
    // goes 46, 48, 50; at 50 IsValid turns false while m_good stays true.
    m_position += W;
    // Past the data end there is nothing to read: the bytes behind the range
    // belong to other chunks, and an end of data is no stream failure.
    if (!m_good || m_position > m_dataEnd)
        return;
    m_stream->read(reinterpret_cast<char*>(m_current), W);
    if (IsStreamFailed(*m_stream) || m_stream->gcount() != W)
        m_good = false;
}

// Returns how many samples were put into out, fewer than count only when the data ends or the
// stream fails. Each round relies on the stream standing right behind the sample held in
// m_current.
template <BitDepthCode N>
int CFileInputSampleIterator<N>::ReadSamples(Element* out, int count) {
    int delivered = 0;
    while (delivered < count && IsValid()) {
        // The current sample and the k - 1 behind it are delivered; the k-th
        // behind it becomes the current one, as k rounds of Next would leave it.
        const std::int64_t k = std::min<std::int64_t>(count - delivered, kChunkSamples);
        // Whole samples left behind the current one. With 16-bit samples, m_position 46 and
        // m_dataEnd 52, room is 3. A request for 3 reads 3 and keeps the last as current; a
        // request for 4 also reads 3, but delivers all 4 and ends the iteration.
        const std::int64_t room = std::max<std::int64_t>(0, (m_dataEnd - m_position) / W);
        const std::int64_t wanted = std::min(k, room);
        m_chunk.resize(static_cast<std::size_t>(kChunkSamples * W));
        std::int64_t whole = 0;
        bool failed = IsStreamFailed(*m_stream);
        if (!failed && wanted > 0) {
            m_stream->read(reinterpret_cast<char*>(m_chunk.data()),
                           static_cast<std::streamsize>(wanted * W));
            // The division drops the bytes of a sample cut off midway.
            whole = m_stream->gcount() / W;
            failed = IsStreamFailed(*m_stream) || whole != wanted;
        }
        // Delivered even if the read above failed, since an earlier read loaded these bytes.
        out[delivered++] = m_converter.Load(m_current);
        // Normally the last sample read is held back to become current, so k - 1 go out. When the
        // iteration ends here, there is none to hold back and every whole sample read is
        // delivered.
        const std::int64_t behind = failed || wanted < k ? whole : k - 1;
        for (std::int64_t j = 0; j < behind; ++j)
            out[delivered++] = m_converter.Load(&m_chunk[static_cast<std::size_t>(j * W)]);
        if (failed || wanted < k) {
            // The stream failed, or the data ends: nothing becomes current.
            m_good = !failed;
            // Steps past the current sample and those behind it: from 46 with 3 read, 46 + 4 * 2 =
            // 54, beyond an end of 52, so IsValid is false even if m_good holds.
            m_position += (whole + 1) * W;
            break;
        }
        std::memcpy(m_current, &m_chunk[static_cast<std::size_t>((k - 1) * W)], W);
        m_position += k * W;
    }
    return delivered;
}

template <BitDepthCode N>
void CFileInputSampleIterator<N>::Seek(std::int32_t frame) {
    if (frame < 0) {
        m_position = m_dataEnd + W;  // before the data there are no samples
        return;
    }
    // Widened to 64 bits at the first factor, so a high frame number does not overflow int. Frame
    // 3 of 16-bit stereo data from 44 lies at 44 + 2 * 2 * 3 = 56.
    const std::int64_t sample =
        m_dataStart + static_cast<std::int64_t>(W) * m_attribute.GetChannels() * frame;
    // For a frame past the end the stream stays put and Next reads nothing; the iterator is then
    // invalid but still good, and a later Seek back into the data works.
    if (m_good && sample + W <= m_dataEnd)
        m_stream->seekg(static_cast<std::streamoff>(sample), std::ios::beg);
    m_position = sample;  // Next steps past the sample there and reads it
    Next();
}

template <BitDepthCode N>
std::int32_t CFileInputSampleIterator<N>::GetPosition() const {
    const int channels = m_attribute.GetChannels();
    if (channels <= 0)
        return 0;
    // W is taken off because m_position is past the current sample. For 16-bit stereo from 44 and
    // m_position 52, 52 - 44 - 2 = 6 and 6 / 2 / 2 = 1: the second sample of frame 1.
    const std::int64_t bytes = m_position - m_dataStart - W;
    return static_cast<std::int32_t>(bytes / channels / W);
}

// ---------------------------------------------------------------------------
// Output

template <BitDepthCode N>
CFileOutputSampleIterator<N>::CFileOutputSampleIterator(
    const CSampleAttribute& attribute, const boost::shared_ptr<std::ostream>& stream,
    const CDataRange& dataRange, const CHeaderWriter& headerWriter)
    : m_attribute(InHostOrder(attribute)),
      m_converter(attribute.GetEndianness()),
      m_stream(stream),
      m_dataStart(dataRange.start),
      m_dataEnd(dataRange.end),
      m_headerWriter(headerWriter),
      m_position(dataRange.start),
      m_pending(),
      m_good(true) {
    m_stream->clear();
    m_stream->seekp(static_cast<std::streamoff>(m_dataStart), std::ios::beg);
    if (IsStreamFailed(*m_stream))
        m_good = false;
}

// The data end is not tested here, so a caller that must stay inside the range checks IsValid
// before each step.
template <BitDepthCode N>
void CFileOutputSampleIterator<N>::Next() {
    if (IsStreamFailed(*m_stream))
        m_good = false;
    if (!m_good)
        return;
    m_stream->write(reinterpret_cast<const char*>(m_pending), W);
    if (IsStreamFailed(*m_stream))
        m_good = false;
    // Advances after a failed write too; Finish then refuses because of m_good, so no header is
    // made from this position.
    m_position += W;
}

template <BitDepthCode N>
int CFileOutputSampleIterator<N>::WriteSamples(const Element* samples, int count) {
    int taken = 0;
    while (taken < count) {
        if (IsStreamFailed(*m_stream))
            m_good = false;
        if (!IsValid())
            break;
        // IsValid has just shown that one more sample fits, so room and k are at least 1, which
        // the index k - 1 below depends on.
        const std::int64_t room = (m_dataEnd - m_position) / W;
        const int k =
            static_cast<int>(std::min<std::int64_t>({count - taken, room, kChunkSamples}));
        m_chunk.resize(static_cast<std::size_t>(kChunkSamples * W));
        for (int j = 0; j < k; ++j)
            m_converter.Store(samples[taken + j], &m_chunk[static_cast<std::size_t>(j) * W]);
        // The last sample stays pending, as Set would have left it.
        std::memcpy(m_pending, &m_chunk[static_cast<std::size_t>(k - 1) * W], W);
        m_stream->write(reinterpret_cast<const char*>(m_chunk.data()),
                        static_cast<std::streamsize>(k) * W);
        // The chunk counts as taken even when its write failed, so success shows in IsGood, not in
        // the returned count.
        taken += k;
        m_position += static_cast<std::int64_t>(k) * W;
        if (IsStreamFailed(*m_stream)) {
            m_good = false;
            break;
        }
    }
    return taken;
}

template <BitDepthCode N>
bool CFileOutputSampleIterator<N>::Finish() {
    if (!m_headerWriter)
        throw boost::bad_function_call();
    // A sample that did not reach the file must not be covered by a header.
    if (!m_good || IsStreamFailed(*m_stream))
        return false;
    // The position is kept in 64 bits and is checked before it is narrowed to 32 bits for the
    // range.
    if (m_position > OPEN_DATA_END)
        return false;
    return m_headerWriter(
        m_attribute, m_stream,
        CDataRange{static_cast<std::int32_t>(m_dataStart), static_cast<std::int32_t>(m_position)});
}

// The format is a template parameter, so the right class is found by trying a dynamic_cast to each
// of the seven. An object matches at most one, and found turns the remaining rounds into no-ops.
// An exception from Finish passes on to the caller.
bool FinishFileOutputIterator(IOutputSampleIterator& iterator) {
    bool result = false;
    bool found = false;
    auto tryFormat = [&](auto format) {
        constexpr BitDepthCode N = decltype(format)::value;
        if (found)
            return;
        if (auto* file = dynamic_cast<CFileOutputSampleIterator<N>*>(&iterator)) {
            found = true;
            result = file->Finish();
        }
    };
    for (BitDepthCode code :
         {INTEGER8S, INTEGER8, INTEGER16, INTEGER24, INTEGER32, FLOAT32, FLOAT64}) {
        DispatchSampleFormat(code, tryFormat);
    }
    return result;
}

// ---------------------------------------------------------------------------
// Factory

CFileSampleIteratorFactory::CFileSampleIteratorFactory()
    : m_factory(new CFileSampleBufferFactory()) {}

boost::shared_ptr<IInputSampleIterator> CFileSampleIteratorFactory::OpenInputSampleIterator(
    const std::string& path) {
    CFileDataSource file(path, false);
    const boost::shared_ptr<std::istream> stream = file.OpenInput();
    if (!stream)
        return boost::shared_ptr<IInputSampleIterator>();
    boost::shared_ptr<IFileSampleBufferFactory::CInputSource> source;
    // Each test puts the stream back where it was, so the second test and the probe start from the
    // same byte. A file of neither kind leaves source empty.
    if (IsRiffWaveStream(*stream)) {
        source = CFileSampleBufferFactory::ProbeWave(stream);
    } else if (IsFormAiffStream(*stream)) {
        source = CFileSampleBufferFactory::ProbeAiff(stream);
    }
    if (!source)
        return boost::shared_ptr<IInputSampleIterator>();
    return MakeInputSampleIterator(*source);
}

boost::shared_ptr<IOutputSampleIterator> CFileSampleIteratorFactory::OpenOutputSampleIterator(
    const CSampleAttribute& attribute, const std::string& path, const CWaveFileFormat& kind) {
    // Refuse before the file is created, so that a failed create does not
    // empty a file that already exists.
    if (!CFileSampleBufferFactory::CanCreate(attribute, kind))
        return boost::shared_ptr<IOutputSampleIterator>();
    CFileDataSource file(path, false);
    const boost::shared_ptr<std::ostream> stream = file.OpenOutput();
    if (!stream)
        return boost::shared_ptr<IOutputSampleIterator>();
    boost::shared_ptr<IFileSampleBufferFactory::COutputSource> source;
    if (kind == CWaveFileFormat::WINWAVE) {
        source = m_factory->CreateWavOutputSource(attribute, stream);
    } else if (kind == CWaveFileFormat::AIFF) {
        source = m_factory->CreateAiffOutputSource(attribute, stream);
    }
    if (!source)
        return boost::shared_ptr<IOutputSampleIterator>();
    return MakeOutputSampleIterator(*source);
}

boost::shared_ptr<IInputSampleIterator> CFileSampleIteratorFactory::MakeInputSampleIterator(
    const IFileSampleBufferFactory::CInputSource& source) {
    boost::shared_ptr<IInputSampleIterator> iterator;
    if (!source.stream)
        return iterator;
    // Turns the run-time code into a type with a constant value, so that N can be a template
    // argument. If the lambda is not called, iterator stays empty.
    DispatchSampleFormat(source.attribute.GetBitDepth().GetCode(), [&](auto format) {
        constexpr BitDepthCode N = decltype(format)::value;
        iterator.reset(new CFileInputSampleIterator<N>(source.attribute, source.stream,
                                                       source.GetDataRange()));
    });
    return iterator;
}

boost::shared_ptr<IOutputSampleIterator> CFileSampleIteratorFactory::MakeOutputSampleIterator(
    const IFileSampleBufferFactory::COutputSource& source) {
    boost::shared_ptr<IOutputSampleIterator> iterator;
    if (!source.stream)
        return iterator;
    DispatchSampleFormat(source.attribute.GetBitDepth().GetCode(), [&](auto format) {
        constexpr BitDepthCode N = decltype(format)::value;
        iterator.reset(new CFileOutputSampleIterator<N>(
            source.attribute, source.stream, source.GetDataRange(), source.headerWriter));
    });
    return iterator;
}

// The header declares these instances extern, so each format listed there must be instantiated
// here as well, or code that uses it would not link.
#define KD_SL_FILE_ITERATOR_INSTANCE(code)         \
    template class CFileInputSampleIterator<code>; \
    template class CFileOutputSampleIterator<code>;
KD_SL_FILE_ITERATOR_INSTANCE(INTEGER8S)
KD_SL_FILE_ITERATOR_INSTANCE(INTEGER8)
KD_SL_FILE_ITERATOR_INSTANCE(INTEGER16)
KD_SL_FILE_ITERATOR_INSTANCE(INTEGER24)
KD_SL_FILE_ITERATOR_INSTANCE(INTEGER32)
KD_SL_FILE_ITERATOR_INSTANCE(FLOAT32)
KD_SL_FILE_ITERATOR_INSTANCE(FLOAT64)
#undef KD_SL_FILE_ITERATOR_INSTANCE

}  // namespace SL
