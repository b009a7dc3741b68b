// Faults and crashes at a chosen step of a card operation, and what a card
// must satisfy afterwards.
//
// A step is one system call of a kind (a write, a sync, a rename, a change of
// the card's names) on the paths under a prefix. A first run counts the steps
// of an operation; then each step in turn is made to fail, or the process is
// cut off just before it (in a child process that ends as a SIGKILL would end
// it: no destructor, no clean-up).
#pragma once

#include <gtest/gtest.h>

#include <sys/statvfs.h>
#include <sys/types.h>

#include <cerrno>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "card/files/Model.h"
#include "toolkit/Progress.h"
#include "toolkit/Seams.h"

namespace kdtest {

// System calls that fail at the n-th step of one kind.
class CStepFaults : public GT::CPosixSystemCalls {
public:
    enum EKind {
        WRITE_FAILS,        // the n-th write fails with EIO
        SYNC_FAILS,         // the n-th fsync fails with EIO
        RENAME_THEN_FAILS,  // the n-th rename takes effect, then reports EIO
        NO_SPACE,           // the n-th write and every later one fail with ENOSPC
        // the n-th rename over an existing file removes that file, then
        // reports EIO (a card without atomic renames, cut between the two)
        REPLACE_HALF_DONE,
    };

    CStepFaults(EKind kind, int at, const std::string& within)
        : m_kind(kind), m_at(at), m_within(within) {}

    // When >= 0, the volumes under `within` report that many bytes free.
    long long freeBytes = -1;
    int StatVfs(const std::string& path, struct statvfs* result) override;

    int Open(const std::string& path, int flags, mode_t mode) override;
    int Close(int fd) override;
    ssize_t Write(int fd, const void* buffer, std::size_t count) override;
    int Fsync(int fd) override;
    int Rename(const std::string& from, const std::string& to, bool noReplace) override;

    // Steps of the kind seen so far.
    int Count() const { return m_count; }
    bool Fired() const { return m_fired; }

private:
    bool Counts(const std::string& path) const;
    bool Step();  // counts one step; true when it is to fail

    EKind m_kind;
    int m_at;  // 0: count only
    std::string m_within;
    std::map<int, std::string> m_paths;
    int m_count = 0;
    bool m_fired = false;
};

// Calls that fail on the paths that hold a text, a card whose volume reports
// a given allocation unit and free space, and every path that is synced.
class CCardCalls : public GT::CPosixSystemCalls {
public:
    int Open(const std::string& path, int flags, mode_t mode) override {
        const int fd = GT::CPosixSystemCalls::Open(path, flags, mode);
        if (fd >= 0)
            paths[fd] = path;
        return fd;
    }
    int Close(int fd) override {
        paths.erase(fd);
        return GT::CPosixSystemCalls::Close(fd);
    }
    ssize_t Write(int fd, const void* buffer, std::size_t count) override {
        const std::string& path = paths[fd];
        if (!failWritesOf.empty() && path.find(failWritesOf) != std::string::npos &&
            ++writes >= failWriteAt) {
            errno = EIO;
            return -1;
        }
        return GT::CPosixSystemCalls::Write(fd, buffer, count);
    }
    int Fsync(int fd) override {
        synced.push_back(paths[fd]);
        return GT::CPosixSystemCalls::Fsync(fd);
    }
    int Rename(const std::string& from, const std::string& to, bool noReplace) override {
        if (!failRenamesTo.empty() && to.size() >= failRenamesTo.size() &&
            to.compare(to.size() - failRenamesTo.size(), failRenamesTo.size(), failRenamesTo) ==
                0) {
            errno = EIO;
            return -1;
        }
        return GT::CPosixSystemCalls::Rename(from, to, noReplace);
    }
    int RemoveDirectory(const std::string& path) override {
        if (!failRemovalOf.empty() && path.find(failRemovalOf) != std::string::npos &&
            failRemovals != 0) {
            if (failRemovals > 0)
                --failRemovals;
            errno = EIO;
            return -1;
        }
        return GT::CPosixSystemCalls::RemoveDirectory(path);
    }
    int ListFolder(const std::string& path, std::vector<std::string>& names) override {
        std::string folder = path;
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        if (!failListingOf.empty() && folder == failListingOf && ++listings >= failListingAt) {
            errno = EIO;
            return -1;
        }
        return GT::CPosixSystemCalls::ListFolder(path, names);
    }
    int StatVfs(const std::string& path, struct statvfs* result) override {
        const int status = GT::CPosixSystemCalls::StatVfs(path, result);
        if (status == 0 && !card.empty() && (path + "/").compare(0, card.size(), card) == 0) {
            if (unit > 0)
                result->f_bsize = result->f_frsize = static_cast<unsigned long>(unit);
            if (freeBytes >= 0) {
                result->f_bavail = result->f_bfree =
                    static_cast<fsblkcnt_t>(freeBytes / static_cast<long long>(result->f_frsize));
            }
        }
        return status;
    }

    std::map<int, std::string> paths;
    std::string failWritesOf;
    int failWriteAt = 1;
    int writes = 0;
    std::string failRenamesTo;  // a rename whose target ends so fails
    std::string failRemovalOf;  // removing a folder whose path holds this fails
    int failRemovals = -1;      // that many times (-1: every time)
    std::string failListingOf;  // listing this folder fails from the failListingAt-th time on
    int failListingAt = 1;
    int listings = 0;
    std::string card;  // the card's prefix, with '/'
    long long unit = 0;
    long long freeBytes = -1;
    std::vector<std::string> synced;
};

// A card's file system as the kernel shows FAT and exFAT cards: no exclusive
// rename (EINVAL), no links (EPERM), names found whatever their case.
class CCardLikeCalls : public GT::CPosixSystemCalls {
public:
    int Rename(const std::string& from, const std::string& to, bool noReplace) override;
    int Link(const std::string& from, const std::string& to) override;
    int Lstat(const std::string& path, struct stat* result) override;
    int exclusiveRenames = 0;  // refused exclusive renames
};

// Runs the operation in a child process that ends, as if killed, just before
// its n-th change of a name or of file contents under `within` (opening a
// file for writing, a write, cutting a file's length, a rename, a link, an
// unlink, making or removing a folder). Returns the number of such changes the child made when it was
// not cut off (n beyond its last change), or -1 when it was cut off. A child
// that ends any other way fails the calling test.
// With freeBytes >= 0 the volumes under `within` report that many bytes free.
int RunCutOffBefore(int n, const std::string& within, const std::function<void()>& operation,
                    long long freeBytes = -1);

// A progress that reports cancelled from its n-th query on (0: never), and
// counts the queries.
class CCancelAt : public GT::IProgress {
public:
    bool IsCancelled() override;
    int at = 0;
    int queries = 0;
};

// Names an operation leaves only while it runs.
bool IsTemporaryName(const std::string& name);

// What every card must satisfy after any operation, failure or recovery: its
// pad-information file loads (of the exact size, or with `longer` of at
// least it), every record that holds a
// sample has its files (a KD-770MX pad file in the record's container, with
// its channels and frames; first-generation coded files of at least the
// record's frames), and no temporary name is left in the sample folder or,
// on the KD-770MX card, beside it.
// With `longer`, the pad-information file may hold bytes past its records.
::testing::AssertionResult CardIsConsistent(const std::string& volumeName, int type,
                                            bool longer = false);

// Whether the model, written as its card's pad-information file, is byte for
// byte the file on the card: what the window shows is what the card holds.
::testing::AssertionResult ModelMatchesCard(const KD::CModel& model);

// Every file below a folder (relative path -> size and a hash of its bytes,
// folders as "folder").
std::map<std::string, std::string> Snapshot(const std::string& folder);
// A file's bytes as Snapshot describes them.
std::string Described(const std::string& bytes);

// Replaces a folder by a copy of another one.
void RestoreFolder(const std::string& from, const std::string& to);

}  // namespace kdtest
