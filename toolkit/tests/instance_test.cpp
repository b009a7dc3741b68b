/*
 * Runs the single-instance guard and the per-process temporary folders against a real file system,
 * partly inside the test process and partly through child processes of a helper program. The
 * fixture points TMPDIR at a fresh folder, and the tests compare paths, modes, inodes and file
 * contents below it with what the guard reports. Guards talk to each other through a lock and a
 * four-byte token in the lock file, so a test builds or starts the holder first, lets it publish,
 * and only then brings in the second one. Refused set-ups are turned from exceptions into plain
 * records that can be compared. The test for a full file system stands outside the fixture and
 * brings its own small tmpfs.
 */
#include "toolkit/InstanceGuard.h"
#include "toolkit/Path.h"
#include "toolkit/ProcessFolder.h"

#include "filesystem_support.h"
#include "instance_spawn.h"
#include "toolkit/tests/support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace fs = std::filesystem;

namespace {

// lchown takes bare numbers, so no account with this id has to exist. It must differ from the
// effective user id of the test run, or nothing would count as belonging to someone else.
constexpr uid_t kOtherUser = 12345;

// Gives each test its own TMPDIR and no XDG_RUNTIME_DIR, and restores both.
class SingleInstance : public ::testing::Test {
protected:
    // The old values are saved before anything can fail, because TearDown also runs after a fatal
    // failure here. It then puts back the same values, and removing the empty m_root does nothing.
    void SetUp() override {
        Save("TMPDIR", m_oldTmp);
        Save("XDG_RUNTIME_DIR", m_oldRuntime);
        std::string why;
        m_root = kdtest::MakeUniqueFolder("/tmp", "kd-instance-test-", "the fixed base", &why);
        ASSERT_FALSE(m_root.empty()) << why;
        setenv("TMPDIR", m_root.c_str(), 1);
        unsetenv("XDG_RUNTIME_DIR");
        // Only the expected name is computed, for example a suffix of 1000 for effective user
        // 1000. The folder is not created, so a test can let the guard make it or put something
        // else in its place first.
        m_private = m_root / ("kd770mx-" + std::to_string(geteuid()));
    }
    void TearDown() override {
        Restore("TMPDIR", m_oldTmp);
        Restore("XDG_RUNTIME_DIR", m_oldRuntime);
        std::error_code ignored;
        // The overload with an error code keeps cleanup from throwing. Symbolic links left by the
        // tests are removed themselves and not followed.
        fs::remove_all(m_root, ignored);
    }

    // An unset variable leaves the slot empty, which differs from a variable set to an empty
    // string. Restore depends on that difference.
    static void Save(const char* name, std::optional<std::string>& slot) {
        if (const char* v = std::getenv(name))
            slot = v;
    }
    // Besides TearDown, the XDG_RUNTIME_DIR tests use this to set up a case: no value unsets the
    // variable, while an empty string sets it to empty.
    static void Restore(const char* name, const std::optional<std::string>& slot) {
        if (slot)
            setenv(name, slot->c_str(), 1);
        else
            unsetenv(name);
    }

    // Changes the owner of a link itself, not of its target. It returns false where the process
    // lacks the right, so a caller has to skip the test or be able to do without the change.
    static bool GiveAway(const fs::path& path) {
        return lchown(path.c_str(), kOtherUser, kOtherUser) == 0;
    }

    fs::path m_root;
    fs::path m_private;
    std::optional<std::string> m_oldTmp;
    std::optional<std::string> m_oldRuntime;
};

// Keeps the last request and a running count. One object is shared by several guards in a test, so
// the count covers all of them together.
struct CActivator : GT::IInstanceActivator {
    int calls = 0;
    std::string channel;
    std::uint32_t token = 0;
    struct stat folder {};
    void RequestActivation(int f, const std::string& c, std::uint32_t t) override {
        ++calls;
        channel = c;
        token = t;
        // The descriptor is examined during the call, so the test does not depend on it staying
        // open afterwards.
        EXPECT_EQ(0, fstat(f, &folder));
    }
};

// The same folder (device and inode) as at the path.
bool IsFolderAt(const struct stat& folder, const fs::path& path) {
    struct stat st {};
    // lstat does not follow a link at the path, so a link leading to the right folder would not
    // match.
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(folder.st_mode) &&
           st.st_dev == folder.st_dev && st.st_ino == folder.st_ino;
}

// The first guard stays in scope throughout while others come and go under the same name, so each
// later step sees the state the earlier ones left: locked without a token, then locked with one.
TEST_F(SingleInstance, FirstThenSecondWithThePublishedToken) {
    CActivator activator;
    GT::CSingleInstance first("Guard", &activator);
    ASSERT_TRUE(first.IsFirstInstance());
    EXPECT_EQ(0, activator.calls);
    EXPECT_EQ((m_private / "InstanceManagerGuard.lock").string(), first.GetLockPath());
    EXPECT_EQ((m_private / "InstanceManagerGuard.socket").string(), first.GetChannelPath());
    EXPECT_EQ("InstanceManagerGuard.socket", first.GetChannelName());
    struct stat held {};
    ASSERT_EQ(0, fstat(first.GetFolder(), &held));
    EXPECT_TRUE(IsFolderAt(held, m_private));
    // The mask drops the set-id and sticky bits, so exactly mode 0700 is required of the remaining
    // bits.
    EXPECT_EQ(fs::perms::owner_all, fs::status(m_private).permissions() & fs::perms::all);

    {
        // Still in its start-up: nothing published, nothing to bring forward.
        GT::CSingleInstance early("Guard", &activator);
        EXPECT_FALSE(early.IsFirstInstance());
        // Zero is how a missing token reads, and in that state the activator must stay uncalled
        // although the instance is not first.
        EXPECT_EQ(0u, early.GetPublishedToken());
        EXPECT_EQ(0, activator.calls);
    }

    ASSERT_TRUE(first.PublishMainWindow(0x1234ABCDu));
    {
        GT::CSingleInstance second("Guard", &activator);
        EXPECT_FALSE(second.IsFirstInstance());
        EXPECT_EQ(0x1234ABCDu, second.GetPublishedToken());
        EXPECT_EQ(1, activator.calls);
        EXPECT_EQ(first.GetChannelName(), activator.channel);
        EXPECT_TRUE(IsFolderAt(activator.folder, m_private)) << "the private folder is given";
        EXPECT_EQ(0x1234ABCDu, activator.token);
        // A second instance publishes nothing over the first one's token.
        EXPECT_TRUE(second.PublishMainWindow(99));
    }
    // The file holds the bare token in the byte order of the machine and nothing else. On a
    // little-endian one, 0x1234ABCD is stored as CD AB 34 12.
    const std::string bytes = kdtest::ReadFile(first.GetLockPath());
    ASSERT_EQ(4u, bytes.size());
    std::uint32_t stored;
    std::memcpy(&stored, bytes.data(), 4);
    EXPECT_EQ(0x1234ABCDu, stored);

    // A different name has a lock of its own, so this guard is first while the other lock is still
    // held. It also shows that a guard can be built without an activator.
    GT::CSingleInstance other("Another", nullptr);
    EXPECT_TRUE(other.IsFirstInstance());
}

// The inner scope destroys the first guard before the next is built. If the destructor released
// the lock, the second guard would become first and a program could be started twice.
TEST_F(SingleInstance, LockOutlivesTheGuardObjectOfTheFirstInstance) {
    {
        GT::CSingleInstance first("Outlive");
        ASSERT_TRUE(first.IsFirstInstance());
    }
    GT::CSingleInstance again("Outlive");
    EXPECT_FALSE(again.IsFirstInstance());
}

TEST_F(SingleInstance, ANewFirstInstanceForgetsADeadInstancesToken) {
    fs::create_directory(m_private);
    fs::permissions(m_private, fs::perms::owner_all);
    // Four nonzero bytes make a complete token, and no process holds the lock. Unless the new
    // first instance clears them, the second guard reads a nonzero value, 0x04030201 on a
    // little-endian machine.
    kdtest::WriteFile(m_private / "InstanceManagerStale.lock", "\x01\x02\x03\x04");
    GT::CSingleInstance first("Stale");
    ASSERT_TRUE(first.IsFirstInstance());
    GT::CSingleInstance second("Stale");
    EXPECT_EQ(0u, second.GetPublishedToken());
}

TEST_F(SingleInstance, HelperProgramStartedTwiceThenAfterSigkill) {
    const std::string helper = KD_INSTANCE_HELPER;
    // The token is passed in decimal; 305419896 is 0x12345678.
    instance_spawn::CChild holder = instance_spawn::Start(helper, {"Proc", "hold", "305419896"});
    ASSERT_GT(holder.pid, 0);
    EXPECT_EQ("first", instance_spawn::ReadLine(holder));
    // Waiting for this line orders the two processes. Without it, the next run could come between
    // locking and publishing and see no token yet.
    EXPECT_EQ("published", instance_spawn::ReadLine(holder));

    std::string line;
    EXPECT_EQ(instance_spawn::kSecond, instance_spawn::Run(helper, {"Proc"}, &line));
    EXPECT_EQ("second 305419896", line);
    // Repeated because a second instance that ends must disturb neither the holder's lock nor its
    // token.
    EXPECT_EQ(instance_spawn::kSecond, instance_spawn::Run(helper, {"Proc"}, &line));

    // This process is not the holder: its own guard sees the other process.
    {
        GT::CSingleInstance inProcess("Proc");
        EXPECT_FALSE(inProcess.IsFirstInstance());
        EXPECT_EQ(305419896u, inProcess.GetPublishedToken());
    }

    // SIGKILL gives the holder no chance to clean up, so the lock has to go away with the process
    // itself. The result is the negated signal number, and the next run may be first only after
    // this has succeeded.
    ASSERT_EQ(-SIGKILL, instance_spawn::Kill(holder));
    EXPECT_EQ(instance_spawn::kFirst, instance_spawn::Run(helper, {"Proc"}, &line));
    EXPECT_EQ("first", line);
    // An instance that ended normally frees the lock too.
    EXPECT_EQ(instance_spawn::kFirst, instance_spawn::Run(helper, {"Proc"}));
}

// What the guard's error says: the reason and the path it concerns.
struct CRefusal {
    GT::CInstanceGuardError::EReason reason = GT::CInstanceGuardError::REASON_SYSTEM;
    std::string path;
    // Starts at a value that is not 0, so a check for "no system error" cannot pass merely because
    // nothing was recorded.
    int systemError = -1;
    bool thrown = false;
};

// Builds a guard only to see whether the constructor refuses. When it does not, the record keeps
// its defaults, so callers test `thrown` before they look at the reason. Exceptions of other types
// pass through and fail the test.
CRefusal Refusal(const std::string& name) {
    CRefusal refusal;
    try {
        GT::CSingleInstance guard(name);
    } catch (const GT::CInstanceGuardError& error) {
        refusal = {error.GetReason(), error.GetPath(), error.GetSystemError(), true};
    }
    return refusal;
}

TEST_F(SingleInstance, AnotherUsersLockFileIsRefusedAndLeftUntouched) {
    fs::create_directory(m_private);
    fs::permissions(m_private, fs::perms::owner_all);
    const fs::path lock = m_private / "InstanceManagerForeign.lock";
    kdtest::WriteFile(lock, "abcd");
    if (!GiveAway(lock))
        GTEST_SKIP() << "needs the right to give a file to another user";
    // Taken after the change of owner, so the comparison covers only what the guard does.
    struct stat before {};
    ASSERT_EQ(0, stat(lock.c_str(), &before));

    const CRefusal refusal = Refusal("Foreign");
    ASSERT_TRUE(refusal.thrown);
    EXPECT_EQ(GT::CInstanceGuardError::REASON_OTHER_USER, refusal.reason);
    EXPECT_EQ(lock.string(), refusal.path);

    struct stat after {};
    ASSERT_EQ(0, stat(lock.c_str(), &after));
    EXPECT_EQ(kOtherUser, after.st_uid);
    // The three kinds of check complement each other: the inode shows a replaced file, the
    // modification time a rewrite with the same bytes, and the content a changed one.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ("abcd", kdtest::ReadFile(lock));
}

TEST_F(SingleInstance, LockThatIsNotAPlainFileIsRefused) {
    fs::create_directory(m_private);
    fs::permissions(m_private, fs::perms::owner_all);
    const fs::path target = m_root / "target";
    kdtest::WriteFile(target, "keep");
    // The target is an ordinary file of the same user, so the link is the only ground for refusal.
    // Following it could overwrite "keep", which is checked at the end.
    fs::create_symlink(target, m_private / "InstanceManagerLink.lock");
    // Opening a FIFO for reading or writing alone can block until the other end is opened, so a
    // guard that is careless here could hang instead of failing.
    ASSERT_EQ(0, mkfifo((m_private / "InstanceManagerPipe.lock").c_str(), 0600));
    fs::create_directory(m_private / "InstanceManagerFolder.lock");

    using E = GT::CInstanceGuardError;
    const struct {
        const char* name;
        E::EReason reason;
    } cases[] = {
        {"Link", E::REASON_LINK},
        {"Pipe", E::REASON_NOT_PLAIN_FILE},
        {"Folder", E::REASON_NOT_PLAIN_FILE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CRefusal refusal = Refusal(c.name);
        ASSERT_TRUE(refusal.thrown);
        EXPECT_EQ(c.reason, refusal.reason);
        EXPECT_EQ((m_private / ("InstanceManager" + std::string(c.name) + ".lock")).string(),
                  refusal.path);
        // These refusals come from the kind of entry found, not from a failed system call, so no
        // error number goes with them.
        EXPECT_EQ(0, refusal.systemError);
    }
    EXPECT_EQ("keep", kdtest::ReadFile(target));
    EXPECT_TRUE(fs::is_symlink(m_private / "InstanceManagerLink.lock"));
}

// The same path is in turn a foreign folder, a link and a plain file. Each stage removes the
// previous entry first, and each uses another guard name.
TEST_F(SingleInstance, PrivateFolderOfAnotherUserOrASymlinkIsRefused) {
    fs::create_directory(m_private);
    if (!GiveAway(m_private))
        GTEST_SKIP() << "needs the right to give a folder to another user";
    CRefusal refusal = Refusal("Owner");
    ASSERT_TRUE(refusal.thrown);
    EXPECT_EQ(GT::CInstanceGuardError::REASON_OTHER_USER, refusal.reason);
    EXPECT_EQ(m_private.string(), refusal.path);
    // A process allowed to give folders away may well be able to write into this one, so the
    // missing lock file shows that the owner is checked before anything is created.
    EXPECT_FALSE(fs::exists(m_private / "InstanceManagerOwner.lock"));

    fs::remove(m_private);
    const fs::path elsewhere = m_root / "elsewhere";
    fs::create_directory(elsewhere);
    // The link leads to a folder of the same user, so ownership cannot be the reason for the
    // refusal.
    fs::create_directory_symlink(elsewhere, m_private);
    refusal = Refusal("Symlink");
    ASSERT_TRUE(refusal.thrown);
    EXPECT_EQ(GT::CInstanceGuardError::REASON_LINK, refusal.reason);
    EXPECT_EQ(m_private.string(), refusal.path);
    EXPECT_TRUE(fs::is_empty(elsewhere));

    // Names taken by a file, here or in place of TMPDIR itself.
    fs::remove(m_private);
    kdtest::WriteFile(m_private, "x");
    refusal = Refusal("File");
    ASSERT_TRUE(refusal.thrown);
    EXPECT_EQ(GT::CInstanceGuardError::REASON_NOT_FOLDER, refusal.reason);
    EXPECT_EQ(m_private.string(), refusal.path);
    const fs::path file = m_root / "file";
    kdtest::WriteFile(file, "x");
    // The private folder would now lie below a plain file, so the system itself rejects the path
    // with ENOTDIR. The error names the folder that could not be made, not TMPDIR.
    setenv("TMPDIR", file.c_str(), 1);
    refusal = Refusal("Tmpdir");
    ASSERT_TRUE(refusal.thrown);
    EXPECT_EQ(GT::CInstanceGuardError::REASON_SYSTEM, refusal.reason);
    EXPECT_EQ((file / ("kd770mx-" + std::to_string(geteuid()))).string(), refusal.path);
    EXPECT_EQ(ENOTDIR, refusal.systemError);
}

TEST_F(SingleInstance, OwnPrivateFolderIsMadePrivate) {
    fs::create_directory(m_private);
    // The mode is set separately because the umask would take bits away at creation. The guard
    // must tighten its own folder from 0777 to 0700, where it refuses one of another user.
    fs::permissions(m_private, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
    GT::CSingleInstance guard("Private");
    EXPECT_TRUE(guard.IsFirstInstance());
    EXPECT_EQ(fs::perms::owner_all, fs::status(m_private).permissions() & fs::perms::all);
}

// XDG_RUNTIME_DIR is set in a desktop session and not under su or cron: the
// lock must not move with it, or a start without it would be first as well.
TEST_F(SingleInstance, TheLockIsInThePrivateFolderWhateverXdgRuntimeDirNames) {
    const fs::path runtime = m_root / "runtime";
    const fs::path open = m_root / "open";
    const fs::path foreign = m_root / "foreign";
    for (const fs::path& folder : {runtime, open, foreign})
        fs::create_directory(folder);
    fs::permissions(runtime, fs::perms::owner_all);
    fs::permissions(foreign, fs::perms::owner_all);
    fs::permissions(open, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    // If the change of owner fails, this is one more private folder of the same user. The
    // expectations are the same either way, so the test need not be skipped.
    static_cast<void>(GiveAway(foreign));  // where that is allowed
    const struct {
        const char* name;
        std::optional<std::string> runtime;
    } cases[] = {
        {"Unset", std::nullopt},
        {"Private", runtime.string()},
        {"Open", open.string()},
        {"Foreign", foreign.string()},
        {"Relative", std::string("relative/path")},
        {"Empty", std::string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Restore("XDG_RUNTIME_DIR", c.runtime);
        // A lock stays held by this process after its guard is gone, so each case takes its own
        // name. That also ties a lock file found in a wrong folder to one case.
        GT::CSingleInstance guard(c.name);
        const std::string base = std::string("InstanceManager") + c.name;
        EXPECT_EQ((m_private / (base + ".lock")).string(), guard.GetLockPath());
        EXPECT_EQ((m_private / (base + ".socket")).string(), guard.GetChannelPath());
        for (const fs::path& folder : {runtime, open, foreign})
            EXPECT_FALSE(fs::exists(folder / (base + ".lock"))) << folder;
    }
}

TEST_F(SingleInstance, AProgramStartedWithOrWithoutXdgRuntimeDirFindsTheRunningOne) {
    const std::string helper = KD_INSTANCE_HELPER;
    const fs::path runtime = m_root / "runtime";
    const fs::path other = m_root / "other-runtime";
    for (const fs::path& folder : {runtime, other}) {
        fs::create_directory(folder);
        fs::permissions(folder, fs::perms::owner_all);
    }
    const struct {
        const char* name;
        std::optional<std::string> holder;
        std::optional<std::string> second;
    } cases[] = {
        {"running one without, second with", std::nullopt, runtime.string()},
        {"running one with, second without", runtime.string(), std::nullopt},
        {"each with another runtime folder", runtime.string(), other.string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The child takes over the environment when it starts. Changing the variable again after
        // the holder is running therefore affects only the second program.
        Restore("XDG_RUNTIME_DIR", c.holder);
        instance_spawn::CChild holder = instance_spawn::Start(helper, {"Xdg", "hold", "4242"});
        ASSERT_GT(holder.pid, 0);
        EXPECT_EQ("first", instance_spawn::ReadLine(holder));
        EXPECT_EQ("published", instance_spawn::ReadLine(holder));
        Restore("XDG_RUNTIME_DIR", c.second);
        std::string line;
        EXPECT_EQ(instance_spawn::kSecond, instance_spawn::Run(helper, {"Xdg"}, &line));
        EXPECT_EQ("second 4242", line);
        // All cases use the same instance name, so the holder has to be gone before the next case
        // can expect "first".
        EXPECT_EQ(-SIGKILL, instance_spawn::Kill(holder));
    }
}

TEST_F(SingleInstance, EmptyNameUsesTheProgramNameAndSlashesStayInTheFolder) {
    // The expected name contains the name of the test program, so renaming that program means
    // changing the line below.
    GT::CSingleInstance unnamed("");
    EXPECT_EQ((m_private / "InstanceManagertoolkit_instance_test.lock").string(),
              unnamed.GetLockPath());
    GT::CSingleInstance slashed("../escape");
    // The slash becomes an underscore while the dots stay: "../escape" turns into ".._escape", a
    // single file name that cannot lead out of the folder.
    EXPECT_EQ((m_private / "InstanceManager.._escape.lock").string(), slashed.GetLockPath());
    EXPECT_TRUE(fs::exists(slashed.GetLockPath()));
}

// Each process works in a folder of its own inside the private folder, which
// it locks while it runs and removes when it ends normally.
TEST_F(SingleInstance, EachProcessHasItsOwnLockedWorkingFolderGoneAtANormalEnd) {
    const std::string helper = KD_INSTANCE_HELPER;
    instance_spawn::CChild first = instance_spawn::Start(helper, {"--temporary-folder", "hold"});
    instance_spawn::CChild second = instance_spawn::Start(helper, {"--temporary-folder", "hold"});
    // Each helper prints its folder and keeps running, so reading the lines also waits until both
    // folders exist. The third entry is the folder of the test process itself.
    const std::string folders[] = {instance_spawn::ReadLine(first),
                                   instance_spawn::ReadLine(second), GT::GetTemporaryDirectory()};
    for (const std::string& folder : folders) {
        EXPECT_EQ(m_private.string(), GT::ParentFolder(folder));
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
    }
    EXPECT_NE(folders[0], folders[1]);
    EXPECT_NE(folders[0], folders[2]);
    EXPECT_NE(folders[1], folders[2]);
    // A running process's folder cannot be locked by another.
    for (const std::string& folder : folders) {
        // Every open call gives a separate open file description, and flock locks conflict between
        // those even within one process. That is why the check also works for this process's own
        // folder.
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << folder;
        EXPECT_NE(0, flock(fd, LOCK_EX | LOCK_NB)) << folder;
        ::close(fd);
    }
    EXPECT_EQ(-SIGKILL, instance_spawn::Kill(first));
    EXPECT_EQ(-SIGKILL, instance_spawn::Kill(second));

    std::string ended;
    // Without "hold" the helper prints its folder and ends by itself, the normal end that the
    // killed ones above did not have.
    EXPECT_EQ(0, instance_spawn::Run(helper, {"--temporary-folder"}, &ended));
    EXPECT_EQ(m_private.string(), GT::ParentFolder(ended));
    EXPECT_FALSE(fs::exists(ended)) << "a process that ended normally left its folder";
}

TEST_F(SingleInstance, AStartRemovesTheFoldersOfEndedProcessesAndNothingElse) {
    const std::string helper = KD_INSTANCE_HELPER;
    instance_spawn::CChild killed = instance_spawn::Start(helper, {"--temporary-folder", "hold"});
    const fs::path dead = instance_spawn::ReadLine(killed);
    // Copied before the kill, so the file name below does not depend on what Kill leaves in the
    // record.
    const pid_t deadPid = killed.pid;
    ASSERT_EQ(-SIGKILL, instance_spawn::Kill(killed));
    // The folder must have survived the kill, or its absence after the cleanup would prove
    // nothing.
    ASSERT_TRUE(fs::is_directory(dead)) << dead;
    // What a killed import and a killed Convert All leave, and a link out.
    const std::string staged = "___KD_TEMPORARY_SAMPLE_INFORMATION_FILE___.kd-save-";
    kdtest::WriteFile(dead / (staged + std::to_string(deadPid)), "half");
    fs::create_directories(dead / "___TARVIK_KD_TEMPORARY_DIRECTORY___/kd770mx/TARVIK");
    kdtest::WriteFile(dead / "___TARVIK_KD_TEMPORARY_DIRECTORY___/waves/A1.wav", "wave");
    const fs::path outside = m_root / "outside";
    fs::create_directory(outside);
    kdtest::WriteFile(outside / "keep", "keep");
    // A recursive removal has to delete this link as an entry. Following it would empty the
    // outside folder, which the "keep" file would show.
    fs::create_directory_symlink(outside, dead / "link");

    instance_spawn::CChild live = instance_spawn::Start(helper, {"--temporary-folder", "hold"});
    const fs::path running = instance_spawn::ReadLine(live);
    kdtest::WriteFile(running / (staged + std::to_string(live.pid)), "in use");
    const fs::path own = GT::GetTemporaryDirectory();
    kdtest::WriteFile(own / "mine", "in use");

    // Entries that are no process's folder, whatever their names say.
    const struct {
        const char* name;
        const char* kind;  // "file", "folder" or "link" (to the outside folder)
    } unrelated[] = {
        {"proc-ABC123x", "folder"}, {"proc-AB_123", "folder"},
        {"proc-", "folder"},        {"proc-notes", "file"},
        {"proc-XyZ789", "file"},    {"proc-LiNk42", "link"},
        {"other", "folder"},        {"InstanceManagerKept.lock", "file"},
        {"old.kd-save-1", "file"},  {"___KD_TEMPORARY_SAMPLE_FILE___", "file"},
    };
    for (const auto& u : unrelated) {
        const fs::path path = m_private / u.name;
        if (std::string(u.kind) == "folder") {
            fs::create_directory(path);
            kdtest::WriteFile(path / "inside", "kept");
        } else if (std::string(u.kind) == "file") {
            kdtest::WriteFile(path, "kept");
        } else {
            fs::create_directory_symlink(outside, path);
        }
    }

    // At this moment a dead process's folder, a live one's, this process's own and the unrelated
    // entries lie side by side, and only the first may go.
    GT::RemoveEndedProcessFolders();

    EXPECT_FALSE(fs::exists(fs::symlink_status(dead))) << "the killed process's folder stayed";
    EXPECT_EQ("keep", kdtest::ReadFile(outside / "keep")) << "a link was followed";
    EXPECT_EQ("in use", kdtest::ReadFile(running / (staged + std::to_string(live.pid))));
    EXPECT_EQ("in use", kdtest::ReadFile(own / "mine"));
    for (const auto& u : unrelated) {
        const fs::path path = m_private / u.name;
        // symlink_status looks at the entry itself, so the link counts as present by its own
        // existence and not by that of its target.
        EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << u.name;
        if (std::string(u.kind) == "folder") {
            EXPECT_EQ("kept", kdtest::ReadFile(path / "inside")) << u.name;
        }
    }
    EXPECT_EQ(-SIGKILL, instance_spawn::Kill(live));
    // Now the other one has ended too; this process's folder still stays.
    GT::RemoveEndedProcessFolders();
    // The folder that survived the first call goes now that its process has ended. Its name is
    // unchanged, so being in use is what had protected it.
    EXPECT_FALSE(fs::exists(running));
    EXPECT_TRUE(fs::exists(own / "mine"));
}

// Publishing the window token is the one step of the guard that writes after
// start-up: it must say when the write did not happen, and the guard's
// destructor must never throw.
static_assert(std::is_nothrow_destructible<GT::CSingleInstance>::value,
              "the guard's destructor never throws");

using kdtest::CScopedEnv;

// Writes into a new file until the file system has no block left.
void FillUp(const std::string& path) {
    // A failed assertion here only leaves this helper; the calling test goes on.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::vector<char> chunk(4096, 'x');
    // A partial write continues the loop, so the last free bytes are used too. It stops at the
    // first call that writes nothing or fails.
    while (::write(fd, chunk.data(), chunk.size()) > 0) {
    }
    // Saved at once because close may change errno.
    const int error = errno;
    ::close(fd);
    EXPECT_EQ(ENOSPC, error);
}

TEST(InstancePublish, AFullFileSystemMakesPublishingFailAndLeavesNoToken) {
    kdtest::CTempDir dir;
    kdtest::CScopedTmpfs tmp(dir / "tmp", 256 * 1024);
    KD_REQUIRE_TMPFS(tmp);
    // The scoped objects are destroyed in reverse order, so both variables are restored before the
    // tmpfs they refer to is given up.
    CScopedEnv tmpdir("TMPDIR", tmp.Path().c_str());
    CScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);

    GT::CSingleInstance first("QaFull");
    ASSERT_TRUE(first.IsFirstInstance());
    // Searching backwards from position 0 tests for a prefix. If the lock lay outside the small
    // file system, filling it would have no effect on publishing.
    ASSERT_EQ(0, first.GetLockPath().rfind(tmp.Path(), 0)) << first.GetLockPath();

    // The guard is built before this, while there is room for its folder and lock file. Only the
    // write of the token is left to fail.
    FillUp(tmp.Path() + "/filler");
    EXPECT_FALSE(first.PublishMainWindow(0xCAFEF00Du));
    {
        GT::CSingleInstance second("QaFull");
        EXPECT_FALSE(second.IsFirstInstance());
        // The failed publication costs neither the lock nor a clean reading: the next instance is
        // still second and finds no token instead of part of one.
        EXPECT_EQ(0u, second.GetPublishedToken());
    }

    // Once there is room again, publishing works and the next start sees it.
    ASSERT_EQ(0, ::unlink((tmp.Path() + "/filler").c_str()));
    // The same guard object is used again, so a failed attempt must not keep it from publishing
    // later.
    EXPECT_TRUE(first.PublishMainWindow(0xCAFEF00Du));
    GT::CSingleInstance third("QaFull");
    EXPECT_FALSE(third.IsFirstInstance());
    EXPECT_EQ(0xCAFEF00Du, third.GetPublishedToken());
}

}  // namespace
