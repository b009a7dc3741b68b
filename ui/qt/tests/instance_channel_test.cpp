// The channel through which a second start reaches the running program: only
// a request with the running instance's own token activates it; anything
// else on the socket is dropped; a socket left by a dead instance is
// replaced.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <QLocalServer>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "qt_support.h"
#include "toolkit/tests/support/test_support.h"
#include "ui/qt/InstanceChannel.h"

namespace {

namespace fs = std::filesystem;

class InstanceChannel : public qttest::CQtTest {
protected:
    void SetUp() override { path = folder + "/InstanceManager.socket"; }

    // Runs the sender on a thread of its own while the channel handles
    // events, until the sender is done and `arrived` holds (a generous bound
    // for a loaded machine). Requests are handled in the order they come, so
    // a valid request sent last is the signal that those before it were seen.
    void Send(
        const std::function<void()>& sender,
        const std::function<bool()>& arrived = [] { return true; }) {
        std::atomic<bool> done{false};
        std::thread thread([&] {
            sender();
            done = true;
        });
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 30000 && !(done && arrived()))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        thread.join();
    }

    void SendBytes(const std::string& bytes) {
        Send([&] {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, path.data(), path.size());
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                (void)!write(fd, bytes.data(), bytes.size());
            close(fd);
        });
    }

    kdtest::CTempDir m_folder{"kd-channel-"};
    std::string folder = m_folder.Path();
    std::string path;
};

TEST_F(InstanceChannel, OnlyTheRunningInstancesTokenActivatesIt) {
    int activated = 0;
    UL::CInstanceChannel channel([&] { ++activated; });
    ASSERT_TRUE(channel.Listen(path, 0x12345678u));
    UL::CLocalSocketActivator activator;

    Send([&] { activator.RequestActivation(path, 0x12345678u); }, [&] { return activated >= 1; });
    EXPECT_EQ(activated, 1);
    EXPECT_EQ(channel.GetActivationCount(), 1);

    Send([&] { activator.RequestActivation(path, 0x12345679u); });
    SendBytes("hello, running program");
    SendBytes("KDA");
    Send([&] { activator.RequestActivation(path, 0x12345678u); }, [&] { return activated >= 2; });
    EXPECT_EQ(activated, 2) << "a wrong token or a stray connection activated the window";
}

TEST_F(InstanceChannel, ASocketLeftByADeadInstanceIsReplaced) {
    {
        // Listening and then dying without cleaning up leaves the file.
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.data(), path.size());
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        close(fd);
    }
    ASSERT_TRUE(fs::exists(path));
    int activated = 0;
    UL::CInstanceChannel channel([&] { ++activated; });
    ASSERT_TRUE(channel.Listen(path, 7u));
    UL::CLocalSocketActivator activator;
    Send([&] { activator.RequestActivation(path, 7u); }, [&] { return activated >= 1; });
    EXPECT_EQ(activated, 1);
}

TEST_F(InstanceChannel, NobodyListeningOrAPathTooLongForASocketIsNoFailure) {
    UL::CLocalSocketActivator activator;
    // Returns at once: there is nothing to connect to.
    activator.RequestActivation(path, 1u);
    const std::string tooLong = folder + "/" + std::string(200, 'x');
    activator.RequestActivation(tooLong, 1u);
    UL::CInstanceChannel channel(nullptr);
    EXPECT_FALSE(channel.Listen(tooLong, 1u));
}

TEST(WindowToken, IsTheWindowIdAndNeverZero) {
    EXPECT_NE(UL::WindowToken(0), 0u);
    EXPECT_EQ(UL::WindowToken(0x1234), 0x1234u);
    EXPECT_NE(UL::WindowToken(quintptr(0x100000000ull)), 0u);
}

}  // namespace
