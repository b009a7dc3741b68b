// The audio facade and the output device over a scripted PortAudio: name
// rules, format checks and the format map, the stream's life from open to
// close, failures at each step, and the exact zero tail of the last block.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sound/model/Logger.h"
#include "sound/streams/AudioDeviceFacade.h"
#include "sound/streams/AudioOutputDevice.h"
#include "sound/streams/RingDecorator.h"
#include "sound/streams/tests/audio_fake_portaudio.h"
#include "sound/streams/tests/ring_support.h"
#include "toolkit/tests/support/test_support.h"

namespace {

using ringtest::CVectorSource;

class CRecordingPrinter : public SL::CGeneralStringBuffer::IPrinter {
public:
    void Print(const std::string& text) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

CRecordingPrinter& Printer() {
    // The initialiser runs at the first call only, so the printer is pushed once per process, and
    // only text logged after that call is recorded. The tests share it, hence the clear before
    // use.
    static boost::shared_ptr<CRecordingPrinter> printer = [] {
        auto p = boost::make_shared<CRecordingPrinter>();
        SL::PushLogger(p);
        return p;
    }();
    return *printer;
}

// Polls done about once a millisecond and gives up with false after kHangGuard, so a stream that
// hangs fails its test instead of blocking the run. done is asked at least once, and the steady
// clock keeps the limit independent of changes to the system time.
bool WaitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kdtest::kHangGuard;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Counts from 1, so no sample is 0 and sound can be told from zero fill: Ramp(4) is 1, 2, 3, 4.
// The values stay exact as long as n fits a short; the longest ramp here is 2000.
std::vector<short> Ramp(int n) {
    std::vector<short> v;
    for (int i = 0; i < n; ++i)
        v.push_back(static_cast<short>(1 + i));
    return v;
}

// Reads captured bytes as shorts in host order. memcpy makes no alignment demand on the byte
// vector; an odd last byte would be dropped.
std::vector<short> AsShorts(const std::vector<unsigned char>& bytes) {
    std::vector<short> v(bytes.size() / 2);
    std::memcpy(v.data(), bytes.data(), v.size() * 2);
    return v;
}

SL::CSampleAttribute Attribute(SL::BitDepthCode code, int channels, double rate = 44100.0) {
    return SL::CSampleAttribute(SL::CBitDepth(code), rate, channels, 1);
}

// The fake is reached through free functions and so shared by the tests. Starting each one from
// the default script keeps a failure scripted in one test out of the next.
class AudioFake : public testing::Test {
protected:
    void SetUp() override { fakepa::Reset(fakepa::DefaultScript()); }
};

// ---------------------------------------------------------------------------
// Facade

TEST_F(AudioFake, FailedInitialisationThrowsWithPortAudiosText) {
    fakepa::Script().initialize = paInsufficientMemory;
    try {
        SL::CPaAudioDeviceFacade facade;
        FAIL() << "no exception";
    } catch (const SL::CPaAudioDeviceFacade::CError& error) {
        EXPECT_EQ(std::string(error.what()), Pa_GetErrorText(paInsufficientMemory));
        EXPECT_EQ(error.GetCode(), paInsufficientMemory);
    }
    // PortAudio wants Pa_Terminate only for a Pa_Initialize that succeeded, so a constructor that
    // throws must not call it.
    EXPECT_EQ(fakepa::Count("terminate"), 0);
}

TEST_F(AudioFake, FailedInitialisationIsReportedAndLeavesAFacadeWithoutDevices) {
    Printer().lines.clear();
    fakepa::Script().initialize = paInsufficientMemory;
    {
        auto facade = SL::CreatePaAudioDeviceFacade();
        // Where the constructor throws, the factory logs the text and still returns an object. The
        // lines that follow check that it works as an empty facade: no devices, a default device
        // that refuses to play, and a Stop that succeeds with nothing to stop.
        ASSERT_TRUE(facade);
        EXPECT_FALSE(facade->IsInitialized());
        ASSERT_EQ(Printer().lines.size(), 1u);
        EXPECT_NE(Printer().lines[0].find(Pa_GetErrorText(paInsufficientMemory)),
                  std::string::npos);
        EXPECT_EQ(facade->GetOutputDeviceCount(), 0);
        EXPECT_EQ(facade->GetDefaultOutputDeviceName(), "");
        auto device = facade->CreateDefaultOutputDevice();
        ASSERT_TRUE(device);
        auto source = boost::make_shared<CVectorSource<SL::INTEGER16>>(Ramp(8), 2);
        EXPECT_FALSE(device->Play(source));
        EXPECT_TRUE(device->Stop());
    }
    // Counted outside the block, so that whatever the destructors of the device and the facade
    // call is included.
    EXPECT_EQ(fakepa::Count("terminate"), 0);
    EXPECT_EQ(fakepa::Count("open"), 0);
}

TEST_F(AudioFake, HostApiNamesFollowTheNameRules) {
    fakepa::CScript script = fakepa::DefaultScript();
    script.hostApis.push_back({"Work in progress", paInDevelopment, -1, -1});
    fakepa::Reset(script);
    SL::CPaAudioDeviceFacade facade;
    EXPECT_EQ(facade.GetSelectedHostApi(), "ALSA");
    EXPECT_EQ(facade.GetHostApiName(paALSA), "ALSA");
    EXPECT_EQ(facade.GetHostApiName(paDirectSound), "") << "no such host API here";
    EXPECT_EQ(facade.GetHostApiName(paInDevelopment), "")
        << "an API in development reads as unnamed";
    EXPECT_FALSE(facade.SelectHostApi("Work in progress"));
    // A prefix of ALSA is not enough: names are compared whole, and the failed calls leave the
    // selection as it was.
    EXPECT_FALSE(facade.SelectHostApi("ALS"));
    EXPECT_EQ(facade.GetSelectedHostApi(), "ALSA");
    // The API in development reads as unnamed, so the empty name matches it, and as it owns no
    // device the count falls to 0.
    EXPECT_TRUE(facade.SelectHostApi(""));
    EXPECT_EQ(facade.GetOutputDeviceCount(), 0);
    EXPECT_TRUE(facade.SelectHostApi("ALSA"));

    fakepa::Reset(fakepa::DefaultScript());
    SL::CPaAudioDeviceFacade plain;
    EXPECT_FALSE(plain.SelectHostApi(""))
        << "without an API in development the empty name matches nothing";
    EXPECT_EQ(plain.GetSelectedHostApi(), "ALSA");
}

TEST_F(AudioFake, DeviceListsBelongToTheSelectedHostApi) {
    fakepa::CScript script = fakepa::DefaultScript();
    script.hostApis.push_back({"OSS", paOSS, 3, -1});
    script.hostApis[0].defaultInputDevice = 1;
    // Each entry is a name, the index of its host API, the output channels and the input channels.
    // The place in the list is the device index, so the two Speakers are 0 and 2, Mic is 1 and
    // Other is 3.
    script.devices = {
        {"Speakers", 0, 2, 0}, {"Mic", 0, 0, 2}, {"Speakers", 0, 8, 0}, {"Other", 1, 2, 0}};
    fakepa::Reset(script);
    SL::CPaAudioDeviceFacade facade;
    EXPECT_EQ(facade.GetOutputDeviceNames(), (std::vector<std::string>{"Speakers", "Speakers"}));
    EXPECT_EQ(facade.GetInputDeviceNames(), (std::vector<std::string>{"Mic"}));
    EXPECT_EQ(facade.GetOutputDeviceCount(), 2);
    EXPECT_EQ(facade.GetInputDeviceCount(), 1);
    EXPECT_EQ(facade.FindDevice("Speakers", true), 0) << "the lower index wins";
    EXPECT_EQ(facade.FindDevice("Other", true), -1) << "belongs to another host API";
    EXPECT_EQ(facade.FindDevice("Mic", true), -1);
    EXPECT_EQ(facade.FindDevice("Mic", false), 1);
    EXPECT_EQ(facade.GetDefaultOutputDeviceName(), "Speakers");
    EXPECT_EQ(facade.GetDefaultInputDeviceName(), "Mic");
    EXPECT_FALSE(facade.CreateInputDevice("Mic"));
    // Selecting OSS, host API 1, switches the defaults to its own: output device 3 is Other, and
    // input device -1 reads as an empty name.
    ASSERT_TRUE(facade.SelectHostApi("OSS"));
    EXPECT_EQ(facade.GetDefaultOutputDeviceName(), "Other");
    EXPECT_EQ(facade.GetDefaultInputDeviceName(), "");
}

TEST_F(AudioFake, FormatChecks) {
    fakepa::CScript script = fakepa::DefaultScript();
    script.devices.push_back({"Mono", 0, 1, 0});
    fakepa::Reset(script);
    SL::CPaAudioDeviceFacade facade;

    EXPECT_TRUE(facade.IsOutputFormatSupported("Speakers", Attribute(SL::FLOAT64, 2)));
    EXPECT_EQ(fakepa::Record().lastChecked.sampleFormat, paFloat32)
        << "64-bit floats are asked as 32-bit";
    EXPECT_EQ(fakepa::Record().lastChecked.suggestedLatency, 0.0);
    EXPECT_EQ(fakepa::Record().lastChecked.channelCount, 2);

    // Calls so far; the two refusals must leave this number alone. Mono has one output channel for
    // the two asked, and Nobody is not in the list.
    const int asked = fakepa::Count("isFormatSupported");
    EXPECT_FALSE(facade.IsOutputFormatSupported("Mono", Attribute(SL::INTEGER16, 2)));
    EXPECT_FALSE(facade.IsOutputFormatSupported("Nobody", Attribute(SL::INTEGER16, 2)));
    EXPECT_EQ(fakepa::Count("isFormatSupported"), asked) << "refused without asking PortAudio";

    fakepa::Script().formatSupported = paInvalidSampleRate;
    EXPECT_FALSE(facade.IsOutputFormatSupported("Speakers", Attribute(SL::INTEGER16, 2, 3.0)));

    // An unknown name still yields a device that keeps the name; the refusal comes later, when a
    // format is checked.
    auto device = facade.CreateOutputDevice("Nobody");
    ASSERT_TRUE(device);
    EXPECT_EQ(device->GetName(), "Nobody");
    EXPECT_FALSE(device->IsFormatSupported(Attribute(SL::INTEGER16, 2)));
}

// Needs no fake, as the map is a plain function. FLOAT64 narrows to paFloat32, and COMPLEX32 and
// BIT_DEPTH_NONE fall back to paInt16.
TEST(AudioFormatMap, SampleFormatsToPortAudio) {
    const std::pair<SL::BitDepthCode, PaSampleFormat> rows[] = {
        {SL::INTEGER8S, paInt8},  {SL::INTEGER8, paUInt8},  {SL::INTEGER16, paInt16},
        {SL::INTEGER24, paInt24}, {SL::INTEGER32, paInt32}, {SL::FLOAT32, paFloat32},
        {SL::FLOAT64, paFloat32}, {SL::COMPLEX32, paInt16}, {SL::BIT_DEPTH_NONE, paInt16},
    };
    for (const auto& row : rows)
        EXPECT_EQ(SL::ToPaSampleFormat(SL::CBitDepth(row.first)), row.second) << row.first;
}

TEST_F(AudioFake, ReinitialiseReportsEachFailure) {
    // One facade goes through all three attempts, with at most one failure in force at a time. A
    // failed attempt must also leave it able to recover: the last one succeeds and ALSA is
    // selected.
    SL::CPaAudioDeviceFacade facade;
    fakepa::Script().terminate = paInternalError;
    EXPECT_FALSE(facade.Reinitialize());
    fakepa::Script().terminate = paNoError;
    fakepa::Script().initialize = paInternalError;
    EXPECT_FALSE(facade.Reinitialize());
    fakepa::Script().initialize = paNoError;
    EXPECT_TRUE(facade.Reinitialize());
    EXPECT_EQ(facade.GetSelectedHostApi(), "ALSA");
}

// ---------------------------------------------------------------------------
// Output device

class AudioFakeDevice : public AudioFake {
protected:
    void SetUp() override {
        AudioFake::SetUp();
        facade.reset(new SL::CPaAudioDeviceFacade());
        device = facade->CreateDefaultOutputDevice();
    }
    void TearDown() override {
        // The device goes before the facade it came from: dropping it closes a stream that may
        // still be open.
        device.reset();
        facade.reset();
    }
    std::unique_ptr<SL::CPaAudioDeviceFacade> facade;
    std::unique_ptr<SL::IAudioOutDevice> device;
};

// 100 stereo frames in blocks of 64: the second block ends with exactly 28
// zero frames and completes the stream.
TEST_F(AudioFakeDevice, CompletesWithTheExactZeroTail) {
    // 200 samples in 2 channels are 100 frames: the first block takes 64, the second 36 and 28
    // frames of zeros. The expected data is therefore 2 * 64 * 2 = 256 samples, of which the last
    // 56 are 0.
    auto source = boost::make_shared<CVectorSource<SL::INTEGER16>>(Ramp(200), 2);
    ASSERT_TRUE(device->Play(source));
    ASSERT_TRUE(WaitUntil([&] { return !device->IsPlaying(); }))
        << "the stream never completed by itself";
    const fakepa::CRecord record = fakepa::Record();
    EXPECT_EQ(record.callbacks, 2);
    std::vector<short> expected = Ramp(200);
    expected.resize(256, 0);
    EXPECT_EQ(AsShorts(record.captured), expected);
    EXPECT_EQ(fakepa::Count("complete"), 1);
    EXPECT_EQ(record.lastOpened.channelCount, 2);
    EXPECT_EQ(record.lastOpened.suggestedLatency, 0.009);
    EXPECT_EQ(record.lastOpenedRate, 44100.0);

    auto* base = dynamic_cast<SL::CAudioDeviceBase*>(device.get());
    ASSERT_NE(base, nullptr);
    ASSERT_TRUE(base->GetTransaction()) << "a completed playback stays until stopped";
    EXPECT_TRUE(base->GetTransaction()->IsFinished());
    // The cast to CTransaction comes before the one to void*, since a pointer to another base of
    // the same object may hold a different address.
    EXPECT_EQ(record.lastUserData,
              static_cast<void*>(dynamic_cast<SL::CPaAudioDeviceBase::CTransaction*>(
                  base->GetTransaction().get())))
        << "the callback's user data is the transaction";

    EXPECT_TRUE(device->Stop());
    EXPECT_FALSE(base->GetTransaction());
    EXPECT_EQ(source.use_count(), 1);
    const int calls = static_cast<int>(fakepa::Record().calls.size());
    EXPECT_TRUE(device->Stop());
    EXPECT_EQ(static_cast<int>(fakepa::Record().calls.size()), calls)
        << "a second Stop touches nothing";
    EXPECT_EQ(fakepa::Record().openStreams, 0);
}

// Plays one stereo frame per format and compares the bytes the fake received. The expected bytes
// are little-endian, so the test needs such a host: -2 in 24 bits is FE FF FF and 0x010203 is 03
// 02 01. FLOAT64 has no row because Play refuses it.
TEST_F(AudioFakeDevice, OpensEachFormatAsItsPortAudioFormat) {
    struct Row {
        boost::shared_ptr<SL::IInputSampleIterator> source;
        PaSampleFormat format;
        std::vector<unsigned char> firstBytes;
    };
    const Row rows[] = {
        {boost::make_shared<CVectorSource<SL::INTEGER8S>>(std::vector<signed char>{-2, 3}, 2),
         paInt8,
         {0xFE, 0x03}},
        {boost::make_shared<CVectorSource<SL::INTEGER8>>(std::vector<unsigned char>{200, 1}, 2),
         paUInt8,
         {200, 1}},
        {boost::make_shared<CVectorSource<SL::INTEGER16>>(std::vector<short>{-2, 0x0102}, 2),
         paInt16,
         {0xFE, 0xFF, 0x02, 0x01}},
        {boost::make_shared<CVectorSource<SL::INTEGER24>>(std::vector<std::int32_t>{-2, 0x010203},
                                                          2),
         paInt24,
         {0xFE, 0xFF, 0xFF, 0x03, 0x02, 0x01}},
        {boost::make_shared<CVectorSource<SL::INTEGER32>>(std::vector<std::int32_t>{-2, 0x01020304},
                                                          2),
         paInt32,
         {0xFE, 0xFF, 0xFF, 0xFF, 0x04, 0x03, 0x02, 0x01}},
        {boost::make_shared<CVectorSource<SL::FLOAT32>>(std::vector<float>{1.0f, -2.0f}, 2),
         paFloat32,
         {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0}},
    };
    for (const Row& row : rows) {
        fakepa::Reset(fakepa::DefaultScript());
        ASSERT_TRUE(device->Play(row.source)) << row.format;
        ASSERT_TRUE(WaitUntil([&] { return !device->IsPlaying(); }));
        device->Stop();
        const fakepa::CRecord record = fakepa::Record();
        EXPECT_EQ(record.lastOpened.sampleFormat, row.format);
        // firstBytes holds one frame of two samples, so half its size is the sample width. For
        // INTEGER24 that gives 64 * 2 * 6 / 2 = 384 bytes.
        ASSERT_EQ(record.captured.size(), 64u * 2u * row.firstBytes.size() / 2u) << row.format;
        EXPECT_TRUE(
            std::equal(row.firstBytes.begin(), row.firstBytes.end(), record.captured.begin()))
            << row.format;
        EXPECT_TRUE(std::all_of(record.captured.begin() + static_cast<long>(row.firstBytes.size()),
                                record.captured.end(), [](unsigned char b) { return b == 0; }))
            << row.format;
    }
}

// Play is stricter than the facade's format check: 64-bit floats pass there as paFloat32 but are
// refused here. The record is not reset between rows, so the count of opens has to stay 0 across
// all of them.
TEST_F(AudioFakeDevice, RefusesWhatItCannotPlayWithoutOpeningAStream) {
    struct Row {
        const char* name;
        boost::shared_ptr<SL::IInputSampleIterator> source;
    };
    const Row rows[] = {
        {"no source", boost::shared_ptr<SL::IInputSampleIterator>()},
        {"64-bit floats",
         boost::make_shared<CVectorSource<SL::FLOAT64>>(std::vector<double>{0.5, 0.5}, 2)},
        {"six channels on a stereo device",
         boost::make_shared<CVectorSource<SL::INTEGER16>>(Ramp(12), 6)},
    };
    for (const Row& row : rows) {
        EXPECT_FALSE(device->Play(row.source)) << row.name;
        EXPECT_EQ(fakepa::Count("open"), 0) << row.name;
        EXPECT_FALSE(device->IsPlaying()) << row.name;
    }
}

TEST_F(AudioFakeDevice, FailuresAtEachStepLeaveNoPlayback) {
    struct Row {
        const char* name;
        void (*script)(fakepa::CScript&);
        int opens, starts, closes;
    };
    // The three numbers are the opens, starts and closes expected. A failed open leaves nothing to
    // close, a failed start leaves an open stream that must be closed, and a device that has
    // vanished from the list is noticed before any open.
    const Row rows[] = {
        {"open fails", [](fakepa::CScript& s) { s.open = paDeviceUnavailable; }, 1, 0, 0},
        {"start fails", [](fakepa::CScript& s) { s.start = paInternalError; }, 1, 1, 1},
        {"device gone before the open", [](fakepa::CScript& s) { s.devices.clear(); }, 0, 0, 0},
    };
    for (const Row& row : rows) {
        fakepa::CScript script = fakepa::DefaultScript();
        row.script(script);
        fakepa::Reset(script);
        auto source = boost::make_shared<CVectorSource<SL::INTEGER16>>(Ramp(8), 2);
        EXPECT_FALSE(device->Play(source)) << row.name;
        EXPECT_EQ(source.use_count(), 1) << row.name;
        EXPECT_EQ(fakepa::Count("open"), row.opens) << row.name;
        EXPECT_EQ(fakepa::Count("start"), row.starts) << row.name;
        EXPECT_EQ(fakepa::Count("close"), row.closes) << row.name;
        EXPECT_EQ(fakepa::Record().openStreams, 0) << row.name;
        EXPECT_FALSE(device->IsPlaying()) << row.name;
        EXPECT_TRUE(device->Stop()) << row.name;
    }
}

TEST_F(AudioFakeDevice, StopDuringPlaybackEndsItEvenWhenAbortFails) {
    fakepa::Script().abort = paInternalError;
    // 1000000 frames are 15625 blocks of 64, enough to keep the stream running until Stop is
    // called.
    auto source =
        boost::make_shared<CVectorSource<SL::INTEGER16>>(std::vector<short>(2 * 1000000, 5), 2);
    ASSERT_TRUE(device->Play(source));
    EXPECT_TRUE(device->IsPlaying());
    EXPECT_FALSE(device->Play(boost::make_shared<CVectorSource<SL::INTEGER16>>(Ramp(8), 2)))
        << "a running playback is not replaced";
    ASSERT_TRUE(WaitUntil([] { return fakepa::Record().callbacks >= 3; }));
    // False reports the abort's error, yet the stream is closed all the same, the source released
    // and no callback left running.
    EXPECT_FALSE(device->Stop()) << "the refused abort is reported";
    EXPECT_FALSE(device->IsPlaying());
    EXPECT_EQ(fakepa::RunningStreams(), 0) << "a callback still runs after the stop";
    EXPECT_EQ(fakepa::Count("close"), 1);
    EXPECT_EQ(source.use_count(), 1);
    const std::int64_t stoppedAt = device->GetPosition();
    EXPECT_GT(stoppedAt, 0) << "the position at the stop is kept";
    EXPECT_TRUE(device->Stop()) << "a stopped device has nothing to abort";
    EXPECT_EQ(device->GetPosition(), stoppedAt);
}

TEST_F(AudioFakeDevice, AFinishedPlaybackIsClosedBeforeTheNextStreamOpens) {
    EXPECT_EQ(device->GetPosition(), 0);
    // 5 frames fill part of a single block. No Stop follows, so the finished playback is still
    // held when the second Play arrives, which has to close it.
    ASSERT_TRUE(device->Play(boost::make_shared<CVectorSource<SL::INTEGER16>>(Ramp(10), 2)));
    ASSERT_TRUE(WaitUntil([&] { return !device->IsPlaying(); }));
    ASSERT_TRUE(device->Play(boost::make_shared<CVectorSource<SL::INTEGER16>>(Ramp(10), 2)));
    ASSERT_TRUE(WaitUntil([&] { return !device->IsPlaying(); }));
    const std::vector<std::string> calls = fakepa::Record().calls;
    const auto firstClose = std::find(calls.begin(), calls.end(), "close");
    // Searches on from just after the first open, which gives the second; the order of the two
    // positions is the order of the calls.
    const auto secondOpen =
        std::find(std::find(calls.begin(), calls.end(), "open") + 1, calls.end(), "open");
    ASSERT_NE(firstClose, calls.end());
    ASSERT_NE(secondOpen, calls.end());
    EXPECT_LT(firstClose - calls.begin(), secondOpen - calls.begin());
}

TEST_F(AudioFakeDevice, DestroyingTheDeviceStopsPlaybackFirst) {
    auto source =
        boost::make_shared<CVectorSource<SL::INTEGER16>>(std::vector<short>(2 * 1000000, 5), 2);
    ASSERT_TRUE(device->Play(source));
    ASSERT_TRUE(WaitUntil([] { return fakepa::Record().callbacks >= 2; }));
    device.reset();
    EXPECT_EQ(fakepa::Count("abort"), 1);
    EXPECT_EQ(fakepa::Count("close"), 1);
    EXPECT_EQ(source.use_count(), 1);
    EXPECT_EQ(fakepa::RunningStreams(), 0) << "a callback still runs after the device is gone";
}

// Counts output events whose buffer holds 64 frames. The count is atomic because events come on
// the audio thread while the test thread reads it.
class CCountingListener : public SL::IAudioDeviceEventListener {
public:
    void OnAudioDeviceEvent(const SL::CAudioDeviceEvent& event) override {
        if (event.GetKind() == SL::CAudioDeviceEvent::OUTPUT_BLOCK &&
            event.GetBuffer() != nullptr && event.GetBuffer()->GetAttribute().GetFrames() == 64)
            ++blocks;
    }
    std::atomic<int> blocks{0};
};

TEST_F(AudioFakeDevice, ListenersHearEveryOutputBlock) {
    auto listener = boost::make_shared<CCountingListener>();
    device->AddListener(listener);
    // The second registration adds nothing: 150 frames make blocks of 64, 64 and 22, and the count
    // is 3, not 6. The last block counts because its buffer spans 64 frames, zeros included.
    device->AddListener(listener);
    ASSERT_TRUE(device->Play(boost::make_shared<CVectorSource<SL::INTEGER16>>(Ramp(2 * 150), 2)));
    ASSERT_TRUE(WaitUntil([&] { return !device->IsPlaying(); }));
    EXPECT_EQ(listener->blocks.load(), 3);
}

// The owner lets go of its listener while the callback is inside it: the
// listener lives on until the playback is dropped and is destroyed on the
// thread that drops it, never on the audio thread (whose last reference would
// free memory there).
TEST_F(AudioFakeDevice, AListenerReleasedDuringPlaybackIsDestroyedOffTheAudioThread) {
    struct CHeldListener : SL::IAudioDeviceEventListener {
        std::atomic<bool> inside{false};
        std::atomic<bool> released{false};
        std::atomic<bool>* destroyedOnCaller = nullptr;
        std::thread::id caller;
        ~CHeldListener() override { *destroyedOnCaller = std::this_thread::get_id() == caller; }
        void OnAudioDeviceEvent(const SL::CAudioDeviceEvent&) override {
            // Only the first event waits; later ones return at once, so the remaining blocks play
            // on.
            if (inside.exchange(true))
                return;
            // Held here until the owner has let go.
            WaitUntil([this] { return released.load(); });
        }
    };
    std::atomic<bool> destroyedOnCaller{false};
    auto listener = boost::make_shared<CHeldListener>();
    listener->destroyedOnCaller = &destroyedOnCaller;
    listener->caller = std::this_thread::get_id();
    // A plain pointer, as a second shared_ptr would keep the listener alive. It stays usable after
    // the reset, because the callback is held inside the listener and the playback owns a
    // reference.
    CHeldListener* raw = listener.get();
    device->AddListener(listener);
    ASSERT_TRUE(device->Play(boost::make_shared<CVectorSource<SL::INTEGER16>>(Ramp(2 * 640), 2)));
    ASSERT_TRUE(WaitUntil([raw] { return raw->inside.load(); }));
    listener.reset();
    raw->released = true;
    ASSERT_TRUE(WaitUntil([&] { return !device->IsPlaying(); }));
    EXPECT_TRUE(device->Stop());
    device.reset();  // drops the finished playback, if Stop has not
    EXPECT_TRUE(destroyedOnCaller.load());
}

// A ring whose filler falls behind stands empty before its source has ended:
// the device plays silence meanwhile and goes on with the source once the
// filler catches up; the stream completes only after the last frame.
TEST_F(AudioFakeDevice, AStarvedRingPlaysSilenceAndEndsOnlyAfterTheLastFrame) {
    const std::vector<short> samples = Ramp(2 * 1000);
    // At 1000 frames a second the ring's 0.128 seconds are 128 frames, two blocks of the device;
    // the source has 1000 frames.
    auto source = boost::make_shared<CVectorSource<SL::INTEGER16>>(samples, 2, 1000.0);
    std::mutex gate;
    // Declared before the lock: a failed assertion opens the gate before the
    // ring's filler thread, which may wait at it, is joined.
    boost::shared_ptr<SL::CSampleIteratorRingBufferingDecorator<SL::INTEGER16>> ring;
    std::unique_lock<std::mutex> closed(gate);
    const std::thread::id builder = std::this_thread::get_id();
    source->SetHook([&](std::size_t) {
        // The thread that builds the ring already holds the gate, so it must pass when it reads
        // from the source; locking a std::mutex again on the same thread is undefined behaviour.
        if (std::this_thread::get_id() != builder)
            std::lock_guard<std::mutex> wait(gate);
    });
    // 128 frames of ring: two blocks of sound, then the filler is held.
    ring = boost::make_shared<SL::CSampleIteratorRingBufferingDecorator<SL::INTEGER16>>(source,
                                                                                        0.128, 0);
    ASSERT_TRUE(device->Play(ring));
    // 20 blocks with sound for only two of them leave at least 18 blocks of silence, the 18 * 64 =
    // 1152 frames required at the end.
    ASSERT_TRUE(WaitUntil([] { return fakepa::Record().callbacks >= 20; }));
    ASSERT_TRUE(device->IsPlaying()) << "a starved ring ended the stream";
    closed.unlock();
    ASSERT_TRUE(WaitUntil([&] { return !device->IsPlaying(); })) << "the stream never completed";
    const std::vector<short> captured = AsShorts(fakepa::Record().captured);
    std::vector<short> sound;
    long silentFrames = 0;
    for (std::size_t k = 0; k + 1 < captured.size(); k += 2) {
        // A frame counts as silence only when both samples are 0, which no source frame is, as
        // Ramp starts at 1. A frame with a single 0 is kept and breaks the comparison, so channels
        // out of step show up.
        if (captured[k] == 0 && captured[k + 1] == 0) {
            ++silentFrames;
            continue;
        }
        sound.push_back(captured[k]);
        sound.push_back(captured[k + 1]);
    }
    EXPECT_EQ(sound, samples) << "every frame once, in order, both channels in step";
    EXPECT_GE(silentFrames, 18 * 64);
    EXPECT_EQ(fakepa::Count("complete"), 1);
    EXPECT_TRUE(device->Stop());
}

}  // namespace
