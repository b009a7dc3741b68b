// What the file helpers do on a card's file system and when the card fails
// under them: a rename that took effect is told from one that did not, even
// when its sync or its own call fails; an exclusive rename works where FAT and
// exFAT refuse RENAME_NOREPLACE and links, names compared without case;
// scratch files are not synced; space is counted in allocation units.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "filesystem_support.h"
#include "toolkit/FileSystem.h"
#include "toolkit/Path.h"
#include "toolkit/Seams.h"
#include "toolkit/tests/support/test_support.h"

namespace {

using kdtest::CTempDir;
using kdtest::Exists;
using kdtest::ReadFile;
using kdtest::WriteFile;

// A card's file system as the kernel shows FAT and exFAT: no exclusive
// rename, no links, and a name found whatever its case.
class CCardLikeCalls : public GT::CPosixSystemCalls {
public:
    int Rename(const std::string& from, const std::string& to, bool noReplace) override {
        if (noReplace) {
            errno = EINVAL;
            return -1;
        }
        return GT::CPosixSystemCalls::Rename(from, to, false);
    }
    int Link(const std::string&, const std::string&) override {
        errno = EPERM;
        return -1;
    }
    int Lstat(const std::string& path, struct stat* result) override {
        if (GT::CPosixSystemCalls::Lstat(path, result) == 0)
            return 0;
        const std::size_t slash = path.rfind('/');
        const std::string folder = path.substr(0, slash);
        const std::string name = path.substr(slash + 1);
        DIR* dir = ::opendir(folder.c_str());
        std::string found;
        while (dir && !found.size()) {
            const dirent* entry = ::readdir(dir);
            if (!entry)
                break;
            if (::strcasecmp(entry->d_name, name.c_str()) == 0)
                found = entry->d_name;
        }
        if (dir)
            ::closedir(dir);
        if (found.empty()) {
            errno = ENOENT;
            return -1;
        }
        return GT::CPosixSystemCalls::Lstat(folder + "/" + found, result);
    }
};

// Fails the syncs, or reports an error for a rename after making it.
class CAfterTheFact : public GT::CPosixSystemCalls {
public:
    int Fsync(int fd) override {
        if (failSyncs) {
            errno = EIO;
            return -1;
        }
        return GT::CPosixSystemCalls::Fsync(fd);
    }
    int Rename(const std::string& from, const std::string& to, bool noReplace) override {
        const int result = GT::CPosixSystemCalls::Rename(from, to, noReplace);
        if (result == 0 && renameReportsError) {
            errno = EIO;
            return -1;
        }
        return result;
    }
    bool failSyncs = false;
    bool renameReportsError = false;
};

class CRefusingCalls : public GT::CPosixSystemCalls {
public:
    int Rename(const std::string&, const std::string&, bool) override {
        errno = EIO;
        return -1;
    }
};

TEST(RenameTracking, TellsNotRenamedFromRenamedButUnsyncedFromRenamed) {
    struct Case {
        const char* what;
        bool replace;  // ReplaceExistingFileTracked onto an existing target
        int fault;     // 0 none, 1 syncs fail, 2 the call reports an error after renaming,
                       // 3 the rename fails
        GT::ERenamed expected;
    };
    const Case cases[] = {
        {"rename", false, 0, GT::ERenamed::YES},
        {"rename, syncs fail", false, 1, GT::ERenamed::UNSYNCED},
        {"rename, error after the fact", false, 2, GT::ERenamed::UNSYNCED},
        {"rename fails", false, 3, GT::ERenamed::NO},
        {"replace", true, 0, GT::ERenamed::YES},
        {"replace, error after the fact", true, 2, GT::ERenamed::UNSYNCED},
        {"replace fails", true, 3, GT::ERenamed::NO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTempDir dir;
        WriteFile(dir / "new", "new");
        if (c.replace)
            WriteFile(dir / "target", "old");
        CAfterTheFact afterwards;
        afterwards.failSyncs = c.fault == 1;
        afterwards.renameReportsError = c.fault == 2;
        CRefusingCalls refusing;
        GT::ISystemCalls& calls = c.fault == 3 ? static_cast<GT::ISystemCalls&>(refusing)
                                               : static_cast<GT::ISystemCalls&>(afterwards);
        GT::ERenamed renamed;
        int error = 0;
        {
            GT::CScopedSystemCalls use(calls);
            renamed = c.replace ? GT::ReplaceExistingFileTracked(dir / "new", dir / "target")
                                : GT::RenameFileTracked(dir / "new", dir / "target");
            error = errno;
        }
        EXPECT_EQ(renamed, c.expected);
        if (c.expected == GT::ERenamed::NO) {
            EXPECT_EQ(error, EIO);  // the cause survives the clean-up
            EXPECT_EQ(ReadFile(dir / "new"), "new");
            EXPECT_EQ(ReadFile(dir / "target"), c.replace ? "old" : "");
        } else {
            EXPECT_FALSE(Exists(dir / "new"));
            EXPECT_EQ(ReadFile(dir / "target"), "new");
        }
    }
}

TEST(RenameOnACard, NeverReplacesWithoutExclusiveRenamesOrLinks) {
    CTempDir dir;
    WriteFile(dir / "copy", "new");
    WriteFile(dir / "a0000001.wav", "written by another tool");
    CCardLikeCalls calls;
    GT::CScopedSystemCalls use(calls);
    // The card finds a0000001.wav under A0000001.WAV: the name is taken.
    EXPECT_EQ(GT::RenameFileTracked(dir / "copy", dir / "A0000001.WAV"), GT::ERenamed::NO);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ReadFile(dir / "a0000001.wav"), "written by another tool");
    EXPECT_EQ(ReadFile(dir / "copy"), "new");
    // A free name is taken by a plain rename once it is seen to be free.
    EXPECT_EQ(GT::RenameFileTracked(dir / "copy", dir / "A0000002.WAV"), GT::ERenamed::YES);
    EXPECT_EQ(ReadFile(dir / "A0000002.WAV"), "new");
    // A folder the same way, and a name that differs only in case from the
    // source itself is the source's own.
    ::mkdir((dir / "staged").c_str(), 0700);
    ::mkdir((dir / "PTN").c_str(), 0700);
    EXPECT_FALSE(GT::RenameFile(dir / "staged", dir / "ptn"));
    EXPECT_TRUE(GT::RenameFile(dir / "staged", dir / "STAGED2"));
    EXPECT_TRUE(GT::RenameFile(dir / "a0000001.wav", dir / "A0000001.wav"));
    EXPECT_EQ(ReadFile(dir / "A0000001.wav"), "written by another tool");
}

TEST(Scratch, FilesInThePrivateTemporaryFolderAreNotSynced) {
    struct CRecorder : GT::CPosixSystemCalls {
        int Open(const std::string& path, int flags, mode_t mode) override {
            const int fd = GT::CPosixSystemCalls::Open(path, flags, mode);
            if (fd >= 0)
                paths[fd] = path;
            return fd;
        }
        int Fsync(int fd) override {
            synced.push_back(paths[fd]);
            return GT::CPosixSystemCalls::Fsync(fd);
        }
        std::map<int, std::string> paths;
        std::vector<std::string> synced;
    } recorder;
    CTempDir dir;
    const std::string scratch = GT::GetTemporaryDirectory();
    ASSERT_TRUE(GT::IsScratchPath(scratch + "/x"));
    EXPECT_FALSE(GT::IsScratchPath(GT::GetPrivateTemporaryFolderPath() + "x/y"));
    EXPECT_FALSE(GT::IsScratchPath(dir / "card"));
    WriteFile(dir / "source", "bytes");
    {
        GT::CScopedSystemCalls use(recorder);
        ASSERT_TRUE(GT::CopyFileTo(dir / "source", scratch + "/kd-scratch-test", false));
        ASSERT_TRUE(GT::RenameFile(scratch + "/kd-scratch-test", scratch + "/kd-scratch-test2"));
        EXPECT_TRUE(recorder.synced.empty()) << ::testing::PrintToString(recorder.synced);
        ASSERT_TRUE(GT::CopyFileTo(dir / "source", dir / "card", false));
    }
    EXPECT_EQ(recorder.synced, (std::vector<std::string>{dir / "card", dir.Path()}));
    EXPECT_TRUE(GT::RemoveFile(scratch + "/kd-scratch-test2"));
}

TEST(AllocationUnits, AreTheFileSystemsBlocks) {
    struct CClusters : GT::CPosixSystemCalls {
        int StatVfs(const std::string& path, struct statvfs* result) override {
            const int status = GT::CPosixSystemCalls::StatVfs(path, result);
            result->f_bsize = 32768;
            return status;
        }
    } clusters;
    CTempDir dir;
    std::uint64_t unit = 0;
    {
        GT::CScopedSystemCalls use(clusters);
        ASSERT_TRUE(GT::GetAllocationUnit(dir / "missing/deeper", unit));
    }
    EXPECT_EQ(unit, 32768u);
    struct Case {
        std::uint64_t bytes, unit, rounded;
    };
    for (const Case& c :
         {Case{0, 32768, 0}, Case{1, 32768, 32768}, Case{32768, 32768, 32768},
          Case{32769, 32768, 65536}, Case{3840, 4096, 4096}, Case{7, 1, 7}, Case{7, 0, 7}}) {
        EXPECT_EQ(GT::RoundUpToAllocationUnit(c.bytes, c.unit), c.rounded) << c.bytes;
    }
}

}  // namespace
