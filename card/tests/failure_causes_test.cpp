// What a failed card operation says below its message when the message alone
// would leave the user guessing: a record of an interrupted operation that
// cannot be settled (named, with what to do), a card pulled out while it was
// written (and then shown as gone), a change that is on the card but could
// not be confirmed, an entry that is no file under a pad's file name, and a
// read-only folder of the card (named).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "card/commit/CardIntent.h"
#include "card/interface/Messages.h"
#include "card/operations/ConvertAll.h"
#include "fault_support.h"
#include "fs_folders.h"
#include "kd770_support.h"
#include "pulled_card.h"
#include "toolkit/MessageTable.h"
#include "toolkit/Path.h"
#include "toolkit/tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using kdtest::ReadFile;
using kdtest::Snapshot;
using kdtest::WriteFile;

// A card whose removal of one name fails, as a busy or damaged entry does.
class CStuckName : public GT::CPosixSystemCalls {
public:
    explicit CStuckName(std::string name) : m_name(std::move(name)) {}
    int Unlink(const std::string& path) override {
        // The name is compared with the end of the path, so one object covers both cards whatever
        // folder the file is in. The length is tested first, because the subtraction would wrap
        // around for a path shorter than the name.
        if (path.size() >= m_name.size() &&
            path.compare(path.size() - m_name.size(), m_name.size(), m_name) == 0) {
            // A replaced system call has to fail as the real one does, with -1 and errno set,
            // since its callers take the reason from errno.
            errno = EBUSY;
            return -1;
        }
        return GT::CPosixSystemCalls::Unlink(path);
    }

private:
    std::string m_name;
};

// The replace of the card's pad-information file takes effect and then
// reports an error; with `pulled`, the card is gone from then on.
class CReplaceThenFails : public GT::CPosixSystemCalls {
public:
    CReplaceThenFails(std::string card, bool pulled)
        : m_card(std::move(card) + "/"), m_pulled(pulled) {}

    int Rename(const std::string& from, const std::string& to, bool noReplace) override {
        // Asked before the real call, so that nothing more changes on a card that has gone.
        if (Gone(from))
            return Fail();
        // The real rename comes first and the error is reported afterwards. The new pad
        // information is therefore on the card although the caller is told that the replace
        // failed.
        const int status = GT::CPosixSystemCalls::Rename(from, to, noReplace);
        // Limited to a staged file that replaces the pad information. Renames of sample copies
        // pass with their true result, so the operation gets as far as this replace.
        if (status == 0 && IsInformationFile(to) && from.find("___KD_") != std::string::npos) {
            // When the card is pulled, the later calls below it fail as well. Otherwise just this
            // one call reports an error, and the operation can still read the card and find its
            // change there.
            m_gone = m_pulled;
            errno = EIO;
            return -1;
        }
        return status;
    }
    int Open(const std::string& path, int flags, mode_t mode) override {
        return Gone(path) ? Fail() : GT::CPosixSystemCalls::Open(path, flags, mode);
    }
    int Lstat(const std::string& path, struct stat* result) override {
        return Gone(path) ? Fail() : GT::CPosixSystemCalls::Lstat(path, result);
    }
    int Stat(const std::string& path, struct stat* result) override {
        return Gone(path) ? Fail() : GT::CPosixSystemCalls::Stat(path, result);
    }
    int Unlink(const std::string& path) override {
        return Gone(path) ? Fail() : GT::CPosixSystemCalls::Unlink(path);
    }
    int ListFolder(const std::string& path, std::vector<std::string>& names) override {
        return Gone(path) ? Fail() : GT::CPosixSystemCalls::ListFolder(path, names);
    }
    int Fsync(int fd) override {
        // A file descriptor carries no path to compare, so once the card has gone every sync
        // fails, whichever file it is for.
        if (m_gone) {
            errno = EIO;
            return -1;
        }
        return GT::CPosixSystemCalls::Fsync(fd);
    }

private:
    static bool IsInformationFile(const std::string& path) {
        // The names of the two card generations. The leading slash makes the whole file name
        // count, so a longer name that merely ends in PAD_INFO.BIN does not match.
        for (const std::string name : {"/PAD_INFO.BIN", "/QRXINFO0.KDD"}) {
            if (path.size() >= name.size() &&
                path.compare(path.size() - name.size(), name.size(), name) == 0)
                return true;
        }
        return false;
    }
    bool Gone(const std::string& path) const {
        // A prefix test: it holds for entries at any depth below the card, and for none before the
        // replace has happened.
        return m_gone && path.compare(0, m_card.size(), m_card) == 0;
    }
    static int Fail() {
        errno = ENOENT;
        return -1;
    }

    std::string m_card;
    bool m_pulled;
    // Once set it stays set, so a test needs a new object for each operation.
    bool m_gone = false;
};

class FailureCausesTest : public kdtest::CFirstGenerationTest {
protected:
    void SetUp() override {
        CFirstGenerationTest::SetUp();
        // A fatal failure or a skip inside the base SetUp returns from that function alone, so
        // this one has to leave by itself before it uses what was not built.
        KD_RETURN_IF_SETUP_ENDED();
        MakeCard();
        ASSERT_TRUE(MakeSine(Input("one.wav"), "wavpcm", 44100, 16, 1, 11025));
        ASSERT_TRUE(MakeSine(Input("new.wav"), "wavpcm", 48000, 16, 1, 7000));
        Select(0, 0);
        // Fills pad 0 of the newer card. The delete cases need a sample there, while the import
        // cases use other pads.
        ASSERT_EQ(controller->Import(Input("one.wav")), KD::RESULT_DONE);
        MakeSourceCard();
        // The first-generation card gets one pad, which gives Convert All something to convert and
        // the first-generation imports a card to write to.
        AddSourcePad(0, 0, 1, 4000, false, 1);
        ASSERT_TRUE(first->SelectPad(1));
        kdtest::ClearShownMessages();
    }

    // The record of an import into pad 1 cut off after its copy was staged,
    // on the card of the controller: recovery rolls it back by removing the
    // copy.
    std::string LeaveImportRecord(KD::AController& c) {
        const KD::CModel& m = *c.GetModel();
        const std::string folder = m.volumeName + m.descriptor.GetSampleFolder();
        KD::CIntent x;
        x.operation = "import";
        x.pad = 1;
        x.process = 4242;
        // The mark of the pad information as it is now. It tells recovery that the interrupted
        // import had not replaced that file yet, so rolling back is the right end.
        x.base = KD::CFileMark::Of(m.informationBytes);
        x.prepared = "___KD_TEMPORARY_SAMPLE_INFORMATION_FILE___";
        x.preparedMark = KD::CFileMark::Of("prepared");
        // The file name that pad 1 has on each kind of card. The newer card counts from one, so
        // pad 1 is A0000002.WAV, while the first generation keeps the 1.
        const std::string target =
            m.descriptor.GetType() == KD::kCardKd770mx ? "A0000002.WAV" : "SMP0001L.KDD";
        x.copies.push_back({"___KD_TEMPORARY_SAMPLE_FILE___", target, KD::CFileMark::Of("copy")});
        std::string text;
        // An EXPECT, because ASSERT returns without a value and does not compile in a function
        // that returns a string.
        EXPECT_TRUE(x.Text(&text));
        WriteFile(folder + "/___KD_OPERATION_INTENT___", text);
        // The record carries the mark of "copy" but the file holds "co", like a copy cut off half
        // way. The prepared pad information named above is not written at all.
        WriteFile(folder + "/___KD_TEMPORARY_SAMPLE_FILE___", "co");
        return folder + "/___KD_OPERATION_INTENT___";
    }

    static std::string Shown() {
        const std::vector<std::string> texts = kdtest::ShownTexts();
        // The last text shown, or an empty string when there was none, so a search in it fails
        // cleanly and does not read from an empty vector.
        return texts.empty() ? std::string() : texts.back();
    }
};

TEST_F(FailureCausesTest, ARecordThatCannotBeSettledIsNamedWithWhatToDo) {
    // Both cards get a record, since the cases below write through either controller. Convert All
    // runs on the newer card and so meets that card's record.
    const std::string record = LeaveImportRecord(*controller);
    const std::string firstRecord = LeaveImportRecord(*first);
    // Recovery has to remove the staged copy, and this makes the removal fail with EBUSY. The
    // record then cannot be settled, and the operation must stop before it changes the card.
    CStuckName stuck("___KD_TEMPORARY_SAMPLE_FILE___");
    const struct {
        const char* what;
        std::function<bool()> run;  // true when it did what was asked
        int message;
        std::string record;
    } cases[] = {
        {"import",
         [this] {
             Select(0, 2);
             return controller->Import(Input("new.wav")) == KD::RESULT_DONE;
         },
         KD::MSG_IMPORT_FAILED, record},
        {"delete", [this] { return controller->DeletePad(0); }, KD::MSG_DELETE_FAILED, record},
        {"Convert All",
         [this] { return KD::ConvertAllFromKd770Card(*controller, sourceCard) == KD::RESULT_DONE; },
         KD::MSG_CONVERT_ALL_FAILED, record},
        {"first-generation import",
         [this] {
             return first->SelectPad(3) && first->Import(Input("one.wav")) == KD::RESULT_DONE;
         },
         KD::MSG_IMPORT_FAILED, firstRecord},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kdtest::ClearShownMessages();
        {
            // The failing calls are in force for the operation alone. The checks after the block
            // read the card through the real ones.
            GT::CScopedSystemCalls use(stuck);
            EXPECT_FALSE(c.run());
        }
        EXPECT_EQ(kdtest::ShownMessages(), std::vector<int>{c.message});
        EXPECT_EQ(kdtest::ShownCauses(), std::vector<int>{KD::CAUSE_RECORD_UNSETTLED});
        // The text has to contain the full path of the record on the card concerned, so that the
        // user can find the file.
        EXPECT_NE(Shown().find(c.record), std::string::npos) << Shown();
        // The record is still there and still begins with its eight-character mark, which is the
        // same on both kinds of card. A failed recovery must not throw away what a later one
        // needs.
        EXPECT_EQ(ReadFile(c.record).substr(0, 8), "KD-770MX") << "the record stays";
    }
    // Once the name can go, the record is settled and the card written.
    ASSERT_TRUE(controller->SelectDrive(card, 0, false));
    Select(0, 2);
    EXPECT_EQ(controller->Import(Input("new.wav")), KD::RESULT_DONE);
}

TEST_F(FailureCausesTest, TheLineIsInTheUsersLanguage) {
    const std::string path = "/media/u/CARD/TARVIK/KD-770MX/SMPL/___KD_OPERATION_INTENT___";
    const struct {
        int cause;
        bool named;  // the line names the path it is given
    } causes[] = {
        {KD::CAUSE_RECORD_UNSETTLED, true},       {KD::CAUSE_CARD_REMOVED, false},
        {KD::CAUSE_CHANGE_UNCONFIRMED, false},    {KD::CAUSE_CARD_READ_ONLY, true},
        {KD::CAUSE_INFORMATION_UNREADABLE, true}, {KD::CAUSE_INFORMATION_SHORT, true},
        {KD::CAUSE_INFORMATION_TOO_LONG, true},   {KD::CAUSE_INFORMATION_DAMAGED, true},
        {KD::CAUSE_PAD_ENTRY_IN_THE_WAY, true},
    };
    std::vector<std::string> english;
    // English has to come first: the Japanese pass compares its line i with the one stored here,
    // and would index an empty vector in the other order.
    for (const int language :
         {GT::CMessageTable::LANGUAGE_ENGLISH, GT::CMessageTable::LANGUAGE_JAPANESE}) {
        GT::GetMessageTable().SetLanguage(language);
        for (std::size_t i = 0; i < sizeof causes / sizeof causes[0]; ++i) {
            const int cause = causes[i].cause;
            const std::string line = KD::CauseText(cause, path);
            EXPECT_FALSE(line.empty()) << cause;
            // A placeholder left in the line would mean that the path was not put in. This is
            // checked for causes that name no path as well.
            EXPECT_EQ(line.find("%s"), std::string::npos) << line;
            // Tests both directions at once: a line that should name the path must contain it, and
            // one that should not must be free of it.
            EXPECT_EQ(line.find(path) != std::string::npos, causes[i].named) << line;
            if (language == GT::CMessageTable::LANGUAGE_ENGLISH)
                english.push_back(line);
            else
                EXPECT_NE(line, english[i]) << "no Japanese line of its own";
        }
        // A '%' in the path is the path's.
        EXPECT_NE(KD::CauseText(KD::CAUSE_RECORD_UNSETTLED, "/a%sb").find("/a%sb"),
                  std::string::npos);
    }
    // The message table is shared by the whole process, so a later test would otherwise get
    // Japanese texts.
    GT::GetMessageTable().SetLanguage(GT::CMessageTable::LANGUAGE_ENGLISH);
}

TEST_F(FailureCausesTest, ACardPulledOrUnconfirmedWhileWrittenSaysSo) {
    const struct {
        const char* what;
        bool pulled;
        int cause;
    } ends[] = {
        {"the card pulled out after the replace", true, KD::CAUSE_CARD_REMOVED},
        {"the replace reported failed but made", false, KD::CAUSE_CHANGE_UNCONFIRMED},
    };
    const std::string pristine = root + "/pristine";
    const std::string pristineSource = root + "/pristine-source";
    // The first argument is the source and the second the folder made equal to it. Here the copies
    // are taken; in the loop the order is reversed to bring the cards back.
    kdtest::RestoreFolder(card, pristine);
    kdtest::RestoreFolder(sourceCard, pristineSource);
    for (const auto& end : ends) {
        const struct {
            const char* what;
            std::string card;
            std::function<bool()> run;
            int message;
        } operations[] = {
            {"import", card,
             [this] {
                 Select(0, 2);
                 return controller->Import(Input("new.wav")) == KD::RESULT_DONE;
             },
             KD::MSG_IMPORT_FAILED},
            {"delete", card, [this] { return controller->DeletePad(0); }, KD::MSG_DELETE_FAILED},
            {"first-generation import", sourceCard,
             [this] {
                 return first->SelectPad(3) && first->Import(Input("one.wav")) == KD::RESULT_DONE;
             },
             KD::MSG_IMPORT_FAILED},
        };
        for (const auto& op : operations) {
            SCOPED_TRACE(std::string(end.what) + ", " + op.what);
            // Both cards are put back before each operation, because the replace really takes
            // effect and the next operation would start from a changed card.
            kdtest::RestoreFolder(pristine, card);
            kdtest::RestoreFolder(pristineSource, sourceCard);
            // Selected again after the restore, so that the controllers' models match the files.
            // They would otherwise still hold the result of the operation before.
            ASSERT_TRUE(controller->SelectDrive(card, 0, false));
            ASSERT_TRUE(first->SelectDrive(sourceCard, 0, false));
            kdtest::ClearShownMessages();
            // Made for the card that this operation writes, and new each time, because the object
            // stays in its pulled state.
            CReplaceThenFails calls(op.card, end.pulled);
            {
                GT::CScopedSystemCalls use(calls);
                // False in both cases, although the new pad information has reached the card. The
                // cause shown below the message is what tells the two ends apart.
                EXPECT_FALSE(op.run());
            }
            EXPECT_EQ(kdtest::ShownMessages(), std::vector<int>{op.message});
            EXPECT_EQ(kdtest::ShownCauses(), std::vector<int>{end.cause});
            // A pulled card cannot be compared this way, so the model is checked just where the
            // card stayed.
            if (!end.pulled) {
                // The change is what the card holds, and the window shows it.
                EXPECT_TRUE(kdtest::ModelMatchesCard(op.card == card ? model : source));
            }
        }
    }
}

TEST_F(FailureCausesTest, ACardThatGoesWhileItIsWrittenSaysSoAndShowsAsGone) {
    const std::string pristine = root + "/pristine";
    const std::string pristineSource = root + "/pristine-source";
    kdtest::RestoreFolder(card, pristine);
    kdtest::RestoreFolder(sourceCard, pristineSource);
    // Four errors that a vanished card can give. All of them must lead to the same cause, even
    // EIO, which the test before this one also gets from a card that is still there.
    const struct {
        const char* what;
        int error;
    } ends[] = {
        {"its FUSE server ended", ENOTCONN},
        {"its device gone", ENODEV},
        {"its device failing", EIO},
        {"unmounted, its folder removed", ENOENT},
    };
    const struct {
        const char* what;
        bool firstGeneration;
        std::string at;  // the card goes as this file is first opened for writing
        std::function<bool()> run;
        int message;
    } operations[] = {
        {"import, while its copy is written", false, "___KD_TEMPORARY_SAMPLE_FILE___",
         [this] {
             Select(0, 2);
             return controller->Import(Input("new.wav")) == KD::RESULT_DONE;
         },
         KD::MSG_IMPORT_FAILED},
        {"delete, while its records are written", false,
         "___KD_TEMPORARY_SAMPLE_INFORMATION_FILE___", [this] { return controller->DeletePad(0); },
         KD::MSG_DELETE_FAILED},
        {"Convert All, at its first write", false, "",
         [this] { return KD::ConvertAllFromKd770Card(*controller, sourceCard) == KD::RESULT_DONE; },
         KD::MSG_CONVERT_ALL_FAILED},
        {"first-generation import, while its copy is written", true,
         "___KD_TEMPORARY_SAMPLE_FILE___",
         [this] {
             return first->SelectPad(3) && first->Import(Input("one.wav")) == KD::RESULT_DONE;
         },
         KD::MSG_IMPORT_FAILED},
    };
    for (const auto& end : ends) {
        for (const auto& op : operations) {
            SCOPED_TRACE(std::string(end.what) + ", " + op.what);
            kdtest::RestoreFolder(pristine, card);
            kdtest::RestoreFolder(pristineSource, sourceCard);
            ASSERT_TRUE(controller->SelectDrive(card, 0, false));
            ASSERT_TRUE(first->SelectDrive(sourceCard, 0, false));
            const std::string volume = op.firstGeneration ? sourceCard : card;
            // A reference to the controller's model and not a copy, so the checks after the
            // operation see what became of it.
            const KD::CModel& m = op.firstGeneration ? source : model;
            // Taken after the card was selected, so it shows the card in its settled state, the
            // same state that the last check compares with.
            const auto before = Snapshot(volume);
            kdtest::ClearShownMessages();
            view.calls.clear();
            kdtest::CPulledCard pulled(volume, end.error, op.at);
            {
                GT::CScopedSystemCalls use(pulled);
                EXPECT_FALSE(op.run());
            }
            // Makes sure that the card went during the operation. If the named file were not
            // opened for writing, the other checks would be judging a different failure.
            EXPECT_TRUE(pulled.Pulled());
            EXPECT_EQ(kdtest::ShownMessages(), std::vector<int>{op.message});
            EXPECT_EQ(kdtest::ShownCauses(), std::vector<int>{KD::CAUSE_CARD_REMOVED});
            // No card is shown, nor the pads of the one that went.
            EXPECT_EQ(m.bankId, -1);
            EXPECT_TRUE(m.volumeName.empty());
            // The window's bank list, pads and buttons are refreshed from it.
            if (!op.firstGeneration) {
                EXPECT_NE(std::find(view.calls.begin(), view.calls.end(), "Banks"),
                          view.calls.end());
                // The emptiness test comes first because back() on an empty vector is undefined.
                EXPECT_TRUE(!view.calls.empty() && view.calls.back() == "Delete");
            }
            // Put back, the card is as it was once selected again.
            KD::AController& c = op.firstGeneration ? static_cast<KD::AController&>(*first)
                                                    : static_cast<KD::AController&>(*controller);
            // Selecting the card again has to clear away whatever the broken operation had staged,
            // since the snapshot below must equal the one taken before it.
            ASSERT_TRUE(c.SelectDrive(volume, 0, false));
            EXPECT_EQ(Snapshot(volume), before);
        }
    }
}

TEST_F(FailureCausesTest, AnEntryThatIsNoFileUnderAPadsNameIsNamed) {
    // Asks the file system under the card whether it can hold pipes. Some cannot, and mkfifo would
    // then fail for a reason that has nothing to do with the test.
    const bool fifos = kdtest::ProbeFolder(cardRoot).fifos;
    const std::string a2 = SampleFolder() + "/A0000002.WAV";
    const std::string a1 = SampleFolder() + "/A0000001.WAV";
    // The path for pad index 3, the pad that the first-generation case selects. It begins with a
    // slash and is therefore added to the card's folder as it is.
    const std::string first4 =
        sourceCard + source.descriptor.GetSampleFilePath(0, 3, 0, KD::CPadRecord());
    const auto fifo = [](const std::string& path) {
        // Clears the name first, since mkfifo fails on one that exists. Pad 0 has its sample
        // there, while the name for pad 1 is free, and removing a missing file is no error.
        fs::remove(path);
        return ::mkfifo(path.c_str(), 0600) == 0;
    };
    const auto folder = [](const std::string& path) {
        fs::remove(path);
        return fs::create_directory(path);
    };
    const struct {
        const char* what;
        std::function<bool(const std::string&)> make;
        std::string entry;
        std::function<bool()> run;
        int message;  // -1: the operation goes
    } cases[] = {
        {"a pipe under the name an import gives", fifo, a2,
         [this] {
             Select(0, 1);
             return controller->Import(Input("new.wav")) == KD::RESULT_DONE;
         },
         KD::MSG_IMPORT_FAILED},
        {"a folder under the name an import gives", folder, a2,
         [this] {
             Select(0, 1);
             return controller->Import(Input("new.wav")) == KD::RESULT_DONE;
         },
         KD::MSG_IMPORT_FAILED},
        {"a pipe under a pad's own file name, deleted", fifo, a1,
         [this] { return controller->DeletePad(0); }, KD::MSG_DELETE_FAILED},
        {"a folder under a first-generation pad's name", folder, first4,
         [this] {
             return first->SelectPad(3) && first->Import(Input("one.wav")) == KD::RESULT_DONE;
         },
         KD::MSG_IMPORT_FAILED},
        // The record goes; the folder is left as it is.
        {"a folder under a pad's own file name, deleted", folder, a1,
         [this] { return controller->DeletePad(0); }, -1},
    };
    const std::string pristine = root + "/pristine";
    const std::string pristineSource = root + "/pristine-source";
    kdtest::RestoreFolder(card, pristine);
    kdtest::RestoreFolder(sourceCard, pristineSource);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Two lambdas have two types, so target returns a pointer just for the rows made with fifo
        // and null for those made with folder. Those rows alone are skipped where pipes are not
        // possible.
        if (!fifos && c.make.target<decltype(fifo)>() != nullptr)
            continue;  // the card's file system holds no pipes
        kdtest::RestoreFolder(pristine, card);
        kdtest::RestoreFolder(pristineSource, sourceCard);
        // The entry is put in place before the card is selected, so the controller meets it as
        // something already on the card.
        ASSERT_TRUE(c.make(c.entry));
        ASSERT_TRUE(controller->SelectDrive(card, 0, false));
        ASSERT_TRUE(first->SelectDrive(sourceCard, 0, false));
        // Taken with the odd entry in place, so an unchanged snapshot also proves that the
        // operation left that entry alone.
        const auto before = Snapshot(card);
        const auto beforeSource = Snapshot(sourceCard);
        kdtest::ClearShownMessages();
        // The last row expects success, marked by -1, and the others failure. One comparison
        // covers both: run() must be true exactly when the message is negative.
        EXPECT_EQ(c.run(), c.message < 0);
        if (c.message < 0) {
            EXPECT_TRUE(kdtest::ShownMessages().empty());
            // The pad is empty for the model although a folder still has its file name. Deleting a
            // pad must not remove a folder and whatever may be in it.
            EXPECT_FALSE(model.descriptor.HasSample(model.records[0]));
            EXPECT_TRUE(fs::is_directory(c.entry));
            continue;
        }
        EXPECT_EQ(kdtest::ShownMessages(), std::vector<int>{c.message});
        EXPECT_EQ(kdtest::ShownCauses(), std::vector<int>{KD::CAUSE_PAD_ENTRY_IN_THE_WAY});
        EXPECT_NE(Shown().find(c.entry), std::string::npos) << Shown();
        // Neither card may change when an operation is refused, not even by a staged copy left
        // behind.
        EXPECT_EQ(Snapshot(card), before);
        EXPECT_EQ(Snapshot(sourceCard), beforeSource);
    }
}

// A folder of the card that its owner may not write (tests run as root, so
// the mode alone would fail nothing): entries in it can be neither made,
// renamed nor removed.
class CReadOnlyFolder : public GT::CPosixSystemCalls {
public:
    explicit CReadOnlyFolder(std::string folder) : m_folder(std::move(folder)) {}
    // Takes the write bits out of the folder's mode, for code that looks at the permissions. The
    // path must match exactly; other paths keep their true mode.
    int Stat(const std::string& path, struct stat* result) override {
        const int status = GT::CPosixSystemCalls::Stat(path, result);
        if (status == 0 && path == m_folder)
            result->st_mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
        return status;
    }
    int Open(const std::string& path, int flags, mode_t mode) override {
        // A read-only folder forbids new entries but not the use of existing files. An open with
        // O_CREAT is therefore refused just when the name is not there yet.
        if ((flags & O_CREAT) != 0 && In(path) && !Exists(path))
            return Refuse();
        return GT::CPosixSystemCalls::Open(path, flags, mode);
    }
    int Rename(const std::string& from, const std::string& to, bool noReplace) override {
        // A rename takes an entry out of one folder and puts it into another, so either end in the
        // read-only folder is enough to refuse it.
        return In(from) || In(to) ? Refuse() : GT::CPosixSystemCalls::Rename(from, to, noReplace);
    }
    int Link(const std::string& from, const std::string& to) override {
        // A link adds an entry at its target and leaves the source folder unchanged, so the source
        // is not asked about.
        return In(to) ? Refuse() : GT::CPosixSystemCalls::Link(from, to);
    }
    int Unlink(const std::string& path) override {
        return In(path) ? Refuse() : GT::CPosixSystemCalls::Unlink(path);
    }
    int MakeDirectory(const std::string& path, mode_t mode) override {
        return In(path) ? Refuse() : GT::CPosixSystemCalls::MakeDirectory(path, mode);
    }
    int RemoveDirectory(const std::string& path) override {
        return In(path) ? Refuse() : GT::CPosixSystemCalls::RemoveDirectory(path);
    }

private:
    // Direct entries alone count. With the card's upper folder read-only, files inside its sample
    // folder can still be made and removed.
    bool In(const std::string& path) const { return GT::ParentFolder(path) == m_folder; }
    bool Exists(const std::string& path) {
        struct stat st {};
        // Lstat does not follow links, so a link that leads nowhere still counts as an existing
        // name.
        return GT::CPosixSystemCalls::Lstat(path, &st) == 0;
    }
    static int Refuse() {
        errno = EACCES;
        return -1;
    }

    std::string m_folder;
};

TEST_F(FailureCausesTest, AReadOnlyFolderOfTheCardIsNamed) {
    // The folder is both what the fake refuses and what the message must name. The Convert All row
    // uses the folder above the sample folder, so the text has to name that one and not the sample
    // folder.
    const struct {
        const char* what;
        std::string folder;
        std::function<bool()> run;
        int message;
    } cases[] = {
        {"the sample folder, import", SampleFolder(),
         [this] {
             Select(0, 2);
             return controller->Import(Input("new.wav")) == KD::RESULT_DONE;
         },
         KD::MSG_IMPORT_FAILED},
        {"the sample folder, delete", SampleFolder(), [this] { return controller->DeletePad(0); },
         KD::MSG_DELETE_FAILED},
        {"the card's folder above it, Convert All", card + "/TARVIK/KD-770MX",
         [this] { return KD::ConvertAllFromKd770Card(*controller, sourceCard) == KD::RESULT_DONE; },
         KD::MSG_CONVERT_ALL_FAILED},
        {"a first-generation card's sample folder, import", SourceSampleFolder(),
         [this] {
             return first->SelectPad(3) && first->Import(Input("one.wav")) == KD::RESULT_DONE;
         },
         KD::MSG_IMPORT_FAILED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cards are not restored between these cases. A refused operation has to leave both as
        // they were, which the end of the loop checks, so the next case starts from the same
        // state.
        const auto before = Snapshot(card);
        const auto beforeSource = Snapshot(sourceCard);
        kdtest::ClearShownMessages();
        CReadOnlyFolder calls(c.folder);
        {
            GT::CScopedSystemCalls use(calls);
            EXPECT_FALSE(c.run());
        }
        EXPECT_EQ(kdtest::ShownMessages(), std::vector<int>{c.message});
        EXPECT_EQ(kdtest::ShownCauses(), std::vector<int>{KD::CAUSE_CARD_READ_ONLY});
        // The space after the folder makes sure that the name ends there. A text with a longer
        // path, such as a file or subfolder below it, would contain the folder's name too but not
        // this string.
        EXPECT_NE(Shown().find(c.folder + " "), std::string::npos) << Shown();
        EXPECT_EQ(Snapshot(card), before);
        EXPECT_EQ(Snapshot(sourceCard), beforeSource);
    }
}

}  // namespace
