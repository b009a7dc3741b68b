/*
 * Reads and writes files built from nested, size-prefixed chunks. Reading starts at a container's
 * Read, which checks its own header and form type, then steps a CChunkIterator over the child
 * headers. For a code the factory builds, the new child re-reads that header itself, bounded by
 * the limits the container sets on it beforehand. Writing runs the other way: a header goes out
 * first, then the body, and UpdateSize goes back to patch the size once the write position shows
 * it. Both directions rest on the header's data offset, so the streams must be seekable and
 * ReadHeader or Write must have run before anything uses that offset.
 */
#include "sound/files/IffChunk.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace SL {

namespace {

static_assert(GT::CEndianness::NATIVE == GT::CEndianness::LITTLE,
              "the chunk code assumes a little-endian host");

// Raw bodies grow by at most this much beyond the bytes actually read.
constexpr std::int64_t kReadPiece = 1 << 20;

// The end-of-file flag alone does not count as a failure here: bytes already delivered before the
// end are still valid.
bool Good(const std::ios& s) {
    return !(s.rdstate() & (std::ios::failbit | std::ios::badbit));
}

std::int64_t TellIn(std::istream& in) {
    if (!Good(in))
        return -1;
    return static_cast<std::int64_t>(in.tellg());
}

std::int64_t TellOut(std::ostream& out) {
    if (!Good(out))
        return -1;
    return static_cast<std::int64_t>(out.tellp());
}

// The length of a seekable input stream; -1 when it cannot be told. Leaves
// the position and the state flags as they were.
std::int64_t StreamEnd(std::istream& in) {
    const std::ios::iostate state = in.rdstate();
    const std::int64_t pos = TellIn(in);
    if (pos < 0) {
        // tellg may itself have raised failbit, so the caller's flags are put back on this path
        // too.
        in.clear(state);
        return -1;
    }
    in.seekg(0, std::ios::end);
    const std::int64_t end = TellIn(in);
    // A failed seek to the end would make the seek back to pos do nothing, so the flags are
    // cleared first. The caller's own flags return only after the position is restored.
    in.clear();
    in.seekg(pos);
    in.clear(state);
    return end;
}

}  // namespace

// ---- CFourCharacterCode ----------------------------------------------------

CIffChunk::CFourCharacterCode::CFourCharacterCode() : m_text(4, '\0') {}
// The text is kept as given, neither padded nor cut to four characters. A null pointer gives an
// empty text, which IsEmpty treats like the default's four NULs, although the two do not compare
// equal.
CIffChunk::CFourCharacterCode::CFourCharacterCode(const char* text) : m_text(text ? text : "") {}
CIffChunk::CFourCharacterCode::CFourCharacterCode(const std::string& text) : m_text(text) {}
CIffChunk::CFourCharacterCode::CFourCharacterCode(const CFourCharacterCode& other)
    : IStreamable(), m_text(other.m_text) {}
CIffChunk::CFourCharacterCode& CIffChunk::CFourCharacterCode::operator=(
    const CFourCharacterCode& other) {
    m_text = other.m_text;
    return *this;
}
CIffChunk::CFourCharacterCode::~CFourCharacterCode() = default;

bool CIffChunk::CFourCharacterCode::Read(std::istream& in) {
    char buffer[4];
    in.read(buffer, sizeof buffer);
    if (Good(in)) {
        // Cutting at the first NUL lets a code shorter than four characters match again after a
        // round trip: "ab" is written as a, b, 0, 0 and read back as "ab". Spaces are kept and
        // count in comparisons.
        const void* nul = std::memchr(buffer, 0, sizeof buffer);
        const std::size_t n =
            nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - buffer) : sizeof buffer;
        m_text.assign(buffer, n);
    }
    return Good(in);
}

bool CIffChunk::CFourCharacterCode::Write(std::ostream& out) {
    char buffer[4] = {0, 0, 0, 0};
    std::memcpy(buffer, m_text.data(), std::min<std::size_t>(m_text.size(), sizeof buffer));
    out.write(buffer, sizeof buffer);
    return Good(out);
}

// ---- CHeader ----------------------------------------------------------------

CIffChunk::CHeader::CHeader(int byteOrder) : GT::CEndianed(byteOrder) {}
CIffChunk::CHeader::CHeader(int byteOrder, const CFourCharacterCode& code)
    : GT::CEndianed(byteOrder), m_code(code) {}
CIffChunk::CHeader::CHeader(const CHeader& other)
    : IStreamable(),
      GT::CEndianed(other),
      m_code(other.m_code),
      m_size(other.m_size),
      m_declaredSize(other.m_declaredSize),
      m_dataOffset(other.m_dataOffset) {}
CIffChunk::CHeader& CIffChunk::CHeader::operator=(const CHeader& other) {
    GT::CEndianed::operator=(other);
    m_code = other.m_code;
    m_size = other.m_size;
    m_declaredSize = other.m_declaredSize;
    m_dataOffset = other.m_dataOffset;
    return *this;
}
CIffChunk::CHeader::~CHeader() = default;

bool CIffChunk::CHeader::Read(std::istream& in) {
    m_code.Read(in);
    GT::CEndianedStreamUtilities(GetEndianness()).Read(in, m_size);
    // Only this copy keeps the stream's figure; ReadHeader may later lower m_size to what the file
    // holds.
    m_declaredSize = m_size;
    // There is no check between the reads: once the stream has failed, the later ones fail as
    // well, and TellIn then records -1.
    m_dataOffset = TellIn(in);
    return Good(in);
}

bool CIffChunk::CHeader::Write(std::ostream& out) {
    m_code.Write(out);
    GT::CEndianedStreamUtilities(GetEndianness()).Write(out, m_size);
    // UpdateSize measures the body from this position and finds the size field just before it, so
    // the offset must be taken right after the size is written.
    m_dataOffset = TellOut(out);
    return Good(out);
}

bool CIffChunk::CHeader::SkipBody(std::istream& in) const {
    // With data offset 20 and size 5 this seeks to 26: five body bytes and one pad byte.
    in.seekg(m_dataOffset + m_size + (m_size & 1));
    return Good(in);
}

bool CIffChunk::CHeader::UpdateSize(std::ostream& out) {
    const std::int64_t p = TellOut(out);
    // The size field takes up the 4 bytes before the body, so an offset below 4 leaves no field to
    // patch. This also catches the -1 that Write records on a failed stream.
    if (p < 0 || m_dataOffset < 4) {
        out.setstate(std::ios::failbit);
        return false;
    }
    // The write position must stand at the end of the body when this is called. With data offset
    // 20 and position 25 the size is 5: it is written at 16, the stream returns to 25, and the pad
    // byte leaves it at 26.
    const std::int64_t size = p - m_dataOffset;
    if (size < 0 || size > std::numeric_limits<std::int32_t>::max()) {
        // A body that its size field cannot describe.
        out.setstate(std::ios::failbit);
        return false;
    }
    m_size = static_cast<std::int32_t>(size);
    m_declaredSize = m_size;
    out.seekp(m_dataOffset - 4);
    GT::CEndianedStreamUtilities(GetEndianness()).Write(out, m_size);
    // Without the return to the body's end, the pad byte and the chunks after it would overwrite
    // the body.
    out.seekp(p);
    if (m_size & 1)
        out.put('\0');
    return Good(out);
}

bool CIffChunk::CHeader::Contains(const CHeader& child) const {
    if (child.m_size > 0) {
        // The child's end is bounded separately (the walk ends or the chunk is clamped).
        return m_size > 0;
    }
    // The upper bound is inclusive because an empty last child has its data offset exactly at the
    // container's end.
    return child.m_dataOffset >= m_dataOffset && child.m_dataOffset <= GetDataEnd();
}

// ---- CIffChunk --------------------------------------------------------------

CIffChunk::CIffChunk(int byteOrder, const CFourCharacterCode& code)
    : GT::CEndianed(byteOrder), m_header(new CHeader(byteOrder, code)) {}

CIffChunk::~CIffChunk() = default;

// Works on a local header and copies it over only at the end, so a refused chunk leaves the
// expected code and the old size in place.
bool CIffChunk::ReadHeader(std::istream& in) {
    CHeader h(GetEndianness());
    h.Read(in);
    if (!Good(in) || h.m_size < 0 || h.m_dataOffset < 0 || h.m_code != m_header->m_code)
        return false;

    // Inside a container's walk the stream's length is the one the container
    // found: asking again would cost a seek to the end and back (and the
    // stream's buffer) for every child.
    std::int64_t limit = m_streamEnd != kAskStream ? m_streamEnd : StreamEnd(in);
    // Stored before the container's limit can lower it: Read hands this value to the children, and
    // they need the end of the file, not of the body.
    m_foundStreamEnd = limit;
    // Sample data counts up to the end of the file even where the container's
    // size stops short of it, so every reader of the file sees the same frames.
    if (m_sizeBound != ESizeBound::kClamp && m_readLimit >= 0 && (limit < 0 || m_readLimit < limit))
        limit = m_readLimit;
    // When neither the stream's length nor a container's end is known, limit is -1 and the
    // declared size is taken unchecked.
    if (limit >= 0 && h.GetDataEnd() > limit) {
        // A container read on its own has no read limit and is clamped; the same class nested in
        // another container has one and is refused instead.
        const bool clamp = m_sizeBound == ESizeBound::kClamp ||
                           (m_sizeBound == ESizeBound::kClampTop && m_readLimit < 0);
        if (!clamp)
            return false;
        // With limit 1000, data offset 44 and declared size 2000, the size becomes 956. The cast
        // cannot overflow, since the result is below the declared size or 0. The declared size
        // stays 2000 in its own field.
        h.m_size = static_cast<std::int32_t>(std::max<std::int64_t>(0, limit - h.m_dataOffset));
    }
    *m_header = h;
    return true;
}

bool CIffChunk::Read(std::istream& in) {
    return ReadHeader(in) && ReadBody(in);
}

bool CIffChunk::Write(std::ostream& out) {
    if (!m_header->Write(out))
        return false;
    // WriteBody must leave the stream just past the body, because UpdateSize takes the size from
    // the write position.
    if (!WriteBody(out))
        return false;
    return m_header->UpdateSize(out);
}

std::int64_t CIffChunk::BodyBytesLeft(std::istream& in) const {
    const std::int64_t pos = TellIn(in);
    // A position that cannot be told gives a negative result, so callers can treat it like a
    // position past the body.
    if (pos < 0)
        return -1;
    return m_header->GetDataEnd() - pos;
}

// ---- CStreamableData --------------------------------------------------------

CStreamableData::CStreamableData(bool keepData)
    : m_keepData(keepData), m_data(new std::vector<unsigned char>()) {}

CStreamableData::~CStreamableData() = default;

void CStreamableData::SetSize(int n) {
    if (n < 0)
        n = 0;
    if (m_keepData) {
        m_data->resize(static_cast<std::size_t>(n));
    } else {
        // Only this count changes; the byte vector is left alone, just as the kept case leaves
        // m_size alone.
        m_size = n;
    }
}

bool CStreamableData::Read(std::istream& in) {
    const std::int64_t n = GetDataSize();
    // Checked before any allocation or seek, as GetDataSize is virtual and may return a negative
    // or oversized value.
    if (n < 0 || n > std::numeric_limits<std::int32_t>::max()) {
        in.setstate(std::ios::failbit);
        return false;
    }
    if (!m_keepData) {
        m_size = static_cast<std::int32_t>(n);
        if (n > 0)
            in.seekg(n, std::ios::cur);
        return Good(in);
    }
    // In pieces: a declared size the stream does not hold never becomes an
    // allocation. What the stream does hold is reserved at once, so a large
    // body is not copied while its vector grows.
    m_data->clear();
    const std::int64_t pos = TellIn(in);
    const std::int64_t end = StreamEnd(in);
    // Only a hint for capacity: when the position or the end cannot be told, nothing is reserved
    // and the loop below grows the vector piece by piece.
    if (pos >= 0 && end > pos)
        m_data->reserve(static_cast<std::size_t>(std::min(n, end - pos)));
    std::int64_t done = 0;
    while (done < n) {
        const std::int64_t piece = std::min(n - done, kReadPiece);
        // For a body of 2,621,440 bytes the pieces are 1,048,576, 1,048,576 and 524,288. The
        // vector is never more than one piece ahead of the bytes read.
        m_data->resize(static_cast<std::size_t>(done + piece));
        in.read(reinterpret_cast<char*>(m_data->data() + done), piece);
        const std::int64_t got = in.gcount();
        done += got;
        if (got < piece) {
            // Drops the zero bytes added for the part that did not arrive, so the vector holds
            // just what was read even though the call fails.
            m_data->resize(static_cast<std::size_t>(done));
            return false;
        }
    }
    return Good(in);
}

bool CStreamableData::Write(std::ostream& out) {
    if (m_keepData) {
        if (!m_data->empty()) {
            out.write(reinterpret_cast<const char*>(m_data->data()),
                      static_cast<std::streamsize>(m_data->size()));
        }
    } else if (m_size > 0) {
        // The skipped bytes still count in the chunk's size, because UpdateSize goes by the write
        // position.
        out.seekp(m_size, std::ios::cur);
    }
    return Good(out);
}

// ---- CIffDataChunk ----------------------------------------------------------

CIffDataChunk::CIffDataChunk(int byteOrder, const CFourCharacterCode& code, bool keepData)
    : CIffChunk(byteOrder, code), CStreamableData(keepData) {}

CIffDataChunk::~CIffDataChunk() = default;

std::int64_t CIffDataChunk::GetDataSize() const {
    // ReadHeader has already cut this size to the available bytes when the chunk is clamped, so
    // the raw read that follows asks only for those.
    return GetHeader()->GetSize();
}

// ---- CIffPaddingChunk -------------------------------------------------------

CIffPaddingChunk::CIffPaddingChunk(int count, unsigned char fill)
    : CIffChunk(GT::CEndianness::BIG, CFourCharacterCode()), m_count(count), m_fill(fill) {}

CIffPaddingChunk::~CIffPaddingChunk() = default;

// The fill has no code or size in the stream to recognise it by, so it can only be written.
bool CIffPaddingChunk::Read(std::istream&) {
    return false;
}
bool CIffPaddingChunk::ReadBody(std::istream&) {
    return false;
}
// Write is overridden and does not go through the base class, so the usual header, size patch and
// pad byte are left out, even for an odd count.
bool CIffPaddingChunk::WriteBody(std::ostream&) {
    return false;
}

bool CIffPaddingChunk::Write(std::ostream& out) {
    if (m_count > 0) {
        // One block of at most 65536 bytes is reused, so memory stays small for a large count:
        // 150000 goes out as 65536, 65536 and 18928. A zero or negative count writes nothing.
        const std::string piece(static_cast<std::size_t>(std::min<std::int32_t>(m_count, 65536)),
                                static_cast<char>(m_fill));
        std::int32_t left = m_count;
        while (left > 0 && Good(out)) {
            const std::int32_t n =
                std::min<std::int32_t>(left, static_cast<std::int32_t>(piece.size()));
            out.write(piece.data(), n);
            left -= n;
        }
    }
    return Good(out);
}

// ---- CIffContainerChunk -----------------------------------------------------

CIffContainerChunk::CIffContainerChunk(int byteOrder, const CFourCharacterCode& code,
                                       const CFourCharacterCode& formType,
                                       const boost::shared_ptr<IChunkFactory>& factory)
    : CIffChunk(byteOrder, code), m_formType(formType), m_factory(factory) {
    // Lets a file cut short still be read when this is the outermost chunk.
    SetSizeBound(ESizeBound::kClampTop);
}

CIffContainerChunk::~CIffContainerChunk() = default;

bool CIffContainerChunk::ReadBody(std::istream&) {
    return false;
}

bool CIffContainerChunk::ReadFormType(std::istream& in) {
    if (m_formType.IsEmpty())
        return true;
    CFourCharacterCode found;
    if (!found.Read(in))
        return false;
    // The four bytes stay consumed on a mismatch; a caller that wants to try something else must
    // restore the position itself.
    if (found != m_formType)
        return false;
    return Good(in);
}

// The form type and the children's headers and pad bytes all count in this container's size. A
// form type and one child with a 5-byte body give 4 + 8 + 5 + 1 = 18.
bool CIffContainerChunk::WriteBody(std::ostream& out) {
    if (!m_formType.IsEmpty()) {
        if (!m_formType.Write(out))
            return false;
    }
    for (const boost::shared_ptr<CIffChunk>& child : *this) {
        if (!child)
            continue;
        if (!child->Write(out))
            return false;
    }
    return Good(out);
}

// Children are appended as they succeed, so after a failure the list still holds those read before
// it.
bool CIffContainerChunk::Read(std::istream& in) {
    if (!ReadHeader(in) || !ReadFormType(in))
        return false;
    // Taken after ReadHeader, so it already reflects any clamping to the end of the file.
    const std::int64_t bodyEnd = GetHeader()->GetDataEnd();
    CChunkIterator walk(in, *this);
    for (bool more = walk.First(); more; more = walk.Next()) {
        const CHeader& found = walk.GetHeader();
        // Without a factory the walk still steps over the children, but none is built.
        if (!m_factory)
            continue;
        std::unique_ptr<CIffChunk> child = m_factory->Create(found.m_code);
        if (!child)
            continue;
        // Sample data is let through here although it passes the container's end; its own
        // ReadHeader then cuts it to the end of the file.
        if (found.GetDataEnd() > bodyEnd && child->m_sizeBound != ESizeBound::kClamp) {
            // Runs past the container: the walk ends here, the children before it count.
            break;
        }
        child->m_readLimit = bodyEnd;
        // If the length could not be told, this passes -1, which differs from kAskStream, so the
        // child does not ask the stream again.
        child->m_streamEnd = m_foundStreamEnd;
        const bool ok = child->Read(in);
        // Both limits hold for this one read only. Left in place, they would wrongly bound a later
        // read of the child on its own.
        child->m_readLimit = -1;
        child->m_streamEnd = kAskStream;
        if (!ok)
            return false;
        const std::int64_t pos = TellIn(in);
        // A child may leave part of its body unread, since the walk seeks to the next header, but
        // one that read beyond its own end has taken bytes belonging to what follows.
        if (pos < 0 || pos > child->GetHeader()->GetDataEnd())
            return false;
        push_back(boost::shared_ptr<CIffChunk>(child.release()));
    }
    return true;
}

boost::shared_ptr<CIffChunk> CIffContainerChunk::FindChunk(const CFourCharacterCode& code) const {
    for (const boost::shared_ptr<CIffChunk>& child : *this) {
        if (child && child->GetHeader()->m_code == code)
            return child;
    }
    return boost::shared_ptr<CIffChunk>();
}

CIffChunk* CIffContainerChunk::GetChunk(const CFourCharacterCode& code) const {
    // The temporary shared pointer is gone on return, so the result is valid only while the
    // container or another owner still holds the child.
    return FindChunk(code).get();
}

// ---- CChunkIterator ---------------------------------------------------------

CIffContainerChunk::CChunkIterator::CChunkIterator(std::istream& in,
                                                   const CIffContainerChunk& container)
    : m_in(in), m_container(container), m_header(container.GetEndianness()) {}

bool CIffContainerChunk::CChunkIterator::First() {
    const CHeader& body = *m_container.GetHeader();
    // The four bytes of the form type belong to the body, so the children start after them.
    const std::int64_t first = body.GetDataOffset() + (m_container.m_formType.IsEmpty() ? 0 : 4);
    m_in.seekg(first);
    if (!Good(m_in) || first < body.GetDataOffset() || first >= body.GetDataEnd()) {
        // End state 1 means the walk reached the end of the body or could not seek on; 2 means a
        // child header could not be used. Either value makes IsEnd true and stops Next.
        m_endState = 1;
        return false;
    }
    return ReadChildHeader();
}

bool CIffContainerChunk::CChunkIterator::Next() {
    if (m_endState != 0)
        return false;
    const CHeader& body = *m_container.GetHeader();
    // Worked out from the walk's own copy of the header, so it does not matter how much the child
    // read or whether one was built. Data offset 20 and size 5 give 26, past the pad byte.
    const std::int64_t next = m_header.GetDataEnd() + (m_header.GetSize() & 1);
    // A child read to its end leaves the stream there already; a seek would
    // throw the stream's buffer away.
    if (TellIn(m_in) != next)
        m_in.seekg(next);
    if (!Good(m_in) || next < body.GetDataOffset() || next >= body.GetDataEnd()) {
        m_endState = 1;
        return false;
    }
    return ReadChildHeader();
}

bool CIffContainerChunk::CChunkIterator::ReadChildHeader() {
    m_header = CHeader(m_container.GetEndianness());
    m_header.Read(m_in);
    // The size is tested before Contains, which treats anything not above 0 as an empty child.
    if (!Good(m_in) || m_header.GetSize() < 0 || m_header.GetDataOffset() < 0 ||
        !m_container.GetHeader()->Contains(m_header)) {
        m_endState = 2;
        return false;
    }
    // Back to the child's code so that the child reads its own header: within
    // the stream's buffer where the 8 bytes still lie there, else by a seek.
    int back = 0;
    while (back < 8 && m_in.rdbuf()->sungetc() != std::char_traits<char>::eof())
        ++back;
    // The target is absolute, so it is right however many bytes were already stepped back in the
    // buffer.
    if (back < 8)
        m_in.seekg(m_header.GetDataOffset() - 8);
    if (!Good(m_in)) {
        m_endState = 2;
        return false;
    }
    return true;
}

// ---- CStreamPositionGuard ---------------------------------------------------

CStreamPositionGuard::CStreamPositionGuard(std::istream& in)
    : m_in(in), m_position(-1), m_state(in.rdstate()) {
    if (Good(in)) {
        // tellg fails while the end-of-file flag is set, so the flags are cleared around it and
        // then put back.
        in.clear();
        m_position = static_cast<std::int64_t>(in.tellg());
        in.clear(m_state);
    }
}

CStreamPositionGuard::~CStreamPositionGuard() {
    // The position stays -1 when the stream had already failed at construction; then only the
    // flags are restored.
    if (m_position >= 0) {
        // seekg does nothing on a failed stream, and reads made under the guard may well have
        // failed.
        m_in.clear();
        m_in.seekg(m_position);
    }
    m_in.clear(m_state);
}

// ---- chunk codes ------------------------------------------------------------

namespace ChunkCodes {
// The local static is built once, at the first call, and later calls return the same object, so
// callers may keep the reference.
#define KD_CHUNK_CODE(fn, text)       \
    const Code& fn() {                \
        static const Code code(text); \
        return code;                  \
    }
// Case and spaces matter in these texts. Without its trailing space, "fmt " would be written with
// a NUL as its fourth byte and would not match the code read from a file.
KD_CHUNK_CODE(Riff, "RIFF")
KD_CHUNK_CODE(Wave, "WAVE")
KD_CHUNK_CODE(Fmt, "fmt ")
KD_CHUNK_CODE(Data, "data")
KD_CHUNK_CODE(Smpl, "smpl")
KD_CHUNK_CODE(Fact, "fact")
KD_CHUNK_CODE(Form, "FORM")
KD_CHUNK_CODE(Aiff, "AIFF")
KD_CHUNK_CODE(Comm, "COMM")
KD_CHUNK_CODE(Ssnd, "SSND")
KD_CHUNK_CODE(Mark, "MARK")
KD_CHUNK_CODE(Inst, "INST")
KD_CHUNK_CODE(Midi, "MIDI")
KD_CHUNK_CODE(Aesd, "AESD")
KD_CHUNK_CODE(Appl, "APPL")
KD_CHUNK_CODE(Comt, "COMT")
KD_CHUNK_CODE(Name, "NAME")
KD_CHUNK_CODE(Auth, "AUTH")
KD_CHUNK_CODE(Copyright, "(c) ")
KD_CHUNK_CODE(Anno, "ANNO")
KD_CHUNK_CODE(Trvk, "TRVK")
KD_CHUNK_CODE(Tkif, "tkif")
KD_CHUNK_CODE(Qjmc, "qjmc")
KD_CHUNK_CODE(Qjfs, "qjfs")
#undef KD_CHUNK_CODE
}  // namespace ChunkCodes

}  // namespace SL
