// Convert All: a generated first-generation card with mono, stereo and lo-fi
// pads and pattern files brought onto the KD-770MX card two banks higher;
// failures and cancellation at every stage leave the card as it was; a card
// too full to stage the new folders is replaced in place; a first-generation
// card kept inside the folders that the conversion replaces is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "card/files/PatternFile.h"
#include "card/interface/Messages.h"
#include "card/operations/ConvertAll.h"
#include "fault_support.h"
#include "fs_folders.h"
#include "kd770_support.h"
#include "toolkit/Seams.h"
#include "toolkit/tests/support/refused_threads.h"
#include "toolkit/tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using kdtest::CFirstGenerationTest;
using kdtest::CReadWave;
using kdtest::ShownMessages;

using kdtest::WriteFile;

// Reports no free space on the volumes below a prefix.
class CFullCardCalls : public kdtest::CFaultyCalls {
public:
    int StatVfs(const std::string& path, struct statvfs* result) override {
        const int status = kdtest::CFaultyCalls::StatVfs(path, result);
        if (status == 0 && path.compare(0, prefix.size(), prefix) == 0)
            result->f_bavail = 0;
        return status;
    }
    std::string prefix;
};

// The card's pad-information file stored in another case, as FAT and exFAT
// show it on any folder: every call on its name in whatever case reaches the
// stored entry, and the folder lists it as stored.
class CInformationFileInCase : public CFullCardCalls {
public:
    int Open(const std::string& path, int flags, mode_t mode) override {
        return CFullCardCalls::Open(Stored(path), flags, mode);
    }
    int Rename(const std::string& from, const std::string& to, bool noReplace) override {
        return CFullCardCalls::Rename(Stored(from), Stored(to), noReplace);
    }
    int Lstat(const std::string& path, struct stat* result) override {
        return CFullCardCalls::Lstat(Stored(path), result);
    }
    int Stat(const std::string& path, struct stat* result) override {
        return CFullCardCalls::Stat(Stored(path), result);
    }
    int Unlink(const std::string& path) override { return CFullCardCalls::Unlink(Stored(path)); }

    std::string folder;  // the sample folder
    std::string stored;  // the file's name as the folder holds it

private:
    std::string Stored(const std::string& path) const {
        const std::size_t slash = path.rfind('/');
        return slash != std::string::npos && path.substr(0, slash) == folder &&
                       KD::SameCardName(path.substr(slash + 1), stored)
                   ? folder + "/" + stored
                   : path;
    }
};

class ConvertAllTest : public CFirstGenerationTest {
protected:
    struct CPad {
        int bank, pad, channels, frames;
        bool lofi;
    };

    void SetUp() override {
        CFirstGenerationTest::SetUp();
        KD_RETURN_IF_SETUP_ENDED();
        MakeCard();
        MakeSourceCard();
        const CPad pads[] = {{0, 0, 1, 4000, false},
                             {0, 1, 2, 3200, false},
                             {1, 4, 1, 4000, true},
                             {7, 11, 2, 4000, true}};
        int seed = 1;
        for (const CPad& p : pads)
            AddSourcePad(p.bank, p.pad, p.channels, p.frames, p.lofi, seed++);
        patterns = {
            {"HJOPTN000.BIN",
             std::string("\x01\x02\x00\x2F\x00\x10\x00\x20\x00\x00\x00\x00\x00\x00\x00\x00", 16)},
            {"HJOPTN007.BIN",
             std::string("\x05\x01\x01\x48\x00\x30\x00\x40\x00\x00\x00\x00\x00\x00\x00\x01", 16)},
            {"HJOPTNABC.BIN", std::string(8, '\x07')}};
        for (const auto& p : patterns)
            WriteFile(sourceCard + "/TARVIK/" + p.first, p.second);

        // The card's own contents, which the conversion replaces.
        ASSERT_TRUE(MakeSine(Input("old.wav"), "wavpcm", 44100, 16, 1, 8000));
        Select(0, 0);
        ASSERT_EQ(controller->Import(Input("old.wav")), KD::RESULT_DONE);
        WriteFile(SampleFolder() + "/JUNK.TXT", "junk");
        WriteFile(PatternFolder() + "/PTN00003.BIN", std::string(16, '\x03'));
        kdtest::ClearShownMessages();
        view.calls.clear();
        progress->Reset();
    }

    std::string PatternFolder() const { return card + "/TARVIK/KD-770MX/PTN"; }
    std::string WorkingFolder() const { return localTemp + "/___TARVIK_KD_TEMPORARY_DIRECTORY___"; }

    int Convert(const std::string& path) {
        kdtest::ClearShownMessages();
        return KD::ConvertAllFromKd770Card(*controller, path);
    }

    // The records the converted card must hold.
    std::vector<KD::CPadRecord> ExpectedRecords(int failedIndex = -1) const {
        std::vector<KD::CPadRecord> records(120);
        for (std::size_t k = 0; k < 96; ++k) {
            KD::CPadRecord r = source.records[k];
            if (static_cast<int>(k) + 24 == failedIndex)
                r = KD::CPadRecord();
            r.fileType = 1;
            if (r.lofi == 1) {
                r.endFrame *= 2;
                r.secondEndFrame *= 2;
            }
            r.lofi = 0;
            records[24 + k] = r;
        }
        for (std::size_t k = 0; k < 24; ++k)
            records[k].fileType = 1;
        return records;
    }

    // Every converted pad holds exactly the decoded source samples.
    void ExpectConvertedPads(const std::vector<std::string>& skip = {}) {
        const CPad pads[] = {{0, 0, 1, 4000, false},
                             {0, 1, 2, 3200, false},
                             {1, 4, 1, 4000, true},
                             {7, 11, 2, 4000, true}};
        std::vector<CPad> checked;
        std::vector<std::pair<std::string, std::string>> files;
        for (const CPad& p : pads) {
            const std::string file = model.GetSampleFilePath(p.bank + 2, p.pad);
            if (std::find(skip.begin(), skip.end(), fs::path(file).filename().string()) !=
                skip.end())
                continue;
            checked.push_back(p);
            files.emplace_back(file, "aiff");
        }
        std::vector<CReadWave> read;
        ASSERT_TRUE(ReadManyWithPython(files, &read));
        for (std::size_t i = 0; i < checked.size(); ++i) {
            const CPad& p = checked[i];
            SCOPED_TRACE(files[i].first);
            EXPECT_EQ(read[i].channels, p.channels);
            EXPECT_EQ(read[i].frames, p.frames);
            EXPECT_EQ(read[i].samples, DecodeSourcePad(p.bank, p.pad));
            EXPECT_EQ(kdtest::ReadFile(files[i].first).substr(38, 4),
                      "APPL");  // a pad file with the maker chunk
        }
    }

    void ExpectConvertedPatterns() {
        EXPECT_EQ(List(PatternFolder()),
                  (std::vector<std::string>{"PTN00001.BIN", "PTN00008.BIN"}));
        for (const auto& [from, to] :
             {std::pair<int, std::string>{0, "PTN00001.BIN"}, {1, "PTN00008.BIN"}}) {
            const std::string expected = root + "/expected.bin";
            WriteFile(expected, patterns[static_cast<std::size_t>(from)].second);
            ASSERT_TRUE(KD::ConvertPatternFile(expected));
            EXPECT_EQ(kdtest::ReadFile(PatternFolder() + "/" + to), kdtest::ReadFile(expected))
                << to;
        }
    }

    std::vector<std::pair<std::string, std::string>> patterns;
};

TEST_F(ConvertAllTest, EveryPadLandsTwoBanksHigherWithItsRecord) {
    const auto sourceBefore = Tree(sourceCard);
    EXPECT_EQ(Convert(sourceCard), KD::RESULT_DONE);
    EXPECT_TRUE(ShownMessages().empty()) << ::testing::PrintToString(ShownMessages());
    EXPECT_EQ(List(SampleFolder()),
              (std::vector<std::string>{"C0000001.AIF", "C0000002.AIF", "D0000005.AIF",
                                        "J0000012.AIF", "PAD_INFO.BIN"}));
    EXPECT_EQ(model.records, ExpectedRecords());
    EXPECT_EQ(model.records[24 + 16].endFrame, 4000);  // lo-fi: twice the recorded frames
    const boost::shared_ptr<KD::CModel> reread =
        KD::LoadModel(KD::CTargetDescriptor(KD::kCardKd770mx), card);
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->records, model.records);
    ExpectConvertedPads();
    ExpectConvertedPatterns();
    EXPECT_EQ(model.bankId, 2);
    EXPECT_EQ(model.padId, 0);
    EXPECT_EQ(List(card + "/TARVIK/KD-770MX"), (std::vector<std::string>{"PTN", "SMPL"}));
    EXPECT_FALSE(fs::exists(WorkingFolder()));
    EXPECT_EQ(Tree(sourceCard), sourceBefore);
}

// FNV-1a of the bytes: a fingerprint that stays the same across builds.
std::uint64_t Fingerprint(const std::string& bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

// The files a conversion writes are fixed byte for byte: fingerprints of the
// converted card taken from a known good build. The added pads end inside a
// coded block and inside the lo-fi rhythm, mono and stereo.
TEST_F(ConvertAllTest, TheConvertedCardHoldsTheKnownBytes) {
    const CPad more[] = {{2, 3, 1, 4001, false},
                         {3, 7, 2, 3203, false},
                         {4, 0, 1, 4007, true},
                         {5, 9, 2, 3299, true}};
    int seed = 9;
    for (const CPad& p : more)
        AddSourcePad(p.bank, p.pad, p.channels, p.frames, p.lofi, seed++);
    // The same bytes whether the pads are exported on a thread of their own
    // or, when the system has no thread to give, on the caller's.
    for (const bool refuseThreads : {false, true}) {
        SCOPED_TRACE(refuseThreads ? "without threads" : "with threads");
        kdtest::CRefusedThreads refuse;
        {
            std::optional<GT::CScopedSystemCalls> use;
            if (refuseThreads)
                use.emplace(refuse);
            ASSERT_EQ(Convert(sourceCard), KD::RESULT_DONE);
        }
        EXPECT_EQ(refuse.refused.load() > 0, refuseThreads);
        const std::string converted = card + "/TARVIK/KD-770MX";
        std::map<std::string, std::uint64_t> prints;
        for (const auto& entry : fs::recursive_directory_iterator(converted)) {
            if (entry.is_regular_file()) {
                prints[fs::relative(entry.path(), converted).string()] =
                    Fingerprint(kdtest::ReadFile(entry.path().string()));
            }
        }
        const std::map<std::string, std::uint64_t> expected = {
            {"PTN/PTN00001.BIN", 3811230891965659011u},
            {"PTN/PTN00008.BIN", 17067589069523962717u},
            {"SMPL/C0000001.AIF", 7752925713407193562u},
            {"SMPL/C0000002.AIF", 2741731224298714012u},
            {"SMPL/D0000005.AIF", 10551611524817504784u},
            {"SMPL/E0000004.AIF", 4356129733360094636u},
            {"SMPL/F0000008.AIF", 7131706706071445948u},
            {"SMPL/G0000001.AIF", 685255441377117150u},
            {"SMPL/H0000010.AIF", 17755780804977936303u},
            {"SMPL/J0000012.AIF", 11704897610832135820u},
            {"SMPL/PAD_INFO.BIN", 12595587650668192045u},
        };
        EXPECT_EQ(prints, expected);
    }
}

// More pads than the exports ahead have folders: the pads converted ahead
// on the export threads land byte for byte as those converted one by one on
// the caller's thread when the system gives no thread.
TEST_F(ConvertAllTest, PadsConvertedAheadHoldTheBytesOfPadsConvertedOneByOne) {
    int seed = 20;
    for (int k = 0; k < 20; ++k)
        AddSourcePad(2 + k / 12, k % 12, 1 + k % 2, 3200 + 97 * k, k % 3 == 0, seed++);
    ASSERT_EQ(Convert(sourceCard), KD::RESULT_DONE);
    const auto ahead = Tree(card);
    EXPECT_EQ(std::count_if(ahead.begin(), ahead.end(),
                            [](const auto& entry) {
                                return entry.first.size() > 4 &&
                                       entry.first.substr(entry.first.size() - 4) == ".AIF";
                            }),
              24);
    kdtest::CRefusedThreads refuse;
    {
        const GT::CScopedSystemCalls use(refuse);
        ASSERT_EQ(Convert(sourceCard), KD::RESULT_DONE);
    }
    EXPECT_GT(refuse.refused.load(), 0);
    EXPECT_EQ(Tree(card), ahead);
}

// A cancellation while a pad is imported, with the next pad's export
// decoding meanwhile, stops both: nothing shown, the card as it was, no
// file of the run left.
TEST_F(ConvertAllTest, ACancelledImportStopsTheExportBehindIt) {
    const auto before = Tree(card);
    const std::vector<KD::CPadRecord> records = model.records;
    progress->cancelPhase = "Bank C / Pad 1";
    progress->cancelTitle = KD::CatalogueText(KD::MSG_IMPORTING);
    EXPECT_EQ(Convert(sourceCard), KD::RESULT_CANCELLED);
    EXPECT_TRUE(ShownMessages().empty());
    EXPECT_EQ(Tree(card), before);
    EXPECT_EQ(model.records, records);
    EXPECT_FALSE(fs::exists(WorkingFolder()));
    // The export behind it had begun: its progress was never shown.
    EXPECT_EQ(std::count(progress->messages.begin(), progress->messages.end(), "Bank C / Pad 2"),
              0);
}

TEST_F(ConvertAllTest, TheCardIsFoundAtItsRootOrItsTarvikFolder) {
    fs::create_directories(root + "/other/tarvik");
    struct Case {
        std::string path;
        int result;
    };
    const Case cases[] = {
        {sourceCard + "/TARVIK", KD::RESULT_DONE},
        {root + "/other/tarvik", KD::RESULT_FAILED},
        {root + "/nothing", KD::RESULT_FAILED},
        {"nothing", KD::RESULT_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto before = Tree(card);
        EXPECT_EQ(Convert(c.path), c.result);
        if (c.result == KD::RESULT_FAILED) {
            EXPECT_EQ(ShownMessages(), std::vector<int>{KD::MSG_NOT_KD770});
            EXPECT_EQ(Tree(card), before);
        } else {
            EXPECT_EQ(model.records, ExpectedRecords());
        }
    }
}

// A first-generation card kept inside a folder that the conversion replaces
// would be deleted with it: refused before either card is written, even by
// recovery (an empty record, which recovery removes as one cut short, stays
// on each). The card counts as it is read: a folder picked elsewhere whose
// TARVIK folder, sample folder or a file in them is a link into SMPL or PTN
// is refused too. Elsewhere on the card it converts, and stays, in SMPL2
// beside SMPL too.
TEST_F(ConvertAllTest, ASourceInsideAFolderItReplacesIsRefusedAndKept) {
    const std::string pristine = root + "/pristine";
    kdtest::RestoreFolder(card, pristine);
    const auto sourceFiles = Tree(sourceCard);
    struct CLink {
        std::string at, to;
    };
    struct Case {
        const char* name;
        std::string at;    // where the first-generation card is put
        std::string path;  // the path Convert All is given
        std::vector<CLink> links;
        bool refused;
    };
    const std::string beside = card + "/TARVIK/KD-770MX/SMPL2/old";
    const Case cases[] = {
        {"inside SMPL", SampleFolder() + "/old", SampleFolder() + "/old", {}, true},
        {"inside PTN, by its TARVIK folder",
         PatternFolder() + "/old",
         PatternFolder() + "/old/TARVIK",
         {},
         true},
        // One folder on FAT and exFAT; on other file systems one that the card
        // would show as SMPL.
        {"inside SMPL spelled in lower case",
         card + "/tarvik/kd-770mx/smpl/old",
         card + "/tarvik/kd-770mx/smpl/old",
         {},
         true},
        {"through a link into SMPL",
         SampleFolder() + "/deep/old",
         root + "/links/smpl/old",
         {{root + "/links/smpl", SampleFolder() + "/deep"}},
         true},
        {"SMPL itself", SampleFolder(), SampleFolder(), {}, true},
        {"its TARVIK folder a link into SMPL",
         SampleFolder() + "/old",
         root + "/picked",
         {{root + "/picked/TARVIK", SampleFolder() + "/old/TARVIK"}},
         true},
        {"its TARVIK folder, picked, a link into SMPL",
         SampleFolder() + "/old",
         root + "/picked/TARVIK",
         {{root + "/picked/TARVIK", SampleFolder() + "/old/TARVIK"}},
         true},
        {"its sample folder a link into PTN",
         PatternFolder() + "/old",
         root + "/picked",
         {{root + "/picked/TARVIK/KD770", PatternFolder() + "/old/TARVIK/KD770"}},
         true},
        {"a pattern file a link into SMPL",
         SampleFolder() + "/old",
         root + "/picked",
         {{root + "/picked/TARVIK/KD770", sourceCard + "/TARVIK/KD770"},
          {root + "/picked/TARVIK/HJOPTN007.BIN", SampleFolder() + "/old/TARVIK/HJOPTN007.BIN"}},
         true},
        {"the card's root", card, card, {}, false},
        {"the card's TARVIK folder", card + "/TARVIK", card + "/TARVIK", {}, false},
        {"beside SMPL, in SMPL2", beside, beside, {}, false},
        {"its TARVIK folder a link into SMPL2",
         beside,
         root + "/picked",
         {{root + "/picked/TARVIK", beside + "/TARVIK"}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kdtest::RestoreFolder(pristine, card);
        ASSERT_TRUE(controller->SelectDrive(card, 0, false));
        Select(0, 0);
        const std::vector<KD::CPadRecord> records = model.records;
        fs::create_directories(c.at);
        fs::copy(sourceCard, c.at, fs::copy_options::recursive);
        fs::remove_all(root + "/picked");
        fs::remove_all(root + "/links");
        for (const CLink& link : c.links) {
            fs::create_directories(fs::path(link.at).parent_path());
            fs::create_symlink(link.to, link.at);
        }
        if (c.refused) {
            WriteFile(card + "/TARVIK/KD-770MX/___KD_OPERATION_INTENT___", "");
            WriteFile(c.at + "/TARVIK/KD770/___KD_OPERATION_INTENT___", "");
        }
        const auto before = Tree(card);
        if (c.refused) {
            EXPECT_EQ(Convert(c.path), KD::RESULT_FAILED);
            EXPECT_EQ(ShownMessages(), std::vector<int>{KD::MSG_CONVERT_ALL_FAILED});
            EXPECT_EQ(kdtest::ShownCauses(), std::vector<int>{KD::CAUSE_SOURCE_INSIDE_CARD});
            EXPECT_EQ(Tree(card), before);
            EXPECT_EQ(model.records, records);
            EXPECT_EQ(model.bankId, 0);
        } else {
            EXPECT_EQ(Convert(c.path), KD::RESULT_DONE);
            EXPECT_TRUE(ShownMessages().empty()) << ::testing::PrintToString(ShownMessages());
            EXPECT_EQ(model.records, ExpectedRecords());
            ExpectConvertedPads();
        }
        const auto after = Tree(c.at);
        for (const auto& [file, described] : sourceFiles) {
            EXPECT_EQ(after.count(file) ? after.at(file) : "missing", described)
                << c.at << "/" << file;
        }
        EXPECT_FALSE(fs::exists(WorkingFolder()));
    }
}

TEST_F(ConvertAllTest, AFailedImportEmptiesOnlyThatPad) {
    kdtest::CFaultyCalls calls;
    calls.failRenameTo = "kd770mx/TARVIK/KD-770MX/SMPL/C0000002.AIF";
    {
        GT::CScopedSystemCalls use(calls);
        EXPECT_EQ(Convert(sourceCard), KD::RESULT_DONE);
    }
    EXPECT_EQ(ShownMessages(), std::vector<int>{KD::MSG_IMPORT_FAILED});
    EXPECT_EQ(List(SampleFolder()), (std::vector<std::string>{"C0000001.AIF", "D0000005.AIF",
                                                              "J0000012.AIF", "PAD_INFO.BIN"}));
    EXPECT_EQ(model.records, ExpectedRecords(25));
    ExpectConvertedPads({"C0000002.AIF"});
}

TEST_F(ConvertAllTest, FailuresAndCancellationLeaveTheCardAsItWas) {
    struct Case {
        const char* name;
        std::string failRenameTo;
        int failRenameAt;
        std::string failWriteOf;
        std::string cancelPhase;
        int result;
        std::vector<int> messages;
    };
    const Case cases[] = {
        {"export cannot be put in place",
         "waves/1/C0000002.AIF",  // the second export's folder
         0,
         "",
         "",
         KD::RESULT_FAILED,
         {KD::MSG_EXPORT_FAILED, KD::MSG_CONVERT_ALL_FAILED}},
        {"pattern file cannot be converted",
         "kd770mx/TARVIK/KD-770MX/PTN/PTN00008.BIN",
         0,
         "",
         "",
         KD::RESULT_FAILED,
         {KD::MSG_CONVERT_ALL_FAILED}},
        {"staged copy fails in the middle",
         "",
         0,
         "___KD_STAGED_SAMPLE_FOLDER___/D0000005.AIF",
         "",
         KD::RESULT_FAILED,
         {KD::MSG_CONVERT_ALL_FAILED}},
        {"staged pad-information file fails",
         "",
         0,
         "___KD_STAGED_SAMPLE_FOLDER___/PAD_INFO.BIN",
         "",
         KD::RESULT_FAILED,
         {KD::MSG_CONVERT_ALL_FAILED}},
        {"swap of the pattern folder fails",
         card + "/TARVIK/KD-770MX/PTN",
         1,
         "",
         "",
         KD::RESULT_FAILED,
         {KD::MSG_CONVERT_ALL_FAILED}},
        {"cancelled at the third pad", "", 0, "", "Bank D / Pad 5", KD::RESULT_CANCELLED, {}},
        // The working card shows a pad's copy as an import onto a card does.
        {"cancelled at a pad's copy", "", 0, "", "Copying...", KD::RESULT_CANCELLED, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = Tree(card);
        const std::vector<KD::CPadRecord> records = model.records;
        progress->Reset();
        progress->cancelPhase = c.cancelPhase;
        kdtest::CFaultyCalls calls;
        calls.failRenameTo = c.failRenameTo;
        calls.failRenameAt = c.failRenameAt;
        calls.failWriteOf = c.failWriteOf;
        calls.failWriteAt = 0;
        {
            GT::CScopedSystemCalls use(calls);
            EXPECT_EQ(Convert(sourceCard), c.result);
        }
        EXPECT_EQ(ShownMessages(), c.messages);
        EXPECT_EQ(Tree(card), before);
        EXPECT_EQ(model.records, records);
        EXPECT_EQ(model.volumeName, card);
        EXPECT_FALSE(fs::exists(WorkingFolder()));
    }
}

TEST_F(ConvertAllTest, FoldersUnderItsNamesThatItDidNotMakeStayAsTheyAre) {
    // A user's files in folders under the staging names, with no record of a
    // conversion that made them.
    const std::string parent = card + "/TARVIK/KD-770MX";
    for (const char* folder : {"___KD_STAGED_SAMPLE_FOLDER___", "___KD_OLD_SAMPLE_FOLDER___",
                               "___KD_STAGED_PATTERN_FOLDER___", "___KD_OLD_PATTERN_FOLDER___"}) {
        fs::create_directories(parent + "/" + folder);
        WriteFile(parent + "/" + folder + "/mine.wav", folder);
    }
    WriteFile(parent + "/___KD_OPERATION_INTENT___", "not a record\n");
    const auto before = kdtest::Snapshot(parent);
    ASSERT_TRUE(controller->SelectDrive(card, 0, false));
    EXPECT_EQ(kdtest::Snapshot(parent), before);
    EXPECT_EQ(Convert(sourceCard), KD::RESULT_DONE);
    EXPECT_TRUE(ShownMessages().empty());
    EXPECT_EQ(model.records, ExpectedRecords());
    ExpectConvertedPads();
    const auto after = kdtest::Snapshot(parent);
    for (const auto& entry : before) {
        if (entry.first.compare(0, 6, "___KD_") == 0) {
            EXPECT_EQ(after.count(entry.first) ? after.at(entry.first) : "missing", entry.second)
                << entry.first;
        }
    }
}

TEST_F(ConvertAllTest, ACardTooFullToStageIsReplacedInPlace) {
    // The old folders' room is what the new ones take.
    WriteFile(SampleFolder() + "/BIG.BIN", std::string(1 << 20, 'x'));
    CFullCardCalls calls;
    calls.prefix = card;
    GT::CScopedSystemCalls use(calls);
    EXPECT_EQ(Convert(sourceCard), KD::RESULT_DONE);
    EXPECT_TRUE(ShownMessages().empty());
    EXPECT_EQ(model.records, ExpectedRecords());
    ExpectConvertedPads();
    ExpectConvertedPatterns();

    // Without a cluster for the conversion's record it goes on without one,
    // staging nothing under a name of its own.
    calls.failOpenForWriting = card + "/TARVIK/KD-770MX/___KD_OPERATION_INTENT___";
    calls.openError = ENOSPC;
    EXPECT_EQ(Convert(sourceCard), KD::RESULT_DONE);
    EXPECT_TRUE(ShownMessages().empty());
    EXPECT_EQ(model.records, ExpectedRecords());
    ExpectConvertedPads();
    ExpectConvertedPatterns();
    calls.failOpenForWriting.clear();

    // A failure in the middle leaves an empty card that matches its
    // pad-information file, and the window shows it.
    calls.failWriteOf = card + "/TARVIK/KD-770MX/SMPL/D0000005.AIF";
    calls.failWriteAt = 0;
    EXPECT_EQ(Convert(sourceCard), KD::RESULT_FAILED);
    EXPECT_EQ(ShownMessages(), std::vector<int>{KD::MSG_CONVERT_ALL_FAILED});
    EXPECT_EQ(List(SampleFolder()), std::vector<std::string>{"PAD_INFO.BIN"});
    for (const KD::CPadRecord& r : model.records)
        EXPECT_FALSE(model.descriptor.HasSample(r));
    EXPECT_EQ(model.records.size(), 120u);
    EXPECT_EQ(model.volumeName, card);
    EXPECT_FALSE(fs::exists(WorkingFolder()));
}

// On FAT and exFAT the card may hold its pad-information file in another
// case. Replaced in place, the card keeps that file whatever its case: a
// failure half-way leaves it empty, matching its file, never without one.
TEST_F(ConvertAllTest, ACardReplacedInPlaceKeepsItsInformationFileInAnyCase) {
    const std::string pristine = root + "/pristine";
    WriteFile(SampleFolder() + "/BIG.BIN", std::string(1 << 20, 'x'));
    kdtest::RestoreFolder(card, pristine);
    struct Case {
        const char* stored;
        bool failing;  // the copy of D0000005.AIF fails
    };
    const Case cases[] = {{"pad_info.bin", true}, {"Pad_Info.Bin", true}, {"pad_info.bin", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + (c.failing ? ", failing" : ""));
        kdtest::RestoreFolder(pristine, card);
        // Renamed through a third name: a card's file system takes a rename
        // that changes only the case as no change.
        fs::rename(SampleFolder() + "/PAD_INFO.BIN", SampleFolder() + "/renamed");
        fs::rename(SampleFolder() + "/renamed", SampleFolder() + "/" + c.stored);
        CInformationFileInCase calls;
        calls.prefix = card;
        calls.folder = SampleFolder();
        calls.stored = c.stored;
        if (c.failing) {
            calls.failWriteOf = card + "/TARVIK/KD-770MX/SMPL/D0000005.AIF";
            calls.failWriteAt = 0;
        }
        GT::CScopedSystemCalls use(calls);
        ASSERT_TRUE(controller->SelectDrive(card, 0, false));
        const int result = Convert(sourceCard);
        const std::vector<std::string> files = List(SampleFolder());
        const auto information = std::find_if(files.begin(), files.end(), [](const auto& name) {
            return KD::SameCardName(name, "PAD_INFO.BIN");
        });
        ASSERT_NE(information, files.end()) << ::testing::PrintToString(files);
        EXPECT_EQ(
            std::count_if(files.begin(), files.end(),
                          [](const auto& name) { return KD::SameCardName(name, "PAD_INFO.BIN"); }),
            1);
        EXPECT_EQ(model.volumeName, card);
        // The window shows what the card holds.
        std::string shown;
        ASSERT_TRUE(KD::InformationFileBytes(model, shown));
        EXPECT_EQ(kdtest::ReadFile(SampleFolder() + "/" + *information), shown);
        if (c.failing) {
            EXPECT_EQ(result, KD::RESULT_FAILED);
            EXPECT_EQ(ShownMessages(), std::vector<int>{KD::MSG_CONVERT_ALL_FAILED});
            EXPECT_EQ(files.size(), 1u) << ::testing::PrintToString(files);
            EXPECT_EQ(model.records.size(), 120u);
            for (const KD::CPadRecord& r : model.records)
                EXPECT_FALSE(model.descriptor.HasSample(r));
        } else {
            EXPECT_EQ(result, KD::RESULT_DONE);
            EXPECT_TRUE(ShownMessages().empty());
            EXPECT_EQ(model.records, ExpectedRecords());
            ExpectConvertedPads();
        }
        EXPECT_FALSE(fs::exists(WorkingFolder()));
    }
}

TEST_F(ConvertAllTest, NotEnoughRoomRefusesBeforeAnythingIsWritten) {
    kdtest::CFaultyCalls calls;
    calls.reportFree = true;
    calls.freeBytes = 0;
    GT::CScopedSystemCalls use(calls);
    const auto before = Tree(card);
    EXPECT_EQ(Convert(sourceCard), KD::RESULT_FAILED);
    EXPECT_EQ(ShownMessages(), std::vector<int>{KD::MSG_CARD_FULL});
    EXPECT_EQ(Tree(card), before);
    EXPECT_FALSE(fs::exists(WorkingFolder()));
}

}  // namespace
