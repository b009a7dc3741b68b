#include "ui/qt/InstanceChannel.h"

#include <QByteArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include "ui/qt/EventGuard.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace UL {
namespace {

constexpr char kMagic[4] = {'K', 'D', 'A', 'C'};
constexpr int kRequestSize = 8;
constexpr int kWaitMilliseconds = 1000;

QByteArray Request(std::uint32_t token) {
    QByteArray bytes(kMagic, 4);
    for (int shift = 0; shift < 32; shift += 8)
        bytes.append(static_cast<char>((token >> shift) & 0xFF));
    return bytes;
}

// The address of the name in the open folder, through the folder's entry in
// /proc/self/fd rather than its path: relative names would need the working
// folder, which is the whole process's. False when it does not fit.
bool FolderAddress(int folder, const std::string& name, sockaddr_un& address) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (folder < 0 || name.empty() || name.find('/') != std::string::npos)
        return false;
    const std::string path = "/proc/self/fd/" + std::to_string(folder) + "/" + name;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

int Bind(int fd, const sockaddr_un& address) {
    return bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

}  // namespace

void CLocalSocketActivator::RequestActivation(int folder, const std::string& channel,
                                              std::uint32_t token) {
    // Plain system calls: a second start asks before the window system is
    // even opened.
    sockaddr_un address;
    if (!FolderAddress(folder, channel, address))
        return;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    timeval timeout{kWaitMilliseconds / 1000, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const QByteArray request = Request(token);
        if (send(fd, request.constData(), static_cast<std::size_t>(request.size()), MSG_NOSIGNAL) ==
            request.size()) {
            // Until the running instance has read it and hung up.
            char ignored;
            while (recv(fd, &ignored, 1, 0) > 0) {
            }
        }
    }
    close(fd);
}

CInstanceChannel::CInstanceChannel(std::function<void()> activate, QObject* parent)
    : QObject(parent), m_activate(std::move(activate)) {}

CInstanceChannel::~CInstanceChannel() {
    Close();
}

void CInstanceChannel::Close() {
    // The server removes its socket by the address it was bound at, which
    // goes through m_folder: that descriptor must still be this folder's.
    if (m_server)
        m_server->close();
    if (m_folder >= 0)
        close(m_folder);
    m_folder = -1;
}

bool CInstanceChannel::Listen(int folder, const std::string& channel, std::uint32_t token) {
    Close();
    m_token = token;
    m_folder = fcntl(folder, F_DUPFD_CLOEXEC, 0);
    sockaddr_un address;
    if (m_folder < 0 || !FolderAddress(m_folder, channel, address)) {
        Close();
        return false;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        Close();
        return false;
    }
    int bound = Bind(fd, address);
    struct stat st {};
    if (bound != 0 && errno == EADDRINUSE &&
        fstatat(m_folder, channel.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(st.st_mode) &&
        unlinkat(m_folder, channel.c_str(), 0) == 0)
        bound = Bind(fd, address);
    if (bound != 0) {
        close(fd);
        Close();
        return false;
    }
    // The folder is private already; the socket is the user's own as well.
    fchmodat(m_folder, channel.c_str(), S_IRUSR | S_IWUSR, 0);
    if (listen(fd, SOMAXCONN) != 0) {
        close(fd);
        unlinkat(m_folder, channel.c_str(), 0);
        Close();
        return false;
    }
    if (!m_server) {
        m_server = new QLocalServer(this);
        connect(m_server, &QLocalServer::newConnection, this,
                [this] { GuardEvent([this] { OnNewConnection(); }); });
    }
    if (!m_server->listen(fd)) {
        close(fd);
        unlinkat(m_folder, channel.c_str(), 0);
        Close();
        return false;
    }
    return true;
}

void CInstanceChannel::OnNewConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A connection that never sends its request is dropped.
        QPointer<QLocalSocket> guarded(socket);
        QTimer::singleShot(2 * kWaitMilliseconds, socket, [guarded] {
            if (guarded)
                guarded->abort();
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            GuardEvent([this, socket] {
                if (socket->bytesAvailable() < kRequestSize)
                    return;
                const QByteArray request = socket->read(kRequestSize);
                socket->disconnectFromServer();
                if (request == Request(m_token)) {
                    ++m_activations;
                    if (m_activate)
                        m_activate();
                }
            });
        });
    }
}

std::uint32_t WindowToken(quintptr nativeId) {
    std::uint64_t id = static_cast<std::uint64_t>(nativeId);
    const std::uint32_t token = static_cast<std::uint32_t>(id ^ (id >> 32));
    return token != 0 ? token : 1u;
}

}  // namespace UL
