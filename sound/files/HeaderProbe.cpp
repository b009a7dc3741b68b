/*
 * Recognises WAV and AIFF streams, finds the format and sample range in their chunks, and writes
 * the headers of new files. The recognition tests peek at twelve bytes and put the stream back;
 * the probes walk the chunks, derive a sample geometry and return the stream standing at the first
 * sample. The header writers run after the samples are in the file: they check the data size,
 * build the header in a local array and write it at byte 0. WAV fields are little-endian and AIFF
 * fields big-endian, so the shared helpers take the order as an argument.
 */
#include "sound/files/HeaderProbe.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "sound/files/Aiff.h"
#include "sound/files/RiffWave.h"
#include "sound/files/SampleGeometry.h"
#include "sound/model/Enumerations.h"
#include "toolkit/Endian.h"
#include "toolkit/Numbers.h"

static_assert(GT::CEndianness::NATIVE == GT::CEndianness::LITTLE,
              "the sample code assumes a little-endian host");

namespace SL {

namespace {

using Source = IFileSampleBufferFactory::CInputSource;
using SourcePtr = boost::shared_ptr<Source>;

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// Each byte is widened before its shift, because 0x80 or more shifted by 24 would overflow a
// signed int. The bytes 24 08 00 00 give 0x824 = 2084 for LITTLE; every other order value is read
// as big-endian.
std::uint32_t Load32(const unsigned char* b, int order) {
    if (order == GT::CEndianness::LITTLE) {
        return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
               std::uint32_t(b[3]) << 24;
    }
    return std::uint32_t(b[3]) | std::uint32_t(b[2]) << 8 | std::uint32_t(b[1]) << 16 |
           std::uint32_t(b[0]) << 24;
}

void Store32(unsigned char* b, std::uint32_t v, int order) {
    for (int i = 0; i < 4; ++i) {
        // The shifts run 0, 8, 16, 24 for little-endian and 24, 16, 8, 0 otherwise, so 46 is
        // stored as 2E 00 00 00 or 00 00 00 2E.
        const int shift = order == GT::CEndianness::LITTLE ? 8 * i : 8 * (3 - i);
        b[i] = static_cast<unsigned char>(v >> shift);
    }
}

void Store16(unsigned char* b, std::uint16_t v, int order) {
    if (order == GT::CEndianness::LITTLE) {
        b[0] = static_cast<unsigned char>(v);
        b[1] = static_cast<unsigned char>(v >> 8);
    } else {
        b[0] = static_cast<unsigned char>(v >> 8);
        b[1] = static_cast<unsigned char>(v);
    }
}

// A short read leaves failbit set on the stream, so a caller that goes on using it must clear the
// state, as IsTopChunk does.
bool ReadAt(std::istream& in, std::int64_t offset, unsigned char* bytes, std::streamsize count) {
    in.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
    if (in.fail())
        return false;
    in.read(reinterpret_cast<char*>(bytes), count);
    return !in.fail() && in.gcount() == count;
}

// Code, size and form type of the top chunk at the current position: the
// code and form type match and the size (below 2^31) holds the form type.
bool IsTopChunk(std::istream& in, const char* code, const char* form, int order) {
    const std::ios::iostate state = in.rdstate();
    if (state & (std::ios::failbit | std::ios::badbit))
        return false;
    const std::streamoff here = in.tellg();
    bool readable = false;
    unsigned char header[12];
    if (here >= 0 && ReadAt(in, here, header, sizeof header)) {
        // Read as signed, a size of 2^31 or more turns negative and fails the test for at least 4:
        // FF FF FF FF becomes -1.
        const std::int32_t size = static_cast<std::int32_t>(Load32(header + 4, order));
        readable =
            std::memcmp(header, code, 4) == 0 && std::memcmp(header + 8, form, 4) == 0 && size >= 4;
    }
    // The order matters: after a short read the seek back would have no effect until the flags are
    // cleared, and the saved flags go back last because seeking can itself clear the end-of-file
    // flag.
    in.clear();
    if (here >= 0)
        in.seekg(here, std::ios::beg);
    in.clear(state);
    return readable;
}

// The probes build only the chunk that describes the format and the one
// that holds the samples, whose bytes are sought over; every other chunk is
// skipped by the walk.
class CWaveProbeFactory : public CIffContainerChunk::IChunkFactory {
public:
    std::unique_ptr<CIffChunk> Create(const CIffChunk::CFourCharacterCode& code) override {
        if (code == ChunkCodes::Fmt())
            return std::unique_ptr<CIffChunk>(new CRiffWaveFileChunks::CFormatChunk());
        if (code == ChunkCodes::Data())
            return std::unique_ptr<CIffChunk>(new CRiffWaveFileChunks::CDataChunk(false));
        return std::unique_ptr<CIffChunk>();
    }
};

class CAiffProbeFactory : public CIffContainerChunk::IChunkFactory {
public:
    std::unique_ptr<CIffChunk> Create(const CIffChunk::CFourCharacterCode& code) override {
        if (code == ChunkCodes::Comm())
            return std::unique_ptr<CIffChunk>(new CFormAiffFileChunks::CCommonChunk());
        if (code == ChunkCodes::Ssnd())
            return std::unique_ptr<CIffChunk>(new CFormAiffFileChunks::CSoundDataChunk(false));
        return std::unique_ptr<CIffChunk>();
    }
};

SourcePtr MakeSource(const boost::shared_ptr<std::istream>& stream, const CWaveFileFormat& kind,
                     const CSampleGeometry& geometry, int order) {
    // The attribute carries the file's byte order, from which the sample iterators set up their
    // converter.
    CSampleAttribute attribute(geometry.bitDepth, geometry.sampleRate, geometry.channels, order);
    attribute.SetFrames(geometry.frames);
    // The walk may have left the stream failed (a top chunk promising more than
    // the file holds); whoever reads next starts from a clean stream.
    stream->clear();
    stream->seekg(geometry.dataStart, std::ios::beg);
    if (stream->fail())
        return SourcePtr();
    return SourcePtr(new Source(kind, attribute, stream, geometry.dataStart, geometry.dataEnd));
}

// The path both probes share: TDto reads the chunk tree with the chunks TFactory builds, and the
// geometry is taken only if that read succeeded. The tree is gone on return; the source keeps just
// the stream and values from the geometry.
template <class TDto, class TFactory>
SourcePtr Probe(const boost::shared_ptr<std::istream>& stream, const CWaveFileFormat& kind,
                int order) {
    if (!stream)
        return SourcePtr();
    TDto file(boost::shared_ptr<CIffContainerChunk::IChunkFactory>(new TFactory()));
    CSampleGeometry geometry;
    if (!file.Read(*stream) || !ReadSampleGeometry(file, &geometry))
        return SourcePtr();
    return MakeSource(stream, kind, geometry, order);
}

}  // namespace

bool IsRiffWaveStream(std::istream& stream) {
    return IsTopChunk(stream, "RIFF", "WAVE", GT::CEndianness::LITTLE);
}

bool IsFormAiffStream(std::istream& stream) {
    return IsTopChunk(stream, "FORM", "AIFF", GT::CEndianness::BIG);
}

SourcePtr ProbeWaveStream(const boost::shared_ptr<std::istream>& stream) {
    return Probe<CRiffWaveDto, CWaveProbeFactory>(stream, CWaveFileFormat::WINWAVE,
                                                  GT::CEndianness::LITTLE);
}

SourcePtr ProbeAiffStream(const boost::shared_ptr<std::istream>& stream) {
    return Probe<CFormAiffDto, CAiffProbeFactory>(stream, CWaveFileFormat::AIFF,
                                                  GT::CEndianness::BIG);
}

// ---------------------------------------------------------------------------
// Header writers

namespace {

// Writes the header bytes at 0, moves behind the last sample (range.end) and
// appends the pad byte there after odd data, wherever the samples start (a
// pad file's at byte 512), then flushes.
bool WriteHeaderBytes(std::ostream& out, const unsigned char* header, std::streamsize headerSize,
                      const CDataRange& range, std::int64_t data) {
    out.clear();
    out.seekp(0, std::ios::beg);
    if (out.fail())
        return false;
    out.write(reinterpret_cast<const char*>(header), headerSize);
    if (out.fail())
        return false;
    // The samples already lie between the header and range.end, so this seeks over them; without a
    // pad byte the stream stays there.
    out.seekp(static_cast<std::streamoff>(range.end), std::ios::beg);
    if (out.fail())
        return false;
    if (data & 1)
        out.put('\0');
    // Buffered bytes may fail to reach the file only now, so the flush comes before the final
    // check.
    out.flush();
    return !out.fail() && !out.bad();
}

// Data bytes D of a header write. Refused when the range is inverted, when
// the samples would begin inside the header, or when the top chunk's size
// (headerSize - 8 + D + pad) would not fit its signed 32-bit field.
bool DataSize(const CDataRange& range, std::int64_t headerSize, std::int64_t* data) {
    const std::int64_t d = static_cast<std::int64_t>(range.end) - range.start;
    if (range.start < headerSize || d < 0)
        return false;
    // Summed in 64 bits, before anything is narrowed. With the 46-byte WAV header the largest size
    // is 2147483608, as 38 + 2147483608 = 2147483646 fits; one byte more also needs a pad byte and
    // reaches 2147483648.
    if (headerSize - 8 + d + (d & 1) > kInt32Max)
        return false;
    *data = d;
    return true;
}

}  // namespace

bool WriteWaveHeader(const CSampleAttribute& attribute, boost::shared_ptr<std::ostream> stream,
                     const CDataRange& range) {
    std::int64_t d = 0;
    if (!stream || !DataSize(range, WAVE_HEADER_SIZE, &d))
        return false;
    const int order = GT::CEndianness::LITTLE;
    const BitDepthCode code = attribute.GetBitDepth().GetCode();
    const std::uint32_t w = static_cast<std::uint32_t>(BytesPerElement(code));
    // Cut to 16 bits first, so the byte rate and frame size below use the same count as the
    // channel field.
    const std::uint32_t channels = static_cast<std::uint16_t>(attribute.GetChannels());
    const std::uint32_t rate = GT::Round<std::uint32_t>(attribute.GetSampleRate());
    const std::int64_t pad = d & 1;

    unsigned char h[WAVE_HEADER_SIZE];
    std::memcpy(h + 0, "RIFF", 4);
    // 38 is the 46-byte header without its first 8 bytes. With 5 data bytes this field holds 38 +
    // 5 + 1 = 44, while the data chunk's size stays 5, as the pad byte is not counted there.
    Store32(h + 4, static_cast<std::uint32_t>(38 + d + pad), order);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    Store32(h + 16, 18, order);
    // Tag 1 is integer PCM and tag 3 is IEEE float; the code's 0x10000 bit decides, and its low 16
    // bits go into the bits-per-sample field.
    Store16(h + 20, (code & 0x10000u) ? 1 : 3, order);
    Store16(h + 22, static_cast<std::uint16_t>(channels), order);
    Store32(h + 24, rate, order);
    // Bytes per second: 16-bit stereo at 44100 gives 2 * 2 * 44100 = 176400, and the frame size in
    // the next field is 4.
    Store32(h + 28, w * channels * rate, order);  // 32-bit arithmetic, as the field holds it
    Store16(h + 32, static_cast<std::uint16_t>(w * channels), order);
    Store16(h + 34, static_cast<std::uint16_t>(code & 0xFFFFu), order);
    // The 18-byte format chunk ends with the length of an extension; with none, the data chunk
    // follows at 38.
    Store16(h + 36, 0, order);
    std::memcpy(h + 38, "data", 4);
    Store32(h + 42, static_cast<std::uint32_t>(d), order);
    return WriteHeaderBytes(*stream, h, sizeof h, range, d);
}

bool WriteAiffHeader(const CSampleAttribute& attribute, boost::shared_ptr<std::ostream> stream,
                     const CDataRange& range) {
    std::int64_t d = 0;
    if (!stream || !DataSize(range, AIFF_HEADER_SIZE, &d))
        return false;
    const int order = GT::CEndianness::BIG;
    const BitDepthCode code = attribute.GetBitDepth().GetCode();
    const std::int64_t pad = d & 1;

    unsigned char h[AIFF_HEADER_SIZE];
    std::memcpy(h + 0, "FORM", 4);
    // 46 is the 54-byte header without its first 8 bytes. For 5 data bytes the field holds 46 + 5
    // + 1 = 52.
    Store32(h + 4, static_cast<std::uint32_t>(46 + d + pad), order);
    std::memcpy(h + 8, "AIFF", 4);
    std::memcpy(h + 12, "COMM", 4);
    Store32(h + 16, 18, order);
    Store16(h + 20, static_cast<std::uint16_t>(attribute.GetChannels()), order);
    // COMM counts frames, not bytes. DataSize has kept d below 2^31, so the cast to int loses
    // nothing.
    Store32(h + 22, static_cast<std::uint32_t>(attribute.BytesToFrames(static_cast<int>(d))),
            order);
    Store16(h + 26, static_cast<std::uint16_t>(code & 0xFFFFu), order);
    unsigned char extended[10];
    // AIFF stores the rate as an 80-bit extended number, highest byte first, so the ten bytes are
    // copied in reverse.
    GT::DoubleToExtended(attribute.GetSampleRate(), extended);
    for (int i = 0; i < 10; ++i)
        h[28 + i] = extended[9 - i];
    std::memcpy(h + 38, "SSND", 4);
    // The chunk size includes the 8 bytes of the offset and block size fields but not the pad
    // byte: 5 data bytes give 13.
    Store32(h + 42, static_cast<std::uint32_t>(8 + d), order);
    Store32(h + 46, 0, order);
    Store32(h + 50, 0, order);
    return WriteHeaderBytes(*stream, h, sizeof h, range, d);
}

}  // namespace SL
