// Test fixtures of the converter: WAV/AIFF files written and read by the
// tests' own minimal code, independent of the library's chunk layer.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "sound/model/Enumerations.h"
#include "toolkit/Progress.h"
#include "toolkit/tests/support/test_support.h"

namespace convert_test {

using kdtest::CTempDir;

enum class Container { Wav, Aiff };

struct SoundFile {
    Container container = Container::Wav;
    SL::BitDepthCode format = 0;
    double rate = 0;
    int channels = 0;
    std::int64_t frames = 0;
    std::vector<std::int64_t> ints;   // integer samples as stored (INTEGER8: 0..255)
    std::vector<double> reals;        // float samples, or integers normalised
    std::vector<unsigned char> data;  // the sample bytes as stored
};

// Bytes per sample of a format.
int Width(SL::BitDepthCode format);
// x in [-1, 1] to the stored value of an integer format, rounded half away
// from zero with the converter's symmetric range.
std::int64_t Quantize(SL::BitDepthCode format, double x);
// Stored integer to a normalised value.
double Normalise(SL::BitDepthCode format, std::int64_t v);

// Writes interleaved samples: integer formats take `ints` (INTEGER8 as
// 0..255), float formats `reals`. WAV: little-endian, format tag 1 or 3.
// AIFF: big-endian integers only.
void WriteSoundFile(const std::string& path, Container container, SL::BitDepthCode format,
                    double rate, int channels, const std::vector<std::int64_t>& ints,
                    const std::vector<double>& reals);
// Normalised interleaved samples quantised to the format.
void WriteNormalised(const std::string& path, Container container, SL::BitDepthCode format,
                     double rate, int channels, const std::vector<double>& samples);
// Parses a RIFF WAVE or FORM AIFF file by walking its chunks; false when it
// is neither or its sizes are inconsistent.
bool ReadSoundFile(const std::string& path, SoundFile* file);

bool Exists(const std::string& path);

// Every sample format a source file may have, in either container (so both
// byte orders).
struct CSourceFormat {
    Container container;
    SL::BitDepthCode format;
    const char* name;
};
const std::vector<CSourceFormat>& SourceFormats();

// Every sample format each output container can hold.
struct CTargetFormat {
    const SL::CWaveFileFormat* kind;
    SL::BitDepthCode format;
};
const std::vector<CTargetFormat>& TargetFormats();

// Records the calls a conversion makes on its progress; the query numbered
// cancelAt (from 1) and every later one answer true.
class CRecordingProgress : public GT::IProgress {
public:
    void Begin() override { log << "Begin;"; }
    void End() override { log << "End;"; }
    void SetRange(int range) override { log << "SetRange(" << range << ");"; }
    void Step() override { log << "Step;"; }
    bool IsCancelled() override {
        log << "IsCancelled;";
        return ++queries >= cancelAt;
    }
    std::ostringstream log;
    int queries = 0;
    int cancelAt = 1 << 30;
};

}  // namespace convert_test
