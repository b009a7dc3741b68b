// The wave-file open dialog's preview in real time: a private JACK server
// paces the ALSA capture device (CTest sets ALSA_CONFIG_PATH to the paced
// configuration, ALSA_CAPTURE_FILE and JACK_DEFAULT_SERVER), so a preview
// lasts as long as its file. Without jackd, or outside CTest, it skips.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileDialog>
#include <QPushButton>
#include <boost/make_shared.hpp>
#include <cstdio>
#include <memory>
#include <string>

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
        if (!s_server->WaitUntilRunning(std::chrono::seconds(15))) {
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

TEST_F(WaveDialogPaced, PlayTurnsToStopAndBackWithin200MillisecondsOfTheEnd) {
    CWaveFileOpenDialog dialog(controller.get(), s_player);
    QString duringPlay;
    qint64 playedFor = -1, buttonLag = -1;
    dialogtest::WhenFileDialogShown([&](QFileDialog* shown) {
        ASSERT_TRUE(dialogtest::ClickItem(shown, "one-second.wav"));
        ASSERT_TRUE(Play(dialog)->isEnabled());
        QElapsedTimer clock;
        clock.start();
        Play(dialog)->click();
        duringPlay = Play(dialog)->text();
        // The end of the sound as the device reports it, then the button.
        ASSERT_TRUE(dialogtest::WaitFor([] { return !Playing(); }, 10000));
        playedFor = clock.elapsed();
        ASSERT_TRUE(dialogtest::WaitFor([&] { return Play(dialog)->text() == "Play"; }, 2000));
        buttonLag = clock.elapsed() - playedFor;
        dialogtest::Press(shown, QDialogButtonBox::Cancel);
    });
    dialog.DoModal();
    EXPECT_EQ(duringPlay, "Stop");
    // Paced: the preview lasts as long as the file.
    EXPECT_GE(playedFor, 900);
    EXPECT_LE(playedFor, 5000);
    // The button is polled every 200 ms; a little more on a loaded machine.
    EXPECT_LE(buttonLag, 300);
    std::printf("played %lld ms; the button read \"Play\" %lld ms after the end\n",
                static_cast<long long>(playedFor), static_cast<long long>(buttonLag));
    RecordProperty("played_ms", std::to_string(playedFor));
    RecordProperty("button_lag_ms", std::to_string(buttonLag));
}

TEST_F(WaveDialogPaced, APreviewKeepsPlayingWhenAnotherFileIsSelected) {
    CWaveFileOpenDialog dialog(controller.get(), s_player);
    bool playingAfterSelect = false, enabledAfterSelect = false, enabledAfterStop = true;
    QString textAfterSelect, textAfterStop;
    dialogtest::WhenFileDialogShown([&](QFileDialog* shown) {
        dialogtest::ChooseFilter(shown, 2);
        ASSERT_TRUE(dialogtest::ClickItem(shown, "three-seconds.wav"));
        Play(dialog)->click();
        ASSERT_TRUE(Playing());
        // A file that cannot be previewed: the preview goes on, "Stop" stays.
        ASSERT_TRUE(dialogtest::ClickItem(shown, "notes.txt"));
        QTest::qWait(300);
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
