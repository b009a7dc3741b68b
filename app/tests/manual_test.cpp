// Help > Manual opens the manual of the resource language with xdg-open (a
// fake of the test's own on PATH records what it is given), and the build
// places both manuals, which name the program, beside the program.
#include <sys/stat.h>
#include <unistd.h>
#include <QAction>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "app/MainFrame.h"
#include "app_support.h"
#include "toolkit/tests/support/test_support.h"
#include "ui/core/Resources.h"

namespace {

namespace fs = std::filesystem;

class Manual : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
            unsetenv(name);
        setenv("LANG", "en_US.UTF-8", 1);
        // The opener writes each argument it gets on a line of its record.
        const std::string bin = env.MakeFolder("bin");
        record = env.Root() + "/opened.txt";
        const std::string opener = bin + "/xdg-open";
        std::ofstream(opener) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '"
                              << record << "'\n";
        chmod(opener.c_str(), 0755);
        const char* path = std::getenv("PATH");
        setenv("PATH", (bin + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
        program = env.MakeFolder("program with space");
    }

    void PutManuals() {
        fs::create_directories(program + "/Manual");
        std::ofstream(program + "/Manual/KD-770MXQuorvixManualE.pdf") << "%PDF-1.4\n";
        std::ofstream(program + "/Manual/KD-770MXQuorvixManualJ.pdf") << "%PDF-1.4\n";
    }

    // The lines the opener recorded once it has run `count` times (or after
    // a minute when it has not: a started program may be slow on a loaded
    // machine). Nothing signals that no opener will start, so for a count of
    // 0 a second of silence stands for it.
    std::vector<std::string> Opened(std::size_t count) {
        std::vector<std::string> lines;
        QElapsedTimer clock;
        clock.start();
        do {
            lines.clear();
            std::ifstream in(record);
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
            if (lines.size() >= count && count > 0)
                break;
            apptest::WaitFor([] { return false; }, 20);
        } while (clock.elapsed() < (count > 0 ? kdtest::kHangGuardMilliseconds : 1000));
        return lines;
    }

    std::unique_ptr<apptest::CRunningApplication> Start() {
        CApplication::COptions options;
        options.programFolder = program;
        return std::make_unique<apptest::CRunningApplication>(options);
    }

    apptest::CEnvironment env;
    std::string record;
    std::string program;
};

TEST_F(Manual, OpensTheEnglishManualAndTheSamePathTheSecondTime) {
    PutManuals();
    apptest::CBoxWatcher boxes;
    auto app = Start();
    QAction* manual = app->Get().GetMainFrame()->GetAction(UL::ID_HELP_MANUAL);
    ASSERT_NE(manual, nullptr);
    manual->trigger();
    ASSERT_EQ(Opened(1), std::vector<std::string>{program + "/Manual/KD-770MXQuorvixManualE.pdf"});
    // The path is made once: a changed locale does not change it.
    setenv("LANG", "ja_JP.UTF-8", 1);
    manual->trigger();
    EXPECT_EQ(Opened(2),
              std::vector<std::string>(2, program + "/Manual/KD-770MXQuorvixManualE.pdf"));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(Manual, OpensTheJapaneseManualUnderAJapaneseLocale) {
    PutManuals();
    setenv("LANG", "ja_JP.UTF-8", 1);
    auto app = Start();
    app->Get().GetMainFrame()->GetAction(UL::ID_HELP_MANUAL)->trigger();
    EXPECT_EQ(Opened(1), std::vector<std::string>{program + "/Manual/KD-770MXQuorvixManualJ.pdf"});
}

TEST_F(Manual, AMissingManualShowsNothing) {
    apptest::CBoxWatcher boxes;
    auto app = Start();
    app->Get().GetMainFrame()->GetAction(UL::ID_HELP_MANUAL)->trigger();
    EXPECT_TRUE(Opened(0).empty());
    EXPECT_TRUE(boxes.boxes.empty());
}

using kdtest::RunCommand;

TEST(BuiltManual, BothManualsLieBesideTheProgramAndTheJapaneseOneEmbedsACjkFont) {
    if (RunCommand("command -v pdffonts pdftotext").empty())
        GTEST_SKIP() << "poppler-utils is not installed";
    const std::string folder = apptest::ProgramFolder() + "/Manual/";
    for (const char* name : {"KD-770MXQuorvixManualE.pdf", "KD-770MXQuorvixManualJ.pdf"}) {
        const std::string pdf = folder + name;
        ASSERT_TRUE(fs::is_regular_file(pdf)) << pdf;
        const std::string text = RunCommand("pdftotext '" + pdf + "' -");
        EXPECT_NE(text.find("KD-770MX Quorvix"), std::string::npos) << name;
    }
    // Columns: name, type (two words), encoding, emb, sub, uni, object number and generation.
    std::istringstream fonts(RunCommand("pdffonts '" + folder + "KD-770MXQuorvixManualJ.pdf'"));
    bool embeddedCjk = false;
    for (std::string line; std::getline(fonts, line);) {
        std::istringstream words(line);
        std::vector<std::string> column{std::istream_iterator<std::string>(words), {}};
        if (column.size() >= 9 && column[0].find("Gothic") != std::string::npos &&
            column[column.size() - 5] == "yes")
            embeddedCjk = true;
    }
    EXPECT_TRUE(embeddedCjk);
    EXPECT_NE(RunCommand("pdftotext '" + folder + "KD-770MXQuorvixManualJ.pdf' -").find("使い方"),
              std::string::npos);
}

// The opener the program starts is the desktop's own, which the set-up
// installs: without it Help > Manual does nothing at all.
TEST(ManualOpener, TheDesktopOpenerIsInstalled) {
    bool found = false;
    for (const char* folder : {"/usr/local/bin", "/usr/bin", "/bin"})
        found = found || access((std::string(folder) + "/xdg-open").c_str(), X_OK) == 0;
    EXPECT_TRUE(found) << "no xdg-open: scripts/deps installs xdg-utils";
}

}  // namespace
