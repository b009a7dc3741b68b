#include "toolkit/Profile.h"
#include "toolkit/LingerProgress.h"
#include "toolkit/Numbers.h"
#include "toolkit/Progress.h"
#include "toolkit/Version.h"

#include "filesystem_support.h"
#include "toolkit/tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

using kdtest::CFaultyCalls;
using kdtest::CTempDir;
using kdtest::ReadFile;
using kdtest::WriteFile;

namespace {

// Points the application profile at a private folder for one test.
class ApplicationProfile : public ::testing::Test {
protected:
    void SetUp() override {
        Save("XDG_CONFIG_HOME", m_oldConfig, m_hadConfig);
        Save("HOME", m_oldHome, m_hadHome);
        ::setenv("XDG_CONFIG_HOME", m_dir.Path().c_str(), 1);
        m_file = m_dir.Path() + "/Tarvik/KD-770MX Quorvix.ini";
    }
    void TearDown() override {
        Restore("XDG_CONFIG_HOME", m_oldConfig, m_hadConfig);
        Restore("HOME", m_oldHome, m_hadHome);
    }
    static void Save(const char* name, std::string& value, bool& had) {
        const char* old = std::getenv(name);
        had = old != nullptr;
        if (old)
            value = old;
    }
    static void Restore(const char* name, const std::string& value, bool had) {
        if (had)
            ::setenv(name, value.c_str(), 1);
        else
            ::unsetenv(name);
    }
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

TEST_F(ApplicationProfile, WritesTheAgreedBytesAndReadsThemBack) {
    EXPECT_EQ(GT::GetProfileFilePath(), m_file);
    GT::CIniProfile profile;
    profile.WriteString("Window/Position", "1,2,3,4");
    profile.WriteInt("Preference/BankId", -5);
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
    EXPECT_EQ(GT::GetProfileString("Window", "Position", ""), "1,2,3,4");
    EXPECT_EQ(GT::GetProfileInt("Preference", "BankId", 0), -5);

    // Rewriting keeps the first-written order; a new entry joins its section.
    profile.WriteString("Window/Position", "5,6,7,8");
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
    struct Case {
        const char* text;
        int expected;
    } cases[] = {{"7", 7}, {"0x10", 16}, {"010", 8}, {"abc", 0}, {"-5", -5}, {" 12", 12}, {"", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        profile.WriteString("Preference/BankId", c.text);
        EXPECT_EQ(profile.GetInt("Preference/BankId", 3), c.expected);
    }
    EXPECT_EQ(profile.GetInt("Preference/Missing", 3), 3);
    EXPECT_EQ(profile.GetString("Preference/Missing", "dflt"), "dflt");
    EXPECT_EQ(profile.GetInt("Elsewhere/BankId", -9), -9);
}

TEST(IniProfile, SplitsKeysAtTheFirstSeparator) {
    GT::CIniProfile profile;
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
    EXPECT_EQ(profile.GetString("Preference/Directory", ""), "/home/u/a=b");
    EXPECT_EQ(profile.GetInt("Preference/Filter", 0), 2);
    EXPECT_EQ(profile.GetString("Other/Unknown", ""), "kept as is");
    EXPECT_EQ(profile.GetString("Preference/Unknown", "none"), "none");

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
    EXPECT_EQ(profile.GetString("Preference/Empty", "?"), "");
    EXPECT_EQ(profile.GetString("Preference/File", "?"), "take=1.wav");
    EXPECT_EQ(profile.GetString("Window/Position", "?"), "10,20,300,400");
    // A new entry is written with LF; the lines already there read the same.
    profile.WriteString("Preference/Filter", "1");
    EXPECT_EQ(profile.GetString("Preference/Directory", "?"), "/home/u/music");
    EXPECT_EQ(profile.GetString("Preference/Filter", "?"), "1");
}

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
        GT::CIniProfile().WriteInt("Preference/BankId", 8);  // reports nothing
    }
    EXPECT_EQ(ReadFile(m_file), good);
    EXPECT_EQ(kdtest::Snapshot(m_dir.Path() + "/Tarvik").size(), 1u);  // no temporary file left
}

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
    EXPECT_EQ(GT::ReadStoredFileVersion(), "");
    GT::StoreFileVersion();
    EXPECT_EQ(GT::ReadStoredFileVersion(), "1.00");
    EXPECT_EQ(ReadFile(m_file), "[Version]\nFileVersion=1.00\n");
}

TEST(ProgramVersion, TextsOfTheVersionBlock) {
    EXPECT_EQ(GT::GetExecutableVersionString("FileVersion"), "1.00");
    EXPECT_EQ(GT::GetExecutableVersionString("ProductVersion"), "1, 0, 0, 3");
    EXPECT_EQ(GT::GetApplicationVersionString("FileDescription"), "KD-770MX QUORVIX");
    EXPECT_FALSE(GT::GetApplicationVersionString("LegalCopyright").empty());
    EXPECT_EQ(GT::GetExecutableVersionString("CompanyName"), "");
    EXPECT_EQ(GT::GetExecutableVersionString(""), "");
    EXPECT_EQ(GT::GetOsVersionCode(), -1);
}

TEST(LingerProgressBar, LingersOnlyAProgressThatCan) {
    struct CDialogLike : GT::IProgress, GT::ILingeringProgress {
        void Linger() override { ++m_lingered; }
        int m_lingered = 0;
    } dialog;
    GT::LingerProgressBar(&dialog);
    EXPECT_EQ(dialog.m_lingered, 1);
    GT::IProgress plain;
    GT::LingerProgressBar(&plain);
    GT::LingerProgressBar(nullptr);
}
