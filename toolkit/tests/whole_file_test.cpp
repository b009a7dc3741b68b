// Whole files: the atomic writer, the in-place rewrite, reading a file whole,
// the parent-folder rule and the mount table.
#include "toolkit/FileSystem.h"
#include "toolkit/Path.h"
#include "toolkit/Seams.h"

#include "filesystem_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

using kdtest::CFaultyCalls;
using kdtest::CTempDir;
using kdtest::ReadFile;
using kdtest::Snapshot;
using kdtest::WriteFile;

namespace {

// Uses lstat, so a symbolic link would give its own mode and not its target's. The mask drops the
// file type and keeps the permission, set-id and sticky bits.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// Slashes at the end are ignored and a run of them counts as one. The root is its own parent, and
// a bare name or an empty path has the parent ".".
TEST(ParentFolder, OneRuleForEveryKindOfPath) {
    const struct {
        const char* path;
        const char* parent;
    } cases[] = {
        {"/a/b/c", "/a/b"}, {"/a/b/c/", "/a/b"}, {"/a//b", "/a"}, {"/a", "/"}, {"/", "/"},
        {"//", "/"},        {"a/b", "a"},        {"c", "."},      {"c/", "."}, {"", "."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GT::ParentFolder(c.path), c.parent) << c.path;
}

TEST(WriteFileAtomically, CreatesAndReplacesKeepingTheReplacedFilesMode) {
    CTempDir dir;
    const std::string path = dir / "settings.ini";
    // The process mask can only be read by setting it, so it is changed for a moment and put back
    // at once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    ASSERT_EQ(GT::WriteFileAtomically(path, "first\n", 0600), GT::ERenamed::YES);
    EXPECT_EQ(ReadFile(path), "first\n");
    // The requested mode applies to a new file and is still reduced by the process mask.
    EXPECT_EQ(ModeOf(path), 0600 & ~mask);

    ::chmod(path.c_str(), 0640);
    // No mode is given here: the 0640 of the file being replaced has to carry over to the new one.
    ASSERT_EQ(GT::WriteFileAtomically(path, "second\n"), GT::ERenamed::YES);
    EXPECT_EQ(ReadFile(path), "second\n");
    EXPECT_EQ(ModeOf(path), 0640u);

    // A staging file left by an interrupted run is replaced, and none is left.
    WriteFile(GT::StagingPath(path), "leftover");
    // Empty contents are a valid write and leave an empty file, not a missing one.
    ASSERT_EQ(GT::WriteFileAtomically(path, ""), GT::ERenamed::YES);
    EXPECT_EQ(ReadFile(path), "");
    // One entry means that settings.ini is alone in the folder and the staging file is gone.
    EXPECT_EQ(Snapshot(dir.Path()).size(), 1u);
}

TEST(WriteFileAtomically, LeavesEverythingButARegularFileAlone) {
    CTempDir dir;
    WriteFile(dir / "target", "kept");
    ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
    ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0700), 0);
    // Taken before the attempts and compared after them, so that any change to the link, its
    // target or the folder shows.
    const auto before = Snapshot(dir.Path());
    // The link is neither followed nor replaced, and a folder is refused with or without the slash
    // at its end.
    for (const std::string& path : {dir / "link", dir / "folder", dir / "folder/", std::string()}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(GT::WriteFileAtomically(path, "new"), GT::ERenamed::NO);
    }
    // A missing parent folder is an error; it is not created on the way.
    EXPECT_EQ(GT::WriteFileAtomically(dir / "missing/file", "new"), GT::ERenamed::NO);
    EXPECT_EQ(Snapshot(dir.Path()), before);
}

TEST(WriteFileAtomically, AFailingStepKeepsTheOldFileWholeAndLeavesNoStagingFile) {
    CTempDir dir;
    const std::string path = dir / "PAD_INFO.BIN";
    WriteFile(path, "old contents");
    struct Case {
        const char* name;
        // 0 makes the writes fail; the cases that fail at a later step use -1 to let the writes
        // through.
        int writesLeft;
        bool failFsync, failRename, failLstat;
    } cases[] = {{"disk full", 0, false, false, false},
                 {"sync fails", -1, true, false, false},
                 {"rename fails", -1, false, true, false},
                 // Not known to be missing: what is there may be no file to replace.
                 {"looking the name up fails", -1, false, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFaultyCalls faults;
        faults.m_writesLeft = c.writesLeft;
        faults.m_failFsync = c.failFsync;
        faults.m_failRename = c.failRename;
        faults.m_failLstat = c.failLstat;
        GT::ERenamed result;
        {
            // The faulty calls are in force for this one write only; the checks below run after
            // they are taken out again.
            GT::CScopedSystemCalls use(faults);
            // Far longer than the 12 bytes already there, so even a partly written result could
            // not pass for the old contents.
            result = GT::WriteFileAtomically(path, std::string(100000, 'n'));
        }
        EXPECT_EQ(result, GT::ERenamed::NO);
        EXPECT_EQ(ReadFile(path), "old contents");
        EXPECT_EQ(Snapshot(dir.Path()).size(), 1u);
    }
}

TEST(OverwriteFileInPlace, WritesOverTheStartAndTellsAChangedFileFromAnUntouchedOne) {
    CTempDir dir;
    const std::string path = dir / "file";
    WriteFile(path, "abcdef");
    // Two bytes go over the first two and the other four stay: abcdef becomes XYcdef.
    EXPECT_EQ(GT::OverwriteFileInPlace(path, "XY"), GT::ERenamed::YES);
    EXPECT_EQ(ReadFile(path), "XYcdef");
    {
        CFaultyCalls faults;
        faults.m_writesLeft = 0;
        GT::CScopedSystemCalls use(faults);
        // The write fails before any byte is changed, so NO tells the caller that the old contents
        // still stand.
        EXPECT_EQ(GT::OverwriteFileInPlace(path, "12"), GT::ERenamed::NO);
    }
    EXPECT_EQ(ReadFile(path), "XYcdef");
    {
        CFaultyCalls faults;
        faults.m_failFsync = true;
        GT::CScopedSystemCalls use(faults);
        // Here the bytes were written and only the sync failed. UNSYNCED sets this apart from NO,
        // because the file now reads 12cdef although it may not have reached the disk.
        EXPECT_EQ(GT::OverwriteFileInPlace(path, "12"), GT::ERenamed::UNSYNCED);
    }
    EXPECT_EQ(ReadFile(path), "12cdef");
    // Asked to, the file ends after the bytes.
    EXPECT_EQ(GT::OverwriteFileInPlace(path, "xyz", true), GT::ERenamed::YES);
    EXPECT_EQ(ReadFile(path), "xyz");
    // The rewrite needs an existing file and does not create one.
    EXPECT_EQ(GT::OverwriteFileInPlace(dir / "missing", "12"), GT::ERenamed::NO);
    EXPECT_FALSE(kdtest::Exists(dir / "missing"));
}

TEST(ReadFileContents, ReadsRegularFilesOnly) {
    CTempDir dir;
    const std::string bytes = kdtest::PatternBytes(200000);
    WriteFile(dir / "file", bytes);
    // Opening a FIFO for reading normally blocks until a writer comes, so a reader that did not
    // guard against it would hang this test.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0700), 0);
    std::string contents = "unchanged";
    ASSERT_TRUE(GT::ReadFileContents(dir / "file", contents));
    EXPECT_EQ(contents, bytes);
    for (const char* other : {"fifo", "folder", "missing"}) {
        SCOPED_TRACE(other);
        // Set again for each entry, so that a failed read which clears or fills the caller's
        // string is noticed.
        contents = "unchanged";
        EXPECT_FALSE(GT::ReadFileContents(dir / other, contents));  // a FIFO is not waited on
        EXPECT_EQ(contents, "unchanged");
        EXPECT_FALSE(GT::ReadFileStart(dir / other, 10, contents));
        EXPECT_EQ(contents, "unchanged");
    }
    // The start alone, however far the file goes on.
    for (const std::size_t limit : {0u, 1u, 65536u, 65537u, 200000u, 300000u}) {
        SCOPED_TRACE(limit);
        ASSERT_TRUE(GT::ReadFileStart(dir / "file", limit, contents));
        // The limits run from nothing to beyond the 200000 bytes. A limit past the end is no
        // error: substr cuts its count in the same way, so 300000 expects the whole file.
        EXPECT_EQ(contents, bytes.substr(0, limit));
    }
}

TEST(WriteNewFile, WritesOnlyANewFileAndLeavesNothingWhenAStepFails) {
    CTempDir dir;
    EXPECT_TRUE(GT::WriteNewFile(dir / "new", "contents"));
    EXPECT_EQ(ReadFile(dir / "new"), "contents");
    EXPECT_FALSE(GT::WriteNewFile(dir / "new", "other"));  // an existing file is never replaced
    // Checked straight after the call, before another call can change errno. It lets a caller tell
    // a name already taken from other failures.
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ReadFile(dir / "new"), "contents");
    for (const bool failWrite : {true, false}) {
        SCOPED_TRACE(failWrite ? "write" : "sync");
        CFaultyCalls faults;
        // The first pass fails the write and the second lets it through and fails the sync, so
        // each step is tested alone.
        faults.m_writesLeft = failWrite ? 0 : -1;
        faults.m_failFsync = !failWrite;
        {
            GT::CScopedSystemCalls use(faults);
            EXPECT_FALSE(GT::WriteNewFile(dir / "failed", "contents"));
        }
        // The file did not exist before the call, so after a failure the name must be free again,
        // with no partial file under it.
        EXPECT_FALSE(kdtest::Exists(dir / "failed"));
    }
}

TEST(IsReadOnlyFolder, AReadOnlyVolumeOrAFolderItsOwnerCannotWrite) {
    CTempDir dir;
    ASSERT_EQ(::mkdir((dir / "open").c_str(), 0700), 0);
    // Mode 0500 lets the owner list and enter the folder but not write in it.
    ASSERT_EQ(::mkdir((dir / "closed").c_str(), 0500), 0);
    EXPECT_FALSE(GT::IsReadOnlyFolder(dir / "open"));
    EXPECT_TRUE(GT::IsReadOnlyFolder(dir / "closed"));
    // A folder that does not exist is not reported as read-only.
    EXPECT_FALSE(GT::IsReadOnlyFolder(dir / "missing"));
    // Asks the real system and then adds the read-only flag, so a folder with write permission
    // appears to lie on a read-only volume.
    struct CReadOnlyVolume : GT::CPosixSystemCalls {
        int StatVfs(const std::string& path, struct statvfs* result) override {
            const int status = GT::CPosixSystemCalls::StatVfs(path, result);
            result->f_flag |= ST_RDONLY;
            return status;
        }
    } readOnly;
    GT::CScopedSystemCalls use(readOnly);
    // The same folder gave false above; only the volume's flag has changed.
    EXPECT_TRUE(GT::IsReadOnlyFolder(dir / "open"));
    ::chmod((dir / "closed").c_str(), 0700);
}

TEST(MountTable, EntriesOfTheTableText) {
    // The number of fields before the lone dash varies (none on the first line, two on the
    // second), so the type has to be looked for after the dash and not at a fixed place. Spaces
    // and backslashes in a path are written in octal: \040 is a space and \134 a backslash.
    const std::string table =
        "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
        "40 28 8:17 / /media/u/MY\\040CARD rw,relatime shared:9 master:2 - vfat /dev/sdb1 rw\n"
        "41 28 0:40 / /run/a\\134b rw\n"
        "short line\n";
    const std::vector<GT::CMount> mounts = GT::ParseMountTable(table);
    // Four lines give three mounts: the one with too few fields is skipped without spoiling the
    // rest, while the one without a dash still counts.
    ASSERT_EQ(mounts.size(), 3u);
    EXPECT_EQ(mounts[0].path, "/proc");
    EXPECT_EQ(mounts[0].fileSystem, "proc");
    EXPECT_EQ(mounts[1].device, "8:17");
    EXPECT_EQ(mounts[1].path, "/media/u/MY CARD");
    EXPECT_EQ(mounts[1].fileSystem, "vfat");
    EXPECT_EQ(mounts[2].path, "/run/a\\b");
    EXPECT_EQ(mounts[2].fileSystem, "");  // no type given

    // This process's table holds the root.
    bool root = false;
    // The real table differs between machines, so only the root, which must be mounted, is looked
    // for.
    for (const GT::CMount& mount : GT::ListMounts())
        root = root || mount.path == "/";
    EXPECT_TRUE(root);
}

}  // namespace
