// The card in memory: one record per pad, the card type, where the card is
// and what the user has selected; with the tempo given to a new pad.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "card/files/TargetDescriptor.h"
#include "toolkit/FileSystem.h"

namespace KD {

// A pad's settings independent of the file format that stores them.
struct CPadRecord {
    std::int32_t startFrame = 0;  // always 0 on first-generation cards
    std::int32_t endFrame = 0;    // a pad with a sample has endFrame != 0
    std::int32_t secondStartFrame = 0;
    std::int32_t secondEndFrame = 0;
    std::int32_t fileType = 0;  // 1 AIFF, 2 WAV, 0 not set
    std::int32_t lofi = 0;
    bool stereo = false;
    std::int32_t flagA = 0;  // 1 for a newly imported pad
    bool flagB = false;
    bool flagC = false;
    std::int32_t volume = 127;
    std::int32_t tempo = 1020;  // tenths of a beat per minute
    std::int32_t auxValue = 0;
    std::int32_t secondTempo = 1020;

    bool operator==(const CPadRecord& other) const;
    bool operator!=(const CPadRecord& other) const { return !(*this == other); }
};

class CModel {
public:
    explicit CModel(int type);
    CModel(const CModel& other) = default;
    CModel& operator=(const CModel& other) = default;

    // Exchanges every field. Controllers adopt a new card state only this way,
    // so that references to their model object stay valid.
    void Swap(CModel& other);

    std::string GetInformationFilePath() const;
    std::string GetPatternFileMask() const;
    // The pad's file (channel 0); its extension follows the record's fileType.
    std::string GetSampleFilePath(int bank, int pad) const;
    // The right-channel file of a stereo first-generation pad; on the
    // KD-770MX card the same as GetSampleFilePath.
    std::string GetRightSampleFilePath(int bank, int pad) const;
    // The card's sample folder plus the file name of the given path.
    std::string GetCardFilePath(const std::string& path) const;

    CTargetDescriptor descriptor;
    std::vector<CPadRecord> records;  // GetPadCount records, by GetPadIndex
    std::string volumeName;           // card root chosen by the user; empty: no card
    std::int32_t bankId = -1;         // -1: no card selected
    std::int32_t padId = -1;          // -1: no pad selected
    // The pad-information file's bytes as they were read from the card, or as
    // this program last wrote them: an operation writes the card only while
    // the card still holds exactly these bytes. Empty when none were read.
    std::string informationBytes;
};

// The local temporary folder + "/" + name.
std::string GetTemporaryFilePath(const std::string& name);

// Tempo in tenths of a beat per minute at which length/64 beats last the
// given frames at 44 100 frames per second; 1020 when either is 0.
std::uint32_t ComputeTempo(std::uint32_t length, std::uint32_t frames);
// The tempo of a newly imported pad: the length in beats whose tempo comes
// nearest to 120.0 beats per minute.
std::uint32_t EstimateTempo(std::uint32_t frames);

// Why a pad-information file gave no model.
enum class EInformationFault {
    NONE,
    MISSING,     // nothing at its path
    UNREADABLE,  // a folder, a pipe or a device, or a file that cannot be read
    SHORT,       // too short to hold a record for every pad
    TOO_LONG,    // longer than kLargestInformationFile
    DAMAGED,     // a record with a field whose bytes are all 0xFF
};

// The longest pad-information file that is read: the records lie at its
// start and the bytes past them mean nothing to the card, but a file this
// far beyond a card's size is none.
constexpr std::size_t kLargestInformationFile = 64 * 1024;

// Reads the card at the volume name; empty when it holds no readable
// pad-information file of the descriptor's type, and then `fault` (when
// given) says why. Shows nothing. The model keeps every byte of the file.
[[nodiscard]] boost::shared_ptr<CModel> LoadModel(const CTargetDescriptor& descriptor,
                                                  const std::string& volumeName,
                                                  EInformationFault* fault = nullptr);
// Reads a pad-information file of the descriptor's type at the path into a
// model without volume name or selection; empty when it cannot be read.
[[nodiscard]] boost::shared_ptr<CModel> LoadModelFile(const CTargetDescriptor& descriptor,
                                                      const std::string& path,
                                                      EInformationFault* fault = nullptr);
// The bytes of the model's pad-information file; false when a record cannot
// be represented in the card's format.
[[nodiscard]] bool InformationFileBytes(const CModel& model, std::string& bytes);
// Writes the model's pad-information file to the path (flushed, synced and
// closed before true is returned). Nothing is opened when a record cannot be
// represented in the card's format.
[[nodiscard]] bool SaveModel(const std::string& path, const CModel& model);
// The same, telling a file that was not replaced (NO: the old one is whole)
// from one that took its name but is not known to be on the disk (UNSYNCED).
[[nodiscard]] GT::ERenamed SaveModelTracked(const std::string& path, const CModel& model);
// Writes the model's pad-information file over the existing file at the
// path, at least as long, where it lies, for a card too full to write one
// beside it: no space is needed. Bytes past the records go. Records are
// rewritten in place, so only a card on which every record, old and new,
// matches what is there may be written so.
// NO: nothing was written; UNSYNCED: the file changed, not known to be on the disk.
[[nodiscard]] GT::ERenamed RewriteModelInPlace(const std::string& path, const CModel& model);

}  // namespace KD
