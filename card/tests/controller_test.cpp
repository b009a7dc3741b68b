// The card controller: recognising a card, selecting banks and pads,
// initialising a card, deleting a pad, reading wave headers, the retrying
// copy and the list of drives.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <boost/make_shared.hpp>

#include "card/interface/Messages.h"
#include "card/operations/Controller.h"
#include "card/operations/Drives.h"
#include "card/playback/Player.h"
#include "controller_support.h"
#include "sound/streams/AudioDeviceFacade.h"
#include "toolkit/Seams.h"
#include "toolkit/tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using kdtest::CCardTest;
using kdtest::ShownMessages;

using kdtest::WriteFile;

// The fixture adds two helpers to the shared card fixture: one puts a used pad on the card and
// loads it, the other gives the bytes of an untouched record for comparison with what the
// controller wrote.
class ControllerTest : public CCardTest {
protected:
    // A card whose pad A1 holds a (dummy) WAV file and a record saying so.
    void MakeCardWithPad() {
        MakeCard();
        // The record is changed in a copy and saved to disk, so the fixture's own model learns of
        // the pad only through SelectDrive below, the way the controller reads a card.
        KD::CModel withPad(model);
        KD::CPadRecord& record = withPad.records[0];
        record.endFrame = record.secondEndFrame = 44100;
        record.fileType = 2;
        record.flagA = 1;
        record.tempo = record.secondTempo = 1200;
        // An ASSERT in this helper returns from the helper alone; the calling test runs on, so a
        // failure here may be followed by others that merely result from it.
        ASSERT_TRUE(KD::SaveModel(withPad.GetInformationFilePath(), withPad));
        // The size is two bytes for each of the 44100 frames plus 512, but the content is filler
        // without a wave header. Tests may delete or compare this file, not decode it.
        WriteFile(SampleFolder() + "/A0000001.WAV", std::string(88712, 'x'));
        ASSERT_TRUE(controller->SelectDrive(card, 0, true));
        // Selecting must come after SelectDrive, which sets the pad back to -1.
        Select(0, 0);
        ClearShownMessages_();
    }
    void ClearShownMessages_() { kdtest::ClearShownMessages(); }

    // Gets the expected bytes from SaveModel itself: a fresh model is saved to a scratch file and
    // its first record, 32 bytes, is cut out. It uses EXPECT because gtest's ASSERT macros cannot
    // be used in a function that returns a value.
    std::string DefaultRecord() {
        KD::CModel fresh(KD::kCardKd770mx);
        const std::string path = root + "/default.bin";
        EXPECT_TRUE(KD::SaveModel(path, fresh));
        return kdtest::ReadFile(path).substr(0, 32);
    }
};

TEST_F(ControllerTest, SelectDriveReadsTheCardAndKeepsOnlyBanksOfTheCard) {
    MakeCard();
    struct Case {
        int bank, expected;
    };
    // Banks run from 0 to 9, so 9 is the last one kept, and 10, 12 and -1 all fall back to bank 0
    // while the call still succeeds.
    for (const Case& c : {Case{3, 3}, Case{9, 9}, Case{10, 0}, Case{12, 0}, Case{-1, 0}}) {
        SCOPED_TRACE(c.bank);
        view.calls.clear();
        // A pad is set beforehand so that the reset to -1 shows; the recorded calls are cleared
        // for the same reason, or the second case would see the refreshes of the first as well.
        model.padId = 4;
        EXPECT_TRUE(controller->SelectDrive(card, c.bank, true));
        EXPECT_EQ(model.volumeName, card);
        EXPECT_EQ(model.bankId, c.expected);
        EXPECT_EQ(model.padId, -1);
        EXPECT_EQ(view.Joined(), "Banks Pads Import Reserved Delete");
    }
    EXPECT_TRUE(ShownMessages().empty());
}

TEST_F(ControllerTest, SelectDriveWithoutACardEmptiesTheModel) {
    MakeCard();
    const fs::path empty = root + "/nothing";
    fs::create_directories(empty);
    struct Case {
        std::string path;
        bool report;
        std::vector<int> messages;
    };
    const Case cases[] = {
        {empty.string(), false, {}},
        {empty.string(), true, {KD::MSG_NOT_KD770MX}},
        {"", true, {KD::MSG_NOT_KD770MX}},  // the first start: no drive saved yet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + (c.report ? " report" : ""));
        // Loads the real card before each case, so that the checks below prove the failed
        // selection emptied a filled model and not one that was empty from the start.
        ASSERT_TRUE(controller->SelectDrive(card, 2, false));
        model.padId = 1;
        view.calls.clear();
        kdtest::ClearShownMessages();
        EXPECT_FALSE(controller->SelectDrive(c.path, 2, c.report));
        // A failure is silent unless the caller asks for a report; the model is emptied and the
        // view refreshed either way.
        EXPECT_EQ(ShownMessages(), c.messages);
        EXPECT_EQ(model.bankId, -1);
        EXPECT_EQ(model.padId, -1);
        EXPECT_TRUE(model.volumeName.empty());
        EXPECT_EQ(model.records, KD::CModel(KD::kCardKd770mx).records);
        EXPECT_EQ(view.Joined(), "Banks Pads Import Reserved Delete");
    }
    // A pad-information file of the wrong size is no card either.
    WriteFile(SampleFolder() + "/PAD_INFO.BIN", std::string(3839, '\0'));
    // One byte short: a pad-information file has 120 records of 32 bytes, 3840 in total, and 3839
    // is refused.
    EXPECT_FALSE(controller->SelectDrive(card, 0, false));
}

TEST_F(ControllerTest, BankAndPadSelection) {
    // No card: nothing is set, the view is refreshed all the same.
    EXPECT_FALSE(controller->SelectBank(2));
    EXPECT_FALSE(controller->SelectPad(2));
    EXPECT_EQ(model.bankId, -1);
    EXPECT_EQ(model.padId, -1);
    // Two refreshes in a row: SelectBank gives the five names starting with Banks, SelectPad the
    // four starting with Pads, as a pad change leaves the bank buttons as they are.
    EXPECT_EQ(view.Joined(), "Banks Pads Import Reserved Delete Pads Import Reserved Delete");

    MakeCard();
    EXPECT_TRUE(controller->SelectPad(3));
    EXPECT_EQ(view.Joined(), "Pads Import Reserved Delete");
    EXPECT_TRUE(controller->SelectBank(5));
    EXPECT_EQ(model.bankId, 5);
    EXPECT_EQ(model.padId, 3);  // the same pad position in the new bank

    // Indexes outside the card are refused and change nothing.
    for (int bank : {-1, 10, 1000})
        EXPECT_FALSE(controller->SelectBank(bank)) << bank;
    // A bank has pads 0 to 11, so 12 is the first index past the end.
    for (int pad : {-1, 12, 99})
        EXPECT_FALSE(controller->SelectPad(pad)) << pad;
    EXPECT_EQ(model.bankId, 5);
    EXPECT_EQ(model.padId, 3);
}

TEST_F(ControllerTest, InitialiseCardMakesBothFoldersAndDefaultRecords) {
    // A stale pad selection, which initialising has to clear.
    model.padId = 7;
    ASSERT_TRUE(controller->InitialiseCard(card));
    EXPECT_TRUE(fs::is_directory(card + "/TARVIK/KD-770MX/PTN"));
    const std::string info = kdtest::ReadFile(SampleFolder() + "/PAD_INFO.BIN");
    // Stops the test here on a wrong size, because substr below throws when its start lies past
    // the end of the string.
    ASSERT_EQ(info.size(), 3840u);
    const std::string record = DefaultRecord();
    // Checks each record by its offset: record i starts at byte i * 32, so the last one, 119,
    // starts at 3808 and ends at 3840.
    for (int i = 0; i < 120; ++i)
        EXPECT_EQ(info.substr(i * 32u, 32), record) << i;
    EXPECT_EQ(model.volumeName, card);
    EXPECT_EQ(model.bankId, 0);
    EXPECT_EQ(model.padId, -1);
    EXPECT_EQ(view.Joined(), "Banks Pads Import Reserved Delete");
    // Nothing but the two folders and the file.
    EXPECT_EQ(List(SampleFolder()), std::vector<std::string>{"PAD_INFO.BIN"});
    EXPECT_TRUE(List(card + "/TARVIK/KD-770MX/PTN").empty());
}

TEST_F(ControllerTest, InitialiseCardThatCannotBeMadeChangesNothing) {
    MakeCard();
    const KD::CModel before(model);
    // A file where the pattern folder should be.
    const std::string blocked = root + "/blocked";
    // Only the parent folder is made here; the plain file written next takes the name PTN, so that
    // folder cannot be created.
    fs::create_directories(blocked + "/TARVIK/KD-770MX");
    WriteFile(blocked + "/TARVIK/KD-770MX/PTN", "x");
    EXPECT_FALSE(controller->InitialiseCard(blocked));
    // The pad-information file must not appear when a folder fails, as a card with that file but
    // without its pattern folder would be half initialised.
    EXPECT_FALSE(fs::exists(blocked + "/TARVIK/KD-770MX/SMPL/PAD_INFO.BIN"));
    EXPECT_EQ(model.volumeName, before.volumeName);
    // Neither a refresh nor a message is expected: the caller learns of the failure from the
    // return value alone. The check also relies on MakeCard leaving no recorded view calls.
    EXPECT_TRUE(view.calls.empty());
    EXPECT_TRUE(ShownMessages().empty());
}

TEST_F(ControllerTest, DeletePadRemovesTheFileAndWritesTheDefaultRecord) {
    MakeCardWithPad();
    EXPECT_TRUE(controller->DeletePad(0));
    // The exact listing shows more than the missing sample: no temporary or set-aside file may
    // stay on the card either.
    EXPECT_EQ(List(SampleFolder()), std::vector<std::string>{"PAD_INFO.BIN"});
    // The record is compared twice, here as bytes on the card and next in the loaded model, since
    // the two could differ if only one were updated.
    EXPECT_EQ(Record(0), DefaultRecord());
    EXPECT_EQ(model.records[0], KD::CPadRecord());
    EXPECT_EQ(view.Joined(), "Pads Import Reserved Delete");
    EXPECT_TRUE(ShownMessages().empty());
    EXPECT_TRUE(List(localTemp).empty());

    // The file is gone already: still done, the record stays default.
    view.calls.clear();
    EXPECT_TRUE(controller->DeletePad(0));
    EXPECT_EQ(Record(0), DefaultRecord());
    EXPECT_EQ(view.Joined(), "Pads Import Reserved Delete");
}

TEST_F(ControllerTest, DeletePadThatFailsLeavesThePadAndItsRecord) {
    struct Case {
        const char* what;
        // Sets up one fault in the replaced system calls, so that each case breaks the deletion at
        // a different step.
        std::function<void(kdtest::CFaultyCalls&)> arm;
    };
    const Case cases[] = {
        {"write of the new pad-information file",
         [](kdtest::CFaultyCalls& c) {
             c.failWriteOf = "SMPL/___KD_TEMPORARY_SAMPLE_INFORMATION_FILE___";
             c.failWriteAt = 0;
         }},
        {"setting the sample aside",
         [](kdtest::CFaultyCalls& c) {
             c.failRenameTo = "___KD_TEMPORARY_OLD_SAMPLE";
         }},
        {"replacing the pad-information file",
         [](kdtest::CFaultyCalls& c) {
             c.failRenameTo = "PAD_INFO.BIN";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Builds the card and selection anew for each case and clears the messages, so that no
        // case depends on what the one before left.
        MakeCardWithPad();
        const auto before = Tree(card);
        const KD::CModel modelBefore(model);
        {
            // The inner block limits the fault to DeletePad; the checks after it read the card
            // with the normal calls. `calls` is declared before `use` and so outlives it.
            kdtest::CFaultyCalls calls;
            c.arm(calls);
            GT::CScopedSystemCalls use(calls);
            EXPECT_FALSE(controller->DeletePad(0));
        }
        EXPECT_EQ(ShownMessages(), std::vector<int>{KD::MSG_DELETE_FAILED});
        // The whole card must match the snapshot, whichever step failed. Anything done before the
        // fault, such as setting the sample aside or writing the new information file, therefore
        // has to be undone.
        EXPECT_EQ(Tree(card), before);
        EXPECT_EQ(model.records, modelBefore.records);
        // The view is refreshed after a failure too, with the same calls as after a success.
        EXPECT_EQ(view.Joined(), "Pads Import Reserved Delete");
        EXPECT_TRUE(List(localTemp).empty());
    }
}

TEST_F(ControllerTest, DeletePadWithoutASelectedBankFails) {
    EXPECT_FALSE(controller->DeletePad(0));
    EXPECT_EQ(ShownMessages(), std::vector<int>{KD::MSG_DELETE_FAILED});
    MakeCard();
    kdtest::ClearShownMessages();
    // Now there is a card, but pad 12 is one past the last pad; the message is the same as without
    // a card.
    EXPECT_FALSE(controller->DeletePad(12));
    EXPECT_EQ(ShownMessages(), std::vector<int>{KD::MSG_DELETE_FAILED});
}

TEST_F(ControllerTest, CopyWithRetryGivesUpAfter102Attempts) {
    const std::string source = root + "/source";
    WriteFile(source, "abc");
    // Only an error that can pass is worth waiting for; a full, read-only or
    // failing card, or a refusal, answers the same a second time.
    struct Case {
        int error;
        int attempts;
    };
    for (const Case& c : {Case{EBUSY, 102}, Case{EAGAIN, 102}, Case{EINTR, 102}, Case{ENOSPC, 1},
                          Case{EROFS, 1}, Case{EACCES, 1}, Case{EPERM, 1}, Case{EIO, 1}}) {
        SCOPED_TRACE(c.error);
        // A new object for each case, so the attempt count and the list of sleeps start from
        // nothing.
        kdtest::CFaultyCalls calls;
        calls.failOpenForWriting = root + "/target";
        calls.openError = c.error;
        {
            GT::CScopedSystemCalls use(calls);
            EXPECT_FALSE(KD::CopyFileWithRetry(source, root + "/target"));
        }
        EXPECT_EQ(calls.openForWritingAttempts, c.attempts);
        // There is one wait between two attempts and none after the last: 102 attempts give 101
        // entries of 200, a single attempt gives an empty list. The parentheses matter, as braces
        // would make a list of two numbers.
        EXPECT_EQ(calls.sleeps, std::vector<int>(static_cast<std::size_t>(c.attempts - 1), 200));
    }

    // A copy that works at once neither waits nor retries.
    kdtest::CFaultyCalls quiet;
    {
        GT::CScopedSystemCalls use(quiet);
        EXPECT_TRUE(KD::CopyFileWithRetry(source, root + "/target"));
    }
    EXPECT_TRUE(quiet.sleeps.empty());
    EXPECT_EQ(kdtest::ReadFile(root + "/target"), "abc");
}

TEST_F(ControllerTest, LoadWaveFileReadsTheHeaderOnly) {
    ASSERT_TRUE(MakeSine(Input("s.aif"), "aiff", 48000, 16, 2, 1000));
    ASSERT_TRUE(MakeSine(Input("m.wav"), "wavpcm", 22050, 8, 1, 777, "unsigned-integer"));
    WriteFile(Input("text.wav"), "this is not a wave file at all, only some text\n");
    // A RIFF WAVE header whose chunks end before any format.
    WriteFile(Input("half.wav"), std::string("RIFF\x10\x00\x00\x00WAVEfmt ", 16));

    // The fields after `format` are compared only when hasWave is true; the zeros in the other
    // rows are fillers.
    struct Case {
        std::string file;
        bool hasWave;
        // The format is reported apart from the wave: half.wav is recognised as WINWAVE by its
        // start although no wave can be loaded from it, while plain text and a missing file give
        // INVALID.
        SL::CWaveFileFormat format;
        int channels, frames;
        double rate;
        SL::BitDepthCode original;
    };
    const Case cases[] = {
        {"s.aif", true, SL::CWaveFileFormat::AIFF, 2, 1000, 48000.0, SL::INTEGER16},
        {"m.wav", true, SL::CWaveFileFormat::WINWAVE, 1, 777, 22050.0, SL::INTEGER8},
        {"text.wav", false, SL::CWaveFileFormat::INVALID, 0, 0, 0, 0},
        {"half.wav", false, SL::CWaveFileFormat::WINWAVE, 0, 0, 0, 0},
        {"missing.wav", false, SL::CWaveFileFormat::INVALID, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const KD::CLoadedWave loaded = KD::LoadWaveFile(Input(c.file));
        EXPECT_TRUE(loaded.fileFormat == c.format) << loaded.fileFormat.GetValue();
        // Has to be an ASSERT, because the lines below dereference the wave.
        ASSERT_EQ(static_cast<bool>(loaded.wave), c.hasWave);
        if (!c.hasWave)
            continue;
        EXPECT_EQ(static_cast<int>(loaded.wave->GetChannelsPtr()->size()), c.channels);
        EXPECT_EQ(loaded.wave->GetRange(), (SL::CLocationRange{0, c.frames}));
        EXPECT_EQ(loaded.wave->GetSampleRate(), c.rate);
        EXPECT_EQ(static_cast<SL::BitDepthCode>(loaded.wave->GetOriginalBitDepth().GetValue()),
                  c.original);
    }
}

// An output device that only counts Stop calls and answers as told.
class CCountingDevice : public SL::IAudioOutDevice {
public:
    // The counter belongs to the test and is reached by pointer, since the devices are made inside
    // the facade and the test never holds one. It must outlive the device.
    CCountingDevice(int* stops, bool answer) : m_stops(stops), m_answer(answer) {}
    std::string GetName() const override { return "counting"; }
    bool IsFormatSupported(const SL::CSampleAttribute&) const override { return false; }
    std::int64_t GetPosition() override { return 0; }
    void AddListener(const boost::shared_ptr<SL::IAudioDeviceEventListener>&) override {}
    boost::shared_ptr<SL::ASampleBufferFactory> GetBufferFactory() const override {
        return boost::shared_ptr<SL::ASampleBufferFactory>();
    }
    bool Play(boost::shared_ptr<SL::IInputSampleIterator>) override { return false; }
    // Stop calls are counted even though this answers false, so the tests below also show that
    // stopping does not depend on the device saying it is playing.
    bool IsPlaying() const override { return false; }
    bool Stop() override {
        // Counts before answering, so a refused stop is counted like one that works.
        ++*m_stops;
        return m_answer;
    }

private:
    int* m_stops;
    bool m_answer;
};

// Hands the counter and the answer on to each output device it makes, so stops add up in one place
// however many devices are created. There are no input devices, and the device name asked for is
// ignored.
class CCountingFacade : public SL::IAudioDeviceFacade {
public:
    CCountingFacade(int* stops, bool answer) : m_stops(stops), m_answer(answer) {}
    bool Reinitialize() override { return true; }
    int GetInputDeviceCount() const override { return 0; }
    int GetOutputDeviceCount() const override { return 1; }
    std::vector<std::string> GetInputDeviceNames() const override { return {}; }
    std::vector<std::string> GetOutputDeviceNames() const override { return {"counting"}; }
    std::string GetDefaultInputDeviceName() const override { return ""; }
    std::string GetDefaultOutputDeviceName() const override { return "counting"; }
    std::unique_ptr<SL::IAudioDevice> CreateInputDevice(const std::string&) override {
        return nullptr;
    }
    std::unique_ptr<SL::IAudioOutDevice> CreateOutputDevice(const std::string&) override {
        return std::unique_ptr<SL::IAudioOutDevice>(new CCountingDevice(m_stops, m_answer));
    }
    std::unique_ptr<SL::IAudioDevice> CreateDefaultInputDevice() override { return nullptr; }
    std::unique_ptr<SL::IAudioOutDevice> CreateDefaultOutputDevice() override {
        return CreateOutputDevice("");
    }
    bool IsInputFormatSupported(const std::string&, const SL::CSampleAttribute&) const override {
        return false;
    }
    bool IsOutputFormatSupported(const std::string&, const SL::CSampleAttribute&) const override {
        return false;
    }

private:
    int* m_stops;
    bool m_answer;
};

TEST_F(ControllerTest, EveryCardOperationStopsPlaybackFirstAndGoesOnWhenThatFails) {
    MakeCardWithPad();
    ASSERT_TRUE(MakeSine(Input("tone.wav"), "wavpcm", 44100, 16, 1, 4410));
    for (bool stopWorks : {true, false}) {
        SCOPED_TRACE(stopWorks);
        // Declared before the player so that the counter still exists when the player and its
        // device are destroyed.
        int stops = 0;
        KD::CPlayer player(boost::make_shared<CCountingFacade>(&stops, stopWorks));
        // This second controller works on the fixture's model, so it starts with the card and pad
        // that MakeCardWithPad selected through the first one.
        KD::CControllerKd770mx withPlayer(&model, &player, nullptr);
        const std::vector<int> failure =
            stopWorks ? std::vector<int>{} : std::vector<int>{KD::MSG_PLAYBACK_FAILED};
        struct Step {
            const char* name;
            std::function<bool()> run;
            // The running total since the start of the round, not the stops of this step alone, so
            // steps cannot be moved or added without adjusting the numbers after them.
            int stopsAfter;
        };
        const Step steps[] = {
            {"SelectDrive", [&] { return withPlayer.SelectDrive(card, 0, true); }, 1},
            {"SelectBank", [&] { return withPlayer.SelectBank(0); }, 2},
            {"SelectPad", [&] { return withPlayer.SelectPad(0); },
             2},  // selecting a pad leaves playback alone
            {"Import", [&] { return withPlayer.Import(Input("tone.wav")) == KD::RESULT_DONE; }, 3},
            {"DeletePad", [&] { return withPlayer.DeletePad(0); }, 4},
            {"InitialiseCard", [&] { return withPlayer.InitialiseCard(card); }, 5},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            kdtest::ClearShownMessages();
            const int before = stops;
            // The operation must succeed in both rounds: a failed stop is reported but does not
            // hold it up.
            EXPECT_TRUE(step.run());
            EXPECT_EQ(stops, step.stopsAfter);
            // The playback message is expected only from a step that tried to stop. SelectPad
            // keeps the total at 2 and so must stay silent even when stopping fails.
            EXPECT_EQ(ShownMessages(), stops > before ? failure : std::vector<int>{});
        }
        // The steps have imported, deleted and initialised, so the card and selection are made
        // again for the second round.
        MakeCardWithPad();
    }
}

TEST(Drives, MountTableGivesRealFileSystemsRemovableFirst) {
    // The lines vary on purpose: the optional fields before the lone dash (shared:1, master:2) may
    // be absent, so the file system type has to be found from the dash and not by a fixed column.
    // The path on the vfat line holds a space written as octal 040.
    const std::string table =
        "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
        "28 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
        "40 28 8:17 / /media/u/MY\\040CARD rw,relatime shared:9 - vfat /dev/sdb1 rw\n"
        "41 28 0:40 / /run/user/0 rw - tmpfs tmpfs rw\n"
        "42 28 8:3 / /home rw master:2 - xfs /dev/sda3 rw\n"
        "43 28 8:3 / /home rw - xfs /dev/sda3 rw\n"
        "44 28 0:41 / /mnt/phone rw - fuseblk /dev/sdc1 rw\n"
        "garbage line\n";
    // The device is given as the major:minor pair in the third column, not as the /dev name; only
    // 8:17, the vfat card, counts as removable.
    const auto removable = [](const std::string& device) {
        return device == "8:17";
    };
    // The extra list tests a trailing slash, an empty entry and a path that is already mounted.
    // The unary plus turns the lambda into a plain function pointer.
    const std::vector<KD::CDrive> drives =
        KD::ParseDrives(table, "/srv/cards/one/::/home:/srv/two", +removable);
    std::vector<std::string> paths;
    for (const KD::CDrive& d : drives)
        paths.push_back(d.path);
    // The removable card comes first though it is third in the table. proc, tmpfs and the garbage
    // line are dropped, /home appears once despite two mounts and an extra entry, and the
    // remaining extra folders come last, without the trailing slash.
    EXPECT_EQ(paths, (std::vector<std::string>{"/media/u/MY CARD", "/", "/home", "/mnt/phone",
                                               "/srv/cards/one", "/srv/two"}));
    EXPECT_TRUE(drives[0].removable);
    EXPECT_EQ(drives[0].fileSystem, "vfat");
    EXPECT_FALSE(drives[1].removable);
    // An extra folder has no line in the mount table, so its file system name stays empty.
    EXPECT_TRUE(drives[4].fileSystem.empty());
}

TEST(Drives, ExtraDrivesComeFromTheEnvironment) {
    ::setenv("KD_EXTRA_DRIVES", "/kd-test/card-a:/kd-test/card-b", 1);
    // ListDrives may also return the drives of the machine running the test, so only the last two
    // entries are checked. The variable is removed before the first check, so that a failed one
    // cannot leave it set for later tests.
    const std::vector<KD::CDrive> drives = KD::ListDrives();
    ::unsetenv("KD_EXTRA_DRIVES");
    // Must stop the test on a shorter list, as size() - 2 is unsigned and would wrap round to a
    // huge index.
    ASSERT_GE(drives.size(), 2u);
    EXPECT_EQ(drives[drives.size() - 2].path, "/kd-test/card-a");
    EXPECT_EQ(drives.back().path, "/kd-test/card-b");
}

}  // namespace
