// Publishing the window token is the one step of the guard that writes after
// start-up: it must say when the write did not happen, and the guard's
// destructor must never throw.
#include "toolkit/InstanceGuard.h"

#include "filesystem_support.h"
#include "toolkit/tests/support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

static_assert(std::is_nothrow_destructible<GT::CSingleInstance>::value,
              "the guard's destructor never throws");

namespace {

// Sets an environment variable for one scope and restores it.
class CScopedEnv {
public:
    CScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~CScopedEnv() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// Writes into a new file until the file system has no block left.
void FillUp(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::vector<char> chunk(4096, 'x');
    while (::write(fd, chunk.data(), chunk.size()) > 0) {
    }
    const int error = errno;
    ::close(fd);
    EXPECT_EQ(ENOSPC, error);
}

TEST(InstancePublish, AFullFileSystemMakesPublishingFailAndLeavesNoToken) {
    kdtest::CTempDir dir;
    kdtest::CScopedTmpfs tmp(dir / "tmp", 256 * 1024);
    KD_REQUIRE_TMPFS(tmp);
    CScopedEnv tmpdir("TMPDIR", tmp.Path().c_str());
    CScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);

    GT::CSingleInstance first("QaFull");
    ASSERT_TRUE(first.IsFirstInstance());
    ASSERT_EQ(0, first.GetLockPath().rfind(tmp.Path(), 0)) << first.GetLockPath();

    FillUp(tmp.Path() + "/filler");
    EXPECT_FALSE(first.PublishMainWindow(0xCAFEF00Du));
    {
        GT::CSingleInstance second("QaFull");
        EXPECT_FALSE(second.IsFirstInstance());
        EXPECT_EQ(0u, second.GetPublishedToken());
    }

    // Once there is room again, publishing works and the next start sees it.
    ASSERT_EQ(0, ::unlink((tmp.Path() + "/filler").c_str()));
    EXPECT_TRUE(first.PublishMainWindow(0xCAFEF00Du));
    GT::CSingleInstance third("QaFull");
    EXPECT_FALSE(third.IsFirstInstance());
    EXPECT_EQ(0xCAFEF00Du, third.GetPublishedToken());
}

}  // namespace
