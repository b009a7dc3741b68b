// The player in real time: a private JACK server with the dummy backend paces
// the ALSA capture device, so the ring filler has to keep up with the clock
// as it would on a sound card. A 10 s file must take about 10 s and reach the
// capture file whole, without a lost or repeated frame, also when the filler
// stalls for longer than the ring lasts.
//
// CTest sets ALSA_CONFIG_PATH, ALSA_CAPTURE_FILE and JACK_DEFAULT_SERVER (a
// server name of this test alone); the test starts that server itself and
// stops it by its process id. Without jackd, or outside ctest, it skips.
//
// The program wraps Pa_OpenStream (the linker's --wrap, player.cmake) to see
// the status PortAudio hands the callback: when its device underruns (the
// callback thread came too late, as under ThreadSanitizer on a loaded
// machine), the audio library drops the block it was holding and says so in
// the next callback with paOutputUnderflow. Such blocks are counted and
// reported, not failed; any other lost, repeated or reordered frame fails.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <portaudio.h>

#include <atomic>

#include "card/playback/Player.h"
#include "card/tests/player_support.h"
#include "sound/streams/AudioDeviceFacade.h"
#include "toolkit/Seams.h"
#include "toolkit/tests/support/jack_server.h"
#include "toolkit/tests/support/test_support.h"

namespace {

std::atomic<long> g_underflows{0};
std::atomic<unsigned long> g_largestBlock{0};

struct CWrapped {
    PaStreamCallback* callback;
    void* userData;
};

int WatchedCallback(const void* input, void* output, unsigned long frames,
                    const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags flags,
                    void* userData) {
    if (flags & paOutputUnderflow)
        g_underflows.fetch_add(1, std::memory_order_relaxed);
    if (frames > g_largestBlock.load(std::memory_order_relaxed))
        g_largestBlock.store(frames, std::memory_order_relaxed);
    const auto* wrapped = static_cast<const CWrapped*>(userData);
    return wrapped->callback(input, output, frames, timeInfo, flags, wrapped->userData);
}

}  // namespace

extern "C" {
PaError __real_Pa_OpenStream(PaStream**, const PaStreamParameters*, const PaStreamParameters*,
                             double, unsigned long, PaStreamFlags, PaStreamCallback*, void*);

PaError __wrap_Pa_OpenStream(PaStream** stream, const PaStreamParameters* input,
                             const PaStreamParameters* output, double rate,
                             unsigned long framesPerBuffer, PaStreamFlags flags,
                             PaStreamCallback* callback, void* userData) {
    if (callback == nullptr)
        return __real_Pa_OpenStream(stream, input, output, rate, framesPerBuffer, flags, nullptr,
                                    userData);
    // Kept for the program's lifetime: the callback may run until the stream
    // closes. A deque keeps the earlier ones where they are.
    static std::deque<CWrapped> streams;
    CWrapped* wrapped = &streams.emplace_back(CWrapped{callback, userData});
    return __real_Pa_OpenStream(stream, input, output, rate, framesPerBuffer, flags,
                                &WatchedCallback, wrapped);
}
}  // extern "C"

namespace {

using Clock = std::chrono::steady_clock;
using playertest::PlaybackFailures;

using kdtest::CJackServer;
using kdtest::Env;
using kdtest::FindProgram;

std::vector<short> ReadCapture() {
    const std::string bytes = kdtest::ReadFile(Env("ALSA_CAPTURE_FILE"));
    std::vector<short> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

class PlayerPaced : public testing::Test {
protected:
    void SetUp() override {
        if (Env("KD_AUDIO_MODE") != "paced" || Env("JACK_DEFAULT_SERVER").empty())
            GTEST_SKIP() << "no paced audio test configuration (run through ctest)";
        const std::string jackd = FindProgram("jackd");
        if (jackd.empty())
            GTEST_SKIP() << "jackd is not installed";
        if (FindProgram("jack_lsp").empty())
            GTEST_SKIP() << "jack_lsp is not installed";
        playertest::Messages();
        const std::string log = Env("ALSA_CAPTURE_FILE") + ".jackd.log";
        server = std::make_unique<CJackServer>(jackd, Env("JACK_DEFAULT_SERVER"), log);
        ASSERT_TRUE(server->WaitUntilRunning())
            << "the JACK server \"" << Env("JACK_DEFAULT_SERVER") << "\" did not start; see "
            << log;
        // The audio library looks for the server once, when it initialises.
        player = std::make_unique<KD::CPlayer>(SL::CreatePaAudioDeviceFacade());
        player->SetRingBufferTime(0.18);
    }

    void TearDown() override {
        // The stream and the library's client go before the server does.
        player.reset();
        server.reset();
    }

    playertest::CTempDir dir;
    std::unique_ptr<CJackServer> server;
    std::unique_ptr<KD::CPlayer> player;
};

// Mono 16-bit without a zero sample and without a short period (30 011
// frames), so a dropped, repeated or silent block cannot line up with the
// expectation.
std::vector<short> TenSeconds() {
    std::vector<short> samples;
    for (long i = 0; i < 44100 * 10; ++i)
        samples.push_back(static_cast<short>(1 + (i * 7919L) % 30011));
    return samples;
}

std::string WriteTenSeconds(const playertest::CTempDir& dir, const std::vector<short>& samples) {
    std::vector<unsigned char> bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    const std::string path = dir.File("ten.wav");
    EXPECT_TRUE(playertest::WriteAudioFile(path, false, 1, 2, 44100, bytes));
    return path;
}

// Plays the ten seconds' file to its end by itself; the seconds it took.
// However long a busy machine takes to pace it, only a minute in which nothing
// reached the output ends a playback that never would.
double PlayToTheEnd(KD::CPlayer& player, const std::string& path) {
    const int failures = PlaybackFailures();
    g_underflows = 0;
    const Clock::time_point start = Clock::now();
    player.PlayFile(path);
    EXPECT_EQ(PlaybackFailures(), failures) << "playback did not start";
    kdtest::CCaptureProgress progress(Env("ALSA_CAPTURE_FILE"));
    while (player.GetDevice()->IsPlaying()) {
        if (progress.Stalled()) {
            ADD_FAILURE() << "playback stalled for a minute and never ended by itself";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    player.Stop();
    EXPECT_EQ(PlaybackFailures(), failures);
    return seconds;
}

struct CCaptureCheck {
    long gaps = 0;           // runs of silence inside the sound
    long silentFrames = 0;   // their frames
    long droppedBlocks = 0;  // blocks the audio library dropped after an underrun it reported
    long droppedFrames = 0;
};

// Every frame exactly once and in order. Silence inside the sound is either
// the player's (its ring ran dry) or the audio library's (its device ran late);
// both delay frames and are counted, not failed. A jump forward is blocks the
// library dropped: allowed for no more blocks, of its largest block size, than
// it reported underruns.
CCaptureCheck CheckCapture(const std::vector<short>& samples) {
    CCaptureCheck check;
    const std::vector<short> capture = ReadCapture();
    EXPECT_EQ(capture.size() % 2, 0u);
    const long frames = static_cast<long>(samples.size());
    const long underflows = g_underflows.load();
    const long largest = static_cast<long>(g_largestBlock.load());
    long next = 0;
    bool inSound = false, inGap = false;
    for (std::size_t k = 0; k + 1 < capture.size(); k += 2) {
        const short left = capture[k], right = capture[k + 1];
        if (left == 0 && right == 0) {
            if (inSound && next < frames && !inGap)
                ++check.gaps;
            if (inSound && next < frames)
                ++check.silentFrames;
            inGap = true;
            continue;
        }
        inGap = false;
        inSound = true;
        if (next >= frames) {
            ADD_FAILURE() << "more frames than the file holds, at capture frame " << k / 2;
            return check;
        }
        if (left != right) {
            ADD_FAILURE() << "frame " << next << " is (" << left << ", " << right
                          << "): channels out of step";
            return check;
        }
        if (left != samples[static_cast<std::size_t>(next)]) {
            // The frames the underruns not yet accounted for can explain.
            const long budget = std::max(0L, underflows - check.droppedBlocks) * largest;
            long skip = 1;
            while (skip <= budget && next + skip < frames &&
                   samples[static_cast<std::size_t>(next + skip)] != left)
                ++skip;
            if (skip > budget || next + skip >= frames) {
                ADD_FAILURE() << "frame " << next << " is (" << left << ", " << right << "), not "
                              << samples[static_cast<std::size_t>(next)]
                              << " (frames lost or repeated; " << underflows
                              << " underrun(s) reported, " << check.droppedBlocks
                              << " dropped block(s) so far)";
                return check;
            }
            check.droppedBlocks += (skip + largest - 1) / largest;
            check.droppedFrames += skip;
            next += skip;
        }
        ++next;
    }
    EXPECT_EQ(next, frames) << "frames lost at the end";
    return check;
}

void Report(const CCaptureCheck& check, double seconds) {
    testing::Test::RecordProperty("played_seconds", std::to_string(seconds));
    testing::Test::RecordProperty("silence_gaps", std::to_string(check.gaps));
    testing::Test::RecordProperty("underruns", std::to_string(g_underflows.load()));
    std::printf(
        "played in %.2f s; %ld gap(s) of silence, %ld frames in all; %ld underrun(s) reported by the audio "
        "library, %ld block(s) of %ld frames dropped by it\n",
        seconds, check.gaps, check.silentFrames, g_underflows.load(), check.droppedBlocks,
        check.droppedFrames);
}

TEST_F(PlayerPaced, TenSecondsPlayWholeInRealTime) {
    const std::vector<short> samples = TenSeconds();
    const std::string path = WriteTenSeconds(dir, samples);
    const double seconds = PlayToTheEnd(*player, path);
    EXPECT_GE(seconds, 9.0) << "not paced in real time";
    // No upper bound: a busy machine may start the device late, and
    // PlayToTheEnd fails a playback that hangs.
    Report(CheckCapture(samples), seconds);
}

// The filler stalls: every 100th of its 10 ms pauses lasts 300 ms, longer than
// the 0.18 s ring, so the ring runs dry about once a second (as behind a busy
// disk). The output plays silence meanwhile and the whole file still plays, in
// order, to its end.
class CStallingFiller : public GT::CPosixSystemCalls {
public:
    void Sleep(int milliseconds) override {
        if (++m_pauses % 100 == 0) {
            stalls.fetch_add(1);
            milliseconds = 300;
        }
        GT::CPosixSystemCalls::Sleep(milliseconds);
    }
    std::atomic<long> stalls{0};

private:
    std::atomic<long> m_pauses{0};
};

TEST_F(PlayerPaced, AStalledFillerDelaysTheSoundAndLosesNothing) {
    const std::vector<short> samples = TenSeconds();
    const std::string path = WriteTenSeconds(dir, samples);
    CStallingFiller stalling;
    double seconds = 0.0;
    {
        GT::CScopedSystemCalls use(stalling);
        seconds = PlayToTheEnd(*player, path);
    }
    const CCaptureCheck check = CheckCapture(samples);
    Report(check, seconds);
    std::printf("the filler stalled %ld time(s)\n", stalling.stalls.load());
    EXPECT_GE(stalling.stalls.load(), 5);
    EXPECT_GE(check.gaps, 5) << "the stalls did not starve the ring";
    EXPECT_GE(seconds, 10.0);
}

}  // namespace
