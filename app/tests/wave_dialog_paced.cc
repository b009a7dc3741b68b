// The wave-file open dialog's preview in real time: a private JACK server
// paces the ALSA capture device (CTest sets ALSA_CONFIG_PATH to the paced
// configuration, ALSA_CAPTURE_FILE and JACK_DEFAULT_SERVER), so a preview
// lasts as long as its file. Wall time only bounds it from below and ends a
// preview that never would; the rest is counted in the timer's ticks, which
// the cases give themselves, in the frames that reached the output and in
// the rate their stream was opened at (the linker wraps Pa_OpenStream).
// Without jackd, or outside CTest, it skips.
#include <gtest/gtest.h>

#include <portaudio.h>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QPushButton>
#include <boost/make_shared.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/WaveFileDialog.h"
#include "app/tests/wave_fixtures.h"
#include "card/files/Model.h"
#include "card/operations/ControllerKd770mx.h"
#include "card/playback/Player.h"
#include "sound/streams/AudioDeviceFacade.h"
#include "toolkit/tests/support/jack_server.h"
#include "ui/core/DialogTemplatesMain.h"
#include "ui/qt/tests/file_dialog_support.h"

namespace {

// The sample rate of the last output stream the audio library was asked for.
std::atomic<double> g_openedRate{0.0};

}  // namespace

extern "C" {
PaError __real_Pa_OpenStream(PaStream**, const PaStreamParameters*, const PaStreamParameters*,
                             double, unsigned long, PaStreamFlags, PaStreamCallback*, void*);

PaError __wrap_Pa_OpenStream(PaStream** stream, const PaStreamParameters* input,
                             const PaStreamParameters* output, double rate,
                             unsigned long framesPerBuffer, PaStreamFlags flags,
                             PaStreamCallback* callback, void* userData) {
    g_openedRate.store(rate);
    return __real_Pa_OpenStream(stream, input, output, rate, framesPerBuffer, flags, callback,
                                userData);
}
}  // extern "C"

namespace {

using dialogtest::CScratch;
using kdtest::Env;

class WaveDialogPaced : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (Env("KD_AUDIO_MODE") != "paced" || Env("JACK_DEFAULT_SERVER").empty())
            return;
        const std::string jackd = kdtest::FindProgram("jackd");
        if (jackd.empty() || kdtest::FindProgram("jack_lsp").empty())
            return;
        const std::string log = Env("ALSA_CAPTURE_FILE") + ".jackd.log";
        s_server = new kdtest::CJackServer(jackd, Env("JACK_DEFAULT_SERVER"), log);
        if (!s_server->WaitUntilRunning()) {
            s_failure =
                "the JACK server \"" + Env("JACK_DEFAULT_SERVER") + "\" did not start; see " + log;
            return;
        }
        // The audio library looks for the server once, when it starts.
        s_player = new KD::CPlayer(SL::CreatePaAudioDeviceFacade());
        s_player->SetRingBufferTime(0.18);
    }

    static void TearDownTestSuite() {
        // The stream and the library's client go before the server does.
        delete s_player;
        s_player = nullptr;
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override {
        if (!s_server)
            GTEST_SKIP() << "no paced audio configuration or no jackd (run through ctest)";
        ASSERT_TRUE(s_failure.empty()) << s_failure;
        dialogtest::App();
        model.volumeName = scratch.Root();
        controller = boost::make_shared<KD::CControllerKd770mx>(&model, s_player, nullptr);
        wavetest::WriteWav(scratch.File("one-second.wav"), 1, 16, 44100, 44100);
        wavetest::WriteWav(scratch.File("three-seconds.wav"), 2, 16, 44100, 3 * 44100);
        wavetest::WriteWav(scratch.File("half-a-minute.wav"), 1, 16, 44100, 30 * 44100);
        scratch.Touch("notes.txt", "just text\n");
        ASSERT_TRUE(GT::WriteProfileString("Preference", "Directory", scratch.Files()));
    }

    void TearDown() override {
        if (s_player)
            s_player->Stop();
    }

    static QPushButton* Play(CWaveFileOpenDialog& dialog) {
        return dynamic_cast<QPushButton*>(dialog.GetPanelControl(UL::ID_WAVE_PLAY));
    }

    static bool Playing() { return s_player->GetDevice()->IsPlaying(); }

    static kdtest::CJackServer* s_server;
    static KD::CPlayer* s_player;
    static std::string s_failure;

    CScratch scratch;
    KD::CModel model{2};
    boost::shared_ptr<KD::CControllerKd770mx> controller;
};

kdtest::CJackServer* WaveDialogPaced::s_server = nullptr;
KD::CPlayer* WaveDialogPaced::s_player = nullptr;
std::string WaveDialogPaced::s_failure;

// The frames of the file's sound in the capture (stereo 16-bit, the mono file
// in both channels), passing over the silence before, after and inside it.
// Each must be the file's next frame, or a later one where the audio library
// dropped a block after an underrun: a frame repeated, reordered or not of
// the file, or more frames than the file holds, fails.
struct CCapturedSound {
    long frames = 0;   // of the sound
    long dropped = 0;  // of the file, passed over
};

CCapturedSound CheckCapturedSound(const std::vector<short>& samples) {
    CCapturedSound sound;
    const std::string bytes = kdtest::ReadFile(Env("ALSA_CAPTURE_FILE"));
    std::vector<short> capture(bytes.size() / 2);
    std::memcpy(capture.data(), bytes.data(), capture.size() * 2);
    EXPECT_EQ(capture.size() % 2, 0u);
    std::size_t next = 0;
    for (std::size_t k = 0; k + 1 < capture.size(); k += 2) {
        const short left = capture[k], right = capture[k + 1];
        if (left == 0 && right == 0)
            continue;
        if (left != right) {
            ADD_FAILURE() << "capture frame " << k / 2 << " is (" << left << ", " << right
                          << "): channels out of step";
            return sound;
        }
        std::size_t at = next;
        while (at < samples.size() && samples[at] != left)
            ++at;
        if (at == samples.size()) {
            ADD_FAILURE() << "capture frame " << k / 2 << " (" << left
                          << ") is none of the file's frames after its " << next
                          << "th: repeated, not of the file, or past its end";
            return sound;
        }
        sound.dropped += static_cast<long>(at - next);
        ++sound.frames;
        next = at + 1;
    }
    return sound;
}

// The samples wavetest::WriteWav writes for a mono 16-bit file.
std::vector<short> MonoSamples(std::uint32_t frames) {
    std::vector<short> samples;
    for (std::uint32_t i = 0; i < frames; ++i)
        samples.push_back(static_cast<short>(1 + (i * 7919u) % 30011u));
    return samples;
}

// The button reads "Stop" while the preview plays, and "Play" again at the
// first tick of the 200 ms timer that finds the sound ended. The case gives
// the timer's ticks itself, many while the sound plays, so what it checks
// does not depend on how busy the machine is.
TEST_F(WaveDialogPaced, PlayTurnsToStopAndBackAtTheFirstTickAfterTheEnd) {
    CWaveFileOpenDialog dialog(controller.get(), s_player);
    dialog.DrivePollTicks();
    EXPECT_EQ(dialog.GetPollPeriod(), 200);
    QString duringPlay;
    bool pollingDuringPlay = false;
    long ticks = 0, stopAfter = 0, wrongAfter = 0;
    qint64 playedFor = -1;
    dialogtest::WhenFileDialogShown([&](QFileDialog* shown) {
        ASSERT_TRUE(dialogtest::ClickItem(shown, "one-second.wav"));
        ASSERT_TRUE(Play(dialog)->isEnabled());
        g_openedRate = 0.0;
        QElapsedTimer clock;
        clock.start();
        kdtest::CCaptureProgress progress(Env("ALSA_CAPTURE_FILE"));
        Play(dialog)->click();
        duringPlay = Play(dialog)->text();
        pollingDuringPlay = dialog.IsPolling();
        // The sound lasts a second, however long a busy machine takes to
        // pace it: only a minute in which nothing reached the output ends
        // a preview that never would.
        while (dialog.IsPolling() && !progress.Stalled()) {
            // Once the device has ended, it stays ended: the tick after must
            // end the polling and turn the button.
            const bool ended = !Playing();
            if (ended && playedFor < 0)
                playedFor = clock.elapsed();
            dialog.TickPoll();
            ++ticks;
            if (ended && dialog.IsPolling() && stopAfter == 0)
                stopAfter = ticks;
            if (dialog.IsPolling() && Play(dialog)->text() != "Stop" && wrongAfter == 0)
                wrongAfter = ticks;
            QCoreApplication::processEvents();
            // A nap leaves the cores to the audio threads.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        dialogtest::Press(shown, QDialogButtonBox::Cancel);
    });
    dialog.DoModal();
    EXPECT_EQ(duringPlay, "Stop");
    EXPECT_TRUE(pollingDuringPlay);
    ASSERT_FALSE(dialog.IsPolling()) << "the preview stalled for a minute";
    EXPECT_EQ(stopAfter, 0) << "tick " << stopAfter << " found the sound ended and kept polling";
    EXPECT_EQ(wrongAfter, 0) << "the button did not read \"Stop\" after tick " << wrongAfter;
    EXPECT_EQ(Play(dialog)->text(), "Play");
    EXPECT_FALSE(Playing());
    // The preview lasts as long as the file: paced, it takes at least that
    // long; the output gets the file's frames, once and in order, and
    // nothing more, at the file's rate.
    EXPECT_GE(playedFor, 900);
    const CCapturedSound sound = CheckCapturedSound(MonoSamples(44100));
    EXPECT_GT(sound.frames, 0);
    EXPECT_EQ(g_openedRate.load(), 44100.0);
    std::printf(
        "played %lld ms in %ld ticks; %ld frames of the sound reached the output, %ld "
        "dropped\n",
        static_cast<long long>(playedFor), ticks, sound.frames, sound.dropped);
    RecordProperty("played_ms", std::to_string(playedFor));
    RecordProperty("ticks", std::to_string(ticks));
    RecordProperty("dropped_frames", std::to_string(sound.dropped));
}

TEST_F(WaveDialogPaced, APreviewKeepsPlayingWhenAnotherFileIsSelected) {
    CWaveFileOpenDialog dialog(controller.get(), s_player);
    dialog.DrivePollTicks();
    bool playingAfterSelect = false, enabledAfterSelect = false, enabledAfterStop = true;
    QString textAfterSelect, textAfterStop;
    dialogtest::WhenFileDialogShown([&](QFileDialog* shown) {
        dialogtest::ChooseFilter(shown, 2);
        ASSERT_TRUE(dialogtest::ClickItem(shown, "half-a-minute.wav"));
        Play(dialog)->click();
        ASSERT_TRUE(Playing());
        // A file that cannot be previewed: the preview goes on, "Stop" stays,
        // also after the timer's next tick. The sound lasts long enough that
        // only a hang would see it end here.
        ASSERT_TRUE(dialogtest::ClickItem(shown, "notes.txt"));
        dialog.TickPoll();
        playingAfterSelect = Playing();
        textAfterSelect = Play(dialog)->text();
        enabledAfterSelect = Play(dialog)->isEnabled();
        Play(dialog)->click();
        textAfterStop = Play(dialog)->text();
        enabledAfterStop = Play(dialog)->isEnabled();
        dialogtest::Press(shown, QDialogButtonBox::Cancel);
    });
    dialog.DoModal();
    EXPECT_TRUE(playingAfterSelect);
    EXPECT_EQ(textAfterSelect, "Stop");
    EXPECT_TRUE(enabledAfterSelect);
    EXPECT_FALSE(Playing());
    EXPECT_EQ(textAfterStop, "Play");
    EXPECT_FALSE(enabledAfterStop);  // nothing to preview in a text file
    EXPECT_FALSE(dialog.IsPolling());
}

TEST_F(WaveDialogPaced, ClosingWithOkOrCancelWhileAPreviewPlaysStopsIt) {
    for (const QDialogButtonBox::StandardButton close :
         {QDialogButtonBox::Cancel, QDialogButtonBox::Open}) {
        bool started = false;
        {
            CWaveFileOpenDialog dialog(controller.get(), s_player);
            dialogtest::WhenFileDialogShown([&](QFileDialog* shown) {
                ASSERT_TRUE(dialogtest::ClickItem(shown, "three-seconds.wav"));
                Play(dialog)->click();
                started = Playing();
                dialogtest::Press(shown, close);
            });
            const int result = dialog.DoModal();
            EXPECT_EQ(result, close == QDialogButtonBox::Open ? UL::DIALOG_RESULT_OK
                                                              : UL::DIALOG_RESULT_CANCEL);
        }
        EXPECT_TRUE(started);
        EXPECT_FALSE(Playing()) << (close == QDialogButtonBox::Open ? "OK" : "Cancel");
    }
}

}  // namespace
