// Recovery in every state a cut can leave, card folders built by hand: the
// operation's record with each of its staged files, including the states
// that a rename cut short on FAT or exFAT leaves and a SIGKILL never does (a
// name under both its old and its new entry, a replaced file gone before its
// replacement took its name), and records that no longer fit the card. Each
// row gives the card that selection must leave: the old one, the new one, or
// the one built, byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "card/commit/CardIntent.h"
#include "card/interface/Messages.h"
#include "controller_support.h"
#include "fault_support.h"
#include "toolkit/tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using kdtest::ReadFile;
using kdtest::Snapshot;
using kdtest::WriteFile;

class RecoveryStatesTest : public kdtest::CCardTest {
protected:
    enum EExpect { OLD, NEW, AS_BUILT };

    void SetUp() override {
        CCardTest::SetUp();
        MakeCard();
        ASSERT_TRUE(MakeSine(Input("old.wav"), "wavpcm", 44100, 16, 1, 11025));
        ASSERT_TRUE(MakeSine(Input("old.aif"), "aiff", 44100, 16, 2, 9000));
        ASSERT_TRUE(MakeSine(Input("new.wav"), "wavpcm", 44100, 16, 1, 22050));
        Select(0, 0);
        ASSERT_EQ(controller->Import(Input("old.wav")), KD::RESULT_DONE);
        Select(0, 1);
        ASSERT_EQ(controller->Import(Input("old.aif")), KD::RESULT_DONE);
        pristine = root + "/pristine";
        kdtest::RestoreFolder(card, pristine);
        oldCard = Snapshot(card);
        oldInformation = ReadFile(Pad("PAD_INFO.BIN"));
        oldPad = ReadFile(Pad("A0000001.WAV"));
        // What the import of new.wav into A1 gives.
        ASSERT_TRUE(controller->SelectDrive(card, 0, false));
        Select(0, 0);
        ASSERT_EQ(controller->Import(Input("new.wav")), KD::RESULT_DONE);
        newCard = Snapshot(card);
        newInformation = ReadFile(Pad("PAD_INFO.BIN"));
        newPad = ReadFile(Pad("A0000001.WAV"));
        ASSERT_NE(newInformation, oldInformation);

        // Its record, as the import writes it.
        import.operation = "import";
        import.pad = 0;
        import.process = 4242;
        import.base = KD::CFileMark::Of(oldInformation);
        import.prepared = kPrepared;
        import.preparedMark = KD::CFileMark::Of(newInformation);
        import.copies.push_back({kCopy, "A0000001.WAV", KD::CFileMark::Of(newPad)});
        import.asides.push_back({"A0000001.WAV", kAside, oldPad.size()});
    }

    static std::string Lower(std::string text) {
        for (char& c : text)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return text;
    }
    static std::string Text(const KD::CIntent& intent) {
        std::string text;
        EXPECT_TRUE(intent.Text(&text));
        return text;
    }

    static constexpr const char* kRecord = "___KD_OPERATION_INTENT___";
    static constexpr const char* kPrepared = "___KD_TEMPORARY_SAMPLE_INFORMATION_FILE___";
    static constexpr const char* kCopy = "___KD_TEMPORARY_SAMPLE_FILE___";
    static constexpr const char* kAside = "___KD_TEMPORARY_OLD_SAMPLE_FILE___.A0000001.WAV";

    std::string pristine;
    std::map<std::string, std::string> oldCard;
    std::map<std::string, std::string> newCard;
    std::string oldInformation;
    std::string newInformation;
    std::string oldPad;
    std::string newPad;
    KD::CIntent import;
};

TEST_F(RecoveryStatesTest, EveryStateOfAPadChangeEndsOldOrNewAndForeignOnesStayAsBuilt) {
    // The same change recorded with the pad's own bytes as the new ones (an
    // import of the same sample again), and a record of another card.
    KD::CIntent again = import;
    again.copies[0].mark = KD::CFileMark::Of(oldPad);
    KD::CIntent same = import;
    same.preparedMark = KD::CFileMark::Of(oldInformation);
    KD::CIntent foreign = import;
    foreign.base = KD::CFileMark::Of("another card");
    foreign.preparedMark = KD::CFileMark::Of("another card, changed");
    KD::CModel changed = *KD::LoadModel(KD::CTargetDescriptor(KD::kCardKd770mx), card);
    changed.records[1] = KD::CPadRecord();
    ASSERT_TRUE(KD::SaveModel(Input("changed.bin"), changed));
    const std::string changedInformation = ReadFile(Input("changed.bin"));
    // Another card's or an older pad-information file: A1 differs.
    KD::CModel other = *KD::LoadModel(KD::CTargetDescriptor(KD::kCardKd770mx), card);
    other.records[0].endFrame += 4;
    ASSERT_TRUE(KD::SaveModel(Input("other.bin"), other));
    const std::string otherInformation = ReadFile(Input("other.bin"));

    // The files of the sample folder that differ from the old card; "" removes,
    // kLink makes the name a link to A1's file.
    using CFiles = std::map<std::string, std::string>;
    const std::string kLink = "a link to A0000001.WAV";
    const std::string record = Text(import);
    const struct {
        const char* state;
        CFiles files;
        EExpect expect;
        CFiles kept = {};                    // beside the old or new card
        std::vector<std::string> gone = {};  // not on the old or new card
        // A record of the program's that fits no state its operation leaves
        // stays, and no operation may begin until it goes.
        bool writable = true;
    } rows[] = {
        {"the record alone", {{kRecord, record}}, OLD},
        {"the record cut short", {{kRecord, record.substr(0, 40)}}, OLD},
        {"an empty record", {{kRecord, ""}}, OLD},
        {"the copy half written",
         {{kRecord, record}, {kCopy, newPad.substr(0, newPad.size() / 2)}},
         OLD},
        {"the prepared file half written",
         {{kRecord, record}, {kCopy, newPad}, {kPrepared, newInformation.substr(0, 100)}},
         OLD},
        {"the pad file set aside",
         {{kRecord, record},
          {kCopy, newPad},
          {kPrepared, newInformation},
          {"A0000001.WAV", ""},
          {kAside, oldPad}},
         OLD},
        {"the copy under the pad's name",
         {{kRecord, record},
          {kPrepared, newInformation},
          {"A0000001.WAV", newPad},
          {kAside, oldPad}},
         OLD},
        {"the copy under both names (FAT)",
         {{kRecord, record},
          {kCopy, newPad},
          {kPrepared, newInformation},
          {"A0000001.WAV", newPad},
          {kAside, oldPad}},
         OLD},
        // Two entries of the same bytes may share a FAT card's clusters:
        // removing either would free the other's.
        {"the pad file under both names (FAT)",
         {{kRecord, record}, {kCopy, newPad}, {kPrepared, newInformation}, {kAside, oldPad}},
         OLD,
         {{kAside, oldPad}}},
        {"the pad file under both names, one file (a link)",
         {{kRecord, record}, {kCopy, newPad}, {kPrepared, newInformation}, {kAside, kLink}},
         OLD},
        {"the prepared file in place",
         {{kRecord, record},
          {"PAD_INFO.BIN", newInformation},
          {"A0000001.WAV", newPad},
          {kAside, oldPad}},
         NEW},
        {"the card's file gone, the prepared one whole (FAT)",
         {{kRecord, record},
          {"PAD_INFO.BIN", ""},
          {kPrepared, newInformation},
          {"A0000001.WAV", newPad},
          {kAside, oldPad}},
         NEW},
        {"the prepared file under both names (FAT)",
         {{kRecord, record},
          {"PAD_INFO.BIN", newInformation},
          {kPrepared, newInformation},
          {"A0000001.WAV", newPad},
          {kAside, oldPad}},
         NEW},
        // A sample the card names is missing, and its only copy waits set
        // aside: no step of the import leaves that.
        {"the replace made, the pad's file missing, its old one set aside",
         {{kRecord, record},
          {"PAD_INFO.BIN", newInformation},
          {"A0000001.WAV", ""},
          {kAside, oldPad}},
         AS_BUILT,
         {},
         {},
         false},
        // A change whose new pad-information file is the old one: only a
        // prepared file that has gone says that the replace was made.
        {"a change to the same records, before the commit",
         {{kRecord, Text(same)},
          {kCopy, newPad},
          {kPrepared, oldInformation},
          {"A0000001.WAV", ""},
          {kAside, oldPad}},
         OLD},
        // Under a free name of the record's; names as a FAT card may list them.
        {"the record under a free name",
         {{std::string(kRecord) + ".3", record},
          {kCopy, newPad},
          {kPrepared, newInformation},
          {"A0000001.WAV", ""},
          {kAside, oldPad}},
         OLD},
        {"the staged names in another case",
         {{kRecord, record},
          {Lower(kCopy), newPad},
          {Lower(kPrepared), newInformation},
          {"A0000001.WAV", ""},
          {Lower(kAside), oldPad}},
         OLD},
        {"only the record left",
         {{kRecord, record}, {"PAD_INFO.BIN", newInformation}, {"A0000001.WAV", newPad}},
         NEW},
        {"the same sample again, before the commit",
         {{kRecord, Text(again)}, {kCopy, oldPad}, {kPrepared, newInformation}},
         OLD},
        {"the card changed since the record",
         {{kRecord, record},
          {"PAD_INFO.BIN", changedInformation},
          {kCopy, newPad},
          {kPrepared, newInformation},
          {"A0000001.WAV", ""},
          {kAside, oldPad}},
         AS_BUILT,
         {},
         {},
         false},
        {"another card's record",
         {{kRecord, Text(foreign)}, {kCopy, newPad}, {kPrepared, newInformation}, {kAside, oldPad}},
         AS_BUILT,
         {},
         {},
         false},
        {"a record that is no record",
         {{kRecord, "KD-770MX QUORVIX OPERATION 1\nend\n"}},
         AS_BUILT},
        // The program's names without a record: another program's files, or
        // an earlier build's, each alone.
        {"another card's pad-information file under the prepared name",
         {{kPrepared, otherInformation}},
         AS_BUILT},
        {"a copy alone", {{kCopy, newPad}}, AS_BUILT},
        {"a set-aside name alone", {{kAside, "the user's"}}, AS_BUILT},
        {"a pad-information file's staging name alone",
         {{"PAD_INFO.BIN.kd-save-77", oldInformation}},
         AS_BUILT},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.state);
        kdtest::RestoreFolder(pristine, card);
        bool built = true;
        for (const auto& file : row.files) {
            std::error_code error;
            if (file.second == kLink)
                fs::create_hard_link(Pad("A0000001.WAV"), Pad(file.first), error);
            else if (file.second.empty() && file.first != kRecord)
                fs::remove(Pad(file.first));
            else
                WriteFile(Pad(file.first), file.second);
            built = built && !error;
        }
        if (!built)
            continue;  // a card without links
        const auto before = Snapshot(card);
        // Selection recovers the card; a second one finds nothing more to do.
        ASSERT_TRUE(controller->SelectDrive(card, 0, false));
        const auto after = Snapshot(card);
        auto expected = row.expect == OLD ? oldCard : row.expect == NEW ? newCard : before;
        for (const auto& file : row.kept)
            expected["TARVIK/KD-770MX/SMPL/" + file.first] = kdtest::Described(file.second);
        for (const auto& file : row.gone)
            expected.erase("TARVIK/KD-770MX/SMPL/" + file);
        EXPECT_EQ(after, expected);
        ASSERT_TRUE(controller->SelectDrive(card, 0, false));
        EXPECT_EQ(Snapshot(card), after);
        if (row.expect != AS_BUILT) {
            // A name kept is one of the program's, which the check counts as left behind.
            if (row.kept.empty() && row.gone.empty()) {
                EXPECT_TRUE(kdtest::CardIsConsistent(card, KD::kCardKd770mx));
            }
            EXPECT_TRUE(kdtest::ModelMatchesCard(model));
        }
        // Whatever recovery left, the card can be written, or a write says
        // which record stands in the way.
        Select(0, 1);
        kdtest::ClearShownMessages();
        EXPECT_EQ(controller->Import(Input("new.wav")),
                  row.writable ? KD::RESULT_DONE : KD::RESULT_FAILED);
        EXPECT_EQ(kdtest::ShownCauses(),
                  row.writable ? std::vector<int>{} : std::vector<int>{KD::CAUSE_RECORD_UNSETTLED});
    }
}

TEST_F(RecoveryStatesTest, AConversionsFoldersGoOnlyWithItsRecord) {
    const std::string parent = card + "/TARVIK/KD-770MX";
    KD::CIntent conversion;
    conversion.operation = "convert-all";
    conversion.process = 4242;
    conversion.base = KD::CFileMark::Of(oldInformation);
    conversion.converted = KD::CFileMark::Of(newInformation);
    conversion.emptied = KD::CFileMark::Of(std::string(3840, '\1'));
    conversion.stagedSamples = "___KD_STAGED_SAMPLE_FOLDER___";
    conversion.stagedPatterns = "___KD_STAGED_PATTERN_FOLDER___";
    conversion.oldSamples = "___KD_OLD_SAMPLE_FOLDER___";
    conversion.oldPatterns = "___KD_OLD_PATTERN_FOLDER___";
    const struct {
        const char* state;
        bool record;
        EExpect expect;
    } rows[] = {
        {"staged half-way, with its record", true, OLD},
        {"the same folders without a record", false, AS_BUILT},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.state);
        kdtest::RestoreFolder(pristine, card);
        // The samples staged half-way: the patterns come only after them.
        fs::create_directories(parent + "/___KD_STAGED_SAMPLE_FOLDER___");
        WriteFile(parent + "/___KD_STAGED_SAMPLE_FOLDER___/C0000001.AIF", "half");
        if (row.record)
            WriteFile(parent + "/" + kRecord, Text(conversion));
        const auto built = Snapshot(card);
        ASSERT_TRUE(controller->SelectDrive(card, 0, false));
        EXPECT_EQ(Snapshot(card), row.expect == OLD ? oldCard : built);
    }
}

}  // namespace
