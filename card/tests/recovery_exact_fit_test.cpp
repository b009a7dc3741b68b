// Records of the program's own, built by hand on a card, that fit none of
// the states their operation leaves once every name they hold is looked at:
// a staged name missing or of another size, a folder empty where the
// operation fills it, a pad-information file that another record of the same
// pass put there, a folder reached through a symbolic link. Recovery must
// leave each as it is and keep every file of the card; a write then names the
// record. Beside them, the files under a record's name that are no record cut
// short, and the one entry a step acts on where a folder tells case apart.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "card/commit/CardIntent.h"
#include "card/interface/Messages.h"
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
const char* const kHeader = "KD-770MX QUORVIX OPERATION 1\n";

class ExactFitTest : public kdtest::CFirstGenerationTest {
protected:
    void SetUp() override {
        CFirstGenerationTest::SetUp();
        KD_RETURN_IF_SETUP_ENDED();
        MakeCard();
        ASSERT_TRUE(MakeSine(Input("one.wav"), "wavpcm", 44100, 16, 1, 11025));
        ASSERT_TRUE(MakeSine(Input("two.aif"), "aiff", 44100, 16, 2, 9000));
        // A1 to A4 hold pads (A2 an AIFF one), and PTN a pattern.
        for (const auto& pad : {std::make_pair(0, "one.wav"), std::make_pair(1, "two.aif"),
                                std::make_pair(2, "one.wav"), std::make_pair(3, "one.wav")}) {
            Select(0, pad.first);
            ASSERT_EQ(controller->Import(Input(pad.second)), KD::RESULT_DONE);
        }
        WriteFile(Parent() + "/PTN/PTN00003.BIN", std::string(16, '\x03'));
        MakeSourceCard();
        AddSourcePad(0, 0, 2, 4000, false, 1);
        pristine = root + "/pristine";
        pristineSource = root + "/pristine-source";
        kdtest::RestoreFolder(card, pristine);
        kdtest::RestoreFolder(sourceCard, pristineSource);
    }

    // The size and digest of a file, or of bytes, as a record writes them.
    static std::string MarkOf(const std::string& bytes) {
        const KD::CFileMark mark = KD::CFileMark::Of(bytes);
        char digest[32];
        std::snprintf(digest, sizeof digest, "%016llx",
                      static_cast<unsigned long long>(mark.digest));
        return std::to_string(mark.size) + " " + digest;
    }
    static std::string MarkOfFile(const std::string& path) { return MarkOf(ReadFile(path)); }
    static std::string Record(const std::string& lines) { return kHeader + lines + "end\n"; }

    // Selects the card, which recovers it, then tries a write of it: the
    // shown causes of that write.
    std::vector<int> SelectAndWrite() {
        EXPECT_TRUE(controller->SelectDrive(card, 0, false));
        kdtest::ClearShownMessages();
        Select(0, 5);
        static_cast<void>(controller->Import(Input("one.wav")));
        return kdtest::ShownCauses();
    }

    std::string pristine;
    std::string pristineSource;
};

// Each row builds a record of the program's and what its state holds but
// for one name that does not fit: selection keeps the card's every file and
// the record, and a write says which record stands in the way.
TEST_F(ExactFitTest, ARecordThatFitsNoStateOfItsOperationCostsTheCardNothing) {
    const std::string info = MarkOfFile(Pad("PAD_INFO.BIN"));
    const std::string a1 = ReadFile(Pad("A0000001.WAV"));
    const std::string planted = "planted over the pad";
    KD::CModel changed = *KD::LoadModel(KD::CTargetDescriptor(KD::kCardKd770mx), card);
    changed.records[0].endFrame -= 4;
    ASSERT_TRUE(KD::SaveModel(Input("changed.bin"), changed));
    const std::string newInfo = ReadFile(Input("changed.bin"));
    const std::string prepared = "___KD_TEMPORARY_SAMPLE_INFORMATION_FILE___";
    const std::string copy = "___KD_TEMPORARY_SAMPLE_FILE___";
    const std::string asideA1 = "___KD_TEMPORARY_OLD_SAMPLE_FILE___.A0000001.WAV";
    const struct {
        const char* what;
        std::map<std::string, std::string> files;  // in SMPL ("" removes); the record is X
        std::string record;
        bool ours;  // a record the program could have written: it blocks writes
    } rows[] = {
        {"a copy on a file the card does not name, its prepared file missing",
         {{"A0000010.WAV", a1}},
         "operation import\npad 9\nprocess 7\nbase " + info + "\nprepared " + prepared + " " +
             MarkOf("prepared") + "\ncopy " + copy + " A0000010.WAV " + MarkOf(a1) + "\n",
         true},
        {"a copy on a file the card does not name, the prepared name marked none",
         {{"A0000010.WAV", a1}},
         "operation import\npad 9\nprocess 7\nbase " + info + "\nprepared " + prepared +
             " none\ncopy " + copy + " A0000010.WAV " + MarkOf(a1) + "\n",
         false},
        {"a copy on a named pad's other container, its prepared file missing",
         {{"A0000001.AIF", a1}},
         "operation import\npad 0\nprocess 7\nbase " + info + "\nprepared " + prepared + " " +
             MarkOf("prepared") + "\ncopy " + copy + " A0000001.AIF " + MarkOf(a1) + "\n",
         true},
        {"a set-aside file of another size than the record's",
         {{asideA1, planted}, {prepared, "prepared"}},
         "operation import\npad 0\nprocess 7\nbase " + info + "\nprepared " + prepared + " " +
             MarkOf("prepared") + "\ncopy " + copy + " A0000001.WAV " + MarkOf(a1) +
             "\naside A0000001.WAV " + asideA1 + " 1\n",
         true},
        {"the replace made, the copy missing from the pad's name",
         {{"PAD_INFO.BIN", newInfo}, {"A0000001.WAV", ""}, {asideA1, a1}},
         "operation import\npad 0\nprocess 7\nbase " + info + "\nprepared " + prepared + " " +
             MarkOf(newInfo) + "\ncopy " + copy + " A0000001.WAV " + MarkOf("the copy") +
             "\naside A0000001.WAV " + asideA1 + " " + std::to_string(a1.size()) + "\n",
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        kdtest::RestoreFolder(pristine, card);
        for (const auto& file : row.files) {
            if (file.second.empty())
                fs::remove(Pad(file.first));
            else
                WriteFile(Pad(file.first), file.second);
        }
        WriteFile(Pad(kRecord), Record(row.record));
        const auto built = Snapshot(card);
        const std::vector<int> causes = SelectAndWrite();
        if (row.ours) {
            EXPECT_EQ(causes, std::vector<int>{KD::CAUSE_RECORD_UNSETTLED});
            EXPECT_EQ(Snapshot(card), built);
        } else {
            // Left, and the card written around it.
            EXPECT_EQ(causes, std::vector<int>{});
            const auto now = Snapshot(card);
            for (const auto& file : built) {
                if (file.first.find("PAD_INFO.BIN") == std::string::npos) {
                    EXPECT_EQ(now.count(file.first) ? now.at(file.first) : "missing", file.second)
                        << file.first;
                }
            }
        }
    }
}

// The same on the first-generation card, through its own import: a stale L
// file under the pad's name taken for the record's copy, and a set-aside L of
// another size than the record says.
TEST_F(ExactFitTest, AFirstGenerationRecordThatFitsNoStateCostsTheCardNothing) {
    const std::string info = MarkOfFile(SourceSampleFolder() + "/QRXINFO0.KDD");
    const std::string l0 = ReadFile(SourceSampleFolder() + "/SMP0000L.KDD");
    const std::string asideL = "___KD_TEMPORARY_OLD_SAMPLE_FILE___.SMP0000L.KDD";
    const struct {
        const char* what;
        std::map<std::string, std::string> files;
        std::string record;
    } rows[] = {
        {"a stale L file of an empty pad taken for the copy",
         {{"SMP0005L.KDD", l0}},
         "operation import\npad 5\nprocess 7\nbase " + info +
             "\nprepared ___KD_TEMPORARY_SAMPLE_INFORMATION_FILE___ " + MarkOf("prepared") +
             "\ncopy ___KD_TEMPORARY_SAMPLE_FILE___ SMP0005L.KDD " + MarkOf(l0) + "\n"},
        {"a set-aside L of another size than the record's",
         {{asideL, "planted"}, {"___KD_TEMPORARY_SAMPLE_INFORMATION_FILE___", "prepared"}},
         "operation import\npad 0\nprocess 7\nbase " + info +
             "\nprepared ___KD_TEMPORARY_SAMPLE_INFORMATION_FILE___ " + MarkOf("prepared") +
             "\ncopy ___KD_TEMPORARY_SAMPLE_FILE___ SMP0000L.KDD " + MarkOf(l0) +
             "\naside SMP0000L.KDD " + asideL + " 1\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        kdtest::RestoreFolder(pristineSource, sourceCard);
        for (const auto& file : row.files)
            WriteFile(SourceSampleFolder() + "/" + file.first, file.second);
        WriteFile(SourceSampleFolder() + "/" + kRecord, Record(row.record));
        const auto built = Snapshot(sourceCard);
        ASSERT_TRUE(first->SelectDrive(sourceCard, 0, false));
        EXPECT_EQ(Snapshot(sourceCard), built);
        kdtest::ClearShownMessages();
        ASSERT_TRUE(first->SelectPad(6));
        EXPECT_NE(first->Import(Input("one.wav")), KD::RESULT_DONE);
        EXPECT_EQ(kdtest::ShownCauses(), std::vector<int>{KD::CAUSE_RECORD_UNSETTLED});
        EXPECT_EQ(Snapshot(sourceCard), built);
    }
}

// A card without a pad-information file, an initialise record whose staged
// file is whole (it is put in place: the record fits), and after it records
// that would roll back the pads' files, fitting only the file the first one
// put there. What the card names at the start is what recovery keeps.
TEST_F(ExactFitTest, ARecordMakesNoFileUnprotectedForTheNext) {
    KD::CModel empty(KD::kCardKd770mx);
    ASSERT_TRUE(KD::SaveModel(Input("default.bin"), empty));
    const std::string defaults = ReadFile(Input("default.bin"));
    fs::remove(Pad("PAD_INFO.BIN"));
    const int pid = 4242;
    const std::string staging = "PAD_INFO.BIN.kd-save-" + std::to_string(pid);
    WriteFile(Pad(staging), defaults);
    WriteFile(Pad(kRecord),
              Record("operation initialise\npad -1\nprocess " + std::to_string(pid) +
                     "\nbase none\nprepared " + staging + " " + MarkOf(defaults) + "\n"));
    std::map<std::string, std::string> pads;
    for (int pad = 1; pad <= 3; ++pad) {
        const std::string name = "A000000" + std::to_string(pad + 1) + (pad == 1 ? ".AIF" : ".WAV");
        const std::string n = "." + std::to_string(pad);
        const std::string aside = "___KD_TEMPORARY_OLD_SAMPLE_FILE___." + name;
        const std::string planted = "planted for " + name;
        pads[name] = ReadFile(Pad(name));
        WriteFile(Pad(aside), planted);
        WriteFile(Pad("___KD_TEMPORARY_SAMPLE_INFORMATION_FILE___" + n), "prepared" + n);
        WriteFile(
            Pad(kRecord + n),
            Record("operation import\npad " + std::to_string(pad) + "\nprocess 7\nbase " +
                   MarkOf(defaults) + "\nprepared ___KD_TEMPORARY_SAMPLE_INFORMATION_FILE___" + n +
                   " " + MarkOf("prepared" + n) + "\ncopy ___KD_TEMPORARY_SAMPLE_FILE___" + n +
                   " " + name + " " + MarkOf(pads[name]) + "\naside " + name + " " + aside + " " +
                   std::to_string(planted.size()) + "\n"));
    }
    static_cast<void>(controller->SelectDrive(card, 0, false));
    for (const auto& pad : pads)
        EXPECT_EQ(ReadFile(Pad(pad.first)), pad.second) << pad.first;
    EXPECT_EQ(ReadFile(Pad("PAD_INFO.BIN")), defaults);  // the initialise's own
    EXPECT_FALSE(fs::exists(Pad(kRecord)));
    for (int pad = 1; pad <= 3; ++pad)
        EXPECT_TRUE(fs::exists(Pad(kRecord + ("." + std::to_string(pad))))) << pad;
}

// The same card with a later record that fits only the pad-information
// file the initialise puts in place, in the state of an import finished but
// for its clean-up: finishing it would remove the pad's file set aside. A
// record fits only the card as recovery found it, so the file stays.
TEST_F(ExactFitTest, ALaterRecordFitsOnlyTheCardAsRecoveryFoundIt) {
    KD::CModel empty(KD::kCardKd770mx);
    ASSERT_TRUE(KD::SaveModel(Input("default.bin"), empty));
    const std::string defaults = ReadFile(Input("default.bin"));
    fs::remove(Pad("PAD_INFO.BIN"));
    const std::string staging = "PAD_INFO.BIN.kd-save-4242";
    WriteFile(Pad(staging), defaults);
    WriteFile(Pad(kRecord), Record("operation initialise\npad -1\nprocess 4242\nbase none\n"
                                   "prepared " +
                                   staging + " " + MarkOf(defaults) + "\n"));
    const std::string original = ReadFile(Pad("A0000002.AIF"));
    const std::string aside = "___KD_TEMPORARY_OLD_SAMPLE_FILE___.A0000002.AIF";
    WriteFile(Pad(aside), original);
    WriteFile(Pad("A0000002.AIF"), "the new one");
    WriteFile(
        Pad(std::string(kRecord) + ".1"),
        Record("operation import\npad 1\nprocess 7\nbase " + MarkOf("another card") +
               "\nprepared ___KD_TEMPORARY_SAMPLE_INFORMATION_FILE___ " + MarkOf(defaults) +
               "\ncopy ___KD_TEMPORARY_SAMPLE_FILE___ A0000002.AIF " + MarkOf("the new one") +
               "\naside A0000002.AIF " + aside + " " + std::to_string(original.size()) + "\n"));
    static_cast<void>(controller->SelectDrive(card, 0, false));
    EXPECT_EQ(ReadFile(Pad("PAD_INFO.BIN")), defaults);  // the initialise's own
    EXPECT_EQ(ReadFile(Pad(aside)), original);
    EXPECT_EQ(ReadFile(Pad("A0000002.AIF")), "the new one");
    EXPECT_TRUE(fs::exists(Pad(std::string(kRecord) + ".1")));
}

// Convert All's records beside SMPL whose folders do not hold what the
// conversion's steps leave: empty folders of its names, the old sample folder
// beside samples that are not the converted ones. PTN, SMPL and every folder
// stay; and the one state that puts the old patterns back does.
TEST_F(ExactFitTest, ConvertAllsFoldersGoOnlyInAStateOfItsSteps) {
    const std::string info = MarkOfFile(Pad("PAD_INFO.BIN"));
    const std::string folders =
        "folders ___KD_STAGED_SAMPLE_FOLDER___ "
        "___KD_STAGED_PATTERN_FOLDER___ ___KD_OLD_SAMPLE_FOLDER___ "
        "___KD_OLD_PATTERN_FOLDER___\n";
    const std::string emptied = "emptied " + MarkOf("the emptied one") + "\n";
    const auto conversion = [&](const std::string& base, const std::string& converted) {
        return Record("operation convert-all\npad -1\nprocess 7\nbase " + base + "\n" + folders +
                      "converted " + converted + "\n" + emptied);
    };
    const std::string samples = ReadFile(Pad("PAD_INFO.BIN"));
    const struct {
        const char* what;
        std::vector<std::string> folders;          // made beside SMPL, empty
        std::map<std::string, std::string> files;  // beside SMPL
        std::string record;
        bool patternsAside;  // PTN moved to the old pattern folder's name
        bool settled;        // the state fits: put right, else left as built
    } rows[] = {
        {"an empty old sample folder and staged pattern folder, converted the card's own",
         {"___KD_OLD_SAMPLE_FOLDER___", "___KD_STAGED_PATTERN_FOLDER___"},
         {},
         conversion(MarkOf("another card"), info),
         false,
         false},
        {"the old samples beside samples that are not the converted ones",
         {"___KD_OLD_SAMPLE_FOLDER___"},
         {{"___KD_OLD_SAMPLE_FOLDER___/PAD_INFO.BIN", samples}},
         conversion(info, MarkOf("the converted one")),
         false,
         false},
        {"in place, the old patterns alone",
         {},
         {},
         conversion(MarkOf("the card before"), info),
         true,
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        kdtest::RestoreFolder(pristine, card);
        for (const std::string& folder : row.folders)
            fs::create_directories(Parent() + "/" + folder);
        for (const auto& file : row.files)
            WriteFile(Parent() + "/" + file.first, file.second);
        if (row.patternsAside)
            fs::rename(Parent() + "/PTN", Parent() + "/___KD_OLD_PATTERN_FOLDER___");
        WriteFile(Parent() + "/" + kRecord, row.record);
        const auto built = Snapshot(card);
        const std::vector<int> causes = SelectAndWrite();
        if (!row.settled) {
            EXPECT_EQ(Snapshot(card), built);
            EXPECT_EQ(causes, std::vector<int>{KD::CAUSE_RECORD_UNSETTLED});
            continue;
        }
        // The old patterns are back under PTN, and the record is gone.
        EXPECT_EQ(ReadFile(Parent() + "/PTN/PTN00003.BIN"), std::string(16, '\x03'));
        EXPECT_FALSE(fs::exists(Parent() + "/___KD_OLD_PATTERN_FOLDER___"));
        EXPECT_FALSE(fs::exists(Parent() + "/" + kRecord));
        EXPECT_EQ(causes, std::vector<int>{});
    }
}

// Files under a record's name that are no record cut short stay, and the
// card stays writable; a record that is the start of one the program writes
// goes.
TEST_F(ExactFitTest, OnlyTheStartOfARecordTheProgramWritesIsCutShort) {
    const struct {
        const char* what;
        std::string text;
        bool cutShort;
    } rows[] = {
        {"the header and a note", std::string(kHeader) + "my note about this card\n", false},
        {"70 KB starting with the header", kHeader + std::string(70 * 1024, 'x'), false},
        {"the header, an import and a pad no card has",
         std::string(kHeader) + "operation import\npad 99999\n", false},
        {"lines out of the order they are written in",
         std::string(kHeader) + "pad 0\noperation import\n", false},
        {"empty", "", true},
        {"part of the header", std::string(kHeader).substr(0, 10), true},
        {"the first lines of an import, the last one cut",
         std::string(kHeader) + "operation import\npad 0\npro", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        kdtest::RestoreFolder(pristine, card);
        WriteFile(Pad(kRecord), row.text);
        EXPECT_EQ(SelectAndWrite(), std::vector<int>{});
        EXPECT_EQ(fs::exists(Pad(kRecord)), !row.cutShort);
        if (!row.cutShort) {
            EXPECT_EQ(ReadFile(Pad(kRecord)), row.text);
        }
    }
    // A gigabyte under the name is not read whole, and stays.
    kdtest::RestoreFolder(pristine, card);
    WriteFile(Pad(kRecord), kHeader);
    // A small card image has no room for it: then as much as fits is enough.
    std::error_code full;
    std::uintmax_t size = 1ull << 30;
    fs::resize_file(Pad(kRecord), size, full);
    if (full)
        fs::resize_file(Pad(kRecord), size = 16u << 20);
    EXPECT_EQ(SelectAndWrite(), std::vector<int>{});
    EXPECT_EQ(fs::file_size(Pad(kRecord)), size);
}

// A card folder below the card's folder as picked that is a symbolic link
// leads outside the card: a record there whose state fits (the copy being
// written) is left, with what it names, and the card is not written.
TEST_F(ExactFitTest, AFolderReachedThroughALinkIsOutsideTheCard) {
    // Beside the card's folder, on its file system, so that folders move
    // there by renaming.
    const std::string outside = fs::path(card).parent_path().string() + "/outside";
    std::error_code error;
    fs::create_symlink(card, outside, error);
    if (error)
        GTEST_SKIP() << "the card's file system has no symbolic links (FAT, exFAT)";
    fs::remove(outside);
    for (const char* linked : {"TARVIK/KD-770MX/SMPL", "TARVIK/KD-770MX", "TARVIK"}) {
        SCOPED_TRACE(linked);
        kdtest::RestoreFolder(pristine, card);
        fs::remove_all(outside);
        fs::rename(card + "/" + linked, outside);
        fs::create_symlink(outside, card + "/" + linked);
        const std::string samples = SampleFolder();
        const std::string copy = "the copy, half written";
        WriteFile(samples + "/___KD_TEMPORARY_SAMPLE_FILE___", copy);
        WriteFile(
            samples + "/" + kRecord,
            Record("operation import\npad 5\nprocess 7\nbase " +
                   MarkOfFile(samples + "/PAD_INFO.BIN") +
                   "\nprepared ___KD_TEMPORARY_SAMPLE_INFORMATION_FILE___ " + MarkOf("prepared") +
                   "\ncopy ___KD_TEMPORARY_SAMPLE_FILE___ A0000006.WAV " +
                   MarkOf(copy + " and the rest") + "\n"));
        const auto built = Snapshot(outside);
        EXPECT_EQ(SelectAndWrite(), std::vector<int>{KD::CAUSE_RECORD_UNSETTLED});
        EXPECT_EQ(Snapshot(outside), built);
        fs::remove(card + "/" + linked);
        fs::rename(outside, card + "/" + linked);
    }
}

// On a folder that tells case apart, a user's file in another case of the
// old pattern folder's name: the step that puts the old patterns back moves
// the folder it found, and the user's file stays.
TEST_F(ExactFitTest, TheGateAndTheStepActOnTheOneEntryFound) {
    const std::string user = Parent() + "/___kd_old_pattern_folder___";
    WriteFile(user, "the user's file");
    if (fs::exists(Parent() + "/___KD_OLD_PATTERN_FOLDER___"))
        GTEST_SKIP() << "the card's file system tells no case apart (FAT, exFAT)";
    fs::rename(Parent() + "/PTN", Parent() + "/___KD_OLD_PATTERN_FOLDER___");
    WriteFile(Parent() + "/" + kRecord,
              Record("operation convert-all\npad -1\nprocess 7\nbase " + MarkOf("before") +
                     "\nfolders ___KD_STAGED_SAMPLE_FOLDER___ ___KD_STAGED_PATTERN_FOLDER___ "
                     "___KD_OLD_SAMPLE_FOLDER___ ___KD_OLD_PATTERN_FOLDER___\nconverted " +
                     MarkOfFile(Pad("PAD_INFO.BIN")) + "\nemptied " + MarkOf("emptied") + "\n"));
    EXPECT_EQ(SelectAndWrite(), std::vector<int>{});
    EXPECT_TRUE(fs::is_directory(Parent() + "/PTN"));
    EXPECT_EQ(ReadFile(Parent() + "/PTN/PTN00003.BIN"), std::string(16, '\x03'));
    EXPECT_EQ(ReadFile(user), "the user's file");
}

}  // namespace
