/*
 * Exercises the settings reader and writer on real files in temporary folders and compares bytes,
 * values, file modes, inode numbers and log lines with what is expected. The ApplicationProfile
 * fixture redirects the environment so that calls without a path end up in a private folder, while
 * the IniProfile tests that touch the disk pass a path of their own. Failures are produced by
 * system call objects that a scope object puts in place, so the real calls are back before the
 * final checks. Table-driven tests give each row its own file, folder or trace text, which keeps
 * rows independent. The last tests cover version texts and the progress bar helper.
 */
#include "toolkit/Profile.h"
#include "toolkit/Diagnostics.h"
#include "toolkit/LingerProgress.h"
#include "toolkit/Numbers.h"
#include "toolkit/Progress.h"
#include "toolkit/Version.h"

#include "filesystem_support.h"
#include "toolkit/tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

using kdtest::CFaultyCalls;
using kdtest::CTempDir;
using kdtest::ReadFile;
using kdtest::WriteFile;

namespace {

// Points the application profile at a private folder for one test.
class ApplicationProfile : public ::testing::Test {
protected:
    // The environment belongs to the whole process, so both variables are saved before the first
    // change. HOME is saved although it is not changed here, because one of the tests overrides
    // it.
    void SetUp() override {
        Save("XDG_CONFIG_HOME", m_oldConfig, m_hadConfig);
        Save("HOME", m_oldHome, m_hadHome);
        ::setenv("XDG_CONFIG_HOME", m_dir.Path().c_str(), 1);
        // Nothing here creates the subfolder, so the first write through the profile has to make
        // it.
        m_file = m_dir.Path() + "/Tarvik/KD-770MX Quorvix.ini";
    }
    void TearDown() override {
        Restore("XDG_CONFIG_HOME", m_oldConfig, m_hadConfig);
        Restore("HOME", m_oldHome, m_hadHome);
    }
    // The flag keeps "not set" apart from "set to an empty text". The value is copied because the
    // pointer from getenv may go stale once setenv changes the same variable.
    static void Save(const char* name, std::string& value, bool& had) {
        const char* old = std::getenv(name);
        had = old != nullptr;
        if (old)
            value = old;
    }
    // A variable that was absent is removed again rather than set to an empty text, which other
    // code could treat differently.
    static void Restore(const char* name, const std::string& value, bool had) {
        if (had)
            ::setenv(name, value.c_str(), 1);
        else
            ::unsetenv(name);
    }
    // Two files that exist at the same time on one file system cannot share an inode number, so a
    // changed number under the same name means another file took its place.
    static ino_t InodeOf(const std::string& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_ino;
    }

    CTempDir m_dir;
    std::string m_file;
    std::string m_oldConfig, m_oldHome;
    bool m_hadConfig = false, m_hadHome = false;
};

}  // namespace

// Pins the exact layout: one header per section, entries below it with no spaces around the equals
// sign, LF line ends, and sections in the order of their first write.
TEST_F(ApplicationProfile, WritesTheAgreedBytesAndReadsThemBack) {
    EXPECT_EQ(GT::GetProfileFilePath(), m_file);
    GT::CIniProfile profile;
    profile.WriteString("Window/Position", "1,2,3,4");
    profile.WriteInt("Preference/BankId", -5);
    // The third argument shows up as the number of decimals: 0.18 becomes "0.180000000000000",
    // with fifteen digits after the point.
    profile.WriteString("Preference/LoadsBufferTime", GT::FormatReal(0.18, 0, 15, 0));
    EXPECT_EQ(ReadFile(m_file),
              "[Window]\n"
              "Position=1,2,3,4\n"
              "[Preference]\n"
              "BankId=-5\n"
              "LoadsBufferTime=0.180000000000000\n");

    EXPECT_EQ(profile.GetString("Window/Position", "0,0,600,400"), "1,2,3,4");
    EXPECT_EQ(profile.GetInt("Preference/BankId", 3), -5);
    EXPECT_EQ(profile.GetString("Preference/LoadsBufferTime", ""), "0.180000000000000");
    // The free functions take section and entry apart, yet must find what the profile object
    // wrote, since both use the default path.
    EXPECT_EQ(GT::GetProfileString("Window", "Position", ""), "1,2,3,4");
    EXPECT_EQ(GT::GetProfileInt("Preference", "BankId", 0), -5);

    // Rewriting keeps the first-written order; a new entry joins its section.
    profile.WriteString("Window/Position", "5,6,7,8");
    // The new line must go in at the end of [Window], ahead of [Preference]. Put at the end of the
    // text, it would belong to the wrong section.
    profile.WriteInt("Window/Maximized", 1);
    EXPECT_EQ(ReadFile(m_file),
              "[Window]\n"
              "Position=5,6,7,8\n"
              "Maximized=1\n"
              "[Preference]\n"
              "BankId=-5\n"
              "LoadsBufferTime=0.180000000000000\n");
}

TEST_F(ApplicationProfile, GetIntParsesStoredTextAndFallsBackOnlyWhenMissing) {
    GT::CIniProfile profile;
    EXPECT_EQ(profile.GetInt("Preference/BankId", 3), 3);  // no file at all
    // The base follows the prefix as in C: "0x10" is 16 and "010" is octal, 1 * 8 + 0 = 8. Text
    // that is no number, and even empty text, gives 0 and not the fallback 3, because the entry
    // exists.
    struct Case {
        const char* text;
        int expected;
    } cases[] = {{"7", 7}, {"0x10", 16}, {"010", 8}, {"abc", 0}, {"-5", -5}, {" 12", 12}, {"", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        profile.WriteString("Preference/BankId", c.text);
        EXPECT_EQ(profile.GetInt("Preference/BankId", 3), c.expected);
    }
    // The misses differ: here the section exists without the entry, while the last check names a
    // section that was never written.
    EXPECT_EQ(profile.GetInt("Preference/Missing", 3), 3);
    EXPECT_EQ(profile.GetString("Preference/Missing", "dflt"), "dflt");
    EXPECT_EQ(profile.GetInt("Elsewhere/BankId", -9), -9);
}

TEST(IniProfile, SplitsKeysAtTheFirstSeparator) {
    GT::CIniProfile profile;
    // Only the first slash divides, so "A/B/C" gives section "A" and entry "B/C". A key without a
    // slash serves as both section and entry, and a leading slash leaves the section empty.
    struct Case {
        const char* key;
        const char* section;
        const char* entry;
    } cases[] = {{"Preference/VolumeName", "Preference", "VolumeName"},
                 {"Window", "Window", "Window"},
                 {"A/B/C", "A", "B/C"},
                 {"/x", "", "x"}};
    for (const Case& c : cases) {
        std::string section, entry;
        profile.SplitKey(c.key, section, entry);
        EXPECT_EQ(section, c.section) << c.key;
        EXPECT_EQ(entry, c.entry) << c.key;
    }
}

// Comments, blank lines, unknown sections and a stray CRLF line end must survive a write byte for
// byte, so that an edit by hand is not lost when the program saves one entry.
TEST(IniProfile, KeepsLinesItDoesNotKnowAndReadsTheWholeValue) {
    CTempDir dir;
    const std::string file = dir / "settings.ini";
    WriteFile(file,
              "; written by hand\n"
              "[Other]\n"
              "Unknown=kept as is\n"
              "[Preference]\n"
              "Directory=/home/u/a=b\n"
              "Filter=2\r\n"
              "\n"
              "[ControlBar]\n"
              "Bar0=0x1\n");
    GT::CIniProfile profile(file);
    // The value starts after the first equals sign and runs to the end of the line, so the second
    // one in "a=b" is part of the text.
    EXPECT_EQ(profile.GetString("Preference/Directory", ""), "/home/u/a=b");
    EXPECT_EQ(profile.GetInt("Preference/Filter", 0), 2);
    EXPECT_EQ(profile.GetString("Other/Unknown", ""), "kept as is");
    // The same entry name exists under [Other], so this shows that the search stops at the
    // section's borders.
    EXPECT_EQ(profile.GetString("Preference/Unknown", "none"), "none");

    // The entry goes in after the last filled line of its section, before the blank line that
    // separates it from [ControlBar]. The section named in the next write does not exist yet and
    // is added at the end.
    profile.WriteString("Preference/File", "take.wav");
    profile.WriteString("Window/Window", "w");
    EXPECT_EQ(ReadFile(file),
              "; written by hand\n"
              "[Other]\n"
              "Unknown=kept as is\n"
              "[Preference]\n"
              "Directory=/home/u/a=b\n"
              "Filter=2\r\n"
              "File=take.wav\n"
              "\n"
              "[ControlBar]\n"
              "Bar0=0x1\n"
              "[Window]\n"
              "Window=w\n");
    // Without a slash the key means section "Window", entry "Window", the very entry written above
    // as "Window/Window".
    EXPECT_EQ(profile.GetString("Window", ""), "w");
}

TEST(IniProfile, ReadsTextWithoutTheCarriageReturnOfACrlfFile) {
    CTempDir dir;
    const std::string file = dir / "settings.ini";
    WriteFile(file,
              "[Preference]\r\n"
              "Directory=/home/u/music\r\n"
              "Empty=\r\n"
              "File=take=1.wav\r\n"
              "\r\n"
              "[Window]\r\n"
              "Position=10,20,300,400");  // the last line has no line end
    GT::CIniProfile profile(file);
    EXPECT_EQ(profile.GetString("Preference/Directory", "?"), "/home/u/music");
    // An entry with nothing after the equals sign is present, so the result is the empty text and
    // not the fallback "?". The carriage return must not be taken for a value either.
    EXPECT_EQ(profile.GetString("Preference/Empty", "?"), "");
    EXPECT_EQ(profile.GetString("Preference/File", "?"), "take=1.wav");
    EXPECT_EQ(profile.GetString("Window/Position", "?"), "10,20,300,400");
    // A new entry is written with LF; the lines already there read the same.
    profile.WriteString("Preference/Filter", "1");
    EXPECT_EQ(profile.GetString("Preference/Directory", "?"), "/home/u/music");
    EXPECT_EQ(profile.GetString("Preference/Filter", "?"), "1");
}

// Some editors start a UTF-8 file with a byte-order mark: the first section
// is read past it, and the mark stays where it was.
TEST(IniProfile, ReadsPastAByteOrderMarkAndKeepsItAtTheStart) {
    // These three bytes are the UTF-8 form of the mark. If they were read as part of the first
    // line, "[Window]" would not start with its bracket and the section would be missed.
    const std::string mark = "\xEF\xBB\xBF";
    // The CRLF row shows that a replaced line ends in LF while the untouched header keeps its
    // CRLF. With the mark alone, the new section follows directly, with no line break in between.
    struct Case {
        const char* name;
        std::string before;
        const char* position;  // read before the writes
        std::string after;
    } cases[] = {
        {"LF", mark + "[Window]\nPosition=1,2,3,4\n[Preference]\nBankId=2\n", "1,2,3,4",
         mark + "[Window]\nPosition=5,6,7,8\nMaximized=1\n[Preference]\nBankId=2\n"},
        {"CRLF", mark + "[Window]\r\nPosition=1,2,3,4\r\n", "1,2,3,4",
         mark + "[Window]\r\nPosition=5,6,7,8\nMaximized=1\n"},
        {"the mark alone", mark, "none", mark + "[Window]\nPosition=5,6,7,8\nMaximized=1\n"},
        {"no mark", "[Window]\nPosition=1,2,3,4\n", "1,2,3,4",
         "[Window]\nPosition=5,6,7,8\nMaximized=1\n"},
    };
    CTempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir / (std::string(c.name) + ".ini");
        ASSERT_TRUE(WriteFile(file, c.before));
        GT::CIniProfile profile(file);
        EXPECT_EQ(profile.GetString("Window/Position", "none"), c.position);
        profile.WriteString("Window/Position", "5,6,7,8");
        profile.WriteInt("Window/Maximized", 1);
        EXPECT_EQ(ReadFile(file), c.after);
        // Reading after the writes proves that the section behind the mark was updated, and not
        // shadowed by a second one of the same name.
        EXPECT_EQ(profile.GetString("Window/Position", "none"), "5,6,7,8");
    }
}

// Each refused text would read back as something else. A line break in the value would start new
// lines, here a section and a BankId entry. Entry "A=B" with value "1" would become entry "A" with
// value "B=1". Entry "[X" with value "1]" would form "[X=1]", which looks like a section header.
TEST(IniProfile, RefusesTextThatWouldBreakTheLayout) {
    CTempDir dir;
    const std::string file = dir / "settings.ini";
    GT::CIniProfile profile(file);
    profile.WriteString("Preference/Directory", "/ok");
    const std::string before = ReadFile(file);
    EXPECT_FALSE(GT::WriteIniString(file, "Preference", "Directory", "/a\n[Preference]\nBankId=9"));
    EXPECT_FALSE(GT::WriteIniString(file, "Pre\nference", "X", "1"));
    EXPECT_FALSE(GT::WriteIniString(file, "Preference", "A=B", "1"));
    EXPECT_FALSE(GT::WriteIniString(file, "Preference", "[X", "1]"));
    // Refusal has to come before anything is written: the bytes are the same after all four
    // attempts.
    EXPECT_EQ(ReadFile(file), before);
    EXPECT_EQ(profile.GetString("Preference/Directory", ""), "/ok");
}

TEST_F(ApplicationProfile, ReplacesTheFileWholeAndLeavesItIntactWhenAWriteFails) {
    ASSERT_TRUE(GT::WriteProfileString("Preference", "VolumeName", "/media/u/CARD"));
    const std::string before = ReadFile(m_file);
    const ino_t firstInode = InodeOf(m_file);
    ASSERT_TRUE(GT::WriteProfileInt("Preference", "BankId", 2));
    EXPECT_NE(InodeOf(m_file), firstInode);  // a new file took the old one's name

    const std::string good = ReadFile(m_file);
    // The rows break the save at three stages: writing the bytes, syncing them and renaming. All
    // of them come before the new file takes over the name, so the old content must still be
    // complete after each.
    struct Case {
        const char* name;
        int writesLeft;
        bool failFsync, failRename;
    } cases[] = {{"disk full", 0, false, false},
                 {"sync fails", -1, true, false},
                 {"rename fails", -1, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFaultyCalls faults;
        faults.m_writesLeft = c.writesLeft;
        faults.m_failFsync = c.failFsync;
        faults.m_failRename = c.failRename;
        GT::CScopedSystemCalls use(faults);
        EXPECT_FALSE(GT::WriteProfileInt("Preference", "BankId", 7));
        // This form has no result to check, so what counts is that the failed save passes without
        // an exception and leaves the stored 2 in place.
        GT::CIniProfile().WriteInt("Preference/BankId", 8);  // reports nothing
    }
    EXPECT_EQ(ReadFile(m_file), good);
    EXPECT_EQ(kdtest::Snapshot(m_dir.Path() + "/Tarvik").size(), 1u);  // no temporary file left
}

namespace {

// The lines the profile logs while it lives.
class CProfileLogLines {
public:
    CProfileLogLines() : m_sink([this](const std::string& line) { lines.push_back(line); }) {}

    std::vector<std::string> lines;

private:
    // Declared after the lines on purpose: members are built in order and destroyed in reverse, so
    // the vector exists for as long as the callback can append to it.
    GT::CScopedDiagnosticSink m_sink;
};

// Refuses to look up or open one file, or fails a read of it once some
// reads went well.
class CUnreadableFile : public GT::CPosixSystemCalls {
public:
    // Fails the way the real call does, with -1 and errno set, because the caller can tell a
    // missing file from a failed lookup only by errno. Other paths pass through.
    int Stat(const std::string& path, struct stat* result) override {
        if (path == m_path && m_statError != 0) {
            errno = m_statError;
            return -1;
        }
        return GT::CPosixSystemCalls::Stat(path, result);
    }
    // Remembers the descriptor of the watched path, since Read is given only a number. Files
    // opened under other names, such as a temporary one, are therefore never made to fail.
    int Open(const std::string& path, int flags, mode_t mode) override {
        if (path == m_path && m_openError != 0) {
            errno = m_openError;
            return -1;
        }
        const int fd = GT::CPosixSystemCalls::Open(path, flags, mode);
        if (path == m_path)
            m_fd = fd;
        return fd;
    }
    // Counts down the reads that may still succeed. Starting at 1, the first read returns data and
    // the second fails with EIO; the count then stays at 0, so later reads fail too. A negative
    // count is left untouched.
    ssize_t Read(int fd, void* buffer, std::size_t count) override {
        if (fd == m_fd && m_readsLeft >= 0) {
            if (m_readsLeft == 0) {
                errno = EIO;
                return -1;
            }
            --m_readsLeft;
        }
        return GT::CPosixSystemCalls::Read(fd, buffer, count);
    }
    // The system hands out closed descriptor numbers again. Without forgetting this one, a read
    // from an unrelated file opened later could be counted or made to fail.
    int Close(int fd) override {
        if (fd == m_fd)
            m_fd = -1;
        return GT::CPosixSystemCalls::Close(fd);
    }

    std::string m_path;
    int m_statError = 0;
    int m_openError = 0;
    int m_readsLeft = -1;  // negative: never fail
    int m_fd = -1;
};

// The inode is compared as well as the bytes, so replacing the file by an identical copy also
// counts as a change.
struct FileState {
    std::string bytes;
    mode_t mode = 0;
    ino_t inode = 0;
    bool operator==(const FileState& other) const {
        return bytes == other.bytes && mode == other.mode && inode == other.inode;
    }
};

// Looks at the name itself without following a link, and reads only regular files: opening a FIFO
// for reading would block until a writer appears. For other kinds the bytes stay empty.
FileState StateOf(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    const bool regular = S_ISREG(st.st_mode);
    return {regular ? ReadFile(path) : std::string(), st.st_mode, st.st_ino};
}

}  // namespace

// Tests run as root, whom permission bits do not stop: a file that cannot be
// read fails through the system calls; a read-only one is one whose mode says
// so, which holds for root as for anyone.
TEST(IniProfile, WritesOnlyAFileThatIsMissingOrWasReadWholeAndWritable) {
    // Larger than one read, so that a failing second read stops midway.
    const std::string settings =
        "[Preference]\nBankId=4\n[Other version]\nKept=" + std::string(100 * 1024, 'x') + "\n";
    enum EKind { NONE, REGULAR, FIFO };
    // Error numbers of 0 mean that the call goes through, and -1 reads before the error means that
    // reading never fails. In the midway row one read succeeds, which returns part of the text but
    // must still give the fallback and not the BankId already seen.
    struct Case {
        const char* kind;
        EKind file;
        mode_t mode;
        int statError;
        int openError;
        int readsBeforeError;
        const char* readBefore;  // Preference/BankId
        const char* logged;      // in the one line logged; null: nothing logged
    } cases[] = {
        {"missing", NONE, 0, 0, 0, -1, "default", nullptr},
        {"readable", REGULAR, 0600, 0, 0, -1, "4", nullptr},
        // A failed lookup is no missing file: writing one would lose it.
        {"cannot be looked up", REGULAR, 0600, EIO, 0, -1, "default", "cannot be read"},
        {"unreadable", REGULAR, 0000, 0, EACCES, -1, "default", "cannot be read"},
        {"read fails midway", REGULAR, 0600, 0, 0, 1, "default", "cannot be read"},
        {"read-only", REGULAR, 0444, 0, 0, -1, "4", "is read-only"},
        {"not a regular file", FIFO, 0600, 0, 0, -1, "default", "not a regular file"},
    };
    CTempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string file = dir / (std::string(c.kind) + ".ini");
        if (c.file == REGULAR) {
            ASSERT_TRUE(WriteFile(file, settings));
            ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        } else if (c.file == FIFO) {
            ASSERT_EQ(::mkfifo(file.c_str(), c.mode), 0);
        }
        const FileState before = StateOf(file);
        // A row that expects a log line is also one where the file must stay untouched, so this
        // one flag drives all the later checks.
        const bool leftAlone = c.logged != nullptr;
        CProfileLogLines log;
        CUnreadableFile calls;
        calls.m_path = file;
        calls.m_statError = c.statError;
        calls.m_openError = c.openError;
        // Each call reads the file afresh, and fails the same way.
        const auto fresh = [&calls, &c] {
            // Reads use up the allowance, so it is refilled before every call. Otherwise the
            // midway row would fail at the very first read from the second call on, and no longer
            // test a partial read.
            calls.m_readsLeft = c.readsBeforeError;
        };
        {
            GT::CScopedSystemCalls use(calls);
            GT::CIniProfile profile(file);
            fresh();
            EXPECT_EQ(profile.GetString("Preference/BankId", "default"), c.readBefore);
            fresh();
            profile.WriteString("Window/Position", "1,2,3,4");
            fresh();
            // The object's write above returns nothing, so the free function supplies the result
            // to check. Between them, both ways of writing meet the same condition.
            EXPECT_EQ(GT::WriteIniString(file, "Window", "Maximized", "1"), !leftAlone);
            fresh();
            EXPECT_EQ(profile.GetString("Window/Position", "none"), leftAlone ? "none" : "1,2,3,4");
        }
        if (leftAlone) {
            EXPECT_TRUE(StateOf(file) == before);
            // The calls go through a profile object and through the free function, so what was
            // already said cannot be remembered by the object alone.
            EXPECT_EQ(log.lines.size(), 1u);  // said once, not at every call
            // The size check above does not stop the test when it fails, so an empty list must not
            // be indexed here.
            const std::string line = log.lines.empty() ? std::string() : log.lines[0];
            EXPECT_NE(line.find(file), std::string::npos) << line;
            EXPECT_NE(line.find(c.logged), std::string::npos) << line;
        } else {
            EXPECT_EQ(ReadFile(file), (c.file == NONE ? std::string() : settings) +
                                          "[Window]\nPosition=1,2,3,4\nMaximized=1\n");
            // The message after the check is evaluated only on failure, and then there is a first
            // line to show.
            EXPECT_TRUE(log.lines.empty()) << log.lines[0];
        }
    }
    // One name per row, nothing staged left behind (names only: reading the
    // FIFO would wait).
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()),
              static_cast<long>(std::size(cases)));
}

namespace {

// Sets the file-creation mask for one test, so that a mode the program asks
// for shows as it is.
class CUmask {
public:
    // umask returns the mask it replaces, so one call both sets the new mask and yields the one to
    // restore.
    explicit CUmask(mode_t mask) : m_old(::umask(mask)) {}
    ~CUmask() { ::umask(m_old); }
    // A copy would restore the mask a second time, possibly after the test had gone on to rely on
    // another one.
    CUmask(const CUmask&) = delete;
    CUmask& operator=(const CUmask&) = delete;

private:
    mode_t m_old;
};

// Masks off the file type bits and keeps the permission, set-id and sticky bits, so the result
// compares directly with a mode such as 0640.
mode_t PermissionsOf(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// Builds the text that kdtest::Snapshot gives for a regular file: "F:", the size, and a hash of
// the bytes. The two forms must agree, or the comparison of folders fails for correct content.
std::string SnapshotEntry(const std::string& bytes) {
    return "F:" + std::to_string(bytes.size()) + ":" +
           std::to_string(std::hash<std::string>()(bytes));
}

}  // namespace

// The settings are written where the name leads, link by link, whether or not
// a file is there yet: every link stays as it was, the file at the end gets
// the bytes, and nothing else changes (no temporary file is left beside the
// link or the file). A new file is the user's own (0600, however loose the
// umask); a file that was there keeps its mode.
TEST(IniProfile, WritesWhereTheNameLeadsAndKeepsEveryLink) {
    // With this mask a file asked for as 0666 would come out as 0644, so a result of 0600 can only
    // come from the mode the program itself requests.
    const CUmask mask(022);
    const std::string old = "[Preference]\nBankId=4\n";
    struct Case {
        const char* name;
        // Links to make, relative to the case's folder, and what they hold
        // ("@" stands for the case's folder, for absolute links).
        std::vector<std::pair<std::string, std::string>> links;
        const char* file;  // the file that takes the settings
        mode_t existing;   // its mode when it is there before; 0: it is not
    } cases[] = {
        {"plain, new", {}, "conf/s.ini", 0},
        {"plain, there before", {}, "conf/s.ini", 0640},
        {"link to a file there before",
         {{"conf/s.ini", "@/dotfiles/s.ini"}},
         "dotfiles/s.ini",
         0640},
        {"link to a file not yet made", {{"conf/s.ini", "../dotfiles/s.ini"}}, "dotfiles/s.ini", 0},
        {"links to a file not yet made",
         {{"conf/s.ini", "middle.ini"}, {"conf/middle.ini", "@/dotfiles/s.ini"}},
         "dotfiles/s.ini",
         0},
        {"links to a file there before",
         {{"conf/s.ini", "../dotfiles/middle.ini"}, {"dotfiles/middle.ini", "s.ini"}},
         "dotfiles/s.ini",
         0600},
    };
    CTempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = dir / c.name;
        std::filesystem::create_directories(root + "/dotfiles");
        // A link needs its folder to exist beforehand. Only the plain new row leaves it out, which
        // also tests that a missing folder is made when no link leads there.
        if (!c.links.empty() || c.existing != 0)  // else the write makes it
            std::filesystem::create_directories(root + "/conf");
        for (const auto& link : c.links) {
            // A target without "@" is stored as it is and resolved from the folder that holds the
            // link: "../dotfiles/s.ini" inside conf leads to dotfiles/s.ini in the case's folder.
            std::string target = link.second;
            if (target[0] == '@')
                target = root + target.substr(1);
            ASSERT_EQ(::symlink(target.c_str(), (root + "/" + link.first).c_str()), 0);
        }
        const std::string file = root + "/" + c.file;
        if (c.existing != 0) {
            ASSERT_TRUE(WriteFile(file, old));
            ASSERT_EQ(::chmod(file.c_str(), c.existing), 0);
        }
        // Taken before the write and then changed only where a change is due. Any other difference
        // afterwards, such as a replaced link or a leftover temporary file, makes the comparison
        // fail.
        std::map<std::string, std::string> expected = kdtest::Snapshot(root);
        const std::string bytes =
            (c.existing != 0 ? old : std::string()) + "[Window]\nPosition=1,2,3,4\nMaximized=1\n";
        expected[c.file] = SnapshotEntry(bytes);
        expected["conf"] = "D";

        // Reads and writes use this name in every row, even where the bytes must arrive in
        // dotfiles.
        const std::string settings = root + "/conf/s.ini";
        GT::CIniProfile profile(settings);
        EXPECT_EQ(profile.GetString("Preference/BankId", "none"), c.existing != 0 ? "4" : "none");
        EXPECT_TRUE(GT::WriteIniString(settings, "Window", "Position", "1,2,3,4"));
        profile.WriteInt("Window/Maximized", 1);

        EXPECT_EQ(kdtest::Snapshot(root), expected);
        EXPECT_EQ(ReadFile(file), bytes);
        EXPECT_EQ(PermissionsOf(file), c.existing != 0 ? c.existing : 0600);
        EXPECT_EQ(profile.GetInt("Window/Maximized", 0), 1);
    }
}

// A link whose file cannot be reached is left alone, and a line says why
// once: links that go round in a loop cannot be read; a folder a link leads
// into is not made, as it may lie on a drive that is not mounted.
TEST(IniProfile, LeavesALinkThatLeadsNowhereAsItIsAndSaysWhyOnce) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // in the case's folder
        const char* logged;
    } cases[] = {
        {"a loop", {{"s.ini", "other.ini"}, {"other.ini", "s.ini"}}, "cannot be read"},
        {"into a missing folder", {{"s.ini", "nowhere/deeper/s.ini"}}, "does not exist"},
    };
    CTempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = dir / c.name;
        std::filesystem::create_directories(root);
        for (const auto& link : c.links)
            ASSERT_EQ(::symlink(link.second.c_str(), (root + "/" + link.first).c_str()), 0);
        // The links are part of the snapshot, so replacing one by a regular file or making the
        // missing folder would show up.
        const std::map<std::string, std::string> before = kdtest::Snapshot(root);
        const std::string settings = root + "/s.ini";
        CProfileLogLines log;
        GT::CIniProfile profile(settings);
        EXPECT_EQ(profile.GetString("Window/Position", "none"), "none");
        EXPECT_FALSE(GT::WriteIniString(settings, "Window", "Position", "1,2,3,4"));
        profile.WriteString("Window/Position", "5,6,7,8");
        EXPECT_EQ(kdtest::Snapshot(root), before);
        // An assertion that stops the test, because the next lines index the first entry. One read
        // and two writes must yield a single line.
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_NE(log.lines[0].find(settings), std::string::npos) << log.lines[0];
        EXPECT_NE(log.lines[0].find(c.logged), std::string::npos) << log.lines[0];
    }
}

// Neither .config nor the folder below it exists in the temporary home, so the write has to create
// both levels. TearDown puts the real HOME back.
TEST_F(ApplicationProfile, DefaultsToTheConfigFolderInHome) {
    ::setenv("HOME", m_dir.Path().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(GT::GetProfileFilePath(), m_dir.Path() + "/.config/Tarvik/KD-770MX Quorvix.ini");
    ::setenv("XDG_CONFIG_HOME", "relative/folder", 1);  // not absolute: ignored
    EXPECT_EQ(GT::GetProfileFilePath(), m_dir.Path() + "/.config/Tarvik/KD-770MX Quorvix.ini");
    ASSERT_TRUE(GT::WriteProfileString("Version", "FileVersion", "x"));
    EXPECT_EQ(ReadFile(m_dir.Path() + "/.config/Tarvik/KD-770MX Quorvix.ini"),
              "[Version]\nFileVersion=x\n");
}

TEST_F(ApplicationProfile, StoresAndReadsTheProgramsFileVersion) {
    // With nothing stored yet the result is empty text, which a caller can tell apart from any
    // stored version.
    EXPECT_EQ(GT::ReadStoredFileVersion(), "");
    GT::StoreFileVersion();
    EXPECT_EQ(GT::ReadStoredFileVersion(), "1.00");
    EXPECT_EQ(ReadFile(m_file), "[Version]\nFileVersion=1.00\n");
}

TEST(ProgramVersion, TextsOfTheVersionBlock) {
    EXPECT_EQ(GT::GetExecutableVersionString("FileVersion"), "1.00");
    EXPECT_EQ(GT::GetExecutableVersionString("ProductVersion"), "1, 0, 0, 3");
    EXPECT_EQ(GT::GetApplicationVersionString("FileDescription"), "KD-770MX QUORVIX");
    // Only checked for being present, so its wording may change without breaking the test.
    EXPECT_FALSE(GT::GetApplicationVersionString("LegalCopyright").empty());
    // Names the version block does not hold, the empty name included, give empty text rather than
    // an error.
    EXPECT_EQ(GT::GetExecutableVersionString("CompanyName"), "");
    EXPECT_EQ(GT::GetExecutableVersionString(""), "");
    EXPECT_EQ(GT::GetOsVersionCode(), -1);
}

TEST(LingerProgressBar, LingersOnlyAProgressThatCan) {
    // The two interfaces are unrelated bases here. The helper is given the progress side and has
    // to find out at run time whether the object can linger as well.
    struct CDialogLike : GT::IProgress, GT::ILingeringProgress {
        void Linger() override { ++m_lingered; }
        int m_lingered = 0;
    } dialog;
    GT::LingerProgressBar(&dialog);
    EXPECT_EQ(dialog.m_lingered, 1);
    // A progress without the second interface and a null pointer must both be accepted quietly;
    // the test passes if the two calls simply return.
    GT::IProgress plain;
    GT::LingerProgressBar(&plain);
    GT::LingerProgressBar(nullptr);
}
