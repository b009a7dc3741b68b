// The lock that makes one writer of a card.
#include "toolkit/CardLock.h"
#include "toolkit/FileSystem.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "toolkit/tests/support/test_support.h"

using kdtest::CTempDir;
using kdtest::WriteFile;

namespace {

// Whether a child process can take the lock on the folder.
bool ChildCanLock(const std::string& folder) {
    const pid_t child = ::fork();
    if (child == 0) {
        GT::CFolderLock lock;
        ::_exit(lock.TryLock(folder) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(CFolderLock, OneHolderAtATimeInThisProcessAndOthersAcrossRenamesInside) {
    CTempDir dir;
    WriteFile(dir / "PAD_INFO.BIN", "old");
    GT::CFolderLock first;
    ASSERT_TRUE(first.TryLock(dir.Path()));
    // The file inside is replaced by rename: the lock is the folder's.
    WriteFile(dir / "staged", "new");
    ASSERT_EQ(std::rename((dir / "staged").c_str(), (dir / "PAD_INFO.BIN").c_str()), 0);

    GT::CFolderLock second;
    errno = 0;
    EXPECT_FALSE(second.TryLock(dir.Path()));
    EXPECT_EQ(errno, EWOULDBLOCK);
    EXPECT_FALSE(ChildCanLock(dir.Path()));

    first.Release();
    EXPECT_FALSE(first.IsHeld());
    EXPECT_TRUE(ChildCanLock(dir.Path()));
    EXPECT_TRUE(second.TryLock(dir.Path()));
}

TEST(CFolderLock, AFolderThatIsGoneOrIsNoFolderCannotBeLocked) {
    CTempDir dir;
    WriteFile(dir / "file", "x");
    const struct {
        std::string path;
        int error;
    } cases[] = {{dir / "gone", ENOENT}, {dir / "file", ENOTDIR}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        GT::CFolderLock lock;
        errno = 0;
        EXPECT_FALSE(lock.TryLock(c.path));
        EXPECT_EQ(errno, c.error);
        EXPECT_FALSE(lock.IsHeld());
    }
}

}  // namespace
