// The shared test support: what every other test relies on when it makes a
// folder or hands a path to the shell.
#include "toolkit/tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;

// Sets TMPDIR for the scope and restores it.
class CScopedTmpdir {
public:
    explicit CScopedTmpdir(const std::string& value) {
        // The old value is copied into a string before setenv runs, since setenv may invalidate
        // the pointer getenv returned.
        if (const char* old = std::getenv("TMPDIR"))
            m_old = old;
        setenv("TMPDIR", value.c_str(), 1);
    }
    ~CScopedTmpdir() {
        if (m_old)
            setenv("TMPDIR", m_old->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

private:
    // Empty when TMPDIR was not set at all, which the destructor must tell from a variable set to
    // "".
    std::optional<std::string> m_old;
};

TEST(TestSupport, ATemporaryFolderLiesBelowTmpdirAndGoesWithItsFiles) {
    kdtest::CTempDir base("kd-support-base-");
    std::string made;
    {
        CScopedTmpdir tmpdir(base.Path());
        // Made after TMPDIR is changed and therefore destroyed before it is restored; base was
        // made earlier, under the outer TMPDIR.
        kdtest::CTempDir dir("kd-support-");
        made = dir.Path();
        EXPECT_EQ(fs::path(made).parent_path(), fs::path(base.Path()));
        EXPECT_EQ(fs::path(made).filename().string().rfind("kd-support-", 0), 0u);
        fs::create_directories(dir / "sub");
        // The explicit length 3 keeps the zero byte; without it the string would end after "a" and
        // the test would not cover binary contents.
        ASSERT_TRUE(kdtest::WriteFile(dir.File("sub/file"), std::string("a\0b", 3)));
        EXPECT_EQ(kdtest::ReadFile(dir.File("sub/file")), std::string("a\0b", 3));
        EXPECT_EQ(kdtest::ReadFileBytes(dir.File("sub/file")), (kdtest::Bytes{'a', 0, 'b'}));
    }
    EXPECT_FALSE(fs::exists(made));
    // With the folder gone, reading gives an empty string and writing reports false; neither
    // throws.
    EXPECT_EQ(kdtest::ReadFile(made + "/sub/file"), "");
    EXPECT_FALSE(kdtest::WriteFile(made + "/sub/file", "x"));
}

TEST(TestSupport, AMissingTmpdirIsNamedInsteadOfWrittenBeside) {
    CScopedTmpdir tmpdir("/nonexistent-kd-support/sub");
    try {
        kdtest::CTempDir dir;
        FAIL() << "made " << dir.Path();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("cannot make a test folder in "
                                             "/nonexistent-kd-support/sub (TMPDIR): that folder "
                                             "does not exist"),
                  std::string::npos)
            << e.what();
    }
}

TEST(TestSupport, QuotedTextReachesTheCommandUnchanged) {
    for (const std::string text :
         {"plain", "two words", "it's", "'", "''", "$HOME `id` \\n \"x\" *", ""}) {
        // -2 is neither an exit status nor the -1 given for a killed command, so a status left
        // unset shows up.
        int status = -2;
        // The text is an argument of %s and not the format, so printf itself leaves its
        // backslashes and percent signs alone.
        EXPECT_EQ(kdtest::RunCommand("printf %s " + kdtest::Quote(text), &status), text);
        EXPECT_EQ(status, 0) << text;
    }
}

TEST(TestSupport, ACommandGivesItsOutputAndExitStatus) {
    int status = -2;
    EXPECT_EQ(kdtest::RunCommand("printf 'one\\ntwo'; exit 3", &status), "one\ntwo");
    EXPECT_EQ(status, 3);
    // $$ is the shell's own process id: the shell dies by a signal and has no exit status, which
    // is reported as -1.
    EXPECT_EQ(kdtest::RunCommand("kill -9 $$", &status), "");
    EXPECT_EQ(status, -1);
}

}  // namespace
