// Shared pieces of the controller and import tests: a temporary card folder
// with its own local temporary folder, a recording view, a progress that
// cancels on cue, the messages shown, and system calls that fail on cue.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <cerrno>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "card/domain/Domain.h"
#include "card/files/Model.h"
#include "card/interface/View.h"
#include "card/operations/ControllerKd770mx.h"
#include "toolkit/Progress.h"
#include "toolkit/Seams.h"

namespace kdtest {

// Records every refresh by name.
class CRecordingView : public KD::IView {
public:
    void RefreshDrives() override { calls.push_back("Drives"); }
    void RefreshBanks() override { calls.push_back("Banks"); }
    void RefreshPads() override { calls.push_back("Pads"); }
    void RefreshImportButton() override { calls.push_back("Import"); }
    void RefreshReserved() override { calls.push_back("Reserved"); }
    void RefreshDeleteButton() override { calls.push_back("Delete"); }
    std::string Joined() const;
    std::vector<std::string> calls;
};

// A progress that records its messages and turns cancelled when asked while
// its message starts with a given text, at the given query of that phase.
class CCueProgress : public GT::IProgress {
public:
    void SetMessage(const std::string& message) override;
    std::string GetMessage() override { return m_message; }
    void SetTitle(const std::string& title) override { m_title = title; }
    std::string GetTitle() override { return m_title; }
    bool IsCancelled() override;
    void Begin() override { ++begins; }
    void End() override { ++ends; }
    // Back to a fresh progress that never cancels.
    void Reset();

    // Called at every cancellation query with the message shown then.
    std::function<void(const std::string& message)> onQuery;
    std::string cancelPhase;  // empty: never cancels
    int cancelAtQuery = 1;    // 1: the first query of that phase
    std::string cancelTitle;  // when set, only a progress of this title cancels
    std::vector<std::string> messages;
    int begins = 0;
    int ends = 0;

private:
    std::string m_message;
    std::string m_title;
    int m_phaseQueries = 0;
    bool m_cancelled = false;
};

// The ids of the messages shown since the last Clear, in order; -1 for a
// text that is no catalogue text (with at most the line of a cause), such as
// a cause's line shown alone.
std::vector<int> ShownMessages();
// The causes (KD::ECause) shown below those messages or alone, in the same
// order.
std::vector<int> ShownCauses();
void ClearShownMessages();
// The texts shown since the last Clear, whole.
std::vector<std::string> ShownTexts();

// System calls that fail on cue. Paths are matched by substring.
class CFaultyCalls : public GT::CPosixSystemCalls {
public:
    int Open(const std::string& path, int flags, mode_t mode) override;
    ssize_t Write(int fd, const void* buffer, std::size_t count) override;
    int Close(int fd) override;
    int Rename(const std::string& from, const std::string& to, bool noReplace) override;
    int StatVfs(const std::string& path, struct statvfs* result) override;
    void Sleep(int milliseconds) override { sleeps.push_back(milliseconds); }

    // Opening this path for writing fails (with openError), every time.
    std::string failOpenForWriting;
    int openError = EACCES;
    int openForWritingAttempts = 0;
    // The n-th write (1-based, counted over all descriptors of files whose path
    // contains the text; 0: every one) fails with ENOSPC.
    std::string failWriteOf;
    int failWriteAt = 1;
    // The n-th rename whose target contains the text fails with EIO (0: every one).
    std::string failRenameTo;
    int failRenameAt = 0;
    // When set, every volume reports this many free bytes.
    bool reportFree = false;
    std::uint64_t freeBytes = 0;
    std::vector<int> sleeps;

private:
    std::map<int, std::string> m_paths;
    int m_writes = 0;
    int m_renames = 0;
};

// A card folder (below KD_TEST_CARD_DIR when set, else TMPDIR) and a private
// local temporary folder (below TMPDIR) for one test. Installs
// the message catalogue, a recording printer, and an interface factory whose
// progress is `progress`.
class CCardTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // An empty card at `card` (both folders, all-default records) selected on
    // the controller, bank 0, with `view` attached.
    void MakeCard();
    // Selects bank and pad, checking that both were set.
    void Select(int bank, int pad);
    // Runs sox with the arguments (one shell word each is not assumed: the
    // arguments are passed as an argument vector); true on exit status 0.
    static bool Sox(const std::vector<std::string>& arguments);
    static bool Run(const std::vector<std::string>& argv, std::string* output = nullptr);
    // A 440 Hz sine at half scale of the given frames made by sox; `type` is a
    // sox file type (wavpcm, aiff), `encoding` a sox encoding or empty.
    static bool MakeSine(const std::string& path, const std::string& type, int rate, int bits,
                         int channels, long frames, const std::string& encoding = std::string());

    // Every file below a folder with its size and a hash of its bytes.
    static std::map<std::string, std::string> Tree(const std::string& folder);
    static std::vector<std::string> List(const std::string& folder);
    // The 32 bytes of a record of the card's pad-information file.
    std::string Record(int index) const;
    // The card's KD-770MX folder, its sample folder and a file in that.
    std::string Parent() const { return card + "/TARVIK/KD-770MX"; }
    std::string SampleFolder() const { return Parent() + "/SMPL"; }
    std::string Pad(const std::string& name) const { return SampleFolder() + "/" + name; }
    std::string Input(const std::string& name) const { return inputs + "/" + name; }

    std::string root;      // local files: inputs, the local temporary folder
    std::string cardRoot;  // below KD_TEST_CARD_DIR (or TMPDIR): the card folders
    std::string card;
    std::string inputs;
    std::string localTemp;  // this process's working folder in the private folder in TMPDIR
    KD::CModel model{KD::kCardKd770mx};
    CRecordingView view;
    boost::shared_ptr<CCueProgress> progress;
    // The controller's domain (no audio), so that it shows its progress.
    std::unique_ptr<KD::CDomain> domain;
    std::unique_ptr<KD::CControllerKd770mx> controller;

private:
    std::string m_oldTmpdir;
    bool m_hadTmpdir = false;
};

// Bytes from hexadecimal text with optional spaces.
std::string Hex(const std::string& text);
// The low `bytes` bytes of a value, least significant first (Le) or most
// significant first (Be), for chunks built by hand.
std::string Le(std::uint32_t value, int bytes);
std::string Be(std::uint32_t value, int bytes);

}  // namespace kdtest
