#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace GT {

// Raised when the guard cannot set up its lock, so start-up ends as an error.
// what() is one line in English; the reason and the path it concerns let the
// program say the same in the user's language.
class CInstanceGuardError : public std::runtime_error {
public:
    enum EReason {
        REASON_SYSTEM,          // a system call failed with GetSystemError()
        REASON_OTHER_USER,      // the path belongs to another user
        REASON_LINK,            // the path is a symbolic link
        REASON_NOT_FOLDER,      // the private folder's name is taken by a file
        REASON_NOT_PLAIN_FILE,  // the lock file's name is taken by a folder, a pipe...
    };

    CInstanceGuardError(const std::string& what, EReason reason, std::string path, int systemError);

    EReason GetReason() const { return m_reason; }
    // The private folder or the lock file.
    const std::string& GetPath() const { return m_path; }
    // The errno of the call that failed; 0 unless the reason is REASON_SYSTEM.
    int GetSystemError() const { return m_systemError; }

private:
    EReason m_reason;
    std::string m_path;
    int m_systemError;
};

// Asks the instance that already runs to come to the front. The Qt layer
// implements it over a per-user local socket; the toolkit only calls it.
class IInstanceActivator {
public:
    virtual ~IInstanceActivator() = default;
    // folder: an open descriptor of the private folder, valid during the call;
    // channel: the name of the local socket in it, beside the lock file;
    // token: the window token the running instance published (never 0 here).
    virtual void RequestActivation(int folder, const std::string& channel, std::uint32_t token) = 0;
};

// Guard against a second running instance of the program for the same user.
//
// The first instance holds an flock on a per-user lock file, so the kernel
// frees it when the process dies, however it dies. The lock stays held until
// the process ends, also after the guard object is gone. The first four bytes
// of the file carry the running instance's window token, written by
// PublishMainWindow once the main window exists (0 until then).
//
// Folder: always the private temporary folder $TMPDIR/kd770mx-<uid> (TMPDIR
// default /tmp; made with mode 0700; refused when it is a symlink or belongs
// to someone else), whether or not XDG_RUNTIME_DIR is set: one instance runs
// per user and TMPDIR. A lock file that is not a plain file of this user is
// refused and never opened or removed.
class CSingleInstance {
public:
    // An empty name stands for the program's own name. Raises
    // CInstanceGuardError when the lock cannot be set up. In a second instance
    // it asks the running one to come to the front (when it published a token
    // and an activator is given).
    explicit CSingleInstance(const std::string& name, IInstanceActivator* activator = nullptr);
    // Never throws and never publishes.
    ~CSingleInstance();

    CSingleInstance(const CSingleInstance&) = delete;
    CSingleInstance& operator=(const CSingleInstance&) = delete;

    bool IsFirstInstance() const { return m_isFirstInstance; }

    // First instance: stores the token in the four bytes; false when that
    // fails. A second instance writes nothing and answers true.
    bool PublishMainWindow(std::uint32_t token);

    // The token that the running instance had published when this (second)
    // instance started; 0 when none was, and in the first instance.
    std::uint32_t GetPublishedToken() const { return m_publishedToken; }

    const std::string& GetLockPath() const { return m_lockPath; }
    // Where the first instance listens for activation requests: a local
    // socket of this name in the private folder. The path is for messages:
    // a socket address holds at most 107 bytes, which a long TMPDIR passes,
    // so the socket is reached through the folder's descriptor instead.
    const std::string& GetChannelPath() const { return m_channelPath; }
    const std::string& GetChannelName() const { return m_channelName; }
    // An open descriptor of the private folder, checked as described above;
    // valid while the guard lives.
    int GetFolder() const { return m_folderFd; }

private:
    bool Open(const std::string& name, IInstanceActivator* activator);
    bool Fail(CInstanceGuardError::EReason reason, const std::string& path, const std::string& text,
              int systemError);

    int m_fd = -1;
    int m_folderFd = -1;
    bool m_isFirstInstance = false;
    std::uint32_t m_publishedToken = 0;
    std::string m_lockPath;
    std::string m_channelPath;
    std::string m_channelName;
    std::string m_error;
    CInstanceGuardError::EReason m_reason = CInstanceGuardError::REASON_SYSTEM;
    std::string m_errorPath;
    int m_systemError = 0;
};

}  // namespace GT
