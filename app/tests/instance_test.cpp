// One running program per user and TMPDIR: a second start of the real program
// asks the running one to come forward and ends without a window; after the
// running one has been killed, the next start is the first again and removes
// the working folder the killed one left; a lock that cannot be set up ends
// start-up with one line and status 1.
#include <sys/stat.h>
#include <unistd.h>
#include <QProcess>
#include <filesystem>
#include <fstream>

#include "app/MainFrame.h"
#include "app_support.h"
#include "ui/qt/InstanceChannel.h"

namespace {

namespace fs = std::filesystem;

// Runs the program to its end while this process goes on handling events.
struct CResult {
    int status = -1;
    QString errors;
};

CResult RunProgram(int milliseconds = 30000) {
    apptest::App();
    QProcess program;
    program.start(QString::fromStdString(apptest::ProgramPath()), QStringList());
    if (!program.waitForStarted(5000))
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

TEST(SingleInstance, ASecondStartEndsWithoutAWindowAndBringsTheFirstForward) {
    apptest::CEnvironment env;
    apptest::CRunningApplication first;
    ASSERT_TRUE(first.IsStarted());
    UL::CInstanceChannel* channel = first.Get().GetInstanceChannel();
    ASSERT_NE(channel, nullptr);
    first.Get().GetMainFrame()->showMinimized();

    const CResult second = RunProgram();
    EXPECT_EQ(second.status, 0);
    EXPECT_FALSE(second.errors.contains(QStringLiteral("kd770mx:"))) << second.errors.toStdString();
    EXPECT_TRUE(apptest::WaitFor([&] { return channel->GetActivationCount() == 1; }));
    EXPECT_FALSE(first.Get().GetMainFrame()->isMinimized()) << "restored and brought forward";
    // A start that had opened its window would have stored its placement on the way out.
    EXPECT_FALSE(fs::exists(env.IniPath()));
}

TEST(SingleInstance, AfterTheFirstIsKilledTheNextStartOpensNormally) {
    apptest::CEnvironment env;
    apptest::App();
    QProcess killed;
    killed.start(QString::fromStdString(apptest::ProgramPath()), QStringList());
    ASSERT_TRUE(killed.waitForStarted(5000));
    ASSERT_TRUE(apptest::WaitFor([&] { return fs::exists(Channel(env)); }, 10000));
    killed.kill();
    killed.waitForFinished();
    const std::string leftBehind = Identity(Channel(env));

    QProcess next;
    next.start(QString::fromStdString(apptest::ProgramPath()), QStringList());
    ASSERT_TRUE(next.waitForStarted(5000));
    // It listens once it has replaced the socket the killed one left; it runs
    // on, and it is now the one a further start finds.
    ASSERT_TRUE(apptest::WaitFor(
        [&] {
            const std::string now = Identity(Channel(env));
            return !now.empty() && now != leftBehind;
        },
        30000));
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
    ASSERT_TRUE(program.waitForStarted(5000));
    // It listens once its start-up is done.
    EXPECT_TRUE(apptest::WaitFor([&] { return fs::exists(Channel(env)); }, 30000));
    EXPECT_FALSE(fs::exists(ended));
    EXPECT_TRUE(fs::exists(folder + "/notes"));
    program.kill();
    program.waitForFinished();
}

TEST(SingleInstance, ALockThatCannotBeSetUpEndsStartUpWithOneLineAndStatusOne) {
    apptest::CEnvironment env;
    // The private folder's name is taken by a file.
    std::ofstream(env.TemporaryFolder() + "/kd770mx-" + std::to_string(geteuid())) << "x";
    const CResult start = RunProgram();
    EXPECT_EQ(start.status, 1);
    const QStringList lines = start.errors.trimmed().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 1) << start.errors.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("kd770mx: cannot start: ")))
        << lines[0].toStdString();
}

}  // namespace
