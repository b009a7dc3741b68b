/*
 * Covers path handling in two parts: pure text operations that split and normalize paths, and the
 * functions that find the program's folder and a private temporary folder. The text tests use
 * tables and need no files, and they treat '/' as the one separator. The temporary-folder tests
 * share a fixture that points TMPDIR at a scratch folder, then alter what is on disk or in the
 * environment and call again. When the private folder cannot be used, the program's own folder is
 * the expected answer.
 */
#include "toolkit/Path.h"

#include "filesystem_support.h"
#include "toolkit/tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

using kdtest::CTempDir;

TEST(PathText, SeparatorsAndWellFormedness) {
    // '\' and ':' are ordinary characters of a name here; nothing is converted.
    EXPECT_EQ(GT::ConvertSeparators("/media/u/a\\b:c", false), "/media/u/a\\b:c");
    EXPECT_EQ(GT::ConvertSeparators("/media/u/a\\b:c", true), "/media/u/a\\b:c");

    EXPECT_TRUE(GT::IsWellFormedPath("/media/u/CARD"));
    EXPECT_TRUE(GT::IsWellFormedPath("a:b"));
    EXPECT_TRUE(GT::IsWellFormedPath("/a//b"));
    EXPECT_TRUE(GT::IsWellFormedPath(""));
    // The explicit length keeps the NUL inside the string; built from a plain literal, it would
    // end after "/a" and be well formed.
    EXPECT_FALSE(GT::IsWellFormedPath(std::string("/a\0b", 4)));
}

TEST(PathText, SplitSlashPath) {
    // Leading slashes collapse into one root "/", and the directory comes back without slashes at
    // either end. The extension begins at the last dot, so "x.tar.gz" gives "x.tar" and ".gz", and
    // ".hidden" is all extension with an empty name.
    struct Case {
        const char* path;
        const char* root;
        const char* directory;
        const char* name;
        const char* extension;
    } cases[] = {
        {"/media/u/CARD/dir/file.wav", "/", "media/u/CARD/dir", "file", ".wav"},
        {"//srv/share/b.txt", "/", "srv/share", "b", ".txt"},
        {"/", "/", "", "", ""},
        {"//", "/", "", "", ""},
        {"/file", "/", "", "file", ""},
        {"/a/b/", "/", "a/b", "", ""},
        {"rel/x.tar.gz", "", "rel", "x.tar", ".gz"},
        {"C:", "", "", "C:", ""},
        {"", "", "", "", ""},
        {"/a/.hidden", "/", "a", "", ".hidden"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Starting from "?" shows that empty parts are really written and not just left alone.
        std::string root = "?", directory = "?", name = "?", extension = "?";
        GT::SplitSlashPath(c.path, &root, &directory, &name, &extension);
        EXPECT_EQ(root, c.root);
        EXPECT_EQ(directory, c.directory);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(extension, c.extension);
    }
    std::string name;
    // Parts the caller does not want may be passed as null.
    GT::SplitSlashPath("/a/b.c", nullptr, nullptr, &name, nullptr);
    EXPECT_EQ(name, "b");
}

TEST(PathText, SplitPath) {
    // In contrast to SplitSlashPath, the directory keeps its leading and trailing slashes, so the
    // parts joined together give the path again. A dot in a folder name, as in "/a.b/c", does not
    // start an extension.
    struct Case {
        const char* path;
        const char* directory;
        const char* name;
        const char* extension;
    } cases[] = {
        {"/usr/lib/kd/program", "/usr/lib/kd/", "program", ""},
        {"/a/b.tar.gz", "/a/", "b.tar", ".gz"},
        {"b.wav", "", "b", ".wav"},
        {"/a/", "/a/", "", ""},
        {"/a.b/c", "/a.b/", "c", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string drive = "?", directory, name, extension;
        GT::SplitPath(c.path, &drive, &directory, &name, &extension);
        // There are no drives in these paths, so the part must be cleared to an empty text.
        EXPECT_EQ(drive, "");
        EXPECT_EQ(directory, c.directory);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(extension, c.extension);
    }
}

TEST(PathText, RootsAndTrailingSeparators) {
    EXPECT_TRUE(GT::IsRootPath("/"));
    EXPECT_TRUE(GT::IsRootPath("//"));
    for (const char* notRoot : {"", "/x", "C:", "C:/", "//server/share", "x/"}) {
        EXPECT_FALSE(GT::IsRootPath(notRoot)) << notRoot;
    }

    // With force the result ends in '/', even for an empty path; without it a trailing '/' is
    // removed, except that the root stays "/" because an empty text would no longer name it.
    struct Case {
        const char* path;
        bool force;
        const char* normalized;
    } cases[] = {
        {"", true, "/"},          {"", false, ""},
        {"/", false, "/"},        {"/", true, "/"},
        {"/dir/", false, "/dir"}, {"/dir", false, "/dir"},
        {"/dir", true, "/dir/"},  {"/dir/", true, "/dir/"},
        {"a\\", false, "a\\"},  // a backslash is part of the name
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GT::NormalizeTrailingBackslash(c.path, c.force), c.normalized)
            << c.path << " force " << c.force;
    }

    EXPECT_EQ(GT::RemoveTrailingBackslash("/media/a/"), "/media/a");
    EXPECT_EQ(GT::RemoveTrailingBackslash("/media/a"), "/media/a");
    EXPECT_EQ(GT::RemoveTrailingBackslash("/"), "/");
    EXPECT_EQ(GT::RemoveTrailingBackslash(""), "");
}

TEST(PathParts, SplitsFolderNameAndLastExtension) {
    struct Case {
        const char* path;
        const char* directory;
        const char* name;
        const char* extension;
    } cases[] = {
        {"/media/a/b.wav", "/media/a/", "b", ".wav"},
        {"x.tar.gz", "", "x.tar", ".gz"},
        {"file.", "", "file", "."},
        {".hidden", "", "", ".hidden"},
        {"a..b", "", "a", ".b"},
        {"/a/", "/a/", "", ""},
        {"plain", "", "plain", ""},
        {"/q\"u/o\"te.wav", "/q\"u/", "o\"te", ".wav"},  // quotes are ordinary
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const GT::CPathParts parts(c.path, '/');
        EXPECT_EQ(parts.directory, c.directory);
        EXPECT_EQ(parts.name, c.name);
        EXPECT_EQ(parts.extension, c.extension);
        EXPECT_EQ(parts.separator, '/');
        // Name and extension joined must give back the last component, including the lone dot of
        // "file.".
        EXPECT_EQ(parts.GetFileName(), std::string(c.name) + c.extension);
    }
}

TEST(ProgramFolder, IsTheFolderOfTheRunningProgramAndIsKept) {
    const std::string file = GT::GetModuleFilePath();
    ASSERT_FALSE(file.empty());
    // find returns the first occurrence, so the program's name must appear once, at the very end.
    // The test depends on the executable being called toolkit_path_test and on no folder above it
    // containing that text.
    EXPECT_EQ(file.find("toolkit_path_test"),
              file.size() - std::string("toolkit_path_test").size());
    EXPECT_EQ(GT::GetModuleDirectory() + "/toolkit_path_test", file);
    const std::string& kept = GT::GetApplicationDirectory();
    EXPECT_EQ(kept, GT::GetModuleDirectory());
    // Equal addresses show that the text is kept and not built again on each call.
    EXPECT_EQ(&kept, &GT::GetApplicationDirectory());
}

// Redirects TMPDIR for one test and puts the former value back, since the environment belongs to
// the whole process and later tests would see the change.
class TemporaryFolder : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TMPDIR");
        // Remembers whether TMPDIR existed at all, because an empty value and an unset variable
        // are restored differently. The value is copied into a string, as a later setenv may
        // invalidate the pointer from getenv.
        m_hadOld = old != nullptr;
        if (old)
            m_old = old;
        ::setenv("TMPDIR", m_base.Path().c_str(), 1);
        m_expected = m_base / ("kd770mx-" + std::to_string(::geteuid()));
    }
    void TearDown() override {
        if (m_hadOld)
            ::setenv("TMPDIR", m_old.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    // lstat looks at a link itself and not at its target, so a symlink does not pass for a folder.
    // For a missing path the zeroed structure gives mode 0, which is not a folder either.
    static mode_t ModeOf(const std::string& path) {
        struct stat st {};
        ::lstat(path.c_str(), &st);
        return st.st_mode;
    }

    CTempDir m_base;
    CTempDir m_elsewhere;
    std::string m_expected;
    std::string m_old;
    bool m_hadOld = false;
};

TEST_F(TemporaryFolder, IsTheProcesssOwnFolderInAPrivateFolderUnderTmpdir) {
    const std::string own = GT::GetTemporaryDirectory();
    EXPECT_EQ(GT::ParentFolder(own), m_expected);
    // rfind starting at position 0 can match just at the beginning, so this tests for the prefix.
    EXPECT_EQ(GT::CPathParts(own, '/').GetFileName().rfind("proc-", 0), 0u) << own;
    EXPECT_TRUE(S_ISDIR(ModeOf(m_expected)));
    EXPECT_EQ(ModeOf(m_expected) & 0777, 0700u);
    EXPECT_TRUE(S_ISDIR(ModeOf(own)));
    // Both levels, the per-user folder and the one for this process, must be closed to group and
    // others.
    EXPECT_EQ(ModeOf(own) & 0777, 0700u);
    EXPECT_EQ(GT::GetTemporaryDirectory(), own);
    EXPECT_EQ(GT::GetLongTemporaryDirectory(), own);

    // A trailing '/' in TMPDIR changes nothing; loose permissions are tightened.
    ::setenv("TMPDIR", (m_base.Path() + "/").c_str(), 1);
    ::chmod(m_expected.c_str(), 0777);
    // The call is needed before the mode is read: it is what finds the loosened 0777 folder and
    // sets it back to 0700.
    EXPECT_EQ(GT::GetTemporaryDirectory(), own);
    EXPECT_EQ(ModeOf(m_expected) & 0777, 0700u);

    // A relative TMPDIR would move the folder with the working directory.
    ::setenv("TMPDIR", "relative", 1);
    EXPECT_EQ(GT::GetPrivateTemporaryFolderPath(), "/tmp/kd770mx-" + std::to_string(::geteuid()));
}

TEST_F(TemporaryFolder, FollowsTmpdirAndIsMadeAgainWhenRemoved) {
    const std::string first = GT::GetTemporaryDirectory();
    ::setenv("TMPDIR", m_elsewhere.Path().c_str(), 1);
    const std::string second = GT::GetTemporaryDirectory();
    EXPECT_EQ(GT::ParentFolder(second), m_elsewhere / ("kd770mx-" + std::to_string(::geteuid())));
    ::setenv("TMPDIR", m_base.Path().c_str(), 1);
    // Returning to the earlier TMPDIR must give the earlier folder and not make another one.
    EXPECT_EQ(GT::GetTemporaryDirectory(), first);

    // Removed by someone else: the next use has a folder again.
    ASSERT_EQ(::rmdir(first.c_str()), 0);
    const std::string again = GT::GetTemporaryDirectory();
    // Just the parent is compared, because the new folder need not have the same name as the
    // removed one.
    EXPECT_EQ(GT::ParentFolder(again), m_expected);
    EXPECT_TRUE(S_ISDIR(ModeOf(again)));
}

TEST_F(TemporaryFolder, RefusesALinkAFileOrAForeignFolder) {
    const std::string fallback = GT::GetApplicationDirectory();
    // The link leads to a perfectly usable folder, so a refusal can come from nothing but its
    // being a link.
    ASSERT_EQ(::symlink(m_elsewhere.Path().c_str(), m_expected.c_str()), 0);
    EXPECT_EQ(GT::GetTemporaryDirectory(), fallback);
    ::unlink(m_expected.c_str());

    kdtest::WriteFile(m_expected, "not a folder");
    EXPECT_EQ(GT::GetTemporaryDirectory(), fallback);
    ::unlink(m_expected.c_str());

    ASSERT_EQ(::mkdir(m_expected.c_str(), 0700), 0);
    // Giving a folder to another user needs privileges that an ordinary test run lacks, hence the
    // skip. Any id other than the current one would serve.
    if (::chown(m_expected.c_str(), ::geteuid() + 4242, ::getegid()) != 0)
        GTEST_SKIP() << "cannot give the folder to another user here";
    EXPECT_EQ(GT::GetTemporaryDirectory(), fallback);

    ::setenv("TMPDIR", (m_base / "missing").c_str(), 1);
    EXPECT_EQ(GT::GetTemporaryDirectory(), fallback);
}
