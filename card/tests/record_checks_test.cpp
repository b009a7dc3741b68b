// The two checks between a record on a card and what recovery does with
// it: whether every name in a record is one the program gives for its
// operation and pad (a table over the card types and operations), and the
// gate under every removal and rename, shown alone by trusting every record:
// a record that fits the card by its digests still never costs the card its
// pad-information file, its folders or a file it names.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "card/commit/CardIntent.h"
#include "card/commit/CardRecovery.h"
#include "card/files/TargetDescriptor.h"
#include "controller_support.h"
#include "fault_support.h"
#include "fs_folders.h"
#include "kd770_support.h"
#include "toolkit/tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using kdtest::ReadFile;
using kdtest::Snapshot;
using kdtest::WriteFile;

// The three working names a pad's change uses on the card. kPrepared stands as it is; kCopy takes
// a digit for a stereo pad, so its left file is staged under kCopy + "0" and its right one under
// kCopy + "1"; kAside ends in a dot because the original's own name follows it directly, as in
// "___KD_TEMPORARY_OLD_SAMPLE_FILE___.A0000001.AIF".
const char* const kPrepared = "___KD_TEMPORARY_SAMPLE_INFORMATION_FILE___";
const char* const kCopy = "___KD_TEMPORARY_SAMPLE_FILE___";
const char* const kAside = "___KD_TEMPORARY_OLD_SAMPLE_FILE___.";

// Folds A to Z alone and by arithmetic, so the result doesn't depend on the locale and digits,
// dots and underscores stay as they are. The rows use it to build names that differ from the
// program's in letter case and nothing else.
std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}

// The mark of the text itself, not of a file by that name. A test that wants a file to fit a
// record must therefore write exactly the same text: Mark("converted") fits a PAD_INFO.BIN whose
// whole content is "converted".
KD::CFileMark Mark(const char* bytes) {
    return KD::CFileMark::Of(bytes);
}

// Each operation's record as the program writes it, on each card type.
KD::CIntent Import(int type) {
    // IsOwnIntent is given a record and a card type but no card, so the marks and the size 10 here
    // need no files behind them. What must agree is the pad and the names: pad 0 is A0000001 on
    // the KD-770MX, counted from one, and pad 17 is SMP0011 on the other cards, counted from zero
    // in hexadecimal (0x11 = 17).
    KD::CIntent x;
    x.operation = "import";
    x.process = 4242;
    x.base = Mark("base");
    x.prepared = kPrepared;
    x.preparedMark = Mark("prepared");
    if (type == KD::kCardKd770mx) {
        x.pad = 0;
        // The copy is a WAV while the file set aside is an AIF: an import may replace a pad's file
        // by one with the other extension, and both names belong to pad 0.
        x.copies.push_back({kCopy, "A0000001.WAV", Mark("copy")});
        x.asides.push_back({"A0000001.AIF", std::string(kAside) + "A0000001.AIF", 10});
    } else {
        // A stereo pad: an L and an R file, each staged and set aside.
        x.pad = 17;
        x.copies.push_back({std::string(kCopy) + "0", "SMP0011L.KDD", Mark("left")});
        x.copies.push_back({std::string(kCopy) + "1", "SMP0011R.KDD", Mark("right")});
        x.asides.push_back({"SMP0011L.KDD", std::string(kAside) + "SMP0011L.KDD", 10});
        x.asides.push_back({"SMP0011R.KDD", std::string(kAside) + "SMP0011R.KDD", 10});
    }
    return x;
}

// A delete is an import that brings no new file: the pad, the prepared pad-information file and
// the files set aside stay, and the copies must be empty, since a delete with a copy is refused
// further down.
KD::CIntent Delete(int type) {
    KD::CIntent x = Import(type);
    x.operation = "delete";
    x.copies.clear();
    return x;
}

// Leaves the pad unset, because a record that initialises the whole card and also gives a pad is
// refused, even for pad 0. Copies and asides stay empty for the same reason.
KD::CIntent Initialise(int type) {
    KD::CIntent x;
    x.operation = "initialise";
    x.process = 4242;
    x.base = Mark("base");
    // The staging name is the card type's pad-information file name, then ".kd-save-" and the
    // process number. The number must be the one in x.process: the table below turns 4242 into
    // 4243 in the name alone and expects a refusal.
    x.prepared =
        type == KD::kCardKd770mx ? "PAD_INFO.BIN.kd-save-4242" : "QRXINFO0.KDD.kd-save-4242";
    x.preparedMark = Mark("fresh");
    return x;
}

// The card type is ignored, so the same record can be put to a KD-770MX and to another card, and
// any difference in the answer comes from the check. The pad and the prepared file are left unset;
// a record that sets either is refused.
KD::CIntent ConvertAll(int /*type*/) {
    KD::CIntent x;
    x.operation = "convert-all";
    x.process = 4242;
    x.base = Mark("base");
    x.converted = Mark("converted");
    x.emptied = Mark("emptied");
    x.stagedSamples = "___KD_STAGED_SAMPLE_FOLDER___";
    x.stagedPatterns = "___KD_STAGED_PATTERN_FOLDER___";
    x.oldSamples = "___KD_OLD_SAMPLE_FOLDER___";
    x.oldPatterns = "___KD_OLD_PATTERN_FOLDER___";
    return x;
}

// Every row is made for each of three card types, changed in place and then checked. The refused
// rows start from the same three makers that the first rows expect to be accepted unchanged, so on
// the KD-770MX a refusal is owed to the row's change and not to the record it began with.
TEST(RecordChecks, ARecordIsTheProgramsOnlyWhenEveryNameInItIs) {
    using FMake = std::function<KD::CIntent(int)>;
    using FChange = std::function<void(KD::CIntent&)>;
    const FChange none = [](KD::CIntent&) {
    };
    const struct {
        const char* what;
        FMake make;
        FChange change;
        // The answer expected on a KD-770MX card. The loop below works out from it what the other
        // two card types should answer.
        bool own;
    } rows[] = {
        // As written, and with what the program may also write or read.
        {"an import", Import, none, true},
        {"a delete", Delete, none, true},
        {"an initialisation", Initialise, none, true},
        {"free names", Import,
         [](KD::CIntent& x) {
             // A free name is the usual name with a dot and a number after it, for when the usual
             // one is taken. The number may have more than one digit, as ".12" shows, but rows
             // further down refuse ".0" and ".007".
             x.prepared += ".1";
             x.copies[0].name += ".12";
             x.asides[0].aside += ".3";
         },
         true},
        {"names in another case, as a card may list them", Import,
         [](KD::CIntent& x) {
             x.prepared = Lower(x.prepared);
             // The original is lowered before the next line builds the set-aside name from it. In
             // the other order the set-aside name would mix a lowered prefix with a name in
             // capitals.
             x.asides[0].original = Lower(x.asides[0].original);
             x.asides[0].aside = Lower(kAside) + x.asides[0].original;
         },
         true},
        {"a pad whose file is missing: nothing set aside", Import,
         [](KD::CIntent& x) { x.asides.clear(); }, true},
        // A folder that tells case apart holds a pad's file in two cases:
        // each is set aside, the second under a free name.
        {"a pad's file in two letter cases", Delete,
         [](KD::CIntent& x) {
             const KD::CIntent::CAside first = x.asides[0];
             // The ".1" is what makes this record acceptable. Names are compared without regard to
             // case, so "A0000001.AIF" and "a0000001.aif" would otherwise be set aside under what
             // counts as one name, which the next row shows refused.
             x.asides.push_back(
                 {Lower(first.original), kAside + Lower(first.original) + ".1", first.size});
         },
         true},
        {"a pad's file in two letter cases under one set-aside name", Delete,
         [](KD::CIntent& x) {
             const KD::CIntent::CAside first = x.asides[0];
             // The two set-aside names differ in letter case alone. On a card that doesn't tell
             // case apart the second rename would land on the first file, so the check has to
             // count them as the same name.
             x.asides.push_back({Lower(first.original), kAside + Lower(first.original), 5});
         },
         false},
        // What the operation found and what it writes.
        {"an import that found no pad-information file", Import,
         [](KD::CIntent& x) { x.base = KD::CFileMark(); }, false},
        {"a delete that writes no pad-information file", Delete,
         [](KD::CIntent& x) { x.preparedMark = KD::CFileMark(); }, false},
        {"a copy without its bytes", Import,
         [](KD::CIntent& x) { x.copies[0].mark = KD::CFileMark(); }, false},
        {"two staged files under one name", Import,
         [](KD::CIntent& x) { x.copies[0].name = Lower(kPrepared); }, false},
        // The operation and its pad.
        {"an operation of no program", Import, [](KD::CIntent& x) { x.operation = "shred"; },
         false},
        {"an operation word in capitals", Import, [](KD::CIntent& x) { x.operation = "Import"; },
         false},
        {"no pad", Import, [](KD::CIntent& x) { x.pad = -1; }, false},
        {"a pad past the card's", Import, [](KD::CIntent& x) { x.pad = 100000; }, false},
        {"the pad one past the KD-770MX card's last", Import, [](KD::CIntent& x) { x.pad = 120; },
         false},
        {"an initialisation of a pad", Initialise, [](KD::CIntent& x) { x.pad = 0; }, false},
        // The prepared pad-information file.
        {"a pad file as the prepared one", Import,
         [](KD::CIntent& x) { x.prepared = x.copies[0].target; }, false},
        {"the card's pad-information file as the prepared one", Delete,
         [](KD::CIntent& x) { x.prepared = "PAD_INFO.BIN"; }, false},
        {"a free name with a leading zero", Import, [](KD::CIntent& x) { x.prepared += ".007"; },
         false},
        {"a free name 0", Import, [](KD::CIntent& x) { x.prepared += ".0"; }, false},
        {"no prepared file", Delete, [](KD::CIntent& x) { x.prepared.clear(); }, false},
        {"another process's staging name", Initialise,
         [](KD::CIntent& x) { x.prepared = x.prepared.substr(0, x.prepared.size() - 4) + "4243"; },
         false},
        {"an import staged under the initialisation's name", Import,
         [](KD::CIntent& x) { x.prepared = "PAD_INFO.BIN.kd-save-4242"; }, false},
        {"a parent folder as a name", Delete, [](KD::CIntent& x) { x.prepared = ".."; }, false},
        // The staged copies.
        {"a pad file as the copy", Import,
         [](KD::CIntent& x) { x.copies[0].name = x.asides[0].original; }, false},
        {"another pad's file as the copy's target", Import,
         [](KD::CIntent& x) { x.copies[0].target = "A0000003.WAV"; }, false},
        {"a user's file beside the pad's as the target", Import,
         [](KD::CIntent& x) { x.copies[0].target += ".orig"; }, false},
        {"an import without a copy", Import, [](KD::CIntent& x) { x.copies.clear(); }, false},
        {"two copies for one KD-770MX pad", Import,
         [](KD::CIntent& x) {
             // The first copy is renamed as the left half of a stereo pair would be, and the
             // second target is also a file of pad 0. That leaves the number of copies as the
             // thing to refuse: two files are right for a stereo pad on the other cards, but a
             // KD-770MX pad has one.
             x.copies[0].name = std::string(kCopy) + "0";
             x.copies.push_back({std::string(kCopy) + "1", "A0000001.AIF", Mark("copy")});
         },
         false},
        {"a delete with a copy", Delete,
         [](KD::CIntent& x) { x.copies.push_back(Import(KD::kCardKd770mx).copies[0]); }, false},
        {"an initialisation with a file set aside", Initialise,
         [](KD::CIntent& x) { x.asides.push_back(Import(KD::kCardKd770mx).asides[0]); }, false},
        // The files set aside.
        {"another pad's file set aside", Delete,
         [](KD::CIntent& x) {
             // The set-aside name is changed along with the original so that the two still agree.
             // Otherwise the record could be refused for the mismatch, and the row wouldn't show
             // that the file belongs to another pad.
             x.asides[0].original = "B0000001.WAV";
             x.asides[0].aside = std::string(kAside) + "B0000001.WAV";
         },
         false},
        {"a file set aside under a new name", Delete,
         [](KD::CIntent& x) { x.asides[0].aside = "NEW"; }, false},
        {"a file set aside under its own name", Delete,
         [](KD::CIntent& x) { x.asides[0].aside = x.asides[0].original; }, false},
        {"a file set aside under another file's set-aside name", Delete,
         [](KD::CIntent& x) { x.asides[0].aside = std::string(kAside) + "A0000003.WAV"; }, false},
        {"one file set aside twice", Delete,
         [](KD::CIntent& x) { x.asides.push_back(x.asides[0]); }, false},
        {"Convert All's files in a pad's record", Delete,
         [](KD::CIntent& x) { x.converted = Mark("converted"); }, false},
    };
    for (const int type : {KD::kCardKd770mx, KD::kCardKd770, KD::kCardKd330}) {
        for (const auto& row : rows) {
            KD::CIntent x = row.make(type);
            row.change(x);
            // Each change is made to the KD-770MX record's names; on the other
            // cards only the rows that speak of no KD-770MX file still apply.
            std::string text;
            // Text may decline to write a record that is refused anyway, but it must write each
            // one the row calls the program's own. If it leaves the text empty the expectation
            // below is still false, since row.own is false in that case.
            ASSERT_TRUE(x.Text(&text) || !row.own) << row.what;
            std::string why;
            const bool own = KD::IsOwnIntent(x, type, &why);
            const bool expected =
                type == KD::kCardKd770mx || text.find("A00000") == std::string::npos ? row.own
                                                                                     : false;
            EXPECT_EQ(own, expected) << row.what << " on card type " << type << ": " << why;
            // A refusal has to give its reason and an accepted record must leave the text empty,
            // so a caller can rely on either the result or the reason.
            EXPECT_EQ(why.empty(), own) << row.what;
        }
    }
}

// The same kind of table for Convert All, kept apart because its record names folders in place of
// files and has no pad. Each row is checked twice, once against the KD-770MX and once against a
// card of another type.
TEST(RecordChecks, ConvertAllsRecordIsOnlyTheKd770mxCardsWithItsFourFolders) {
    const std::function<void(KD::CIntent&)> none = [](KD::CIntent&) {
    };
    const struct {
        const char* what;
        std::function<void(KD::CIntent&)> change;
        bool own;
    } rows[] = {
        {"as written", none, true},
        {"free names", [](KD::CIntent& x) { x.oldSamples += ".2"; }, true},
        {"in another case",
         [](KD::CIntent& x) { x.stagedPatterns = "___kd_staged_pattern_folder___"; }, true},
        {"the sample folder", [](KD::CIntent& x) { x.stagedSamples = "SMPL"; }, false},
        {"the pattern folder", [](KD::CIntent& x) { x.oldPatterns = "PTN"; }, false},
        {"a user's folder", [](KD::CIntent& x) { x.oldSamples = "MyBackup"; }, false},
        {"two folders alike", [](KD::CIntent& x) { x.stagedPatterns = x.stagedSamples; }, false},
        {"a pad", [](KD::CIntent& x) { x.pad = 0; }, false},
        {"a file of a pad's change", [](KD::CIntent& x) { x.prepared = kPrepared; }, false},
    };
    for (const auto& row : rows) {
        KD::CIntent x = ConvertAll(KD::kCardKd770mx);
        row.change(x);
        EXPECT_EQ(KD::IsOwnIntent(x, KD::kCardKd770mx), row.own) << row.what;
        // Holds for the accepted rows too: a record that is right in every name is still refused
        // on a card that Convert All doesn't write.
        EXPECT_FALSE(KD::IsOwnIntent(x, KD::kCardKd770)) << row.what;
    }
}

TEST(RecordChecks, ARecordsNameIsTheRecordsOrAFreeOneOfIt) {
    // The rule for the number: after the dot come digits up to the end of the name, the first of
    // them not a zero. So ".27" counts, while ".007", ".0", a lone dot, ".1a" and a "1" without
    // its dot don't. Letter case is ignored, as for the other names.
    const struct {
        const char* name;
        bool record;
    } rows[] = {
        {"___KD_OPERATION_INTENT___", true},      {"___KD_OPERATION_INTENT___.1", true},
        {"___KD_OPERATION_INTENT___.3", true},    {"___kd_operation_intent___.27", true},
        {"___KD_OPERATION_INTENT___.007", false}, {"___KD_OPERATION_INTENT___.0", false},
        {"___KD_OPERATION_INTENT___.", false},    {"___KD_OPERATION_INTENT___.1a", false},
        {"___KD_OPERATION_INTENT___1", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(KD::IsIntentName(row.name), row.record) << row.name;
}

// The gate, with every record trusted: records that fit the card by their
// digests and name what is the card's.
class RecoveryGateTest : public kdtest::CFirstGenerationTest {
protected:
    void SetUp() override {
        CFirstGenerationTest::SetUp();
        // A fatal failure or a skip inside the base class's SetUp returns from that function
        // alone. This has to come before the lines below, which use the controller and the card
        // the base prepares.
        KD_RETURN_IF_SETUP_ENDED();
        MakeCard();
        ASSERT_TRUE(MakeSine(Input("one.wav"), "wavpcm", 44100, 16, 1, 11025));
        ASSERT_TRUE(MakeSine(Input("two.aif"), "aiff", 44100, 16, 2, 9000));
        // The two imports give the card the samples the tests name: pad 0 becomes A0000001.WAV and
        // pad 1 becomes A0000002.AIF, each keeping its source's format. Changing the order, the
        // pads or the formats here breaks the names written out in the tables below.
        Select(0, 0);
        ASSERT_EQ(controller->Import(Input("one.wav")), KD::RESULT_DONE);
        Select(0, 1);
        ASSERT_EQ(controller->Import(Input("two.aif")), KD::RESULT_DONE);
        // Gives the pattern folder a file, so that its loss or move shows when the card's files
        // are compared before and after.
        WriteFile(Parent() + "/PTN/PTN00003.BIN", std::string(16, '\x03'));
        fs::create_directories(Parent() + "/MyBackup");
        // The user's folder holds a file with a pad's name and a pad's bytes, so neither its name
        // nor its digest tells it from the program's own. What protects it is the folder it is in.
        WriteFile(Parent() + "/MyBackup/A0000001.WAV", ReadFile(Pad("A0000001.WAV")));
        MakeSourceCard();
        // Puts pad 0 on the first-generation source card as a left and a right file, SMP0000L.KDD
        // and SMP0000R.KDD, which the first-generation rows use.
        AddSourcePad(0, 0, 2, 4000, false, 1);
    }
    KD::CFileMark MarkOf(const std::string& path) const {
        return KD::CFileMark::Of(ReadFile(path));
    }
};

TEST_F(RecoveryGateTest, ARecordThatFitsByItsDigestsNeverCostsTheCardItsOwn) {
    // Taken once, before a row changes anything. They stay right for all rows because each row
    // starts from a restored copy of the same bytes.
    const KD::CFileMark information = MarkOf(Pad("PAD_INFO.BIN"));
    const KD::CFileMark a1 = MarkOf(Pad("A0000001.WAV"));
    const KD::CFileMark firstInformation = MarkOf(SourceSampleFolder() + "/QRXINFO0.KDD");
    const KD::CFileMark left = MarkOf(SourceSampleFolder() + "/SMP0000L.KDD");
    // The part the pad rows share. It has no base, prepared file or marks yet: each row copies it
    // and fills in just what makes its record fit the card.
    KD::CIntent pad;
    pad.operation = "import";
    pad.pad = 0;
    pad.process = 4242;
    const struct {
        const char* what;
        const char* folder;  // "SMPL", "K" or the first-generation card's "KD770"
        std::function<void(KD::CIntent&)> make;
        std::function<void()> build;
    } rows[] = {
        {"the pad-information file removed as the finished change's prepared file", "SMPL",
         [&](KD::CIntent& x) {
             // The card's pad-information file has the digest given for the prepared one, so the
             // import looks finished and what is left is to clear the prepared file away. Since
             // the record gives the real file's name for it, that clearing up would delete the
             // card's own.
             x = pad;
             x.prepared = "PAD_INFO.BIN";
             x.preparedMark = information;
         },
         [] {
         }},
        {"a sample the card names renamed to the pad-information file's name", "SMPL",
         [&](KD::CIntent& x) {
             x = pad;
             x.prepared = "A0000001.WAV";
             x.preparedMark = a1;
         },
         [&] {
             // With the pad-information file gone and the prepared file whole by its digest, the
             // step left to finish the change is to rename the prepared file into place. Here that
             // would take pad 0's sample off its name.
             fs::remove(Pad("PAD_INFO.BIN"));
         }},
        {"a sample the card names taken back as the copy, nothing set aside", "SMPL",
         [&](KD::CIntent& x) {
             x = pad;
             // The base mark fits, so the card looks as it did before the import and recovery
             // would undo it. The file on the pad's name has the copy's digest as well, so undoing
             // would move it back to the staging name, although no original is set aside to take
             // its place.
             x.base = information;
             x.prepared = kPrepared;
             x.copies.push_back({kCopy, "A0000001.WAV", a1});
         },
         [] {
         }},
        {"a sample the card names renamed away as a file set aside", "SMPL",
         [&](KD::CIntent& x) {
             x = pad;
             x.base = information;
             x.prepared = kPrepared;
             // Undoing a change renames the set-aside file back to its original name. With "NEW"
             // as the original and a named sample as the set-aside file, that would take
             // A0000002.AIF away from its pad.
             x.asides.push_back({"NEW", "A0000002.AIF", 5});
         },
         [] {
         }},
        {"a sample the card names removed as a staged copy", "SMPL",
         [&](KD::CIntent& x) {
             x = pad;
             x.base = information;
             x.prepared = kPrepared;
             x.copies.push_back({"A0000002.AIF", "A0000009.WAV", a1});
         },
         [] {
         }},
        {"the first-generation pad-information file removed as the prepared one", "KD770",
         [&](KD::CIntent& x) {
             x = pad;
             x.prepared = "QRXINFO0.KDD";
             x.preparedMark = firstInformation;
         },
         [] {
         }},
        {"a first-generation sample the card names removed as a staged copy", "KD770",
         [&](KD::CIntent& x) {
             x = pad;
             // The pad is moved to 5 to agree with the target SMP0005L.KDD. The staged name is
             // what doesn't belong: it is the right-hand file of pad 0.
             x.pad = 5;
             x.base = firstInformation;
             x.prepared = kPrepared;
             x.copies.push_back({"SMP0000R.KDD", "SMP0005L.KDD", left});
         },
         [] {
         }},
        {"the sample folder deleted as a staged one", "K",
         [&](KD::CIntent& x) {
             x = ConvertAll(KD::kCardKd770mx);
             // The base mark shows a card that the conversion hasn't changed yet, so recovery
             // would undo it by deleting the staged folders. This row and the next two give a
             // folder of the card's as one of them.
             x.base = information;
             x.stagedSamples = "SMPL";
         },
         [] {
         }},
        {"the pattern folder deleted as a staged one", "K",
         [&](KD::CIntent& x) {
             x = ConvertAll(KD::kCardKd770mx);
             x.base = information;
             x.stagedPatterns = "PTN";
         },
         [] {
         }},
        {"a user's folder deleted as a staged one", "K",
         [&](KD::CIntent& x) {
             x = ConvertAll(KD::kCardKd770mx);
             x.base = information;
             x.stagedSamples = "MyBackup";
         },
         [] {
         }},
        {"the pattern folder moved aside under a name not the old patterns'", "K",
         [&](KD::CIntent& x) {
             x = ConvertAll(KD::kCardKd770mx);
             // Here the converted mark is that of the card's present pad-information file, so SMPL
             // passes for the converted samples and recovery would go on to finish. With the old
             // samples and the staged patterns that build puts beside it, the next step is to move
             // PTN to the name in oldPatterns.
             x.converted = information;
             x.oldPatterns = "MyBackup2";
         },
         [&] {
             fs::create_directories(Parent() + "/___KD_OLD_SAMPLE_FOLDER___");
             fs::create_directories(Parent() + "/___KD_STAGED_PATTERN_FOLDER___");
         }},
    };
    // Held to the end of the test. Without it the check on names, shown in the tests above, would
    // turn such records away first, and the gate under the removals and renames wouldn't be put to
    // the test.
    const KD::CScopedTrustEveryRecord trust;
    const std::string pristine = root + "/pristine";
    const std::string pristineSource = root + "/pristine-source";
    // RestoreFolder copies from its first argument to its second, so these two calls save the
    // cards and the ones in the loop put them back.
    kdtest::RestoreFolder(card, pristine);
    kdtest::RestoreFolder(sourceCard, pristineSource);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        kdtest::RestoreFolder(pristine, card);
        kdtest::RestoreFolder(pristineSource, sourceCard);
        row.build();
        KD::CIntent x;
        row.make(x);
        std::string text;
        ASSERT_TRUE(x.Text(&text));
        const std::string folder = row.folder;
        const bool firstGeneration = folder == "KD770";
        // The record goes where its operation keeps it: a pad's change in the sample folder, a
        // conversion in the folder above, beside SMPL. Recovery has to find it there when the card
        // is selected.
        WriteFile((folder == "K"     ? Parent()
                   : firstGeneration ? SourceSampleFolder()
                                     : SampleFolder()) +
                      "/___KD_OPERATION_INTENT___",
                  text);
        const std::string volume = firstGeneration ? sourceCard : card;
        // Taken after build and after the record is written, so that files a row removes or adds
        // itself don't count as recovery's doing.
        const auto before = Snapshot(volume);
        // Selection, an import and a delete: whatever each recovers, and
        // whether the card can be written after, the card's own stays.
        KD::AController& c = firstGeneration ? static_cast<KD::AController&>(*first)
                                             : static_cast<KD::AController&>(*controller);
        // The results are dropped on purpose: a row may leave a card that can't be selected or
        // written, and that is allowed. Pad 7 is used because the records speak of pads 0 and 5,
        // so its import and delete shouldn't touch a file that was there before.
        static_cast<void>(c.SelectDrive(volume, 0, false));
        if (c.SelectBank(0) && c.SelectPad(7))
            static_cast<void>(c.Import(Input("one.wav")));
        static_cast<void>(c.DeletePad(7));
        const auto after = Snapshot(volume);
        for (const auto& file : before) {
            // Staging names, the record and the pad-information files may change or go during
            // recovery, so they are left out here; the pad-information file is checked through its
            // model below. A new file on the card is no failure, since just the files seen before
            // are looked up.
            if (file.first.find("___KD_") == std::string::npos &&
                file.first.find("INFO") == std::string::npos) {
                EXPECT_EQ(after.count(file.first) ? after.at(file.first) : "missing", file.second)
                    << file.first;
            }
        }
        // The pad-information file may take the import and its delete, and
        // keeps every other record.
        const KD::CTargetDescriptor descriptor(firstGeneration ? KD::kCardKd770 : KD::kCardKd770mx);
        // Snapshot's keys are relative to the card and have no leading slash, so the first
        // character of the path is dropped before the lookup.
        if (before.count(descriptor.GetInformationFilePath().substr(1)) == 0)
            continue;  // a card that had lost it
        const auto loaded = KD::LoadModel(descriptor, volume);
        // Pad 0 has a sample on both cards from SetUp, and the import and delete above use pad 7,
        // so its record must still be there whatever recovery did.
        EXPECT_TRUE(loaded && loaded->descriptor.HasSample(loaded->records[0]))
            << "the pad-information file lost its records";
    }
}

TEST_F(RecoveryGateTest, AStagedNameThatIsALinkIsNeitherFollowedNorChanged) {
    // A link under the copy's name to a sample the card names: its digest
    // fits the record's copy, the sample is left, and so is the link.
    std::error_code error;
    // The form with an error code reports a file system without links in place of throwing, so the
    // test can be skipped there.
    fs::create_symlink(Pad("A0000001.WAV"), Pad(kCopy), error);
    if (error)
        GTEST_SKIP() << "the card's file system has no symbolic links (FAT, exFAT)";
    KD::CIntent x;
    x.operation = "import";
    x.pad = 0;
    x.process = 4242;
    x.base = MarkOf(Pad("PAD_INFO.BIN"));
    x.prepared = kPrepared;
    // The copy's mark is the sample's own digest, so a reader that followed the link would find
    // just the bytes the record promises.
    x.copies.push_back({kCopy, "A0000001.WAV", MarkOf(Pad("A0000001.WAV"))});
    std::string text;
    ASSERT_TRUE(x.Text(&text));
    WriteFile(Pad("___KD_OPERATION_INTENT___"), text);
    const auto before = Snapshot(card);
    ASSERT_TRUE(controller->SelectDrive(card, 0, false));
    // is_symlink looks at the name itself and doesn't follow it, so this fails both when the link
    // was removed and when a plain file took its place.
    EXPECT_TRUE(fs::is_symlink(Pad(kCopy)));
    EXPECT_EQ(Snapshot(card).at("TARVIK/KD-770MX/SMPL/A0000001.WAV"),
              before.at("TARVIK/KD-770MX/SMPL/A0000001.WAV"));
}

// The gate alone, one step at a time: each refusal beside a step it lets
// pass, so that a refusal that is lost, or one that grows to refuse what
// recovery must do, shows. The sample folder's record is an import of pad 0
// cut after its copy took the pad's name; the card folder's a conversion.
TEST_F(RecoveryGateTest, EachOfTheGatesRefusalsStandsBesideAStepItLetsPass) {
    using Step = KD::CRecoveryStep;
    const std::string a1 = ReadFile(Pad("A0000001.WAV"));
    const KD::CFileMark base = MarkOf(Pad("PAD_INFO.BIN"));
    const KD::CFileMark copy = Mark("the new A1");
    const std::string aside = std::string(kAside) + "A0000001.WAV";
    const auto import = [&] {
        KD::CIntent x;
        x.operation = "import";
        x.pad = 0;
        x.process = 4242;
        x.base = base;
        x.prepared = kPrepared;
        x.preparedMark = Mark("prepared");
        x.copies.push_back({kCopy, "A0000001.WAV", copy});
        x.asides.push_back({"A0000001.WAV", aside, a1.size()});
        return x;
    };
    // The card as the import leaves it half-way: the copy on the pad's name,
    // the original set aside, the prepared file whole.
    const auto halfWay = [&] {
        // The original has to move first, or writing the copy would overwrite its bytes. The texts
        // written must stay those behind the record's marks, "the new A1" and "prepared", or the
        // digests no longer fit.
        fs::rename(Pad("A0000001.WAV"), Pad(aside));
        WriteFile(Pad("A0000001.WAV"), "the new A1");
        WriteFile(Pad(kPrepared), "prepared");
    };
    const KD::CFileMark converted = Mark("converted");
    const auto conversion = [&] {
        KD::CIntent x;
        x.operation = "convert-all";
        x.process = 4242;
        x.base = base;
        x.stagedSamples = "___KD_STAGED_SAMPLE_FOLDER___";
        x.stagedPatterns = "___KD_STAGED_PATTERN_FOLDER___";
        x.oldSamples = "___KD_OLD_SAMPLE_FOLDER___";
        x.oldPatterns = "___KD_OLD_PATTERN_FOLDER___";
        x.converted = converted;
        x.emptied = Mark("emptied");
        return x;
    };
    // Convert All's finish: the converted samples in SMPL, the old ones
    // beside them, the converted patterns staged.
    const auto swapped = [&] {
        // The whole folder is renamed, so the old pad-information file travels with the old
        // samples, where a later row removes it. PTN is left in its place: moving it aside is the
        // step these rows ask about.
        fs::rename(SampleFolder(), Parent() + "/___KD_OLD_SAMPLE_FOLDER___");
        fs::create_directories(SampleFolder());
        WriteFile(Pad("PAD_INFO.BIN"), "converted");
        fs::create_directories(Parent() + "/___KD_STAGED_PATTERN_FOLDER___");
        WriteFile(Parent() + "/___KD_STAGED_PATTERN_FOLDER___/PTN00001.BIN", "new");
    };
    const auto link = [&](const std::string& to, const std::string& at) {
        std::error_code error;
        fs::create_symlink(to, at, error);
        return !error;
    };
    const struct {
        const char* what;
        // Tells where the step's names are looked up: in the sample folder when false, in the
        // folder that holds SMPL when true. In a step the second name is the new one of a rename
        // and stays empty for a removal.
        bool besideSamples;
        std::function<bool()> build;  // false: the folder cannot hold it
        std::function<KD::CIntent()> record;
        Step step;
        bool passes;
    } rows[] = {
        // In the sample folder.
        {"a staged copy goes",
         false,
         [&] {
             // The bytes don't fit the copy's mark, and the removal still passes: a copy cut off
             // while it was written has to be cleared away too.
             WriteFile(Pad(kCopy), "part");
             return true;
         },
         import,
         {Step::REMOVE, kCopy, ""},
         true},
        {"a staged name that is a link",
         false,
         [&] { return link(Pad("A0000001.WAV"), Pad(kCopy)); },
         import,
         {Step::REMOVE, kCopy, ""},
         false},
        {"a staged copy takes a free name",
         false,
         [&] {
             WriteFile(Pad(kCopy), "part");
             return true;
         },
         import,
         {Step::RENAME, kCopy, "A0000009.WAV"},
         true},
        {"a staged copy onto a taken name",
         false,
         [&] {
             WriteFile(Pad(kCopy), "part");
             WriteFile(Pad("A0000009.WAV"), "mine");
             return true;
         },
         import,
         {Step::RENAME, kCopy, "A0000009.WAV"},
         false},
        {"the copy goes back from the pad's name",
         false,
         [&] {
             // The full case, in which the copy may go back: the pad's name holds the copy by its
             // digest, the prepared file is whole, the card's pad-information file fits the base
             // and the original is set aside. The next four rows ask for the same step and each
             // take away one of these.
             halfWay();
             return true;
         },
         import,
         {Step::RENAME, "A0000001.WAV", kCopy},
         true},
        {"the copy goes back without its digest",
         false,
         [&] {
             halfWay();
             return true;
         },
         [&] {
             KD::CIntent x = import();
             // The file on the pad's name is now not the one the record speaks of, so it may be a
             // sample of the user's and must stay.
             x.copies[0].mark = Mark("other");
             return x;
         },
         {Step::RENAME, "A0000001.WAV", kCopy},
         false},
        {"the copy goes back without the prepared file",
         false,
         [&] {
             halfWay();
             fs::remove(Pad(kPrepared));
             return true;
         },
         import,
         {Step::RENAME, "A0000001.WAV", kCopy},
         false},
        {"the copy goes back from a card that did not start the import",
         false,
         [&] {
             halfWay();
             return true;
         },
         [&] {
             KD::CIntent x = import();
             x.base = Mark("another card");
             return x;
         },
         {Step::RENAME, "A0000001.WAV", kCopy},
         false},
        {"the copy goes back with no original set aside",
         false,
         [&] {
             halfWay();
             fs::remove(Pad(aside));
             return true;
         },
         import,
         {Step::RENAME, "A0000001.WAV", kCopy},
         false},
        {"the only copy of a named sample goes back",
         false,
         [&] {
             // The card's pad-information file still names A0000001.WAV, and its bytes now exist
             // under the set-aside name alone. This row and the next two build the same card and
             // differ in the step: putting the file back passes, while removing it or giving it
             // another name is refused.
             fs::rename(Pad("A0000001.WAV"), Pad(aside));
             return true;
         },
         import,
         {Step::RENAME, aside, "A0000001.WAV"},
         true},
        {"the only copy of a named sample goes",
         false,
         [&] {
             fs::rename(Pad("A0000001.WAV"), Pad(aside));
             return true;
         },
         import,
         {Step::REMOVE, aside, ""},
         false},
        {"the only copy of a named sample takes another name",
         false,
         [&] {
             fs::rename(Pad("A0000001.WAV"), Pad(aside));
             return true;
         },
         import,
         {Step::RENAME, aside, "A0000009.WAV"},
         false},
        {"the card's pad-information file",
         false,
         [] { return true; },
         import,
         {Step::REMOVE, "PAD_INFO.BIN", ""},
         false},
        {"a named sample",
         false,
         [] { return true; },
         import,
         {Step::REMOVE, "A0000002.AIF", ""},
         false},
        {"a folder in the sample folder",
         false,
         [&] {
             fs::create_directories(Pad(kCopy));
             return true;
         },
         import,
         {Step::REMOVE, kCopy, ""},
         false},
        {"a folder in the sample folder deleted",
         false,
         [&] {
             // The row before asks to remove the folder as a file, this one to delete it as a
             // folder. Both are refused, although the record gives the name for its staged copy.
             fs::create_directories(Pad(kCopy));
             return true;
         },
         import,
         {Step::DELETE_FOLDER, kCopy, ""},
         false},
        // Beside SMPL.
        {"a record beside SMPL goes",
         true,
         [&] {
             // The content is no readable record, and the step still passes: here the name is what
             // counts.
             WriteFile(Parent() + "/___KD_OPERATION_INTENT___", "x");
             return true;
         },
         conversion,
         {Step::REMOVE, "___KD_OPERATION_INTENT___", ""},
         true},
        {"a user's file beside SMPL",
         true,
         [&] {
             WriteFile(Parent() + "/notes.txt", "mine");
             return true;
         },
         conversion,
         {Step::REMOVE, "notes.txt", ""},
         false},
        {"a link beside SMPL under a staged folder's name",
         true,
         [&] { return link(Parent() + "/MyBackup", Parent() + "/___KD_STAGED_SAMPLE_FOLDER___"); },
         conversion,
         {Step::DELETE_FOLDER, "___KD_STAGED_SAMPLE_FOLDER___", ""},
         false},
        {"the staged samples go",
         true,
         [&] {
             fs::create_directories(Parent() + "/___KD_STAGED_SAMPLE_FOLDER___");
             return true;
         },
         conversion,
         {Step::DELETE_FOLDER, "___KD_STAGED_SAMPLE_FOLDER___", ""},
         true},
        {"a staged folder's name the record does not give",
         true,
         [&] {
             // A "1" without a dot makes this neither the name in the record nor a free one of it,
             // so the folder can't be taken for the program's.
             fs::create_directories(Parent() + "/___KD_STAGED_SAMPLE_FOLDER___1");
             return true;
         },
         conversion,
         {Step::DELETE_FOLDER, "___KD_STAGED_SAMPLE_FOLDER___1", ""},
         false},
        {"a user's folder",
         true,
         [] { return true; },
         conversion,
         {Step::DELETE_FOLDER, "MyBackup", ""},
         false},
        {"SMPL deleted",
         true,
         [] { return true; },
         conversion,
         {Step::DELETE_FOLDER, "SMPL", ""},
         false},
        {"PTN deleted",
         true,
         [] { return true; },
         conversion,
         {Step::DELETE_FOLDER, "PTN", ""},
         false},
        {"SMPL renamed",
         true,
         [] { return true; },
         conversion,
         {Step::RENAME, "SMPL", "___KD_OLD_SAMPLE_FOLDER___"},
         false},
        {"the old samples go beside the converted ones",
         true,
         [&] {
             swapped();
             return true;
         },
         conversion,
         {Step::DELETE_FOLDER, "___KD_OLD_SAMPLE_FOLDER___", ""},
         true},
        {"the old samples go beside samples not the converted ones",
         true,
         [&] {
             swapped();
             // The old samples may go once the converted ones are in SMPL, which its
             // pad-information file shows by its digest. With another file there, the old folder
             // may hold the last good samples.
             WriteFile(Pad("PAD_INFO.BIN"), "other");
             return true;
         },
         conversion,
         {Step::DELETE_FOLDER, "___KD_OLD_SAMPLE_FOLDER___", ""},
         false},
        {"the old samples go, neither SMPL nor the record with a converted file",
         true,
         [&] {
             swapped();
             fs::remove(Pad("PAD_INFO.BIN"));
             return true;
         },
         [&] {
             KD::CIntent x = conversion();
             // Both sides are empty: SMPL has no pad-information file and the record has no mark
             // for one. Two missing things must not count as a match, or the old samples would go
             // with nothing to replace them.
             x.converted = KD::CFileMark();
             return x;
         },
         {Step::DELETE_FOLDER, "___KD_OLD_SAMPLE_FOLDER___", ""},
         false},
        {"PTN goes aside beside the converted samples",
         true,
         [&] {
             swapped();
             return true;
         },
         conversion,
         {Step::RENAME, "PTN", "___KD_OLD_PATTERN_FOLDER___"},
         true},
        {"PTN goes aside without the converted samples",
         true,
         [&] {
             swapped();
             WriteFile(Pad("PAD_INFO.BIN"), "other");
             return true;
         },
         conversion,
         {Step::RENAME, "PTN", "___KD_OLD_PATTERN_FOLDER___"},
         false},
        {"PTN goes aside without the old samples' pad-information file",
         true,
         [&] {
             swapped();
             // The old samples' folder is still there but without its pad-information file, so it
             // no longer shows that the old card was set aside whole, and PTN has to stay.
             fs::remove(Parent() + "/___KD_OLD_SAMPLE_FOLDER___/PAD_INFO.BIN");
             return true;
         },
         conversion,
         {Step::RENAME, "PTN", "___KD_OLD_PATTERN_FOLDER___"},
         false},
        {"PTN goes aside under a name not the old patterns'",
         true,
         [&] {
             swapped();
             return true;
         },
         conversion,
         {Step::RENAME, "PTN", "MyPatterns"},
         false},
    };
    const std::string pristine = root + "/pristine";
    kdtest::RestoreFolder(card, pristine);
    const KD::CTargetDescriptor descriptor(KD::kCardKd770mx);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The builds rename and delete files, so each row needs the card as SetUp left it;
        // otherwise a row's answer would depend on the rows before it.
        kdtest::RestoreFolder(pristine, card);
        if (!row.build()) {
            // GTEST_SKIP would return from the test and drop the rows that follow, so a row that
            // can't be built is reported and passed over.
            std::printf("skipped (the card's file system has no links): %s\n", row.what);
            continue;
        }
        // Asks the gate directly, with the record handed over and not read from the card. The
        // answer is the reason for refusing the step, and an empty one lets it pass.
        const std::string refusal =
            KD::RecoveryGateRefusal(descriptor, card, row.record(), row.besideSamples, row.step);
        EXPECT_EQ(refusal.empty(), row.passes) << refusal;
    }
}

}  // namespace
