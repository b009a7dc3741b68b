// The names a new record picks in a card folder are free whatever the case of
// the names there: every entry of the folder is taken, and every name that a
// record in the folder holds, so that a record left on the card never shares
// a name with a later operation's, whether or not the whole record parses (a
// record cut short holds names too). Only a record counts: a file under
// another name or a link under a record's name holds no name but its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "card/commit/CardFileHelpers.h"
#include "card/commit/CardIntent.h"
#include "toolkit/FileSystem.h"
#include "toolkit/tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using kdtest::WriteFile;

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}

std::string RecordText(const KD::CIntent& intent) {
    std::string text;
    EXPECT_TRUE(intent.Text(&text));
    return text;
}

TEST(TakenNames, AFreeNameAvoidsEveryEntryAndEveryNameARecordHolds) {
    const kdtest::CTempDir folder;
    const kdtest::CTempDir elsewhere;
    const std::string sample = KD::kTemporarySampleFileName;
    const std::string prepared = KD::kTemporaryInformationFileName;
    const std::string intentName = KD::kIntentFileName;
    const std::string aside1 = KD::SetAsideName("A0000001.WAV");
    const std::string aside2 = KD::SetAsideName("A0000002.WAV");

    // Entries: the copy's name in another case, and a folder under its first
    // free name.
    WriteFile(folder / Lower(sample), "the user's");
    fs::create_directory(folder / (sample + ".1"));

    // A record of a pad's change, under the record's own name.
    KD::CIntent change;
    change.operation = "import";
    change.pad = 0;
    change.prepared = prepared;
    change.copies.push_back({sample + ".2", "A0000001.WAV", KD::CFileMark::Of("copy")});
    for (const std::string& name : {aside1, aside1 + ".1", aside1 + ".2"})
        change.asides.push_back({"A0000001.WAV", name, 1});
    WriteFile(folder / intentName, RecordText(change));

    // Convert All's, under a free name of the record's in lower case.
    KD::CIntent conversion;
    conversion.operation = "convert-all";
    conversion.stagedSamples = KD::kStagedSampleFolderName;
    conversion.stagedPatterns = KD::kStagedPatternFolderName;
    conversion.oldSamples = KD::kOldSampleFolderName;
    conversion.oldPatterns = std::string(KD::kOldPatternFolderName) + ".7";
    WriteFile(folder / Lower(intentName + ".1"), RecordText(conversion));

    // A record cut short: its names count all the same.
    const std::string aside3 = KD::SetAsideName("A0000003.WAV");
    std::string cut = RecordText(change);
    cut = cut.substr(0, cut.find("\naside ") + 1) + "aside A0000003.WAV " + aside3 + " 1\n";
    WriteFile(folder / (intentName + ".3"), cut);

    // None of these is a record: a link under a record's name, a record under
    // another name.
    KD::CIntent other = change;
    other.asides = {{"A0000002.WAV", aside2, 1}};
    other.copies.clear();
    other.prepared = prepared + ".9";
    WriteFile(elsewhere / "record", RecordText(other));
    fs::create_symlink(elsewhere / "record", folder / (intentName + ".2"));
    WriteFile(folder / "notes.txt", RecordText(other));

    std::vector<std::string> files;
    std::vector<std::string> folders;
    ASSERT_TRUE(GT::ListDirectory(folder.Path(), &folders, &files));
    KD::CTakenNames names = KD::TakenCardNames(files, folders);

    struct Case {
        std::string name;
        std::string free;
    };
    const Case cases[] = {
        {sample, sample + ".3"},
        {prepared, prepared + ".1"},
        {prepared + ".9", prepared + ".9"},
        {aside1, aside1 + ".3"},
        {aside2, aside2},
        {aside3, aside3 + ".1"},
        {intentName, intentName + ".4"},
        {KD::kStagedSampleFolderName, std::string(KD::kStagedSampleFolderName) + ".1"},
        {KD::kOldPatternFolderName, KD::kOldPatternFolderName},
        {std::string(KD::kOldPatternFolderName) + ".7",
         std::string(KD::kOldPatternFolderName) + ".7.1"},
        {"NOTES.TXT", "NOTES.TXT.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KD::FreeCardName(names, c.name), c.free);
        EXPECT_EQ(KD::FreeCardName(names, Lower(c.name)), Lower(c.free));
    }

    // The record written takes its name, which the next one then avoids.
    std::string path;
    ASSERT_TRUE(KD::WriteIntent(folder.Path(), change, names, &path));
    EXPECT_EQ(path, folder / (intentName + ".4"));
    EXPECT_EQ(kdtest::ReadFile(path), RecordText(change));
    EXPECT_EQ(KD::FreeCardName(names, intentName), intentName + ".5");
}

}  // namespace
