/*
 * Reads and writes the chunks of a RIFF WAVE file. The factory turns a chunk code into an empty
 * chunk object, and that object's ReadBody then fills its fields from the stream in file order.
 * WriteBody puts the fields back in the same order, so the two lists of a chunk must be changed
 * together. Success is judged from the stream state after the last field, and a body with
 * impossible contents sets the fail bit itself.
 */
#include "sound/files/RiffWave.h"

#include <cstdint>

namespace SL {

namespace {

// RIFF stores its numbers little-endian, so the chunks and the field readers and writers here
// share this one constant.
constexpr int kLittle = GT::CEndianness::LITTLE;

// The eof bit alone doesn't count as failure: a read that falls short sets the fail bit as well.
bool Good(const std::ios& s) {
    return !(s.rdstate() & (std::ios::failbit | std::ios::badbit));
}

// A body whose contents cannot be right fails its read like a short stream.
bool Refuse(std::istream& in) {
    // The bit stays set until someone clears it, so later reads from the same stream fail too.
    in.setstate(std::ios::failbit);
    return false;
}

}  // namespace

// ---- RIFF container and its factory ----------------------------------------

CRiffWaveFileChunks::CRiffWaveChunk::CDefaultChunkFactory::CDefaultChunkFactory(bool loadData)
    : m_loadData(loadData) {}

// The caller owns the new chunk. The load flag reaches the data chunk alone.
std::unique_ptr<CIffChunk> CRiffWaveFileChunks::CRiffWaveChunk::CDefaultChunkFactory::Create(
    const CIffChunk::CFourCharacterCode& code) {
    if (code == ChunkCodes::Fmt())
        return std::unique_ptr<CIffChunk>(new CFormatChunk());
    if (code == ChunkCodes::Data())
        return std::unique_ptr<CIffChunk>(new CDataChunk(m_loadData));
    if (code == ChunkCodes::Smpl())
        return std::unique_ptr<CIffChunk>(new CSamplerChunk());
    if (code == ChunkCodes::Fact())
        return std::unique_ptr<CIffChunk>(new CFactChunk());
    // A code not listed above gives a null pointer, so the result must be tested before use.
    return std::unique_ptr<CIffChunk>();
}

CRiffWaveFileChunks::CRiffWaveChunk::CRiffWaveChunk(
    const boost::shared_ptr<CIffContainerChunk::IChunkFactory>& factory)
    : CIffContainerChunk(kLittle, ChunkCodes::Riff(), ChunkCodes::Wave(), factory) {}

// ---- "fmt " -----------------------------------------------------------------

CRiffWaveFileChunks::CFormatChunk::CFormatChunk() : CIffChunk(kLittle, ChunkCodes::Fmt()) {}

bool CRiffWaveFileChunks::CFormatChunk::ReadBody(std::istream& in) {
    const GT::CEndianedStreamUtilities io(kLittle);
    io.Read(in, formatTag);
    io.Read(in, channels);
    io.Read(in, sampleRate);
    io.Read(in, byteRate);
    io.Read(in, blockAlign);
    io.Read(in, bitsPerSample);
    // A 16-byte body ends at bitsPerSample, and extraSize then keeps its earlier value. The header
    // must be present before this call.
    if (GetHeader()->GetSize() != 16)
        io.Read(in, extraSize);
    if (!Good(in))
        return false;
    // Nothing can be made of a stream without channels or frames per second.
    if (channels == 0 || sampleRate == 0)
        return Refuse(in);
    return true;
}

bool CRiffWaveFileChunks::CFormatChunk::WriteBody(std::ostream& out) {
    const GT::CEndianedStreamUtilities io(kLittle);
    io.Write(out, formatTag);
    io.Write(out, channels);
    io.Write(out, sampleRate);
    io.Write(out, byteRate);
    io.Write(out, blockAlign);
    io.Write(out, bitsPerSample);
    // Written unconditionally, so a format body read as 16 bytes goes out as 18.
    io.Write(out, extraSize);
    return Good(out);
}

// ---- "data" -----------------------------------------------------------------

CRiffWaveFileChunks::CDataChunk::CDataChunk(bool keepData)
    : CIffDataChunk(kLittle, ChunkCodes::Data(), keepData) {
    // A truncated recording keeps the samples that the file holds.
    SetSizeBound(ESizeBound::kClamp);
}

// ---- "fact" -----------------------------------------------------------------

CRiffWaveFileChunks::CFactChunk::CFactChunk() : CIffChunk(kLittle, ChunkCodes::Fact()) {}

bool CRiffWaveFileChunks::CFactChunk::ReadBody(std::istream& in) {
    GT::CEndianedStreamUtilities(kLittle).Read(in, sampleLength);
    return Good(in);
}

bool CRiffWaveFileChunks::CFactChunk::WriteBody(std::ostream& out) {
    GT::CEndianedStreamUtilities(kLittle).Write(out, sampleLength);
    return Good(out);
}

// ---- "smpl" -----------------------------------------------------------------

CRiffWaveFileChunks::CSamplerChunk::CSamplerChunk() : CIffChunk(kLittle, ChunkCodes::Smpl()) {}

bool CRiffWaveFileChunks::CSamplerChunk::ReadBody(std::istream& in) {
    const GT::CEndianedStreamUtilities io(kLittle);
    for (std::uint32_t* v :
         {&manufacturer, &product, &samplePeriod, &midiUnityNote, &midiPitchFraction, &smpteFormat,
          &smpteOffset, &loopCount, &samplerDataSize}) {
        io.Read(in, *v);
    }
    if (!Good(in))
        return false;
    // The counts must fit in the body before anything is sized from them.
    const std::int64_t need = std::int64_t(loopCount) * 24 + std::int64_t(samplerDataSize);
    // The sum above is 64-bit because 178956971 loops of 24 bytes would wrap to 8 in 32 bits. Two
    // loops and 10 data bytes need 58.
    const std::int64_t left = BodyBytesLeft(in);
    if (left < 0 || need > left)
        return Refuse(in);

    // Replaces the loops of any earlier read.
    loops.assign(loopCount, CLoop());
    for (CLoop& loop : loops) {
        for (std::uint32_t* v : {&loop.cuePointId, &loop.type, &loop.start, &loop.end,
                                 &loop.fraction, &loop.playCount}) {
            io.Read(in, *v);
        }
    }
    samplerData.assign(samplerDataSize, 0);
    if (samplerDataSize > 0)
        in.read(reinterpret_cast<char*>(samplerData.data()), samplerDataSize);
    return Good(in);
}

bool CRiffWaveFileChunks::CSamplerChunk::WriteBody(std::ostream& out) {
    const GT::CEndianedStreamUtilities io(kLittle);
    for (const std::uint32_t* v : {&manufacturer, &product, &samplePeriod, &midiUnityNote,
                                   &midiPitchFraction, &smpteFormat, &smpteOffset}) {
        io.Write(out, *v);
    }
    // Both counts are taken from the vectors, overwriting the members, so changing loopCount or
    // samplerDataSize by hand has no effect on the output. Two loops and 10 data bytes give 36 +
    // 48 + 10 = 94 bytes.
    loopCount = static_cast<std::uint32_t>(loops.size());
    io.Write(out, loopCount);
    samplerDataSize = static_cast<std::uint32_t>(samplerData.size());
    io.Write(out, samplerDataSize);
    for (const CLoop& loop : loops) {
        for (const std::uint32_t* v : {&loop.cuePointId, &loop.type, &loop.start, &loop.end,
                                       &loop.fraction, &loop.playCount}) {
            io.Write(out, *v);
        }
    }
    if (!samplerData.empty()) {
        out.write(reinterpret_cast<const char*>(samplerData.data()),
                  static_cast<std::streamsize>(samplerData.size()));
    }
    return Good(out);
}

// ---- DTO --------------------------------------------------------------------

CRiffWaveDto::CRiffWaveDto(const boost::shared_ptr<CIffContainerChunk::IChunkFactory>& factory)
    : CIffDto<CRiffWaveFileChunks::CRiffWaveChunk>(factory) {}

}  // namespace SL
