// The controller of the KD-770MX card: import of a WAV or AIFF file into the
// selected pad. The card is never exported from.
#pragma once

#include <cstdint>
#include <string>

#include "card/operations/Controller.h"

namespace KD {

// Shortest sample a pad takes, in seconds at 44 100 Hz: just below the limit
// of the first-generation card, so that every pad of such a card can be
// brought over.
constexpr double kMinimumImportSeconds = 0.069;
// Pads of 2 GB or more cannot be described by the card's 32-bit offsets.
constexpr std::uint64_t kMaximumPadBytes = std::uint64_t(1) << 31;

class CControllerKd770mx : public AController {
public:
    CControllerKd770mx(CModel* model, CPlayer* player, CDomain* domain);
    virtual ~CControllerKd770mx() = default;

    // One or two channels; format and rate do not matter.
    bool IsImportable(const SL::IWave& wave) override;
    // 16-bit frames at 44 100 Hz (frames scaled by 44100 / rate and rounded
    // when the rate differs), plus the 512-byte pad header for a WAV or AIFF
    // file.
    std::uint64_t EstimateImportSize(const SL::IWave& wave,
                                     const SL::CWaveFileFormat& format) override;
    // Always 0: nothing is exported from this card.
    std::uint64_t EstimateExportSize(int bank, int pad, const SL::CWaveFileFormat& format) override;
    // Validates the file (message 12: not a readable WAV or AIFF file of one or
    // two channels, shorter than the minimum, 2 GB or more on the card),
    // recovers the card from an operation cut short (message 14 when that
    // cannot be settled), checks the free space for the pad file and the new
    // pad-information file in whole allocation units (message 17), converts it
    // to 16-bit 44 100 Hz in its own container, adds the maker chunk, and puts
    // it on the card as the selected pad's file together with the new record,
    // replacing the pad's files of any case and container. Any later failure:
    // message 14, and the card holds its old state (or, when only the last
    // sync failed, the new one) with the model matching it. Cancelled: 2, no
    // message, card unchanged. Without a selected pad: message 14 and 0.
    [[nodiscard]] int Import(const std::string& path) override;
    // Imports into a card that this process alone writes and nobody else
    // sees (Convert All's working card in the private local temporary
    // folder): validated, converted and given its maker chunk as Import does,
    // with the same messages and cancellation, then renamed to the pad's name
    // and recorded in the card's pad-information file, written whole. Such a
    // card cannot be another program's or another card, so the lock, the
    // recovery, the re-read and the staged commit that keep a shared card
    // whole are left out. A failure leaves the pad's record as it was and no
    // new file under its name (an old file of the pad may have gone).
    // `converted`, when not empty, names what ConvertToCardWave already made
    // of the file as an AIFF file (Convert All converts ahead on other
    // threads); it is used in place of a conversion when it is there and the
    // file is AIFF, and it is gone afterwards.
    [[nodiscard]] int ImportIntoWorkingCard(const std::string& path,
                                            const std::string& converted = std::string());
    // Always 0, nothing shown.
    [[nodiscard]] int Export(const std::string& path, const SL::CWaveFileFormat& format) override;
    // Converts the first-generation card at the path into this card: 1 done,
    // 0 failed (message shown), 2 cancelled.
    [[nodiscard]] int ConvertAllFromKd770Card(const std::string& path);

private:
    [[nodiscard]] int ImportPad(const std::string& path, bool sharedCard,
                                const std::string& converted);
    // Puts the converted file in place as the pad's file of the working card
    // and records the pad; false, with the pad left without a file, on failure.
    [[nodiscard]] bool PlaceOnWorkingCard(int bank, int pad, const CPadRecord& record,
                                          const std::string& converted);
};

// Converts the source file to a 16-bit 44 100 Hz pad file of the given
// container at the destination, samples from byte 512. The converter's
// intermediate file (destination + ".___TEMPORARY___") is removed on every
// path. A cancelled conversion returns true with no destination; the caller
// asks the progress. It shows no wait cursor (the import shows one), so it
// may run on any thread with a progress of that thread's own.
[[nodiscard]] bool ConvertToCardWave(GT::IProgress* progress, const std::string& destination,
                                     const std::string& source, const SL::CWaveFileFormat& format);

// Frames at 44 100 Hz of a wave's frames at its rate.
std::int64_t FramesAtCardRate(const SL::IWave& wave);

}  // namespace KD
