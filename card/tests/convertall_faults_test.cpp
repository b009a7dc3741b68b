// Convert All on a bad day: an old folder that will not go, a swap whose undo
// fails, a card folder that cannot be listed, a card whose free space is
// counted in clusters, lo-fi positions that do not fit when doubled, a '?' in
// a folder name, and the syncs it spends.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "card/interface/Messages.h"
#include "card/operations/ConvertAll.h"
#include "fault_support.h"
#include "kd770_support.h"
#include "toolkit/tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using kdtest::ShownMessages;

using kdtest::WriteFile;

const std::string kPattern("\x01\x02\x00\x2F\x00\x10\x00\x20\x00\x00\x00\x00\x00\x00\x00\x00", 16);

class ConvertAllFaultsTest : public kdtest::CFirstGenerationTest {
protected:
    void SetUp() override {
        CFirstGenerationTest::SetUp();
        MakeCard();
        ASSERT_TRUE(MakeSine(Input("old.wav"), "wavpcm", 44100, 16, 1, 8000));
        CCardTest::Select(0, 0);
        ASSERT_EQ(controller->Import(Input("old.wav")), KD::RESULT_DONE);
        WriteFile(PatternFolder() + "/PTN00003.BIN", std::string(16, '\x03'));
        kdtest::ClearShownMessages();
    }

    // A first-generation card with a mono and a stereo lo-fi pad and two
    // pattern files.
    void MakeSource() {
        MakeSourceCard();
        AddSourcePad(0, 0, 1, 4000, false, 1);
        AddSourcePad(1, 4, 2, 4000, true, 2);
        WriteFile(sourceCard + "/TARVIK/HJOPTN000.BIN", kPattern);
        WriteFile(sourceCard + "/TARVIK/HJOPTN007.BIN", kPattern);
    }

    int Convert() {
        kdtest::ClearShownMessages();
        return KD::ConvertAllFromKd770Card(*controller, sourceCard);
    }

    std::string PatternFolder() const { return card + "/TARVIK/KD-770MX/PTN"; }
};

// Once the new folders are in place the card is converted, whichever old
// folder will not go and whichever road the conversion took: success, bank C,
// one line saying that the old folder is still there, and the record kept so
// that the next selection removes it. A folder that goes at the selection
// which ends the conversion needs no line.
TEST_F(ConvertAllFaultsTest, AConvertedCardWhoseOldFolderWillNotGoIsDoneAndCleanedNextTime) {
    MakeSource();
    struct Case {
        const char* name;
        const char* failing;  // the old folder whose removal fails
        int failures;         // how often (-1: every time)
        long long freeBytes;  // -1: the card's own; else too little to stage the samples
        const char* staged;   // a folder the conversion staged under
    };
    // Room for the patterns' 4 KiB clusters and the staging margin of
    // 1 MiB, not for the samples too: the samples are replaced in place.
    const long long inPlace = (1 << 20) + 4 * 4096;
    const Case cases[] = {
        {"staged, the old samples stay", "___KD_OLD_SAMPLE_FOLDER___", -1, -1,
         "___KD_STAGED_SAMPLE_FOLDER___"},
        {"staged, the old patterns stay", "___KD_OLD_PATTERN_FOLDER___", -1, -1,
         "___KD_STAGED_SAMPLE_FOLDER___"},
        {"in place, the old patterns stay", "___KD_OLD_PATTERN_FOLDER___", -1, inPlace,
         "___KD_STAGED_PATTERN_FOLDER___"},
        {"staged, the old samples go when the card is shown", "___KD_OLD_SAMPLE_FOLDER___", 1, -1,
         "___KD_STAGED_SAMPLE_FOLDER___"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(controller->SelectDrive(card, 0, false));
        kdtest::CCardCalls calls;
        calls.failRemovalOf = c.failing;
        calls.failRemovals = c.failures;
        calls.card = card + "/";
        calls.unit = 4096;
        calls.freeBytes = c.freeBytes;
        {
            GT::CScopedSystemCalls use(calls);
            EXPECT_EQ(Convert(), KD::RESULT_DONE);
        }
        EXPECT_EQ(calls.failRemovals, c.failures < 0 ? -1 : 0);
        const bool left = c.failures < 0;
        EXPECT_EQ(ShownMessages(), left ? std::vector<int>{-1} : std::vector<int>());
        EXPECT_EQ(kdtest::ShownCauses(),
                  left ? std::vector<int>{KD::CAUSE_OLD_FOLDER_LEFT} : std::vector<int>());
        const std::set<std::string> synced(calls.synced.begin(), calls.synced.end());
        EXPECT_EQ(synced.count(Parent() + "/" + c.staged), 1u);
        EXPECT_EQ(synced.count(Parent() + "/___KD_STAGED_SAMPLE_FOLDER___"),
                  c.freeBytes < 0 ? 1u : 0u);
        // The card is converted, and the window shows it at bank C.
        EXPECT_EQ(model.bankId, 2);
        EXPECT_EQ(model.padId, 0);
        EXPECT_EQ(model.records.at(2 * 12).endFrame, 4000);
        EXPECT_TRUE(fs::exists(SampleFolder() + "/C0000001.AIF"));
        EXPECT_EQ(List(PatternFolder()),
                  (std::vector<std::string>{"PTN00001.BIN", "PTN00008.BIN"}));
        EXPECT_TRUE(kdtest::ModelMatchesCard(model));
        const std::vector<std::string> leftOnCard{"PTN", "SMPL", c.failing,
                                                  "___KD_OPERATION_INTENT___"};
        const std::vector<std::string> converted{"PTN", "SMPL"};
        EXPECT_EQ(List(Parent()), left ? leftOnCard : converted);
        // The next selection removes what stayed; the next run converts again.
        ASSERT_TRUE(controller->SelectDrive(card, 0, false));
        EXPECT_TRUE(kdtest::CardIsConsistent(card, KD::kCardKd770mx));
        EXPECT_EQ(List(Parent()), (std::vector<std::string>{"PTN", "SMPL"}));
        EXPECT_EQ(model.records.at(2 * 12).endFrame, 4000);
        EXPECT_EQ(Convert(), KD::RESULT_DONE);
        EXPECT_TRUE(ShownMessages().empty());
        EXPECT_EQ(List(Parent()), (std::vector<std::string>{"PTN", "SMPL"}));
    }
}

TEST_F(ConvertAllFaultsTest, WhenTheSwapAndItsUndoFailTheOldPatternsAreKept) {
    MakeSource();
    const std::string oldPatterns = kdtest::ReadFile(PatternFolder() + "/PTN00003.BIN");
    kdtest::CCardCalls calls;
    calls.failRenamesTo = "/TARVIK/KD-770MX/PTN";  // the new folder's move and the old one's return
    {
        GT::CScopedSystemCalls use(calls);
        EXPECT_EQ(Convert(), KD::RESULT_FAILED);
        // Selected again while the card still fails: nothing is lost.
        EXPECT_TRUE(controller->SelectDrive(card, 0, false));
    }
    EXPECT_EQ(ShownMessages(), std::vector<int>{KD::MSG_CONVERT_ALL_FAILED});
    EXPECT_EQ(kdtest::ReadFile(Parent() + "/___KD_OLD_PATTERN_FOLDER___/PTN00003.BIN"),
              oldPatterns);
    EXPECT_TRUE(kdtest::ModelMatchesCard(model));

    // With the card working again, whatever the next run does (here it is
    // cancelled at once), the card ends with a whole pattern folder.
    progress->cancelPhase = "Bank";
    EXPECT_EQ(Convert(), KD::RESULT_CANCELLED);
    EXPECT_TRUE(kdtest::CardIsConsistent(card, KD::kCardKd770mx));
    EXPECT_EQ(List(Parent()), (std::vector<std::string>{"PTN", "SMPL"}));
    const std::vector<std::string> patterns = List(PatternFolder());
    EXPECT_TRUE(patterns == std::vector<std::string>({"PTN00003.BIN"}) ||
                patterns == std::vector<std::string>({"PTN00001.BIN", "PTN00008.BIN"}))
        << ::testing::PrintToString(patterns);
}

TEST_F(ConvertAllFaultsTest, FreeSpaceIsCountedInClusters) {
    MakeSource();
    // Needed in bytes: pads of 8 000 and 16 000 sample bytes with 512-byte
    // headers, 3 840 for the pad-information file and two 16-byte patterns:
    // 28 896; the card's own files give back 3 840 + 16 512 + 16. In 32 KiB
    // clusters the need is five clusters and the old files give three back.
    const auto before = Tree(card);
    kdtest::CCardCalls calls;
    calls.card = card + "/";
    calls.unit = 32768;
    calls.freeBytes = 32768;  // enough by bytes, a cluster short
    {
        GT::CScopedSystemCalls use(calls);
        EXPECT_EQ(Convert(), KD::RESULT_FAILED);
    }
    EXPECT_EQ(ShownMessages(), std::vector<int>{KD::MSG_CARD_FULL});
    EXPECT_EQ(Tree(card), before);
    calls.freeBytes = 2 * 32768;
    {
        GT::CScopedSystemCalls use(calls);
        EXPECT_EQ(Convert(), KD::RESULT_DONE);
    }
    EXPECT_TRUE(kdtest::CardIsConsistent(card, KD::kCardKd770mx));
}

TEST_F(ConvertAllFaultsTest, InPlaceThePatternFolderIsNeverLeftHalfConverted) {
    MakeSource();
    WriteFile(SampleFolder() + "/BIG.BIN", std::string(1 << 20, 'x'));
    kdtest::CCardCalls calls;
    calls.card = card + "/";
    calls.freeBytes = 0;  // no room to stage anything: every folder is replaced in place
    calls.failWritesOf = PatternFolder() + "/PTN00008.BIN";
    {
        GT::CScopedSystemCalls use(calls);
        EXPECT_EQ(Convert(), KD::RESULT_FAILED);
    }
    EXPECT_EQ(ShownMessages(), std::vector<int>{KD::MSG_CONVERT_ALL_FAILED});
    EXPECT_TRUE(kdtest::CardIsConsistent(card, KD::kCardKd770mx));
    EXPECT_TRUE(kdtest::ModelMatchesCard(model));
    // The old patterns had to go for room; of the new ones none is left half-way.
    EXPECT_TRUE(List(PatternFolder()).empty()) << ::testing::PrintToString(List(PatternFolder()));
}

TEST_F(ConvertAllFaultsTest, TheCardsPadInformationFileThatCannotBeWrittenLeavesTheCardAsItWas) {
    MakeSource();
    WriteFile(SampleFolder() + "/BIG.BIN", std::string(1 << 20, 'x'));
    const auto before = Tree(card);
    kdtest::CCardCalls calls;
    calls.card = card + "/";
    calls.freeBytes = 0;
    calls.failWritesOf = SampleFolder() + "/PAD_INFO.BIN";
    {
        GT::CScopedSystemCalls use(calls);
        EXPECT_EQ(Convert(), KD::RESULT_FAILED);
    }
    EXPECT_EQ(ShownMessages(), std::vector<int>{KD::MSG_CONVERT_ALL_FAILED});
    EXPECT_EQ(Tree(card), before);
    EXPECT_TRUE(kdtest::ModelMatchesCard(model));
}

TEST_F(ConvertAllFaultsTest, ACardFolderThatCannotBeListedLeavesTheCardAsItWas) {
    MakeSource();
    WriteFile(SampleFolder() + "/BIG.BIN", std::string(1 << 20, 'x'));
    const auto before = Tree(card);
    // Every listing of the card's sample folder in turn, on the road that
    // replaces the card's files in place, fails from then on: until the card
    // has been written, each leaves it as it was.
    int at = 1;
    for (;; ++at) {
        SCOPED_TRACE(at);
        kdtest::CCardCalls calls;
        calls.card = card + "/";
        calls.freeBytes = 0;
        calls.failListingOf = SampleFolder();
        calls.failListingAt = at;
        int result = KD::RESULT_FAILED;
        {
            GT::CScopedSystemCalls use(calls);
            result = Convert();
        }
        if (result == KD::RESULT_DONE)
            break;
        EXPECT_EQ(result, KD::RESULT_FAILED);
        EXPECT_EQ(ShownMessages(), std::vector<int>{KD::MSG_CONVERT_ALL_FAILED});
        EXPECT_EQ(Tree(card), before);
        EXPECT_TRUE(kdtest::ModelMatchesCard(model));
        if (HasFailure())
            return;
    }
    // The room is measured, then the old pad files are measured and listed
    // before anything is written.
    EXPECT_GT(at, 3);
    EXPECT_TRUE(ShownMessages().empty());
    EXPECT_TRUE(kdtest::CardIsConsistent(card, KD::kCardKd770mx));
}

TEST_F(ConvertAllFaultsTest, LofiPositionsThatDoNotFitWhenDoubledRefuseOnlyThatPad) {
    MakeSource();
    AddSourcePad(2, 2, 1, 4000, true, 3);
    // Positions of 0x50000000 frames double past 32 bits.
    KD::CPadRecord& record = source.records.at(2 * 12 + 2);
    record.secondStartFrame = 0x50000000;
    record.secondEndFrame = 0x50000000;
    ASSERT_TRUE(KD::SaveModel(source.GetInformationFilePath(), source));
    EXPECT_EQ(Convert(), KD::RESULT_DONE);
    EXPECT_EQ(ShownMessages(), std::vector<int>{KD::MSG_LOAD_FAILED});
    EXPECT_FALSE(model.descriptor.HasSample(model.records.at(4 * 12 + 2)));
    EXPECT_FALSE(fs::exists(SampleFolder() + "/E0000003.AIF"));
    // The other pads are converted.
    EXPECT_EQ(model.records.at(2 * 12).endFrame, 4000);
    EXPECT_EQ(model.records.at(3 * 12 + 4).endFrame, 4000);
    EXPECT_TRUE(kdtest::CardIsConsistent(card, KD::kCardKd770mx));
}

TEST_F(ConvertAllFaultsTest, AQuestionMarkInAFolderNameKeepsThePatterns) {
    // In the first-generation card's folder.
    sourceCard = root + "/card?one";
    std::error_code refused;
    if (!fs::create_directories(sourceCard, refused) || refused)
        GTEST_SKIP() << "the test folder's file system refuses '?' in names (FAT, exFAT)";
    MakeSource();
    EXPECT_EQ(Convert(), KD::RESULT_DONE);
    EXPECT_TRUE(ShownMessages().empty());
    EXPECT_EQ(List(PatternFolder()), (std::vector<std::string>{"PTN00001.BIN", "PTN00008.BIN"}));

    // In the local temporary folder.
    const std::string temporary = root + "/t?mp";
    fs::create_directories(temporary);
    ::setenv("TMPDIR", temporary.c_str(), 1);
    EXPECT_EQ(Convert(), KD::RESULT_DONE);
    EXPECT_TRUE(ShownMessages().empty());
    EXPECT_EQ(List(PatternFolder()), (std::vector<std::string>{"PTN00001.BIN", "PTN00008.BIN"}));
}

TEST_F(ConvertAllFaultsTest, OnlyTheCardIsSynced) {
    MakeSource();
    kdtest::CCardCalls calls;
    {
        GT::CScopedSystemCalls use(calls);
        EXPECT_EQ(Convert(), KD::RESULT_DONE);
    }
    int onCard = 0;
    for (const std::string& path : calls.synced) {
        EXPECT_NE(path.compare(0, localTemp.size(), localTemp), 0)
            << "synced in the local temporary folder: " << path;
        onCard += path.compare(0, card.size(), card) == 0 ? 1 : 0;
    }
    EXPECT_GT(onCard, 0);
    // The new folders under their new names (the files in them keep their
    // entries, which were synced when they were written).
    const std::set<std::string> synced(calls.synced.begin(), calls.synced.end());
    EXPECT_EQ(synced.count(SampleFolder()), 1u);
    EXPECT_EQ(synced.count(PatternFolder()), 1u);
}

}  // namespace
