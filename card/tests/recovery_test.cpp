// Recovery of a card whose operation was cut off: at every change an import,
// delete, first-generation import, initialise or Convert All makes on the
// card, the program is ended as by SIGKILL, and the card is selected again.
// Recovery is itself cut off at each of its own changes and run again. After
// it the card holds its old state or its new one, matches its pad-information
// file and keeps no temporary name. The states a SIGKILL cannot leave, and
// files the program did not leave, are in recovery_states_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "card/interface/Messages.h"
#include "card/operations/ConvertAll.h"
#include "fault_support.h"
#include "kd770_support.h"
#include "toolkit/tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using kdtest::CardIsConsistent;
using kdtest::ModelMatchesCard;
using kdtest::Snapshot;

using kdtest::WriteFile;

class RecoveryTest : public kdtest::CFirstGenerationTest {
protected:
    struct COperation {
        std::string name;
        std::string volume;
        int type;
        int bank, pad;
        // Cut off anywhere, it may end either way: its result is not examined,
        // what is on the card afterwards is.
        std::function<void()> run;
        long long freeBytes = -1;  // the card's free space as reported, when >= 0
        // Whether the card must end old or new; the road for a card too full
        // to stage may end with an empty card that matches its file.
        bool oldOrNew = true;
        bool recoveryCutOffs = true;
    };

    KD::AController& ControllerOf(const COperation& op) {
        if (op.type == KD::kCardKd770mx)
            return *controller;
        return *first;
    }

    std::string Within(const COperation& op) const { return op.volume + "/"; }

    // Selects the card, which recovers it.
    void Select(const COperation& op) {
        KD::AController& c = ControllerOf(op);
        ASSERT_TRUE(c.SelectDrive(op.volume, op.bank, false));
        ASSERT_TRUE(c.SelectPad(op.pad));
    }

    void Restore(const std::string& from, const COperation& op) {
        kdtest::RestoreFolder(from, op.volume);
        // What the run left in the process's working folder; the folder stays.
        std::error_code ignored;
        for (const fs::directory_entry& entry : fs::directory_iterator(localTemp, ignored))
            fs::remove_all(entry.path(), ignored);
    }

    void ExpectRecovered(const COperation& op, const std::map<std::string, std::string>& old,
                         const std::map<std::string, std::string>& changed) {
        ASSERT_TRUE(ControllerOf(op).SelectDrive(op.volume, op.bank, false));
        EXPECT_TRUE(CardIsConsistent(op.volume, op.type));
        const auto now = Snapshot(op.volume);
        if (op.oldOrNew) {
            EXPECT_TRUE(now == old || now == changed) << "neither the old card nor the new one";
        }
        EXPECT_TRUE(ModelMatchesCard(*ControllerOf(op).GetModel()));
    }

    void CutOffEverywhere(const COperation& op) {
        const std::string pristine = root + "/pristine-" + op.name;
        const std::string cut = root + "/cut-" + op.name;
        kdtest::RestoreFolder(op.volume, pristine);
        Select(op);
        const auto old = Snapshot(op.volume);
        const int changes = kdtest::RunCutOffBefore(0, Within(op), op.run, op.freeBytes);
        ASSERT_GT(changes, 0);
        Select(op);  // the new state as a selection sees it
        const auto changed = Snapshot(op.volume);
        ASSERT_NE(changed, old);
        int recoveries = 0;
        for (int at = 1; at <= changes; ++at) {
            SCOPED_TRACE(op.name + ", cut off before change " + std::to_string(at) + " of " +
                         std::to_string(changes));
            Restore(pristine, op);
            Select(op);
            ASSERT_EQ(kdtest::RunCutOffBefore(at, Within(op), op.run, op.freeBytes), -1);
            if (op.recoveryCutOffs) {
                // Recovery cut off at each of its own changes, then run again.
                kdtest::RestoreFolder(op.volume, cut);
                for (int step = 1;; ++step) {
                    SCOPED_TRACE("recovery cut off before its change " + std::to_string(step));
                    kdtest::RestoreFolder(cut, op.volume);
                    const int made = kdtest::RunCutOffBefore(step, Within(op), [&] {
                        static_cast<void>(ControllerOf(op).SelectDrive(op.volume, op.bank, false));
                    });
                    ++recoveries;
                    ExpectRecovered(op, old, changed);
                    if (made >= 0)
                        break;
                }
            } else {
                ExpectRecovered(op, old, changed);
            }
        }
        std::printf("%s: %d cut-offs, %d of recovery\n", op.name.c_str(), changes, recoveries);
    }
};

TEST_F(RecoveryTest, ImportCutOffAtEveryChange) {
    MakeCard();
    ASSERT_TRUE(MakeSine(Input("old.wav"), "wavpcm", 44100, 16, 1, 11025));
    ASSERT_TRUE(MakeSine(Input("old.aif"), "aiff", 44100, 16, 2, 11025));
    ASSERT_TRUE(MakeSine(Input("new.wav"), "wavpcm", 44100, 16, 1, 22050));
    CCardTest::Select(0, 0);
    ASSERT_EQ(controller->Import(Input("old.wav")), KD::RESULT_DONE);
    CCardTest::Select(0, 1);
    ASSERT_EQ(controller->Import(Input("old.aif")), KD::RESULT_DONE);
    struct Case {
        const char* name;
        int pad;
    };
    for (const Case& c :
         {Case{"over a pad of the same container", 0}, Case{"over a pad of the other container", 1},
          Case{"into an empty pad", 2}}) {
        CutOffEverywhere({c.name, card, KD::kCardKd770mx, 0, c.pad, [this] {
                              static_cast<void>(controller->Import(Input("new.wav")));
                          }});
    }
}

// The program accepts every record it writes, whatever shape the pad's files
// have on the card: one file, both containers, one name in two letter cases
// (a folder that tells case apart), a symbolic link. Each change of such a
// pad, on both card types, is cut off at every change it makes and its
// recovery at each of its own: the card ends old or new.
TEST_F(RecoveryTest, EveryRecordTheProgramWritesSettlesWhateverShapeThePadsFilesHave) {
    MakeCard();
    ASSERT_TRUE(MakeSine(Input("old.wav"), "wavpcm", 44100, 16, 1, 11025));
    ASSERT_TRUE(MakeSine(Input("other.aif"), "aiff", 44100, 16, 2, 9000));
    ASSERT_TRUE(MakeSine(Input("new.wav"), "wavpcm", 44100, 16, 1, 22050));
    CCardTest::Select(0, 0);
    ASSERT_EQ(controller->Import(Input("old.wav")), KD::RESULT_DONE);
    MakeSourceCard();
    AddSourcePad(0, 3, 2, 4000, false);
    const std::string shapes = root + "/shapes";
    kdtest::RestoreFolder(card, shapes + "-mx");
    kdtest::RestoreFolder(sourceCard, shapes + "-first");

    // Each shape, made from the pad's one file; false when the folder cannot
    // hold it (exFAT tells no case apart and holds no link).
    const auto inTwoCases = [](const std::string& file) {
        const fs::path path(file);
        std::string lower = path.filename().string();
        for (char& c : lower)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        const fs::path other = path.parent_path() / lower;
        if (fs::exists(other))
            return false;
        std::error_code error;
        fs::copy_file(path, other, error);
        return !error && fs::directory_iterator(path.parent_path()) != fs::directory_iterator() &&
               fs::exists(path) && !fs::equivalent(path, other);
    };
    const auto asALink = [](const std::string& file) {
        const fs::path path(file);
        const fs::path kept = path.parent_path() / "kept sample";
        std::error_code error;
        fs::rename(path, kept, error);
        fs::create_symlink(kept.filename(), path, error);
        if (error)
            fs::rename(kept, path);
        return !error;
    };
    const std::string mxFile = SampleFolder() + "/A0000001.WAV";
    const std::string firstFile = SourceSampleFolder() + "/SMP0003L.KDD";
    const struct {
        const char* shape;
        std::function<bool()> make;
    } mxShapes[] = {
        {"one file",
         [] {
             return true;
         }},
        {"both containers",
         [&] {
             std::error_code error;
             fs::copy_file(Input("other.aif"), SampleFolder() + "/A0000001.AIF", error);
             return !error;
         }},
        {"two letter cases",
         [&] {
             return inTwoCases(mxFile);
         }},
        {"a link",
         [&] {
             return asALink(mxFile);
         }},
    };
    for (const auto& shape : mxShapes) {
        const struct {
            const char* name;
            std::function<void()> run;
        } changes[] = {
            {"an import over it",
             [this] {
                 static_cast<void>(controller->Import(Input("new.wav")));
             }},
            {"its delete",
             [this] {
                 static_cast<void>(controller->DeletePad(0));
             }},
        };
        for (const auto& change : changes) {
            kdtest::RestoreFolder(shapes + "-mx", card);
            if (!shape.make()) {
                std::printf("%s: not on this folder\n", shape.shape);
                break;
            }
            CutOffEverywhere({std::string(shape.shape) + ", " + change.name, card, KD::kCardKd770mx,
                              0, 0, change.run});
        }
    }
    const struct {
        const char* shape;
        std::function<bool()> make;
    } firstShapes[] = {
        {"a first-generation pad in two letter cases",
         [&] {
             return inTwoCases(firstFile);
         }},
        {"a first-generation pad as a link",
         [&] {
             return asALink(firstFile);
         }},
    };
    for (const auto& shape : firstShapes) {
        kdtest::RestoreFolder(shapes + "-first", sourceCard);
        if (!shape.make()) {
            std::printf("%s: not on this folder\n", shape.shape);
            continue;
        }
        CutOffEverywhere({std::string(shape.shape) + ", an import over it", sourceCard,
                          KD::kCardKd770, 0, 3, [this] {
                              static_cast<void>(first->Import(Input("new.wav")));
                          }});
    }
}

TEST_F(RecoveryTest, DeleteAndInitialiseCutOffAtEveryChange) {
    MakeCard();
    ASSERT_TRUE(MakeSine(Input("old.wav"), "wavpcm", 44100, 16, 2, 11025));
    CCardTest::Select(3, 7);
    ASSERT_EQ(controller->Import(Input("old.wav")), KD::RESULT_DONE);
    CutOffEverywhere({"delete", card, KD::kCardKd770mx, 3, 7, [this] {
                          static_cast<void>(controller->DeletePad(7));
                      }});
    // A full card: the record is cleared where it lies, then the file goes,
    // so cut off in between the pad is empty beside an orphan file, and no
    // record names a missing file.
    CCardTest::Select(3, 7);
    ASSERT_EQ(controller->Import(Input("old.wav")), KD::RESULT_DONE);
    COperation full{"delete on a full card",
                    card,
                    KD::kCardKd770mx,
                    3,
                    7,
                    [this] { static_cast<void>(controller->DeletePad(7)); },
                    0,
                    false};
    CutOffEverywhere(full);
    CCardTest::Select(3, 7);
    ASSERT_EQ(controller->Import(Input("old.wav")), KD::RESULT_DONE);
    CutOffEverywhere({"initialise", card, KD::kCardKd770mx, 3, 7, [this] {
                          static_cast<void>(controller->InitialiseCard(card));
                      }});
}

TEST_F(RecoveryTest, FirstGenerationImportCutOffAtEveryChange) {
    MakeSourceCard();
    AddSourcePad(0, 3, 2, 4000, false);
    ASSERT_TRUE(MakeSine(Input("new.wav"), "wavpcm", 44100, 16, 1, 5000));
    ASSERT_TRUE(MakeSine(Input("new2.wav"), "wavpcm", 44100, 16, 2, 5000));
    CutOffEverywhere(
        {"first-generation mono over stereo", sourceCard, KD::kCardKd770, 0, 3, [this] {
             static_cast<void>(first->Import(Input("new.wav")));
         }});
    CutOffEverywhere(
        {"first-generation stereo into an empty pad", sourceCard, KD::kCardKd770, 1, 0, [this] {
             static_cast<void>(first->Import(Input("new2.wav")));
         }});
}

TEST_F(RecoveryTest, ConvertAllCutOffAtEveryChange) {
    MakeCard();
    ASSERT_TRUE(MakeSine(Input("old.wav"), "wavpcm", 44100, 16, 1, 8000));
    CCardTest::Select(0, 0);
    ASSERT_EQ(controller->Import(Input("old.wav")), KD::RESULT_DONE);
    WriteFile(card + "/TARVIK/KD-770MX/PTN/PTN00003.BIN", std::string(16, '\x03'));
    MakeSourceCard();
    AddSourcePad(0, 0, 1, 4000, false, 1);
    AddSourcePad(1, 4, 2, 4000, true, 2);
    WriteFile(sourceCard + "/TARVIK/HJOPTN000.BIN",
              std::string("\x01\x02\x00\x2F\x00\x10\x00\x20\x00\x00\x00\x00\x00\x00\x00\x00", 16));
    CutOffEverywhere({"Convert All by staging", card, KD::kCardKd770mx, 0, 0, [this] {
                          static_cast<void>(KD::ConvertAllFromKd770Card(*controller, sourceCard));
                      }});
    // A card without free space: the folders are replaced where they are.
    WriteFile(SampleFolder() + "/BIG.BIN", std::string(1 << 20, 'x'));
    COperation inPlace{
        "Convert All in place",
        card,
        KD::kCardKd770mx,
        0,
        0,
        [this] { static_cast<void>(KD::ConvertAllFromKd770Card(*controller, sourceCard)); },
        0,
        false};
    CutOffEverywhere(inPlace);
}

}  // namespace
