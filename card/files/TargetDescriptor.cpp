/*
 * Answers what the program needs to know about three kinds of memory card: bank and pad counts,
 * sample widths, record size, folders, file names and the test for an occupied pad. The answers
 * sit in a stateless template, instantiated once per card type. CTargetDescriptor picks the
 * instance in its constructor and forwards each query to it through a shared pointer. Nothing here
 * touches the disk: the paths are plain strings that a caller puts behind the card's root.
 */
#include "card/files/TargetDescriptor.h"

#include <cstdio>
#include <stdexcept>

#include <boost/make_shared.hpp>

#include "card/files/Model.h"

namespace KD {
namespace {

// The constants of one card type. Stateless; the computed answers (pad count,
// file size, pad index) come from the other answers of the same instance.
template <int T>
class CTargetDescriptorInstance final : public ITargetDescriptor {
    // The choices below are two-way or end in a default, so a further type would silently take
    // another card's answers; give it its own before admitting it here.
    static_assert(T == kCardKd770 || T == kCardKd330 || T == kCardKd770mx, "unknown card type");
    static constexpr bool kFirstGeneration = T != kCardKd770mx;

public:
    int GetType() const override { return T; }
    int GetPadsPerBank() const override { return T == kCardKd330 ? 16 : 12; }
    int GetBankCount() const override { return kFirstGeneration ? 8 : 10; }
    int GetPadCount() const override { return GetBankCount() * GetPadsPerBank(); }
    int GetBitsPerSample() const override { return kFirstGeneration ? 8 : 16; }
    int GetLofiBitsPerSample() const override { return kFirstGeneration ? 4 : 16; }
    int GetDecodedBitsPerSample() const override { return 16; }
    int GetRecordSize() const override { return kFirstGeneration ? 23 : 32; }
    // The KD-770 has 96 pads of 23 bytes, 2208 in all; the KD-330 has 128, so 2944; the KD-770MX
    // has 120 of 32 bytes, so 3840.
    int GetInformationFileSize() const override { return GetRecordSize() * GetPadCount(); }

    std::string GetSampleFolder() const override {
        switch (T) {
            case kCardKd770:
                return "/TARVIK/KD770";
            case kCardKd330:
                return "/TARVIK/KD330";
            default:
                return "/TARVIK/KD-770MX/SMPL";
        }
    }

    std::string GetSampleFilePath(int bank, int pad, int channel,
                                  const CPadRecord& record) const override {
        char name[64];
        if (kFirstGeneration) {
            // One file per channel; the record plays no part in the name.
            const char* letter = channel == 0 ? "L" : channel == 1 ? "R" : "";
            // The number is the card-wide pad index in four hex digits: bank 2, pad 5 on the
            // KD-770 is 2 * 12 + 5 = 29, so channel 0 gives /SMP001DL.KDD. A channel other than 0
            // and 1 gives no letter.
            std::snprintf(name, sizeof name, "/SMP%04X%s.KDD",
                          static_cast<unsigned>(GetPadIndex(bank, pad)), letter);
        } else {
            // One file per pad; the extension follows the record handed in, so a
            // caller naming a file about to be written passes the new record.
            const char* extension = record.fileType == 1   ? ".AIF"
                                    : record.fileType == 2 ? ".WAV"
                                                           : "";
            // The bank becomes a letter and the pad counts from 1 within it: bank 2, pad 5 with
            // fileType 2 gives /C0000006.WAV.
            std::snprintf(name, sizeof name, "/%c%07lld%s", static_cast<char>('A' + bank),
                          static_cast<long long>(pad) + 1, extension);
        }
        return GetSampleFolder() + name;
    }

    std::string GetInformationFilePath() const override {
        return GetSampleFolder() + (kFirstGeneration ? "/QRXINFO0.KDD" : "/PAD_INFO.BIN");
    }

    // InitialiseCard creates the directory part of this mask as the pattern folder, so wildcards
    // belong in the last component only.
    std::string GetPatternFileMask() const override {
        // Not below the sample folder: first-generation patterns lie in /TARVIK.
        return kFirstGeneration ? "/TARVIK/HJOPTN???.BIN" : "/TARVIK/KD-770MX/PTN/PTN?????.BIN";
    }

    // Neither argument is checked: with 12 pads per bank, pad 12 of bank 0 gives 12, which is also
    // pad 0 of bank 1.
    int GetPadIndex(int bank, int pad) const override { return bank * GetPadsPerBank() + pad; }

    bool HasSample(const CPadRecord& record) const override {
        if (kFirstGeneration)
            return record.endFrame != 0;
        return record.startFrame != 0 || record.endFrame != 0;
    }
};

// Turns the run-time number into a template argument. Each pointer is made with the concrete type,
// so its deleter never needs the interface's protected destructor.
boost::shared_ptr<ITargetDescriptor> MakeInstance(int type) {
    switch (type) {
        case kCardKd770:
            return boost::make_shared<CTargetDescriptorInstance<kCardKd770>>();
        case kCardKd330:
            return boost::make_shared<CTargetDescriptorInstance<kCardKd330>>();
        case kCardKd770mx:
            return boost::make_shared<CTargetDescriptorInstance<kCardKd770mx>>();
        default:
            return boost::shared_ptr<ITargetDescriptor>();
    }
}

}  // namespace

// MakeInstance reports an unknown type as an empty pointer; refusing it here is what lets the
// forwarding methods dereference the instance without a check.
CTargetDescriptor::CTargetDescriptor(int type) : instance(MakeInstance(type)) {
    if (!instance)
        throw std::invalid_argument("unknown card type");
}

CTargetDescriptor::~CTargetDescriptor() = default;

void CTargetDescriptor::Swap(CTargetDescriptor& other) {
    instance.swap(other.instance);
}

// The declared copy operations suppress implicit moves, so even a descriptor passed to std::move
// keeps its instance and can still answer.
int CTargetDescriptor::GetType() const {
    return instance->GetType();
}
int CTargetDescriptor::GetPadsPerBank() const {
    return instance->GetPadsPerBank();
}
int CTargetDescriptor::GetBankCount() const {
    return instance->GetBankCount();
}
int CTargetDescriptor::GetPadCount() const {
    return instance->GetPadCount();
}
int CTargetDescriptor::GetBitsPerSample() const {
    return instance->GetBitsPerSample();
}
int CTargetDescriptor::GetLofiBitsPerSample() const {
    return instance->GetLofiBitsPerSample();
}
int CTargetDescriptor::GetDecodedBitsPerSample() const {
    return instance->GetDecodedBitsPerSample();
}
int CTargetDescriptor::GetRecordSize() const {
    return instance->GetRecordSize();
}
int CTargetDescriptor::GetInformationFileSize() const {
    return instance->GetInformationFileSize();
}
std::string CTargetDescriptor::GetSampleFolder() const {
    return instance->GetSampleFolder();
}
std::string CTargetDescriptor::GetSampleFilePath(int bank, int pad, int channel,
                                                 const CPadRecord& record) const {
    return instance->GetSampleFilePath(bank, pad, channel, record);
}
std::string CTargetDescriptor::GetInformationFilePath() const {
    return instance->GetInformationFilePath();
}
std::string CTargetDescriptor::GetPatternFileMask() const {
    return instance->GetPatternFileMask();
}
int CTargetDescriptor::GetPadIndex(int bank, int pad) const {
    return instance->GetPadIndex(bank, pad);
}
bool CTargetDescriptor::HasSample(const CPadRecord& record) const {
    return instance->HasSample(record);
}

// Tests the type before constructing, so that an unknown number yields an empty pointer instead of
// the constructor's exception. A new type has to be added here as well as in MakeInstance.
boost::shared_ptr<CTargetDescriptor> CreateTargetDescriptor(int type) {
    if (type != kCardKd770 && type != kCardKd330 && type != kCardKd770mx)
        return boost::shared_ptr<CTargetDescriptor>();
    return boost::make_shared<CTargetDescriptor>(type);
}

}  // namespace KD
