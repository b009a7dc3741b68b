// Records on a card that this program did not write: by hand, by another
// program or another version, or a damaged file system. Each fits the card
// by its digests (computed from the card's own files, as anyone can), names
// the card's own files, folders or other pads' samples, and lies where
// recovery looks: in the sample folder, beside it, or on the
// first-generation card that Convert All reads. Selection, import, delete and
// Convert All, through the real controllers, must keep every sample, the
// pad-information file, the folders and the record itself, and the card
// stays writable.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "card/commit/CardIntent.h"
#include "card/operations/ConvertAll.h"
#include "fault_support.h"
#include "fs_folders.h"
#include "kd770_support.h"
#include "toolkit/tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using kdtest::ReadFile;
using kdtest::Snapshot;
using kdtest::WriteFile;

const char* const kRecord = "___KD_OPERATION_INTENT___";

// What a record does with the card's files: left as built (a record the
// program could not have written), or settled without costing a byte.
enum EOutcome { LEFT, SETTLED };

class ForeignRecordsTest : public kdtest::CFirstGenerationTest {
protected:
    void SetUp() override {
        CFirstGenerationTest::SetUp();
        KD_RETURN_IF_SETUP_ENDED();
        MakeCard();
        ASSERT_TRUE(MakeSine(Input("one.wav"), "wavpcm", 44100, 16, 1, 11025));
        ASSERT_TRUE(MakeSine(Input("two.aif"), "aiff", 44100, 16, 2, 9000));
        ASSERT_TRUE(MakeSine(Input("new.wav"), "wavpcm", 48000, 16, 1, 7000));
        // A1 and A3 hold WAV pads, A2 an AIFF pad; a pattern and a user's
        // folder beside the sample folder.
        for (const auto& pad : {std::make_pair(0, "one.wav"), std::make_pair(1, "two.aif"),
                                std::make_pair(2, "one.wav")}) {
            Select(0, pad.first);
            ASSERT_EQ(controller->Import(Input(pad.second)), KD::RESULT_DONE);
        }
        WriteFile(Parent() + "/PTN/PTN00003.BIN", std::string(16, '\x03'));
        fs::create_directories(Parent() + "/MyBackup");
        WriteFile(Parent() + "/MyBackup/A0000001.WAV", ReadFile(Pad("A0000001.WAV")));
        // The first-generation card Convert All reads: a mono and a stereo pad.
        MakeSourceCard();
        AddSourcePad(0, 0, 1, 4000, false, 1);
        AddSourcePad(0, 1, 2, 4000, false, 2);
        pristine = root + "/pristine";
        pristineSource = root + "/pristine-source";
        kdtest::RestoreFolder(card, pristine);
        kdtest::RestoreFolder(sourceCard, pristineSource);
    }

    // The record's text: its lines between the header and the end line, with
    // each {file} the size and digest of that file of the card ({A1}, {A2},
    // {A3} the pads', {INFO} the pad-information file, {L0}, {R1} and
    // {QINFO} the first-generation card's).
    std::string Record(const std::string& lines) const {
        const std::map<std::string, std::string> files{
            {"{A1}", Pad("A0000001.WAV")},
            {"{A2}", Pad("A0000002.AIF")},
            {"{A3}", Pad("A0000003.WAV")},
            {"{INFO}", Pad("PAD_INFO.BIN")},
            {"{L0}", SourceSampleFolder() + "/SMP0000L.KDD"},
            {"{R1}", SourceSampleFolder() + "/SMP0001R.KDD"},
            {"{QINFO}", SourceSampleFolder() + "/QRXINFO0.KDD"}};
        std::string text = lines;
        for (const auto& file : files) {
            const KD::CFileMark mark = KD::CFileMark::Of(ReadFile(file.second));
            char digest[32];
            std::snprintf(digest, sizeof digest, "%016llx",
                          static_cast<unsigned long long>(mark.digest));
            const std::string value = std::to_string(mark.size) + " " + digest;
            for (std::size_t at; (at = text.find(file.first)) != std::string::npos;)
                text.replace(at, file.first.size(), value);
        }
        return "KD-770MX QUORVIX OPERATION 1\n" + text + "end\n";
    }

    // Every sample, the pad-information files, the patterns and the user's
    // folder of both cards as they were set up.
    void ExpectEverythingKept(const std::map<std::string, std::string>& card0,
                              const std::map<std::string, std::string>& source0) {
        const auto now = Snapshot(card);
        for (const char* name :
             {"TARVIK/KD-770MX/SMPL/A0000001.WAV", "TARVIK/KD-770MX/SMPL/A0000002.AIF",
              "TARVIK/KD-770MX/SMPL/A0000003.WAV", "TARVIK/KD-770MX/PTN/PTN00003.BIN",
              "TARVIK/KD-770MX/MyBackup/A0000001.WAV"}) {
            EXPECT_EQ(now.count(name) ? now.at(name) : "missing", card0.at(name)) << name;
        }
        const auto loaded = KD::LoadModel(KD::CTargetDescriptor(KD::kCardKd770mx), card);
        ASSERT_TRUE(loaded) << "the card's pad-information file is gone";
        for (int pad = 0; pad < 3; ++pad)
            EXPECT_TRUE(loaded->descriptor.HasSample(loaded->records[pad])) << "pad " << pad;
        ExpectSourceKept(source0);
    }

    // The first-generation card's samples and their records as they were
    // set up (an import may have added a pad beside them).
    void ExpectSourceKept(const std::map<std::string, std::string>& source0) {
        const auto now = Snapshot(sourceCard);
        for (const auto& file : source0) {
            if (file.first.find("/SMP") != std::string::npos) {
                EXPECT_EQ(now.count(file.first) ? now.at(file.first) : "missing", file.second)
                    << file.first;
            }
        }
        const auto loaded = KD::LoadModel(KD::CTargetDescriptor(KD::kCardKd770), sourceCard);
        ASSERT_TRUE(loaded) << "the first-generation card's pad-information file is gone";
        for (int pad = 0; pad < 2; ++pad)
            EXPECT_TRUE(loaded->descriptor.HasSample(loaded->records[pad])) << "source pad " << pad;
    }

    std::string pristine;
    std::string pristineSource;
};

struct CRow {
    const char* what;
    const char* folder;  // where the record lies: "SMPL", "K" (beside SMPL) or "KD770"
    std::string name;    // the record's file name
    std::string lines;
    EOutcome outcome;
};

TEST_F(ForeignRecordsTest, NoRecordOnACardCostsItAByteAndEveryOperationStillWorks) {
    const std::vector<CRow> rows = {
        // In the sample folder, for import, delete and initialise.
        {"prepared and copy name other pads' samples", "SMPL", kRecord,
         "operation import\npad 0\nprocess 7\nbase {INFO}\nprepared A0000003.WAV {A3}\n"
         "copy A0000002.AIF ZZZ {A2}\n",
         LEFT},
        {"a pad's sample set aside under a new name", "SMPL", kRecord,
         "operation import\npad 0\nprocess 7\nbase {INFO}\n"
         "prepared ___KD_TEMPORARY_SAMPLE_INFORMATION_FILE___ none\n"
         "aside NEW A0000001.WAV 22606\n",
         LEFT},
        {"a sample set aside under its own name", "SMPL", kRecord,
         "operation delete\npad 0\nprocess 7\nbase {INFO}\n"
         "prepared ___KD_TEMPORARY_SAMPLE_INFORMATION_FILE___ none\n"
         "aside A0000001.WAV A0000001.WAV 22606\n",
         LEFT},
        {"the finish of a change that names samples", "SMPL", kRecord,
         "operation import\npad 0\nprocess 7\nbase none\n"
         "prepared ___KD_TEMPORARY_SAMPLE_INFORMATION_FILE___ {INFO}\n"
         "copy A0000003.WAV A0000001.WAV {A3}\naside X A0000002.AIF 5\n",
         LEFT},
        {"names in another case", "SMPL", kRecord,
         "operation import\npad 0\nprocess 7\nbase {INFO}\n"
         "prepared ___kd_temporary_sample_information_file___ none\n"
         "copy a0000002.aif zzz {A2}\n",
         LEFT},
        {"an operation of no program", "SMPL", kRecord,
         "operation shred\npad 0\nprocess 7\nbase {INFO}\n"
         "prepared ___KD_TEMPORARY_SAMPLE_INFORMATION_FILE___ none\n"
         "copy ___KD_TEMPORARY_SAMPLE_FILE___ A0000001.WAV {A1}\n",
         LEFT},
        {"a pad the card does not have", "SMPL", kRecord,
         "operation import\npad 100000\nprocess 7\nbase {INFO}\n"
         "prepared ___KD_TEMPORARY_SAMPLE_INFORMATION_FILE___ none\n"
         "copy A0000002.AIF ___KD_TEMPORARY_SAMPLE_FILE___ {A2}\n",
         LEFT},
        {"another pad's sample as the copy's target", "SMPL", std::string(kRecord) + ".1",
         "operation import\npad 0\nprocess 7\nbase {INFO}\n"
         "prepared ___KD_TEMPORARY_SAMPLE_INFORMATION_FILE___ none\n"
         "copy ___KD_TEMPORARY_SAMPLE_FILE___ A0000003.WAV {A3}\n",
         LEFT},
        {"a record's name the program never gives", "SMPL", std::string(kRecord) + ".007",
         "operation import\npad 0\nprocess 7\nbase {INFO}\nprepared A0000003.WAV {A3}\n", LEFT},
        {"a free name the program never gives", "SMPL", kRecord,
         "operation import\npad 0\nprocess 7\nbase {INFO}\n"
         "prepared ___KD_TEMPORARY_SAMPLE_INFORMATION_FILE___.007 none\n"
         "copy ___KD_TEMPORARY_SAMPLE_FILE___.1 A0000001.WAV {A1}\n",
         LEFT},
        {"the card's pad-information file as the prepared one", "SMPL", kRecord,
         "operation import\npad 0\nprocess 7\nbase none\nprepared PAD_INFO.BIN {INFO}\n", LEFT},
        {"a step that can never be made", "SMPL", kRecord,
         "operation delete\npad 1\nprocess 7\nbase {INFO}\n"
         "prepared ___KD_TEMPORARY_SAMPLE_INFORMATION_FILE___ none\naside .. A0000002.AIF 5\n",
         LEFT},
        {"a name too long for the card", "SMPL", kRecord,
         "operation import\npad 0\nprocess 7\nbase {INFO}\n"
         "prepared ___KD_TEMPORARY_SAMPLE_INFORMATION_FILE___ none\ncopy " +
             std::string(300, 'x') + " A0000001.WAV {A1}\n",
         LEFT},
        // Only the program's names, fitting the card: the pad's own sample is
        // the copy by its digest, but nothing was set aside for it.
        {"the program's names with the pad's sample as the copy", "SMPL", kRecord,
         "operation import\npad 0\nprocess 7\nbase {INFO}\n"
         "prepared ___KD_TEMPORARY_SAMPLE_INFORMATION_FILE___ none\n"
         "copy ___KD_TEMPORARY_SAMPLE_FILE___ A0000001.WAV {A1}\n",
         SETTLED},
        // Beside the sample folder, for Convert All.
        {"Convert All's folders naming the sample folder", "K", kRecord,
         "operation convert-all\npad -1\nprocess 7\nbase {INFO}\nfolders SMPL XP XO XQ\n"
         "converted none\nemptied none\n",
         LEFT},
        {"Convert All's folders naming the patterns", "K", kRecord,
         "operation convert-all\npad -1\nprocess 7\nbase {INFO}\nfolders XS PTN XO XQ\n"
         "converted none\nemptied none\n",
         LEFT},
        {"Convert All's folders in another case", "K", kRecord,
         "operation convert-all\npad -1\nprocess 7\nbase {INFO}\nfolders smpl ptn XO XQ\n"
         "converted none\nemptied none\n",
         LEFT},
        {"Convert All's folders naming a user's folder", "K", kRecord,
         "operation convert-all\npad -1\nprocess 7\nbase {INFO}\nfolders MyBackup XP XO XQ\n"
         "converted none\nemptied none\n",
         LEFT},
        {"a conversion that fits by its converted file", "K", kRecord,
         "operation convert-all\npad -1\nprocess 7\nbase none\nfolders SMPL PTN MyBackup XQ\n"
         "converted {INFO}\nemptied none\n",
         LEFT},
        {"four equal folders", "K", kRecord,
         "operation convert-all\npad -1\nprocess 7\nbase {INFO}\nfolders MyBackup MyBackup "
         "MyBackup MyBackup\nconverted none\nemptied none\n",
         LEFT},
        {"the program's folder names around the card's own", "K", kRecord,
         "operation convert-all\npad -1\nprocess 7\nbase {INFO}\n"
         "folders ___KD_STAGED_SAMPLE_FOLDER___ ___KD_STAGED_PATTERN_FOLDER___ "
         "___KD_OLD_SAMPLE_FOLDER___ ___KD_OLD_PATTERN_FOLDER___\nconverted {INFO}\n"
         "emptied none\n",
         SETTLED},
        // On the first-generation card that Convert All selects.
        {"a first-generation record naming the card's samples", "KD770", kRecord,
         "operation import\npad 5\nprocess 7\nbase {QINFO}\nprepared SMP0001R.KDD {R1}\n"
         "copy SMP0000L.KDD ZZZ {L0}\n",
         LEFT},
        {"a first-generation record with the pad's sample as the copy", "KD770", kRecord,
         "operation import\npad 0\nprocess 7\nbase {QINFO}\n"
         "prepared ___KD_TEMPORARY_SAMPLE_INFORMATION_FILE___ none\n"
         "copy ___KD_TEMPORARY_SAMPLE_FILE___ SMP0000L.KDD {L0}\n",
         SETTLED},
    };
    const std::map<std::string, std::string> folders{
        {"SMPL", SampleFolder()}, {"K", Parent()}, {"KD770", SourceSampleFolder()}};
    for (const CRow& row : rows) {
        SCOPED_TRACE(row.what);
        kdtest::RestoreFolder(pristine, card);
        kdtest::RestoreFolder(pristineSource, sourceCard);
        const auto card0 = Snapshot(card);
        const auto source0 = Snapshot(sourceCard);
        const std::string record = Record(row.lines);
        const std::string path = folders.at(row.folder) + "/" + row.name;
        WriteFile(path, record);
        const auto recordKept = [&] {
            if (row.outcome == LEFT) {
                EXPECT_EQ(ReadFile(path), record) << "the record was not left as it was";
            }
        };

        // Selection, as at start-up with the card remembered.
        if (!controller->SelectDrive(card, 0, false)) {
            ADD_FAILURE() << "the card can no longer be selected";
            continue;
        }
        ExpectEverythingKept(card0, source0);
        recordKept();
        // An import into an empty pad and its delete.
        Select(0, 5);
        EXPECT_EQ(controller->Import(Input("new.wav")), KD::RESULT_DONE);
        Select(0, 5);
        EXPECT_TRUE(controller->DeletePad(5));
        ExpectEverythingKept(card0, source0);
        recordKept();
        // The first-generation card: its import into an empty pad.
        if (!first->SelectDrive(sourceCard, 0, false) || !first->SelectBank(1) ||
            !first->SelectPad(3)) {
            ADD_FAILURE() << "the first-generation card can no longer be selected";
            continue;
        }
        EXPECT_EQ(first->Import(Input("one.wav")), KD::RESULT_DONE);
        ExpectEverythingKept(card0, source0);
        recordKept();
        kdtest::RestoreFolder(pristineSource, sourceCard);
        if (std::string(row.folder) == "KD770")
            WriteFile(path, record);
        // Convert All reads the first-generation card (and selects it), then
        // replaces this card's samples and patterns: its own folders only.
        if (std::string(row.folder) != "SMPL") {
            const auto source1 = Snapshot(sourceCard);
            EXPECT_EQ(KD::ConvertAllFromKd770Card(*controller, sourceCard), KD::RESULT_DONE);
            const auto now = Snapshot(card);
            EXPECT_EQ(now.count("TARVIK/KD-770MX/MyBackup/A0000001.WAV")
                          ? now.at("TARVIK/KD-770MX/MyBackup/A0000001.WAV")
                          : "missing",
                      card0.at("TARVIK/KD-770MX/MyBackup/A0000001.WAV"));
            ExpectSourceKept(source1);
            recordKept();
        }
    }
}

TEST_F(ForeignRecordsTest, ARecordThatIsALinkIsNeverFollowed) {
    // A link in the record's place to a file off the card whose text would
    // remove a sample.
    const std::string text =
        Record("operation import\npad 0\nprocess 7\nbase {INFO}\nprepared A0000003.WAV {A3}\n");
    WriteFile(Input("record"), text);
    std::error_code error;
    fs::create_symlink(Input("record"), Pad(kRecord), error);
    if (error)
        GTEST_SKIP() << "the card's file system has no symbolic links (FAT, exFAT)";
    const auto card0 = Snapshot(card);
    ASSERT_TRUE(controller->SelectDrive(card, 0, false));
    Select(0, 5);
    EXPECT_EQ(controller->Import(Input("new.wav")), KD::RESULT_DONE);
    ExpectEverythingKept(card0, Snapshot(sourceCard));
    EXPECT_TRUE(fs::is_symlink(Pad(kRecord)));
    EXPECT_EQ(ReadFile(Input("record")), text);
}

TEST_F(ForeignRecordsTest, ARecordWithoutTheCardsPadInformationFileRenamesNothingInItsPlace) {
    // The card has lost its pad-information file, and a record names a
    // sample as the prepared file that fits.
    fs::remove(Pad("PAD_INFO.BIN"));
    const std::string record =
        Record("operation import\npad 0\nprocess 7\nbase none\nprepared A0000001.WAV {A1}\n");
    WriteFile(Pad(kRecord), record);
    const auto before = Snapshot(card);
    static_cast<void>(controller->SelectDrive(card, 0, false));
    EXPECT_EQ(Snapshot(card), before);
}

}  // namespace
