/*
 * Gives the tests their temporary folders, whole-file access, child processes and scoped
 * environment changes. Folder making runs from CTempDir through MakeLocalTestFolder to
 * MakeUniqueFolder, and the reason for a failure travels back the same way to become the exception
 * text. Reading and writing report failure by an empty result or false and do not throw for it.
 * RunCommand goes through the shell, so text placed in its command line needs Quote, while
 * RunProgram hands its arguments over unchanged. Environment changes affect the whole process,
 * including where later temporary folders are made.
 */
#include "toolkit/tests/support/test_support.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

// POSIX leaves this declaration to the program; posix_spawnp below needs it to pass on the current
// environment.
extern char** environ;

namespace kdtest {

std::string LocalTestBase() {
    const char* base = std::getenv("TMPDIR");
    return base && *base ? std::string(base) : std::string("/tmp");
}

std::string MakeUniqueFolder(const std::string& base, const std::string& prefix,
                             const char* variable, std::string* why) {
    // Mkdtemp wants the six X at the very end and overwrites them in place, hence the writable,
    // zero-terminated copy. With base "/tmp" and prefix "kd-test-" the pattern is
    // "/tmp/kd-test-XXXXXX".
    std::string pattern = base + "/" + prefix + "XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()))
        return buffer.data();
    // Saved at once, because the stat call and the stream output below may overwrite errno.
    const int error = errno;
    struct stat st {};
    std::ostringstream text;
    text << "cannot make a test folder in " << base << " (" << variable << "): ";
    if (::stat(base.c_str(), &st) != 0)
        text << "that folder does not exist (" << std::strerror(error) << "); point " << variable
             << " at an existing, writable folder";
    else if (!S_ISDIR(st.st_mode))
        text << "it is not a folder";
    else
        text << std::strerror(error);
    if (why)
        *why = text.str();
    return std::string();
}

std::string MakeLocalTestFolder(const std::string& prefix, std::string* why) {
    return MakeUniqueFolder(LocalTestBase(), prefix, "TMPDIR", why);
}

CTempDir::CTempDir(const std::string& prefix) {
    std::string why;
    m_path = MakeLocalTestFolder(prefix, &why);
    // Throwing here means the destructor does not run, so remove_all is not called with the empty
    // path.
    if (m_path.empty())
        throw std::runtime_error(why);
}

CTempDir::~CTempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

// A file that cannot be opened yields an iterator already at its end, so a missing file and an
// empty one look the same to the caller.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

bool WriteWhole(const std::string& path, const char* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data, static_cast<std::streamsize>(size));
    // Closing flushes what is still buffered, so the stream is tested only afterwards; a full disk
    // may show up no earlier than here. A failed open also leaves the stream in error up to this
    // point.
    out.close();
    return static_cast<bool>(out);
}

}  // namespace

bool WriteFile(const std::string& path, const std::string& bytes) {
    return WriteWhole(path, bytes.data(), bytes.size());
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
    return WriteWhole(path, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        // A single quote cannot be escaped inside single quotes, so the text is closed, an escaped
        // quote added and the text reopened: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::string RunCommand(const std::string& command, int* status) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        if (status != nullptr)
            *status = -1;
        return output;
    }
    char buffer[4096];
    std::size_t n;
    // Reads to the end before pclose, so the command is not cut off while still writing. Appending
    // by count keeps zero bytes in the output.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    const int raw = ::pclose(pipe);
    if (status != nullptr)
        *status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return output;
}

bool RunProgram(const std::vector<std::string>& argv) {
    if (argv.empty())
        return false;
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // Posix_spawnp returns an error number instead of setting errno, so anything but 0 means that
    // no child was started.
    if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return false;
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The old value is copied before setenv, which may invalidate the pointer from getenv. An empty
// m_old means the variable was unset, which differs from set to an empty string. Only the pointer
// to the name is kept, so the name must outlive this object.
CScopedEnv::CScopedEnv(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name))
        m_old = old;
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

CScopedEnv::~CScopedEnv() {
    if (m_old)
        ::setenv(m_name, m_old->c_str(), 1);
    else
        ::unsetenv(m_name);
}

}  // namespace kdtest
