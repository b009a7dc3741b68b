// Waves from parsed WAV and AIFF chunk trees.
//
// A builder reads the format, sample-data, sampler/instrument, marker and
// name chunks of a whole-file tree and makes an in-memory wave: sample format,
// rate, channels with their stereo placement, keys, loop and (AIFF) name.
// When the tree kept its sample bytes the channels are filled by the
// deinterleaving matrix; after a header-only read the channels hold no samples
// but report the file's frame count, so a file can be inspected without
// loading it.
//
// Files come from outside, so a tree that cannot describe playable audio
// gives an empty result rather than a wave the caller would have to
// second-guess: the format, rate, channels and frames are the file's sample
// geometry (SampleGeometry.h), the same that the header probes give the
// converter, and a tree without one gives no wave.
#pragma once

#include <memory>

#include "sound/files/Aiff.h"
#include "sound/files/RiffWave.h"
#include "sound/model/Enumerations.h"
#include "sound/model/Wave.h"

namespace SL {

// target NONE keeps the file's own sample format; any other code without a
// wave instance of its own gives a FLOAT64 wave. The tree is only read and
// no reference to it is kept.
std::unique_ptr<IWave> BuildWaveFromRiffWave(const CRiffWaveDto& file, const CBitDepth& target);
std::unique_ptr<IWave> BuildWaveFromAiff(const CFormAiffDto& file, const CBitDepth& target);

}  // namespace SL
