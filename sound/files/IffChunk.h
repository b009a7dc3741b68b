// The IFF chunk framework: four-character codes, chunk headers, chunks with
// raw or structured bodies, containers whose children are built by a factory,
// and whole-file trees.
//
// Framing of every chunk: code (4 bytes), size (32 bits in the chunk's byte
// order, read as signed so 2^31 and more is refused), body, and one pad byte
// of 0 after an odd-sized body, not counted in the size.
//
// Files from outside are hostile: every declared size is bounded by the bytes
// that remain in the stream and by the enclosing container. The top-level
// container and the sample-data chunks are clamped to what the file holds
// (a truncated recording still reads); a sample-data chunk may also run past
// its container, up to the end of the file (streaming writers leave the outer
// size short). Any other child that runs past its container ends the walk,
// the children before it counting. Raw bodies are
// read in bounded pieces, so memory grows with the bytes actually present,
// never with a declared size.
#pragma once

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <ios>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "sound/files/Streamable.h"
#include "toolkit/Endian.h"

namespace SL {

class CIffContainerChunk;

// The base of every chunk. A chunk owns exactly one header; chunks are not copied.
class CIffChunk : public GT::CEndianed, public virtual IStreamable {
public:
    // A chunk code or form type held as text. Default: four NUL characters.
    class CFourCharacterCode : public virtual IStreamable {
    public:
        CFourCharacterCode();
        CFourCharacterCode(const char* text);         // NOLINT: codes are written as literals
        CFourCharacterCode(const std::string& text);  // NOLINT
        CFourCharacterCode(const CFourCharacterCode& other);
        CFourCharacterCode& operator=(const CFourCharacterCode& other);
        ~CFourCharacterCode() override;

        // Reads 4 bytes and keeps the characters before the first NUL among them.
        // On a short read the text is unchanged and the stream reports the failure.
        bool Read(std::istream& in) override;
        // Writes exactly four bytes: the text's first four, NUL-filled when shorter.
        bool Write(std::ostream& out) override;

        const std::string& GetText() const { return m_text; }
        // A code whose first character is NUL stands for "no code" (no form type).
        bool IsEmpty() const { return m_text.empty() || m_text[0] == '\0'; }

        bool operator==(const CFourCharacterCode& other) const { return m_text == other.m_text; }
        bool operator!=(const CFourCharacterCode& other) const { return m_text != other.m_text; }

    private:
        std::string m_text;
    };

    // Code, body size and the stream position of the first body byte.
    class CHeader : public GT::CEndianed, public virtual IStreamable {
    public:
        explicit CHeader(int byteOrder);
        CHeader(int byteOrder, const CFourCharacterCode& code);
        CHeader(const CHeader& other);
        CHeader& operator=(const CHeader& other);
        ~CHeader() override;

        // Code, then size in the header's byte order; then records the position
        // reached as the data offset (-1 when the stream has failed).
        bool Read(std::istream& in) override;
        // Code and the current size field; records the data offset the same way.
        bool Write(std::ostream& out) override;

        // Seeks to data offset + size from the start, one further when the size is odd.
        bool SkipBody(std::istream& in) const;
        // After the body has been written: size := write position - data offset,
        // patched into the header, then the pad byte after an odd size. Fails
        // when the body is 2^31 bytes or more, or when the stream cannot seek back.
        bool UpdateSize(std::ostream& out);
        // Whether a child header found in this header's body may be read: an
        // empty child must lie within the body; a child with a body needs only a
        // non-empty container (how far it may run is decided by the walk).
        bool Contains(const CHeader& child) const;

        CFourCharacterCode GetId() const { return m_code; }
        std::int32_t GetSize() const { return m_size; }
        // The size the stream declared; larger than GetSize when the body was
        // cut back to the bytes the stream holds.
        std::int32_t GetDeclaredSize() const { return m_declaredSize; }
        // 64-bit, so chunks beyond 2 GB in a file are located without overflow.
        std::int64_t GetDataOffset() const { return m_dataOffset; }
        // The stream position just past the body (pad byte excluded).
        std::int64_t GetDataEnd() const { return m_dataOffset + m_size; }

    private:
        friend class CIffChunk;
        friend class CIffContainerChunk;

        CFourCharacterCode m_code;
        std::int32_t m_size = 0;
        std::int32_t m_declaredSize = 0;
        std::int64_t m_dataOffset = 0;
    };

    CIffChunk(int byteOrder, const CFourCharacterCode& code);
    CIffChunk(const CIffChunk&) = delete;
    CIffChunk& operator=(const CIffChunk&) = delete;
    ~CIffChunk() override;

    const CHeader* GetHeader() const { return m_header.get(); }
    CHeader* GetHeader() { return m_header.get(); }

    // Reads a header of this chunk's byte order and takes it when the code
    // matches this chunk's, the size is not negative and the body is within
    // bounds (see the file comment). On failure the header is unchanged and
    // the 8 bytes stay consumed.
    bool ReadHeader(std::istream& in);

    // ReadHeader, then ReadBody.
    bool Read(std::istream& in) override;
    // Header with a placeholder size, body, then the size patch and pad byte.
    // The stream must be able to seek backwards.
    bool Write(std::ostream& out) override;

    virtual bool ReadBody(std::istream& in) = 0;
    virtual bool WriteBody(std::ostream& out) = 0;

protected:
    // How a declared size that runs past the bytes available is treated.
    enum class ESizeBound {
        kStrict,    // refused; inside a container the walk ends
        kClampTop,  // clamped when read on its own (top-level containers)
        kClamp,     // clamped to the stream only, never to a container (sample data)
    };
    void SetSizeBound(ESizeBound bound) { m_sizeBound = bound; }

    // Bytes of the body that lie between the current read position and the
    // body's end; negative when the position is already beyond it. Body
    // readers use it to bound counts before they size anything.
    std::int64_t BodyBytesLeft(std::istream& in) const;

private:
    friend class CIffContainerChunk;

    std::unique_ptr<CHeader> m_header;
    ESizeBound m_sizeBound = ESizeBound::kStrict;
    // Set by an enclosing container's walk for the duration of a child read:
    // the end of the container's body. -1 when read on its own.
    std::int64_t m_readLimit = -1;
    // The stream's length as the last ReadHeader found it (-1: cannot be
    // told), and as an enclosing container's walk passes it on for the
    // duration of a child read (kAskStream: not passed, asked of the stream).
    static constexpr std::int64_t kAskStream = -2;
    std::int64_t m_streamEnd = kAskStream;
    std::int64_t m_foundStreamEnd = -1;
};

// The raw body of a data chunk: kept in memory, or only counted and sought over.
class CStreamableData : public virtual IStreamable {
public:
    explicit CStreamableData(bool keepData);
    ~CStreamableData() override;

    // The number of data bytes as the owning chunk's header gives it (may be
    // negative for a malformed chunk; such a body fails to read).
    virtual std::int64_t GetDataSize() const = 0;

    const boost::shared_ptr<std::vector<unsigned char>>& GetData() const { return m_data; }
    bool IsDataKept() const { return m_keepData; }
    // Kept: resizes the byte vector to n (new bytes 0). Not kept: the byte
    // count that a write skips. Negative n counts as 0.
    void SetSize(int n);
    // The byte count remembered when the bytes are not kept.
    std::int32_t GetSize() const { return m_size; }

    // Kept: reads GetDataSize() bytes in bounded pieces. Not kept: seeks over them.
    bool Read(std::istream& in) override;
    // Kept: writes the bytes. Not kept: seeks forward over the size without
    // writing, leaving the bytes already in the file as they are.
    bool Write(std::ostream& out) override;

private:
    const bool m_keepData;
    std::int32_t m_size = 0;
    boost::shared_ptr<std::vector<unsigned char>> m_data;
};

// A chunk whose body is raw bytes.
class CIffDataChunk : public CIffChunk, public CStreamableData {
public:
    CIffDataChunk(int byteOrder, const CFourCharacterCode& code, bool keepData);
    ~CIffDataChunk() override;

    std::int64_t GetDataSize() const override;

    bool Read(std::istream& in) override { return CIffChunk::Read(in); }
    bool Write(std::ostream& out) override { return CIffChunk::Write(out); }
    bool ReadBody(std::istream& in) override { return CStreamableData::Read(in); }
    bool WriteBody(std::ostream& out) override { return CStreamableData::Write(out); }
};

// A header-less run of fill bytes, written as it stands.
class CIffPaddingChunk : public CIffChunk {
public:
    CIffPaddingChunk(int count, unsigned char fill);
    ~CIffPaddingChunk() override;

    bool Read(std::istream& in) override;
    bool Write(std::ostream& out) override;
    bool ReadBody(std::istream& in) override;
    bool WriteBody(std::ostream& out) override;

    std::int32_t GetCount() const { return m_count; }
    unsigned char GetFill() const { return m_fill; }

private:
    std::int32_t m_count;
    unsigned char m_fill;
};

// A chunk with an optional form type and children in file order. Callers
// append children to the vector directly before writing.
class CIffContainerChunk : public CIffChunk, public std::vector<boost::shared_ptr<CIffChunk>> {
public:
    class IChunkFactory {
    public:
        virtual ~IChunkFactory() = default;
        // A new chunk of the class used for the code, or nothing for a code that
        // this factory does not build (the child is then skipped).
        virtual std::unique_ptr<CIffChunk> Create(const CFourCharacterCode& code) = 0;
    };

    // The walk over a container's children in a stream.
    class CChunkIterator {
    public:
        CChunkIterator(std::istream& in, const CIffContainerChunk& container);
        // Positions on the first child header; false when there is none.
        bool First();
        // Positions on the next child header; false when the walk has ended.
        bool Next();
        bool IsEnd() const { return m_endState != 0; }
        // The current child's header; the stream is positioned at its code.
        const CHeader& GetHeader() const { return m_header; }

    private:
        bool ReadChildHeader();

        std::istream& m_in;
        const CIffContainerChunk& m_container;
        CHeader m_header;
        int m_endState = 0;
    };

    CIffContainerChunk(int byteOrder, const CFourCharacterCode& code,
                       const CFourCharacterCode& formType,
                       const boost::shared_ptr<IChunkFactory>& factory);
    ~CIffContainerChunk() override;

    // Header, form type, then the children that the factory builds, appended
    // after those already listed. Children the factory does not build are
    // skipped by a seek. Fails when the header or form type does not match or
    // a child's read fails or overruns its own size; a walk that ends any
    // other way is success.
    bool Read(std::istream& in) override;
    // A container is read only through its own Read.
    bool ReadBody(std::istream& in) override;
    // Form type (when there is one), then every non-empty child in list order.
    bool WriteBody(std::ostream& out) override;

    // With no form type: true, nothing read. Otherwise 4 bytes that must equal it.
    bool ReadFormType(std::istream& in);

    // The first child in list order whose header code equals the code.
    boost::shared_ptr<CIffChunk> FindChunk(const CFourCharacterCode& code) const;
    // The same child without ownership; null when there is none.
    CIffChunk* GetChunk(const CFourCharacterCode& code) const;

    boost::shared_ptr<IChunkFactory> GetChunkFactory() const { return m_factory; }
    const CFourCharacterCode& GetFormType() const { return m_formType; }

private:
    CFourCharacterCode m_formType;
    boost::shared_ptr<IChunkFactory> m_factory;
};

// Saves a stream's read position and state flags; puts both back on leaving.
class CStreamPositionGuard {
public:
    explicit CStreamPositionGuard(std::istream& in);
    ~CStreamPositionGuard();
    CStreamPositionGuard(const CStreamPositionGuard&) = delete;
    CStreamPositionGuard& operator=(const CStreamPositionGuard&) = delete;

private:
    std::istream& m_in;
    std::int64_t m_position;
    std::ios::iostate m_state;
};

// A whole file as a chunk tree over its top container class.
template <class TTop>
class CIffDto : public TTop, public IDto {
public:
    explicit CIffDto(const boost::shared_ptr<CIffContainerChunk::IChunkFactory>& factory)
        : TTop(factory) {}

    bool Read(std::istream& in) override { return TTop::Read(in); }
    bool Write(std::ostream& out) override { return TTop::Write(out); }

    // Whether the stream holds this kind of file: the top header and form type
    // match. Children are not read; the stream's position and state are kept.
    bool IsReadable(std::istream& in) override {
        CStreamPositionGuard guard(in);
        TTop top(this->GetChunkFactory());
        const bool ok = top.ReadHeader(in) && top.ReadFormType(in);
        return ok && IStreamable::IsStreamGood(in);
    }
};

// The chunk codes, built on first use so that no start-up order matters.
namespace ChunkCodes {
using Code = CIffChunk::CFourCharacterCode;
const Code& Riff();       // "RIFF"
const Code& Wave();       // "WAVE"
const Code& Fmt();        // "fmt "
const Code& Data();       // "data"
const Code& Smpl();       // "smpl"
const Code& Fact();       // "fact"
const Code& Form();       // "FORM"
const Code& Aiff();       // "AIFF"
const Code& Comm();       // "COMM"
const Code& Ssnd();       // "SSND"
const Code& Mark();       // "MARK"
const Code& Inst();       // "INST"
const Code& Midi();       // "MIDI"
const Code& Aesd();       // "AESD"
const Code& Appl();       // "APPL"
const Code& Comt();       // "COMT"
const Code& Name();       // "NAME"
const Code& Auth();       // "AUTH"
const Code& Copyright();  // "(c) "
const Code& Anno();       // "ANNO"
const Code& Trvk();       // "TRVK"
const Code& Tkif();       // "tkif"
const Code& Qjmc();       // "qjmc"
const Code& Qjfs();       // "qjfs"
}  // namespace ChunkCodes

}  // namespace SL
