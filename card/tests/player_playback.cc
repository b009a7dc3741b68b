// The player on the real audio library, through an ALSA configuration that
// writes every sample sent to its one device into a capture file (set per
// test by CTest). The capture must hold silence, then exactly the expected
// 16-bit stereo samples, then silence. Without that configuration the tests
// skip.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "card/playback/Player.h"
#include "card/tests/player_support.h"
#include "sound/streams/AudioDeviceFacade.h"
#include "toolkit/Seams.h"
#include "toolkit/tests/support/refused_threads.h"
#include "toolkit/tests/support/test_support.h"

namespace {

using playertest::PlaybackFailures;

// An unset KD_AUDIO_MODE and one set to nothing both come back as an empty string, which makes
// SetUp skip. The tests themselves compare the value with "capture" or "nodevice" and skip when it
// is the other one.
std::string Mode() {
    const char* mode = std::getenv("KD_AUDIO_MODE");
    return mode ? mode : "";
}

// Reads the whole capture file afresh on each call, so two calls can be compared to see whether it
// grew. An unset ALSA_CAPTURE_FILE gives the same empty result as a capture without sound.
std::vector<short> ReadCapture() {
    const char* path = std::getenv("ALSA_CAPTURE_FILE");
    std::vector<short> samples;
    if (path == nullptr)
        return samples;
    const std::string bytes = kdtest::ReadFile(path);
    // Integer division drops a trailing odd byte: 5 bytes give 2 samples. This also keeps the copy
    // below within the bytes that were read.
    samples.resize(bytes.size() / 2);
    // An empty capture (no sound was played) has no buffer to copy into.
    if (!samples.empty())
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// True for an empty range too, so a capture without any samples counts as silence.
bool AllZero(std::vector<short>::const_iterator begin, std::vector<short>::const_iterator end) {
    return std::all_of(begin, end, [](short v) { return v == 0; });
}

// When SetUp skips, the test body does not run and player stays null. The player is declared after
// dir and is therefore destroyed first, while the directory object that its files came from still
// exists.
class PlayerPlayback : public testing::Test {
protected:
    void SetUp() override {
        if (Mode().empty())
            GTEST_SKIP() << "no audio test configuration (run through ctest)";
        playertest::Messages();
        player = std::make_unique<KD::CPlayer>(SL::CreatePaAudioDeviceFacade());
        player->SetRingBufferTime(0.18);
    }

    // Polls every 5 ms until the device stops by itself, and returns false once kHangGuard has
    // passed. The steady clock keeps the limit right even if the system time is changed during the
    // wait.
    bool WaitForEnd() {
        const auto deadline = std::chrono::steady_clock::now() + kdtest::kHangGuard;
        while (player->GetDevice()->IsPlaying()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Plays to the end by itself, releases the stream, and checks the capture.
    void ExpectCaptured(const std::vector<short>& expected) {
        // A failed ASSERT returns from this helper only, not from the calling test, so the tests
        // make this call their last step.
        ASSERT_TRUE(WaitForEnd()) << "playback never ended by itself";
        const int failures = PlaybackFailures();
        // Stopping after the sound has ended by itself must not count as a failure, hence the
        // message count taken just before and compared just after.
        player->Stop();
        EXPECT_EQ(PlaybackFailures(), failures);
        const std::vector<short> capture = ReadCapture();
        const auto found =
            std::search(capture.begin(), capture.end(), expected.begin(), expected.end());
        ASSERT_NE(found, capture.end())
            << "the samples were not captured as sent (" << capture.size() << " captured)";
        // Left and right samples alternate, so the sound must begin at an even index. A match at
        // index 7 would mean that the left samples had gone out on the right channel.
        EXPECT_EQ((found - capture.begin()) % 2, 0) << "frames out of step";
        EXPECT_TRUE(AllZero(capture.begin(), found))
            << "something other than silence before the sound";
        EXPECT_TRUE(AllZero(found + static_cast<long>(expected.size()), capture.end()))
            << "something other than silence after the sound";
    }

    playertest::CTempDir dir;
    std::unique_ptr<KD::CPlayer> player;
};

TEST_F(PlayerPlayback, MonoWav8) {
    if (Mode() != "capture")
        GTEST_SKIP();
    // 4410 frames at 44100 Hz last a tenth of a second. Each mono sample is expected twice, once
    // per channel, which makes 8820 values; the first byte is 1, so the expected samples start
    // with -32767, -32767.
    const std::vector<unsigned char> samples = playertest::Mono8BitSamples(4410);
    const std::string path = dir.File("mono8.wav");
    ASSERT_TRUE(playertest::WriteAudioFile(path, false, 1, 1, 44100, samples));
    std::vector<short> expected;
    for (unsigned char v : samples) {
        expected.push_back(playertest::Expected16From8(v));
        expected.push_back(playertest::Expected16From8(v));
    }
    // The printer lives as long as the process and its count is never reset, so the tests compare
    // with a count taken beforehand instead of with zero.
    const int failures = PlaybackFailures();
    player->PlayFile(path);
    ASSERT_EQ(PlaybackFailures(), failures);
    ExpectCaptured(expected);
}

TEST_F(PlayerPlayback, StereoAiff24) {
    if (Mode() != "capture")
        GTEST_SKIP();
    // 3000 frames give 6000 values, already interleaved, so nothing is doubled here. The smallest
    // magnitude, 300, still becomes 1 after scaling to 16 bits (300 / 8388607 * 32767 is about
    // 1.17), so no expected sample can be mistaken for silence.
    const std::vector<std::int32_t> samples = playertest::Stereo24BitSamples(3000);
    const std::string path = dir.File("stereo24.aiff");
    ASSERT_TRUE(
        playertest::WriteAudioFile(path, true, 2, 3, 44100, playertest::BigEndian24(samples)));
    std::vector<short> expected;
    for (std::int32_t v : samples)
        expected.push_back(playertest::Expected16From24(v));
    const int failures = PlaybackFailures();
    player->PlayFile(path);
    ASSERT_EQ(PlaybackFailures(), failures);
    ExpectCaptured(expected);
}

TEST_F(PlayerPlayback, FirstGenerationPad) {
    if (Mode() != "capture")
        GTEST_SKIP();
    std::vector<short> samples;
    // The values run from 100 to at most 16099: i = 0 gives 100, i = 1 gives 1077, and i = 17
    // wraps around to 709.
    for (int i = 0; i < 2000; ++i)
        samples.push_back(static_cast<short>(((i * 977) % 16000) + 100));
    std::vector<short> decoded;
    const std::string pad = dir.File("SMP0000L.KDD");
    ASSERT_TRUE(playertest::WritePad(pad, samples, &decoded));
    std::vector<short> expected;
    for (short v : decoded) {
        // The player's 16-bit output is symmetric, so the lowest code is expected as -32767; other
        // values pass unchanged.
        expected.push_back(v == -32768 ? -32767 : v);
        expected.push_back(v == -32768 ? -32767 : v);
    }
    // Trailing zeros of the decoded pad would read as silence.
    while (!expected.empty() && expected.back() == 0)
        expected.pop_back();
    const int failures = PlaybackFailures();
    player->PlayPad({pad}, false, 2000);
    ASSERT_EQ(PlaybackFailures(), failures);
    ExpectCaptured(expected);
}

TEST_F(PlayerPlayback, StopDuringPlayback) {
    if (Mode() != "capture")
        GTEST_SKIP();
    std::vector<short> samples;
    // Twenty seconds of sound, 882000 frames, so that the stop normally comes long before the end.
    // The values count from 1 to 20000 and start again at 1.
    for (int i = 0; i < 44100 * 20; ++i)
        samples.push_back(static_cast<short>(1 + i % 20000));
    std::vector<unsigned char> bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    const std::string path = dir.File("long.wav");
    ASSERT_TRUE(playertest::WriteAudioFile(path, false, 1, 2, 44100, bytes));
    const int failures = PlaybackFailures();
    player->PlayFile(path);
    // Stopping at once may leave a capture of any length, even an empty one; the checks below
    // accept that.
    player->Stop();
    EXPECT_FALSE(player->GetDevice()->IsPlaying());
    // A second stop on a player that is already stopped must neither fail nor show a message.
    player->Stop();
    EXPECT_EQ(PlaybackFailures(), failures);
    const std::vector<short> first = ReadCapture();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::vector<short> capture = ReadCapture();
    EXPECT_EQ(capture.size(), first.size()) << "samples arrived after the stop";
    // Whatever played is the file's beginning, each sample in both channels.
    // The unpaced device outruns the filler: the silent frames played while the
    // ring stood empty are passed over (the file holds no zero sample).
    ASSERT_EQ(capture.size() % 2, 0u);
    // Here next counts the file samples matched so far while k walks the captured frames. A
    // capture of 0,0,1,1,0,0,2,2 matches samples 0 and 1 and leaves next at 2; a skipped or
    // repeated sample breaks the comparison.
    std::size_t next = 0;
    for (std::size_t k = 0; k < capture.size(); k += 2) {
        if (capture[k] == 0 && capture[k + 1] == 0)
            continue;
        ASSERT_LT(next, samples.size());
        ASSERT_EQ(capture[k], samples[next]) << "frame " << next;
        ASSERT_EQ(capture[k + 1], samples[next]) << "frame " << next;
        ++next;
    }
    // The player plays again after a stop.
    player->PlayFile(path);
    EXPECT_EQ(PlaybackFailures(), failures);
    player->Stop();
}

// A real device, and no filler thread to be had: message 13 at once, the
// device stopped within 100 ms and nothing sent to it; no endless silence.
TEST_F(PlayerPlayback, RefusedFillerThread) {
    if (Mode() != "capture")
        GTEST_SKIP();
    std::vector<short> samples;
    for (int i = 0; i < 44100 * 5; ++i)
        samples.push_back(static_cast<short>(1 + i % 20000));
    std::vector<unsigned char> bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    const std::string path = dir.File("long.wav");
    ASSERT_TRUE(playertest::WriteAudioFile(path, false, 1, 2, 44100, bytes));

    kdtest::CRefusedThreads refuse;
    {
        // The replaced system calls apply only inside this block, so the refusal covers the start
        // of playback and the real calls are back before the capture is read.
        GT::CScopedSystemCalls use(refuse);
        const int failures = PlaybackFailures();
        player->PlayFile(path);
        EXPECT_EQ(PlaybackFailures(), failures + 1);
        EXPECT_FALSE(player->GetDevice()->IsPlaying());
        EXPECT_EQ(refuse.sleeps.load(), 0) << "the failure waited";
    }
    // Exactly one refusal means that the player asked for a thread once and did not try again.
    EXPECT_EQ(refuse.refused.load(), 1);
    const std::vector<short> capture = ReadCapture();
    EXPECT_TRUE(AllZero(capture.begin(), capture.end())) << "something was sent to the device";
}

TEST_F(PlayerPlayback, NoDevice) {
    if (Mode() != "nodevice")
        GTEST_SKIP();
    const std::string path = dir.File("a.wav");
    ASSERT_TRUE(
        playertest::WriteAudioFile(path, false, 1, 2, 44100, std::vector<unsigned char>(400, 3)));
    std::vector<short> decoded;
    const std::string pad = dir.File("SMP0000L.KDD");
    ASSERT_TRUE(playertest::WritePad(pad, std::vector<short>(100, 7), &decoded));

    // The expected count rises by one with each request, so every failed play must show exactly
    // one message, including a file played again after the pad. The final stop must add none.
    int failures = PlaybackFailures();
    player->PlayFile(path);
    EXPECT_EQ(PlaybackFailures(), ++failures);
    player->PlayPad({pad}, false, 100);
    EXPECT_EQ(PlaybackFailures(), ++failures);
    player->PlayFile(path);
    EXPECT_EQ(PlaybackFailures(), ++failures);
    EXPECT_FALSE(player->GetDevice()->IsPlaying());
    player->Stop();
    EXPECT_EQ(PlaybackFailures(), failures);
}

}  // namespace
