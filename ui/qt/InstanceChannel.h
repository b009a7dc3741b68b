// The way a second start of the program reaches the running one: the
// single-instance guard (toolkit/InstanceGuard.h) tells the second start
// that an instance runs and where it listens; the second start then asks it,
// over a per-user local socket, to bring its window to the front, and ends.
//
// The request is 8 bytes: "KDAC" and the window token the running instance
// published, little-endian. The running instance acts only on its own
// token; anything else (a stale token, a stray connection) is dropped. The
// socket lies in the guard's private folder, so only the same user can
// connect. Both sides reach it as /proc/self/fd/<n>/<name>, n an open
// descriptor of that folder: the address is short whatever the folder's
// path (a socket address holds at most 107 bytes), and it names the folder
// the guard opened and checked.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <string>

#include "toolkit/InstanceGuard.h"

class QLocalServer;

namespace UL {

// The second start's side, with no window system needed: connects, sends
// the request and waits at most about a second for it to be taken; a
// running instance that does not answer is left alone.
class CLocalSocketActivator : public GT::IInstanceActivator {
public:
    void RequestActivation(int folder, const std::string& channel, std::uint32_t token) override;
};

// The running instance's side.
class CInstanceChannel : public QObject {
public:
    // activate runs on the user-interface thread for every valid request.
    explicit CInstanceChannel(std::function<void()> activate, QObject* parent = nullptr);
    ~CInstanceChannel() override;

    // Listens on a socket of the channel's name in the folder (an open
    // descriptor; the channel keeps a copy of its own, and removes the socket
    // when it is destroyed) for requests carrying this token. A socket left
    // there by an instance that died is replaced: the caller holds the
    // guard's lock, so no running instance owns it; any other kind of file is
    // left alone. False when the socket cannot be made; the program then
    // runs without activation.
    bool Listen(int folder, const std::string& channel, std::uint32_t token);

    // Valid requests received so far.
    int GetActivationCount() const { return m_activations; }

private:
    void OnNewConnection();
    void Close();

    std::function<void()> m_activate;
    QLocalServer* m_server = nullptr;
    // The folder of the socket, for as long as the server may remove it.
    int m_folder = -1;
    std::uint32_t m_token = 0;
    int m_activations = 0;
};

// The window token a main window publishes: its native window id, folded
// into 32 bits, never 0.
std::uint32_t WindowToken(quintptr nativeId);

}  // namespace UL
