// Throughput and peak memory of the import conversion (any WAV or AIFF file to
// 16-bit 44.1 kHz WAV, FFT low-pass, 57344-frame blocks, 4096 frames of
// context).
//
//   convert_bench <source> <target>
//
// Prints the source length, the time taken, seconds of audio converted per
// second and the process's peak resident memory.
#include <sys/resource.h>

#include <boost/make_shared.hpp>

#include <chrono>
#include <cstdio>
#include <string>

#include "sound/convert/SampleFileConverter.h"
#include "sound/files/FileSampleBuffer.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <source.wav|.aif> <target.wav>\n", argv[0]);
    return 2;
  }
  const boost::shared_ptr<SL::CFileSampleBufferFactory> factory = boost::make_shared<SL::CFileSampleBufferFactory>();
  double seconds = 0;
  {
    const boost::shared_ptr<SL::ISampleBuffer> source = factory->OpenInputBuffer(argv[1]);
    if (!source) {
      std::fprintf(stderr, "cannot open %s\n", argv[1]);
      return 1;
    }
    const SL::CSampleAttribute& a = source->GetAttribute();
    seconds = a.GetFrames() / a.GetSampleRate();
    std::printf("source: %d frames, %d channels, %.0f Hz, format 0x%X (%.1f s)\n", a.GetFrames(), a.GetChannels(),
                a.GetSampleRate(), a.GetBitDepth().GetCode(), seconds);
  }
  SL::CSampleFileConverter converter(SL::CWaveFileFormat::WINWAVE, SL::CBitDepth::INTEGER16, 44100.0, 0, 57344, 4096,
                                     nullptr);
  const auto start = std::chrono::steady_clock::now();
  const int result = converter.Convert(argv[1], argv[2], factory, false);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("result %d, %.3f s elapsed, %.1f s of audio per second, peak memory %ld KiB\n", result, elapsed,
              elapsed > 0 ? seconds / elapsed : 0.0, usage.ru_maxrss);
  return result == 0 ? 0 : 1;
}
