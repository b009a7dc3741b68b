#include "card/files/Model.h"

#include <sstream>
#include <string>

#include <boost/make_shared.hpp>

#include "card/files/SampleInformation.h"
#include "toolkit/FileSystem.h"
#include "toolkit/Path.h"

namespace KD {

bool CPadRecord::operator==(const CPadRecord& o) const {
    return startFrame == o.startFrame && endFrame == o.endFrame &&
           secondStartFrame == o.secondStartFrame && secondEndFrame == o.secondEndFrame &&
           fileType == o.fileType && lofi == o.lofi && stereo == o.stereo && flagA == o.flagA &&
           flagB == o.flagB && flagC == o.flagC && volume == o.volume && tempo == o.tempo &&
           auxValue == o.auxValue && secondTempo == o.secondTempo;
}

CModel::CModel(int type)
    : descriptor(type), records(static_cast<std::size_t>(descriptor.GetPadCount())) {}

void CModel::Swap(CModel& other) {
    descriptor.Swap(other.descriptor);
    records.swap(other.records);
    volumeName.swap(other.volumeName);
    std::swap(bankId, other.bankId);
    std::swap(padId, other.padId);
    informationBytes.swap(other.informationBytes);
}

std::string CModel::GetInformationFilePath() const {
    return volumeName + descriptor.GetInformationFilePath();
}

std::string CModel::GetPatternFileMask() const {
    return volumeName + descriptor.GetPatternFileMask();
}

std::string CModel::GetSampleFilePath(int bank, int pad) const {
    return volumeName +
           descriptor.GetSampleFilePath(
               bank, pad, 0,
               records.at(static_cast<std::size_t>(descriptor.GetPadIndex(bank, pad))));
}

std::string CModel::GetRightSampleFilePath(int bank, int pad) const {
    return volumeName +
           descriptor.GetSampleFilePath(
               bank, pad, 1,
               records.at(static_cast<std::size_t>(descriptor.GetPadIndex(bank, pad))));
}

std::string CModel::GetCardFilePath(const std::string& path) const {
    return volumeName + descriptor.GetSampleFolder() + "/" +
           GT::CPathParts(path, '/').GetFileName();
}

std::string GetTemporaryFilePath(const std::string& name) {
    return GT::GetTemporaryDirectory() + "/" + name;
}

// ---------------------------------------------------------------------------

std::uint32_t ComputeTempo(std::uint32_t length, std::uint32_t frames) {
    if (frames == 0 || length == 0)
        return 1020;
    // 826875 = 60 s x 44100 frames x 10 tenths / 32 half-beats: length/64 beats
    // over frames. Lengths up to 5194 keep the product below 2^32.
    if (length <= 5194)
        return (length * 826875u / 2u) / frames;
    // Longer lengths trade precision of length and frame count for range.
    std::uint32_t x = length / 2;
    unsigned n = 0;
    while (x > 5194) {
        x /= 2;
        ++n;
    }
    std::uint32_t shifted = frames >> n;
    // A frame count too small to survive the shift would divide by zero; such a
    // length over so few frames gives the largest tempo the formula can.
    if (shifted == 0)
        shifted = 1;
    return (x * 826875u) / shifted;
}

std::uint32_t EstimateTempo(std::uint32_t frames) {
    constexpr std::uint32_t kTarget = 1200;  // 120.0 beats per minute
    constexpr std::uint32_t kLongest = 9881600;
    auto distance = [](std::uint32_t t) {
        return t > kTarget ? t - kTarget : kTarget - t;
    };

    std::uint32_t t = ComputeTempo(256, frames);
    if (t == kTarget)
        return kTarget;
    std::uint32_t previous;
    if (t < kTarget) {
        // Long samples: 4 beats, then 8, 16, 24, 32 ... beats.
        std::uint32_t u = 0;
        do {
            previous = t;
            u = u == 0 ? 512 : u + 512;
            t = ComputeTempo(u, frames);
        } while (t < kTarget && u <= kLongest);
    } else {
        // Short samples: 2/64, 4/64 ... beats, then in steps of 4 beats.
        std::uint32_t u = 2;
        t = ComputeTempo(u, frames);
        previous = t;
        while (t < kTarget && u <= kLongest) {
            previous = t;
            u = u < 256 ? 2 * u : u + 256;
            t = ComputeTempo(u, frames);
        }
        if (t > 2000)
            return previous;
    }
    return distance(t) < distance(previous) ? t : previous;
}

// ---------------------------------------------------------------------------

namespace {

boost::shared_ptr<CModel> ModelOfBytes(const CTargetDescriptor& descriptor,
                                       const std::string& bytes) {
    std::istringstream in(bytes, std::ios::in | std::ios::binary);
    const boost::shared_ptr<ASampleInformationDto> dto =
        CreateSampleInformationDto(descriptor.GetType());
    if (!dto || !dto->Read(in))
        return boost::shared_ptr<CModel>();
    return ToModel(*dto);
}

}  // namespace

boost::shared_ptr<CModel> LoadModelFile(const CTargetDescriptor& descriptor,
                                        const std::string& path, EInformationFault* fault) {
    EInformationFault why = EInformationFault::NONE;
    // Only a regular file: a FIFO or device at the card path must not hang or
    // feed the reader endlessly. One byte past the reach tells a file that
    // goes beyond it.
    std::string bytes;
    boost::shared_ptr<CModel> model;
    if (!GT::ReadFileStart(path, kLargestInformationFile + 1, bytes)) {
        why = GT::FileExists(path) || GT::DirectoryExists(path) ? EInformationFault::UNREADABLE
                                                                : EInformationFault::MISSING;
    } else if (bytes.size() > kLargestInformationFile) {
        why = EInformationFault::TOO_LONG;
    } else if (bytes.size() < static_cast<std::size_t>(descriptor.GetInformationFileSize())) {
        why = EInformationFault::SHORT;
    } else {
        model = ModelOfBytes(descriptor, bytes);
        if (model)
            model->informationBytes.swap(bytes);
        else
            why = EInformationFault::DAMAGED;
    }
    if (fault)
        *fault = why;
    return model;
}

boost::shared_ptr<CModel> LoadModel(const CTargetDescriptor& descriptor,
                                    const std::string& volumeName, EInformationFault* fault) {
    if (volumeName.empty()) {
        if (fault)
            *fault = EInformationFault::MISSING;
        return boost::shared_ptr<CModel>();
    }
    const boost::shared_ptr<CModel> model =
        LoadModelFile(descriptor, volumeName + descriptor.GetInformationFilePath(), fault);
    if (!model)
        return model;
    model->volumeName = volumeName;
    model->bankId = 0;
    return model;
}

bool InformationFileBytes(const CModel& model, std::string& bytes) {
    const boost::shared_ptr<ASampleInformationDto> dto = ToSampleInformationDto(model);
    if (!dto)
        return false;
    std::ostringstream stream(std::ios::out | std::ios::binary);
    if (!dto->Write(stream))
        return false;
    bytes = stream.str();
    return true;
}

GT::ERenamed SaveModelTracked(const std::string& path, const CModel& model) {
    std::string bytes;
    if (!InformationFileBytes(model, bytes))
        return GT::ERenamed::NO;
    // Written beside the old file and renamed over it only once complete on
    // the medium, so a full card or a failed write never leaves the old file
    // truncated or half-written. A staging file left by a crash is removed
    // when the card is next recovered.
    return GT::WriteFileAtomically(path, bytes);
}

GT::ERenamed RewriteModelInPlace(const std::string& path, const CModel& model) {
    std::string bytes;
    if (!InformationFileBytes(model, bytes))
        return GT::ERenamed::NO;
    std::int64_t size = 0;
    if (!GT::GetFileSize(path, &size) || size < static_cast<std::int64_t>(bytes.size()))
        return GT::ERenamed::NO;
    return GT::OverwriteFileInPlace(path, bytes, true);
}

bool SaveModel(const std::string& path, const CModel& model) {
    return SaveModelTracked(path, model) == GT::ERenamed::YES;
}

}  // namespace KD
