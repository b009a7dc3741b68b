#include "sound/files/IffChunk.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace SL {

namespace {

static_assert(GT::CEndianness::NATIVE == GT::CEndianness::LITTLE, "the chunk code assumes a little-endian host");

// Raw bodies grow by at most this much beyond the bytes actually read.
constexpr std::int64_t kReadPiece = 1 << 20;

bool Good(const std::ios& s) { return !(s.rdstate() & (std::ios::failbit | std::ios::badbit)); }

std::int64_t TellIn(std::istream& in) {
  if (!Good(in)) return -1;
  return static_cast<std::int64_t>(in.tellg());
}

std::int64_t TellOut(std::ostream& out) {
  if (!Good(out)) return -1;
  return static_cast<std::int64_t>(out.tellp());
}

// The length of a seekable input stream; -1 when it cannot be told. Leaves
// the position and the state flags as they were.
std::int64_t StreamEnd(std::istream& in) {
  const std::ios::iostate state = in.rdstate();
  const std::int64_t pos = TellIn(in);
  if (pos < 0) {
    in.clear(state);
    return -1;
  }
  in.seekg(0, std::ios::end);
  const std::int64_t end = TellIn(in);
  in.clear();
  in.seekg(pos);
  in.clear(state);
  return end;
}

}  // namespace

// ---- CFourCharacterCode ----------------------------------------------------

CIffChunk::CFourCharacterCode::CFourCharacterCode() : text_(4, '\0') {}
CIffChunk::CFourCharacterCode::CFourCharacterCode(const char* text) : text_(text ? text : "") {}
CIffChunk::CFourCharacterCode::CFourCharacterCode(const std::string& text) : text_(text) {}
CIffChunk::CFourCharacterCode::CFourCharacterCode(const CFourCharacterCode& other)
    : IStreamable(), text_(other.text_) {}
CIffChunk::CFourCharacterCode& CIffChunk::CFourCharacterCode::operator=(const CFourCharacterCode& other) {
  text_ = other.text_;
  return *this;
}
CIffChunk::CFourCharacterCode::~CFourCharacterCode() = default;

bool CIffChunk::CFourCharacterCode::Read(std::istream& in) {
  char buffer[4];
  in.read(buffer, sizeof buffer);
  if (Good(in)) {
    const void* nul = std::memchr(buffer, 0, sizeof buffer);
    const std::size_t n = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - buffer) : sizeof buffer;
    text_.assign(buffer, n);
  }
  return Good(in);
}

bool CIffChunk::CFourCharacterCode::Write(std::ostream& out) {
  char buffer[4] = {0, 0, 0, 0};
  std::memcpy(buffer, text_.data(), std::min<std::size_t>(text_.size(), sizeof buffer));
  out.write(buffer, sizeof buffer);
  return Good(out);
}

// ---- CHeader ----------------------------------------------------------------

CIffChunk::CHeader::CHeader(int byteOrder) : GT::CEndianed(byteOrder) {}
CIffChunk::CHeader::CHeader(int byteOrder, const CFourCharacterCode& code) : GT::CEndianed(byteOrder), code_(code) {}
CIffChunk::CHeader::CHeader(const CHeader& other)
    : IStreamable(), GT::CEndianed(other), code_(other.code_), size_(other.size_), dataOffset_(other.dataOffset_) {}
CIffChunk::CHeader& CIffChunk::CHeader::operator=(const CHeader& other) {
  GT::CEndianed::operator=(other);
  code_ = other.code_;
  size_ = other.size_;
  dataOffset_ = other.dataOffset_;
  return *this;
}
CIffChunk::CHeader::~CHeader() = default;

bool CIffChunk::CHeader::Read(std::istream& in) {
  code_.Read(in);
  GT::CEndianedStreamUtilities(GetEndianness()).Read(in, size_);
  dataOffset_ = TellIn(in);
  return Good(in);
}

bool CIffChunk::CHeader::Write(std::ostream& out) {
  code_.Write(out);
  GT::CEndianedStreamUtilities(GetEndianness()).Write(out, size_);
  dataOffset_ = TellOut(out);
  return Good(out);
}

bool CIffChunk::CHeader::SkipBody(std::istream& in) const {
  in.seekg(dataOffset_ + size_ + (size_ & 1));
  return Good(in);
}

bool CIffChunk::CHeader::UpdateSize(std::ostream& out) {
  const std::int64_t p = TellOut(out);
  if (p < 0 || dataOffset_ < 4) {
    out.setstate(std::ios::failbit);
    return false;
  }
  const std::int64_t size = p - dataOffset_;
  if (size < 0 || size > std::numeric_limits<std::int32_t>::max()) {
    // A body that its size field cannot describe.
    out.setstate(std::ios::failbit);
    return false;
  }
  size_ = static_cast<std::int32_t>(size);
  out.seekp(dataOffset_ - 4);
  GT::CEndianedStreamUtilities(GetEndianness()).Write(out, size_);
  out.seekp(p);
  if (size_ & 1) out.put('\0');
  return Good(out);
}

bool CIffChunk::CHeader::Contains(const CHeader& child) const {
  if (child.size_ > 0) {
    // The child's end is bounded separately (the walk ends or the chunk is clamped).
    return size_ > 0;
  }
  return child.dataOffset_ >= dataOffset_ && child.dataOffset_ <= GetDataEnd();
}

// ---- CIffChunk --------------------------------------------------------------

CIffChunk::CIffChunk(int byteOrder, const CFourCharacterCode& code)
    : GT::CEndianed(byteOrder), header_(new CHeader(byteOrder, code)) {}

CIffChunk::~CIffChunk() = default;

bool CIffChunk::ReadHeader(std::istream& in) {
  CHeader h(GetEndianness());
  h.Read(in);
  if (!Good(in) || h.size_ < 0 || h.dataOffset_ < 0 || h.code_ != header_->code_) return false;

  std::int64_t limit = StreamEnd(in);
  if (readLimit_ >= 0 && (limit < 0 || readLimit_ < limit)) limit = readLimit_;
  if (limit >= 0 && h.GetDataEnd() > limit) {
    const bool clamp = sizeBound_ == ESizeBound::kClamp || (sizeBound_ == ESizeBound::kClampTop && readLimit_ < 0);
    if (!clamp) return false;
    h.size_ = static_cast<std::int32_t>(std::max<std::int64_t>(0, limit - h.dataOffset_));
  }
  *header_ = h;
  return true;
}

bool CIffChunk::Read(std::istream& in) { return ReadHeader(in) && ReadBody(in); }

bool CIffChunk::Write(std::ostream& out) {
  if (!header_->Write(out)) return false;
  if (!WriteBody(out)) return false;
  return header_->UpdateSize(out);
}

std::int64_t CIffChunk::BodyBytesLeft(std::istream& in) const {
  const std::int64_t pos = TellIn(in);
  if (pos < 0) return -1;
  return header_->GetDataEnd() - pos;
}

// ---- CStreamableData --------------------------------------------------------

CStreamableData::CStreamableData(bool keepData)
    : keepData_(keepData), data_(new std::vector<unsigned char>()) {}

CStreamableData::~CStreamableData() = default;

void CStreamableData::SetSize(int n) {
  if (n < 0) n = 0;
  if (keepData_) {
    data_->resize(static_cast<std::size_t>(n));
  } else {
    size_ = n;
  }
}

bool CStreamableData::Read(std::istream& in) {
  const std::int64_t n = GetDataSize();
  if (n < 0 || n > std::numeric_limits<std::int32_t>::max()) {
    in.setstate(std::ios::failbit);
    return false;
  }
  if (!keepData_) {
    size_ = static_cast<std::int32_t>(n);
    if (n > 0) in.seekg(n, std::ios::cur);
    return Good(in);
  }
  // In pieces: a declared size the stream does not hold never becomes an
  // allocation. What the stream does hold is reserved at once, so a large
  // body is not copied while its vector grows.
  data_->clear();
  const std::int64_t pos = TellIn(in);
  const std::int64_t end = StreamEnd(in);
  if (pos >= 0 && end > pos) data_->reserve(static_cast<std::size_t>(std::min(n, end - pos)));
  std::int64_t done = 0;
  while (done < n) {
    const std::int64_t piece = std::min(n - done, kReadPiece);
    data_->resize(static_cast<std::size_t>(done + piece));
    in.read(reinterpret_cast<char*>(data_->data() + done), piece);
    const std::int64_t got = in.gcount();
    done += got;
    if (got < piece) {
      data_->resize(static_cast<std::size_t>(done));
      return false;
    }
  }
  return Good(in);
}

bool CStreamableData::Write(std::ostream& out) {
  if (keepData_) {
    if (!data_->empty()) {
      out.write(reinterpret_cast<const char*>(data_->data()), static_cast<std::streamsize>(data_->size()));
    }
  } else if (size_ > 0) {
    out.seekp(size_, std::ios::cur);
  }
  return Good(out);
}

// ---- CIffDataChunk ----------------------------------------------------------

CIffDataChunk::CIffDataChunk(int byteOrder, const CFourCharacterCode& code, bool keepData)
    : CIffChunk(byteOrder, code), CStreamableData(keepData) {}

CIffDataChunk::~CIffDataChunk() = default;

std::int64_t CIffDataChunk::GetDataSize() const { return GetHeader()->GetSize(); }

// ---- CIffPaddingChunk -------------------------------------------------------

CIffPaddingChunk::CIffPaddingChunk(int count, unsigned char fill)
    : CIffChunk(GT::CEndianness::BIG, CFourCharacterCode()), count_(count), fill_(fill) {}

CIffPaddingChunk::~CIffPaddingChunk() = default;

bool CIffPaddingChunk::Read(std::istream&) { return false; }
bool CIffPaddingChunk::ReadBody(std::istream&) { return false; }
bool CIffPaddingChunk::WriteBody(std::ostream&) { return false; }

bool CIffPaddingChunk::Write(std::ostream& out) {
  if (count_ > 0) {
    const std::string piece(static_cast<std::size_t>(std::min<std::int32_t>(count_, 65536)), static_cast<char>(fill_));
    std::int32_t left = count_;
    while (left > 0 && Good(out)) {
      const std::int32_t n = std::min<std::int32_t>(left, static_cast<std::int32_t>(piece.size()));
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
    : CIffChunk(byteOrder, code), formType_(formType), factory_(factory) {
  SetSizeBound(ESizeBound::kClampTop);
}

CIffContainerChunk::~CIffContainerChunk() = default;

bool CIffContainerChunk::ReadBody(std::istream&) { return false; }

bool CIffContainerChunk::ReadFormType(std::istream& in) {
  if (formType_.IsEmpty()) return true;
  CFourCharacterCode found;
  if (!found.Read(in)) return false;
  if (found != formType_) return false;
  return Good(in);
}

bool CIffContainerChunk::WriteBody(std::ostream& out) {
  if (!formType_.IsEmpty()) {
    if (!formType_.Write(out)) return false;
  }
  for (const boost::shared_ptr<CIffChunk>& child : *this) {
    if (!child) continue;
    if (!child->Write(out)) return false;
  }
  return Good(out);
}

bool CIffContainerChunk::Read(std::istream& in) {
  if (!ReadHeader(in) || !ReadFormType(in)) return false;
  const std::int64_t bodyEnd = GetHeader()->GetDataEnd();
  CChunkIterator walk(in, *this);
  for (bool more = walk.First(); more; more = walk.Next()) {
    const CHeader& found = walk.GetHeader();
    if (!factory_) continue;
    std::unique_ptr<CIffChunk> child = factory_->Create(found.code_);
    if (!child) continue;
    if (found.GetDataEnd() > bodyEnd && child->sizeBound_ != ESizeBound::kClamp) {
      // Runs past the container: the walk ends here, the children before it count.
      break;
    }
    child->readLimit_ = bodyEnd;
    const bool ok = child->Read(in);
    child->readLimit_ = -1;
    if (!ok) return false;
    const std::int64_t pos = TellIn(in);
    if (pos < 0 || pos > child->GetHeader()->GetDataEnd()) return false;
    push_back(boost::shared_ptr<CIffChunk>(child.release()));
  }
  return true;
}

boost::shared_ptr<CIffChunk> CIffContainerChunk::FindChunk(const CFourCharacterCode& code) const {
  for (const boost::shared_ptr<CIffChunk>& child : *this) {
    if (child && child->GetHeader()->code_ == code) return child;
  }
  return boost::shared_ptr<CIffChunk>();
}

CIffChunk* CIffContainerChunk::GetChunk(const CFourCharacterCode& code) const { return FindChunk(code).get(); }

// ---- CChunkIterator ---------------------------------------------------------

CIffContainerChunk::CChunkIterator::CChunkIterator(std::istream& in, const CIffContainerChunk& container)
    : in_(in), container_(container), header_(container.GetEndianness()) {}

bool CIffContainerChunk::CChunkIterator::First() {
  const CHeader& body = *container_.GetHeader();
  const std::int64_t first = body.GetDataOffset() + (container_.formType_.IsEmpty() ? 0 : 4);
  in_.seekg(first);
  if (!Good(in_) || first < body.GetDataOffset() || first >= body.GetDataEnd()) {
    endState_ = 1;
    return false;
  }
  return ReadChildHeader();
}

bool CIffContainerChunk::CChunkIterator::Next() {
  if (endState_ != 0) return false;
  const CHeader& body = *container_.GetHeader();
  const std::int64_t next = header_.GetDataEnd() + (header_.GetSize() & 1);
  in_.seekg(next);
  if (!Good(in_) || next < body.GetDataOffset() || next >= body.GetDataEnd()) {
    endState_ = 1;
    return false;
  }
  return ReadChildHeader();
}

bool CIffContainerChunk::CChunkIterator::ReadChildHeader() {
  header_ = CHeader(container_.GetEndianness());
  header_.Read(in_);
  if (!Good(in_) || header_.GetSize() < 0 || header_.GetDataOffset() < 0 ||
      !container_.GetHeader()->Contains(header_)) {
    endState_ = 2;
    return false;
  }
  // Back to the child's code so that the child reads its own header.
  in_.seekg(header_.GetDataOffset() - 8);
  if (!Good(in_)) {
    endState_ = 2;
    return false;
  }
  return true;
}

// ---- CStreamPositionGuard ---------------------------------------------------

CStreamPositionGuard::CStreamPositionGuard(std::istream& in) : in_(in), position_(-1), state_(in.rdstate()) {
  if (Good(in)) {
    in.clear();
    position_ = static_cast<std::int64_t>(in.tellg());
    in.clear(state_);
  }
}

CStreamPositionGuard::~CStreamPositionGuard() {
  if (position_ >= 0) {
    in_.clear();
    in_.seekg(position_);
  }
  in_.clear(state_);
}

// ---- chunk codes ------------------------------------------------------------

namespace ChunkCodes {
#define KD_CHUNK_CODE(fn, text) \
  const Code& fn() {            \
    static const Code code(text); \
    return code;                \
  }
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
