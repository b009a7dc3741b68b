// A card pulled out while it is written: from a chosen call on, the card's
// folder and everything in it answer as a removed card's file system does.
// Header-only, for the card tests and the program's.
#pragma once

#include <fcntl.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "toolkit/Seams.h"

namespace kdtest {

// From the first opening for writing of a file on the card whose path holds
// `at` (any file on the card when empty) every call on the card's folder,
// on a path below it or on a descriptor opened there fails with `error`:
// ENOTCONN when the card's FUSE server has ended, ENODEV or EIO when its
// device went, ENOENT when the card was unmounted and its folder removed.
// Calls elsewhere, and closing, go through.
class CPulledCard : public GT::CPosixSystemCalls {
public:
    CPulledCard(const std::string& card, int error, std::string at = std::string())
        : m_card(card), m_error(error), m_at(std::move(at)) {}

    bool Pulled() const { return m_pulled; }

    int Open(const std::string& path, int flags, mode_t mode) override {
        if (!m_pulled && OnCard(path) && (flags & (O_WRONLY | O_RDWR | O_CREAT)) != 0 &&
            path.find(m_at) != std::string::npos) {
            m_pulled = true;
        }
        if (Gone(path))
            return Fail();
        const int fd = GT::CPosixSystemCalls::Open(path, flags, mode);
        if (fd >= 0 && OnCard(path))
            m_fds.insert(fd);
        return fd;
    }
    int Close(int fd) override {
        m_fds.erase(fd);
        return GT::CPosixSystemCalls::Close(fd);
    }
    ssize_t Read(int fd, void* buffer, std::size_t count) override {
        return Gone(fd) ? Fail() : GT::CPosixSystemCalls::Read(fd, buffer, count);
    }
    ssize_t Write(int fd, const void* buffer, std::size_t count) override {
        return Gone(fd) ? Fail() : GT::CPosixSystemCalls::Write(fd, buffer, count);
    }
    ssize_t ReadAt(int fd, void* buffer, std::size_t count, off_t offset) override {
        return Gone(fd) ? Fail() : GT::CPosixSystemCalls::ReadAt(fd, buffer, count, offset);
    }
    ssize_t WriteAt(int fd, const void* buffer, std::size_t count, off_t offset) override {
        return Gone(fd) ? Fail() : GT::CPosixSystemCalls::WriteAt(fd, buffer, count, offset);
    }
    int Fsync(int fd) override { return Gone(fd) ? Fail() : GT::CPosixSystemCalls::Fsync(fd); }
    int Fstat(int fd, struct stat* result) override {
        return Gone(fd) ? Fail() : GT::CPosixSystemCalls::Fstat(fd, result);
    }
    int Ftruncate(int fd, off_t length) override {
        return Gone(fd) ? Fail() : GT::CPosixSystemCalls::Ftruncate(fd, length);
    }
    int Flock(int fd, int operation) override {
        return Gone(fd) ? Fail() : GT::CPosixSystemCalls::Flock(fd, operation);
    }
    int Rename(const std::string& from, const std::string& to, bool noReplace) override {
        return Gone(from) || Gone(to) ? Fail() : GT::CPosixSystemCalls::Rename(from, to, noReplace);
    }
    int Link(const std::string& from, const std::string& to) override {
        return Gone(from) || Gone(to) ? Fail() : GT::CPosixSystemCalls::Link(from, to);
    }
    int Lstat(const std::string& path, struct stat* result) override {
        return Gone(path) ? Fail() : GT::CPosixSystemCalls::Lstat(path, result);
    }
    int Stat(const std::string& path, struct stat* result) override {
        return Gone(path) ? Fail() : GT::CPosixSystemCalls::Stat(path, result);
    }
    int Unlink(const std::string& path) override {
        return Gone(path) ? Fail() : GT::CPosixSystemCalls::Unlink(path);
    }
    int MakeDirectory(const std::string& path, mode_t mode) override {
        return Gone(path) ? Fail() : GT::CPosixSystemCalls::MakeDirectory(path, mode);
    }
    int RemoveDirectory(const std::string& path) override {
        return Gone(path) ? Fail() : GT::CPosixSystemCalls::RemoveDirectory(path);
    }
    int StatVfs(const std::string& path, struct statvfs* result) override {
        return Gone(path) ? Fail() : GT::CPosixSystemCalls::StatVfs(path, result);
    }
    int Chmod(const std::string& path, mode_t mode) override {
        return Gone(path) ? Fail() : GT::CPosixSystemCalls::Chmod(path, mode);
    }
    int ListFolder(const std::string& path, std::vector<std::string>& names) override {
        return Gone(path) ? Fail() : GT::CPosixSystemCalls::ListFolder(path, names);
    }
    int RealPath(const std::string& path, std::string& resolved) override {
        return Gone(path) ? Fail() : GT::CPosixSystemCalls::RealPath(path, resolved);
    }
    int ReadLink(const std::string& path, std::string& target) override {
        return Gone(path) ? Fail() : GT::CPosixSystemCalls::ReadLink(path, target);
    }

private:
    bool OnCard(const std::string& path) const {
        return path.compare(0, m_card.size(), m_card) == 0 &&
               (path.size() == m_card.size() || path[m_card.size()] == '/');
    }
    bool Gone(const std::string& path) const { return m_pulled && OnCard(path); }
    bool Gone(int fd) const { return m_pulled && m_fds.count(fd) != 0; }
    int Fail() const {
        errno = m_error;
        return -1;
    }

    std::string m_card;
    int m_error;
    std::string m_at;
    bool m_pulled = false;
    std::set<int> m_fds;
};

}  // namespace kdtest
