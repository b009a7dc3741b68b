#include "sound/files/HeaderProbe.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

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

std::uint32_t Load32(const unsigned char* b, int order) {
    if (order == GT::CEndianness::LITTLE) {
        return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
               std::uint32_t(b[3]) << 24;
    }
    return std::uint32_t(b[3]) | std::uint32_t(b[2]) << 8 | std::uint32_t(b[1]) << 16 |
           std::uint32_t(b[0]) << 24;
}

std::uint16_t Load16(const unsigned char* b, int order) {
    if (order == GT::CEndianness::LITTLE)
        return static_cast<std::uint16_t>(b[0] | b[1] << 8);
    return static_cast<std::uint16_t>(b[1] | b[0] << 8);
}

void Store32(unsigned char* b, std::uint32_t v, int order) {
    for (int i = 0; i < 4; ++i) {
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

bool ReadAt(std::istream& in, std::int64_t offset, unsigned char* bytes, std::streamsize count) {
    in.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
    if (in.fail())
        return false;
    in.read(reinterpret_cast<char*>(bytes), count);
    return !in.fail() && in.gcount() == count;
}

// Length of the stream in bytes, -1 when it cannot tell; position and state
// are left as they were.
std::int64_t StreamLength(std::istream& in) {
    const std::ios::iostate state = in.rdstate();
    in.clear();
    const std::streamoff here = in.tellg();
    std::int64_t length = -1;
    if (here >= 0) {
        in.seekg(0, std::ios::end);
        const std::streamoff end = in.tellg();
        if (!in.fail() && end >= 0)
            length = end;
        in.clear();
        in.seekg(here, std::ios::beg);
    }
    in.clear(state);
    return length;
}

struct CTopChunk {
    std::int64_t bodyStart = 0;  // first byte after the size field
    std::int64_t bodyEnd = 0;    // declared end, cut back to the end of the stream
};

// Code, size and form type of the top chunk at the current position.
bool ReadTopChunk(std::istream& in, const char* code, const char* form, int order,
                  std::int64_t length, CTopChunk* top) {
    if (in.fail() || in.bad())
        return false;
    const std::streamoff start = in.tellg();
    if (start < 0)
        return false;
    unsigned char header[12];
    if (!ReadAt(in, start, header, sizeof header))
        return false;
    if (std::memcmp(header, code, 4) != 0 || std::memcmp(header + 8, form, 4) != 0)
        return false;
    const std::int32_t size = static_cast<std::int32_t>(Load32(header + 4, order));
    if (size < 4)
        return false;  // negative sizes (2^31 and more) included; the form type must fit
    top->bodyStart = start + 8;
    top->bodyEnd = top->bodyStart + size;
    if (length >= 0 && top->bodyEnd > length)
        top->bodyEnd = length;
    return true;
}

bool IsTopChunk(std::istream& in, const char* code, const char* form, int order) {
    const std::ios::iostate state = in.rdstate();
    if (state & (std::ios::failbit | std::ios::badbit))
        return false;
    const std::streamoff here = in.tellg();
    CTopChunk top;
    const bool readable = here >= 0 && ReadTopChunk(in, code, form, order, -1, &top);
    in.clear();
    if (here >= 0)
        in.seekg(here, std::ios::beg);
    in.clear(state);
    return readable;
}

// One child of the top chunk as the walk met it.
struct CChild {
    char id[4];
    std::int64_t bodyOffset;  // stream offset of the first body byte
    std::int64_t size;        // declared body size
    std::int64_t present;     // body bytes the stream holds (<= size)
};

enum class Step { Continue, Stop, Fail };

// Walks the children of the top chunk and hands each to visit. The walk ends
// (successfully) at the end of the body, at a header that cannot be read or
// declares 2^31 bytes or more, and at a chunk that runs past the end of the
// stream -- except a sample-data chunk, which is handed over with the bytes
// present and ends the walk after it.
template <class Visit>
bool WalkChildren(std::istream& in, int order, const CTopChunk& top, std::int64_t length,
                  const char* sampleId, Visit&& visit) {
    std::int64_t pos = top.bodyStart + 4;
    while (pos < top.bodyEnd) {
        unsigned char header[8];
        if (!ReadAt(in, pos, header, sizeof header))
            break;
        const std::int32_t size = static_cast<std::int32_t>(Load32(header + 4, order));
        if (size < 0)
            break;
        CChild child;
        std::memcpy(child.id, header, 4);
        child.bodyOffset = pos + 8;
        child.size = size;
        child.present = size;
        if (size == 0 && child.bodyOffset > top.bodyEnd)
            break;
        const bool runsPast = child.bodyOffset + size > length;
        if (runsPast) {
            if (std::memcmp(child.id, sampleId, 4) != 0)
                break;
            child.present = length - child.bodyOffset;
        }
        const Step step = visit(child);
        if (step == Step::Fail)
            return false;
        if (step == Step::Stop || runsPast)
            break;
        pos = child.bodyOffset + size + (size & 1);
    }
    return true;
}

// Cuts a sample-data range that was cut short by the end of the stream to
// whole frames, then checks it against the 32-bit offsets.
bool FinishRange(std::int64_t start, std::int64_t end, bool cut, std::int64_t frameBytes,
                 std::int32_t* outStart, std::int32_t* outEnd) {
    if (end < start || frameBytes <= 0)
        return false;
    if (cut)
        end = start + (end - start) / frameBytes * frameBytes;
    if (end > kInt32Max)
        return false;
    *outStart = static_cast<std::int32_t>(start);
    *outEnd = static_cast<std::int32_t>(end);
    return true;
}

SourcePtr MakeSource(const boost::shared_ptr<std::istream>& stream, const CWaveFileFormat& kind,
                     const CBitDepth& bitDepth, double rate, int channels, int order,
                     std::int64_t start, std::int64_t end, bool cut) {
    if (!(rate > 0.0) || !std::isfinite(rate) || channels <= 0)
        return SourcePtr();
    const std::int64_t frameBytes =
        static_cast<std::int64_t>(bitDepth.GetBytesPerElement()) * channels;
    std::int32_t dataStart = 0, dataEnd = 0;
    if (!FinishRange(start, end, cut, frameBytes, &dataStart, &dataEnd))
        return SourcePtr();
    CSampleAttribute attribute(bitDepth, rate, channels, order);
    attribute.SetFrames(attribute.BytesToFrames(dataEnd - dataStart));
    // The walk may have left the stream failed (a top chunk promising more than
    // the file holds); whoever reads next starts from a clean stream.
    stream->clear();
    stream->seekg(dataStart, std::ios::beg);
    if (stream->fail())
        return SourcePtr();
    return SourcePtr(new Source(kind, attribute, stream, dataStart, dataEnd));
}

}  // namespace

bool IsRiffWaveStream(std::istream& stream) {
    return IsTopChunk(stream, "RIFF", "WAVE", GT::CEndianness::LITTLE);
}

bool IsFormAiffStream(std::istream& stream) {
    return IsTopChunk(stream, "FORM", "AIFF", GT::CEndianness::BIG);
}

SourcePtr ProbeWaveStream(const boost::shared_ptr<std::istream>& stream) {
    if (!stream)
        return SourcePtr();
    std::istream& in = *stream;
    const int order = GT::CEndianness::LITTLE;
    const std::int64_t length = StreamLength(in);
    if (length < 0)
        return SourcePtr();
    CTopChunk top;
    if (!ReadTopChunk(in, "RIFF", "WAVE", order, length, &top))
        return SourcePtr();

    bool haveFormat = false, haveData = false;
    unsigned char format[18] = {};
    CChild data{};
    const bool walked = WalkChildren(in, order, top, length, "data", [&](const CChild& child) {
        if (std::memcmp(child.id, "fmt ", 4) == 0) {
            // A 16-byte body has no extension size; any other body is read as its
            // first 18 bytes, and one shorter than that cannot be read.
            const std::streamsize need = child.size == 16 ? 16 : 18;
            if (child.size < need)
                return Step::Fail;
            if (!haveFormat) {
                if (!ReadAt(in, child.bodyOffset, format, need))
                    return Step::Fail;
                haveFormat = true;
            }
        } else if (std::memcmp(child.id, "data", 4) == 0 && !haveData) {
            data = child;
            haveData = true;
        }
        return Step::Continue;
    });
    if (!walked || !haveFormat || !haveData)
        return SourcePtr();

    const std::uint16_t tag = Load16(format, order);
    const int channels = Load16(format + 2, order);
    const std::uint32_t rate = Load32(format + 4, order);
    const int bits = Load16(format + 14, order);
    CBitDepth bitDepth;
    try {
        if (tag == 1) {
            bitDepth = CBitDepth::FromInteger(bits, true);
        } else if (tag == 3) {
            bitDepth = CBitDepth::FromFloat(bits);
        } else {
            return SourcePtr();
        }
    } catch (const CBitDepth::CError&) {
        return SourcePtr();
    }
    return MakeSource(stream, CWaveFileFormat::WINWAVE, bitDepth, static_cast<double>(rate),
                      channels, order, data.bodyOffset, data.bodyOffset + data.present,
                      data.present < data.size);
}

SourcePtr ProbeAiffStream(const boost::shared_ptr<std::istream>& stream) {
    if (!stream)
        return SourcePtr();
    std::istream& in = *stream;
    const int order = GT::CEndianness::BIG;
    const std::int64_t length = StreamLength(in);
    if (length < 0)
        return SourcePtr();
    CTopChunk top;
    if (!ReadTopChunk(in, "FORM", "AIFF", order, length, &top))
        return SourcePtr();

    bool haveCommon = false, haveSound = false;
    unsigned char common[18] = {};
    CChild sound{};
    std::uint32_t soundOffset = 0;
    const bool walked = WalkChildren(in, order, top, length, "SSND", [&](const CChild& child) {
        if (std::memcmp(child.id, "COMM", 4) == 0) {
            if (child.size < 18)
                return Step::Fail;
            if (!haveCommon) {
                if (!ReadAt(in, child.bodyOffset, common, sizeof common))
                    return Step::Fail;
                haveCommon = true;
            }
        } else if (std::memcmp(child.id, "SSND", 4) == 0) {
            // Offset and block size come first; a body without them is malformed.
            if (child.present < 8)
                return Step::Fail;
            if (!haveSound) {
                unsigned char fields[8];
                if (!ReadAt(in, child.bodyOffset, fields, sizeof fields))
                    return Step::Fail;
                soundOffset = Load32(fields, order);
                sound = child;
                haveSound = true;
            }
        }
        return Step::Continue;
    });
    if (!walked || !haveCommon || !haveSound)
        return SourcePtr();

    const int channels = static_cast<std::int16_t>(Load16(common, order));
    const int bits = static_cast<std::int16_t>(Load16(common + 6, order));
    unsigned char extended[10];
    for (int i = 0; i < 10; ++i)
        extended[i] = common[8 + 9 - i];  // the file holds it most significant first
    const double rate = GT::ExtendedToDouble(extended);
    CBitDepth bitDepth;
    try {
        bitDepth = CBitDepth::FromInteger(bits, false);
    } catch (const CBitDepth::CError&) {
        return SourcePtr();
    }
    // The offset field tells where the first frame starts within the sample
    // bytes; one that points past them describes no data this file holds.
    const std::int64_t end = sound.bodyOffset + sound.present;
    const std::int64_t start = sound.bodyOffset + 8 + static_cast<std::int64_t>(soundOffset);
    if (start > end)
        return SourcePtr();
    return MakeSource(stream, CWaveFileFormat::AIFF, bitDepth, rate, channels, order, start, end,
                      sound.present < sound.size);
}

// ---------------------------------------------------------------------------
// Header writers

namespace {

// Writes the header bytes at 0, passes over the data, appends the pad byte
// after odd data and flushes.
bool WriteHeaderBytes(std::ostream& out, const unsigned char* header, std::streamsize headerSize,
                      std::int64_t data) {
    out.clear();
    out.seekp(0, std::ios::beg);
    if (out.fail())
        return false;
    out.write(reinterpret_cast<const char*>(header), headerSize);
    if (out.fail())
        return false;
    out.seekp(static_cast<std::streamoff>(headerSize + data), std::ios::beg);
    if (out.fail())
        return false;
    if (data & 1)
        out.put('\0');
    out.flush();
    return !out.fail() && !out.bad();
}

// Data bytes D of a header write, refused when negative or too large for the
// top chunk's size field (headerSize - 8 + D + pad < 2^31).
bool DataSize(const CDataRange& range, std::int64_t headerSize, std::int64_t* data) {
    const std::int64_t d = static_cast<std::int64_t>(range.end) - range.start;
    if (range.start < 0 || range.end < 0 || d < 0)
        return false;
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
    const std::uint32_t channels = static_cast<std::uint16_t>(attribute.GetChannels());
    const std::uint32_t rate = GT::Round<std::uint32_t>(attribute.GetSampleRate());
    const std::int64_t pad = d & 1;

    unsigned char h[WAVE_HEADER_SIZE];
    std::memcpy(h + 0, "RIFF", 4);
    Store32(h + 4, static_cast<std::uint32_t>(38 + d + pad), order);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    Store32(h + 16, 18, order);
    Store16(h + 20, (code & 0x10000u) ? 1 : 3, order);
    Store16(h + 22, static_cast<std::uint16_t>(channels), order);
    Store32(h + 24, rate, order);
    Store32(h + 28, w * channels * rate, order);  // 32-bit arithmetic, as the field holds it
    Store16(h + 32, static_cast<std::uint16_t>(w * channels), order);
    Store16(h + 34, static_cast<std::uint16_t>(code & 0xFFFFu), order);
    Store16(h + 36, 0, order);
    std::memcpy(h + 38, "data", 4);
    Store32(h + 42, static_cast<std::uint32_t>(d), order);
    return WriteHeaderBytes(*stream, h, sizeof h, d);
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
    Store32(h + 4, static_cast<std::uint32_t>(46 + d + pad), order);
    std::memcpy(h + 8, "AIFF", 4);
    std::memcpy(h + 12, "COMM", 4);
    Store32(h + 16, 18, order);
    Store16(h + 20, static_cast<std::uint16_t>(attribute.GetChannels()), order);
    Store32(h + 22, static_cast<std::uint32_t>(attribute.BytesToFrames(static_cast<int>(d))),
            order);
    Store16(h + 26, static_cast<std::uint16_t>(code & 0xFFFFu), order);
    unsigned char extended[10];
    GT::DoubleToExtended(attribute.GetSampleRate(), extended);
    for (int i = 0; i < 10; ++i)
        h[28 + i] = extended[9 - i];
    std::memcpy(h + 38, "SSND", 4);
    Store32(h + 42, static_cast<std::uint32_t>(8 + d), order);
    Store32(h + 46, 0, order);
    Store32(h + 50, 0, order);
    return WriteHeaderBytes(*stream, h, sizeof h, d);
}

}  // namespace SL
