// The card's pad-information file: one fixed-size big-endian record per pad,
// in pad-index order, without header or trailer. 32-byte records on the
// KD-770MX card ("/PAD_INFO.BIN"), 23-byte records on first-generation cards
// ("/QRXINFO0.KDD").
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "card/files/TargetDescriptor.h"
#include "sound/files/Streamable.h"
#include "toolkit/Endian.h"

namespace KD {

class CModel;

// A pad-information file in memory. Read replaces the records only when the
// whole file was read and every record passed the check; Write writes the
// records as they stand and flushes.
class ASampleInformationDto : public GT::CEndianed,
                              public SL::IDto,
                              public virtual SL::IStreamable {
public:
    ASampleInformationDto();
    ~ASampleInformationDto() override;
    virtual int GetType() const = 0;
    // The files carry no signature: they are only read from their card path.
    bool IsReadable(std::istream& in) override;
    // No records, or exactly one per pad and every one passing the check.
    virtual bool IsValid() const = 0;
};

// The 23-byte records of first-generation cards (types 0 and 1).
class CSampleInformationDto : public ASampleInformationDto {
public:
    // The file fields in file order and width, as host-order numbers.
    struct CRecord {
        std::uint32_t secondStartFrame;
        std::uint32_t secondEndFrame;
        std::uint32_t endFrame;
        std::uint8_t lofi;
        std::uint8_t stereo;
        std::uint8_t flagA;
        std::uint8_t flagB;
        std::uint8_t flagC;
        std::uint8_t volume;
        std::uint16_t tempo;
        std::uint8_t auxValue;
        std::uint16_t secondTempo;

        // Every field in file order and width: reading, writing and the check
        // all walk this one list.
        template <class Record, class Visit>
        static constexpr void ForEachField(Record& r, Visit&& visit) {
            visit(r.secondStartFrame);
            visit(r.secondEndFrame);
            visit(r.endFrame);
            visit(r.lofi);
            visit(r.stereo);
            visit(r.flagA);
            visit(r.flagB);
            visit(r.flagC);
            visit(r.volume);
            visit(r.tempo);
            visit(r.auxValue);
            visit(r.secondTempo);
        }

        // True when no field holds the all-ones value of its width (an unread
        // field keeps that value).
        bool IsPlausible() const;
    };
    static constexpr int kRecordSize = 23;

    explicit CSampleInformationDto(int type);
    int GetType() const override;
    bool IsValid() const override;
    [[nodiscard]] bool Read(std::istream& in) override;
    [[nodiscard]] bool Write(std::ostream& out) override;

    CTargetDescriptor descriptor;
    std::vector<CRecord> records;
};

// The 32-byte records of the KD-770MX card (type 2). Positions are byte
// offsets into the pad's file, whose samples start at byte 512.
class CSampleInformationDtoKd770mx : public ASampleInformationDto {
public:
    struct CRecord {
        std::uint32_t startOffset;
        std::uint32_t endOffset;
        std::uint32_t secondStartOffset;
        std::uint32_t secondEndOffset;
        std::uint8_t volume;
        std::uint8_t lofi;
        std::uint8_t flagB;
        std::uint8_t flagA;
        std::uint8_t flagC;
        std::uint8_t fileType;  // 0 AIFF, otherwise WAV
        std::uint8_t channels;
        std::uint8_t auxValue;
        std::uint32_t tempo;
        std::uint32_t secondTempo;

        template <class Record, class Visit>
        static constexpr void ForEachField(Record& r, Visit&& visit) {
            visit(r.startOffset);
            visit(r.endOffset);
            visit(r.secondStartOffset);
            visit(r.secondEndOffset);
            visit(r.volume);
            visit(r.lofi);
            visit(r.flagB);
            visit(r.flagA);
            visit(r.flagC);
            visit(r.fileType);
            visit(r.channels);
            visit(r.auxValue);
            visit(r.tempo);
            visit(r.secondTempo);
        }

        bool IsPlausible() const;
    };
    static constexpr int kRecordSize = 32;
    static constexpr std::int64_t kSampleDataStart = 512;

    CSampleInformationDtoKd770mx();
    int GetType() const override;
    bool IsValid() const override;
    [[nodiscard]] bool Read(std::istream& in) override;
    [[nodiscard]] bool Write(std::ostream& out) override;

    CTargetDescriptor descriptor;
    std::vector<CRecord> records;
};

// Type 0 or 1: the 23-byte file; type 2: the 32-byte file; else empty.
boost::shared_ptr<ASampleInformationDto> CreateSampleInformationDto(int type);
// The model's records in the file format of its type; empty when a record
// cannot be represented (a field would be all ones, or a position does not
// fit its field).
boost::shared_ptr<ASampleInformationDto> ToSampleInformationDto(const CModel& model);
// A new model (no card, nothing selected) holding the file's records; empty
// when the record count is not the type's pad count or a position does not
// fit the model.
boost::shared_ptr<CModel> ToModel(const ASampleInformationDto& dto);

}  // namespace KD
