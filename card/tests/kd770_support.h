// Shared pieces of the first-generation card tests: a card of that kind built
// by the test (pads encoded from generated samples, a 23-byte-record
// pad-information file), the in-process decoding of a pad, and an
// independent reader of WAV and AIFF files (Python's wave and aifc).
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "card/files/Model.h"
#include "card/operations/ControllerKd330.h"
#include "controller_support.h"

namespace kdtest {

// What an independent reader found in a WAV or AIFF file.
struct CReadWave {
    int channels = 0;
    int bytesPerSample = 0;
    int rate = 0;
    int frames = 0;
    std::vector<int> samples;  // interleaved
};

// Interleaved 16-bit samples of a tone whose pitch depends on `seed`, with
// the right channel at another pitch.
std::vector<short> Tone(int channels, int frames, int seed);

// Writes the interleaved samples into one coded file per channel at the
// given bits per coded sample (8, or 4 for lo-fi).
bool WriteCodedFiles(const std::vector<std::string>& files, int bits,
                     const std::vector<short>& samples);

class CFirstGenerationTest : public CCardTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // An empty first-generation card at `sourceCard`, selected on `first`.
    void MakeSourceCard();
    // Puts a pad of generated samples on the source card: `frames` decoded
    // frames (a lo-fi pad records half of them), record and coded files;
    // the pad-information file is rewritten and the card read again.
    void AddSourcePad(int bank, int pad, int channels, int frames, bool lofi, int seed = 1);
    // The pad decoded in-process, interleaved.
    std::vector<int> DecodeSourcePad(int bank, int pad);
    // Reads the file with Python's wave ("wav") or aifc ("aiff") module.
    static bool ReadWithPython(const std::string& path, const std::string& kind, CReadWave* result);
    // The same for several (path, kind) files in one run of the reader.
    static bool ReadManyWithPython(const std::vector<std::pair<std::string, std::string>>& files,
                                   std::vector<CReadWave>* results);
    std::string SourceSampleFolder() const { return sourceCard + "/TARVIK/KD770"; }

    std::string sourceCard;
    KD::CModel source{KD::kCardKd770};
    std::unique_ptr<KD::CControllerKd330> first;
};

}  // namespace kdtest
