// A pad that plays blinks: a double-click on a pad that holds a sample plays
// it through the real audio library, in real time (paced by a private JACK
// server), and the pad toggles about every 250 ms until the sound ends,
// when it shows its own state again and the output is stopped.
//
// CTest sets ALSA_CONFIG_PATH, ALSA_CAPTURE_FILE and JACK_DEFAULT_SERVER;
// outside ctest, or without jackd, the case skips.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <thread>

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

TEST(BlinkPaced, APlayingPadTogglesEvery250MillisecondsAndIsRestored) {
    if (Env("KD_AUDIO_MODE") != "paced" || Env("JACK_DEFAULT_SERVER").empty())
        GTEST_SKIP() << "no paced audio configuration (run through ctest)";
    const std::string jackd = FindProgram("jackd");
    if (jackd.empty() || FindProgram("jack_lsp").empty())
        GTEST_SKIP() << "jackd is not installed";
    const std::string log = Env("ALSA_CAPTURE_FILE") + ".jackd.log";
    CJackServer server(jackd, Env("JACK_DEFAULT_SERVER"), log);
    ASSERT_TRUE(server.WaitUntilRunning(std::chrono::seconds(15)))
        << "the JACK server did not start; see " << log;

    apptest::CEnvironment env;
    const std::string card = env.MakeFolder("card");
    ASSERT_TRUE(apptest::MakeCard(card));
    const std::string wave = env.Root() + "/two-seconds.wav";
    apptest::WriteWav(wave, 2 * 44100);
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
        ASSERT_TRUE(apptest::WaitFor([&] { return app.Get().GetAudio()->IsAttached(); }, 30000));
        CMainView& view = *app.Get().GetMainFrame()->GetView();
        KD::APad* pad = view.GetPadMatrix()->GetMatrix().GetPad(0);
        ASSERT_TRUE(pad->IsLit());
        const boost::shared_ptr<SL::IAudioOutDevice>& device =
            app.Get().GetDomain()->GetPlayer()->GetDevice();

        // The lit flag sampled every 2 ms; its changes are the blinks.
        QElapsedTimer clock;
        std::vector<qint64> changes;
        bool last = pad->IsLit();
        QTimer sampler;
        sampler.setTimerType(Qt::PreciseTimer);
        sampler.setInterval(2);
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            if (pad->IsLit() != last) {
                last = pad->IsLit();
                changes.push_back(clock.elapsed());
            }
        });
        clock.start();
        sampler.start();
        QTest::mouseDClick(view.GetPadMatrix(), Qt::LeftButton, Qt::NoModifier,
                           QPoint(pad->GetX() + 5, pad->GetY() + 5));
        ASSERT_TRUE(apptest::WaitFor([&] { return device->IsPlaying(); }, 5000))
            << "playback did not start";
        EXPECT_TRUE(apptest::WaitFor([&] { return !view.IsBlinking(); }, 15000));
        const qint64 played = clock.elapsed();
        sampler.stop();

        EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text.toStdString();
        EXPECT_FALSE(device->IsPlaying());
        EXPECT_TRUE(pad->IsLit()) << "the pad shows its sample again";
        EXPECT_GE(played, 1800) << "paced in real time";
        // The double-click toggles at once, then every 250 ms while it sounds.
        ASSERT_GE(changes.size(), 6u);
        std::vector<qint64> gaps;
        for (std::size_t i = 2; i < changes.size(); ++i)
            gaps.push_back(changes[i] - changes[i - 1]);
        std::vector<qint64> sorted = gaps;
        std::sort(sorted.begin(), sorted.end());
        const qint64 median = sorted[sorted.size() / 2];
        RecordProperty("blinks", static_cast<int>(changes.size()));
        RecordProperty("median_gap_ms", static_cast<int>(median));
        EXPECT_GE(median, 230);
        EXPECT_LE(median, 300);
        ASSERT_TRUE(app.Close());
    }
}

}  // namespace
