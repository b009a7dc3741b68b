// Pad files of the card the program writes: 16-bit WAV or AIFF files whose
// samples start at byte 512 behind a fixed header that carries the maker's
// chunk with the pad's index. The pad-information file stores byte offsets
// into this layout, so the header is fixed byte for byte.
//
// A pad file is made in two steps. The sample-file converter writes the
// samples at byte 512 through KD::CFileSampleBufferFactory, which leaves a
// minimal header at byte 0 and zeros up to byte 511; KD::WriteMakerChunk then
// rewrites the first 512 bytes in place with the final header.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include <boost/shared_ptr.hpp>

#include "sound/files/FileSampleBuffer.h"
#include "sound/model/SampleAttribute.h"

namespace KD {

// Where the first sample of a pad file lies.
constexpr std::int32_t PAD_FILE_DATA_START = 512;

// The converter's file factory for pad files. Opening, format dispatch and
// Finish are the sound library's; only the two output sources differ, so that
// the samples go to byte 512.
class CFileSampleBufferFactory : public SL::CFileSampleBufferFactory {
public:
    CFileSampleBufferFactory() = default;
    ~CFileSampleBufferFactory() override = default;

    // WINWAVE, byte order little-endian, data start 512, data end 512 + the
    // bytes of the attribute's frames (2147483647 for 0 frames), header writer
    // SL::WriteWaveHeader (its minimal header at byte 0, the samples at 512).
    // Empty when the data would not fit 32-bit offsets.
    boost::shared_ptr<COutputSource> CreateWavOutputSource(
        const SL::CSampleAttribute& attribute,
        const boost::shared_ptr<std::ostream>& stream) override;
    // The same for AIFF: big-endian, SL::WriteAiffHeader; integer formats only.
    boost::shared_ptr<COutputSource> CreateAiffOutputSource(
        const SL::CSampleAttribute& attribute,
        const boost::shared_ptr<std::ostream>& stream) override;
};

// Rewrites the first 512 bytes of a file made through KD::CFileSampleBufferFactory
// into the final pad-file header with the pad's index; the samples from byte
// 512 are left as they are and the file is not truncated. Refused (false,
// nothing written) for a file that is neither RIFF WAVE nor FORM AIFF, that
// lacks its format or data chunk, or whose length is not 512 + the data size
// (a file from elsewhere, whose samples this would overwrite). True only once
// the header has been written, flushed and the file closed without error.
[[nodiscard]] bool WriteMakerChunk(const std::string& path, unsigned padIndex);

// The pad index that the maker chunk of a pad file's header names; false when
// the file does not begin with that header (a file from elsewhere).
[[nodiscard]] bool ReadPadIndex(const std::string& path, unsigned* padIndex);

}  // namespace KD
