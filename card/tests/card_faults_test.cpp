// Every file step of import, delete, first-generation import and Convert All
// made to fail in turn: a write, a sync, a rename that takes effect and then
// reports an error, a card that is full from that step on, and the user's
// Cancel at each query. Whatever fails, the card holds its old state or its
// new one and matches its pad-information file, the operation says so with
// its own message, and the model in memory is what is on the card.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include <boost/make_shared.hpp>

#include "card/interface/Factories.h"
#include "card/interface/Messages.h"
#include "card/operations/ConvertAll.h"
#include "fault_support.h"
#include "kd770_support.h"
#include "toolkit/tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using kdtest::CStepFaults;

using kdtest::WriteFile;

class CCancelFactory : public KD::CDefaultInterfaceFactory {
public:
    explicit CCancelFactory(boost::shared_ptr<kdtest::CCancelAt> progress) : m_progress(progress) {}
    boost::shared_ptr<GT::IProgress> CreateProgressBar() override { return m_progress; }

private:
    boost::shared_ptr<kdtest::CCancelAt> m_progress;
};

class CardFaultsTest : public kdtest::CFirstGenerationTest {
protected:
    // One operation of the table.
    struct COperation {
        std::string name;
        std::string volume;  // the card it changes
        int type;
        int message;         // its failure message
        std::string within;  // where its steps are counted
        int bank, pad;       // the selection it runs with
        std::function<int()> run;
        long long freeBytes = -1;  // the card's free space as reported, when >= 0
        // Whether a failure must leave the old card; the road for a card too
        // full to stage may leave an empty card that matches its file.
        bool oldOrNew = true;
    };

    void SetUp() override {
        CFirstGenerationTest::SetUp();
        cancel = boost::make_shared<kdtest::CCancelAt>();
        KD::InstallInterfaceFactory(boost::make_shared<CCancelFactory>(cancel));
    }

    KD::AController& ControllerOf(const COperation& op) {
        if (op.type == KD::kCardKd770mx)
            return *controller;
        return *first;
    }

    // The card as it was before the operation, selected again.
    void Restore(const COperation& op) {
        kdtest::RestoreFolder(Pristine(op), op.volume);
        KD::AController& c = ControllerOf(op);
        ASSERT_TRUE(c.SelectDrive(op.volume, op.bank, false));
        ASSERT_TRUE(c.SelectPad(op.pad));
        kdtest::ClearShownMessages();
        cancel->at = 0;
        cancel->queries = 0;
    }

    std::string Pristine(const COperation& op) const { return root + "/pristine-" + op.name; }

    int Run(const COperation& op, CStepFaults* faults) {
        CStepFaults none(CStepFaults::WRITE_FAILS, 0, op.within);
        if (!faults)
            faults = &none;
        faults->freeBytes = op.freeBytes;
        GT::CScopedSystemCalls use(*faults);
        return op.run();
    }

    // After the operation, whatever it hit.
    void Check(const COperation& op, int result, const std::map<std::string, std::string>& old,
               const std::map<std::string, std::string>& changed, bool cancelling) {
        const std::vector<int> shown = kdtest::ShownMessages();
        if (result == KD::RESULT_FAILED) {
            EXPECT_EQ(shown, std::vector<int>{op.message});
        } else {
            EXPECT_TRUE(shown.empty()) << ::testing::PrintToString(shown);
            EXPECT_TRUE(result == KD::RESULT_DONE || (cancelling && result == KD::RESULT_CANCELLED))
                << result;
        }
        EXPECT_TRUE(kdtest::CardIsConsistent(op.volume, op.type));
        const auto now = kdtest::Snapshot(op.volume);
        if (op.oldOrNew) {
            EXPECT_TRUE(now == old || now == changed) << "neither the old card nor the new one";
        }
        if (result == KD::RESULT_DONE) {
            EXPECT_TRUE(now == changed) << "done, but not the new card";
        }
        EXPECT_TRUE(kdtest::ModelMatchesCard(*ControllerOf(op).GetModel()));
        EXPECT_TRUE(List(localTemp).empty()) << ::testing::PrintToString(List(localTemp));
    }

    void RunTable(const COperation& op) {
        kdtest::RestoreFolder(op.volume, Pristine(op));
        Restore(op);
        const auto old = kdtest::Snapshot(op.volume);
        ASSERT_EQ(Run(op, nullptr), KD::RESULT_DONE);
        const int queries = cancel->queries;
        const auto changed = kdtest::Snapshot(op.volume);
        ASSERT_NE(changed, old);

        struct CKind {
            CStepFaults::EKind kind;
            const char* name;
        };
        const CKind kinds[] = {{CStepFaults::WRITE_FAILS, "write fails"},
                               {CStepFaults::SYNC_FAILS, "sync fails"},
                               {CStepFaults::RENAME_THEN_FAILS, "rename fails after taking effect"},
                               {CStepFaults::NO_SPACE, "no space"},
                               {CStepFaults::REPLACE_HALF_DONE, "replace removes the old file"}};
        int cases = 0;
        for (const CKind& kind : kinds) {
            Restore(op);
            CStepFaults counting(kind.kind, 0, op.within);
            ASSERT_EQ(Run(op, &counting), KD::RESULT_DONE) << kind.name;
            // (A road that renames nothing on the card has no renames to fail.)
            for (int at = 1; at <= counting.Count(); ++at) {
                SCOPED_TRACE(op.name + ", " + kind.name + " at step " + std::to_string(at) +
                             " of " + std::to_string(counting.Count()));
                Restore(op);
                CStepFaults faults(kind.kind, at, op.within);
                const int result = Run(op, &faults);
                EXPECT_TRUE(faults.Fired());
                Check(op, result, old, changed, false);
                ++cases;
            }
        }
        // Every query of the user's Cancel (a delete asks none).
        for (int at = 1; at <= queries; ++at) {
            SCOPED_TRACE(op.name + ", cancelled at query " + std::to_string(at) + " of " +
                         std::to_string(queries));
            Restore(op);
            cancel->at = at;
            Check(op, Run(op, nullptr), old, changed, true);
            ++cases;
        }
        RecordProperty(op.name, cases);
        std::printf("%s: %d cases\n", op.name.c_str(), cases);
    }

    boost::shared_ptr<kdtest::CCancelAt> cancel;
};

TEST_F(CardFaultsTest, ImportOfAWavOverAnAiffPad) {
    MakeCard();
    ASSERT_TRUE(MakeSine(Input("old.aif"), "aiff", 44100, 16, 2, 11025));
    ASSERT_TRUE(MakeSine(Input("new.wav"), "wavpcm", 44100, 16, 1, 22050));
    Select(0, 0);
    ASSERT_EQ(controller->Import(Input("old.aif")), KD::RESULT_DONE);
    RunTable({"import", card, KD::kCardKd770mx, KD::MSG_IMPORT_FAILED, "", 0, 0, [this] {
                  return controller->Import(Input("new.wav"));
              }});
}

TEST_F(CardFaultsTest, DeleteOfAPad) {
    MakeCard();
    ASSERT_TRUE(MakeSine(Input("old.wav"), "wavpcm", 44100, 16, 2, 11025));
    Select(1, 3);
    ASSERT_EQ(controller->Import(Input("old.wav")), KD::RESULT_DONE);
    RunTable({"delete", card, KD::kCardKd770mx, KD::MSG_DELETE_FAILED, "", 1, 3, [this] {
                  return controller->DeletePad(3) ? KD::RESULT_DONE : KD::RESULT_FAILED;
              }});
}

TEST_F(CardFaultsTest, FirstGenerationImportOfAMonoSampleOverAStereoPad) {
    MakeSourceCard();
    AddSourcePad(2, 5, 2, 4000, false);
    ASSERT_TRUE(MakeSine(Input("new.wav"), "wavpcm", 44100, 16, 1, 5000));
    RunTable({"first-generation import", sourceCard, KD::kCardKd770, KD::MSG_IMPORT_FAILED, "", 2,
              5, [this] {
                  return first->Import(Input("new.wav"));
              }});
}

TEST_F(CardFaultsTest, ConvertAllOntoACardWithPadsAndPatterns) {
    MakeCard();
    ASSERT_TRUE(MakeSine(Input("old.wav"), "wavpcm", 44100, 16, 1, 8000));
    Select(0, 0);
    ASSERT_EQ(controller->Import(Input("old.wav")), KD::RESULT_DONE);
    WriteFile(card + "/TARVIK/KD-770MX/PTN/PTN00003.BIN", std::string(16, '\x03'));
    MakeSourceCard();
    AddSourcePad(0, 0, 1, 4000, false, 1);
    AddSourcePad(1, 4, 2, 4000, true, 2);
    WriteFile(sourceCard + "/TARVIK/HJOPTN000.BIN",
              std::string("\x01\x02\x00\x2F\x00\x10\x00\x20\x00\x00\x00\x00\x00\x00\x00\x00", 16));
    RunTable({"Convert All", card, KD::kCardKd770mx, KD::MSG_CONVERT_ALL_FAILED, card + "/", 0, 0,
              [this] {
                  return KD::ConvertAllFromKd770Card(*controller, sourceCard);
              }});
    // A card without free space: the folders are replaced where they lie.
    WriteFile(card + "/TARVIK/KD-770MX/SMPL/BIG.BIN", std::string(1 << 20, 'x'));
    RunTable({"Convert All in place", card, KD::kCardKd770mx, KD::MSG_CONVERT_ALL_FAILED,
              card + "/", 0, 0,
              [this] { return KD::ConvertAllFromKd770Card(*controller, sourceCard); }, 0, false});
}

TEST_F(CardFaultsTest, ImportsCountFreeSpaceInClusters) {
    MakeCard();
    MakeSourceCard();
    ASSERT_TRUE(MakeSine(Input("mono.wav"), "wavpcm", 44100, 16, 1, 44100));
    ASSERT_TRUE(MakeSine(Input("short.wav"), "wavpcm", 44100, 16, 1, 5000));
    struct Case {
        const char* what;
        std::string volume;
        std::function<int()> import;
        long long needed;  // whole 32 KiB clusters of the new files
    };
    const Case cases[] = {
        // 88 712 bytes of pad file: three clusters; the pad-information file
        // and the operation's record one each.
        {"import", card, [this] { return controller->Import(Input("mono.wav")); }, 5 * 32768},
        // 5 008 bytes of coded file, 2 208 of pad-information file and the
        // record: a cluster each.
        {"first-generation import", sourceCard,
         [this] { return first->Import(Input("short.wav")); }, 3 * 32768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = Tree(c.volume);
        ASSERT_TRUE(controller->SelectDrive(card, 0, false) && controller->SelectPad(0));
        ASSERT_TRUE(first->SelectDrive(sourceCard, 0, false) && first->SelectPad(0));
        kdtest::CCardCalls calls;
        calls.card = c.volume + "/";
        calls.unit = 32768;
        calls.freeBytes = c.needed - 32768;  // enough by bytes, a cluster short
        kdtest::ClearShownMessages();
        {
            GT::CScopedSystemCalls use(calls);
            EXPECT_EQ(c.import(), KD::RESULT_FAILED);
        }
        EXPECT_EQ(kdtest::ShownMessages(), std::vector<int>{KD::MSG_CARD_FULL});
        EXPECT_EQ(Tree(c.volume), before);
        calls.freeBytes = c.needed;
        {
            GT::CScopedSystemCalls use(calls);
            EXPECT_EQ(c.import(), KD::RESULT_DONE);
        }
    }
}

TEST_F(CardFaultsTest, EverythingRenamedIsSyncedUnderItsNewName) {
    MakeCard();
    ASSERT_TRUE(MakeSine(Input("old.wav"), "wavpcm", 44100, 16, 1, 11025));
    ASSERT_TRUE(MakeSine(Input("new.wav"), "wavpcm", 44100, 16, 1, 22050));
    Select(0, 0);
    ASSERT_EQ(controller->Import(Input("old.wav")), KD::RESULT_DONE);
    // FAT writes a renamed file's new folder entry when the file itself is
    // written back: each is synced under the name it ends with.
    kdtest::CCardCalls calls;
    {
        GT::CScopedSystemCalls use(calls);
        ASSERT_EQ(controller->Import(Input("new.wav")), KD::RESULT_DONE);
    }
    const std::set<std::string> synced(calls.synced.begin(), calls.synced.end());
    EXPECT_EQ(synced.count(SampleFolder() + "/A0000001.WAV"), 1u);
    EXPECT_EQ(synced.count(SampleFolder() + "/PAD_INFO.BIN"), 1u);
    EXPECT_EQ(synced.count(SampleFolder()), 1u);
    calls.synced.clear();
    {
        GT::CScopedSystemCalls use(calls);
        ASSERT_TRUE(controller->DeletePad(0));
    }
    EXPECT_NE(std::find(calls.synced.begin(), calls.synced.end(), SampleFolder() + "/PAD_INFO.BIN"),
              calls.synced.end());
}

TEST_F(CardFaultsTest, ThePadsFilesAreFoundWhateverTheirCase) {
    // Another tool wrote the pad's file in lower case; the card's file system
    // finds it under either name, and so must the program.
    MakeCard();
    ASSERT_TRUE(MakeSine(Input("old.aif"), "aiff", 44100, 16, 1, 11025));
    ASSERT_TRUE(MakeSine(Input("new.wav"), "wavpcm", 44100, 16, 1, 22050));
    for (int pad : {0, 1}) {
        Select(0, pad);
        ASSERT_EQ(controller->Import(Input("old.aif")), KD::RESULT_DONE);
        const std::string name = "A000000" + std::to_string(pad + 1);
        fs::rename(SampleFolder() + "/" + name + ".AIF",
                   SampleFolder() + "/a000000" + std::to_string(pad + 1) + ".aif");
    }
    ASSERT_TRUE(controller->SelectDrive(card, 0, false));
    // Replacing the AIFF pad by a WAV leaves no AIFF file of the pad.
    Select(0, 0);
    EXPECT_EQ(controller->Import(Input("new.wav")), KD::RESULT_DONE);
    // Deleting the other pad removes its lower-case file.
    EXPECT_TRUE(controller->DeletePad(1));
    EXPECT_EQ(List(SampleFolder()), (std::vector<std::string>{"A0000001.WAV", "PAD_INFO.BIN"}));
    EXPECT_TRUE(kdtest::CardIsConsistent(card, KD::kCardKd770mx));
}

TEST_F(CardFaultsTest, EveryOperationWorksWhereTheCardRefusesExclusiveRenamesAndLinks) {
    MakeCard();
    MakeSourceCard();
    AddSourcePad(0, 0, 2, 4000, false);
    ASSERT_TRUE(MakeSine(Input("old.aif"), "aiff", 44100, 16, 1, 11025));
    ASSERT_TRUE(MakeSine(Input("new.wav"), "wavpcm", 44100, 16, 1, 22050));
    WriteFile(sourceCard + "/TARVIK/HJOPTN000.BIN", std::string(16, '\x05'));
    kdtest::CCardLikeCalls calls;
    GT::CScopedSystemCalls use(calls);
    Select(0, 0);
    EXPECT_EQ(controller->Import(Input("old.aif")), KD::RESULT_DONE);
    EXPECT_EQ(controller->Import(Input("new.wav")), KD::RESULT_DONE);  // .AIF replaced by .WAV
    EXPECT_EQ(controller->Import(Input("new.wav")), KD::RESULT_DONE);  // the same pad again
    EXPECT_TRUE(controller->DeletePad(0));
    EXPECT_TRUE(controller->InitialiseCard(card));
    Select(0, 0);
    EXPECT_EQ(controller->Import(Input("new.wav")), KD::RESULT_DONE);
    EXPECT_EQ(KD::ConvertAllFromKd770Card(*controller, sourceCard), KD::RESULT_DONE);
    EXPECT_TRUE(kdtest::CardIsConsistent(card, KD::kCardKd770mx));
    EXPECT_EQ(List(SampleFolder()), (std::vector<std::string>{"C0000001.AIF", "PAD_INFO.BIN"}));
    ASSERT_TRUE(first->SelectPad(0));
    EXPECT_EQ(first->Import(Input("new.wav")), KD::RESULT_DONE);  // stereo pad replaced by mono
    EXPECT_TRUE(kdtest::CardIsConsistent(sourceCard, KD::kCardKd770));
    EXPECT_GT(calls.exclusiveRenames, 0);
    EXPECT_TRUE(kdtest::ShownMessages().empty());
}

}  // namespace
