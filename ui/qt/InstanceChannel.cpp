#include "ui/qt/InstanceChannel.h"

#include <QByteArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include "ui/qt/EventGuard.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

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

}  // namespace

void CLocalSocketActivator::RequestActivation(const std::string& channel, std::uint32_t token) {
    // Plain system calls: a second start asks before the window system is
    // even opened.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (channel.empty() || channel.size() >= sizeof address.sun_path)
        return;
    std::memcpy(address.sun_path, channel.data(), channel.size());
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
    if (m_server)
        m_server->close();
}

bool CInstanceChannel::Listen(const std::string& channel, std::uint32_t token) {
    m_token = token;
    if (!m_server) {
        m_server = new QLocalServer(this);
        // The folder is private already; the socket is the user's own as well.
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this,
                [this] { GuardEvent([this] { OnNewConnection(); }); });
    }
    const QString path = QString::fromStdString(channel);
    if (m_server->listen(path))
        return true;
    if (m_server->serverError() == QAbstractSocket::AddressInUseError) {
        QLocalServer::removeServer(path);
        return m_server->listen(path);
    }
    return false;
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
