// Writing a card that is not the one in memory: a damaged or foreign
// pad-information file, another card put at the same path, a card whose
// folder has gone, a second program writing the same card, programs that
// share one TMPDIR, and a card with no room left. Nothing the program did not
// write is ever removed or overwritten.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "toolkit/CardLock.h"

#include "card/commit/CardFileHelpers.h"
#include "card/commit/CardIntent.h"
#include "card/interface/Messages.h"
#include "card/operations/ConvertAll.h"
#include "controller_support.h"
#include "fault_support.h"
#include "toolkit/Path.h"
#include "toolkit/tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using kdtest::ReadFile;
using kdtest::Snapshot;
using kdtest::WriteFile;

class CardWritersTest : public kdtest::CCardTest {
protected:
    void SetUp() override {
        CCardTest::SetUp();
        MakeCard();
        ASSERT_TRUE(MakeSine(Input("one.wav"), "wavpcm", 44100, 16, 1, 11025));
        ASSERT_TRUE(MakeSine(Input("two.aif"), "aiff", 44100, 16, 2, 9000));
        ASSERT_TRUE(MakeSine(Input("new.wav"), "wavpcm", 48000, 16, 1, 7000));
    }
    void ImportInto(int bank, int pad, const std::string& file) {
        Select(bank, pad);
        ASSERT_EQ(controller->Import(Input(file)), KD::RESULT_DONE);
    }
    std::vector<KD::CPadRecord> RecordsOnCard() const {
        const auto loaded = KD::LoadModel(KD::CTargetDescriptor(KD::kCardKd770mx), card);
        return loaded ? loaded->records : std::vector<KD::CPadRecord>();
    }
    // A1 and A3 hold WAV pads, A2 and J12 AIFF pads.
    void FillCard() {
        ImportInto(0, 0, "one.wav");
        ImportInto(0, 2, "one.wav");
        ImportInto(0, 1, "two.aif");
        ImportInto(9, 11, "two.aif");
    }
};

TEST_F(CardWritersTest, ADamagedPadInformationFileCostsTheCardNoByte) {
    FillCard();
    const std::string pristine = root + "/pristine";
    kdtest::RestoreFolder(card, pristine);
    const std::string information = ReadFile(Pad("PAD_INFO.BIN"));
    ASSERT_EQ(information.size(), 3840u);

    KD::CModel other = *KD::LoadModel(KD::CTargetDescriptor(KD::kCardKd770mx), card);
    const KD::CPadRecord wav = other.records[0];
    for (KD::CPadRecord& record : other.records)
        record = KD::CPadRecord();
    other.records[12] = other.records[30] = wav;
    ASSERT_TRUE(KD::SaveModel(Input("other.bin"), other));
    KD::CModel reset = *KD::LoadModel(KD::CTargetDescriptor(KD::kCardKd770mx), card);
    reset.records[2] = KD::CPadRecord();
    ASSERT_TRUE(KD::SaveModel(Input("reset.bin"), reset));
    std::string zeroed = information;
    zeroed.replace(0, 32, std::string(32, '\0'));
    std::mt19937 random(23);
    std::string noise(3840, '\0');
    for (char& c : noise)
        c = static_cast<char>(random() % 255);  // never 0xFF

    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"3 840 zero bytes", std::string(3840, '\0')},
        {"another card's file", ReadFile(Input("other.bin"))},
        {"one record zeroed", zeroed},
        {"one record reset to the default", ReadFile(Input("reset.bin"))},
        {"random bytes without 0xFF", noise},
        {"4 000 bytes", information + std::string(160, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kdtest::RestoreFolder(pristine, card);
        ASSERT_TRUE(controller->SelectDrive(card, 0, false));
        Select(0, 4);
        WriteFile(Pad("PAD_INFO.BIN"), c.bytes);
        const auto before = Snapshot(card);

        // The card in memory is not the card any more: the import writes nothing.
        kdtest::ClearShownMessages();
        EXPECT_EQ(controller->Import(Input("new.wav")), KD::RESULT_FAILED);
        EXPECT_EQ(kdtest::ShownMessages(), std::vector<int>{KD::MSG_IMPORT_FAILED});
        EXPECT_EQ(Snapshot(card), before);
        EXPECT_EQ(model.records, RecordsOnCard()) << "the view does not show the card as it is";

        // Nor does a selection change a byte, whether the file reads or not.
        static_cast<void>(controller->SelectDrive(card, 0, false));
        EXPECT_EQ(Snapshot(card), before);
        EXPECT_TRUE(fs::exists(Pad("A0000001.WAV")) && fs::exists(Pad("A0000002.AIF")) &&
                    fs::exists(Pad("A0000003.WAV")) && fs::exists(Pad("J0000012.AIF")));
    }
}

TEST_F(CardWritersTest, BytesTheModelDoesNotKeepNeverMakeACardUnwritable) {
    ImportInto(0, 0, "one.wav");
    const std::string pristine = root + "/pristine";
    kdtest::RestoreFolder(card, pristine);
    const std::string information = ReadFile(Pad("PAD_INFO.BIN"));
    // Bytes the sampler's firmware may leave that the model normalises, in
    // the record of the empty pad 51 (E3) and in every record.
    const auto patched = [&information](std::size_t at, char byte) {
        std::string bytes = information;
        bytes[50 * 32 + at] = byte;
        return bytes;
    };
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"a tempo byte of 0x55", patched(24, '\x55')}, {"a flag of 0x55", patched(18, '\x55')},
        {"a file type of 0x55", patched(21, '\x55')},  {"a channel count of 0", patched(22, '\0')},
        {"3 840 zero bytes", std::string(3840, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kdtest::RestoreFolder(pristine, card);
        WriteFile(Pad("PAD_INFO.BIN"), c.bytes);
        ASSERT_TRUE(controller->SelectDrive(card, 0, false));
        const std::vector<KD::CPadRecord> read = model.records;
        kdtest::ClearShownMessages();
        ImportInto(0, 1, "two.aif");
        Select(0, 0);
        EXPECT_TRUE(controller->DeletePad(0));
        EXPECT_TRUE(kdtest::ShownMessages().empty());
        // Every record the operations did not change is written as the
        // card's conversion of what was read gives it.
        std::vector<KD::CPadRecord> expected = read;
        expected[0] = KD::CPadRecord();
        expected[1] = model.records[1];
        EXPECT_TRUE(model.descriptor.HasSample(model.records[1]));
        EXPECT_EQ(model.records, expected);
        EXPECT_TRUE(kdtest::ModelMatchesCard(model));
        EXPECT_TRUE(fs::exists(Pad("A0000002.AIF")) && !fs::exists(Pad("A0000001.WAV")));
    }
}

TEST_F(CardWritersTest, FilesUnderTheProgramsNamesThatItCannotProveItsOwnAreLeftAlone) {
    FillCard();
    const std::string parent = card + "/TARVIK/KD-770MX";
    // Another card's pad-information file, differing from this one in A1,
    // under the prepared file's name; a copy, a set-aside file of A1 and
    // files set aside by earlier builds, none with a record of an operation;
    // a half-saved pad-information file; Convert All's folders with a user's
    // file inside; and a file under the record's own name that is no record.
    KD::CModel other = *KD::LoadModel(KD::CTargetDescriptor(KD::kCardKd770mx), card);
    other.records[0].endFrame += 4;
    ASSERT_TRUE(KD::SaveModel(Pad("___KD_TEMPORARY_SAMPLE_INFORMATION_FILE___"), other));
    WriteFile(Pad("___KD_TEMPORARY_SAMPLE_FILE___"), ReadFile(Pad("A0000003.WAV")));
    WriteFile(Pad("___KD_TEMPORARY_OLD_SAMPLE_FILE___.A0000001.WAV"), "the user's");
    WriteFile(Pad("___KD_TEMPORARY_OLD_SAMPLE_FILE___"), ReadFile(Pad("A0000002.AIF")));
    WriteFile(Pad("___KD_TEMPORARY_OLD_SAMPLE_FILE___.3"), std::string(12000, 'o'));
    WriteFile(Pad("PAD_INFO.BIN.kd-save-77"), "half");
    WriteFile(Pad("___KD_OPERATION_INTENT___"), "not a record\n");
    for (const char* folder : {"___KD_STAGED_SAMPLE_FOLDER___", "___KD_OLD_SAMPLE_FOLDER___",
                               "___KD_STAGED_PATTERN_FOLDER___", "___KD_OLD_PATTERN_FOLDER___"}) {
        fs::create_directories(parent + "/" + folder);
        WriteFile(parent + "/" + folder + "/mine.wav", folder);
    }
    const auto before = Snapshot(card);
    ASSERT_TRUE(controller->SelectDrive(card, 0, false));
    EXPECT_EQ(Snapshot(card), before);

    // The card stays writable, and what was there stays: even in the pad
    // whose set-aside name is taken.
    ImportInto(0, 0, "new.wav");
    Select(0, 0);
    ASSERT_TRUE(controller->DeletePad(2));
    ASSERT_TRUE(controller->DeletePad(0));
    ImportInto(0, 0, "two.aif");
    const auto after = Snapshot(card);
    for (const auto& entry : before) {
        const std::string& name = entry.first;
        if (name.find("___KD_") != std::string::npos ||
            name.find(".kd-save-") != std::string::npos) {
            EXPECT_EQ(after.count(name) ? after.at(name) : "missing", entry.second) << name;
        }
    }
    EXPECT_TRUE(kdtest::ModelMatchesCard(model));
    EXPECT_FALSE(fs::exists(Pad("A0000003.WAV")));
    EXPECT_TRUE(fs::exists(Pad("A0000001.AIF")) && fs::exists(Pad("A0000002.AIF")));
}

// Records the names of the files made or renamed on the card.
class CNamesUsed : public GT::CPosixSystemCalls {
public:
    explicit CNamesUsed(std::string within) : m_within(std::move(within) + "/") {}
    int Open(const std::string& path, int flags, mode_t mode) override {
        if ((flags & O_CREAT) != 0)
            Use(path);
        return CPosixSystemCalls::Open(path, flags, mode);
    }
    int Rename(const std::string& from, const std::string& to, bool noReplace) override {
        Use(to);
        return CPosixSystemCalls::Rename(from, to, noReplace);
    }
    std::vector<std::string> used;

private:
    void Use(const std::string& path) {
        if (path.compare(0, m_within.size(), m_within) == 0)
            used.push_back(path.substr(m_within.size()));
    }
    std::string m_within;
};

TEST_F(CardWritersTest, ARecordLeftOnTheCardKeepsItsNamesFromLaterOperations) {
    ImportInto(0, 0, "one.wav");
    // A record with the program's staged names that the program could not
    // have written (its copy is for another pad's file): recovery leaves it,
    // and the card stays writable. Were its names taken again, a later cut
    // would leave them to this record too.
    KD::CIntent left;
    left.operation = "import";
    left.pad = 0;
    left.process = 4242;
    left.base = KD::CFileMark::Of("the card before another writer changed it");
    left.prepared = "___KD_TEMPORARY_SAMPLE_INFORMATION_FILE___";
    left.preparedMark = KD::CFileMark::Of("its prepared file");
    left.copies.push_back(
        {"___KD_TEMPORARY_SAMPLE_FILE___", "A0000002.AIF", KD::CFileMark::Of("its copy")});
    left.asides.push_back(
        {"A0000001.WAV", "___KD_TEMPORARY_OLD_SAMPLE_FILE___.A0000001.WAV", 22562});
    ASSERT_FALSE(KD::IsOwnIntent(left, KD::kCardKd770mx));
    std::string record;
    ASSERT_TRUE(left.Text(&record));
    WriteFile(Pad("___KD_OPERATION_INTENT___"), record);
    ASSERT_TRUE(controller->SelectDrive(card, 0, false));

    CNamesUsed calls(SampleFolder());
    {
        GT::CScopedSystemCalls use(calls);
        ImportInto(0, 0, "two.aif");
        Select(0, 0);
        EXPECT_TRUE(controller->DeletePad(0));
    }
    ASSERT_FALSE(calls.used.empty());
    for (const std::string& name : {left.prepared, left.copies[0].name, left.asides[0].aside})
        EXPECT_EQ(std::count(calls.used.begin(), calls.used.end(), name), 0) << name;
    EXPECT_EQ(ReadFile(Pad("___KD_OPERATION_INTENT___")), record);
    EXPECT_TRUE(kdtest::ModelMatchesCard(model));
}

TEST_F(CardWritersTest, AStagedNameIsFreeWhateverTheCaseOfTheNamesOnTheCard) {
    ImportInto(0, 0, "one.wav");
    // Other programs' files under the staged names in lower case: on a FAT
    // card the same names, which an operation must not take.
    const std::vector<std::string> foreign = {"___kd_temporary_sample_file___",
                                              "___kd_temporary_sample_information_file___",
                                              "___kd_temporary_old_sample_file___.a0000001.wav"};
    for (const std::string& name : foreign)
        WriteFile(Pad(name), "the user's " + name);
    const auto before = Snapshot(card);
    ASSERT_TRUE(controller->SelectDrive(card, 0, false));
    CNamesUsed calls(SampleFolder());
    {
        GT::CScopedSystemCalls use(calls);
        ImportInto(0, 0, "new.wav");
        Select(0, 0);
        EXPECT_TRUE(controller->DeletePad(0));
    }
    for (const std::string& used : calls.used) {
        for (const std::string& name : foreign)
            EXPECT_FALSE(KD::SameCardName(used, name)) << used;
    }
    const auto after = Snapshot(card);
    for (const std::string& name : foreign) {
        const std::string key = "TARVIK/KD-770MX/SMPL/" + name;
        EXPECT_EQ(after.count(key) ? after.at(key) : "missing", before.at(key)) << name;
    }
}

TEST_F(CardWritersTest, AnImportOrADeleteTouchesOnlyThePadsOwnFiles) {
    ImportInto(0, 0, "one.wav");
    // The user's files beside the pad's, and the pad's file of the other
    // container in another case, which is the pad's own.
    WriteFile(Pad("A0000001.WAV.orig"), "original");
    WriteFile(Pad("A0000001.txt"), "notes");
    WriteFile(Pad("A00000010.WAV"), "another name");
    WriteFile(Pad("a0000001.aif"), "stale");
    ImportInto(0, 0, "two.aif");
    EXPECT_EQ(List(SampleFolder()),
              (std::vector<std::string>{"A0000001.AIF", "A0000001.WAV.orig", "A0000001.txt",
                                        "A00000010.WAV", "PAD_INFO.BIN"}));
    Select(0, 0);
    ASSERT_TRUE(controller->DeletePad(0));
    EXPECT_EQ(List(SampleFolder()), (std::vector<std::string>{"A0000001.WAV.orig", "A0000001.txt",
                                                              "A00000010.WAV", "PAD_INFO.BIN"}));
    EXPECT_EQ(ReadFile(Pad("A0000001.WAV.orig")), "original");
    EXPECT_EQ(ReadFile(Pad("A0000001.txt")), "notes");
}

TEST_F(CardWritersTest, ACardAnotherWriterHoldsIsAnsweredAtOnceAndLeftAsItIs) {
    ImportInto(0, 0, "one.wav");
    // A record cut short, which a selection would settle.
    WriteFile(Pad("___KD_OPERATION_INTENT___"), "KD-770MX");
    GT::CFolderLock other;
    ASSERT_TRUE(other.TryLock(card + "/TARVIK/KD-770MX"));
    const auto before = Snapshot(card);
    const struct {
        const char* name;
        std::function<bool()> run;  // true when it did what was asked
        std::vector<int> messages;
    } cases[] = {
        {"selection", [this] { return controller->SelectDrive(card, 0, false); }, {}},
        {"import",
         [this] {
             Select(0, 1);
             return controller->Import(Input("two.aif")) == KD::RESULT_DONE;
         },
         {KD::MSG_IMPORT_FAILED}},
        {"delete", [this] { return controller->DeletePad(0); }, {KD::MSG_DELETE_FAILED}},
    };
    // Answered at once: the lock is tried once, and nothing waits for it.
    struct CNoWait : GT::CPosixSystemCalls {
        void Sleep(int milliseconds) override {
            ++sleeps;
            GT::CPosixSystemCalls::Sleep(milliseconds);
        }
        int Flock(int fd, int operation) override {
            tries += (operation & LOCK_EX) != 0 ? 1 : 0;
            return GT::CPosixSystemCalls::Flock(fd, operation);
        }
        int sleeps = 0;
        int tries = 0;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kdtest::ClearShownMessages();
        CNoWait calls;
        bool done = false;
        {
            GT::CScopedSystemCalls use(calls);
            done = c.run();
        }
        EXPECT_EQ(calls.sleeps, 0);
        EXPECT_EQ(calls.tries, 1);
        EXPECT_EQ(done, c.messages.empty());
        EXPECT_EQ(kdtest::ShownMessages(), c.messages);
        EXPECT_EQ(kdtest::ShownCauses(), std::vector<int>(c.messages.size(), KD::CAUSE_CARD_BUSY));
        EXPECT_EQ(Snapshot(card), before);
    }
    // Once the other writer is done, the card is recovered and written.
    other.Release();
    ASSERT_TRUE(controller->SelectDrive(card, 0, false));
    EXPECT_FALSE(fs::exists(Pad("___KD_OPERATION_INTENT___")));
    ImportInto(0, 1, "two.aif");
}

TEST_F(CardWritersTest, AReadOnlyCardIsNamedBelowTheFailure) {
    ImportInto(0, 0, "one.wav");
    struct CReadOnlyCard : GT::CPosixSystemCalls {
        std::string prefix;
        bool Under(const std::string& path) const {
            return path.compare(0, prefix.size(), prefix) == 0;
        }
        int StatVfs(const std::string& path, struct statvfs* result) override {
            const int status = GT::CPosixSystemCalls::StatVfs(path, result);
            if (status == 0 && Under(path))
                result->f_flag |= ST_RDONLY;
            return status;
        }
        int Open(const std::string& path, int flags, mode_t mode) override {
            if (Under(path) && (flags & (O_WRONLY | O_RDWR | O_CREAT)) != 0) {
                errno = EROFS;
                return -1;
            }
            return GT::CPosixSystemCalls::Open(path, flags, mode);
        }
        int Rename(const std::string& from, const std::string& to, bool noReplace) override {
            if (Under(from) || Under(to)) {
                errno = EROFS;
                return -1;
            }
            return GT::CPosixSystemCalls::Rename(from, to, noReplace);
        }
    } calls;
    calls.prefix = card + "/";
    const auto before = Snapshot(card);
    kdtest::ClearShownMessages();
    {
        GT::CScopedSystemCalls use(calls);
        Select(0, 1);
        EXPECT_EQ(controller->Import(Input("two.aif")), KD::RESULT_FAILED);
        EXPECT_FALSE(controller->DeletePad(0));
    }
    EXPECT_EQ(kdtest::ShownMessages(),
              (std::vector<int>{KD::MSG_IMPORT_FAILED, KD::MSG_DELETE_FAILED}));
    EXPECT_EQ(kdtest::ShownCauses(),
              (std::vector<int>{KD::CAUSE_CARD_READ_ONLY, KD::CAUSE_CARD_READ_ONLY}));
    EXPECT_EQ(Snapshot(card), before);
}

TEST_F(CardWritersTest, APadFileNoRecordNamesAndARecordWithoutItsFileAreLeftAlone) {
    ImportInto(0, 2, "one.wav");
    ImportInto(1, 0, "two.aif");
    const std::string aiffOfB1 = ReadFile(Pad("B0000001.AIF"));
    ImportInto(1, 0, "one.wav");
    // A3's record emptied with its file left, B1's file of the other
    // container put back (both written for their pads), and B1's own file
    // gone while its record stays.
    KD::CModel changed = *KD::LoadModel(KD::CTargetDescriptor(KD::kCardKd770mx), card);
    changed.records[2] = KD::CPadRecord();
    ASSERT_TRUE(KD::SaveModel(Pad("PAD_INFO.BIN"), changed));
    WriteFile(Pad("B0000001.AIF"), aiffOfB1);
    fs::remove(Pad("B0000001.WAV"));
    const auto before = Snapshot(card);
    ASSERT_TRUE(controller->SelectDrive(card, 0, false));
    EXPECT_EQ(Snapshot(card), before);
}

TEST_F(CardWritersTest, AnotherCardAtThePathIsNeverWritten) {
    ImportInto(0, 0, "one.wav");
    ImportInto(0, 1, "two.aif");
    const std::string cardA = root + "/card-a";
    kdtest::RestoreFolder(card, cardA);
    // Card B: other samples in other pads, one under A1's name.
    ImportInto(0, 0, "new.wav");
    ImportInto(0, 3, "two.aif");
    ImportInto(0, 5, "one.wav");
    ASSERT_TRUE(controller->DeletePad(1));
    const std::string cardB = root + "/card-b";
    kdtest::RestoreFolder(card, cardB);

    const struct {
        const char* name;
        std::string replacement;  // "" : the card's folder removed
        std::string removed;
        bool import;
    } cases[] = {
        {"import onto card B", cardB, "", true},
        {"delete on card B", cardB, "", false},
        {"import with the sample folder gone", cardA, "/TARVIK/KD-770MX/SMPL", true},
        {"delete with the card's folders gone", cardA, "/TARVIK", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kdtest::RestoreFolder(cardA, card);
        ASSERT_TRUE(controller->SelectDrive(card, 0, false));
        Select(0, 1);
        kdtest::RestoreFolder(c.replacement, card);
        if (!c.removed.empty())
            fs::remove_all(card + c.removed);
        const auto before = Snapshot(card);
        view.calls.clear();
        kdtest::ClearShownMessages();
        if (c.import) {
            EXPECT_EQ(controller->Import(Input("new.wav")), KD::RESULT_FAILED);
            EXPECT_EQ(kdtest::ShownMessages(), std::vector<int>{KD::MSG_IMPORT_FAILED});
        } else {
            EXPECT_FALSE(controller->DeletePad(1));
            EXPECT_EQ(kdtest::ShownMessages(), std::vector<int>{KD::MSG_DELETE_FAILED});
        }
        EXPECT_EQ(Snapshot(card), before);
        EXPECT_NE(view.Joined().find("Pads"), std::string::npos);
        if (c.removed.empty()) {
            EXPECT_EQ(model.records, RecordsOnCard()) << "the view does not show card B";
            EXPECT_TRUE(kdtest::ModelMatchesCard(model));
        } else {
            EXPECT_TRUE(model.volumeName.empty()) << "a card without its folder is still shown";
        }
    }
}

// Removes the card's sample folder when the program first creates a file
// of the given name on the card, as a user may while an import runs.
class CFolderRemovedAt : public GT::CPosixSystemCalls {
public:
    CFolderRemovedAt(const std::string& folder, const std::string& name)
        : m_folder(folder), m_name(name) {}
    int Open(const std::string& path, int flags, mode_t mode) override {
        if (!removed && (flags & O_CREAT) != 0 && path.compare(0, m_folder.size(), m_folder) == 0 &&
            path.find(m_name) != std::string::npos) {
            removed = true;
            std::error_code ignored;
            fs::remove_all(m_folder, ignored);
        }
        return CPosixSystemCalls::Open(path, flags, mode);
    }
    bool removed = false;

private:
    std::string m_folder;
    std::string m_name;
};

TEST_F(CardWritersTest, AnImportWhoseCardFolderIsRemovedMeanwhileCreatesNoFolder) {
    for (const char* name :
         {"___KD_TEMPORARY_SAMPLE_FILE___", "___KD_TEMPORARY_SAMPLE_INFORMATION_FILE___"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(controller->InitialiseCard(card));
        ImportInto(0, 0, "one.wav");
        Select(0, 1);
        kdtest::ClearShownMessages();
        {
            CFolderRemovedAt remove(SampleFolder(), name);
            GT::CScopedSystemCalls use(remove);
            EXPECT_EQ(controller->Import(Input("two.aif")), KD::RESULT_FAILED);
            EXPECT_TRUE(remove.removed);
        }
        EXPECT_EQ(kdtest::ShownMessages(), std::vector<int>{KD::MSG_IMPORT_FAILED});
        EXPECT_FALSE(fs::exists(SampleFolder()));
    }
}

// A card of 32 KiB clusters with a number of them free: a file created on it
// takes one (every file a delete creates is smaller), a file removed or
// replaced gives back its own; with none free, creating a file fails with
// ENOSPC.
class CCountedCard : public GT::CPosixSystemCalls {
public:
    static constexpr std::uint64_t kUnit = 32768;
    CCountedCard(const std::string& within, std::uint64_t free) : units(free), m_within(within) {}
    int Open(const std::string& path, int flags, mode_t mode) override {
        if (Within(path) && (flags & O_CREAT) != 0 && !fs::exists(path)) {
            if (units == 0) {
                errno = ENOSPC;
                return -1;
            }
            --units;
        }
        return CPosixSystemCalls::Open(path, flags, mode);
    }
    int StatVfs(const std::string& path, struct statvfs* result) override {
        const int done = CPosixSystemCalls::StatVfs(path, result);
        if (done == 0 && Within(path)) {
            result->f_bavail = result->f_bfree = units;
            result->f_bsize = result->f_frsize = kUnit;
        }
        return done;
    }
    int Unlink(const std::string& path) override {
        const std::uint64_t freed = UnitsOf(path);
        const int done = CPosixSystemCalls::Unlink(path);
        if (done == 0 && Within(path))
            units += freed;
        return done;
    }
    int Rename(const std::string& from, const std::string& to, bool noReplace) override {
        const std::uint64_t freed = noReplace ? 0 : UnitsOf(to);
        const int done = CPosixSystemCalls::Rename(from, to, noReplace);
        if (done == 0 && Within(to))
            units += freed;
        return done;
    }
    std::uint64_t units;

private:
    bool Within(const std::string& path) const {
        return path.compare(0, m_within.size(), m_within) == 0;
    }
    static std::uint64_t UnitsOf(const std::string& path) {
        std::error_code error;
        const std::uint64_t size =
            fs::is_regular_file(path, error) ? fs::file_size(path, error) : 0;
        return error ? 0 : (size + kUnit - 1) / kUnit;
    }
    std::string m_within;
};

TEST_F(CardWritersTest, ADeleteWorksOnAFullCardAndOnAPadWhoseFileIsMissing) {
    ImportInto(0, 0, "one.wav");
    ImportInto(0, 1, "two.aif");
    ImportInto(0, 2, "one.wav");
    ImportInto(0, 3, "one.wav");
    const std::string empty = Record(5);
    // The free clusters, and the pad deleted: A2's file takes two clusters,
    // A1's and A4's one each, and a delete stages its record and the new
    // pad-information file beside the card's, a cluster each.
    const struct {
        const char* name;
        std::uint64_t free;
        int pad;
        const char* file;
    } cases[] = {
        {"no cluster free, the pad's file gives back two", 0, 1, "A0000002.AIF"},
        {"no cluster free, the pad's file gives back one", 0, 3, "A0000004.WAV"},
        {"one cluster free, the pad's file gives back one", 1, 0, "A0000001.WAV"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CCountedCard full(card, c.free);
        GT::CScopedSystemCalls use(full);
        kdtest::ClearShownMessages();
        EXPECT_TRUE(controller->DeletePad(c.pad));
        EXPECT_TRUE(kdtest::ShownMessages().empty());
        EXPECT_EQ(Record(c.pad), empty);
        EXPECT_FALSE(fs::exists(Pad(c.file)));
    }
    EXPECT_EQ(List(SampleFolder()), (std::vector<std::string>{"A0000003.WAV", "PAD_INFO.BIN"}));
    EXPECT_TRUE(kdtest::CardIsConsistent(card, KD::kCardKd770mx));
    EXPECT_TRUE(kdtest::ModelMatchesCard(model));

    // A record naming a missing file (removed by another program): selecting
    // keeps it, the next delete clears it, on a full card too.
    fs::remove(Pad("A0000003.WAV"));
    ASSERT_TRUE(controller->SelectDrive(card, 0, false));
    EXPECT_NE(Record(2), empty);
    {
        CCountedCard full(card, 0);
        GT::CScopedSystemCalls use(full);
        EXPECT_TRUE(controller->DeletePad(2));
    }
    EXPECT_EQ(Record(2), empty);
    EXPECT_EQ(List(SampleFolder()), std::vector<std::string>{"PAD_INFO.BIN"});
    EXPECT_TRUE(kdtest::CardIsConsistent(card, KD::kCardKd770mx));
    EXPECT_TRUE(kdtest::ModelMatchesCard(model));
}

TEST_F(CardWritersTest, ADeleteOnAFullCardWhoseFileWillNotGoSaysItFailed) {
    ImportInto(0, 0, "one.wav");
    ImportInto(0, 1, "two.aif");
    // A full card whose removal of the pad's file, or the sync of the folder
    // after it, fails: the pad's record was cleared first, so the card names
    // no missing file and a file that stays is an orphan; the delete reports
    // its failure and the window shows the card as it is.
    struct CFailingCard : CCountedCard {
        using CCountedCard::CCountedCard;
        int Open(const std::string& path, int flags, mode_t mode) override {
            const int fd = CCountedCard::Open(path, flags, mode);
            if (fd >= 0)
                paths[fd] = path;
            return fd;
        }
        int Unlink(const std::string& path) override {
            if (!failRemovalOf.empty() && path.find(failRemovalOf) != std::string::npos) {
                errno = EIO;
                return -1;
            }
            return CCountedCard::Unlink(path);
        }
        int Fsync(int fd) override {
            // Only the sync that follows the removal.
            if (!failSyncOf.empty() && paths[fd] == failSyncOf && !syncFailed) {
                syncFailed = true;
                errno = EIO;
                return -1;
            }
            return CCountedCard::Fsync(fd);
        }
        std::map<int, std::string> paths;
        std::string failRemovalOf;
        std::string failSyncOf;
        bool syncFailed = false;
    };
    const struct {
        const char* name;
        std::string removal;
        std::string sync;
        int pad;
        bool fileKept;
    } cases[] = {
        {"the pad's file cannot be removed", "A0000001.WAV", "", 0, true},
        {"the folder cannot be synced after the removal", "", SampleFolder(), 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string record = Record(c.pad);
        const std::string file = c.pad == 0 ? "A0000001.WAV" : "A0000002.AIF";
        CFailingCard full(card, 0);
        full.failRemovalOf = c.removal;
        full.failSyncOf = c.sync;
        kdtest::ClearShownMessages();
        {
            GT::CScopedSystemCalls use(full);
            EXPECT_FALSE(controller->DeletePad(c.pad));
        }
        EXPECT_EQ(kdtest::ShownMessages(), std::vector<int>{KD::MSG_DELETE_FAILED});
        EXPECT_EQ(Record(c.pad), Record(5));
        EXPECT_NE(Record(c.pad), record);
        EXPECT_EQ(fs::exists(Pad(file)), c.fileKept);
        EXPECT_TRUE(kdtest::CardIsConsistent(card, KD::kCardKd770mx));
        EXPECT_TRUE(kdtest::ModelMatchesCard(model));
    }
}

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

TEST_F(CardWritersTest, TwoProgramsImportingIntoOneCardLoseNoImport) {
    ImportInto(0, 5, "one.wav");
    const std::string pristine = root + "/pristine";
    kdtest::RestoreFolder(card, pristine);
    // What each import alone puts on the card.
    ImportInto(0, 0, "one.wav");
    ImportInto(0, 1, "two.aif");
    const std::string expected[2] = {ReadFile(Pad("A0000001.WAV")), ReadFile(Pad("A0000002.AIF"))};
    const std::string records[2] = {Record(0), Record(1)};
    const std::string empty = Record(7);

    const std::string helper = KD_WRITER_HELPER;
    int successes = 0;
    for (int round = 1; round <= 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        kdtest::RestoreFolder(pristine, card);
        const std::string work = root + "/round" + std::to_string(round);
        fs::create_directories(work + "/t0");
        fs::create_directories(work + "/t1");
        std::string script;
        for (int w = 0; w < 2; ++w) {
            const std::string n = std::to_string(w);
            script += "TMPDIR=" + Quoted(work + "/t" + n) + " " + Quoted(helper) + " " +
                      Quoted(card) + " 0 " + n + " " +
                      Quoted(Input(w == 0 ? "one.wav" : "two.aif")) + " " + Quoted(work + "/go") +
                      " >" + Quoted(work + "/out" + n) + " 2>&1 & ";
        }
        // Both select the card first, then both import at once.
        script += "i=0; until grep -q ready " + Quoted(work + "/out0") + " && grep -q ready " +
                  Quoted(work + "/out1") + "; do i=$((i+1)); [ $i -gt 3000 ] && break; " +
                  "sleep 0.01; done; touch " + Quoted(work + "/go") + "; wait";
        ASSERT_EQ(std::system(script.c_str()), 0);
        const std::string files[2] = {Pad("A0000001.WAV"), Pad("A0000002.AIF")};
        int done = 0;
        for (int w = 0; w < 2; ++w) {
            const std::string out = ReadFile(work + "/out" + std::to_string(w));
            ASSERT_NE(out.find("ready"), std::string::npos) << out;
            const bool imported = out.find("result 1") != std::string::npos;
            ASSERT_TRUE(imported || out.find("result 0") != std::string::npos) << out;
            if (imported) {
                ++done;
                EXPECT_TRUE(fs::exists(files[w]) && ReadFile(files[w]) == expected[w])
                    << "an import that reported success is not on the card";
                EXPECT_EQ(Record(w), records[w]);
            } else {
                EXPECT_FALSE(fs::exists(files[w]));
                EXPECT_EQ(Record(w), empty);
            }
        }
        // The first to hold the card finds it as it selected it.
        EXPECT_GE(done, 1);
        successes += done;
        EXPECT_TRUE(kdtest::CardIsConsistent(card, KD::kCardKd770mx));
    }
    std::printf("%d of 60 imports reported success\n", successes);
}

// Two programs of one user with one TMPDIR used to share the fixed names of
// the local temporary folder: an import reported success while its pad held
// the other program's sound.
TEST_F(CardWritersTest, SixteenProgramsWithOneTmpdirEachImportTheirOwnSoundIntoTheirOwnCard) {
    constexpr int kWriters = 16;
    const std::string pristine = root + "/pristine";
    kdtest::RestoreFolder(card, pristine);
    // What each import alone puts on a card: a sound of a length of its own.
    std::vector<std::string> inputs, cards, expected;
    std::vector<KD::CPadRecord> records;
    for (int w = 0; w < kWriters; ++w) {
        const std::string name = "writer" + std::to_string(w) + ".wav";
        ASSERT_TRUE(MakeSine(Input(name), "wavpcm", 48000, 16, 1, 24000 + 1000 * w));
        kdtest::RestoreFolder(pristine, card);
        ASSERT_TRUE(controller->SelectDrive(card, 0, false));
        ImportInto(0, 0, name);
        inputs.push_back(Input(name));
        expected.push_back(ReadFile(Pad("A0000001.WAV")));
        records.push_back(RecordsOnCard().at(0));
        cards.push_back(cardRoot + "/card" + std::to_string(w));
        kdtest::RestoreFolder(pristine, cards.back());
    }

    const std::string helper = KD_WRITER_HELPER;
    const std::string work = root + "/writers";
    fs::create_directories(work);
    std::string script;
    for (int w = 0; w < kWriters; ++w) {
        script += "TMPDIR=" + Quoted(root + "/tmp") + " " + Quoted(helper) + " " +
                  Quoted(cards[w]) + " 0 0 " + Quoted(inputs[w]) + " " + Quoted(work + "/go") +
                  " >" + Quoted(work + "/out" + std::to_string(w)) + " 2>&1 & ";
    }
    // All select their cards first, then all import at once.
    script += "i=0; until [ \"$(cat " + Quoted(work) + "/out* | grep -c ready)\" -ge " +
              std::to_string(kWriters) + " ]; do i=$((i+1)); [ $i -gt 3000 ] && break; " +
              "sleep 0.01; done; touch " + Quoted(work + "/go") + "; wait";
    ASSERT_EQ(std::system(script.c_str()), 0);
    for (int w = 0; w < kWriters; ++w) {
        SCOPED_TRACE("writer " + std::to_string(w));
        const std::string out = ReadFile(work + "/out" + std::to_string(w));
        EXPECT_NE(out.find("result 1"), std::string::npos) << out;
        const std::string pad = cards[w] + "/TARVIK/KD-770MX/SMPL/A0000001.WAV";
        EXPECT_TRUE(fs::exists(pad) && ReadFile(pad) == expected[w])
            << "the pad does not hold the sound imported into it";
        const auto loaded = KD::LoadModel(KD::CTargetDescriptor(KD::kCardKd770mx), cards[w]);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->records.at(0), records[w]);
        EXPECT_TRUE(kdtest::CardIsConsistent(cards[w], KD::kCardKd770mx));
    }
    // Each program removed its working folder as it ended; this one's stays.
    EXPECT_EQ(List(GT::ParentFolder(localTemp)),
              std::vector<std::string>{GT::CPathParts(localTemp, '/').GetFileName()});
}

// Convert All's preparation clears its working folder, and its end removes
// it: neither may touch the working folder of another program that runs.
TEST_F(CardWritersTest, ConvertAllsWorkingFolderOfARunningProgramSurvivesAnotherRun) {
    const struct {
        const char* name;
        std::function<bool()> run;
    } cases[] = {
        {"another run prepares its working folder",
         [] {
             return KD::PrepareTemporaryDirectory();
         }},
        {"another run removes its working folder",
         [] {
             KD::RemoveTemporaryDirectory();
             return true;
         }},
    };
    const std::string helper = KD_WRITER_HELPER;
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string work = root + "/convert" + std::to_string(++round);
        fs::create_directories(work);
        const std::string go = work + "/go";
        const std::string out = work + "/out";
        int status = -1;
        std::thread running([&] {
            const std::string command = "TMPDIR=" + Quoted(root + "/tmp") + " " + Quoted(helper) +
                                        " --working-folder " + Quoted(go) + " >" + Quoted(out) +
                                        " 2>&1";
            status = std::system(command.c_str());
        });
        std::string file;
        const auto deadline = std::chrono::steady_clock::now() + kdtest::kHangGuard;
        while (file.empty() && std::chrono::steady_clock::now() < deadline) {
            const std::string text = fs::exists(out) ? ReadFile(out) : std::string();
            const std::size_t ready = text.find("ready ");
            const std::size_t end = text.find('\n', ready);
            if (ready != std::string::npos && end != std::string::npos)
                file = text.substr(ready + 6, end - ready - 6);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const bool ran = !file.empty() && c.run();
        const bool kept = !file.empty() && fs::exists(file);
        WriteFile(go, "");
        running.join();
        ASSERT_FALSE(file.empty()) << ReadFile(out);
        EXPECT_TRUE(ran);
        EXPECT_TRUE(kept) << file;
        EXPECT_EQ(status, 0);
        EXPECT_NE(ReadFile(out).find("kept"), std::string::npos) << ReadFile(out);
    }
    KD::RemoveTemporaryDirectory();
}

}  // namespace
