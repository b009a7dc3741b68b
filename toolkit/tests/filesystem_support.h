// Fixtures of the file-helper tests: pattern bytes, tree snapshots, a
// recording progress, a mounted tmpfs and failing system calls. Private
// folders and whole files come from the shared test support.
#pragma once

#include "toolkit/Progress.h"
#include "toolkit/Seams.h"
#include "toolkit/tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kdtest {

// Also true for a dangling symbolic link (std::filesystem::exists follows it).
inline bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Deterministic bytes that differ from chunk to chunk.
inline std::string PatternBytes(std::size_t count, unsigned seed = 1) {
    std::string bytes(count, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < count; ++i) {
        x = x * 1664525u + 1013904223u;
        bytes[i] = static_cast<char>(x >> 24);
    }
    return bytes;
}

// Every entry below root as relative path -> "D" for a folder, "L:" + link
// text, or "F:" + the file's size and a hash of its bytes.
inline std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> tree;
    namespace fs = std::filesystem;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string relative = it->path().lexically_relative(root).string();
        if (it->is_symlink())
            tree[relative] = "L:" + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            tree[relative] = "D";
        else {
            // Size and hash keep failure messages short.
            const std::string bytes = ReadFile(it->path().string());
            tree[relative] = "F:" + std::to_string(bytes.size()) + ":" +
                             std::to_string(std::hash<std::string>()(bytes));
        }
    }
    return tree;
}

// Records SetRange and SetPos; reports cancellation once the position has
// reached cancelAt (never when negative).
class CRecordingProgress : public GT::IProgress {
public:
    explicit CRecordingProgress(int cancelAt = -1) : m_cancelAt(cancelAt) {}

    void SetRange(int range) override {
        m_calls.push_back("SetRange(" + std::to_string(range) + ")");
        m_range = range;
    }
    int GetRange() override { return m_range; }
    void SetPos(int pos) override {
        m_calls.push_back("SetPos(" + std::to_string(pos) + ")");
        m_positions.push_back(pos);
        m_pos = pos;
    }
    int GetPos() override { return m_pos; }
    bool IsCancelled() override {
        ++m_cancelQueries;
        return m_cancelAt >= 0 && m_pos >= m_cancelAt;
    }

    std::vector<std::string> m_calls;
    std::vector<int> m_positions;
    int m_cancelQueries = 0;

private:
    int m_cancelAt;
    int m_range = 0;
    int m_pos = 0;
};

// A tmpfs of the given size mounted on a fresh folder; Mounted() is false when
// the test may not mount (not root, or no permission in a container).
class CScopedTmpfs {
public:
    explicit CScopedTmpfs(const std::string& folder, std::size_t bytes) : m_folder(folder) {
        ::mkdir(folder.c_str(), 0700);
        const std::string options = "size=" + std::to_string(bytes);
        m_mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~CScopedTmpfs() {
        if (m_mounted)
            ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    CScopedTmpfs(const CScopedTmpfs&) = delete;
    CScopedTmpfs& operator=(const CScopedTmpfs&) = delete;

    bool Mounted() const { return m_mounted; }
    const std::string& Path() const { return m_folder; }

private:
    std::string m_folder;
    bool m_mounted = false;
};

#define KD_REQUIRE_TMPFS(fs)                             \
    do {                                                 \
        if (!(fs).Mounted())                             \
            GTEST_SKIP() << "cannot mount a tmpfs here"; \
    } while (0)

// Real calls, except that a chosen write fails with ENOSPC once `writesLeft`
// writes have gone through; optionally fsync or rename fail with EIO.
class CFaultyCalls : public GT::CPosixSystemCalls {
public:
    ssize_t Write(int fd, const void* buffer, std::size_t count) override {
        if (m_writesLeft == 0) {
            errno = ENOSPC;
            return -1;
        }
        if (m_writesLeft > 0)
            --m_writesLeft;
        return GT::CPosixSystemCalls::Write(fd, buffer, count);
    }
    int Fsync(int fd) override {
        if (m_failFsync) {
            errno = EIO;
            return -1;
        }
        return GT::CPosixSystemCalls::Fsync(fd);
    }
    int Rename(const std::string& from, const std::string& to, bool noReplace) override {
        if (m_failRename) {
            errno = EIO;
            return -1;
        }
        return GT::CPosixSystemCalls::Rename(from, to, noReplace);
    }
    int Lstat(const std::string& path, struct stat* result) override {
        if (m_failLstat) {
            errno = EIO;
            return -1;
        }
        return GT::CPosixSystemCalls::Lstat(path, result);
    }

    int m_writesLeft = -1;  // negative: never fail
    bool m_failFsync = false;
    bool m_failRename = false;
    bool m_failLstat = false;
};

}  // namespace kdtest
