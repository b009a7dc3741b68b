// The card-file helpers that the operations, the commit and the recovery
// share: the names of temporary files on the card, copies and replaces that
// retry errors that can pass, finding a pad's files whatever their case, the
// card's allocation unit, and reading a wave's header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "card/files/CardNames.h"
#include "card/files/Model.h"
#include "card/files/TargetDescriptor.h"
#include "sound/model/Enumerations.h"
#include "sound/model/Wave.h"
#include "toolkit/CardLock.h"
#include "toolkit/FileSystem.h"

namespace KD {

// A file read for validation and preview: the wave (channels that hold no
// samples, only the frame range) and the file's kind. The wave is empty when
// nothing could be read; the kind is INVALID when the file is neither WAV
// nor AIFF.
struct CLoadedWave {
    boost::shared_ptr<SL::IWave> wave;
    SL::CWaveFileFormat fileFormat;
};

// Reads the header of a WAV or AIFF file: channel count, frame count, sample
// rate and the file's own sample format (in the wave's original bit depth).
// Only the header is read. A file the sound library cannot convert (an
// unsupported format, no channels, a rate that is not finite and positive)
// gives an empty wave.
CLoadedWave LoadWaveFile(const std::string& path);

// Copies with GT::CopyFileTo (overwriting, made writable). An attempt that
// fails with an error that can pass (the file busy or held by another
// program: EINTR, EAGAIN, EBUSY) is retried after 200 ms, up to 102 attempts
// in all; any other error (a full or read-only card, no permission, an I/O
// error) fails at once.
[[nodiscard]] bool CopyFileWithRetry(const std::string& source, const std::string& destination);

// Whether a failed file call may succeed when tried again a little later.
bool IsPassingError(int error);

// Removes every listed file that exists (results ignored), then clears the list.
void DeleteListedFiles(std::vector<std::string>& paths);

// Name of the card's copy of a new sample file while it is being prepared.
extern const char* const kTemporarySampleFileName;  // "___KD_TEMPORARY_SAMPLE_FILE___"
// Name of the new pad-information file, locally and on the card.
extern const char* const
    kTemporaryInformationFileName;  // "___KD_TEMPORARY_SAMPLE_INFORMATION_FILE___"
// Name under which a pad's old sample file waits on the card until the new
// pad-information file is in place.
extern const char* const kTemporaryOldSampleFileName;  // "___KD_TEMPORARY_OLD_SAMPLE_FILE___"

// Puts a pad-information file prepared in the card's sample folder in place
// of the card's, retried like the write (errors that can pass, 102 attempts,
// 200 ms apart). A replacement that took effect is never tried again.
[[nodiscard]] GT::ERenamed ReplaceWithRetry(const std::string& replacement,
                                            const std::string& target);

// The allocation unit of the card's file system (1 when it cannot be read).
std::uint64_t AllocationUnitOf(const std::string& volumeName);

// The folder whose lock makes one writer of a card: the parent of the sample
// folder, which no operation renames (Convert All swaps the sample folder
// itself by rename).
std::string CardLockFolder(const CTargetDescriptor& descriptor, const std::string& volumeName);

// Takes the card's lock in one attempt: another writer is never waited for,
// so the window answers at once. False, with errno set (EWOULDBLOCK: another
// writer holds it; ENOENT: the folder has gone).
[[nodiscard]] bool LockCard(GT::CFolderLock& lock, const CTargetDescriptor& descriptor,
                            const std::string& volumeName);

// Whether a card path still reaches the card whose folder the operation
// locked (true when no lock holds it): a card put at the same path meanwhile
// receives nothing, and the operation stops at its next step.
[[nodiscard]] bool CardStillInPlace(const std::string& path);

// The files of a folder (full paths) whose name equals one of the given ones
// without regard to case, as a card's file system compares names. An
// unlistable folder gives none.
std::vector<std::string> FindCardFiles(const std::string& folder,
                                       const std::vector<std::string>& names);

// Deletes a folder of the card whole, its owner given write permission
// first, with one file of it (found whatever its case) removed last: until
// the folder is gone that file says whose folder it was. True when the folder
// is gone (or was not there).
[[nodiscard]] bool DeleteFolderLosingLast(const std::string& folder, const std::string& last);

// The names of a pad's files on the model's card: on the KD-770MX card the
// pad file's stem with ".WAV" and with ".AIF" (only these are the pad's; a
// file such as A0000001.WAV.orig is the user's), on first-generation cards
// the L and R files.
std::vector<std::string> PadFileNames(const CModel& model, int bank, int pad);
// The same by the pad's index on a card of the descriptor's type (none for an
// index out of range): .AIF and .WAV, or L and R.
std::vector<std::string> PadFileNames(const CTargetDescriptor& descriptor, int padIndex);
// The pad's files as the card holds them, in whatever case (full paths).
std::vector<std::string> FindPadFiles(const CModel& model, int bank, int pad);

}  // namespace KD
