// A pad that plays blinks: a double-click on a pad that holds a sample plays
// it through the real audio library, in real time (paced by a private JACK
// server). The case gives the blink timer's ticks itself, as fast as it can
// while the sound plays, so what it checks does not depend on how busy the
// machine is: the pad toggles at the double-click and then at every 25th
// tick of the 10 ms timer (250 ms); the first tick after the sound ended
// shows the pad's own state again, and then the output is stopped.
//
// CTest sets ALSA_CONFIG_PATH, ALSA_CAPTURE_FILE and JACK_DEFAULT_SERVER;
// outside ctest, or without jackd, the case skips.
#include <QCoreApplication>
#include <QTest>
#include <chrono>
#include <cstdint>
#include <string>

#include "app/BackgroundAudio.h"
#include "app/MainFrame.h"
#include "app/MainView.h"
#include "app_support.h"
#include "card/files/Model.h"
#include "card/operations/ControllerKd770mx.h"
#include "card/playback/Player.h"
#include "toolkit/tests/support/jack_server.h"
#include "ui/qt/PadMatrixWidget.h"

namespace {

using kdtest::CJackServer;
using kdtest::Env;
using kdtest::FindProgram;

// Whether the pad is lit after the given tick of a playback: dark from the
// double-click on, the counter (0, and 10 more each tick) reaches 250 at the
// 25th tick, so the 26th toggles, and every 25th after it.
bool LitAfterTick(long tick) {
    const long toggles = tick < 26 ? 0 : 1 + (tick - 26) / 25;
    return toggles % 2 == 1;
}

TEST(BlinkPaced, APlayingPadTogglesEvery25TicksAndIsRestoredWhenTheSoundEnds) {
    if (Env("KD_AUDIO_MODE") != "paced" || Env("JACK_DEFAULT_SERVER").empty())
        GTEST_SKIP() << "no paced audio configuration (run through ctest)";
    const std::string jackd = FindProgram("jackd");
    if (jackd.empty() || FindProgram("jack_lsp").empty())
        GTEST_SKIP() << "jackd is not installed";
    const std::string capture = Env("ALSA_CAPTURE_FILE");
    const std::string log = capture + ".jackd.log";
    CJackServer server(jackd, Env("JACK_DEFAULT_SERVER"), log);
    ASSERT_TRUE(server.WaitUntilRunning()) << "the JACK server did not start; see " << log;

    apptest::CEnvironment env;
    const std::string card = env.MakeFolder("card");
    ASSERT_TRUE(apptest::MakeCard(card));
    const std::string wave = env.Root() + "/two-seconds.wav";
    const int frames = 2 * 44100;
    apptest::WriteWav(wave, frames);
    {
        KD::CModel model(KD::kCardKd770mx);
        KD::CControllerKd770mx controller(&model, nullptr, nullptr);
        ASSERT_TRUE(controller.SelectDrive(card, 0, false));
        controller.SelectPad(0);
        ASSERT_EQ(controller.Import(wave), KD::RESULT_DONE);
    }
    env.SetExtraDrives({card});
    env.WriteIni("[Preference]\nVolumeName=" + card + "\nBankId=0\n");

    apptest::CBoxWatcher boxes;
    CApplication::COptions options;
    options.makeFacade = &KD::CreateAudioFacade;  // the real audio library
    {
        apptest::CRunningApplication app(options);
        ASSERT_TRUE(app.IsStarted());
        ASSERT_TRUE(apptest::WaitFor([&] { return app.Get().GetAudio()->IsAttached(); }));
        CMainView& view = *app.Get().GetMainFrame()->GetView();
        view.DriveBlinkTicks();
        EXPECT_EQ(view.GetBlinkTickPeriod() * 25, 250) << "25 ticks of the timer make 250 ms";
        KD::APad* pad = view.GetPadMatrix()->GetMatrix().GetPad(0);
        ASSERT_TRUE(pad->IsLit());
        const boost::shared_ptr<SL::IAudioOutDevice>& device =
            app.Get().GetDomain()->GetPlayer()->GetDevice();

        QTest::mouseDClick(view.GetPadMatrix(), Qt::LeftButton, Qt::NoModifier,
                           QPoint(pad->GetX() + 5, pad->GetY() + 5));
        ASSERT_TRUE(device->IsPlaying()) << "playback did not start";
        ASSERT_TRUE(view.IsBlinking());
        EXPECT_FALSE(pad->IsLit()) << "the double-click toggles the pad at once";

        // Ticks until one finds the sound ended. It lasts two seconds, however
        // long a busy machine takes to pace it: only a minute in which nothing
        // reached the output ends a blinking that never would.
        long ticks = 0;  // the ticks that found the sound playing
        long wrongAfter = 0;
        kdtest::CCaptureProgress progress(capture);
        while (view.IsBlinking() && !progress.Stalled()) {
            view.TickBlink();
            if (!view.IsBlinking())
                break;
            ++ticks;
            if (wrongAfter == 0 && pad->IsLit() != LitAfterTick(ticks))
                wrongAfter = ticks;
            QCoreApplication::processEvents();
        }
        ASSERT_FALSE(view.IsBlinking())
            << "the sound stalled for a minute and the pad still blinks";
        EXPECT_EQ(wrongAfter, 0) << "the pad showed the wrong state after tick " << wrongAfter;
        // Thousands of ticks fit in the sound; three blinks need 76.
        EXPECT_GE(ticks, 76);
        EXPECT_FALSE(device->IsPlaying());
        EXPECT_TRUE(pad->IsLit()) << "the pad shows its sample again";
        ASSERT_TRUE(apptest::WaitFor([&] { return !view.IsStopPending(); }));

        // The blinking ended with the sound, not before: the whole sound
        // reached the output (stereo 16-bit, after the stream's own start).
        const std::uint64_t played = kdtest::ReadFileBytes(capture).size();
        EXPECT_GE(played, static_cast<std::uint64_t>(frames) * 4u) << "bytes of the sound output";
        RecordProperty("ticks", static_cast<int>(ticks));
        EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text.toStdString();
        ASSERT_TRUE(app.Close());
    }
}

}  // namespace
