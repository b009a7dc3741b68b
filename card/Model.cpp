#include "card/Model.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include <boost/make_shared.hpp>

#include "card/SampleInformation.h"
#include "toolkit/FileSystem.h"
#include "toolkit/Path.h"
#include "toolkit/Seams.h"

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

boost::shared_ptr<CModel> LoadModelFile(const CTargetDescriptor& descriptor,
                                        const std::string& path) {
    // Only a regular file: a FIFO or device at the card path must not hang or
    // feed the reader endlessly.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return boost::shared_ptr<CModel>();
    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in.is_open())
        return boost::shared_ptr<CModel>();
    const boost::shared_ptr<ASampleInformationDto> dto =
        CreateSampleInformationDto(descriptor.GetType());
    if (!dto || !dto->Read(in))
        return boost::shared_ptr<CModel>();
    return ToModel(*dto);
}

boost::shared_ptr<CModel> LoadModel(const CTargetDescriptor& descriptor,
                                    const std::string& volumeName) {
    if (volumeName.empty())
        return boost::shared_ptr<CModel>();
    const boost::shared_ptr<CModel> model =
        LoadModelFile(descriptor, volumeName + descriptor.GetInformationFilePath());
    if (!model)
        return model;
    model->volumeName = volumeName;
    model->bankId = 0;
    return model;
}

namespace {

bool WriteAll(GT::ISystemCalls& calls, int fd, const std::string& bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = calls.Write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return false;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string FolderPart(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

GT::ERenamed SaveModelTracked(const std::string& path, const CModel& model) {
    const boost::shared_ptr<ASampleInformationDto> dto = ToSampleInformationDto(model);
    if (!dto)
        return GT::ERenamed::NO;
    std::ostringstream bytes(std::ios::out | std::ios::binary);
    if (!dto->Write(bytes))
        return GT::ERenamed::NO;
    if (path.empty() || path.back() == '/')
        return GT::ERenamed::NO;
    // Only a regular file is replaced: a folder, device or link at the path is
    // left alone.
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return GT::ERenamed::NO;
    // The file is written beside the old one and takes its name only when it
    // is complete on the medium (written, synced and closed, each step
    // checked), so a full card or a failed write never leaves the old file
    // truncated or half-written. A staging file left by a crash is removed
    // when the card is next recovered.
    GT::ISystemCalls& calls = GT::SystemCalls();
    const std::string folder = FolderPart(path);
    const std::string staging = path + ".kd-save-" + std::to_string(::getpid());
    calls.Unlink(staging);
    const int fd = calls.Open(staging, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return GT::ERenamed::NO;
    bool ok = WriteAll(calls, fd, bytes.str());
    ok = ok && (GT::IsScratchPath(staging) || calls.Fsync(fd) == 0);
    ok = calls.Close(fd) == 0 && ok;
    if (!ok) {
        calls.Unlink(staging);
        return GT::ERenamed::NO;
    }
    bool called = calls.Rename(staging, path, false) == 0;
    if (!called && !GT::RenameTookEffect(staging, path)) {
        calls.Unlink(staging);
        return GT::ERenamed::NO;
    }
    // Under its new name, then the folder: FAT writes the new entry only
    // when the file itself is written back.
    called = GT::SyncFile(path) && called;
    called = GT::SyncDirectory(folder) && called;
    return called ? GT::ERenamed::YES : GT::ERenamed::UNSYNCED;
}

GT::ERenamed RewriteModelInPlace(const std::string& path, const CModel& model) {
    const boost::shared_ptr<ASampleInformationDto> dto = ToSampleInformationDto(model);
    if (!dto)
        return GT::ERenamed::NO;
    std::ostringstream stream(std::ios::out | std::ios::binary);
    if (!dto->Write(stream))
        return GT::ERenamed::NO;
    const std::string bytes = stream.str();
    std::int64_t size = 0;
    if (!GT::GetFileSize(path, &size) || size != static_cast<std::int64_t>(bytes.size()))
        return GT::ERenamed::NO;
    GT::ISystemCalls& calls = GT::SystemCalls();
    const int fd = calls.Open(path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0)
        return GT::ERenamed::NO;
    // Once a byte is written the file has changed, whatever fails after.
    std::size_t written = 0;
    bool ok = true;
    while (ok && written < bytes.size()) {
        const ssize_t n = calls.Write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            written += static_cast<std::size_t>(n);
    }
    ok = ok && (GT::IsScratchPath(path) || calls.Fsync(fd) == 0);
    ok = calls.Close(fd) == 0 && ok;
    if (ok)
        return GT::ERenamed::YES;
    return written == 0 ? GT::ERenamed::NO : GT::ERenamed::UNSYNCED;
}

bool SaveModel(const std::string& path, const CModel& model) {
    return SaveModelTracked(path, model) == GT::ERenamed::YES;
}

}  // namespace KD
