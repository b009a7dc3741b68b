// The channel through which a second start reaches the running program: only
// a request with the running instance's own token activates it; anything
// else on the socket is dropped; a socket left by a dead instance is
// replaced. The socket's folder here has a path far longer than a socket
// address holds (107 bytes), as under a long TMPDIR.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <QLocalServer>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "qt_support.h"
#include "toolkit/tests/support/test_support.h"
#include "ui/qt/InstanceChannel.h"

namespace {

namespace fs = std::filesystem;

class InstanceChannel : public qttest::CQtTest {
protected:
    void SetUp() override {
        fs::create_directory(folder);
        descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(descriptor, 0) << folder;
        ASSERT_GT(path.size(), sizeof(sockaddr_un::sun_path));
    }
    void TearDown() override {
        if (descriptor >= 0)
            ::close(descriptor);
    }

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
        while (clock.elapsed() < kdtest::kHangGuardMilliseconds && !(done && arrived()))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        thread.join();
    }

    // The socket's address through this test's descriptor of the folder.
    sockaddr_un Address() const {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string through = "/proc/self/fd/" + std::to_string(descriptor) + "/" + name;
        std::memcpy(address.sun_path, through.data(), through.size());
        return address;
    }

    void SendBytes(const std::string& bytes) {
        Send([&] {
            const sockaddr_un address = Address();
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
                (void)!write(fd, bytes.data(), bytes.size());
            close(fd);
        });
    }

    kdtest::CTempDir m_folder{"kd-channel-"};
    std::string folder = m_folder.Path() + "/" + std::string(150, 'f');
    std::string name = "InstanceManager.socket";
    std::string path = folder + "/" + name;
    int descriptor = -1;
};

TEST_F(InstanceChannel, OnlyTheRunningInstancesTokenActivatesIt) {
    int activated = 0;
    UL::CInstanceChannel channel([&] { ++activated; });
    ASSERT_TRUE(channel.Listen(descriptor, name, 0x12345678u));
    EXPECT_EQ(fs::status(path).type(), fs::file_type::socket);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    UL::CLocalSocketActivator activator;

    Send([&] { activator.RequestActivation(descriptor, name, 0x12345678u); },
         [&] { return activated >= 1; });
    EXPECT_EQ(activated, 1);
    EXPECT_EQ(channel.GetActivationCount(), 1);

    Send([&] { activator.RequestActivation(descriptor, name, 0x12345679u); });
    SendBytes("hello, running program");
    SendBytes("KDA");
    Send([&] { activator.RequestActivation(descriptor, name, 0x12345678u); },
         [&] { return activated >= 2; });
    EXPECT_EQ(activated, 2) << "a wrong token or a stray connection activated the window";
}

TEST_F(InstanceChannel, ASocketLeftByADeadInstanceIsReplacedAndNothingElse) {
    {
        // Listening and then dying without cleaning up leaves the file.
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un address = Address();
        ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        close(fd);
    }
    ASSERT_TRUE(fs::exists(path));
    int activated = 0;
    {
        UL::CInstanceChannel channel([&] { ++activated; });
        ASSERT_TRUE(channel.Listen(descriptor, name, 7u));
        UL::CLocalSocketActivator activator;
        Send([&] { activator.RequestActivation(descriptor, name, 7u); },
             [&] { return activated >= 1; });
        EXPECT_EQ(activated, 1);
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << "the channel removes its socket";

    // A file of another kind under the socket's name is nobody's socket.
    kdtest::WriteFile(path, "notes");
    UL::CInstanceChannel channel(nullptr);
    EXPECT_FALSE(channel.Listen(descriptor, name, 7u));
    EXPECT_EQ(kdtest::ReadFile(path), "notes");
}

// The guard closes its descriptor of the folder once start-up is done; the
// number may then stand for another folder, where the channel must remove
// nothing at its end.
TEST_F(InstanceChannel, TheChannelOutlivesTheCallersDescriptorOfTheFolder) {
    int activated = 0;
    auto channel = std::make_unique<UL::CInstanceChannel>([&] { ++activated; });
    ASSERT_TRUE(channel->Listen(descriptor, name, 9u));
    const std::string other = m_folder.Path() + "/other";
    fs::create_directory(other);
    kdtest::WriteFile(other + "/" + name, "a file of that name elsewhere");
    const int otherFd = ::open(other.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(otherFd, 0);
    ASSERT_EQ(::dup2(otherFd, descriptor), descriptor);
    ::close(otherFd);

    const int privateFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(privateFd, 0);
    UL::CLocalSocketActivator activator;
    Send([&] { activator.RequestActivation(privateFd, name, 9u); }, [&] { return activated >= 1; });
    EXPECT_EQ(activated, 1);
    channel.reset();
    ::close(privateFd);
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    EXPECT_EQ(kdtest::ReadFile(other + "/" + name), "a file of that name elsewhere");
}

TEST_F(InstanceChannel, NobodyListeningOrANameTooLongForASocketIsNoFailure) {
    UL::CLocalSocketActivator activator;
    // Returns at once: there is nothing to connect to.
    activator.RequestActivation(descriptor, name, 1u);
    const std::string tooLong(200, 'x');
    activator.RequestActivation(descriptor, tooLong, 1u);
    activator.RequestActivation(-1, name, 1u);
    UL::CInstanceChannel channel(nullptr);
    EXPECT_FALSE(channel.Listen(descriptor, tooLong, 1u));
    EXPECT_FALSE(channel.Listen(-1, name, 1u));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder + "/" + tooLong)));
}

TEST(WindowToken, IsTheWindowIdAndNeverZero) {
    EXPECT_NE(UL::WindowToken(0), 0u);
    EXPECT_EQ(UL::WindowToken(0x1234), 0x1234u);
    EXPECT_NE(UL::WindowToken(quintptr(0x100000000ull)), 0u);
}

}  // namespace
