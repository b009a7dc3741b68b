// Fuzz target for building waves from parsed files: any bytes are read as a
// WAV or AIFF tree, header-only and with the sample bytes, and built into a
// wave without fault. A wave that comes out describes playable audio, and
// both reads agree on it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "sound/files/tests/wavebuilder_support.h"

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    wavebuilder_test::CLoaded counted = wavebuilder_test::LoadBytes(bytes, false);
    wavebuilder_test::CLoaded loaded =
        wavebuilder_test::LoadBytes(bytes, true, SL::CBitDepth::NONE);
    Check(static_cast<bool>(counted.wave) == static_cast<bool>(loaded.wave));
    if (!counted.wave)
        return 0;
    for (const SL::IWave* wave : {counted.wave.get(), loaded.wave.get()}) {
        Check(wavebuilder_test::ChannelCount(*wave) > 0);
        Check(std::isfinite(wave->GetSampleRate()) && wave->GetSampleRate() > 0.0);
        Check(wave->GetRange().start == 0 && wave->GetRange().end >= 0);
    }
    Check(wavebuilder_test::ChannelCount(*counted.wave) ==
          wavebuilder_test::ChannelCount(*loaded.wave));
    Check(counted.wave->GetRange() == loaded.wave->GetRange());
    Check(counted.wave->GetSampleRate() == loaded.wave->GetSampleRate());
    Check(counted.wave->GetOriginalBitDepth() == loaded.wave->GetOriginalBitDepth());
    Check(loaded.wave->GetBitDepth() == loaded.wave->GetOriginalBitDepth());
    return 0;
}
