#include "card/SampleInformation.h"

#include <limits>
#include <stdexcept>

#include <boost/make_shared.hpp>

#include "card/Model.h"

namespace KD {
namespace {

bool IsGood(const std::ios& s) {
    return !(s.rdstate() & (std::ios::failbit | std::ios::badbit));
}

constexpr std::uint8_t kOnes8 = 0xFF;
constexpr std::uint16_t kOnes16 = 0xFFFF;
constexpr std::uint32_t kOnes32 = 0xFFFFFFFF;

// One-byte fields need no byte order; the value changes only on a full read,
// so an unread field keeps its all-ones mark.
void ReadByte(std::istream& in, std::uint8_t& value) {
    char c;
    if (in.read(&c, 1))
        value = static_cast<std::uint8_t>(c);
}

void WriteByte(std::ostream& out, std::uint8_t value) {
    const char c = static_cast<char>(value);
    out.write(&c, 1);
}

// Reads records until the pad count is reached; the target changes only when
// exactly that many were read and every one passed the check. Bytes past the
// last record are never read.
template <class Record, class ReadRecord>
bool ReadRecords(std::istream& in, std::size_t count, std::vector<Record>& target,
                 ReadRecord readRecord) {
    std::vector<Record> list;
    while (IsGood(in)) {
        if (list.size() == count)
            break;
        Record record = readRecord(in);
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

std::uint8_t LowByte(std::int32_t v) {
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) & 0xFFu);
}
std::uint16_t Low16(std::int32_t v) {
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(v) & 0xFFFFu);
}

// Frames of the 32-byte format: byte offsets into the pad file, 16-bit
// samples from byte 512, rounded down to a multiple of 4 bytes. Computed in
// 64 bits; false when the offset does not fit its unsigned 32-bit field.
bool FramesToOffset(std::int32_t frames, bool stereo, std::uint32_t& offset) {
    const std::int64_t bytesPerFrame = stereo ? 4 : 2;
    const std::int64_t value =
        (bytesPerFrame * frames) / 4 * 4 + CSampleInformationDtoKd770mx::kSampleDataStart;
    if (value < 0 || value > static_cast<std::int64_t>(kOnes32))
        return false;
    offset = static_cast<std::uint32_t>(value);
    return true;
}

// A channel byte of 0 counts as one channel, so such a card still loads.
bool OffsetToFrames(std::uint32_t offset, std::uint8_t channels, std::int32_t& frames) {
    const std::int64_t divisor = channels == 0 ? 1 : channels;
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
    return secondStartFrame != kOnes32 && secondEndFrame != kOnes32 && endFrame != kOnes32 &&
           lofi != kOnes8 && stereo != kOnes8 && flagA != kOnes8 && flagB != kOnes8 &&
           flagC != kOnes8 && volume != kOnes8 && tempo != kOnes16 && auxValue != kOnes8 &&
           secondTempo != kOnes16;
}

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
    const GT::CEndianedStreamUtilities io(GetEndianness());
    return ReadRecords(in, static_cast<std::size_t>(descriptor.GetPadCount()), records,
                       [&io](std::istream& s) {
                           CRecord r{kOnes32, kOnes32, kOnes32, kOnes8,  kOnes8, kOnes8,
                                     kOnes8,  kOnes8,  kOnes8,  kOnes16, kOnes8, kOnes16};
                           io.Read(s, r.secondStartFrame);
                           io.Read(s, r.secondEndFrame);
                           io.Read(s, r.endFrame);
                           ReadByte(s, r.lofi);
                           ReadByte(s, r.stereo);
                           ReadByte(s, r.flagA);
                           ReadByte(s, r.flagB);
                           ReadByte(s, r.flagC);
                           ReadByte(s, r.volume);
                           io.Read(s, r.tempo);
                           ReadByte(s, r.auxValue);
                           io.Read(s, r.secondTempo);
                           return r;
                       });
}

bool CSampleInformationDto::Write(std::ostream& out) {
    const GT::CEndianedStreamUtilities io(GetEndianness());
    for (const CRecord& r : records) {
        io.Write(out, r.secondStartFrame);
        io.Write(out, r.secondEndFrame);
        io.Write(out, r.endFrame);
        WriteByte(out, r.lofi);
        WriteByte(out, r.stereo);
        WriteByte(out, r.flagA);
        WriteByte(out, r.flagB);
        WriteByte(out, r.flagC);
        WriteByte(out, r.volume);
        io.Write(out, r.tempo);
        WriteByte(out, r.auxValue);
        io.Write(out, r.secondTempo);
    }
    out.flush();
    return IsGood(out);
}

// ---------------------------------------------------------------------------

bool CSampleInformationDtoKd770mx::CRecord::IsPlausible() const {
    return startOffset != kOnes32 && endOffset != kOnes32 && secondStartOffset != kOnes32 &&
           secondEndOffset != kOnes32 && volume != kOnes8 && lofi != kOnes8 && flagB != kOnes8 &&
           flagA != kOnes8 && flagC != kOnes8 && fileType != kOnes8 && channels != kOnes8 &&
           auxValue != kOnes8 && tempo != kOnes32 && secondTempo != kOnes32;
}

CSampleInformationDtoKd770mx::CSampleInformationDtoKd770mx() : descriptor(kCardKd770mx) {}

int CSampleInformationDtoKd770mx::GetType() const {
    return kCardKd770mx;
}

bool CSampleInformationDtoKd770mx::IsValid() const {
    return AreValid(records, descriptor.GetPadCount());
}

bool CSampleInformationDtoKd770mx::Read(std::istream& in) {
    const GT::CEndianedStreamUtilities io(GetEndianness());
    return ReadRecords(in, static_cast<std::size_t>(descriptor.GetPadCount()), records,
                       [&io](std::istream& s) {
                           CRecord r{kOnes32, kOnes32, kOnes32, kOnes32, kOnes8, kOnes8,  kOnes8,
                                     kOnes8,  kOnes8,  kOnes8,  kOnes8,  kOnes8, kOnes32, kOnes32};
                           io.Read(s, r.startOffset);
                           io.Read(s, r.endOffset);
                           io.Read(s, r.secondStartOffset);
                           io.Read(s, r.secondEndOffset);
                           ReadByte(s, r.volume);
                           ReadByte(s, r.lofi);
                           ReadByte(s, r.flagB);
                           ReadByte(s, r.flagA);
                           ReadByte(s, r.flagC);
                           ReadByte(s, r.fileType);
                           ReadByte(s, r.channels);
                           ReadByte(s, r.auxValue);
                           io.Read(s, r.tempo);
                           io.Read(s, r.secondTempo);
                           return r;
                       });
}

bool CSampleInformationDtoKd770mx::Write(std::ostream& out) {
    const GT::CEndianedStreamUtilities io(GetEndianness());
    for (const CRecord& r : records) {
        io.Write(out, r.startOffset);
        io.Write(out, r.endOffset);
        io.Write(out, r.secondStartOffset);
        io.Write(out, r.secondEndOffset);
        WriteByte(out, r.volume);
        WriteByte(out, r.lofi);
        WriteByte(out, r.flagB);
        WriteByte(out, r.flagA);
        WriteByte(out, r.flagC);
        WriteByte(out, r.fileType);
        WriteByte(out, r.channels);
        WriteByte(out, r.auxValue);
        io.Write(out, r.tempo);
        io.Write(out, r.secondTempo);
    }
    out.flush();
    return IsGood(out);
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
            r.lofi = p.lofi == 1 ? 1 : 0;
            r.flagB = p.flagB ? 1 : 0;
            r.flagA = p.flagA == 1 ? 1 : 0;
            r.flagC = p.flagC ? 1 : 0;
            r.fileType = p.fileType == 1 ? 0 : 1;
            r.channels = p.stereo ? 2 : 1;
            r.auxValue = LowByte(p.auxValue);
            r.tempo = Low16(p.tempo);
            r.secondTempo = Low16(p.secondTempo);
            dto->records.push_back(r);
        }
        if (!dto->IsValid())
            return boost::shared_ptr<ASampleInformationDto>();
        return dto;
    }
    if (type == kCardKd770 || type == kCardKd330) {
        auto dto = boost::make_shared<CSampleInformationDto>(type);
        dto->records.reserve(model.records.size());
        for (const CPadRecord& p : model.records) {
            CSampleInformationDto::CRecord r{};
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
        if (!dto->IsValid())
            return boost::shared_ptr<ASampleInformationDto>();
        return dto;
    }
    return boost::shared_ptr<ASampleInformationDto>();
}

boost::shared_ptr<CModel> ToModel(const ASampleInformationDto& dto) {
    if (auto* mx = dynamic_cast<const CSampleInformationDtoKd770mx*>(&dto)) {
        auto model = boost::make_shared<CModel>(kCardKd770mx);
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
            p.startFrame = 0;
            p.lofi = r.lofi;
            p.stereo = r.stereo != 0;
            p.flagA = r.flagA;
            p.flagB = r.flagB != 0;
            p.flagC = r.flagC != 0;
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
