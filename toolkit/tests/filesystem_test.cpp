/*
 * Checks the file helpers against real temporary folders, and against system calls that are
 * replaced to fail or to record. A test builds files, links or a small mounted tmpfs, runs one
 * helper, then inspects both its result and what is left on disk, because a failed operation must
 * not damage existing data or leave partial files. Replacements derive from the real POSIX calls
 * and are installed by a scoped object, which must not outlive the replacement it refers to. Tests
 * that need a mount are skipped where mounting is not permitted.
 */
#include "toolkit/FileSystem.h"
#include "toolkit/Bitmap.h"
#include "toolkit/InstanceGuard.h"
#include "toolkit/Path.h"
#include "toolkit/Profile.h"
#include "toolkit/Seams.h"

#include "filesystem_support.h"
#include "toolkit/tests/support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

using kdtest::CFaultyCalls;
using kdtest::CRecordingProgress;
using kdtest::CScopedTmpfs;
using kdtest::CTempDir;
using kdtest::Exists;
using kdtest::PatternBytes;
using kdtest::ReadFile;
using kdtest::WriteFile;

namespace {

// Uses lstat, so a symbolic link is reported by its own mode and not its target's. The mask
// removes the file type bits and keeps permissions with set-id and sticky bits. The zeroed
// structure makes a missing path yield 0.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

}  // namespace

// --- copy with progress -----------------------------------------------------

TEST(CopyFileWithProgress, TenMegabytesReportsAWholeRunOfPositionsAndCopiesEveryByte) {
    CTempDir dir;
    // Ten million bytes is a little over nine and a half chunks of 1 MiB, so the copy ends on a
    // partial tenth chunk and the final position cannot come from whole chunks alone.
    const std::string bytes = PatternBytes(10 * 1000 * 1000);
    WriteFile(dir / "src", bytes);
    CRecordingProgress progress;
    ASSERT_TRUE(GT::CopyFileWithProgress(dir / "src", dir / "dst", &progress));

    // Asserted before indexing, since the next lines would read past the end of a shorter list.
    // The range is set before the first position, and positions count in thousandths of the file
    // whatever its size.
    ASSERT_GE(progress.m_calls.size(), 3u);
    EXPECT_EQ(progress.m_calls[0], "SetRange(1000)");
    EXPECT_EQ(progress.m_calls[1], "SetPos(0)");
    EXPECT_TRUE(std::is_sorted(progress.m_positions.begin(), progress.m_positions.end()));
    EXPECT_EQ(progress.m_positions.back(), 1000);
    EXPECT_GE(progress.m_positions.size(), 10u);  // one report per 1 MiB chunk
    EXPECT_GE(progress.m_cancelQueries, 10);
    // Compared inside EXPECT_TRUE so that a failure does not print ten megabytes of binary data.
    EXPECT_TRUE(ReadFile(dir / "dst") == bytes);
}

TEST(CopyFileWithProgress, CancelledCopyFailsAndLeavesNoDestination) {
    // A 5 MiB file advances by 200 for each 1 MiB chunk, so a threshold of 300 is first met at
    // position 400, with data already written. In the last case all bytes have been copied when
    // cancellation is noticed, and the copy must still fail and remove the destination.
    struct Case {
        std::size_t size;
        int cancelAt;
    } cases[] = {
        {10, 0},                 // cancelled before the first byte
        {5 * 1024 * 1024, 300},  // cancelled midway
        {3 * 1024 * 1024, 1000}  // cancelled on the very last report
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cancelAt);
        CTempDir dir;
        WriteFile(dir / "src", PatternBytes(c.size));
        CRecordingProgress progress(c.cancelAt);
        EXPECT_FALSE(GT::CopyFileWithProgress(dir / "src", dir / "dst", &progress));
        EXPECT_FALSE(Exists(dir / "dst"));
        // The range and the zero position are reported even when cancellation is already pending,
        // so the progress display is initialised in each case.
        EXPECT_EQ(progress.m_calls.at(0), "SetRange(1000)");
        EXPECT_EQ(progress.m_calls.at(1), "SetPos(0)");
        EXPECT_EQ(ReadFile(dir / "src").size(), c.size);
    }
}

TEST(CopyFileWithProgress, EmptyFileReportsFullProgress) {
    CTempDir dir;
    WriteFile(dir / "src", "");
    CRecordingProgress progress;
    ASSERT_TRUE(GT::CopyFileWithProgress(dir / "src", dir / "dst", &progress));
    // With no bytes there is no chunk to report and no size to divide by, so completion has to be
    // reported separately for the display to reach its end.
    EXPECT_EQ(progress.m_positions, (std::vector<int>{0, 1000}));
    EXPECT_TRUE(Exists(dir / "dst"));
    EXPECT_EQ(ReadFile(dir / "dst"), "");
}

TEST(CopyFileWithProgress, OverwritesALongerDestinationAndWorksWithoutProgress) {
    CTempDir dir;
    WriteFile(dir / "src", "short");
    // The destination starts far longer than the five-byte source, so a copy that did not truncate
    // it would leave old bytes after the new ones.
    WriteFile(dir / "dst", PatternBytes(5000));
    EXPECT_TRUE(GT::CopyFileWithProgress(dir / "src", dir / "dst", nullptr));
    EXPECT_EQ(ReadFile(dir / "dst"), "short");
}

TEST(CopyFileWithProgress, FullFileSystemFailsAndLeavesNoPartialFile) {
    CTempDir dir;
    // Declared after dir, so it is destroyed first and the file system is unmounted before the
    // folder that holds its mount point goes away.
    CScopedTmpfs small(dir / "card", 1024 * 1024);
    KD_REQUIRE_TMPFS(small);
    WriteFile(dir / "src", PatternBytes(3 * 1024 * 1024));
    CRecordingProgress progress;
    EXPECT_FALSE(GT::CopyFileWithProgress(dir / "src", small.Path() + "/dst", &progress));
    EXPECT_FALSE(Exists(small.Path() + "/dst"));
    struct statvfs vfs {};
    ASSERT_EQ(::statvfs(small.Path().c_str(), &vfs), 0);
    // Comparing free with total blocks catches more than a missing name does: a file that is
    // unlinked but still held open has no directory entry and yet occupies space.
    EXPECT_EQ(vfs.f_bfree, vfs.f_blocks);  // nothing left behind
}

TEST(CopyFileWithProgress, InjectedFaultsFailTheCopyAndRemoveTheDestination) {
    // The source is 17 bytes longer than 4 MiB and so needs five chunks, which makes the third
    // write fail in mid-copy. In the sync case every write succeeds, yet the copy must fail
    // because the data is not known to have reached the disk.
    struct Case {
        const char* name;
        int writesLeft;
        bool failFsync;
    } cases[] = {
        {"no space at the first write", 0, false},
        {"no space after two chunks", 2, false},
        {"sync fails", -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir dir;
        WriteFile(dir / "src", PatternBytes(4 * 1024 * 1024 + 17));
        CFaultyCalls faults;
        faults.m_writesLeft = c.writesLeft;
        faults.m_failFsync = c.failFsync;
        CRecordingProgress progress;
        {
            // The faults are confined to this block, so the checks after it run with the previous
            // system calls restored.
            GT::CScopedSystemCalls use(faults);
            EXPECT_FALSE(GT::CopyFileWithProgress(dir / "src", dir / "dst", &progress));
        }
        EXPECT_FALSE(Exists(dir / "dst"));
        EXPECT_TRUE(std::is_sorted(progress.m_positions.begin(), progress.m_positions.end()));
    }
}

TEST(CopyFileWithProgress, RefusesSourcesThatAreNotRegularFilesAndCopiesOntoItself) {
    CTempDir dir;
    WriteFile(dir / "file", "keep me");
    // Opening a FIFO for reading normally blocks until a writer appears, and no writer ever comes
    // here. The copy therefore has to refuse it without waiting.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    ::mkdir((dir / "folder").c_str(), 0700);
    ASSERT_EQ(::symlink((dir / "file").c_str(), (dir / "link").c_str()), 0);

    EXPECT_FALSE(GT::CopyFileWithProgress(dir / "fifo", dir / "a", nullptr));  // must not hang
    EXPECT_FALSE(GT::CopyFileWithProgress(dir / "folder", dir / "b", nullptr));
    EXPECT_FALSE(GT::CopyFileWithProgress(dir / "missing", dir / "c", nullptr));
    EXPECT_FALSE(Exists(dir / "a") || Exists(dir / "b") || Exists(dir / "c"));

    // Onto itself, directly or through a link: refused, the data survives.
    EXPECT_FALSE(GT::CopyFileWithProgress(dir / "file", dir / "file", nullptr));
    // The link and the file have different names but are the same file. Comparing path text would
    // miss this, and truncating the destination would destroy the source before a byte was read.
    EXPECT_FALSE(GT::CopyFileTo(dir / "link", dir / "file", false));
    EXPECT_EQ(ReadFile(dir / "file"), "keep me");
}

TEST(CopyFileTo, KeepsTheSourcesPermissionsUnlessAskedToMakeTheCopyWritable) {
    CTempDir dir;
    WriteFile(dir / "src", "data");
    ::chmod((dir / "src").c_str(), 0444);
    ASSERT_TRUE(GT::CopyFileTo(dir / "src", dir / "plain", false));
    // Checks just the owner's write bit, which the copy must not gain when the last argument is
    // false.
    EXPECT_EQ(ModeOf(dir / "plain") & 0200, 0u);
    ASSERT_TRUE(GT::CopyFileTo(dir / "src", dir / "writable", true));
    // The source mode 0444 plus the owner's write bit 0200 gives 0644. Group and others keep read
    // access and gain nothing.
    EXPECT_EQ(ModeOf(dir / "writable") & 0777, 0644u);
    EXPECT_EQ(ReadFile(dir / "writable"), "data");
}

// --- rename and replace -----------------------------------------------------

TEST(RenameFile, FailsOntoAnExistingFileAndLeavesBoth) {
    CTempDir dir;
    WriteFile(dir / "a", "A");
    WriteFile(dir / "b", "B");
    // Plain POSIX rename silently replaces an existing target, so the refusal depends on a request
    // that excludes replacement. Both contents are checked to show that neither file was touched.
    EXPECT_FALSE(GT::RenameFile(dir / "a", dir / "b"));
    EXPECT_EQ(ReadFile(dir / "a"), "A");
    EXPECT_EQ(ReadFile(dir / "b"), "B");

    EXPECT_TRUE(GT::RenameFile(dir / "a", dir / "c"));
    EXPECT_FALSE(Exists(dir / "a"));
    EXPECT_EQ(ReadFile(dir / "c"), "A");
    EXPECT_FALSE(GT::RenameFile(dir / "missing", dir / "d"));
}

TEST(RenameFile, WithoutNoReplaceSupportStillNeverReplaces) {
    // File systems without RENAME_NOREPLACE take the link-and-unlink road.
    struct CNoExclusiveRename : GT::CPosixSystemCalls {
        // Imitates an exclusive rename by hand. Creating a hard link fails if the target name
        // exists, so there is no gap between a check and the move in which another file could be
        // overwritten. The old name is removed once the new one is in place; if the link fails,
        // the source stays as it was.
        int Rename(const std::string& from, const std::string& to, bool noReplace) override {
            if (!noReplace)
                return GT::CPosixSystemCalls::Rename(from, to, false);
            if (::link(from.c_str(), to.c_str()) != 0)
                return -1;
            return ::unlink(from.c_str());
        }
    } calls;
    CTempDir dir;
    WriteFile(dir / "a", "A");
    WriteFile(dir / "b", "B");
    // Stays installed until the test ends, so both the refused and the successful rename take the
    // replacement path. The object it refers to is declared earlier and therefore outlives it.
    GT::CScopedSystemCalls use(calls);
    EXPECT_FALSE(GT::RenameFile(dir / "a", dir / "b"));
    EXPECT_EQ(ReadFile(dir / "b"), "B");
    EXPECT_TRUE(GT::RenameFile(dir / "a", dir / "c"));
    EXPECT_EQ(ReadFile(dir / "c"), "A");
}

TEST(RenameFile, MovesAcrossFileSystemsButNeverOntoAnExistingFile) {
    CTempDir dir;
    // A rename cannot cross file systems, so moving to this mount requires copying the data and
    // then removing the source. The rule against replacing must hold on that path too.
    CScopedTmpfs other(dir / "other", 4 * 1024 * 1024);
    KD_REQUIRE_TMPFS(other);
    const std::string bytes = PatternBytes(100000);
    WriteFile(dir / "a", bytes);
    WriteFile(other.Path() + "/taken", "T");
    EXPECT_FALSE(GT::RenameFile(dir / "a", other.Path() + "/taken"));
    EXPECT_EQ(ReadFile(other.Path() + "/taken"), "T");
    // A refused move must leave the source in place, or the only copy of the data would be lost.
    EXPECT_TRUE(Exists(dir / "a"));

    EXPECT_TRUE(GT::RenameFile(dir / "a", other.Path() + "/moved"));
    EXPECT_FALSE(Exists(dir / "a"));
    EXPECT_TRUE(ReadFile(other.Path() + "/moved") == bytes);
}

TEST(ReplaceExistingFile, RenamesWhenTheTargetIsMissingAndReplacesItOtherwise) {
    CTempDir dir;
    WriteFile(dir / "new", "fresh");
    // With no target present the call acts as a plain rename, so callers need not test for the
    // target first.
    ASSERT_TRUE(GT::ReplaceExistingFile(dir / "new", dir / "target"));
    EXPECT_FALSE(Exists(dir / "new"));
    EXPECT_EQ(ReadFile(dir / "target"), "fresh");

    WriteFile(dir / "newer", "fresher");
    ASSERT_TRUE(GT::ReplaceExistingFile(dir / "newer", dir / "target"));
    EXPECT_FALSE(Exists(dir / "newer"));
    EXPECT_EQ(ReadFile(dir / "target"), "fresher");

    // A missing source must be detected before the target is disturbed, which is why the old
    // content is checked afterwards.
    EXPECT_FALSE(GT::ReplaceExistingFile(dir / "missing", dir / "target"));
    EXPECT_EQ(ReadFile(dir / "target"), "fresher");
}

TEST(ReplaceExistingFile, AcrossFileSystemsAndWithAFailingRename) {
    CTempDir dir;
    CScopedTmpfs other(dir / "other", 4 * 1024 * 1024);
    KD_REQUIRE_TMPFS(other);
    WriteFile(dir / "new", "replacement");
    WriteFile(other.Path() + "/target", "old");
    ASSERT_TRUE(GT::ReplaceExistingFile(dir / "new", other.Path() + "/target"));
    EXPECT_FALSE(Exists(dir / "new"));
    EXPECT_EQ(ReadFile(other.Path() + "/target"), "replacement");
    // The target is the sole entry expected on the mount. A replacement across file systems first
    // needs the new data on the target's side, and any temporary file used for that must be gone
    // by the end.
    EXPECT_EQ(kdtest::Snapshot(other.Path()).size(), 1u);  // no staging file left

    WriteFile(dir / "new", "second");
    CFaultyCalls faults;
    // The rename fails after the first replacement has succeeded for real. The target must keep
    // its earlier content and the source must survive, so the caller can try again without loss.
    faults.m_failRename = true;
    GT::CScopedSystemCalls use(faults);
    EXPECT_FALSE(GT::ReplaceExistingFile(dir / "new", other.Path() + "/target"));
    EXPECT_EQ(ReadFile(other.Path() + "/target"), "replacement");
    EXPECT_EQ(ReadFile(dir / "new"), "second");
}

// --- queries ------------------------------------------------------------------

TEST(FileQueries, AnswerForEveryKindOfEntry) {
    CTempDir dir;
    WriteFile(dir / "file", "12345");
    WriteFile(dir / "readonly", "x");
    ::chmod((dir / "readonly").c_str(), 0444);
    ::mkdir((dir / "folder").c_str(), 0700);
    ::symlink((dir / "folder").c_str(), (dir / "folderlink").c_str());
    ::mkfifo((dir / "fifo").c_str(), 0600);
    // Read as a C string, this path ends at the zero byte and names the existing file. The helpers
    // must look at the full length and reject it, or they would answer for a different path than
    // the one they were given.
    const std::string withNul = std::string((dir / "file").c_str()) + std::string(1, '\0') + "x";

    // A missing path counts as overwritable even when its parent is missing too, while a folder
    // and a read-only file do not. A link to a folder is followed and answers as a folder, and a
    // trailing slash changes nothing.
    struct Case {
        std::string path;
        bool file, folder, overwritable;
    } cases[] = {
        {dir / "file", true, false, true},
        {dir / "readonly", true, false, false},
        {dir / "folder", false, true, false},
        {dir / "folder/", false, true, false},
        {dir / "folderlink", false, true, false},
        {dir / "missing", false, false, true},
        {dir / "missing/deeper", false, false, true},
        {withNul, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(GT::FileExists(c.path), c.file);
        EXPECT_EQ(GT::DirectoryExists(c.path), c.folder);
        EXPECT_EQ(GT::IsOverwritableFile(c.path), c.overwritable);
    }

    std::int64_t size = -1;
    EXPECT_TRUE(GT::GetFileSize(dir / "file", &size));
    EXPECT_EQ(size, 5);
    for (const char* other : {"folder", "fifo", "missing"}) {
        SCOPED_TRACE(other);
        // Reset before each call, so a size written by one failing query cannot hide behind the
        // next. Only the regular file among these entries has a size to report.
        size = -1;
        EXPECT_FALSE(GT::GetFileSize(dir / other, &size));
        EXPECT_EQ(size, -1);
    }
}

TEST(FreeSpace, IsThatOfTheFileSystemHoldingThePathsDeepestExistingFolder) {
    CTempDir dir;
    CScopedTmpfs card(dir / "card", 3 * 1024 * 1024);
    KD_REQUIRE_TMPFS(card);
    // Using up half a megabyte separates free space from total space, so returning one in place of
    // the other would be noticed.
    WriteFile(card.Path() + "/used", PatternBytes(512 * 1024));
    struct statvfs expected {};
    ASSERT_EQ(::statvfs(card.Path().c_str(), &expected), 0);
    // Widened before multiplying, since the block count and block size could overflow a narrower
    // type. f_bavail counts the blocks open to ordinary users, which can be fewer than all free
    // blocks.
    const std::uint64_t expectedFree =
        static_cast<std::uint64_t>(expected.f_bavail) * expected.f_frsize;

    std::uint64_t free = 0;
    // The lower folders do not exist, so the query has to climb to the nearest existing one. This
    // gives an answer for a destination before its folders are created.
    ASSERT_TRUE(GT::GetFreeDiskSpace(card.Path() + "/TARVIK/KD-770MX/SMPL", free));
    EXPECT_EQ(free, expectedFree);
    free = 0;
    ASSERT_TRUE(GT::GetFreeDiskSpace(card.Path(), free));
    EXPECT_EQ(free, expectedFree);

    struct statvfs root {};
    ASSERT_EQ(::statvfs("/", &root), 0);
    // Guards against a helper that climbs too far and answers for the root file system, which
    // would look plausible but describe the wrong disk.
    EXPECT_NE(free, static_cast<std::uint64_t>(root.f_bavail) * root.f_frsize);

    std::uint64_t total = 0;
    free = 0;
    // An existing file is accepted as the starting point as well as a folder. The later call with
    // two null pointers shows that either result may be left out.
    ASSERT_TRUE(GT::GetDiskSpace(card.Path() + "/used", &total, &free));
    EXPECT_EQ(total, static_cast<std::uint64_t>(expected.f_blocks) * expected.f_frsize);
    EXPECT_EQ(free, expectedFree);
    EXPECT_TRUE(GT::GetDiskSpace(card.Path(), nullptr, nullptr));
}

TEST(FreeSpace, ComesThroughTheSeamAndIsUntouchedOnFailure) {
    // Answers with fixed figures and remembers the path it was asked about. Three available blocks
    // of 4096 bytes make 12288, a result that cannot be confused with the total of ten blocks.
    struct CTinyDisk : GT::CPosixSystemCalls {
        int StatVfs(const std::string& path, struct statvfs* out) override {
            m_asked = path;
            if (m_fail) {
                errno = EIO;
                return -1;
            }
            *out = {};
            out->f_bavail = 3;
            out->f_blocks = 10;
            out->f_frsize = 4096;
            return 0;
        }
        std::string m_asked;
        bool m_fail = false;
    } disk;
    CTempDir dir;
    GT::CScopedSystemCalls use(disk);
    std::uint64_t free = 7;
    ASSERT_TRUE(GT::GetFreeDiskSpace(dir / "not/yet/there", free));
    EXPECT_EQ(free, 3u * 4096u);
    // Three levels are missing below the folder, and the recorded path shows that the query was
    // finally made on the folder itself, not on one of its parents.
    EXPECT_EQ(disk.m_asked, dir.Path());
    disk.m_fail = true;
    free = 7;
    EXPECT_FALSE(GT::GetFreeDiskSpace(dir.Path(), free));
    // The output keeps its earlier value on failure, so callers must look at the returned flag and
    // not at the number.
    EXPECT_EQ(free, 7u);
}

// A card pulled out leaves nothing at its path or a file system that answers
// as a removed one; a folder merely out of reach is not gone.
TEST(GoneFolder, IsOneNotThereOrAnsweringAsARemovedCard) {
    struct CAnswer : GT::CPosixSystemCalls {
        // Error 0 hands the call on to the real system; any other value is returned as the failure
        // of every stat, whatever the path.
        int Stat(const std::string& path, struct stat* result) override {
            if (error == 0)
                return GT::CPosixSystemCalls::Stat(path, result);
            errno = error;
            return -1;
        }
        int error = 0;
    } answer;
    CTempDir dir;
    // The folder exists throughout, so only the injected error decides the answer. Permission,
    // path and link-loop errors say nothing about the medium having left, and treating them as
    // gone would misreport a folder that is still there.
    const struct {
        int error;
        bool gone;
    } cases[] = {{0, false},  {ENOENT, true},  {ENOTCONN, true}, {ENODEV, true},
                 {EIO, true}, {EACCES, false}, {ENOTDIR, false}, {ELOOP, false}};
    GT::CScopedSystemCalls use(answer);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        answer.error = c.error;
        EXPECT_EQ(GT::IsGoneFolder(dir.Path()), c.gone);
    }
    answer.error = 0;
    EXPECT_TRUE(GT::IsGoneFolder(dir / "missing"));
    // An empty path names no folder, so it is not reported as gone although a plain stat of it
    // would fail with ENOENT.
    EXPECT_FALSE(GT::IsGoneFolder(""));
}

TEST(ListDirectory, AppendsVisibleChildrenInNameOrderWithLinksAsFiles) {
    CTempDir dir;
    ::mkdir((dir / "b-folder").c_str(), 0700);
    ::mkdir((dir / "a-folder").c_str(), 0700);
    ::mkdir((dir / ".hidden-folder").c_str(), 0700);
    WriteFile(dir / "z.wav", "");
    WriteFile(dir / "c.aif", "");
    WriteFile(dir / ".hidden", "");
    ::symlink((dir / "a-folder").c_str(), (dir / "link-to-folder").c_str());

    // The existing entry shows that results are appended and that sorting does not disturb what
    // the caller already had.
    std::vector<std::string> folders{"kept"};
    std::vector<std::string> files;
    // The trailing slash must not lead to doubled slashes in the results. The folders were created
    // in reverse order, so name order here has to come from sorting, not from creation.
    ASSERT_TRUE(GT::ListDirectory(dir.Path() + "/", &folders, &files));
    EXPECT_EQ(folders, (std::vector<std::string>{"kept", dir / "a-folder", dir / "b-folder"}));
    // The link points to a folder but is listed with the files, so a caller that descends into the
    // listed folders does not follow it out of the tree or into a loop. Names starting with a dot
    // are left out of both lists.
    EXPECT_EQ(files,
              (std::vector<std::string>{dir / "c.aif", dir / "link-to-folder", dir / "z.wav"}));

    // Either list may be null when the caller does not need it, and an empty folder is a success,
    // not a failure.
    EXPECT_TRUE(GT::ListDirectory(dir / "a-folder", nullptr, &files));
    EXPECT_FALSE(GT::ListDirectory(dir / "missing", &folders, &files));
    EXPECT_FALSE(GT::ListDirectory(dir / "z.wav", &folders, &files));
}

// --- folders, removal, permissions ----------------------------------------------

TEST(CreateDirectories, CreatesEveryMissingFolderAndRefusesAFileInTheWay) {
    CTempDir dir;
    EXPECT_TRUE(GT::CreateDirectories(dir / "a/b/c", false));
    EXPECT_TRUE(GT::DirectoryExists(dir / "a/b/c"));
    // Succeeds when nothing has to be created, so callers can repeat the call freely. A file in
    // the middle of the path and an empty path are failures.
    EXPECT_TRUE(GT::CreateDirectories(dir / "a/b/c/", false));  // already there
    WriteFile(dir / "a/file", "");
    EXPECT_FALSE(GT::CreateDirectories(dir / "a/file/sub", false));
    EXPECT_FALSE(GT::CreateDirectories("", false));

    ::chmod((dir / "a/b/c").c_str(), 0555);
    // The second argument also applies to a folder that already exists: 0555 gains the owner's
    // write bit and becomes 0755.
    EXPECT_TRUE(GT::CreateDirectories(dir / "a/b/c", true));
    EXPECT_EQ(ModeOf(dir / "a/b/c"), 0755u);
}

TEST(RemoveFile, RemovesFilesAndLinksOnly) {
    CTempDir dir;
    WriteFile(dir / "file", "");
    ::mkdir((dir / "folder").c_str(), 0700);
    ::symlink((dir / "folder").c_str(), (dir / "link").c_str());
    EXPECT_TRUE(GT::RemoveFile(dir / "file"));
    EXPECT_FALSE(Exists(dir / "file"));
    // A folder is refused even though it is empty. The link below points to that same folder, and
    // removing it must take away the link and leave its target.
    EXPECT_FALSE(GT::RemoveFile(dir / "folder"));
    EXPECT_TRUE(Exists(dir / "folder"));
    EXPECT_TRUE(GT::RemoveFile(dir / "link"));
    EXPECT_TRUE(Exists(dir / "folder"));
    EXPECT_FALSE(GT::RemoveFile(dir / "missing"));
}

TEST(MakeWritable, GivesTheOwnerWriteAccessBelowThePathOnly) {
    CTempDir dir;
    CTempDir outside;
    ::mkdir((dir / "tree").c_str(), 0755);
    ::mkdir((dir / "tree/sub").c_str(), 0755);
    WriteFile(dir / "tree/sub/ro.wav", "x");
    WriteFile(dir / "tree/rw.wav", "x");
    WriteFile(outside / "target", "x");
    ::chmod((dir / "tree/sub/ro.wav").c_str(), 0444);
    ::chmod((outside / "target").c_str(), 0444);
    ::symlink((outside / "target").c_str(), (dir / "tree/link").c_str());
    ::chmod((dir / "tree/sub").c_str(), 0555);
    // Recorded instead of assumed, because the mode of a newly written file depends on the
    // process's umask.
    const mode_t untouched = ModeOf(dir / "tree/rw.wav");

    // The walk covers the starting folder and everything below it. Adding 0200 turns 0444 into
    // 0644 and 0555 into 0755; a file that is already writable keeps its mode.
    EXPECT_TRUE(GT::MakeWritable(dir / "tree"));
    EXPECT_EQ(ModeOf(dir / "tree/sub/ro.wav"), 0644u);
    EXPECT_EQ(ModeOf(dir / "tree/rw.wav"), untouched);
    EXPECT_EQ(ModeOf(dir / "tree/sub"), 0755u);
    EXPECT_EQ(ModeOf(outside / "target"), 0444u);  // links are not followed

    EXPECT_FALSE(GT::ClearReadOnlyRecursive(dir / "missing"));
    EXPECT_FALSE(GT::MakeWritable(dir / "missing"));
    // Other users gain nothing, whatever the call reports.
    static_cast<void>(GT::GrantEveryoneFullAccess(dir / "tree"));
    EXPECT_EQ(ModeOf(dir / "tree/sub/ro.wav"), 0644u);
    EXPECT_EQ(ModeOf(dir / "tree/sub"), 0755u);
}

// --- the seam itself ------------------------------------------------------------

// Every query of the file helpers goes through the seam: a stat, a listing
// or a chmod that fails there is a failure of the helper, not a guess.
TEST(Seams, FailedStatListingAndChmodFailTheHelpers) {
    // Each flag makes one kind of call fail while the rest still reach the system, so a failure
    // can be traced to the call under test.
    struct CFailing : GT::CPosixSystemCalls {
        int Stat(const std::string& path, struct stat* result) override {
            if (failStat)
                return Fail();
            return GT::CPosixSystemCalls::Stat(path, result);
        }
        int ListFolder(const std::string& path, std::vector<std::string>& names) override {
            if (failListing)
                return Fail();
            return GT::CPosixSystemCalls::ListFolder(path, names);
        }
        int Chmod(const std::string& path, mode_t mode) override {
            if (failChmod)
                return Fail();
            return GT::CPosixSystemCalls::Chmod(path, mode);
        }
        static int Fail() {
            errno = EIO;
            return -1;
        }
        bool failStat = false, failListing = false, failChmod = false;
    };
    CTempDir dir;
    ::mkdir((dir / "tree").c_str(), 0755);
    WriteFile(dir / "tree/file", "x");
    const struct {
        const char* name;
        // A pointer to member lets the table name the flag to set, so one loop can serve all the
        // cases.
        bool CFailing::*fault;
        std::function<bool()> helper;
    } cases[] = {
        {"FileExists", &CFailing::failStat,
         [&] {
             return GT::FileExists(dir / "tree/file");
         }},
        {"DirectoryExists", &CFailing::failStat,
         [&] {
             return GT::DirectoryExists(dir / "tree");
         }},
        {"CreateDirectories", &CFailing::failStat,
         [&] {
             return GT::CreateDirectories(dir / "tree", false);
         }},
        {"ListDirectory", &CFailing::failListing,
         [&] {
             return GT::ListDirectory(dir / "tree", nullptr, nullptr);
         }},
        {"ClearReadOnlyRecursive (listing)", &CFailing::failListing,
         [&] {
             return GT::ClearReadOnlyRecursive(dir / "tree");
         }},
        {"ClearReadOnlyRecursive (chmod)", &CFailing::failChmod,
         [&] {
             return GT::ClearReadOnlyRecursive(dir / "tree");
         }},
    };
    // The file is made read-only again at the start of each pass. An earlier case leaves it
    // writable, and then clearing the read-only state would have nothing to change and might not
    // reach the failing chmod.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::chmod((dir / "tree/file").c_str(), 0444);
        CFailing calls;
        calls.*c.fault = true;
        {
            GT::CScopedSystemCalls use(calls);
            EXPECT_FALSE(c.helper());
        }
        // Repeating the call with real system calls proves that the failure above came from the
        // injected fault and not from a bad setup.
        EXPECT_TRUE(c.helper());  // and the same call succeeds for real
    }
}

// The picture loader, the single-instance guard and the path helpers reach
// the system through the seam too: a call that fails there fails them.
TEST(Seams, FailedCallsFailTheLoaderTheInstanceGuardAndThePathHelpers) {
    struct CFailing : GT::CPosixSystemCalls {
        int Open(const std::string& path, int flags, mode_t mode) override {
            return failOpen ? Fail() : GT::CPosixSystemCalls::Open(path, flags, mode);
        }
        ssize_t Read(int fd, void* buffer, std::size_t count) override {
            return failRead ? Fail() : GT::CPosixSystemCalls::Read(fd, buffer, count);
        }
        int Fstat(int fd, struct stat* result) override {
            return failFstat ? Fail() : GT::CPosixSystemCalls::Fstat(fd, result);
        }
        int OpenAt(int dirFd, const std::string& name, int flags, mode_t mode) override {
            return failOpenAt ? Fail() : GT::CPosixSystemCalls::OpenAt(dirFd, name, flags, mode);
        }
        int Flock(int fd, int operation) override {
            return failFlock ? Fail() : GT::CPosixSystemCalls::Flock(fd, operation);
        }
        int ReadLink(const std::string& path, std::string& target) override {
            return failReadLink ? Fail() : GT::CPosixSystemCalls::ReadLink(path, target);
        }
        uid_t GetEffectiveUserId() override {
            // Shifting the reported user id makes the test's own folder look like somebody else's.
            // Changing the real owner would need root.
            const uid_t real = GT::CPosixSystemCalls::GetEffectiveUserId();
            return otherUser ? real + 1 : real;
        }
        int GetUserHome(uid_t user, std::string& home) override {
            return failUserHome ? Fail() : GT::CPosixSystemCalls::GetUserHome(user, home);
        }
        static int Fail() {
            errno = EIO;
            return -1;
        }
        bool failOpen = false, failRead = false, failFstat = false, failOpenAt = false;
        bool failFlock = false, failReadLink = false, otherUser = false, failUserHome = false;
    };
    CTempDir dir;
    // Where the guard puts its lock and where the settings file is looked for.
    const kdtest::CScopedEnv tmp("TMPDIR", dir.Path().c_str());
    // These variables are passed as null so that the surrounding session cannot supply a folder.
    // The settings path then has to come from the user database, which the last case makes fail.
    const kdtest::CScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    const kdtest::CScopedEnv home("HOME", nullptr);
    const kdtest::CScopedEnv config("XDG_CONFIG_HOME", nullptr);

    // A 1x1 picture of 24 bits per pixel.
    const std::string picture = dir / "one.bmp";
    {
        const unsigned char bytes[58] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0,
                                         0,   40,  0,  0, 0, 1, 0, 0, 0, 1, 0,  0, 0,
                                         1,   0,   24, 0, 0, 0, 0, 0, 4, 0, 0,  0};
        // The length is given explicitly because the data contains zero bytes, at which a string
        // built from a bare pointer would end.
        WriteFile(picture, std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
    }
    const auto loads = [&] {
        GT::CBitmap bitmap;
        GT::CPalette palette;
        return GT::CBitmapLoader().Load(picture, bitmap, palette);
    };
    int instances = 0;
    const auto guards = [&] {
        try {
            // A fresh name for every attempt keeps a lock from one case from affecting the next.
            // The guard is released on return, and only its own error type counts as a refusal;
            // any other exception would escape and fail the test.
            GT::CSingleInstance guard("seam-" + std::to_string(++instances), nullptr);
            return true;
        } catch (const GT::CInstanceGuardError&) {
            return false;
        }
    };
    const struct {
        const char* name;
        bool CFailing::*fault;
        std::function<bool()> helper;
    } cases[] = {
        {"bitmap loader (open)", &CFailing::failOpen, loads},
        {"bitmap loader (fstat)", &CFailing::failFstat, loads},
        {"bitmap loader (read)", &CFailing::failRead, loads},
        {"instance guard (open of the folder)", &CFailing::failOpen, guards},
        {"instance guard (fstat)", &CFailing::failFstat, guards},
        {"instance guard (open of the lock)", &CFailing::failOpenAt, guards},
        {"instance guard (flock)", &CFailing::failFlock, guards},
        {"instance guard (folder of another user)", &CFailing::otherUser, guards},
        {"temporary folder (fstat)", &CFailing::failFstat,
         [] {
             return GT::IsScratchPath(GT::GetTemporaryDirectory());
         }},
        {"program file (readlink)", &CFailing::failReadLink,
         [] {
             return !GT::GetModuleFilePath().empty();
         }},
        {"settings file (user database)", &CFailing::failUserHome,
         [] {
             // A search from position 0 tests for a prefix. If the home folder cannot be found and
             // is taken as empty, the path starts at the root with /.config/, and that is treated
             // as the failed lookup.
             return GT::GetProfileFilePath().rfind("/.config/", 0) != 0;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CFailing calls;
        calls.*c.fault = true;
        {
            GT::CScopedSystemCalls use(calls);
            EXPECT_FALSE(c.helper());
        }
        EXPECT_TRUE(c.helper());  // and the same call succeeds for real
    }
}

TEST(Seams, SleepGoesThroughTheInstalledCallsAndScopesRestore) {
    struct CClock : GT::CPosixSystemCalls {
        // Records the request without waiting, so the delays cost no time and can be compared
        // exactly.
        void Sleep(int milliseconds) override { m_slept.push_back(milliseconds); }
        std::vector<int> m_slept;
    } outer, inner;
    {
        GT::CScopedSystemCalls useOuter(outer);
        GT::Sleep(10);
        {
            // The inner scope covers the outer one for its lifetime. When it ends, the outer calls
            // must be back, not the default ones, which is why the sleep of 100 is expected in the
            // outer list after the 10.
            GT::CScopedSystemCalls useInner(inner);
            GT::Sleep(250);
            EXPECT_EQ(&GT::SystemCalls(), &inner);
        }
        GT::Sleep(100);
        EXPECT_EQ(&GT::SystemCalls(), &outer);
    }
    EXPECT_EQ(outer.m_slept, (std::vector<int>{10, 100}));
    EXPECT_EQ(inner.m_slept, (std::vector<int>{250}));
    EXPECT_NE(dynamic_cast<GT::CPosixSystemCalls*>(&GT::SystemCalls()), nullptr);
    // By now both scopes have ended, so these two calls use the real clock. A negative duration
    // must not be turned into a very long unsigned wait.
    GT::Sleep(-5);  // returns at once
    GT::Sleep(1);
}

TEST(Durability, DataAndFolderAreSyncedBeforeSuccessIsReported) {
    // Records which paths were synced, in order.
    struct CRecorder : GT::CPosixSystemCalls {
        int Open(const std::string& path, int flags, mode_t mode) override {
            const int fd = GT::CPosixSystemCalls::Open(path, flags, mode);
            // Descriptor numbers are reused after a close, so each successful open replaces the
            // path stored for its number. Without that, a later sync would be recorded under an
            // old name.
            if (fd >= 0)
                m_paths[fd] = path;
            return fd;
        }
        int Fsync(int fd) override {
            m_synced.push_back(m_paths[fd]);
            return GT::CPosixSystemCalls::Fsync(fd);
        }
        std::map<int, std::string> m_paths;
        std::vector<std::string> m_synced;
    } recorder;
    CTempDir dir;
    ::mkdir((dir / "card").c_str(), 0700);
    WriteFile(dir / "src", PatternBytes(1000));
    GT::CScopedSystemCalls use(recorder);

    ASSERT_TRUE(GT::CopyFileWithProgress(dir / "src", dir / "card/copy", nullptr));
    // The order matters as much as the presence of both entries: the file's data goes first, then
    // the folder that holds its name. Syncing just the file could lose a newly created name in a
    // power failure.
    EXPECT_EQ(recorder.m_synced, (std::vector<std::string>{dir / "card/copy", dir / "card"}));

    // A renamed file is synced under its new name as well as its folder: FAT
    // writes the new folder entry only when the file itself is written back.
    recorder.m_synced.clear();
    ASSERT_TRUE(GT::RenameFile(dir / "card/copy", dir / "card/A0000001.WAV"));
    EXPECT_EQ(recorder.m_synced,
              (std::vector<std::string>{dir / "card/A0000001.WAV", dir / "card"}));

    recorder.m_synced.clear();
    WriteFile(dir / "card/new", "n");
    ASSERT_TRUE(GT::ReplaceExistingFile(dir / "card/new", dir / "card/A0000001.WAV"));
    // The new content is synced under its old name before it takes the target's place, so a crash
    // cannot leave the target name pointing at data that was never written. After the rename come
    // the file under its final name and then the folder.
    EXPECT_EQ(recorder.m_synced, (std::vector<std::string>{
                                     dir / "card/new", dir / "card/A0000001.WAV", dir / "card"}));
}
