#include "toolkit/Seams.h"

#include "platform/posix/SystemCalls.h"

#include <atomic>

namespace GT {

namespace {

std::atomic<ISystemCalls*> g_installed{nullptr};

// Never destroyed: what static destructors do at exit (the removal of the
// process's working folder) still reaches the system.
CPosixSystemCalls& RealCalls() {
    static CPosixSystemCalls& calls = *new CPosixSystemCalls;
    return calls;
}

}  // namespace

int CPosixSystemCalls::Open(const std::string& path, int flags, mode_t mode) {
    return platform::Open(path, flags, mode);
}

ssize_t CPosixSystemCalls::Read(int fd, void* buffer, std::size_t count) {
    return platform::Read(fd, buffer, count);
}

ssize_t CPosixSystemCalls::Write(int fd, const void* buffer, std::size_t count) {
    return platform::Write(fd, buffer, count);
}

int CPosixSystemCalls::Fsync(int fd) {
    return platform::Fsync(fd);
}

int CPosixSystemCalls::Close(int fd) {
    return platform::Close(fd);
}

int CPosixSystemCalls::Rename(const std::string& from, const std::string& to, bool noReplace) {
    return platform::Rename(from, to, noReplace);
}

int CPosixSystemCalls::Link(const std::string& from, const std::string& to) {
    return platform::Link(from, to);
}

int CPosixSystemCalls::Lstat(const std::string& path, struct stat* result) {
    return platform::Lstat(path, result);
}

int CPosixSystemCalls::Unlink(const std::string& path) {
    return platform::Unlink(path);
}

int CPosixSystemCalls::MakeDirectory(const std::string& path, mode_t mode) {
    return platform::MakeDirectory(path, mode);
}

int CPosixSystemCalls::RemoveDirectory(const std::string& path) {
    return platform::RemoveDirectory(path);
}

int CPosixSystemCalls::StatVfs(const std::string& path, struct statvfs* result) {
    return platform::StatVfs(path, result);
}

void CPosixSystemCalls::Sleep(int milliseconds) {
    platform::Sleep(milliseconds);
}

int CPosixSystemCalls::Flock(int fd, int operation) {
    return platform::Flock(fd, operation);
}

std::thread CPosixSystemCalls::StartThread(std::function<void()> body) {
    return std::thread(std::move(body));
}

int CPosixSystemCalls::Stat(const std::string& path, struct stat* result) {
    return platform::Stat(path, result);
}

int CPosixSystemCalls::Fstat(int fd, struct stat* result) {
    return platform::Fstat(fd, result);
}

int CPosixSystemCalls::Chmod(const std::string& path, mode_t mode) {
    return platform::Chmod(path, mode);
}

int CPosixSystemCalls::ListFolder(const std::string& path, std::vector<std::string>& names) {
    return platform::ListFolder(path, names);
}

int CPosixSystemCalls::Symlink(const std::string& target, const std::string& linkPath) {
    return platform::Symlink(target, linkPath);
}

int CPosixSystemCalls::ReadLink(const std::string& path, std::string& target) {
    return platform::ReadLink(path, target);
}

int CPosixSystemCalls::RealPath(const std::string& path, std::string& resolved) {
    return platform::RealPath(path, resolved);
}

int CPosixSystemCalls::GetProcessId() {
    return platform::GetProcessId();
}

int CPosixSystemCalls::Fchmod(int fd, mode_t mode) {
    return platform::Fchmod(fd, mode);
}

uid_t CPosixSystemCalls::GetEffectiveUserId() {
    return platform::GetEffectiveUserId();
}

int CPosixSystemCalls::GetUserHome(uid_t user, std::string& home) {
    return platform::GetUserHome(user, home);
}

int CPosixSystemCalls::OpenAt(int dirFd, const std::string& name, int flags, mode_t mode) {
    return platform::OpenAt(dirFd, name, flags, mode);
}

int CPosixSystemCalls::FstatAt(int dirFd, const std::string& name, struct stat* result, int flags) {
    return platform::FstatAt(dirFd, name, result, flags);
}

int CPosixSystemCalls::Ftruncate(int fd, off_t length) {
    return platform::Ftruncate(fd, length);
}

ssize_t CPosixSystemCalls::ReadAt(int fd, void* buffer, std::size_t count, off_t offset) {
    return platform::ReadAt(fd, buffer, count, offset);
}

ssize_t CPosixSystemCalls::WriteAt(int fd, const void* buffer, std::size_t count, off_t offset) {
    return platform::WriteAt(fd, buffer, count, offset);
}

int CPosixSystemCalls::MakeTemporaryFolder(std::string& pathTemplate) {
    return platform::MakeTemporaryFolder(pathTemplate);
}

ISystemCalls& SystemCalls() {
    ISystemCalls* installed = g_installed.load(std::memory_order_acquire);
    return installed ? *installed : RealCalls();
}

CScopedSystemCalls::CScopedSystemCalls(ISystemCalls& replacement)
    : m_previous(g_installed.exchange(&replacement, std::memory_order_acq_rel)) {}

CScopedSystemCalls::~CScopedSystemCalls() {
    g_installed.store(m_previous, std::memory_order_release);
}

void Sleep(int milliseconds) {
    SystemCalls().Sleep(milliseconds);
}

}  // namespace GT
