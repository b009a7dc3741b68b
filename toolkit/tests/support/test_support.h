// Helpers every test program may use: private temporary folders, whole files
// read and written, shell commands run for their output, and how long a wait
// may last.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kdtest {

using Bytes = std::vector<unsigned char>;

// How long a test waits for what must come before it fails. A busy machine
// may take long for anything, so the bound only ends a wait that makes no
// progress (a hang); a passing run returns as soon as the awaited thing comes.
constexpr std::chrono::seconds kHangGuard{60};
constexpr int kHangGuardMilliseconds = 60000;
static_assert(std::chrono::milliseconds(kHangGuardMilliseconds) == kHangGuard);

// $TMPDIR, or /tmp when it is unset or empty: where local test folders go.
std::string LocalTestBase();

// A fresh folder base + "/" + prefix + six random characters. On failure the
// result is empty and `why` (when given) says which folder could not be used
// and why, naming `variable` as the setting that chose it (e.g. "TMPDIR").
std::string MakeUniqueFolder(const std::string& base, const std::string& prefix,
                             const char* variable, std::string* why);

// A fresh folder below $TMPDIR (or /tmp); empty with `why` on failure.
std::string MakeLocalTestFolder(const std::string& prefix, std::string* why);

// A fresh folder below $TMPDIR (or /tmp), removed with everything in it.
// When it cannot be made the constructor throws std::runtime_error with the
// reason, so the test fails saying which folder is missing instead of
// writing files elsewhere.
class CTempDir {
public:
    explicit CTempDir(const std::string& prefix = "kd-test-");
    ~CTempDir();
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    std::string operator/(const std::string& name) const { return File(name); }

private:
    std::string m_path;
};

// The whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
Bytes ReadFileBytes(const std::string& path);

// Writes the file whole, replacing any old one; false when that fails.
bool WriteFile(const std::string& path, const std::string& bytes);
bool WriteFile(const std::string& path, const Bytes& bytes);

// Single-quoted for the shell.
std::string Quote(const std::string& text);

// Runs a command line through the shell (commands written by the tests
// themselves) and gives its standard output; standard error is left alone.
// *status gets the exit status, -1 when the command could not be started or
// did not exit normally.
std::string RunCommand(const std::string& command, int* status = nullptr);

// Runs a program found on PATH with these arguments (argv[0] its name), no
// shell between; true when it exits with status 0.
bool RunProgram(const std::vector<std::string>& argv);

// Sets an environment variable for one scope (null unsets it) and restores
// what it was afterwards.
class CScopedEnv {
public:
    CScopedEnv(const char* name, const char* value);
    ~CScopedEnv();
    CScopedEnv(const CScopedEnv&) = delete;
    CScopedEnv& operator=(const CScopedEnv&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

}  // namespace kdtest
