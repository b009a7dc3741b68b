/*
 * Lets a test drive the card controller against a throwaway card folder and see what it did. The
 * fixture's set-up redirects TMPDIR, installs the message table, a recording printer and a factory
 * that hands out one shared progress, then builds the domain and the controller on top of them.
 * Text that the controller shows lands in one process-wide list, which is later parsed back into
 * message ids and causes. The progress and the system calls act on cues that a test sets
 * beforehand. Helpers at the end run sox, list folders and build bytes by hand.
 */
#include "controller_support.h"

#include "fault_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <boost/make_shared.hpp>

#include "card/interface/Factories.h"
#include "card/interface/Messages.h"
#include "fs_folders.h"
#include "sound/model/Logger.h"
#include "toolkit/MessageTable.h"
#include "toolkit/Path.h"
#include "toolkit/tests/support/test_support.h"

// POSIX leaves the declaration of this variable to the program; Run passes it on so that the child
// gets this process's environment, including the redirected TMPDIR.
extern char** environ;

namespace kdtest {

namespace fs = std::filesystem;

// -- view and progress ---------------------------------------------------------

std::string CRecordingView::Joined() const {
    std::string text;
    for (const std::string& call : calls)
        text += (text.empty() ? "" : " ") + call;
    return text;
}

void CCueProgress::SetMessage(const std::string& message) {
    m_message = message;
    messages.push_back(message);
    // Each message starts a new phase, so the query count restarts even when the same text is set
    // again.
    m_phaseQueries = 0;
}

void CCueProgress::Reset() {
    cancelPhase.clear();
    cancelAtQuery = 1;
    cancelTitle.clear();
    onQuery = nullptr;
    messages.clear();
    begins = ends = 0;
    m_message.clear();
    m_title.clear();
    m_phaseQueries = 0;
    m_cancelled = false;
}

bool CCueProgress::IsCancelled() {
    // The callback runs before the decision, so a cue it sets already counts for this query.
    if (onQuery)
        onQuery(m_message);
    // The increment stands last, so queries under another message or title are not counted. With
    // cancelPhase "Copy" and cancelAtQuery 2, the first query under "Copying" counts 1 and gives
    // false, the second counts 2 and cancels. Once set, the flag stays until Reset, whatever
    // message follows.
    if (!m_cancelled && !cancelPhase.empty() &&
        m_message.compare(0, cancelPhase.size(), cancelPhase) == 0 &&
        (cancelTitle.empty() || m_title == cancelTitle) && ++m_phaseQueries >= cancelAtQuery) {
        m_cancelled = true;
    }
    return m_cancelled;
}

// -- messages ------------------------------------------------------------------

namespace {

// One list for the whole process, created on first use. It outlives a single test, which is why
// SetUp clears it.
std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
}

class CRecordingPrinter : public SL::CGeneralStringBuffer::IPrinter {
public:
    void Print(const std::string& text) override { Lines().push_back(text); }
};

// SetUp runs for every test but the logger must be pushed once, or the printers would pile up.
void InstallPrinterOnce() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    SL::PushLogger(boost::make_shared<CRecordingPrinter>());
}

// Gives out the same progress at each request, so messages, begins and ends add up over all
// operations of a test.
class CCueFactory : public KD::CDefaultInterfaceFactory {
public:
    explicit CCueFactory(boost::shared_ptr<CCueProgress> progress) : m_progress(progress) {}
    boost::shared_ptr<GT::IProgress> CreateProgressBar() override { return m_progress; }

private:
    boost::shared_ptr<CCueProgress> m_progress;
};

}  // namespace

namespace {

// The cause whose line (with its line feed) is the text; CAUSE_NONE for none.
// The causes are numbered from 1 without a gap.
int CauseOf(const std::string& text) {
    // The first empty text ends the search, so a gap in the numbering would hide the causes after
    // it.
    for (int cause = KD::CAUSE_NONE + 1; !KD::CauseText(cause).empty(); ++cause) {
        // A cause's detail may be anything between its text's two parts.
        const std::string line = KD::CauseText(cause, "\x01") + "\n";
        // The marker stands in for the detail and shows where the fixed text splits. A cause
        // without a detail has no marker and must match as a whole.
        const std::size_t mark = line.find('\x01');
        const std::string head = line.substr(0, mark);
        const std::string tail = mark == std::string::npos ? "" : line.substr(mark + 1);
        // The length test keeps head and tail from sharing characters: head "x:" and tail ":" plus
        // line feed would otherwise both match the three characters of "x:" plus line feed, though
        // together they need four.
        if (mark == std::string::npos
                ? text == line
                : text.size() >= head.size() + tail.size() &&
                      text.compare(0, head.size(), head) == 0 &&
                      text.compare(text.size() - tail.size(), tail.size(), tail) == 0) {
            return cause;
        }
    }
    return KD::CAUSE_NONE;
}

// The catalogue id and the cause of a shown text; -1 for a text that is no
// catalogue text followed by at most a cause's line (a cause's line alone
// gives -1 and the cause).
std::pair<int, int> Parse(const std::string& text) {
    for (int i = 0; i < KD::MSG_COUNT; ++i) {
        const std::string message = GT::GetMessageTable().GetMessageText(i) + "\n";
        if (text.compare(0, message.size(), message) != 0)
            continue;
        const std::string rest = text.substr(message.size());
        if (rest.empty())
            return {i, KD::CAUSE_NONE};
        // A remainder that is no cause does not end the search, because a longer catalogue text
        // may begin with the same line.
        const int cause = CauseOf(rest);
        if (cause != KD::CAUSE_NONE)
            return {i, cause};
    }
    return {-1, CauseOf(text)};
}

}  // namespace

std::vector<int> ShownMessages() {
    std::vector<int> ids;
    for (const std::string& line : Lines())
        ids.push_back(Parse(line).first);
    return ids;
}

std::vector<int> ShownCauses() {
    std::vector<int> causes;
    for (const std::string& line : Lines())
        causes.push_back(Parse(line).second);
    return causes;
}

std::vector<std::string> ShownTexts() {
    return Lines();
}

void ClearShownMessages() {
    Lines().clear();
}

// -- system calls --------------------------------------------------------------

int CFaultyCalls::Open(const std::string& path, int flags, mode_t mode) {
    // O_RDONLY has no bit of its own, so writing is recognised by the other two access modes.
    const bool writing = (flags & (O_WRONLY | O_RDWR)) != 0;
    if (writing && !failOpenForWriting.empty() &&
        path.find(failOpenForWriting) != std::string::npos) {
        // The real open is not reached, so a refused attempt neither creates nor truncates the
        // file.
        ++openForWritingAttempts;
        errno = openError;
        return -1;
    }
    const int fd = CPosixSystemCalls::Open(path, flags, mode);
    // Write is given just a descriptor; this map lets it find the path again.
    if (fd >= 0)
        m_paths[fd] = path;
    return fd;
}

ssize_t CFaultyCalls::Write(int fd, const void* buffer, std::size_t count) {
    const auto it = m_paths.find(fd);
    // The counter moves only for descriptors whose path matches. With failWriteAt 2 the first
    // matching write passes, the second fails and the third passes again; with 0 each one fails.
    if (!failWriteOf.empty() && it != m_paths.end() &&
        it->second.find(failWriteOf) != std::string::npos &&
        (++m_writes == failWriteAt || failWriteAt == 0)) {
        errno = ENOSPC;
        return -1;
    }
    return CPosixSystemCalls::Write(fd, buffer, count);
}

int CFaultyCalls::Close(int fd) {
    // The system may give the same number to the next file opened, so the old path must not stay
    // attached to it.
    m_paths.erase(fd);
    return CPosixSystemCalls::Close(fd);
}

int CFaultyCalls::Rename(const std::string& from, const std::string& to, bool noReplace) {
    if (!failRenameTo.empty() && to.find(failRenameTo) != std::string::npos) {
        ++m_renames;
        // Counts matching targets only. After the chosen rename has failed, later ones go through,
        // so a retry or a rollback can succeed.
        if (failRenameAt == 0 || m_renames == failRenameAt) {
            errno = EIO;
            return -1;
        }
    }
    return CPosixSystemCalls::Rename(from, to, noReplace);
}

int CFaultyCalls::StatVfs(const std::string& path, struct statvfs* result) {
    const int status = CPosixSystemCalls::StatVfs(path, result);
    if (status == 0 && reportFree) {
        // With a block size of 1 the block counts are bytes: freeBytes 5000 gives 5000 blocks of 1
        // byte. A failed real call is passed on untouched.
        result->f_frsize = 1;
        result->f_bsize = 1;
        result->f_bavail = static_cast<fsblkcnt_t>(freeBytes);
        result->f_bfree = static_cast<fsblkcnt_t>(freeBytes);
    }
    return status;
}

// -- the fixture ---------------------------------------------------------------

void CCardTest::SetUp() {
    const char* base = std::getenv("TMPDIR");
    // Kept apart from the value, so that TearDown can tell an unset variable from an empty one.
    m_hadTmpdir = base != nullptr;
    if (base)
        m_oldTmpdir = base;
    // Local files below TMPDIR; the card on the card file system of the pass.
    // A folder that cannot be made is thrown, not just reported: the set-up of
    // a derived fixture must not go on writing beside paths that are empty.
    std::string why;
    root = MakeLocalTestFolder("kdcard-", &why);
    if (root.empty())
        throw std::runtime_error(why);
    const std::string skip = CardPassSkipReason();
    if (skip.empty()) {
        cardRoot = MakeCardTestFolder("kdcard-", &why);
        if (cardRoot.empty())
            throw std::runtime_error(why);
    } else {
        // The test skips; what a derived set-up still does lands in a local folder.
        cardRoot = root + "/card-pass-unavailable";
    }
    card = cardRoot + "/card";
    inputs = root + "/in";
    fs::create_directories(card);
    fs::create_directories(inputs);
    fs::create_directories(root + "/tmp");
    ::setenv("TMPDIR", (root + "/tmp").c_str(), 1);
    // Asked for only now, when TMPDIR names the private folder and that folder exists.
    localTemp = GT::GetTemporaryDirectory();

    KD::InstallMessageTable();
    GT::GetMessageTable().SetLanguage(0);
    InstallPrinterOnce();
    ClearShownMessages();
    progress = boost::make_shared<CCueProgress>();
    KD::InstallInterfaceFactory(boost::make_shared<CCueFactory>(progress));
    // The controller keeps working with the model, domain and view of the fixture, so the domain
    // is made first and released last.
    domain.reset(new KD::CDomain(KD::CDomain::FFacadeMaker()));
    controller.reset(new KD::CControllerKd770mx(&model, nullptr, domain.get()));
    controller->SetView(&view);
    // Skipping comes last because the macro merely returns from this function; a derived set-up
    // that carries on finds the controller and the folders in place.
    if (!skip.empty())
        GTEST_SKIP() << skip;
}

void CCardTest::TearDown() {
    controller.reset();
    domain.reset();
    KD::InstallInterfaceFactory(boost::shared_ptr<KD::IInterfaceFactory>());
    if (m_hadTmpdir) {
        ::setenv("TMPDIR", m_oldTmpdir.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
    // The error code keeps a failed removal from throwing. The paths may be empty when SetUp threw
    // early, and a card folder inside root is already gone by the second removal, which does no
    // harm.
    std::error_code ignored;
    if (!root.empty())
        fs::remove_all(root, ignored);
    if (!cardRoot.empty())
        fs::remove_all(cardRoot, ignored);
}

void CCardTest::MakeCard() {
    // A failed assertion leaves this helper but not the calling test, which goes on unless it
    // checks for the failure itself.
    ASSERT_TRUE(controller) << "the fixture was not set up";
    ASSERT_TRUE(controller->InitialiseCard(card));
    view.calls.clear();
    ClearShownMessages();
}

void CCardTest::Select(int bank, int pad) {
    ASSERT_TRUE(controller->SelectBank(bank));
    ASSERT_TRUE(controller->SelectPad(pad));
    view.calls.clear();
}

// The first element must name the program, which is looked up in PATH. The pointers refer to the
// caller's strings, which outlive the spawn.
bool CCardTest::Run(const std::vector<std::string>& argv, std::string* output) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string text;
    char chunk[4096];
    // Reading to the end comes before waiting, since a child that fills the pipe would block and
    // never exit. The end is seen only because the parent's own write end is closed above; after a
    // failed spawn it comes at once.
    for (ssize_t n; (n = ::read(pipeFds[0], chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    if (spawned != 0)
        return false;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return false;
    if (output)
        *output = text;
    // A child killed by a signal counts as a failure, like a non-zero exit status.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool CCardTest::Sox(const std::vector<std::string>& arguments) {
    // -D turns dithering off, so that the same arguments give the same samples; -V1 limits sox to
    // failure messages.
    std::vector<std::string> argv{"sox", "-V1", "-D"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return Run(argv);
}

bool CCardTest::MakeSine(const std::string& path, const std::string& type, int rate, int bits,
                         int channels, long frames, const std::string& encoding) {
    const std::string r = std::to_string(rate);
    const std::string c = std::to_string(channels);
    // The first rate and channel count describe the empty input -n, the second pair the output
    // file. The "s" after the length means samples, so 1000 frames become "1000s" rather than 1000
    // seconds.
    std::vector<std::string> args{
        "-r", r, "-c", c, "-n", "-t", type, "-r", r, "-c", c, "-b", std::to_string(bits)};
    if (!encoding.empty()) {
        args.push_back("-e");
        args.push_back(encoding);
    }
    for (const std::string& a :
         {path, std::string("synth"), std::to_string(frames) + "s", std::string("sine"),
          std::string("440"), std::string("vol"), std::string("0.5")}) {
        args.push_back(a);
    }
    return Sox(args);
}

std::map<std::string, std::string> CCardTest::Tree(const std::string& folder) {
    return Snapshot(folder);
}

std::vector<std::string> CCardTest::List(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // A folder that is missing or cannot be read gives an empty list instead of an exception.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    // Directory order is unspecified; sorting makes lists comparable.
    std::sort(names.begin(), names.end());
    return names;
}

std::string CCardTest::Record(int index) const {
    const std::string bytes = ReadFile(SampleFolder() + "/PAD_INFO.BIN");
    // Record 2 covers bytes 64 to 95 and so needs a file of at least 96 bytes; a shorter one gives
    // an empty string.
    if (bytes.size() < static_cast<std::size_t>(index + 1) * 32)
        return std::string();
    return bytes.substr(static_cast<std::size_t>(index) * 32, 32);
}

std::string Hex(const std::string& text) {
    std::string bytes;
    std::string digits;
    for (char c : text) {
        // Spaces may stand anywhere, even within a pair: "0A ff" and "0 Aff" both give two bytes.
        // Text that is not hexadecimal makes std::stoi throw.
        if (c == ' ')
            continue;
        digits += c;
        if (digits.size() == 2) {
            bytes += static_cast<char>(std::stoi(digits, nullptr, 16));
            digits.clear();
        }
    }
    return bytes;
}

// 0x1234 in 2 bytes gives 34 12. At most 4 bytes may be asked for, as a shift by 32 or more is
// undefined for this type; the same holds for Be.
std::string Le(std::uint32_t value, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i)
        s.push_back(static_cast<char>(value >> (8 * i)));
    return s;
}

std::string Be(std::uint32_t value, int bytes) {
    std::string s;
    // Starts with the highest byte wanted, so 0x1234 in 4 bytes gives 00 00 12 34.
    for (int i = bytes - 1; i >= 0; --i)
        s.push_back(static_cast<char>(value >> (8 * i)));
    return s;
}

}  // namespace kdtest
