// A card whose pad-information file holds more than its records: it is shown
// as its records read, every operation writes it, and a write leaves the
// file at the card's size (the bytes past the records mean nothing to the
// card). A file that cannot give a card says why when the card is selected.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "card/interface/Messages.h"
#include "card/operations/ConvertAll.h"
#include "fault_support.h"
#include "fs_folders.h"
#include "kd770_support.h"
#include "toolkit/tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using kdtest::ReadFile;
using kdtest::WriteFile;

// Bytes of every value, 0xFF (which no record may hold) among them.
std::string Past(std::size_t count) {
    // Counts down from 255 and starts again after 256 bytes. The first byte is 0xFF, so even a
    // single extra byte is one that would be invalid if it were read as a record's volume.
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i)
        bytes += static_cast<char>(255 - i % 256);
    return bytes;
}

// Each test starts with a card whose pad A1 holds a sample and a first-generation card with a pad
// of its own. Copies of both are kept, so that a test can damage, write or cut off and then begin
// again from the same bytes.
class InformationLengthTest : public kdtest::CFirstGenerationTest {
protected:
    void SetUp() override {
        CFirstGenerationTest::SetUp();
        KD_RETURN_IF_SETUP_ENDED();
        MakeCard();
        // A quarter of a second. The tests import this same file again into other pads.
        ASSERT_TRUE(MakeSine(Input("one.wav"), "wavpcm", 44100, 16, 1, 11025));
        Select(0, 0);
        ASSERT_EQ(controller->Import(Input("one.wav")), KD::RESULT_DONE);
        MakeSourceCard();
        AddSourcePad(0, 0, 1, 4000, false, 1);
        pristine = root + "/pristine";
        pristineSource = root + "/pristine-source";
        // RestoreFolder takes the source first and the target second: here it saves the cards, in
        // the tests it brings them back.
        kdtest::RestoreFolder(card, pristine);
        kdtest::RestoreFolder(sourceCard, pristineSource);
        // What set-up has shown must not count in a test.
        kdtest::ClearShownMessages();
    }
    std::string Information() const { return SampleFolder() + "/PAD_INFO.BIN"; }
    std::string SourceInformation() const { return SourceSampleFolder() + "/QRXINFO0.KDD"; }

    std::string pristine;
    std::string pristineSource;
};

// Runs every writing operation over files of several lengths: one and two bytes over the size,
// some way over, and twice the size. After each, the file must have its proper size again, and the
// model must match it.
TEST_F(InformationLengthTest, ALongerFileIsShownAndWrittenAtTheCardsSize) {
    const std::vector<std::size_t> mxLengths{3841, 3842, 3940, 7680};
    const std::vector<std::size_t> firstLengths{2209, 2210, 4416};
    const struct {
        const char* what;
        bool firstGeneration;
        bool full;  // no room to stage a file: written where it lies
        // The functions run only after the cards have been restored and selected, and each picks
        // its own pad if it needs one.
        std::function<bool()> run;
    } operations[] = {
        {"import", false, false,
         [this] {
             Select(0, 2);
             return controller->Import(Input("one.wav")) == KD::RESULT_DONE &&
                    model.descriptor.HasSample(model.records[2]);
         }},
        {"delete", false, false,
         [this] {
             return controller->DeletePad(0);
         }},
        {"delete on a full card", false, true,
         [this] {
             return controller->DeletePad(0);
         }},
        {"Convert All", false, false,
         [this] {
             return KD::ConvertAllFromKd770Card(*controller, sourceCard) == KD::RESULT_DONE;
         }},
        {"Convert All onto a full card", false, true,
         [this] {
             return KD::ConvertAllFromKd770Card(*controller, sourceCard) == KD::RESULT_DONE;
         }},
        {"first-generation import", true, false,
         [this] {
             return first->SelectPad(3) && first->Import(Input("one.wav")) == KD::RESULT_DONE &&
                    source.descriptor.HasSample(source.records[3]);
         }},
    };
    for (const auto& op : operations) {
        KD::CModel& m = op.firstGeneration ? source : model;
        // The two controllers are of different classes, so both are cast to their common base for
        // the conditional to have one type.
        KD::AController& c = op.firstGeneration ? static_cast<KD::AController&>(*first)
                                                : static_cast<KD::AController&>(*controller);
        const std::string volume = op.firstGeneration ? sourceCard : card;
        const std::string information = op.firstGeneration ? SourceInformation() : Information();
        for (const std::size_t length : op.firstGeneration ? firstLengths : mxLengths) {
            SCOPED_TRACE(std::string(op.what) + ", " + std::to_string(length) + " bytes");
            kdtest::RestoreFolder(pristine, card);
            kdtest::RestoreFolder(pristineSource, sourceCard);
            // Read after the card is restored, so it holds just the records. The subtraction in
            // the next line is unsigned: every length in the lists has to be larger than this
            // size.
            const std::string records = ReadFile(information);
            WriteFile(information, records + Past(length - records.size()));
            // Both cards are selected anew for every run, because Convert All reads one and writes
            // the other, and the models must not stay at the run before.
            ASSERT_TRUE(controller->SelectDrive(card, 0, false));
            ASSERT_TRUE(first->SelectDrive(sourceCard, 0, false));
            // The card under test is selected once more with reporting on; the extra bytes must
            // not make it a card that is refused.
            ASSERT_TRUE(c.SelectDrive(volume, 0, true)) << "shown as its records read";
            EXPECT_TRUE(m.descriptor.HasSample(m.records[0]));

            kdtest::ClearShownMessages();
            kdtest::CCardCalls calls;
            calls.card = volume + "/";
            // 0 makes the card full and forces the writing in place; -1 is given to the runs that
            // are not about free space.
            calls.freeBytes = op.full ? 0 : -1;
            {
                // The block ends before the checks, so the second import below does not run on a
                // full card.
                GT::CScopedSystemCalls use(calls);
                EXPECT_TRUE(op.run());
            }
            EXPECT_TRUE(kdtest::ShownMessages().empty());
            EXPECT_EQ(ReadFile(information).size(),
                      static_cast<std::size_t>(m.descriptor.GetInformationFileSize()));
            EXPECT_TRUE(kdtest::ModelMatchesCard(m));
            EXPECT_TRUE(kdtest::CardIsConsistent(volume, m.descriptor.GetType()));
            // The card in memory is the one written: the next write goes too.
            EXPECT_TRUE(c.SelectBank(0) && c.SelectPad(5));
            EXPECT_EQ(c.Import(Input("one.wav")), KD::RESULT_DONE);
            EXPECT_TRUE(kdtest::ShownMessages().empty());
        }
    }
}

// The operation's record holds the longer file as the card's state to roll
// back to: cut off anywhere and selected again, the card holds the longer
// file and its pads, or the written file and the new pads.
TEST_F(InformationLengthTest, AWriteCutOffAnywhereLeavesTheLongerFileOrTheWrittenOne) {
    WriteFile(Information(), ReadFile(Information()) + Past(1));
    const std::string start = root + "/start";
    // The starting point for every cut: the card with 3841 bytes of pad information, not the
    // pristine one.
    kdtest::RestoreFolder(card, start);
    const struct {
        const char* what;
        int pad;
        std::function<void()> run;
    } operations[] = {
        {"import", 2,
         [this] {
             // The result is dropped, as a run that is cut off has none to expect; the card is
             // judged afterwards.
             static_cast<void>(controller->Import(Input("one.wav")));
         }},
        {"delete", 0,
         [this] {
             static_cast<void>(controller->DeletePad(0));
         }},
        {"Convert All", 0,
         [this] {
             static_cast<void>(KD::ConvertAllFromKd770Card(*controller, sourceCard));
         }},
    };
    for (const auto& op : operations) {
        // An ASSERT in a lambda leaves just the lambda, so a failed selection is reported but does
        // not end the test by itself.
        const auto select = [&] {
            ASSERT_TRUE(controller->SelectDrive(card, 0, false));
            ASSERT_TRUE(controller->SelectPad(op.pad));
        };
        const auto restore = [&] {
            kdtest::RestoreFolder(start, card);
            // What a cut-off run left in the process's working folder.
            std::error_code ignored;
            // With an error code the iterator does not throw if the folder is not there; the loop
            // is then empty.
            for (const fs::directory_entry& entry : fs::directory_iterator(localTemp, ignored))
                fs::remove_all(entry.path(), ignored);
        };
        restore();
        select();
        // Taken after a selection, so that both snapshots show the card as a selection leaves it,
        // like the ones they are compared with.
        const auto old = kdtest::Snapshot(card);
        // A cut at 0 means none: the operation runs to its end, and the result is the number of
        // changes it made on the card. With a cut from 1 on, the result is -1.
        const int changes = kdtest::RunCutOffBefore(0, card + "/", op.run);
        ASSERT_GT(changes, 0);
        select();
        const auto changed = kdtest::Snapshot(card);
        ASSERT_EQ(ReadFile(Information()).size(), 3840u);
        // One full run for every change, each starting from the restored card and stopping just
        // before that change.
        for (int at = 1; at <= changes; ++at) {
            SCOPED_TRACE(std::string(op.what) + ", cut off before change " + std::to_string(at));
            restore();
            select();
            ASSERT_EQ(kdtest::RunCutOffBefore(at, card + "/", op.run), -1);
            // This selection settles what the cut left behind. Only then must the card be entirely
            // the old or entirely the new one.
            ASSERT_TRUE(controller->SelectDrive(card, 0, false));
            const auto now = kdtest::Snapshot(card);
            EXPECT_TRUE(now == old || now == changed) << "neither the old card nor the new one";
            // The model must hold the file's bytes as they are, with the extra byte if the old
            // state came back.
            EXPECT_EQ(model.informationBytes, ReadFile(Information()));
        }
    }
}

// On a card with no room to stage a file the longer file is written where it
// lies and then cut to the card's size: cut off anywhere, even between the
// two, and selected again, the card holds no record of the operation, matches
// its file and takes the next import.
TEST_F(InformationLengthTest, AFullCardCutOffAnywhereIsSettledAndWritable) {
    WriteFile(Information(), ReadFile(Information()) + Past(100));
    const std::string start = root + "/start";
    kdtest::RestoreFolder(card, start);
    const struct {
        const char* what;
        std::function<void()> run;
    } operations[] = {
        {"delete on a full card",
         [this] {
             static_cast<void>(controller->DeletePad(0));
         }},
        {"Convert All onto a full card",
         [this] {
             static_cast<void>(KD::ConvertAllFromKd770Card(*controller, sourceCard));
         }},
    };
    const auto restore = [&] {
        kdtest::RestoreFolder(start, card);
        // Convert All reads this card too, so it goes back to its starting state with the other.
        kdtest::RestoreFolder(pristineSource, sourceCard);
        std::error_code ignored;
        for (const fs::directory_entry& entry : fs::directory_iterator(localTemp, ignored))
            fs::remove_all(entry.path(), ignored);
    };
    for (const auto& op : operations) {
        restore();
        ASSERT_TRUE(controller->SelectDrive(card, 0, false));
        // The last argument is the free space: 0 bytes, for the counting run as for the cut ones,
        // so both take the same steps.
        const int changes = kdtest::RunCutOffBefore(0, card + "/", op.run, 0);
        ASSERT_GT(changes, 0);
        for (int at = 1; at <= changes; ++at) {
            SCOPED_TRACE(std::string(op.what) + ", cut off before change " + std::to_string(at));
            restore();
            ASSERT_TRUE(controller->SelectDrive(card, 0, false));
            ASSERT_EQ(kdtest::RunCutOffBefore(at, card + "/", op.run, 0), -1);
            ASSERT_TRUE(controller->SelectDrive(card, 0, false));
            // A leftover record of the operation would have the next selection roll back once
            // more, over whatever has been written since.
            for (const auto& file : kdtest::Snapshot(card))
                EXPECT_EQ(file.first.find("___KD_OPERATION_INTENT___"), std::string::npos);
            EXPECT_EQ(model.informationBytes, ReadFile(Information()));
            // No comparison with an old and a new card here: a file written in place can be caught
            // between the two. What is asked is that the card is consistent and can be used.
            EXPECT_TRUE(kdtest::CardIsConsistent(card, KD::kCardKd770mx, true));
            kdtest::ClearShownMessages();
            // Outside the cut-off run, so without its limit of 0 free bytes.
            EXPECT_TRUE(controller->SelectBank(0) && controller->SelectPad(5));
            EXPECT_EQ(controller->Import(Input("one.wav")), KD::RESULT_DONE);
            EXPECT_TRUE(kdtest::ShownMessages().empty());
        }
    }
}

// The message only says that this is no such card; the cause beside it tells why. Both are checked
// for each kind of file that cannot be read as a card.
TEST_F(InformationLengthTest, AFileThatGivesNoCardSaysWhyWhenTheCardIsSelected) {
    const std::string records = ReadFile(Information());
    std::string damaged = records;
    // Records are 32 bytes long and the volume is at byte 16 of each, so this is byte 176. The
    // length stays right, which leaves the value as the only thing wrong.
    damaged[5 * 32 + 16] = '\xFF';  // pad A6's volume
    const struct {
        const char* what;
        bool firstGeneration;
        std::function<void(const std::string& path)> make;
        int cause;
    } cases[] = {
        {"3 839 bytes", false,
         [&records](const std::string& p) { WriteFile(p, records.substr(0, 3839)); },
         KD::CAUSE_INFORMATION_SHORT},
        {"no byte", false, [](const std::string& p) { WriteFile(p, ""); },
         KD::CAUSE_INFORMATION_SHORT},
        {"a record with a volume of 0xFF", false,
         [&damaged](const std::string& p) { WriteFile(p, damaged); },
         KD::CAUSE_INFORMATION_DAMAGED},
        {"65 537 bytes", false,
         [&records](const std::string& p) { WriteFile(p, records + Past(65537 - 3840)); },
         KD::CAUSE_INFORMATION_TOO_LONG},
        {"a folder", false,
         [](const std::string& p) {
             // The file has to go first, as a folder cannot be created under a name that is taken.
             fs::remove(p);
             fs::create_directory(p);
         },
         KD::CAUSE_INFORMATION_UNREADABLE},
        {"no file: no card, nothing more to say", false,
         [](const std::string& p) { fs::remove(p); }, KD::CAUSE_NONE},
        {"2 207 bytes on a first-generation card", true,
         [](const std::string& p) { WriteFile(p, ReadFile(p).substr(0, 2207)); },
         KD::CAUSE_INFORMATION_SHORT},
        {"a folder on a first-generation card", true,
         [](const std::string& p) {
             fs::remove(p);
             fs::create_directory(p);
         },
         KD::CAUSE_INFORMATION_UNREADABLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kdtest::RestoreFolder(pristine, card);
        kdtest::RestoreFolder(pristineSource, sourceCard);
        const std::string path = c.firstGeneration ? SourceInformation() : Information();
        // Applied to the restored card of the case's generation; the other card stays intact.
        c.make(path);
        KD::AController& controllerOfCard = c.firstGeneration
                                                ? static_cast<KD::AController&>(*first)
                                                : static_cast<KD::AController&>(*controller);
        kdtest::ClearShownMessages();
        EXPECT_FALSE(controllerOfCard.SelectDrive(c.firstGeneration ? sourceCard : card, 0, true));
        // No bank is selected, so a card that was shown before does not stay on display.
        EXPECT_EQ(controllerOfCard.GetModel()->bankId, -1);
        EXPECT_EQ(kdtest::ShownMessages(),
                  std::vector<int>{c.firstGeneration ? KD::MSG_NOT_KD770 : KD::MSG_NOT_KD770MX});
        EXPECT_EQ(kdtest::ShownCauses(), std::vector<int>{c.cause});
        const std::vector<std::string> shown = kdtest::ShownTexts();
        // Ends the test if there is not exactly one text, because the next line reads the first.
        ASSERT_EQ(shown.size(), 1u);
        // The text names the file exactly when there is a cause to give. Where no file exists, it
        // must not name one.
        EXPECT_EQ(shown[0].find(path) != std::string::npos, c.cause != KD::CAUSE_NONE) << shown[0];
        // Without the report the selection says nothing.
        kdtest::ClearShownMessages();
        EXPECT_FALSE(controllerOfCard.SelectDrive(c.firstGeneration ? sourceCard : card, 0, false));
        EXPECT_TRUE(kdtest::ShownTexts().empty());
    }
}

}  // namespace
