/*
 * Converts pad-information files between bytes, record lists and the model. Shared templates walk
 * a record's field list to read, write and check it, so both formats take one path and differ only
 * in fields and units. Loading goes from CreateSampleInformationDto through Read to ToModel;
 * saving goes from ToSampleInformationDto to Write. An all-ones field makes a record unusable in
 * both directions. The conversions build a new object and return an empty pointer on failure, so
 * no half-filled result gets out.
 */
#include "card/files/SampleInformation.h"

#include <limits>
#include <stdexcept>
#include <type_traits>

#include <boost/make_shared.hpp>

#include "card/files/Model.h"

namespace KD {
namespace {

bool IsGood(const std::ios& s) {
    return !(s.rdstate() & (std::ios::failbit | std::ios::badbit));
}

// The all-ones value of a field's width, which no plausible record holds.
template <class T>
constexpr T AllOnes() {
    // For a one-byte T, ~ works on a promoted int and gives -1; the cast turns that back into 255.
    return static_cast<T>(~T(0));
}

// One-byte fields need no byte order; the value changes only on a full read,
// so an unread field keeps its all-ones mark.
void ReadField(const GT::CEndianedStreamUtilities&, std::istream& in, std::uint8_t& value) {
    char c;
    if (in.read(&c, 1))
        value = static_cast<std::uint8_t>(c);
}

// For std::uint8_t the plain overload above wins over this template, so only wider fields get here
// and need the byte order.
template <class T>
void ReadField(const GT::CEndianedStreamUtilities& io, std::istream& in, T& value) {
    io.Read(in, value);
}

void WriteField(const GT::CEndianedStreamUtilities&, std::ostream& out, std::uint8_t value) {
    const char c = static_cast<char>(value);
    out.write(&c, 1);
}

template <class T>
void WriteField(const GT::CEndianedStreamUtilities& io, std::ostream& out, T value) {
    io.Write(out, value);
}

// Adds up the widths of the listed fields; sizeof(Record) would also count alignment padding,
// which the file does not have.
template <class Record>
constexpr int RecordBytes() {
    Record r{};
    int bytes = 0;
    Record::ForEachField(r,
                         [&bytes](const auto& field) { bytes += static_cast<int>(sizeof field); });
    return bytes;
}

// Three 4-byte, seven 1-byte and two 2-byte fields: 12 + 7 + 4 = 23. The sum catches a wrong width
// or a dropped list entry, but not two fields in the wrong order.
static_assert(RecordBytes<CSampleInformationDto::CRecord>() == CSampleInformationDto::kRecordSize,
              "the field list covers the 23-byte record");
static_assert(RecordBytes<CSampleInformationDtoKd770mx::CRecord>() ==
                  CSampleInformationDtoKd770mx::kRecordSize,
              "the field list covers the 32-byte record");

// One such field condemns the whole record, so 255 is unusable in a one-byte field, as is 65535 in
// a 16-bit one.
template <class Record>
bool HasNoAllOnesField(const Record& r) {
    bool plausible = true;
    Record::ForEachField(r, [&plausible](const auto& field) {
        if (field == AllOnes<std::decay_t<decltype(field)>>())
            plausible = false;
    });
    return plausible;
}

// Reads records until the pad count is reached; the target changes only when
// exactly that many were read and every one passed the check. Bytes past the
// last record are never read.
template <class Record>
bool ReadRecords(std::istream& in, int endianness, std::size_t count, std::vector<Record>& target) {
    const GT::CEndianedStreamUtilities io(endianness);
    std::vector<Record> list;
    // A stream that has failed ends the loop with a short list, which the size test after it
    // refuses.
    while (IsGood(in)) {
        if (list.size() == count)
            break;
        Record record{};
        // The marks must be set before reading: when the file ends inside a record, the one-byte
        // fields not reached stay at 255 and IsPlausible refuses the record.
        Record::ForEachField(record,
                             [](auto& field) { field = AllOnes<std::decay_t<decltype(field)>>(); });
        Record::ForEachField(record, [&io, &in](auto& field) { ReadField(io, in, field); });
        if (!record.IsPlausible())
            return false;
        list.push_back(record);
    }
    if (list.size() != count)
        return false;
    target.swap(list);
    return true;
}

template <class Record>
bool WriteRecords(std::ostream& out, int endianness, const std::vector<Record>& records) {
    const GT::CEndianedStreamUtilities io(endianness);
    for (const Record& r : records)
        Record::ForEachField(r, [&io, &out](const auto& field) { WriteField(io, out, field); });
    // Flushing before the state is tested lets a write error held back by buffering show in the
    // result.
    out.flush();
    return IsGood(out);
}

template <class Record>
bool AreValid(const std::vector<Record>& records, int padCount) {
    if (records.empty())
        return true;
    if (records.size() != static_cast<std::size_t>(padCount))
        return false;
    for (const Record& r : records) {
        if (!r.IsPlausible())
            return false;
    }
    return true;
}

// Going through unsigned keeps the low bits of the two's complement form: -6 becomes 250, and 256
// becomes 0.
std::uint8_t LowByte(std::int32_t v) {
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) & 0xFFu);
}
// Used for the 32-bit tempo fields of the 32-byte record too: 70000 is stored as 4464 in both
// formats.
std::uint16_t Low16(std::int32_t v) {
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(v) & 0xFFFFu);
}

// Frames of the 32-byte format: byte offsets into the pad file, 16-bit
// samples from byte 512, rounded down to a multiple of 4 bytes. Computed in
// 64 bits; false when the offset does not fit its unsigned 32-bit field.
bool FramesToOffset(std::int32_t frames, bool stereo, std::uint32_t& offset) {
    const std::int64_t bytesPerFrame = stereo ? 4 : 2;
    // Mono, 101 frames: 202 bytes, rounded down to 200, offset 712. The result is a multiple of 4,
    // so it can never equal the all-ones mark 4294967295. Small negative counts still fit: stereo
    // -128 gives offset 0, while -129 is refused.
    const std::int64_t value =
        (bytesPerFrame * frames) / 4 * 4 + CSampleInformationDtoKd770mx::kSampleDataStart;
    if (value < 0 || value > static_cast<std::int64_t>(AllOnes<std::uint32_t>()))
        return false;
    offset = static_cast<std::uint32_t>(value);
    return true;
}

// A channel byte of 0 counts as one channel, so such a card still loads.
bool OffsetToFrames(std::uint32_t offset, std::uint8_t channels, std::int32_t& frames) {
    const std::int64_t divisor = channels == 0 ? 1 : channels;
    // Undoes FramesToOffset: mono offset 712 gives 200 / 2 / 1 = 100 frames, so an odd mono count
    // such as 101 comes back one lower. Offsets below 512 give negative frames; mono offset 0
    // gives -256.
    const std::int64_t value =
        ((static_cast<std::int64_t>(offset) - CSampleInformationDtoKd770mx::kSampleDataStart) / 2) /
        divisor;
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max())
        return false;
    frames = static_cast<std::int32_t>(value);
    return true;
}

// Frame counts of the 23-byte format are stored as they are; a negative
// count has no unsigned form that would read back.
bool FramesToField(std::int32_t frames, std::uint32_t& field) {
    if (frames < 0)
        return false;
    field = static_cast<std::uint32_t>(frames);
    return true;
}

// Inverse of FramesToField. 2147483647 is the largest count that loads, since a larger one does
// not fit the signed frame number.
bool FieldToFrames(std::uint32_t field, std::int32_t& frames) {
    if (field > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        return false;
    frames = static_cast<std::int32_t>(field);
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------

ASampleInformationDto::ASampleInformationDto() : GT::CEndianed(GT::CEndianness::BIG) {}
ASampleInformationDto::~ASampleInformationDto() = default;
bool ASampleInformationDto::IsReadable(std::istream&) {
    return true;
}

// ---------------------------------------------------------------------------

bool CSampleInformationDto::CRecord::IsPlausible() const {
    return HasNoAllOnesField(*this);
}

// The descriptor is built before the type is tested, so its constructor sees a wrong type first.
// CreateSampleInformationDto passes only the two types accepted here.
CSampleInformationDto::CSampleInformationDto(int type) : descriptor(type) {
    if (type != kCardKd770 && type != kCardKd330)
        throw std::invalid_argument("not a first-generation card type");
}

int CSampleInformationDto::GetType() const {
    return descriptor.GetType();
}

bool CSampleInformationDto::IsValid() const {
    return AreValid(records, descriptor.GetPadCount());
}

bool CSampleInformationDto::Read(std::istream& in) {
    return ReadRecords(in, GetEndianness(), static_cast<std::size_t>(descriptor.GetPadCount()),
                       records);
}

// Nothing is checked here, so records filled by hand need IsValid first; an empty list writes no
// bytes and still succeeds on a good stream.
bool CSampleInformationDto::Write(std::ostream& out) {
    return WriteRecords(out, GetEndianness(), records);
}

// ---------------------------------------------------------------------------

bool CSampleInformationDtoKd770mx::CRecord::IsPlausible() const {
    return HasNoAllOnesField(*this);
}

CSampleInformationDtoKd770mx::CSampleInformationDtoKd770mx() : descriptor(kCardKd770mx) {}

int CSampleInformationDtoKd770mx::GetType() const {
    return kCardKd770mx;
}

bool CSampleInformationDtoKd770mx::IsValid() const {
    return AreValid(records, descriptor.GetPadCount());
}

bool CSampleInformationDtoKd770mx::Read(std::istream& in) {
    return ReadRecords(in, GetEndianness(), static_cast<std::size_t>(descriptor.GetPadCount()),
                       records);
}

bool CSampleInformationDtoKd770mx::Write(std::ostream& out) {
    return WriteRecords(out, GetEndianness(), records);
}

// ---------------------------------------------------------------------------

boost::shared_ptr<ASampleInformationDto> CreateSampleInformationDto(int type) {
    switch (type) {
        case kCardKd770:
        case kCardKd330:
            return boost::make_shared<CSampleInformationDto>(type);
        case kCardKd770mx:
            return boost::make_shared<CSampleInformationDtoKd770mx>();
        default:
            return boost::shared_ptr<ASampleInformationDto>();
    }
}

// The model's own type picks the format. Only the positions can fail to convert; the other values
// are masked or reduced to fit, and IsValid then judges the result as a whole.
boost::shared_ptr<ASampleInformationDto> ToSampleInformationDto(const CModel& model) {
    const int type = model.descriptor.GetType();
    if (type == kCardKd770mx) {
        auto dto = boost::make_shared<CSampleInformationDtoKd770mx>();
        dto->records.reserve(model.records.size());
        for (const CPadRecord& p : model.records) {
            CSampleInformationDtoKd770mx::CRecord r{};
            if (!FramesToOffset(p.startFrame, p.stereo, r.startOffset) ||
                !FramesToOffset(p.endFrame, p.stereo, r.endOffset) ||
                !FramesToOffset(p.secondStartFrame, p.stereo, r.secondStartOffset) ||
                !FramesToOffset(p.secondEndFrame, p.stereo, r.secondEndOffset)) {
                return boost::shared_ptr<ASampleInformationDto>();
            }
            r.volume = LowByte(p.volume);
            // A lofi or flagA other than 1 becomes 0 in this format, so 2 is stored as 0; the
            // 23-byte format keeps the low byte instead.
            r.lofi = p.lofi == 1 ? 1 : 0;
            r.flagB = p.flagB ? 1 : 0;
            r.flagA = p.flagA == 1 ? 1 : 0;
            r.flagC = p.flagC ? 1 : 0;
            // Model value 1 is stored as 0 and every other value as 1; ToModel turns these back
            // into 1 and 2.
            r.fileType = p.fileType == 1 ? 0 : 1;
            r.channels = p.stereo ? 2 : 1;
            r.auxValue = LowByte(p.auxValue);
            r.tempo = Low16(p.tempo);
            r.secondTempo = Low16(p.secondTempo);
            dto->records.push_back(r);
        }
        // Refuses a record count that does not fit the card and values that turned into the mark:
        // a volume of -1 is stored as 255, so the whole model is refused.
        if (!dto->IsValid())
            return boost::shared_ptr<ASampleInformationDto>();
        return dto;
    }
    if (type == kCardKd770 || type == kCardKd330) {
        auto dto = boost::make_shared<CSampleInformationDto>(type);
        dto->records.reserve(model.records.size());
        for (const CPadRecord& p : model.records) {
            CSampleInformationDto::CRecord r{};
            // The 23-byte record has no field for startFrame, so a start other than 0 is not kept:
            // ToModel sets it to 0.
            if (!FramesToField(p.secondStartFrame, r.secondStartFrame) ||
                !FramesToField(p.secondEndFrame, r.secondEndFrame) ||
                !FramesToField(p.endFrame, r.endFrame)) {
                return boost::shared_ptr<ASampleInformationDto>();
            }
            r.lofi = LowByte(p.lofi);
            r.stereo = p.stereo ? 1 : 0;
            r.flagA = LowByte(p.flagA);
            r.flagB = p.flagB ? 1 : 0;
            r.flagC = p.flagC ? 1 : 0;
            r.volume = LowByte(p.volume);
            r.tempo = Low16(p.tempo);
            r.auxValue = LowByte(p.auxValue);
            r.secondTempo = Low16(p.secondTempo);
            dto->records.push_back(r);
        }
        // The tempo fields have 16 bits here, so a tempo of 65535 is refused, though the 32-byte
        // format takes it.
        if (!dto->IsValid())
            return boost::shared_ptr<ASampleInformationDto>();
        return dto;
    }
    return boost::shared_ptr<ASampleInformationDto>();
}

boost::shared_ptr<CModel> ToModel(const ASampleInformationDto& dto) {
    if (auto* mx = dynamic_cast<const CSampleInformationDtoKd770mx*>(&dto)) {
        auto model = boost::make_shared<CModel>(kCardKd770mx);
        // The new model already holds its pad records, and the loop fills them by index; with
        // unequal counts it could run past their end or leave pads unfilled.
        if (mx->records.size() != model->records.size())
            return boost::shared_ptr<CModel>();
        for (std::size_t i = 0; i < mx->records.size(); ++i) {
            const CSampleInformationDtoKd770mx::CRecord& r = mx->records[i];
            CPadRecord& p = model->records[i];
            if (!OffsetToFrames(r.startOffset, r.channels, p.startFrame) ||
                !OffsetToFrames(r.endOffset, r.channels, p.endFrame) ||
                !OffsetToFrames(r.secondStartOffset, r.channels, p.secondStartFrame) ||
                !OffsetToFrames(r.secondEndOffset, r.channels, p.secondEndFrame)) {
                return boost::shared_ptr<CModel>();
            }
            // Bytes from 0x80 up stand for negative volumes, undoing LowByte: 250 becomes -6.
            p.volume = r.volume >= 0x80 ? static_cast<std::int32_t>(r.volume) - 0x100 : r.volume;
            p.lofi = r.lofi != 0 ? 1 : 0;
            p.flagB = r.flagB != 0;
            p.flagA = r.flagA != 0 ? 1 : 0;
            p.flagC = r.flagC != 0;
            p.fileType = r.fileType != 0 ? 2 : 1;
            p.stereo = r.channels == 2;
            p.auxValue = r.auxValue;
            p.tempo = static_cast<std::int32_t>(r.tempo);
            p.secondTempo = static_cast<std::int32_t>(r.secondTempo);
        }
        return model;
    }
    if (auto* first = dynamic_cast<const CSampleInformationDto*>(&dto)) {
        auto model = boost::make_shared<CModel>(first->GetType());
        if (first->records.size() != model->records.size())
            return boost::shared_ptr<CModel>();
        for (std::size_t i = 0; i < first->records.size(); ++i) {
            const CSampleInformationDto::CRecord& r = first->records[i];
            CPadRecord& p = model->records[i];
            if (!FieldToFrames(r.secondStartFrame, p.secondStartFrame) ||
                !FieldToFrames(r.secondEndFrame, p.secondEndFrame) ||
                !FieldToFrames(r.endFrame, p.endFrame)) {
                return boost::shared_ptr<CModel>();
            }
            // The record has no file type either, so fileType keeps what the CModel constructor
            // gave it.
            p.startFrame = 0;
            p.lofi = r.lofi;
            p.stereo = r.stereo != 0;
            p.flagA = r.flagA;
            p.flagB = r.flagB != 0;
            p.flagC = r.flagC != 0;
            // Taken as unsigned, unlike in the 32-byte format: a stored 250 stays 250.
            p.volume = r.volume;
            p.tempo = r.tempo;
            p.auxValue = r.auxValue;
            p.secondTempo = r.secondTempo;
        }
        return model;
    }
    return boost::shared_ptr<CModel>();
}

}  // namespace KD
