#include "sound/model/SampleAttribute.h"

namespace SL {

CSampleAttribute::CSampleAttribute() : GT::CEndianed(GT::CEndianness::NATIVE) {}

CSampleAttribute::CSampleAttribute(const CBitDepth& bitDepth, double sampleRate, int channels, int byteOrder)
    : GT::CEndianed(byteOrder), bitDepth_(bitDepth), sampleRate_(sampleRate), channels_(channels) {}

CSampleAttribute::CSampleAttribute(const CBitDepth& bitDepth, double sampleRate, int channels, int frames,
                                   int byteOrder)
    : GT::CEndianed(byteOrder),
      bitDepth_(bitDepth),
      sampleRate_(sampleRate),
      channels_(channels),
      frames_(frames) {}

int CSampleAttribute::FramesToBytes(int frames) const {
  // Unsigned arithmetic so that an out-of-range product wraps instead of
  // being undefined.
  const std::uint32_t bytes = static_cast<std::uint32_t>(bitDepth_.GetBytesPerElement()) *
                              static_cast<std::uint32_t>(channels_) * static_cast<std::uint32_t>(frames);
  return static_cast<int>(bytes);
}

int CSampleAttribute::BytesToFrames(int bytes) const {
  const int perElement = bitDepth_.GetBytesPerElement();
  if (channels_ <= 0 || perElement <= 0) {
    return 0;
  }
  return (bytes / channels_) / perElement;
}

}  // namespace SL
