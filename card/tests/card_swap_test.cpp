// Another card put at the card's path while an operation writes it: two
// cards with one label mount at the same path, one after the other. The card
// that was locked and read gets every write of the operation, the card now at
// the path gets none, and the operation fails at its next step with its
// message; the first card is consistent after its next selection.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <functional>
#include <string>

#include "card/interface/Messages.h"
#include "card/operations/ConvertAll.h"
#include "fault_support.h"
#include "fs_folders.h"
#include "kd770_support.h"
#include "toolkit/Seams.h"
#include "toolkit/tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using kdtest::Snapshot;

// Moves the card at the path away and puts the other card there, once.
class CCardSwap {
public:
    CCardSwap(std::string path, std::string away, std::string other)
        : m_path(std::move(path)), m_away(std::move(away)), m_other(std::move(other)) {}
    void Now() {
        if (m_done)
            return;
        m_done = true;
        fs::rename(m_path, m_away);
        kdtest::RestoreFolder(m_other, m_path);
    }
    bool Done() const { return m_done; }

private:
    std::string m_path;
    std::string m_away;
    std::string m_other;
    bool m_done = false;
};

// Swaps the cards inside the first rename on the card to a name that ends
// so, or the first file made on the card under such a name ("" never), then
// makes the call.
class CSwapAtName : public GT::CPosixSystemCalls {
public:
    CSwapAtName(CCardSwap& swap, std::string card, std::string target)
        : m_swap(swap), m_card(std::move(card) + "/"), m_target(std::move(target)) {}
    // When set, the card reports no free room: Convert All takes the road in
    // place.
    bool full = false;
    int StatVfs(const std::string& path, struct statvfs* result) override {
        const int done = GT::CPosixSystemCalls::StatVfs(path, result);
        if (done == 0 && full && (path + "/").compare(0, m_card.size(), m_card) == 0)
            result->f_bavail = result->f_bfree = 0;
        return done;
    }
    int Rename(const std::string& from, const std::string& to, bool noReplace) override {
        if (Named(to))
            m_swap.Now();
        return GT::CPosixSystemCalls::Rename(from, to, noReplace);
    }
    int Open(const std::string& path, int flags, mode_t mode) override {
        if ((flags & O_CREAT) != 0 && Named(path))
            m_swap.Now();
        return GT::CPosixSystemCalls::Open(path, flags, mode);
    }

private:
    bool Named(const std::string& path) const {
        return !m_target.empty() && path.compare(0, m_card.size(), m_card) == 0 &&
               path.size() >= m_target.size() &&
               path.compare(path.size() - m_target.size(), m_target.size(), m_target) == 0;
    }

    CCardSwap& m_swap;
    std::string m_card;
    std::string m_target;
};

class CardSwapTest : public kdtest::CFirstGenerationTest {
protected:
    void SetUp() override {
        CFirstGenerationTest::SetUp();
        KD_RETURN_IF_SETUP_ENDED();
        MakeCard();
        MakeSourceCard();
        AddSourcePad(0, 0, 1, 4000, false, 1);
        AddSourcePad(1, 4, 2, 4000, false, 2);
        ASSERT_TRUE(MakeSine(Input("one.wav"), "wavpcm", 44100, 16, 1, 11025));
        ASSERT_TRUE(MakeSine(Input("long.wav"), "wavpcm", 48000, 24, 2, 480000));
        Select(0, 0);
        ASSERT_EQ(controller->Import(Input("one.wav")), KD::RESULT_DONE);
        Select(0, 1);
        ASSERT_EQ(controller->Import(Input("one.wav")), KD::RESULT_DONE);
        pristine = root + "/pristine";
        kdtest::RestoreFolder(card, pristine);
        // Card B: formatted alike, its own sample in A1 under the same name.
        other = root + "/other";
        kdtest::RestoreFolder(card, other);
        WriteFileInto(other + "/TARVIK/KD-770MX/SMPL/A0000001.WAV", "card B's own bytes");
        away = cardRoot + "/away";
    }
    void WriteFileInto(const std::string& path, const std::string& bytes) {
        kdtest::WriteFile(path, bytes);
    }
    // Selects card A wherever it is now, as the program would when it is back;
    // it then holds its old state when the operation was stopped.
    void ExpectCardAConsistent(bool old) {
        const std::string where = fs::exists(away) ? away : card;
        KD::CModel aModel(KD::kCardKd770mx);
        KD::CControllerKd770mx a(&aModel, nullptr, nullptr);
        ASSERT_TRUE(a.SelectDrive(where, 0, false));
        EXPECT_TRUE(kdtest::CardIsConsistent(where, KD::kCardKd770mx));
        EXPECT_TRUE(kdtest::ModelMatchesCard(aModel));
        if (old) {
            EXPECT_EQ(Snapshot(where), Snapshot(pristine)) << "card A lost its old state";
        }
    }

    std::string pristine;
    std::string other;
    std::string away;
};

TEST_F(CardSwapTest, ACardPutAtThePathDuringAnOperationReceivesNothing) {
    const auto otherCard = Snapshot(other);
    struct Case {
        const char* name;
        // The end of the name a rename or a new file on the card gives,
        // inside which the cards are swapped; "": the swap comes during the
        // conversion or a pad's import instead.
        std::string atName;
        std::string duringPhase;
        std::function<bool()> run;  // true when it reported success
        int message;                // shown when the swap is found
        bool found;                 // by a step after the swap: the operation fails
        bool full = false;          // the card reports no free room
    };
    const auto import = [this] {
        Select(0, 0);
        return controller->Import(Input("long.wav")) == KD::RESULT_DONE;
    };
    const auto remove = [this] {
        Select(0, 1);
        return controller->DeletePad(1);
    };
    const auto convert = [this] {
        return KD::ConvertAllFromKd770Card(*controller, sourceCard) == KD::RESULT_DONE;
    };
    const Case cases[] = {
        {"import, swapped during the conversion", "", "Bank A / Pad 1", import,
         KD::MSG_IMPORT_FAILED, true},
        {"import, swapped as the pad file goes aside", ".A0000001.WAV", "", import,
         KD::MSG_IMPORT_FAILED, true},
        {"import, swapped as the copy takes the pad's name", "/A0000001.WAV", "", import,
         KD::MSG_IMPORT_FAILED, true},
        // Inside the last step nothing is left to find it: the operation ends
        // on the card it locked.
        {"import, swapped as the pad-information file is replaced", "/PAD_INFO.BIN", "", import,
         KD::MSG_IMPORT_FAILED, false},
        {"delete, swapped as the pad file goes aside", ".A0000002.WAV", "", remove,
         KD::MSG_DELETE_FAILED, true},
        {"Convert All, swapped during a pad's import", "", "Bank D / Pad 5", convert,
         KD::MSG_CONVERT_ALL_FAILED, true},
        {"Convert All, swapped as the sample folder goes aside", "/___KD_OLD_SAMPLE_FOLDER___", "",
         convert, KD::MSG_CONVERT_ALL_FAILED, true},
        {"Convert All on a card too full to stage, swapped as it is recorded",
         "/___KD_OPERATION_INTENT___", "", convert, KD::MSG_CONVERT_ALL_FAILED, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        fs::remove_all(away, ignored);
        kdtest::RestoreFolder(pristine, card);
        ASSERT_TRUE(controller->SelectDrive(card, 0, false));
        CCardSwap swap(card, away, other);
        progress->Reset();
        if (!c.duringPhase.empty()) {
            progress->onQuery = [&swap, &c](const std::string& message) {
                if (message.compare(0, c.duringPhase.size(), c.duringPhase) == 0)
                    swap.Now();
            };
        }
        CSwapAtName calls(swap, card, c.atName);
        calls.full = c.full;
        kdtest::ClearShownMessages();
        bool done = false;
        {
            GT::CScopedSystemCalls use(calls);
            done = c.run();
        }
        progress->onQuery = nullptr;
        ASSERT_TRUE(swap.Done());
        EXPECT_EQ(done, !c.found);
        EXPECT_EQ(kdtest::ShownMessages(),
                  c.found ? std::vector<int>{c.message} : std::vector<int>{});
        EXPECT_EQ(Snapshot(card), otherCard) << "card B was written";
        ExpectCardAConsistent(c.found);
    }
}

TEST_F(CardSwapTest, RecoveryAtSelectionReachesOnlyTheCardItLocked) {
    // Card A cut off in an import after its pad file went aside.
    const auto otherCard = Snapshot(other);
    Select(0, 0);
    const int changes = kdtest::RunCutOffBefore(
        0, card + "/", [this] { static_cast<void>(controller->Import(Input("one.wav"))); });
    ASSERT_GT(changes, 0);
    // The first cut after which the pad's file waits under its set-aside
    // name: recovery then renames it back.
    const std::string samples = card + "/TARVIK/KD-770MX/SMPL/";
    bool found = false;
    for (int at = 1; at <= changes && !found; ++at) {
        kdtest::RestoreFolder(pristine, card);
        ASSERT_TRUE(controller->SelectDrive(card, 0, false));
        Select(0, 0);
        ASSERT_EQ(kdtest::RunCutOffBefore(
                      at, card + "/",
                      [this] { static_cast<void>(controller->Import(Input("one.wav"))); }),
                  -1);
        found = fs::exists(samples + "___KD_TEMPORARY_OLD_SAMPLE_FILE___.A0000001.WAV");
    }
    ASSERT_TRUE(found);
    CCardSwap swap(card, away, other);
    CSwapAtName calls(swap, card, "/A0000001.WAV");
    {
        GT::CScopedSystemCalls use(calls);
        static_cast<void>(controller->SelectDrive(card, 0, false));
    }
    ASSERT_TRUE(swap.Done());
    EXPECT_EQ(Snapshot(card), otherCard) << "card B was written";
    ExpectCardAConsistent(true);
}

}  // namespace
