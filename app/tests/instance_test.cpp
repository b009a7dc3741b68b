// One running program per user and TMPDIR: a second start of the real program
// asks the running one to come forward and ends without a window, whatever
// the length of TMPDIR; after the running one has been killed, the next start
// is the first again and removes the working folder the killed one left; a
// start that cannot use its private folder says why in a box and on the
// standard error stream, and ends with status 1.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QProcess>
#include <QRegularExpression>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/MainFrame.h"
#include "app_support.h"
#include "ui/core/Resources.h"
#include "ui/qt/InstanceChannel.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 12345;

// Runs the program to its end while this process goes on handling events.
struct CResult {
    int status = -1;
    QString errors;
};

CResult RunProgram(int milliseconds = kdtest::kHangGuardMilliseconds) {
    apptest::App();
    QProcess program;
    program.start(QString::fromStdString(apptest::ProgramPath()), QStringList());
    if (!program.waitForStarted(kdtest::kHangGuardMilliseconds))
        return CResult();
    apptest::WaitFor([&] { return program.state() == QProcess::NotRunning; }, milliseconds);
    if (program.state() != QProcess::NotRunning) {
        program.kill();
        program.waitForFinished();
        return CResult();
    }
    CResult result;
    result.status = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    result.errors = QString::fromLocal8Bit(program.readAllStandardError());
    return result;
}

std::string PrivateFolder(const std::string& tmpdir) {
    return tmpdir + "/kd770mx-" + std::to_string(geteuid());
}

std::string Channel(const apptest::CEnvironment& env) {
    return env.TemporaryFolder() + "/kd770mx-" + std::to_string(geteuid()) +
           "/InstanceManagerKD-770MX Quorvix.socket";
}

// Which file lies at the path (inode and change time, since a freed inode
// may be given again at once); empty when none does.
std::string Identity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::string();
    return std::to_string(st.st_ino) + ":" + std::to_string(st.st_ctim.tv_sec) + "." +
           std::to_string(st.st_ctim.tv_nsec);
}

// A socket address holds at most 107 bytes: a TMPDIR of 200 characters puts
// the socket's path far past that.
TEST(SingleInstance, ASecondStartEndsWithoutAWindowAndBringsTheFirstForward) {
    for (const std::size_t length : {std::size_t(0), std::size_t(200)}) {
        SCOPED_TRACE("TMPDIR of " + std::to_string(length) + " characters");
        apptest::CEnvironment env;
        std::string tmpdir = env.TemporaryFolder();
        if (length > 0) {
            tmpdir = env.Root() + "/";
            ASSERT_LT(tmpdir.size() + 10, length) << tmpdir;
            tmpdir += std::string(length - tmpdir.size(), 't');
            fs::create_directory(tmpdir);
        }
        const kdtest::CScopedEnv named("TMPDIR", tmpdir.c_str());
        apptest::CRunningApplication first;
        ASSERT_TRUE(first.IsStarted());
        UL::CInstanceChannel* channel = first.Get().GetInstanceChannel();
        ASSERT_NE(channel, nullptr);
        first.Get().GetMainFrame()->showMinimized();

        const CResult second = RunProgram();
        EXPECT_EQ(second.status, 0);
        EXPECT_FALSE(second.errors.contains(QStringLiteral("kd770mx:")))
            << second.errors.toStdString();
        EXPECT_TRUE(apptest::WaitFor([&] { return channel->GetActivationCount() == 1; }));
        EXPECT_FALSE(first.Get().GetMainFrame()->isMinimized()) << "restored and brought forward";
        // A start that had opened its window would have stored its placement on the way out.
        EXPECT_FALSE(fs::exists(env.IniPath()));
        EXPECT_TRUE(first.Close());
        EXPECT_FALSE(fs::exists(
            fs::symlink_status(PrivateFolder(tmpdir) + "/InstanceManagerKD-770MX Quorvix.socket")))
            << "the socket stays after a normal end";
    }
}

TEST(SingleInstance, AfterTheFirstIsKilledTheNextStartOpensNormally) {
    apptest::CEnvironment env;
    apptest::App();
    QProcess killed;
    killed.start(QString::fromStdString(apptest::ProgramPath()), QStringList());
    ASSERT_TRUE(killed.waitForStarted(kdtest::kHangGuardMilliseconds));
    ASSERT_TRUE(apptest::WaitFor([&] { return fs::exists(Channel(env)); }));
    killed.kill();
    killed.waitForFinished();
    const std::string leftBehind = Identity(Channel(env));

    QProcess next;
    next.start(QString::fromStdString(apptest::ProgramPath()), QStringList());
    ASSERT_TRUE(next.waitForStarted(kdtest::kHangGuardMilliseconds));
    // It listens once it has replaced the socket the killed one left; it runs
    // on, and it is now the one a further start finds.
    ASSERT_TRUE(apptest::WaitFor([&] {
        const std::string now = Identity(Channel(env));
        return !now.empty() && now != leftBehind;
    }));
    EXPECT_EQ(next.state(), QProcess::Running);
    const CResult further = RunProgram();
    EXPECT_EQ(further.status, 0);
    EXPECT_EQ(next.state(), QProcess::Running);
    next.terminate();
    next.waitForFinished();
}

TEST(SingleInstance, AStartRemovesTheWorkingFolderAKilledCopyLeftAndNothingElse) {
    apptest::CEnvironment env;
    const std::string folder = env.TemporaryFolder() + "/kd770mx-" + std::to_string(geteuid());
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all);
    // Nobody holds its lock: the copy that worked in it has ended.
    const std::string ended = folder + "/proc-K1lled";
    fs::create_directory(ended);
    std::ofstream(ended + "/___KD_TEMPORARY_SAMPLE_INFORMATION_FILE___.kd-save-4194305") << "x";
    std::ofstream(folder + "/notes") << "x";

    apptest::App();
    QProcess program;
    program.start(QString::fromStdString(apptest::ProgramPath()), QStringList());
    ASSERT_TRUE(program.waitForStarted(kdtest::kHangGuardMilliseconds));
    // It listens once its start-up is done.
    EXPECT_TRUE(apptest::WaitFor([&] { return fs::exists(Channel(env)); }));
    EXPECT_FALSE(fs::exists(ended));
    EXPECT_TRUE(fs::exists(folder + "/notes"));
    program.kill();
    program.waitForFinished();
}

// A start that cannot use its private temporary folder, in the order of
// main(): the guard before the window system, then start-up, which shows why
// in an error box (a start from a desktop has no standard error stream to
// read) and ends with status 1, after one line on the standard error stream.
// A read-only TMPDIR: its mode is enough for a user; root needs a read-only
// file system, unmounted when the case ends.
struct CSetUp {
    std::string why;  // when the case cannot be set up here
    std::string readOnlyMount;
    ~CSetUp() {
        if (!readOnlyMount.empty())
            ::umount2(readOnlyMount.c_str(), MNT_DETACH);
    }
};

struct CUnusableRow {
    const char* name;
    const char* lang;
    // Spoils the private folder inside the test's TMPDIR, or names another
    // TMPDIR; false when this system cannot set the case up.
    std::function<bool(const apptest::CEnvironment&, CSetUp&)> spoil;
    // What the box says is wrong at the private folder's path.
    std::function<std::string(const CSetUp&)> reason;
};

std::string Resource(int id) {
    return UL::LoadResourceString(id);
}

bool GiveAwayPrivateFolder(const apptest::CEnvironment& env, CSetUp& setUp) {
    const std::string folder = PrivateFolder(env.TemporaryFolder());
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all);
    setUp.why = "needs the right to give a folder to another user";
    return ::lchown(folder.c_str(), kOtherUser, kOtherUser) == 0;
}

const CUnusableRow kUnusableRows[] = {
    {"AnotherUsersFolder", "en_US.UTF-8", GiveAwayPrivateFolder,
     [](const CSetUp&) {
         return Resource(UL::IDS_PATH_OF_OTHER_USER);
     }},
    {"AnotherUsersFolderInJapanese", "ja_JP.UTF-8", GiveAwayPrivateFolder,
     [](const CSetUp&) {
         return Resource(UL::IDS_PATH_OF_OTHER_USER);
     }},
    {"ALinkToAFolderOfOurs", "en_US.UTF-8",
     [](const apptest::CEnvironment& env, CSetUp&) {
         fs::create_directory_symlink(env.MakeFolder("elsewhere"),
                                      PrivateFolder(env.TemporaryFolder()));
         return true;
     },
     [](const CSetUp&) {
         return Resource(UL::IDS_PATH_IS_LINK);
     }},
    {"AFileInItsPlace", "en_US.UTF-8",
     [](const apptest::CEnvironment& env, CSetUp&) {
         return kdtest::WriteFile(PrivateFolder(env.TemporaryFolder()), "x");
     },
     [](const CSetUp&) {
         return Resource(UL::IDS_PATH_NOT_FOLDER);
     }},
    {"TmpdirARegularFile", "en_US.UTF-8",
     [](const apptest::CEnvironment& env, CSetUp&) {
         const std::string file = env.Root() + "/tmpfile";
         setenv("TMPDIR", file.c_str(), 1);
         return kdtest::WriteFile(file, "x");
     },
     [](const CSetUp&) {
         return std::string(std::strerror(ENOTDIR));
     }},
    {"TmpdirReadOnly", "ja_JP.UTF-8",
     [](const apptest::CEnvironment& env, CSetUp& setUp) {
         const std::string folder = env.MakeFolder("read-only");
         setenv("TMPDIR", folder.c_str(), 1);
         fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
         if (::access(folder.c_str(), W_OK) != 0)
             return true;
         setUp.why = "cannot mount a read-only tmpfs";
         if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0)
             return false;
         setUp.readOnlyMount = folder;
         return true;
     },
     [](const CSetUp& setUp) {
         return std::string(std::strerror(setUp.readOnlyMount.empty() ? EACCES : EROFS));
     }},
};

void PrintTo(const CUnusableRow& row, std::ostream* out) {
    *out << row.name;
}

class UnusableTemporaryFolder : public ::testing::TestWithParam<CUnusableRow> {};

TEST_P(UnusableTemporaryFolder, EndsStartUpWithABoxThatSaysWhyAndStatusOne) {
    const CUnusableRow& row = GetParam();
    apptest::CEnvironment env;
    const kdtest::CScopedEnv tmpdir("TMPDIR", std::getenv("TMPDIR"));
    const kdtest::CScopedEnv lang("LANG", row.lang);
    const kdtest::CScopedEnv language("LANGUAGE", nullptr);
    const kdtest::CScopedEnv all("LC_ALL", nullptr);
    const kdtest::CScopedEnv messages("LC_MESSAGES", nullptr);
    CSetUp setUp;
    if (!row.spoil(env, setUp))
        GTEST_SKIP() << setUp.why;
    const std::string path = PrivateFolder(std::getenv("TMPDIR"));
    // The system's words for a failed call come in the locale Qt set from
    // the environment: Japanese where that locale is installed, English
    // where it is not. Taken after Qt has set it, as the program takes them.
    apptest::App();
    const std::string expected =
        Resource(UL::IDS_TEMPORARY_FOLDER_UNUSABLE) + "\n\n" + path + "\n" + row.reason(setUp);

    CApplication::COptions options;
    options.programFolder = apptest::ProgramFolder();
    CApplication application(options);
    testing::internal::CaptureStderr();
    const bool guarded = application.OpenGuard();
    apptest::CBoxWatcher watcher;
    const bool started = application.InitInstance();
    application.ExitInstance();
    const QString errors = QString::fromLocal8Bit(testing::internal::GetCapturedStderr().c_str());

    EXPECT_FALSE(guarded);
    EXPECT_FALSE(started);
    EXPECT_EQ(application.GetExitCode(), 1);
    EXPECT_EQ(application.GetMainFrame(), nullptr);
    ASSERT_EQ(watcher.boxes.size(), 1u) << "no box, or more than one";
    EXPECT_EQ(watcher.boxes[0].title.toStdString(), "KD-770MX Quorvix");
    EXPECT_EQ(watcher.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(watcher.boxes[0].text.toStdString(), expected);
    // Qt's own warnings of the offscreen platform aside.
    const QStringList lines =
        errors.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^kd770mx:")));
    ASSERT_EQ(lines.size(), 1) << errors.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("kd770mx: cannot start: ")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QString::fromStdString(path))) << lines[0].toStdString();
    EXPECT_FALSE(fs::exists(env.IniPath())) << "a start that never ran wrote settings";
}

INSTANTIATE_TEST_SUITE_P(Rows, UnusableTemporaryFolder, ::testing::ValuesIn(kUnusableRows),
                         [](const ::testing::TestParamInfo<CUnusableRow>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
