// Where the samples of a parsed WAV or AIFF file lie, and what they are.
//
// This is the one reading of a file's sample geometry: the wave builders
// (which the import validates and sizes its estimate with) and the header
// probes (which open the file the converter reads) both take it from here,
// so validation, the size estimate and the conversion always see the same
// frames. The chunk tree has already bounded every size by the bytes the
// file holds; a sample-data chunk counts up to the end of the file even where
// its container stops short.
#pragma once

#include <cstdint>

#include "sound/files/Aiff.h"
#include "sound/files/RiffWave.h"
#include "sound/model/Enumerations.h"

namespace SL {

struct CSampleGeometry {
    CBitDepth bitDepth;  // as stored: 8-bit WAV is unsigned, 8-bit AIFF signed
    double sampleRate = 0.0;
    int channels = 0;
    // Byte offsets of the sample data in the file. A sample-data chunk that
    // was cut short by the end of the file ends after its last whole frame.
    std::int32_t dataStart = 0;
    std::int32_t dataEnd = 0;
    std::int32_t frames = 0;  // whole frames in [dataStart, dataEnd)
};

// False when the tree cannot describe playable samples: no format or
// sample-data chunk, no channels, a rate that is not finite and positive, a
// WAV format tag other than integer PCM (1) or IEEE float (3), a sample size
// without a sample format of its own, or sample data beyond the 2 GB that the
// file buffers address.
bool ReadSampleGeometry(const CRiffWaveDto& file, CSampleGeometry* geometry);
bool ReadSampleGeometry(const CFormAiffDto& file, CSampleGeometry* geometry);

}  // namespace SL
