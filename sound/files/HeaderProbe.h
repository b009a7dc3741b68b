// Recognising and probing WAV and AIFF files, and the header writers of the
// files the sound library creates.
//
// A probe reads the file's chunk tree building only the chunk that describes
// the format ("fmt " / "COMM") and the one that holds the samples ("data" /
// "SSND"); sample bytes are passed over by seeking, and the chunk tree bounds
// every size by the bytes the file holds. What the probe reports is the
// file's sample geometry (SampleGeometry.h), the same reading that the wave
// builders give the import's validation, so the converter reads exactly the
// frames that were validated.
#pragma once

#include <boost/shared_ptr.hpp>

#include <istream>
#include <ostream>

#include "sound/files/FileSampleBuffer.h"
#include "sound/model/SampleAttribute.h"

namespace SL {

// Whether the stream holds a RIFF "WAVE" (or FORM "AIFF") header at its
// current position: the top chunk's code, a size below 2^31 and the form type.
// The stream's position and state are left as they were.
bool IsRiffWaveStream(std::istream& stream);
bool IsFormAiffStream(std::istream& stream);

// The probes behind CFileSampleBufferFactory::ProbeWave and ProbeAiff.
// Usable means: the chunks are found and well formed, the format is one of
// the seven file sample formats (WAV format tags 1 and 3 only; the extensible
// tag 0xFFFE is refused), the rate is finite and positive and there is at
// least one channel. An AIFF sound-data chunk's offset field is applied.
boost::shared_ptr<IFileSampleBufferFactory::CInputSource> ProbeWaveStream(
    const boost::shared_ptr<std::istream>& stream);
boost::shared_ptr<IFileSampleBufferFactory::CInputSource> ProbeAiffStream(
    const boost::shared_ptr<std::istream>& stream);

// Write the 46-byte WAV header (RIFF, an 18-byte "fmt ", "data") or the
// 54-byte AIFF header (FORM, COMM, SSND with offset and block size 0) at
// byte 0, describing the D = range.end - range.start data bytes already in
// the file at range.start (the header's own end, or further on as in a pad
// file), append the pad byte behind the samples after odd data, leave the
// stream at the end of the file and flush. The stream's state is cleared
// first. True when everything reached the stream; false for a negative D,
// samples that would start inside the header, a D too large for the chunk
// sizes, or any failed write.
bool WriteWaveHeader(const CSampleAttribute& attribute, boost::shared_ptr<std::ostream> stream,
                     const CDataRange& range);
bool WriteAiffHeader(const CSampleAttribute& attribute, boost::shared_ptr<std::ostream> stream,
                     const CDataRange& range);

// Sizes of those headers: where the samples of the files they describe start.
constexpr std::int32_t WAVE_HEADER_SIZE = 46;
constexpr std::int32_t AIFF_HEADER_SIZE = 54;

}  // namespace SL
