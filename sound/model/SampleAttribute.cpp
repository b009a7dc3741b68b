/*
 * Describes a sample format and converts between frame counts and byte counts, where one frame
 * holds one element per channel.
 */
#include "sound/model/SampleAttribute.h"

namespace SL {

CSampleAttribute::CSampleAttribute() : GT::CEndianed(GT::CEndianness::NATIVE) {}

// Leaves the frame count at its member default; the values given are stored unchecked.
CSampleAttribute::CSampleAttribute(const CBitDepth& bitDepth, double sampleRate, int channels,
                                   int byteOrder)
    : GT::CEndianed(byteOrder),
      m_bitDepth(bitDepth),
      m_sampleRate(sampleRate),
      m_channels(channels) {}

CSampleAttribute::CSampleAttribute(const CBitDepth& bitDepth, double sampleRate, int channels,
                                   int frames, int byteOrder)
    : GT::CEndianed(byteOrder),
      m_bitDepth(bitDepth),
      m_sampleRate(sampleRate),
      m_channels(channels),
      m_frames(frames) {}

int CSampleAttribute::FramesToBytes(int frames) const {
    // Unsigned arithmetic so that an out-of-range product wraps instead of
    // being undefined.
    const std::uint32_t bytes = static_cast<std::uint32_t>(m_bitDepth.GetBytesPerElement()) *
                                static_cast<std::uint32_t>(m_channels) *
                                static_cast<std::uint32_t>(frames);
    // With 2-byte elements and 2 channels, 1000 frames give 4000 bytes.
    return static_cast<int>(bytes);
}

int CSampleAttribute::BytesToFrames(int bytes) const {
    const int perElement = m_bitDepth.GetBytesPerElement();
    // Guards the divisions below against zero.
    if (m_channels <= 0 || perElement <= 0) {
        return 0;
    }
    // Truncation drops an incomplete last frame: 4003 bytes at 2 channels of 2 bytes give 2001,
    // then 1000.
    return (bytes / m_channels) / perElement;
}

}  // namespace SL
