// Reading and copying regular files: whole files or their start, and
// single-file copies with progress and cancellation.
#include "toolkit/FileSystem.h"

#include "toolkit/FileSystemDetail.h"
#include "toolkit/Path.h"
#include "toolkit/Progress.h"
#include "toolkit/Seams.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace GT {

namespace {

constexpr std::size_t kCopyChunk = 1u << 20;

}  // namespace

namespace FileSystemDetail {

bool CopyRegularFile(const std::string& source, const std::string& destination,
                     const CopyOptions& options) {
    // Refusals set errno too, so that callers never take one for a passing error.
    if (!IsWellFormedPath(source) || !IsWellFormedPath(destination)) {
        errno = EINVAL;
        return false;
    }
    ISystemCalls& calls = SystemCalls();
    // Non-blocking so that a pipe given as the source cannot hang the open.
    const int in = calls.Open(source, O_RDONLY | O_NONBLOCK, 0);
    if (in < 0)
        return false;
    struct stat st {};
    if (calls.Fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        calls.Close(in);
        errno = EINVAL;
        return false;
    }
    // Copying a file onto itself would truncate it before the first read.
    struct stat existing {};
    if (calls.Stat(destination, &existing) == 0 && existing.st_dev == st.st_dev &&
        existing.st_ino == st.st_ino) {
        calls.Close(in);
        errno = EINVAL;
        return false;
    }
    const int flags = O_WRONLY | O_CREAT | (options.exclusive ? O_EXCL : O_TRUNC);
    const int out = calls.Open(destination, flags, st.st_mode & 0777);
    if (out < 0) {
        calls.Close(in);
        return false;
    }

    IProgress* progress = options.progress;
    const std::uint64_t total = static_cast<std::uint64_t>(st.st_size);
    bool ok = true;
    int reported = 0;
    if (progress) {
        progress->SetRange(1000);
        progress->SetPos(0);
        ok = !progress->IsCancelled();
    }
    if (!ok)
        errno = ECANCELED;
    // Not cleared: every byte written was read first.
    const std::unique_ptr<char[]> buffer(ok ? new char[kCopyChunk] : nullptr);
    std::uint64_t copied = 0;
    while (ok) {
        const ssize_t got = calls.Read(in, buffer.get(), kCopyChunk);
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        if (!WriteAll(calls, out, buffer.get(), static_cast<std::size_t>(got))) {
            ok = false;
            break;
        }
        copied += static_cast<std::uint64_t>(got);
        if (progress) {
            // A file that grows while it is copied must not push the bar past its end.
            const double fraction = total == 0 ? 1.0 : static_cast<double>(copied) / total;
            const int position =
                std::max(reported, static_cast<int>(std::min(1.0, fraction) * 1000.0));
            progress->SetPos(position);
            reported = position;
            ok = !progress->IsCancelled();
            if (!ok)
                errno = ECANCELED;
        }
    }
    // An empty (or shrunken) file has no last chunk to report the end with.
    if (ok && progress && reported != 1000) {
        progress->SetPos(1000);
        ok = !progress->IsCancelled();
        if (!ok)
            errno = ECANCELED;
    }
    const bool sync = !IsScratchPath(destination);
    if (ok && sync)
        ok = calls.Fsync(out) == 0;
    int error = errno;
    if (calls.Close(out) != 0 && ok) {
        ok = false;
        error = errno;
    }
    calls.Close(in);
    if (ok && options.syncFolder && sync) {
        ok = SyncDirectory(ParentFolder(destination));
        error = errno;
    }
    if (!ok) {
        calls.Unlink(destination);
        errno = error;
    }
    return ok;
}

bool ReadRegularFile(const std::string& path, std::size_t limit,
                     const std::function<void(const char*, std::size_t)>& take) {
    if (!IsWellFormedPath(path) || path.empty())
        return false;
    ISystemCalls& calls = SystemCalls();
    // Non-blocking so that a pipe at the path cannot hang the open.
    const int fd = calls.Open(path, O_RDONLY | O_NONBLOCK, 0);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = calls.Fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // Pieces of up to 64 KiB (a larger one falls out of the cache before the
    // caller has taken it), no larger than the file (one more byte tells
    // its end) or the limit.
    constexpr std::uint64_t kPiece = 64 * 1024;
    const std::size_t pieceSize = static_cast<std::size_t>(std::max<std::uint64_t>(
        1, std::min<std::uint64_t>({kPiece, limit, static_cast<std::uint64_t>(st.st_size) + 1})));
    const std::unique_ptr<char[]> piece(ok ? new char[pieceSize] : nullptr);
    std::size_t read = 0;
    while (ok && read < limit) {
        const ssize_t n = calls.Read(fd, piece.get(), std::min(pieceSize, limit - read));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        take(piece.get(), static_cast<std::size_t>(n));
        read += static_cast<std::size_t>(n);
    }
    calls.Close(fd);
    return ok;
}

}  // namespace FileSystemDetail

namespace {

bool ReadFilePrefix(const std::string& path, std::size_t limit, std::string& contents) {
    std::string text;
    if (!FileSystemDetail::ReadRegularFile(
            path, limit, [&text](const char* bytes, std::size_t n) { text.append(bytes, n); }))
        return false;
    contents.swap(text);
    return true;
}

}  // namespace

bool ReadFileContents(const std::string& path, std::string& contents) {
    return ReadFilePrefix(path, static_cast<std::size_t>(-1), contents);
}

bool ReadFileStart(const std::string& path, std::size_t limit, std::string& contents) {
    return ReadFilePrefix(path, limit, contents);
}

bool CopyFileTo(const std::string& source, const std::string& destination, bool makeWritable) {
    return CopyFileTo(source, destination, makeWritable, true);
}

bool CopyFileTo(const std::string& source, const std::string& destination, bool makeWritable,
                bool syncFolder) {
    FileSystemDetail::CopyOptions options;
    options.syncFolder = syncFolder;
    if (!FileSystemDetail::CopyRegularFile(source, destination, options))
        return false;
    // The copy is made: a mode left as it was is no failure.
    if (makeWritable)
        static_cast<void>(MakeWritable(destination));
    return true;
}

bool CopyFileWithProgress(const std::string& source, const std::string& destination,
                          IProgress* progress) {
    FileSystemDetail::CopyOptions options;
    options.progress = progress;
    return FileSystemDetail::CopyRegularFile(source, destination, options);
}

}  // namespace GT
