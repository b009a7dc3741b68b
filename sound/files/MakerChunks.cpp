/*
 * Reads and writes the bodies of two fixed-size chunks and supplies the factory that creates them
 * for their container. Multi-byte integers go through the little-endian stream helper, while text
 * and byte arrays are copied as they stand. ReadBody and WriteBody must keep to the same field
 * order, and both judge success by the stream's state at the end. The constructors set the values
 * a new chunk is written with unless a caller changes them.
 */
#include "sound/files/MakerChunks.h"

namespace SL {
namespace ZEPH {

namespace {

constexpr int kLittle = GT::CEndianness::LITTLE;

bool Good(const std::ios& s) {
    // The end-of-file bit alone is no failure, but a read that comes up short also sets failbit
    // and does count as one.
    return !(s.rdstate() & (std::ios::failbit | std::ios::badbit));
}

template <std::size_t N>
void ReadRaw(std::istream& in, std::array<unsigned char, N>& a) {
    in.read(reinterpret_cast<char*>(a.data()), N);
}

template <std::size_t N>
void WriteRaw(std::ostream& out, const std::array<unsigned char, N>& a) {
    out.write(reinterpret_cast<const char*>(a.data()), N);
}

}  // namespace

std::unique_ptr<CIffChunk> CTarvikRiffWaveFileChunks::CTarvikChunk::CDefaultChunkFactory::Create(
    const CIffChunk::CFourCharacterCode& code) {
    if (code == ChunkCodes::Qjmc())
        return std::unique_ptr<CIffChunk>(new CQjmcChunk());
    if (code == ChunkCodes::Qjfs())
        return std::unique_ptr<CIffChunk>(new CQjfsChunk());
    // An empty pointer answers any code not listed above, so a new child chunk needs a line here
    // as well as its class.
    return std::unique_ptr<CIffChunk>();
}

CTarvikRiffWaveFileChunks::CTarvikChunk::CTarvikChunk(
    const boost::shared_ptr<CIffContainerChunk::IChunkFactory>& factory)
    : CIffContainerChunk(kLittle, ChunkCodes::Trvk(), ChunkCodes::Tkif(), factory) {}

// ---- "qjmc" -----------------------------------------------------------------

CTarvikRiffWaveFileChunks::CQjmcChunk::CQjmcChunk() : CIffChunk(kLittle, ChunkCodes::Qjmc()) {
    text.fill(' ');
    words.fill(0);
    block.fill(0);
    bytes = {0, 0, 0, 0, 0, 60};
}

bool CTarvikRiffWaveFileChunks::CQjmcChunk::ReadBody(std::istream& in) {
    const GT::CEndianedStreamUtilities io(kLittle);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    for (std::uint32_t& w : words)
        io.Read(in, w);
    ReadRaw(in, block);
    ReadRaw(in, bytes);
    io.Read(in, half1);
    char b[2] = {0, 0};
    in.read(b, 2);
    // Both bytes are replaced only if everything up to here was read; after a short body they keep
    // their earlier values.
    if (Good(in)) {
        byte1 = static_cast<unsigned char>(b[0]);
        byte2 = static_cast<unsigned char>(b[1]);
    }
    io.Read(in, half2);
    return Good(in);
}

bool CTarvikRiffWaveFileChunks::CQjmcChunk::WriteBody(std::ostream& out) {
    const GT::CEndianedStreamUtilities io(kLittle);
    // The fields add up to the fixed body size: 16 + 28 + 128 + 6 + 2 + 1 + 1 + 2 = 184.
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    for (const std::uint32_t& w : words)
        io.Write(out, w);
    WriteRaw(out, block);
    WriteRaw(out, bytes);
    io.Write(out, half1);
    out.put(static_cast<char>(byte1));
    out.put(static_cast<char>(byte2));
    io.Write(out, half2);
    return Good(out);
}

// ---- "qjfs" -----------------------------------------------------------------

CTarvikRiffWaveFileChunks::CQjfsChunk::CQjfsChunk() : CIffChunk(kLittle, ChunkCodes::Qjfs()) {
    bytes = {0, 0, 127, 0};
    words.fill(0);
    block.fill(0);
}

bool CTarvikRiffWaveFileChunks::CQjfsChunk::ReadBody(std::istream& in) {
    const GT::CEndianedStreamUtilities io(kLittle);
    ReadRaw(in, bytes);
    for (std::uint32_t& w : words)
        io.Read(in, w);
    ReadRaw(in, block);
    return Good(in);
}

bool CTarvikRiffWaveFileChunks::CQjfsChunk::WriteBody(std::ostream& out) {
    const GT::CEndianedStreamUtilities io(kLittle);
    // 4 + 12 + 400 = 416 bytes.
    WriteRaw(out, bytes);
    for (const std::uint32_t& w : words)
        io.Write(out, w);
    WriteRaw(out, block);
    return Good(out);
}

}  // namespace ZEPH
}  // namespace SL
