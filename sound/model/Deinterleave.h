// The deinterleaving conversion matrix: raw interleaved sample bytes of any
// of the ten sample formats into a channel collection of any of the ten,
// one channel per interleaved channel, each with its peak level.
#pragma once

#include "sound/model/ChannelCollection.h"
#include "sound/model/Enumerations.h"

#include <boost/shared_ptr.hpp>

#include <vector>

namespace SL {

// Empty when target or source is not one of the ten codes (NONE above all).
// Only whole frames are converted; channels <= 0 give a collection without
// channels; empty bytes give channels of length 0 with their default level.
boost::shared_ptr<CChannelCollection> DeinterleaveToChannels(
    const CWaveFormat& format, const std::vector<unsigned char>& bytes, CBitDepth target,
    CBitDepth source, int byteOrder, int channels);

// One row of the matrix; empty for a source outside the ten codes.
template <BitDepthCode Target>
boost::shared_ptr<CTypedChannelCollection<Target>> DeinterleaveToChannels(
    const CWaveFormat& format, const std::vector<unsigned char>& bytes, CBitDepth source,
    int byteOrder, int channels);

// One member of the matrix; never empty.
template <BitDepthCode Target, BitDepthCode Source>
boost::shared_ptr<CTypedChannelCollection<Target>> DeinterleaveConvert(
    const CWaveFormat& format, const std::vector<unsigned char>& bytes, int byteOrder,
    int channels);

}  // namespace SL
