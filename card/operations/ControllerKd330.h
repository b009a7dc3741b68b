// The controller of the first-generation cards (KD-770 and KD-330): every
// channel of a pad is an OVAC-coded file of its own (8 bits per coded sample,
// 4 for a lo-fi pad, 44 100 Hz) and the pads are described by 23-byte
// records. The program keeps no such card as its own; this controller reads
// one for Convert All, which exports its pads as WAV or AIFF files.
#pragma once

#include <cstdint>
#include <string>

#include "card/operations/Controller.h"

namespace KD {

// Shortest sample a first-generation pad takes, in seconds.
constexpr double kMinimumFirstGenerationSeconds = 0.07;

class CControllerKd330 : public AController {
public:
    CControllerKd330(CModel* model, CPlayer* player, CDomain* domain);
    virtual ~CControllerKd330() = default;

    // One or two channels of 16-bit samples at exactly 44 100 Hz.
    bool IsImportable(const SL::IWave& wave) override;
    // The card bytes of the wave's coded files: 16 bytes per 16-frame block
    // and channel at 8 bits per coded sample. The format is not used.
    std::uint64_t EstimateImportSize(const SL::IWave& wave,
                                     const SL::CWaveFileFormat& format) override;
    // The decoded 16-bit file of the pad: 2 bytes x channels x frames (a lo-fi
    // pad decodes to twice its recorded frames) plus the 46-byte WAV or 54-byte
    // AIFF header. 0 without a selected card or when the pad holds nothing.
    std::uint64_t EstimateExportSize(int bank, int pad, const SL::CWaveFileFormat& format) override;
    // Encodes a 16-bit 44 100 Hz WAV or AIFF file of one or two channels of at
    // least 0.07 s into the selected pad. Message 11 for a file it cannot
    // take, 17 when the card is full (each coded file and the pad-information
    // file counted in whole allocation units), 14 for any later failure (or a
    // card whose earlier operation recovery could not settle), which leaves
    // the card's pad files and pad-information file as they were. The new
    // files and record are put in place together by renames.
    [[nodiscard]] int Import(const std::string& path) override;
    // Decodes the selected pad into a WAV or AIFF file at the path, written
    // beside it under a temporary name and then moved there. Message 15 when
    // the destination cannot be written or the pad cannot be decoded, 18 when
    // the destination's volume is too full.
    [[nodiscard]] int Export(const std::string& path, const SL::CWaveFileFormat& format) override;
};

// Name of the decoded file beside an export's destination until it is moved there.
extern const char* const kTemporaryWaveFileName;  // "___KD_TEMPORARY_WAVE_FILE___"

// The path up to and including its last '/'; empty when it has none.
std::string GetParentPath(const std::string& path);

}  // namespace KD
