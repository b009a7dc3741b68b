/*
 * Reads and writes the bodies of AIFF chunks, field by field in big-endian order. The factory
 * turns a four-character code into the matching chunk object, whose ReadBody then fills its public
 * fields from the stream and whose WriteBody puts them back in the same order. Failure is reported
 * as a false return, and on reading it also goes with a failed stream, either from a short read or
 * from Refuse. Bodies with counted entries check each declared length against the bytes left in
 * the body before using it. Sample and application data are handed to CStreamableData once the
 * fields in front of them have been handled.
 */
#include "sound/files/Aiff.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace SL {

namespace {

// Goes both to the chunk base classes and to the stream helpers in the bodies; the two must agree,
// or sizes and fields would be in different byte orders.
constexpr int kBig = GT::CEndianness::BIG;
// Bounds how far ReadText grows its string before more bytes have really arrived: 1048576 bytes at
// a time.
constexpr std::int64_t kReadPiece = 1 << 20;

// Leaves eofbit out on purpose, unlike good(): a body that ends exactly at the end of the file has
// still been read in full.
bool Good(const std::ios& s) {
    return !(s.rdstate() & (std::ios::failbit | std::ios::badbit));
}

// A body whose contents cannot be right fails its read like a short stream.
bool Refuse(std::istream& in) {
    // The failbit stays set, so later reads on this stream do nothing until someone clears it.
    // Returning false lets callers refuse and leave in one statement.
    in.setstate(std::ios::failbit);
    return false;
}

bool ReadByte(std::istream& in, unsigned char& value) {
    char c;
    // At the end of the stream value keeps what it held before, so callers must test the result
    // before using it.
    if (in.get(c))
        value = static_cast<unsigned char>(c);
    return Good(in);
}

void WriteByte(std::ostream& out, unsigned char value) {
    out.put(static_cast<char>(value));
}

// Reads n bytes into text in bounded pieces; false on a short read.
bool ReadText(std::istream& in, std::int64_t n, std::string& text) {
    text.clear();
    // A length of 2500000 is read as 1048576, 1048576 and 402848 bytes, so a false length in a
    // short file costs at most one piece too much memory. A length of 0 skips the loop and gives
    // an empty text.
    while (static_cast<std::int64_t>(text.size()) < n) {
        const std::int64_t done = static_cast<std::int64_t>(text.size());
        const std::int64_t piece = std::min(n - done, kReadPiece);
        text.resize(static_cast<std::size_t>(done + piece));
        in.read(&text[static_cast<std::size_t>(done)], piece);
        if (in.gcount() < piece) {
            // Drops the unfilled tail, so that text holds just the bytes that arrived even when
            // the read fails.
            text.resize(static_cast<std::size_t>(done + in.gcount()));
            return false;
        }
    }
    return Good(in);
}

bool WriteZeros(std::ostream& out, std::uint64_t n) {
    static const char zeros[4096] = {};
    // 10000 bytes go out as 4096, 4096 and 1808. The state test stops the loop early on a failed
    // stream, which matters because n can come from a 32-bit field.
    while (n > 0 && Good(out)) {
        const std::uint64_t piece = std::min<std::uint64_t>(n, sizeof zeros);
        out.write(zeros, static_cast<std::streamsize>(piece));
        n -= piece;
    }
    return Good(out);
}

}  // namespace

// ---- FORM container and its factory ----------------------------------------

CFormAiffFileChunks::CFormAiffChunk::CDefaultChunkFactory::CDefaultChunkFactory(bool loadData)
    : m_loadData(loadData) {}

std::unique_ptr<CIffChunk> CFormAiffFileChunks::CFormAiffChunk::CDefaultChunkFactory::Create(
    const CIffChunk::CFourCharacterCode& code) {
    using P = std::unique_ptr<CIffChunk>;
    // The load flag reaches only the sample data chunk; the other chunks behave the same with or
    // without it.
    if (code == ChunkCodes::Comm())
        return P(new CCommonChunk());
    if (code == ChunkCodes::Ssnd())
        return P(new CSoundDataChunk(m_loadData));
    if (code == ChunkCodes::Mark())
        return P(new CMarkerChunk());
    if (code == ChunkCodes::Inst())
        return P(new CInstrumentChunk());
    if (code == ChunkCodes::Midi())
        return P(new CMidiDataChunk());
    if (code == ChunkCodes::Aesd())
        return P(new CAudioRecordingChunk());
    if (code == ChunkCodes::Appl())
        return P(new CApplicationSpecificChunk());
    if (code == ChunkCodes::Comt())
        return P(new CCommentsChunk());
    if (code == ChunkCodes::Name() || code == ChunkCodes::Auth() ||
        code == ChunkCodes::Copyright() || code == ChunkCodes::Anno()) {
        // One class serves all four text codes, so the code has to be passed on for the chunk to
        // keep its own.
        return P(new CTextChunk(code));
    }
    // A null pointer means that no class here handles the code; callers must expect it.
    return P();
}

CFormAiffFileChunks::CFormAiffChunk::CFormAiffChunk(
    const boost::shared_ptr<CIffContainerChunk::IChunkFactory>& factory)
    : CIffContainerChunk(kBig, ChunkCodes::Form(), ChunkCodes::Aiff(), factory) {}

// ---- "COMM" -----------------------------------------------------------------

CFormAiffFileChunks::CCommonChunk::CCommonChunk() : CIffChunk(kBig, ChunkCodes::Comm()) {}

// The fields take 2 + 4 + 2 + 10 = 18 bytes. The channel count is signed, so a stored 0xFFFF reads
// as -1 and is refused along with 0. The finite test is needed beside the comparison because NaN
// <= 0.0 is false.
bool CFormAiffFileChunks::CCommonChunk::ReadBody(std::istream& in) {
    const GT::CEndianedStreamUtilities io(kBig);
    io.Read(in, channels);
    io.Read(in, sampleFrames);
    io.Read(in, sampleSize);
    io.ReadExtended(in, &sampleRate);
    if (!Good(in))
        return false;
    // Nothing can be made of a stream without channels or a usable rate.
    if (channels <= 0 || !std::isfinite(sampleRate) || sampleRate <= 0.0)
        return Refuse(in);
    return true;
}

// Writes the fields without checking them. The defaults of 0 channels and rate 0 would be refused
// by ReadBody, so set both first.
bool CFormAiffFileChunks::CCommonChunk::WriteBody(std::ostream& out) {
    const GT::CEndianedStreamUtilities io(kBig);
    io.Write(out, channels);
    io.Write(out, sampleFrames);
    io.Write(out, sampleSize);
    io.WriteExtended(out, &sampleRate);
    return Good(out);
}

// ---- "SSND" -----------------------------------------------------------------

CFormAiffFileChunks::CSoundDataChunk::CSoundDataChunk(bool keepData)
    : CIffDataChunk(kBig, ChunkCodes::Ssnd(), keepData) {
    // A truncated recording keeps the samples that the file holds.
    SetSizeBound(ESizeBound::kClamp);
}

std::int64_t CFormAiffFileChunks::CSoundDataChunk::GetDataSize() const {
    // The 8 bytes are the offset and block size fields. The sum is done in 64 bits so that an
    // oversized offset shows as a negative result: size 20 with offset 16 gives -4, which ReadBody
    // refuses.
    return std::int64_t(GetHeader()->GetSize()) - 8 - std::int64_t(offset);
}

std::int64_t CFormAiffFileChunks::CSoundDataChunk::GetSampleDataOffset() const {
    // With the body at position 46 and an offset of 0, the samples start at 54.
    return GetHeader()->GetDataOffset() + 8 + std::int64_t(offset);
}

bool CFormAiffFileChunks::CSoundDataChunk::ReadBody(std::istream& in) {
    const GT::CEndianedStreamUtilities io(kBig);
    io.Read(in, offset);
    io.Read(in, blockSize);
    if (!Good(in))
        return false;
    // Has to come after the offset is read, since GetDataSize subtracts it, and before the seek
    // that trusts it.
    if (GetDataSize() < 0)
        return Refuse(in);
    // The samples start after the offset's bytes of alignment.
    if (offset > 0)
        in.seekg(std::int64_t(offset), std::ios::cur);
    return Good(in) && CStreamableData::Read(in);
}

bool CFormAiffFileChunks::CSoundDataChunk::WriteBody(std::ostream& out) {
    const GT::CEndianedStreamUtilities io(kBig);
    io.Write(out, offset);
    io.Write(out, blockSize);
    if (offset > 0) {
        // Kept data is written out in full, so the gap gets real zeros. Otherwise only the write
        // position moves and the gap's bytes are not written. Either failure is caught by the
        // state test below.
        if (IsDataKept()) {
            WriteZeros(out, offset);
        } else {
            out.seekp(std::int64_t(offset), std::ios::cur);
        }
    }
    return Good(out) && CStreamableData::Write(out);
}

// ---- "MARK" -----------------------------------------------------------------

CFormAiffFileChunks::CMarkerChunk::CMarkerChunk() : CIffChunk(kBig, ChunkCodes::Mark()) {}

bool CFormAiffFileChunks::CMarkerChunk::ReadBody(std::istream& in) {
    const GT::CEndianedStreamUtilities io(kBig);
    io.Read(in, markerCount);
    if (!Good(in))
        return false;
    // Every marker takes at least 8 bytes: the count must fit in the body.
    const std::int64_t left = BodyBytesLeft(in);
    // The least marker is 2 + 4 + 1 bytes plus one byte of name or padding. A count of 100 thus
    // needs 800 bytes, and checking that first avoids building entries for a count the body cannot
    // hold.
    if (left < 0 || std::int64_t(markerCount) * 8 > left)
        return Refuse(in);
    markers.assign(markerCount, CMarker());
    for (CMarker& marker : markers) {
        io.Read(in, marker.id);
        io.Read(in, marker.position);
        // Stream failures persist, so this one test also covers the id and position read just
        // before.
        if (!ReadByte(in, marker.nameLength))
            return false;
        // The length byte and the name together take an even number of bytes: a name of 4 needs a
        // pad byte (1 + 4 + 1), a name of 3 does not.
        const int pad = (marker.nameLength % 2 == 0) ? 1 : 0;
        // Keeps a name from running past this body into the bytes that follow it.
        if (BodyBytesLeft(in) < marker.nameLength + pad)
            return Refuse(in);
        if (!ReadText(in, marker.nameLength, marker.name))
            return false;
        if (pad)
            in.ignore(1);
    }
    return Good(in);
}

bool CFormAiffFileChunks::CMarkerChunk::WriteBody(std::ostream& out) {
    if (markers.size() > std::numeric_limits<std::uint16_t>::max())
        return false;
    const GT::CEndianedStreamUtilities io(kBig);
    // Count and name lengths are taken from the containers, so whoever edits markers need not
    // update them. Writing overwrites the stored values.
    markerCount = static_cast<std::uint16_t>(markers.size());
    io.Write(out, markerCount);
    for (CMarker& marker : markers) {
        // A longer name cannot be described by its length byte.
        if (marker.name.size() > 255)
            return false;
        io.Write(out, marker.id);
        io.Write(out, marker.position);
        marker.nameLength = static_cast<std::uint8_t>(marker.name.size());
        WriteByte(out, marker.nameLength);
        out.write(marker.name.data(), static_cast<std::streamsize>(marker.name.size()));
        if (marker.nameLength % 2 == 0)
            WriteByte(out, 0);
    }
    return Good(out);
}

// ---- "INST" -----------------------------------------------------------------

CFormAiffFileChunks::CInstrumentChunk::CInstrumentChunk() : CIffChunk(kBig, ChunkCodes::Inst()) {}

bool CFormAiffFileChunks::CInstrumentChunk::ReadBody(std::istream& in) {
    const GT::CEndianedStreamUtilities io(kBig);
    // The six single bytes are collected first, so a short read here leaves the members unchanged.
    // The seven 16-bit fields after them bring the body to 20 bytes.
    unsigned char b[6] = {};
    for (unsigned char& x : b) {
        if (!ReadByte(in, x))
            return false;
    }
    // The cast restores the sign: a stored 0xFE becomes -2.
    baseNote = static_cast<std::int8_t>(b[0]);
    detune = static_cast<std::int8_t>(b[1]);
    lowNote = b[2];
    highNote = b[3];
    lowVelocity = b[4];
    highVelocity = b[5];
    io.Read(in, gain);
    io.Read(in, sustainLoopPlayMode);
    io.Read(in, sustainLoopBegin);
    io.Read(in, sustainLoopEnd);
    io.Read(in, releaseLoopPlayMode);
    io.Read(in, releaseLoopBegin);
    io.Read(in, releaseLoopEnd);
    return Good(in);
}

bool CFormAiffFileChunks::CInstrumentChunk::WriteBody(std::ostream& out) {
    const GT::CEndianedStreamUtilities io(kBig);
    WriteByte(out, static_cast<unsigned char>(baseNote));
    WriteByte(out, static_cast<unsigned char>(detune));
    WriteByte(out, lowNote);
    WriteByte(out, highNote);
    WriteByte(out, lowVelocity);
    WriteByte(out, highVelocity);
    io.Write(out, gain);
    io.Write(out, sustainLoopPlayMode);
    io.Write(out, sustainLoopBegin);
    io.Write(out, sustainLoopEnd);
    io.Write(out, releaseLoopPlayMode);
    io.Write(out, releaseLoopBegin);
    io.Write(out, releaseLoopEnd);
    return Good(out);
}

// ---- "MIDI" and "AESD" ------------------------------------------------------

CFormAiffFileChunks::CMidiDataChunk::CMidiDataChunk() : CIffChunk(kBig, ChunkCodes::Midi()) {}
// Consumes nothing, so the stream stays where it was and getting past the contents is left to the
// caller.
bool CFormAiffFileChunks::CMidiDataChunk::ReadBody(std::istream& in) {
    return Good(in);
}
bool CFormAiffFileChunks::CMidiDataChunk::WriteBody(std::ostream& out) {
    return Good(out);
}

CFormAiffFileChunks::CAudioRecordingChunk::CAudioRecordingChunk()
    : CIffChunk(kBig, ChunkCodes::Aesd()) {}
bool CFormAiffFileChunks::CAudioRecordingChunk::ReadBody(std::istream& in) {
    return Good(in);
}
bool CFormAiffFileChunks::CAudioRecordingChunk::WriteBody(std::ostream& out) {
    return Good(out);
}

// ---- "APPL" -----------------------------------------------------------------

CFormAiffFileChunks::CApplicationSpecificChunk::CApplicationSpecificChunk()
    : CIffDataChunk(kBig, ChunkCodes::Appl(), true) {}

std::int64_t CFormAiffFileChunks::CApplicationSpecificChunk::GetDataSize() const {
    // The signature takes the first 4 bytes: a body of 12 holds 8 bytes of data.
    return std::int64_t(GetHeader()->GetSize()) - 4;
}

bool CFormAiffFileChunks::CApplicationSpecificChunk::ReadBody(std::istream& in) {
    if (!signature.Read(in))
        return false;
    return CStreamableData::Read(in);
}

bool CFormAiffFileChunks::CApplicationSpecificChunk::WriteBody(std::ostream& out) {
    if (!signature.Write(out))
        return false;
    return CStreamableData::Write(out);
}

// ---- "COMT" -----------------------------------------------------------------

CFormAiffFileChunks::CCommentsChunk::CCommentsChunk() : CIffChunk(kBig, ChunkCodes::Comt()) {}

bool CFormAiffFileChunks::CCommentsChunk::ReadBody(std::istream& in) {
    const GT::CEndianedStreamUtilities io(kBig);
    io.Read(in, commentCount);
    if (!Good(in))
        return false;
    // Every comment takes at least 8 bytes: the count must fit in the body.
    const std::int64_t left = BodyBytesLeft(in);
    if (left < 0 || std::int64_t(commentCount) * 8 > left)
        return Refuse(in);
    comments.assign(commentCount, CComment());
    for (CComment& comment : comments) {
        io.Read(in, comment.timeStamp);
        io.Read(in, comment.markerId);
        io.Read(in, comment.textLength);
        if (!Good(in))
            return false;
        // Here the length field is two bytes wide, so padding follows odd texts, the reverse of
        // the marker names: a text of 5 is followed by one pad byte.
        const int pad = comment.textLength % 2;
        if (BodyBytesLeft(in) < std::int64_t(comment.textLength) + pad)
            return Refuse(in);
        if (!ReadText(in, comment.textLength, comment.text))
            return false;
        if (pad)
            in.ignore(1);
    }
    return Good(in);
}

bool CFormAiffFileChunks::CCommentsChunk::WriteBody(std::ostream& out) {
    if (comments.size() > std::numeric_limits<std::uint16_t>::max())
        return false;
    const GT::CEndianedStreamUtilities io(kBig);
    commentCount = static_cast<std::uint16_t>(comments.size());
    io.Write(out, commentCount);
    // A text that is too long is found only when its turn comes, so after a false return the
    // stream may already hold the count and earlier comments.
    for (CComment& comment : comments) {
        // A longer text cannot be described by its length field.
        if (comment.text.size() > std::numeric_limits<std::uint16_t>::max())
            return false;
        io.Write(out, comment.timeStamp);
        io.Write(out, comment.markerId);
        comment.textLength = static_cast<std::uint16_t>(comment.text.size());
        io.Write(out, comment.textLength);
        out.write(comment.text.data(), static_cast<std::streamsize>(comment.text.size()));
        if (comment.textLength % 2)
            WriteByte(out, 0);
    }
    return Good(out);
}

// ---- text chunks ------------------------------------------------------------

CFormAiffFileChunks::CTextChunk::CTextChunk(const CIffChunk::CFourCharacterCode& code)
    : CIffChunk(kBig, code) {}

bool CFormAiffFileChunks::CTextChunk::ReadBody(std::istream& in) {
    // The length comes from the chunk header alone, as the body has no count or terminator.
    return ReadText(in, GetHeader()->GetSize(), text);
}

bool CFormAiffFileChunks::CTextChunk::WriteBody(std::ostream& out) {
    // Adds no pad byte itself, even after a text of odd length.
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return Good(out);
}

// ---- DTO --------------------------------------------------------------------

CFormAiffDto::CFormAiffDto(const boost::shared_ptr<CIffContainerChunk::IChunkFactory>& factory)
    : CIffDto<CFormAiffFileChunks::CFormAiffChunk>(factory) {}

}  // namespace SL
