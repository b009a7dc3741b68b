// Measures playback start-up and ring starvation on the real audio output:
// the time from the play request to the first audio callback, and the share
// of callbacks after which the ring buffer stood empty, for a 60 s file.
//
//   player_bench [file.wav|file.aiff] [runs]
//
// Without a file it writes a 60 s mono 16-bit 44 100 Hz WAV of its own to
// $TMPDIR. Run it on a machine with a sound card, or without one in real time
// through a private JACK server that paces the capture device (the figures
// that mean something without a card):
//   card/tests/player_bench_paced.sh build/card/card_player_bench [file] [runs]
// The unpaced capture configuration also works, but there the ring runs dry
// whenever the audio library outpaces the 10 ms refill (the callback then
// plays silence, so send the capture nowhere):
//   ALSA_CONFIG_PATH=../shared/audio-test/capture.conf ALSA_CAPTURE_FILE=/dev/null
//   build/card/card_player_bench   (with those two variables set)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>

#include "card/playback/Player.h"
#include "sound/files/FileSampleIterator.h"
#include "sound/streams/AudioDeviceFacade.h"
#include "sound/streams/BitDepthDecorator.h"
#include "sound/streams/RingDecorator.h"
#include "sound/streams/StereoDecorator.h"

namespace {

using Clock = std::chrono::steady_clock;

class CBlockListener : public SL::IAudioDeviceEventListener {
public:
    void OnAudioDeviceEvent(const SL::CAudioDeviceEvent&) override {
        if (blocks.fetch_add(1) == 0)
            first.store(Clock::now().time_since_epoch().count());
        if (ring != nullptr && !ring->HasData())
            empty.fetch_add(1);
    }
    SL::IRingSampleBufferMixin* ring = nullptr;
    std::atomic<long> blocks{0};
    std::atomic<long> empty{0};
    std::atomic<Clock::rep> first{0};
};

bool WriteTestFile(const std::string& path) {
    const int rate = 44100, seconds = 60;
    const std::uint32_t frames = rate * seconds, bytes = frames * 2;
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) {
        out.write(reinterpret_cast<const char*>(&v), 4);
    };
    auto u16 = [&](std::uint16_t v) {
        out.write(reinterpret_cast<const char*>(&v), 2);
    };
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    for (std::uint32_t i = 0; i < frames; ++i)
        u16(static_cast<std::uint16_t>(1000 + i % 3000));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    std::string path;
    if (argc > 1 && argv[1][0] != '\0') {
        path = argv[1];
    } else {
        const char* tmp = std::getenv("TMPDIR");
        path = std::string(tmp && *tmp ? tmp : "/tmp") + "/kd-player-bench.wav";
        if (!WriteTestFile(path)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    KD::CPlayer player(SL::CreatePaAudioDeviceFacade());
    player.SetRingBufferTime(0.18);
    const boost::shared_ptr<SL::IAudioOutDevice>& device = player.GetDevice();
    std::printf("device \"%s\", file %s, ring 0.18 s\n", device->GetName().c_str(), path.c_str());
    std::printf("%4s %14s %10s %12s %11s %9s\n", "run", "to first (ms)", "callbacks", "ring empty",
                "played (s)", "wall (s)");
    std::vector<double> latencies;
    for (int run = 1; run <= runs; ++run) {
        auto listener = boost::make_shared<CBlockListener>();
        device->AddListener(listener);
        const Clock::time_point request = Clock::now();
        SL::CFileSampleIteratorFactory factory;
        const boost::shared_ptr<SL::IInputSampleIterator> source =
            factory.OpenInputSampleIterator(path);
        if (!source) {
            std::fprintf(stderr, "cannot open %s\n", path.c_str());
            return 1;
        }
        const double rate = source->GetAttribute().GetSampleRate();
        const boost::shared_ptr<SL::IInputSampleIterator> ring = SL::MakeRingBufferingDecorator(
            source, player.GetRingBufferTime(), KD::CPlayer::FILLER_PRIORITY);
        const auto* mixin =
            dynamic_cast<SL::ISampleIteratorRingBufferingDecoratorMixin*>(ring.get());
        listener->ring = mixin ? mixin->GetRingBuffer() : nullptr;
        boost::shared_ptr<SL::IInputSampleIterator> chain = ring;
        if (chain && chain->GetAttribute().GetChannels() == 1)
            chain = SL::MakeStereoDecorator(chain);
        if (chain)
            chain = SL::MakeBitDepthConvertDecorator<SL::INTEGER16>(
                chain, chain->GetAttribute().GetBitDepth());
        if (!chain || !device->Play(chain)) {
            std::fprintf(stderr, "playback failed\n");
            return 1;
        }
        while (device->IsPlaying())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::int32_t played = ring->GetPosition();
        const double wall = std::chrono::duration<double>(Clock::now() - request).count();
        device->Stop();
        const double ms = std::chrono::duration<double, std::milli>(
                              Clock::duration(listener->first.load()) - request.time_since_epoch())
                              .count();
        latencies.push_back(ms);
        const long blocks = listener->blocks.load();
        std::printf("%4d %14.2f %10ld %11.2f%% %11.2f %9.2f\n", run, ms, blocks,
                    blocks ? 100.0 * listener->empty.load() / blocks : 0.0, played / rate, wall);
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("median time to first callback: %.2f ms\n", latencies[latencies.size() / 2]);
    return 0;
}
