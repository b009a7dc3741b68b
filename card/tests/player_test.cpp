// The player over a recording output device: the chain it hands over, when
// it shows message 13, its observers, and the order in which it lets go.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <chrono>
#include <memory>
#include <vector>

#include "card/playback/Player.h"
#include "card/tests/player_support.h"
#include "sound/streams/ReferentialBuffer.h"
#include "toolkit/Seams.h"
#include "toolkit/tests/support/refused_threads.h"

namespace {

using playertest::PlaybackFailures;

// Kept outside the device so that a test can read it after the device is gone. The played pointer
// shares ownership of the whole sample chain, which therefore lives on until the pointer is reset
// or the log itself is destroyed.
struct CDeviceLog {
    boost::shared_ptr<SL::IInputSampleIterator> played;
    int plays = 0;
    int formatChecks = 0;
    int stops = 0;
    bool destroyedAfterFacade = false;
};

// Stands in for a sound device: it never pulls a sample, but notes each request in the log and
// answers with the public flags, which a test may change between calls. The log and the facade
// flag are borrowed and must outlive the device.
class CRecordingDevice : public SL::IAudioOutDevice {
public:
    CRecordingDevice(std::string name, CDeviceLog* log, bool* facadeAlive)
        : m_name(std::move(name)), m_log(log), m_facadeAlive(facadeAlive) {}
    ~CRecordingDevice() override {
        // The facade clears this flag in its destructor, so finding it false here means that the
        // facade was destroyed before its device.
        if (!*m_facadeAlive)
            m_log->destroyedAfterFacade = true;
    }
    std::string GetName() const override { return m_name; }
    bool IsFormatSupported(const SL::CSampleAttribute&) const override {
        ++m_log->formatChecks;
        return supported;
    }
    std::int64_t GetPosition() override { return 0; }
    void AddListener(const boost::shared_ptr<SL::IAudioDeviceEventListener>&) override {}
    boost::shared_ptr<SL::ASampleBufferFactory> GetBufferFactory() const override {
        return m_factory;
    }
    bool Play(boost::shared_ptr<SL::IInputSampleIterator> source) override {
        ++m_log->plays;
        // The source is stored unread, which leaves all its samples for PlayedSamples to take
        // later.
        m_log->played = source;
        // A refused play leaves the device idle. After an accepted one it stays playing until Stop
        // is called or a test clears the flag, since nothing here ever reaches the end of the
        // sound.
        playing = playResult;
        return playResult;
    }
    bool IsPlaying() const override { return playing; }
    bool Stop() override {
        ++m_log->stops;
        // The device becomes idle even when stopResult makes the stop report failure.
        playing = false;
        return stopResult;
    }

    bool supported = true;
    bool playResult = true;
    bool playing = false;
    bool stopResult = true;

private:
    std::string m_name;
    CDeviceLog* m_log;
    bool* m_facadeAlive;
    boost::shared_ptr<SL::ASampleBufferFactory> m_factory{
        new SL::CReferentialSampleBufferFactory()};
};

// Creates recording devices that share the test's log, and keeps the alive flag true from its
// constructor to its destructor. That flag is how a device can tell on its own destruction whether
// the facade is still there.
class CRecordingFacade : public SL::IAudioDeviceFacade {
public:
    CRecordingFacade(CDeviceLog* log, bool* alive, std::string defaultName = "Speakers")
        : m_log(log), m_alive(alive), m_default(std::move(defaultName)) {
        *m_alive = true;
    }
    ~CRecordingFacade() override { *m_alive = false; }
    bool Reinitialize() override { return true; }
    int GetInputDeviceCount() const override { return 0; }
    int GetOutputDeviceCount() const override { return 1; }
    std::vector<std::string> GetInputDeviceNames() const override { return {}; }
    std::vector<std::string> GetOutputDeviceNames() const override { return {m_default}; }
    std::string GetDefaultInputDeviceName() const override { return ""; }
    std::string GetDefaultOutputDeviceName() const override { return m_default; }
    std::unique_ptr<SL::IAudioDevice> CreateInputDevice(const std::string&) override {
        return nullptr;
    }
    std::unique_ptr<SL::IAudioOutDevice> CreateOutputDevice(const std::string& name) override {
        lastName = name;
        auto* device = new CRecordingDevice(name, m_log, m_alive);
        // A plain pointer is kept because ownership passes to the caller. It is valid only as long
        // as the caller keeps that device.
        last = device;
        return std::unique_ptr<SL::IAudioOutDevice>(device);
    }
    std::unique_ptr<SL::IAudioDevice> CreateDefaultInputDevice() override { return nullptr; }
    std::unique_ptr<SL::IAudioOutDevice> CreateDefaultOutputDevice() override {
        // Going through CreateOutputDevice records last and lastName whichever of the two calls
        // the player makes.
        return CreateOutputDevice(m_default);
    }
    bool IsInputFormatSupported(const std::string&, const SL::CSampleAttribute&) const override {
        return false;
    }
    bool IsOutputFormatSupported(const std::string&, const SL::CSampleAttribute&) const override {
        return true;
    }

    CRecordingDevice* last = nullptr;
    std::string lastName;

private:
    CDeviceLog* m_log;
    bool* m_alive;
    std::string m_default;
};

// The order of the members matters. The player is declared last and so destroyed first, while log
// and facadeAlive, which the device and the facade write to in their destructors, still exist.
class Player : public testing::Test {
protected:
    void SetUp() override {
        playertest::Messages();
        auto f = boost::make_shared<CRecordingFacade>(&log, &facadeAlive);
        // The local shared pointer ends with SetUp, after which the facade lives only as long as
        // the player side holds it. The fixture keeps a plain pointer so as not to prolong its
        // life, which LetsGoOfTheDeviceBeforeTheFacade relies on.
        facade = f.get();
        player = std::make_unique<KD::CPlayer>(f);
        player->SetRingBufferTime(0.18);
        // Works only because the player's constructor has already asked the facade for an output
        // device; otherwise this pointer would stay null.
        device = facade->last;
    }

    // Reading uses up the source, so a second call for the same playback returns nothing. The
    // result is also empty when nothing was played or when the chain does not deliver 16-bit
    // samples, which makes a comparison with expected samples fail instead of crashing.
    std::vector<short> PlayedSamples() {
        auto* typed = dynamic_cast<SL::ITypedInputSampleIterator<SL::INTEGER16>*>(log.played.get());
        std::vector<short> values;
        if (typed == nullptr)
            return values;
        while (typed->IsValid()) {
            values.push_back(typed->Get());
            typed->Next();
        }
        return values;
    }

    playertest::CTempDir dir;
    CDeviceLog log;
    bool facadeAlive = false;
    CRecordingFacade* facade = nullptr;
    CRecordingDevice* device = nullptr;
    std::unique_ptr<KD::CPlayer> player;
};

TEST_F(Player, MonoUnsigned8BitWavBecomesStereo16BitAtItsOwnRate) {
    const std::vector<unsigned char> samples = playertest::Mono8BitSamples(300);
    const std::string path = dir.File("mono8.wav");
    ASSERT_TRUE(playertest::WriteAudioFile(path, false, 1, 1, 11025, samples));
    const int failures = PlaybackFailures();
    player->PlayFile(path);
    EXPECT_EQ(PlaybackFailures(), failures);
    ASSERT_EQ(log.plays, 1);
    // The attributes describe the end of the chain, not the file: two channels of 16 bits, while
    // the rate stays 11025. Frames are counted per channel pair, so 300 frames match the 600
    // expected values.
    const SL::CSampleAttribute& a = log.played->GetAttribute();
    EXPECT_EQ(a.GetChannels(), 2);
    EXPECT_EQ(a.GetBitDepth().GetCode(), SL::INTEGER16);
    EXPECT_EQ(a.GetSampleRate(), 11025.0);
    EXPECT_EQ(a.GetFrames(), 300);
    std::vector<short> expected;
    for (unsigned char v : samples) {
        expected.push_back(playertest::Expected16From8(v));
        expected.push_back(playertest::Expected16From8(v));
    }
    EXPECT_EQ(PlayedSamples(), expected);
}

TEST_F(Player, Stereo16BitFileKeepsTwoChannelsThroughThe16BitStep) {
    // Three stereo frames with both extremes of the range. Only -32768 changes, to -32767; the
    // rest, including 32767, comes out as it went in and no channel is doubled.
    const std::vector<short> samples{-32768, 1, 2, -3, 32767, 0};
    std::vector<unsigned char> bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    const std::string path = dir.File("stereo16.wav");
    ASSERT_TRUE(playertest::WriteAudioFile(path, false, 2, 2, 44100, bytes));
    player->PlayFile(path);
    ASSERT_EQ(log.plays, 1);
    EXPECT_EQ(log.played->GetAttribute().GetChannels(), 2);
    EXPECT_EQ(PlayedSamples(), (std::vector<short>{-32767, 1, 2, -3, 32767, 0}));
}

TEST_F(Player, FailuresShowMessage13ExactlyOnce) {
    const std::string good = dir.File("good.wav");
    ASSERT_TRUE(
        playertest::WriteAudioFile(good, false, 1, 2, 44100, std::vector<unsigned char>(200, 1)));
    const std::string text = dir.File("notes.txt");
    { std::ofstream(text) << "neither RIFF nor FORM, just text of some length\n"; }

    // The plays field says how far each case gets: 0 when the player gives up before starting the
    // device, 1 when the device itself refuses to play.
    struct Case {
        const char* name;
        std::string path;
        bool supported, playResult;
        int plays;
    };
    const Case cases[] = {
        {"not an audio file", text, true, true, 0},
        {"missing file", dir.File("missing.wav"), true, true, 0},
        {"format refused", good, false, true, 0},
        {"device fails to play", good, true, false, 1},
    };
    for (const Case& c : cases) {
        // One device serves all the cases, so both flags and the play count are set again each
        // time; otherwise a refusal from one case would carry over into the next.
        device->supported = c.supported;
        device->playResult = c.playResult;
        log.plays = 0;
        const int before = PlaybackFailures();
        player->PlayFile(c.path);
        EXPECT_EQ(PlaybackFailures(), before + 1) << c.name;
        EXPECT_EQ(log.plays, c.plays) << c.name;
        EXPECT_FALSE(device->IsPlaying()) << c.name;
        log.played.reset();  // the chain and its filler thread go
    }
}

// No filler thread can be made: the file and the pad both fail at once with
// message 13 and the device is never started, rather than playing silence
// until somebody stops it.
TEST_F(Player, ARefusedFillerThreadFailsAtOnceWithMessage13) {
    const std::string path = dir.File("long.wav");
    ASSERT_TRUE(
        playertest::WriteAudioFile(path, false, 1, 1, 44100, playertest::Mono8BitSamples(44100)));
    std::vector<short> decoded;
    const std::string pad = dir.File("SMP0000L.KDD");
    ASSERT_TRUE(playertest::WritePad(pad, std::vector<short>(4000, 9), &decoded));

    kdtest::CRefusedThreads refuse;
    {
        GT::CScopedSystemCalls use(refuse);
        // The file and the pad take their turns under the same refusal, since each has its own
        // entry point into the player.
        for (const bool isPad : {false, true}) {
            SCOPED_TRACE(isPad ? "pad" : "file");
            const int before = PlaybackFailures();
            if (isPad)
                player->PlayPad({pad}, false, 4000);
            else
                player->PlayFile(path);
            EXPECT_EQ(refuse.sleeps.load(), 0) << "the failure waited";
            EXPECT_EQ(PlaybackFailures(), before + 1);
            EXPECT_EQ(log.plays, 0);
            EXPECT_FALSE(player->GetDevice()->IsPlaying());
        }
    }
    // One refusal for the file and one for the pad: neither request tried a second time.
    EXPECT_EQ(refuse.refused.load(), 2);
    // Once threads can be made again, the same file plays.
    const int before = PlaybackFailures();
    player->PlayFile(path);
    EXPECT_EQ(PlaybackFailures(), before);
    EXPECT_EQ(log.plays, 1);
}

TEST_F(Player, RequestsWhilePlayingChangeNothing) {
    const std::string path = dir.File("a.wav");
    ASSERT_TRUE(
        playertest::WriteAudioFile(path, false, 1, 2, 44100, std::vector<unsigned char>(200, 1)));
    // Set directly, so the device looks busy although nothing has been played through it, and the
    // play count starts from zero.
    device->playing = true;
    const int before = PlaybackFailures();
    player->PlayFile(path);
    // The pad does not exist, so opening it would show message 13. The unchanged count proves that
    // the player looks at the device's state before it touches the files.
    player->PlayPad({dir.File("missing.kdd")}, false, -1);
    EXPECT_EQ(log.plays, 0);
    EXPECT_EQ(log.formatChecks, 0);
    EXPECT_EQ(PlaybackFailures(), before);
}

TEST_F(Player, StopShowsMessage13OnlyWhenTheDeviceFails) {
    const int before = PlaybackFailures();
    // Stopping an idle device that reports success is not a failure and stays silent.
    player->Stop();
    EXPECT_EQ(PlaybackFailures(), before);
    device->stopResult = false;
    player->Stop();
    EXPECT_EQ(PlaybackFailures(), before + 1);
}

TEST_F(Player, PlaysAFirstGenerationPad) {
    std::vector<short> samples;
    // The values lie between -10000 and 9999, so the pad holds samples of both signs: i = 0 gives
    // -10000 and i = 100 gives 1100.
    for (int i = 0; i < 200; ++i)
        samples.push_back(static_cast<short>((i * 311) % 20000 - 10000));
    std::vector<short> decoded;
    const std::string pad = dir.File("SMP0000L.KDD");
    ASSERT_TRUE(playertest::WritePad(pad, samples, &decoded));

    player->PlayPad({pad}, false, 200);
    ASSERT_EQ(log.plays, 1);
    EXPECT_EQ(log.formatChecks, 0) << "the device checks the format itself";
    EXPECT_EQ(log.played->GetAttribute().GetChannels(), 2);
    EXPECT_EQ(log.played->GetAttribute().GetSampleRate(), 44100.0);
    std::vector<short> expected;
    // The expected samples come from the decoded pad, not from the samples written, so the test
    // does not depend on the pad format keeping each value exactly.
    for (short v : decoded) {
        expected.push_back(v == -32768 ? -32767 : v);
        expected.push_back(v == -32768 ? -32767 : v);
    }
    EXPECT_EQ(PlayedSamples(), expected);

    // The recording device never finishes by itself. Without this line it would still count as
    // playing and the next request would be ignored.
    device->playing = false;
    log.played.reset();
    player->PlayPad({pad}, true, 200);
    ASSERT_EQ(log.plays, 2);
    const std::vector<short> lofi = PlayedSamples();
    // 200 mono frames in two channels make 400 values. Indexes 0 and 2 are then the left samples
    // of the first two frames, which the lo-fi setting must make equal.
    ASSERT_EQ(lofi.size(), 400u);
    EXPECT_EQ(lofi[2], lofi[0]) << "a lo-fi pad holds frames";

    device->playing = false;
    const int before = PlaybackFailures();
    // This pad was never written; the missing file must show the message once, just as a missing
    // audio file does.
    player->PlayPad({dir.File("SMP0001L.KDD")}, false, 200);
    EXPECT_EQ(PlaybackFailures(), before + 1);
}

class CObserver : public GT::IMvcObserver {
public:
    void Update(const boost::any& source, const boost::any& a, const boost::any& b) override {
        ++calls;
        // The cast throws unless the source holds exactly a KD::CPlayer pointer, so a notification
        // sent with any other type fails the test.
        player = boost::any_cast<KD::CPlayer*>(source);
        empty = a.empty() && b.empty();
    }
    int calls = 0;
    KD::CPlayer* player = nullptr;
    bool empty = false;
};

TEST_F(Player, ObserversHearThePlayerWhetherOrNotItPlays) {
    auto observer = boost::make_shared<CObserver>();
    player->AddObserver(observer);
    // Added twice on purpose: the single call expected below shows that a repeated observer is not
    // notified twice.
    player->AddObserver(observer);
    {
        // The test gives up its own pointer to this observer before notifying, so the notification
        // has to cope with an observer whose owner has already let go.
        auto gone = boost::make_shared<CObserver>();
        player->AddObserver(gone);
    }
    player->NotifyObservers();
    EXPECT_EQ(observer->calls, 1);
    EXPECT_EQ(observer->player, player.get());
    EXPECT_TRUE(observer->empty);
}

TEST_F(Player, LetsGoOfTheDeviceBeforeTheFacade) {
    // Destroying the player must release the facade as well. The device's destructor has by then
    // noted in the log whether the facade went first.
    player.reset();
    EXPECT_FALSE(facadeAlive);
    EXPECT_FALSE(log.destroyedAfterFacade);
}

TEST_F(Player, ChangingTheDeviceStopsPlaybackFirst) {
    device->playing = true;
    // These locals are destroyed before the fixture's player, unlike the fixture's own log.
    CDeviceLog other;
    bool otherAlive = false;
    player->SetDevice(boost::make_shared<CRecordingFacade>(&other, &otherAlive, "Headphones"));
    // The stop is recorded in the first log, so it reached the old device. After the change the
    // fixture's device and facade pointers may refer to destroyed objects and must not be used.
    EXPECT_EQ(log.stops, 1);
    EXPECT_EQ(player->GetDevice()->GetName(), "Headphones");
    // The new facade records into this test's locals: release it while they live.
    player.reset();
}

TEST(PlayerWithoutAudio, EveryPlayShowsMessage13AndNothingBreaks) {
    playertest::Messages();
    playertest::CTempDir dir;
    const std::string path = dir.File("a.wav");
    ASSERT_TRUE(
        playertest::WriteAudioFile(path, false, 1, 2, 44100, std::vector<unsigned char>(200, 1)));
    for (const boost::shared_ptr<SL::IAudioDeviceFacade>& facade :
         {boost::shared_ptr<SL::IAudioDeviceFacade>(),
          boost::shared_ptr<SL::IAudioDeviceFacade>()}) {
        KD::CPlayer player(facade);
        // Even with a null facade the player has to supply a device object, so callers can use
        // GetDevice without a check of their own.
        ASSERT_TRUE(player.GetDevice());
        const int before = PlaybackFailures();
        player.PlayFile(path);
        EXPECT_EQ(PlaybackFailures(), before + 1);
        EXPECT_FALSE(player.GetDevice()->IsPlaying());
        // Stopping after a failed play adds no second message.
        player.Stop();
        EXPECT_EQ(PlaybackFailures(), before + 1);
    }
}

TEST(PlayerWithoutAudio, NoDefaultDeviceStillGivesADevice) {
    playertest::Messages();
    CDeviceLog log;
    bool alive = false;
    auto facade = boost::make_shared<CRecordingFacade>(&log, &alive, "");
    // Declared last so that it is destroyed first, while the log and the flag written by the fake
    // device and facade are still there.
    KD::CPlayer player(facade);
    EXPECT_EQ(facade->lastName, "");
    EXPECT_TRUE(player.GetDevice());
}

}  // namespace
