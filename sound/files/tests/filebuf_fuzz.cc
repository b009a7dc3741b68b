// Fuzz target: the WAV and AIFF probes over arbitrary bytes, then the input
// iterator and the buffer cursors over whatever they accept.
//
// Whatever the header claims, an accepted file must describe a data range
// inside the bytes present, a positive finite rate and at least one channel,
// and the iterator must deliver exactly the whole samples of that range
// without a stream failure.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "sound/files/FileSampleBuffer.h"
#include "sound/files/FileSampleIterator.h"
#include "sound/files/HeaderProbe.h"
#include "sound/streams/SampleFormat.h"

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

void Exercise(const boost::shared_ptr<SL::IFileSampleBufferFactory::CInputSource>& source,
              std::size_t size) {
    if (!source)
        return;
    const SL::CSampleAttribute& a = source->attribute;
    const std::int64_t w = a.GetBitDepth().GetBytesPerElement();
    Check(w > 0 && a.GetChannels() > 0);
    Check(a.GetSampleRate() > 0.0 && std::isfinite(a.GetSampleRate()));
    Check(source->dataStart >= 0 && source->dataStart <= source->dataEnd);
    Check(static_cast<std::size_t>(source->dataEnd) <= size);
    Check(static_cast<std::int64_t>(a.GetFrames()) * w * a.GetChannels() <=
          source->dataEnd - source->dataStart);

    auto iterator = SL::CFileSampleIteratorFactory::MakeInputSampleIterator(*source);
    Check(static_cast<bool>(iterator));
    std::int64_t samples = 0;
    SL::DispatchSampleFormat(a.GetBitDepth().GetCode(), [&](auto format) {
        constexpr SL::BitDepthCode N = decltype(format)::value;
        auto& typed = dynamic_cast<SL::ITypedInputSampleIterator<N>&>(*iterator);
        volatile double sink = 0;
        while (typed.IsValid()) {
            sink = sink + static_cast<double>(typed.Get());
            typed.Next();
            ++samples;
        }
    });
    Check(iterator->IsGood());
    // Whole frames only: the bytes of a frame cut short are not read.
    const std::int64_t frameBytes = w * a.GetChannels();
    Check(samples == (source->dataEnd - source->dataStart) / frameBytes * a.GetChannels());

    auto buffer = SL::CFileSampleBufferFactory::MakeInputBuffer(*source);
    Check(static_cast<bool>(buffer));
    Check(buffer->GetPeakLevels().size() == static_cast<std::size_t>(a.GetChannels()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    auto stream = boost::shared_ptr<std::istream>(new std::istringstream(bytes));
    const bool wave = SL::IsRiffWaveStream(*stream);
    const bool aiff = SL::IsFormAiffStream(*stream);
    Check(!(wave && aiff));
    Check(stream->tellg() == 0);
    auto source = SL::CFileSampleBufferFactory::ProbeWave(stream);
    Check(wave || !source);
    Exercise(source, size);
    stream.reset(new std::istringstream(bytes));
    source = SL::CFileSampleBufferFactory::ProbeAiff(stream);
    Check(aiff || !source);
    Exercise(source, size);
    return 0;
}
