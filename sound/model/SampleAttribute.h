// The description of a stream of interleaved samples: byte order, sample
// format, rate, channel count and frame count.
#pragma once

#include <cstdint>

#include "sound/model/Enumerations.h"
#include "toolkit/Endian.h"

namespace SL {

// A plain value type: copied freely, passed by const reference. The byte
// order is that of the raw data (GT::IEndianed, 0 big- and 1 little-endian).
class CSampleAttribute : public GT::CEndianed {
public:
    // Host byte order, NONE, rate 0.0, no channels, no frames.
    CSampleAttribute();
    CSampleAttribute(const CBitDepth& bitDepth, double sampleRate, int channels, int byteOrder);
    CSampleAttribute(const CBitDepth& bitDepth, double sampleRate, int channels, int frames,
                     int byteOrder);

    const CBitDepth& GetBitDepth() const { return m_bitDepth; }
    void SetBitDepth(const CBitDepth& bitDepth) { m_bitDepth = bitDepth; }
    double GetSampleRate() const { return m_sampleRate; }
    void SetSampleRate(double sampleRate) { m_sampleRate = sampleRate; }
    int GetChannels() const { return m_channels; }
    void SetChannels(int channels) { m_channels = channels; }
    int GetFrames() const { return m_frames; }
    void SetFrames(int frames) { m_frames = frames; }

    // Bytes per element x channels x frames, in 32-bit arithmetic that wraps
    // beyond its range (callers sizing from file data check in 64 bits first).
    // Bytes per frame is FramesToBytes(1).
    int FramesToBytes(int frames) const;
    // Whole frames in that many bytes (truncated toward zero); 0 when there
    // are no channels or the format has no bytes (NONE).
    int BytesToFrames(int bytes) const;

private:
    CBitDepth m_bitDepth;
    double m_sampleRate = 0.0;
    std::int32_t m_channels = 0;
    std::int32_t m_frames = 0;
};

}  // namespace SL
