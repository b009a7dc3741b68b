/*
 * Builds the output sources for new WAV and AIFF pad files, stamps a pad index into the header of
 * a finished one, and reads that index back. What ties these together is a fixed layout, with
 * sample data starting at PAD_FILE_DATA_START and the index in a maker chunk before it. Stamping
 * parses the existing chunks, checks that the layout fits, assembles a new chunk tree around the
 * same format and data chunks, and only then opens the file for output. Reading parses no chunks:
 * it compares a few header bytes at known offsets, so a change to the written layout must be
 * matched there.
 */
#include "card/files/PadFile.h"

#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <vector>

#include <boost/make_shared.hpp>

#include "sound/files/Aiff.h"
#include "sound/files/FileDataSource.h"
#include "sound/files/HeaderProbe.h"
#include "sound/files/IffChunk.h"
#include "sound/files/MakerChunks.h"
#include "sound/files/RiffWave.h"
#include "toolkit/Endian.h"
#include "toolkit/FileSystem.h"

namespace KD {

namespace {

static_assert(GT::CEndianness::NATIVE == GT::CEndianness::LITTLE,
              "the card files are built on a little-endian host");

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
// Zeros behind the maker's sub-chunk: 12 + 26 + (8 + 4 + 12 + 442) + 8 = 512.
constexpr int kWavePadding = 442;
// Bytes of application data in the AIFF "APPL" chunk: 12 + 26 + (8 + 4 + 446) + 16 = 512.
constexpr int kAiffApplicationData = 446;

// The code is a function-local static, built on the first call, so the returned reference stays
// usable by each chunk constructed later.
const SL::CIffChunk::CFourCharacterCode& KdmxCode() {
    static const SL::CIffChunk::CFourCharacterCode code("kdmx");
    return code;
}

// The maker's sub-chunk holding the pad index: "kdmx", size 4, the index.
// Little-endian inside a WAV file, big-endian inside an AIFF file.
class CKdmxChunk : public SL::CIffChunk {
public:
    explicit CKdmxChunk(int byteOrder) : SL::CIffChunk(byteOrder, KdmxCode()) {}

    // The byte order given to the constructor decides how the four bytes are read, so one class
    // serves both file kinds.
    bool ReadBody(std::istream& in) override {
        GT::CEndianedStreamUtilities(GetEndianness()).Read(in, padIndex);
        return IsStreamGood(in);
    }
    bool WriteBody(std::ostream& out) override {
        GT::CEndianedStreamUtilities(GetEndianness()).Write(out, padIndex);
        return IsStreamGood(out);
    }

    std::uint32_t padIndex = 0;
};

// Unlike good(), this ignores the end-of-file bit: only a failed or broken operation counts
// against the stream.
bool IsGood(const std::ios& s) {
    return !(s.rdstate() & (std::ios::failbit | std::ios::badbit));
}

// Returns null for negative counts and for data whose end would not fit a signed 32-bit position.
// The byte order is set on a copy of the attribute, so the caller's own stays as it was.
boost::shared_ptr<SL::IFileSampleBufferFactory::COutputSource> MakePadSource(
    const SL::CWaveFileFormat& kind, int byteOrder, const SL::CSampleAttribute& attribute,
    const boost::shared_ptr<std::ostream>& stream, const SL::CHeaderWriter& writer) {
    using Source = SL::IFileSampleBufferFactory::COutputSource;
    if (attribute.GetChannels() < 0 || attribute.GetFrames() < 0)
        return boost::shared_ptr<Source>();
    SL::CSampleAttribute fileAttribute(attribute);
    fileAttribute.SetEndianness(byteOrder);
    // The cast on the first factor makes the whole product 64-bit, so large counts cannot overflow
    // before the range check. For example, 16-bit stereo with 1000 frames gives 2 x 2 x 1000 =
    // 4000 bytes, and the data end becomes 512 + 4000 = 4512.
    const std::int64_t bytes =
        static_cast<std::int64_t>(attribute.GetBitDepth().GetBytesPerElement()) *
        attribute.GetChannels() * attribute.GetFrames();
    // With no frames or no channels the end stays open instead of being fixed at the data start.
    std::int32_t dataEnd = SL::OPEN_DATA_END;
    if (bytes != 0) {
        if (PAD_FILE_DATA_START + bytes > kInt32Max)
            return boost::shared_ptr<Source>();
        dataEnd = static_cast<std::int32_t>(PAD_FILE_DATA_START + bytes);
    }
    return boost::make_shared<Source>(kind, fileAttribute, stream, PAD_FILE_DATA_START, dataEnd,
                                      writer);
}

// The size of the file behind an input stream; the stream is put back at 0.
std::int64_t StreamLength(std::istream& in) {
    // A leftover fail bit would make the seek and tellg fail, so the state is cleared first. If
    // the seek itself fails, tellg gives -1, which WriteMakerChunk refuses as shorter than the
    // data start.
    in.clear();
    in.seekg(0, std::ios::end);
    const std::int64_t length = static_cast<std::int64_t>(in.tellg());
    in.clear();
    in.seekg(0, std::ios::beg);
    return length;
}

// Whether the file is laid out as the card factory writes it: n sample bytes
// from byte 512, then the pad byte after odd data.
bool HasPadLayout(std::int64_t fileLength, std::int64_t n) {
    // With n = 1000 only a length of 1512 passes; with n = 1001 both 1513 and 1514 do, the latter
    // with its pad byte. Further chunks behind the samples make the file longer and so
    // unacceptable.
    if (n < 0)
        return false;
    return fileLength == PAD_FILE_DATA_START + n ||
           ((n & 1) && fileLength == PAD_FILE_DATA_START + n + 1);
}

// The new header tree of a WAV pad file, or nothing when the parsed file
// cannot be rewritten in place.
boost::shared_ptr<SL::IStreamable> BuildWaveTree(std::istream& in, std::int64_t fileLength,
                                                 unsigned padIndex) {
    using Chunks = SL::CRiffWaveFileChunks;
    const auto factory = boost::make_shared<Chunks::CRiffWaveChunk::CDefaultChunkFactory>(false);
    SL::CRiffWaveDto parsed(factory);
    if (!parsed.Read(in))
        return nullptr;
    const boost::shared_ptr<SL::CIffChunk> format = parsed.FindChunk(SL::ChunkCodes::Fmt());
    const boost::shared_ptr<SL::CIffChunk> data = parsed.FindChunk(SL::ChunkCodes::Data());
    // The cast gives null both for a missing data chunk and for one of another type, so the single
    // test below covers both.
    auto* samples = dynamic_cast<SL::CStreamableData*>(data.get());
    if (!format || !samples)
        return nullptr;
    const std::int64_t n = samples->GetDataSize();
    if (!HasPadLayout(fileLength, n))
        return nullptr;

    const auto kdmx = boost::make_shared<CKdmxChunk>(GT::CEndianness::LITTLE);
    kdmx->padIndex = padIndex;
    using Maker = SL::ZEPH::CTarvikRiffWaveFileChunks;
    // With a format chunk of 26 bytes this chunk starts at 38, its "tkif" at 46 and the sub-chunk
    // at 50, which puts the index at 58. The zeros then run from 62 to 504, and the 8-byte data
    // header ends at 512.
    const auto maker = boost::make_shared<Maker::CTarvikChunk>(
        boost::make_shared<Maker::CTarvikChunk::CDefaultChunkFactory>());
    maker->push_back(kdmx);
    maker->push_back(boost::make_shared<SL::CIffPaddingChunk>(kWavePadding, 0));

    // Only the format and data chunks are carried over from the parsed file; an earlier maker
    // chunk is replaced, not repeated. The order of the pushes is the order in the file, and
    // ReadPadIndex depends on it.
    const auto tree = boost::make_shared<SL::CRiffWaveDto>(factory);
    tree->push_back(format);
    tree->push_back(maker);
    tree->push_back(data);
    return tree;
}

// Returns nothing when the file cannot be parsed, lacks a needed chunk or does not have the pad
// layout. The maker data goes into an application chunk here, not a chunk of its own as in WAV.
boost::shared_ptr<SL::IStreamable> BuildAiffTree(std::istream& in, std::int64_t fileLength,
                                                 unsigned padIndex) {
    using Chunks = SL::CFormAiffFileChunks;
    const auto factory = boost::make_shared<Chunks::CFormAiffChunk::CDefaultChunkFactory>(false);
    SL::CFormAiffDto parsed(factory);
    if (!parsed.Read(in))
        return nullptr;
    const boost::shared_ptr<SL::CIffChunk> common = parsed.FindChunk(SL::ChunkCodes::Comm());
    const boost::shared_ptr<SL::CIffChunk> data = parsed.FindChunk(SL::ChunkCodes::Ssnd());
    auto* sound = dynamic_cast<Chunks::CSoundDataChunk*>(data.get());
    if (!common || !sound)
        return nullptr;
    // A non-zero offset would put the first frame after byte 512.
    const std::int64_t n = sound->GetDataSize();
    if (sound->offset != 0 || !HasPadLayout(fileLength, n))
        return nullptr;

    CKdmxChunk kdmx(GT::CEndianness::BIG);
    kdmx.padIndex = padIndex;
    // The sub-chunk is serialized into memory first because the application chunk takes plain
    // bytes: 4 for "tkif" and 12 for the sub-chunk, 16 in all.
    std::ostringstream bytes(std::ios::out | std::ios::binary);
    bytes.write("tkif", 4);
    if (!kdmx.Write(bytes))
        return nullptr;
    const std::string head = bytes.str();
    if (head.size() > static_cast<std::size_t>(kAiffApplicationData))
        return nullptr;

    const auto application = boost::make_shared<Chunks::CApplicationSpecificChunk>();
    application->signature = SL::ChunkCodes::Trvk();
    application->SetSize(kAiffApplicationData);
    std::vector<unsigned char>& body = *application->GetData();
    // The copy below writes straight into this buffer, so its size is confirmed first.
    if (body.size() != static_cast<std::size_t>(kAiffApplicationData))
        return nullptr;
    std::memcpy(body.data(), head.data(), head.size());

    const auto tree = boost::make_shared<SL::CFormAiffDto>(factory);
    tree->push_back(common);
    tree->push_back(application);
    tree->push_back(data);
    return tree;
}

}  // namespace

boost::shared_ptr<SL::IFileSampleBufferFactory::COutputSource>
CFileSampleBufferFactory::CreateWavOutputSource(const SL::CSampleAttribute& attribute,
                                                const boost::shared_ptr<std::ostream>& stream) {
    return MakePadSource(SL::CWaveFileFormat::WINWAVE, GT::CEndianness::LITTLE, attribute, stream,
                         &SL::WriteWaveHeader);
}

boost::shared_ptr<SL::IFileSampleBufferFactory::COutputSource>
CFileSampleBufferFactory::CreateAiffOutputSource(const SL::CSampleAttribute& attribute,
                                                 const boost::shared_ptr<std::ostream>& stream) {
    const SL::BitDepthCode code = attribute.GetBitDepth().GetCode();
    // AIFF holds integer samples only.
    if (code == SL::FLOAT32 || code == SL::FLOAT64)
        return boost::shared_ptr<COutputSource>();
    return MakePadSource(SL::CWaveFileFormat::AIFF, GT::CEndianness::BIG, attribute, stream,
                         &SL::WriteAiffHeader);
}

// Returns false without opening the file for output when it is too short, of neither kind or laid
// out differently. After that point a failure can leave the header partly written.
bool WriteMakerChunk(const std::string& path, unsigned padIndex) {
    SL::CFileDataSource file(path, true);
    boost::shared_ptr<SL::IStreamable> tree;
    {
        const boost::shared_ptr<std::istream> in = file.OpenInput();
        if (!in)
            return false;
        const std::int64_t length = StreamLength(*in);
        if (length < PAD_FILE_DATA_START)
            return false;
        using RiffFactory = SL::CRiffWaveFileChunks::CRiffWaveChunk::CDefaultChunkFactory;
        using AiffFactory = SL::CFormAiffFileChunks::CFormAiffChunk::CDefaultChunkFactory;
        if (SL::CRiffWaveDto(boost::make_shared<RiffFactory>(false)).IsReadable(*in)) {
            tree = BuildWaveTree(*in, length, padIndex);
        } else if (SL::CFormAiffDto(boost::make_shared<AiffFactory>(false)).IsReadable(*in)) {
            tree = BuildAiffTree(*in, length, padIndex);
        }
        // The input stream is released here, before the file is opened for writing.
    }
    if (!tree)
        return false;

    const boost::shared_ptr<std::ostream> out = file.OpenOutput();
    if (!out)
        return false;
    out->seekp(0, std::ios::beg);
    if (!tree->Write(*out))
        return false;
    // Buffered bytes may fail only when they are pushed out, so the state is examined after the
    // flush.
    out->flush();
    if (!IsGood(*out))
        return false;
    // The header counts as written only once the file has been closed cleanly.
    if (auto* stream = dynamic_cast<std::fstream*>(out.get())) {
        stream->close();
        return IsGood(*stream);
    }
    if (auto* stream = dynamic_cast<std::ofstream*>(out.get())) {
        stream->close();
        return IsGood(*stream);
    }
    return true;
}

// Leaves the target untouched when it returns false, so callers must look at the result first.
bool ReadPadIndex(const std::string& path, unsigned* padIndex) {
    // The chunk lies at a fixed place: WAV "TRVK" at 38 with the index
    // (little-endian) at 58, AIFF "APPL" at 38 with the index (big-endian) at 62.
    constexpr std::size_t kHeaderBytes = 66;
    std::int64_t size = 0;
    if (!GT::GetFileSize(path, &size) || size < PAD_FILE_DATA_START)
        return false;
    std::ifstream in(path, std::ios::in | std::ios::binary);
    std::string header(kHeaderBytes, '\0');
    // A file that could not be opened fails here too, so one test covers both opening and reading.
    if (!in.read(&header[0], static_cast<std::streamsize>(kHeaderBytes)))
        return false;
    // Assembles the value byte by byte, independent of the host's order: 05 00 00 00 read as
    // little-endian and 00 00 00 05 read as big-endian both give 5. The cast to unsigned char
    // keeps bytes from 0x80 up from being sign-extended over the others.
    auto value = [&header](std::size_t at, bool little) {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint32_t byte = static_cast<unsigned char>(header[at + i]);
            v |= byte << (little ? 8 * i : 8 * (3 - i));
        }
        return v;
    };
    if (header.compare(0, 4, "RIFF") == 0 && header.compare(8, 4, "WAVE") == 0 &&
        header.compare(38, 4, "TRVK") == 0 && header.compare(46, 8, "tkifkdmx") == 0 &&
        value(54, true) == 4) {
        *padIndex = value(58, true);
        return true;
    }
    // The signature takes four bytes more here than in WAV, which moves the size field from 54 to
    // 58 and the index from 58 to 62; its last byte is the 66th of the header.
    if (header.compare(0, 4, "FORM") == 0 && header.compare(8, 4, "AIFF") == 0 &&
        header.compare(38, 4, "APPL") == 0 && header.compare(46, 12, "TRVKtkifkdmx") == 0 &&
        value(58, false) == 4) {
        *padIndex = value(62, false);
        return true;
    }
    return false;
}

}  // namespace KD
