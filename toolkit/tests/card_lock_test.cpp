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

// A forked child: it has a copy of every descriptor of this process, as a
// child between fork and exec does, until it is let go.
class CChildWithCopiedDescriptors {
public:
    CChildWithCopiedDescriptors() {
        if (::pipe(m_pipe) != 0)
            return;
        m_child = ::fork();
        if (m_child == 0) {
            ::close(m_pipe[1]);
            char byte;
            while (::read(m_pipe[0], &byte, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        ::close(m_pipe[0]);
    }
    ~CChildWithCopiedDescriptors() {
        ::close(m_pipe[1]);  // the child's read ends
        if (m_child > 0)
            ::waitpid(m_child, nullptr, 0);
    }
    bool Started() const { return m_child > 0; }

private:
    int m_pipe[2] = {-1, -1};
    pid_t m_child = -1;
};

// The lock belongs to the open folder, which lives on while anything else
// refers to it: a release that only closed its descriptor would leave the
// folder locked until the child let go.
TEST(CFolderLock, IsFreeOnceReleasedWhileAChildStillHasACopyOfItsDescriptor) {
    CTempDir dir;
    GT::CFolderLock first;
    ASSERT_TRUE(first.TryLock(dir.Path()));
    const CChildWithCopiedDescriptors child;
    ASSERT_TRUE(child.Started());
    first.Release();

    GT::CFolderLock again;
    errno = 0;
    EXPECT_TRUE(again.TryLock(dir.Path())) << "errno " << errno;
    again.Release();
    EXPECT_TRUE(ChildCanLock(dir.Path()));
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
