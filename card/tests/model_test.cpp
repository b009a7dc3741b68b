// The card model: new models, paths, tempo of a new pad, loading a card and
// saving its pad-information file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "card/files/Model.h"
#include "fs_folders.h"
#include "toolkit/Path.h"
#include "toolkit/tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using KD::CModel;

// Up to a length of 5194 the expected values are length * 413437.5 / frames: 256 * 413437.5 /
// 88200 = 1200. From 5195 on the result is an approximation; 5195 with 88200 frames gives 24346,
// while the exact quotient is about 24351. A length or a frame count of zero gives 1020, the tempo
// of a new record.
TEST(Tempo, ComputeTempo) {
    struct Case {
        std::uint32_t length, frames, tempo;
    };
    const Case cases[] = {
        {256, 88200, 1200},
        {256, 44100, 2400},
        {0, 88200, 1020},
        {256, 0, 1020},
        {5194, 1, 2147394375u},  // the largest product of the direct formula
        {5195, 88200, 24346},
        {10240, 88200, 48000},
        {9882112, 4410000, 926537},
        // The shift of long lengths would leave no frames: the largest tempo of
        // that length instead of a division by zero.
        {1u << 20, 1, 3386880000u},
        {0xFFFFFFFFu, 100, 3386053125u},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 413387},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KD::ComputeTempo(c.length, c.frames), c.tempo) << c.length << " " << c.frames;
    }
}

// The estimate tries several lengths and keeps the tempo nearest to 1200, the lower one in a tie.
// For 66150 frames, length 128 gives 800 and length 256 gives 1600, both 400 away, so 800 wins.
// Fractions are dropped: 690 frames at length 2 give 1198.4, hence 1198. Very short samples cannot
// come near 1200, so one frame ends at 826875.
TEST(Tempo, EstimateTempo) {
    struct Case {
        std::uint32_t frames, tempo;
    };
    const Case cases[] = {
        {689, 1200},        {690, 1198},         {3043, 1086},
        {44100, 1200},      {66150, 800},                        // 1600 and 800 tie
        {88200, 1200},      {100000, 1058},      {441000, 960},  // 1440 and 960 tie
        {4410000, 1200},    {1, 826875},         {0, 1020},
        {0xFFFFFFFFu, 951}, {2000000000u, 1200},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KD::EstimateTempo(c.frames), c.tempo) << c.frames;
    }
}

TEST(Model, NewModelHoldsDefaultRecordsAndNoCard) {
    for (int type : {0, 1, 2}) {
        SCOPED_TRACE(type);
        const CModel model(type);
        EXPECT_EQ(model.descriptor.GetType(), type);
        ASSERT_EQ(model.records.size(), static_cast<std::size_t>(model.descriptor.GetPadCount()));
        for (const KD::CPadRecord& r : model.records) {
            EXPECT_EQ(r.volume, 127);
            EXPECT_EQ(r.tempo, 1020);
            EXPECT_EQ(r.secondTempo, 1020);
            EXPECT_EQ(r.fileType, 0);
            EXPECT_FALSE(model.descriptor.HasSample(r));
        }
        EXPECT_TRUE(model.volumeName.empty());
        // -1 stands for no selected bank or pad.
        EXPECT_EQ(model.bankId, -1);
        EXPECT_EQ(model.padId, -1);
    }
    EXPECT_EQ(CModel(2).records.size(), 120u);
}

// The two models differ in type, so Swap also has to exchange record lists of different lengths,
// 120 against 96.
TEST(Model, CopiesAreIndependentAndSwapExchangesEverything) {
    CModel a(2);
    a.volumeName = "/media/u/CARD";
    a.bankId = 3;
    a.padId = 4;
    a.records[7].endFrame = 99;
    CModel copy(a);
    copy.records[7].endFrame = 5;
    copy.volumeName = "/elsewhere";
    EXPECT_EQ(a.records[7].endFrame, 99);
    EXPECT_EQ(a.volumeName, "/media/u/CARD");

    CModel b(0);
    // Swap exchanges contents and leaves the objects in place: a pointer to a stays valid but then
    // sees what b held.
    const CModel* whereA = &a;
    a.Swap(b);
    EXPECT_EQ(whereA, &a);
    EXPECT_EQ(a.descriptor.GetType(), 0);
    EXPECT_EQ(a.records.size(), 96u);
    EXPECT_TRUE(a.volumeName.empty());
    EXPECT_EQ(a.bankId, -1);
    EXPECT_EQ(a.padId, -1);
    EXPECT_EQ(b.descriptor.GetType(), 2);
    EXPECT_EQ(b.records.size(), 120u);
    EXPECT_EQ(b.records[7].endFrame, 99);
    EXPECT_EQ(b.volumeName, "/media/u/CARD");
    EXPECT_EQ(b.bankId, 3);
    EXPECT_EQ(b.padId, 4);
}

TEST(Model, CardPaths) {
    CModel mx(2);
    mx.volumeName = "/media/u/CARD";
    // The file type chooses the extension: 1 gives .AIF, 2 gives .WAV, and 0, as in bank 1 below,
    // gives none.
    mx.records[mx.descriptor.GetPadIndex(9, 11)].fileType = 1;
    mx.records[mx.descriptor.GetPadIndex(0, 0)].fileType = 2;
    EXPECT_EQ(mx.GetInformationFilePath(), "/media/u/CARD/TARVIK/KD-770MX/SMPL/PAD_INFO.BIN");
    EXPECT_EQ(mx.GetPatternFileMask(), "/media/u/CARD/TARVIK/KD-770MX/PTN/PTN?????.BIN");
    EXPECT_EQ(mx.GetSampleFilePath(0, 0), "/media/u/CARD/TARVIK/KD-770MX/SMPL/A0000001.WAV");
    // The bank becomes a letter and the pad a number counted from one, so bank 9, pad 11 is
    // J0000012.
    EXPECT_EQ(mx.GetSampleFilePath(9, 11), "/media/u/CARD/TARVIK/KD-770MX/SMPL/J0000012.AIF");
    EXPECT_EQ(mx.GetSampleFilePath(1, 0), "/media/u/CARD/TARVIK/KD-770MX/SMPL/B0000001");
    // On this kind of card both channels share one file, so the right path equals the left one.
    EXPECT_EQ(mx.GetRightSampleFilePath(9, 11), mx.GetSampleFilePath(9, 11));
    // Just the file name of the given path is kept; its folders are dropped.
    EXPECT_EQ(mx.GetCardFilePath("/tmp/x/abc.wav"), "/media/u/CARD/TARVIK/KD-770MX/SMPL/abc.wav");
    EXPECT_EQ(mx.GetCardFilePath("plain"), "/media/u/CARD/TARVIK/KD-770MX/SMPL/plain");

    CModel first(0);
    first.volumeName = "/media/u/OLD";
    // The number is hexadecimal: 000E is 14, that is 1 * 12 + 2. The last letter names the
    // channel, as these cards keep left and right in separate files.
    EXPECT_EQ(first.GetSampleFilePath(1, 2), "/media/u/OLD/TARVIK/KD770/SMP000EL.KDD");
    EXPECT_EQ(first.GetRightSampleFilePath(1, 2), "/media/u/OLD/TARVIK/KD770/SMP000ER.KDD");
    EXPECT_EQ(first.GetInformationFilePath(), "/media/u/OLD/TARVIK/KD770/QRXINFO0.KDD");
    EXPECT_EQ(first.GetPatternFileMask(), "/media/u/OLD/TARVIK/HJOPTN???.BIN");
}

// A card folder of its own below KD_TEST_CARD_DIR (or TMPDIR).
class CardFolder : public testing::Test {
protected:
    void SetUp() override { KD_MAKE_CARD_FOLDER(root, "kd-model-test-"); }
    // The error code version of remove_all is used so that a failed removal does not throw out of
    // the clean-up.
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // SaveModel does not create folders, so a test calls this before it saves to the card.
    std::string MakeSampleFolder(const CModel& model) {
        const std::string folder = root + model.descriptor.GetSampleFolder();
        fs::create_directories(folder);
        return folder;
    }

    std::string root;
};

TEST_F(CardFolder, SavedCardsLoadAgain) {
    for (int type : {0, 1, 2}) {
        SCOPED_TRACE(type);
        CModel model(type);
        // The 32-byte format knows only AIFF and WAV; an unset type reads back as WAV.
        if (type == 2) {
            for (KD::CPadRecord& r : model.records)
                r.fileType = 2;
        }
        // One record gets values unlike the defaults, so a loader that merely returned a new model
        // would fail the comparison.
        model.records[5].endFrame = 4410;
        model.records[5].stereo = true;
        model.records[5].fileType = type == 2 ? 1 : 0;
        model.records[5].tempo = 1198;
        MakeSampleFolder(model);
        model.volumeName = root;
        ASSERT_TRUE(KD::SaveModel(model.GetInformationFilePath(), model));
        EXPECT_EQ(fs::file_size(model.GetInformationFilePath()),
                  static_cast<std::uintmax_t>(model.descriptor.GetInformationFileSize()));

        const auto loaded = KD::LoadModel(model.descriptor, root);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->descriptor.GetType(), type);
        EXPECT_EQ(loaded->volumeName, root);
        // Loading selects bank 0 but no pad, whereas a new model has neither.
        EXPECT_EQ(loaded->bankId, 0);
        EXPECT_EQ(loaded->padId, -1);
        // Whole records are compared, so a field that the file format loses or changes shows up
        // here.
        EXPECT_TRUE(loaded->records == model.records);
    }
}

TEST_F(CardFolder, LoadingFails) {
    const KD::CTargetDescriptor mx(2);
    // No volume: nothing is opened.
    EXPECT_FALSE(KD::LoadModel(mx, ""));
    // No card at the volume.
    EXPECT_FALSE(KD::LoadModel(mx, root));
    CModel model(2);
    // The folder exists from here on, which leaves the file itself as the reason for the next
    // failures.
    const std::string folder = MakeSampleFolder(model);
    const std::string info = root + mx.GetInformationFilePath();
    // A folder, or a FIFO that would block the reader, in the file's place.
    fs::create_directory(info);
    EXPECT_FALSE(KD::LoadModel(mx, root));
    fs::remove(info);
    // Some file systems cannot hold a FIFO, so the case depends on a probe. A loader that opened
    // the FIFO would hang the test instead of failing it.
    if (kdtest::ProbeFolder(root).fifos) {
        ASSERT_EQ(::mkfifo(info.c_str(), 0600), 0);
        EXPECT_FALSE(KD::LoadModel(mx, root));
        fs::remove(info);
    } else {
        std::cout << "FIFO case left out: the card folder's file system ("
                  << kdtest::ProbeFolder(root).fileSystem << ") cannot hold a FIFO\n";
    }
    // A first-generation file where the KD-770MX file should be, and a file
    // one byte short.
    const KD::CTargetDescriptor first(0);
    CModel old(0);
    MakeSampleFolder(old);
    old.volumeName = root;
    ASSERT_TRUE(KD::SaveModel(old.GetInformationFilePath(), old));
    EXPECT_FALSE(KD::LoadModel(mx, root));
    // The intact file has to load first; otherwise the failure after the cut would prove nothing.
    ASSERT_TRUE(KD::LoadModel(first, root));
    // A complete file has 96 records of 23 bytes, 2208 in all, so this cuts off the last byte.
    fs::resize_file(old.GetInformationFilePath(), 2207);
    EXPECT_FALSE(KD::LoadModel(first, root));
    (void)folder;
}

TEST_F(CardFolder, SavingFails) {
    CModel model(2);
    MakeSampleFolder(model);
    model.volumeName = root;
    const std::string info = model.GetInformationFilePath();
    { std::ofstream(info, std::ios::binary) << "previous card"; }
    // A record the format cannot hold: the file is not opened, so not truncated.
    model.records[3].volume = 255;
    // The records are checked before the file is opened, so a refused save keeps the previous card
    // and leaves no empty file at a new path.
    EXPECT_FALSE(KD::SaveModel(info, model));
    EXPECT_EQ(kdtest::ReadFile(info), "previous card");
    const std::string fresh = root + "/never-created.bin";
    EXPECT_FALSE(KD::SaveModel(fresh, model));
    EXPECT_FALSE(fs::exists(fresh));

    // The record is valid again, so the failures below come from the path alone.
    model.records[3].volume = 100;
    // A folder that does not exist, and a medium that is full.
    EXPECT_FALSE(KD::SaveModel(root + "/missing/PAD_INFO.BIN", model));
    // On Linux this device opens normally but refuses writes for lack of space, so the error
    // appears after a successful open.
    if (fs::exists("/dev/full")) {
        EXPECT_FALSE(KD::SaveModel("/dev/full", model));
    }
    EXPECT_TRUE(KD::SaveModel(info, model));
    // 120 records of 32 bytes make 3840, with nothing left of the previous text.
    EXPECT_EQ(kdtest::ReadFile(info).size(), 3840u);
}

TEST_F(CardFolder, TemporaryFilesLieInThePrivateFolder) {
    const char* old = std::getenv("TMPDIR");
    // Copied because setenv may invalidate the pointer from getenv. Afterwards old just tells
    // whether the variable was set.
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", root.c_str(), 1);
    // Both paths are taken while TMPDIR points to the card folder, and the variable is restored
    // before the checks.
    const std::string path = KD::GetTemporaryFilePath("___KD_TEMPORARY_SAMPLE_FILE___");
    const std::string own = GT::GetTemporaryDirectory();
    if (old)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    // In this process's own folder inside the private folder.
    EXPECT_EQ(GT::ParentFolder(own), root + "/kd770mx-" + std::to_string(::getuid()));
    EXPECT_EQ(path, own + "/___KD_TEMPORARY_SAMPLE_FILE___");
}

}  // namespace
