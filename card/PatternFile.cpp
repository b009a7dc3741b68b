#include "card/PatternFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "toolkit/FileSystem.h"
#include "toolkit/Seams.h"

namespace KD {

namespace {

constexpr std::size_t kRecordSize = 8;
constexpr int kFirstPadCode = 47;
constexpr int kLastPadCode = 118;
constexpr const char* kTemporarySuffix = ".___TEMPORARY___";

bool ReadWholeFile(const std::string& path, std::vector<unsigned char>& data) {
    // Only regular files: a pipe or device on the card must not hang or flood us.
    std::int64_t size = 0;
    if (!GT::GetFileSize(path, &size))
        return false;
    GT::ISystemCalls& sys = GT::SystemCalls();
    const int fd = sys.Open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
    if (fd < 0)
        return false;
    data.clear();
    unsigned char buffer[64 * 1024];
    bool ok = true;
    for (;;) {
        const ssize_t n = sys.Read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        data.insert(data.end(), buffer, buffer + n);
    }
    sys.Close(fd);
    return ok;
}

std::string ParentFolder(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// Writes the new contents beside the file and renames them over it, so that a
// failed write leaves the old file whole.
bool ReplaceContents(const std::string& path, const std::vector<unsigned char>& data) {
    GT::ISystemCalls& sys = GT::SystemCalls();
    const std::string temporary = path + kTemporarySuffix;
    mode_t mode = 0644;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        mode = st.st_mode & 07777;

    sys.Unlink(temporary);  // a leftover of an interrupted run
    const int fd = sys.Open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < data.size()) {
        const ssize_t n = sys.Write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (ok && !GT::IsScratchPath(temporary) && sys.Fsync(fd) != 0)
        ok = false;
    if (sys.Close(fd) != 0)
        ok = false;
    if (ok && sys.Rename(temporary, path, false) != 0 && !GT::RenameTookEffect(temporary, path))
        ok = false;
    if (!ok) {
        sys.Unlink(temporary);
        return false;
    }
    // Under its name, then the folder (a card's folder entry is written with the file).
    return GT::SyncFile(path) && GT::SyncDirectory(ParentFolder(path));
}

void ConvertRecords(std::vector<unsigned char>& data) {
    const std::size_t records = data.size() / kRecordSize;
    for (std::size_t r = 0; r + 1 < records; ++r) {
        unsigned char* rec = data.data() + r * kRecordSize;
        int code = rec[1];
        int group = rec[2] & 0x3F;
        if (code >= kFirstPadCode && code <= kLastPadCode) {
            const std::pair<char, int> pad = DecodePatternPad(group, code);
            const std::pair<int, int> target = EncodePatternPad(pad.first, pad.second);
            group = target.first;
            code = target.second;
        }
        rec[1] = static_cast<unsigned char>(static_cast<unsigned>(code) & 0xFFu);
        rec[2] = static_cast<unsigned char>(static_cast<unsigned>(group) & 0xFFu);
        std::swap(rec[6], rec[7]);
    }
    unsigned char* last = data.data() + (records - 1) * kRecordSize;
    std::swap(last[0], last[1]);
}

}  // namespace

std::pair<char, int> DecodePatternPad(int group, int code) {
    if (group == 0)
        return {static_cast<char>('A' + (code - 47) / 12), (code - 47) % 12};
    if (group == 1)
        return {static_cast<char>('G' + (code - 71) / 12), (code - 71) % 12};
    return {0, 0};
}

std::pair<int, int> EncodePatternPad(char letter, int pad) {
    const int value = static_cast<signed char>(letter);
    if (value >= 'F')
        return {1, pad + 12 * value - 793};
    return {0, pad + 12 * value - 733};
}

bool ConvertPatternFile(const std::string& path) {
    std::vector<unsigned char> data;
    if (!ReadWholeFile(path, data))
        return false;
    if (data.empty() || data.size() % kRecordSize != 0)
        return false;
    ConvertRecords(data);
    return ReplaceContents(path, data);
}

bool MatchPatternFileName(const std::string& name, const std::string& mask, int* number) {
    if (name.size() != mask.size())
        return false;
    std::int64_t value = 0;
    for (std::size_t i = 0; i < mask.size(); ++i) {
        const char c = name[i];
        if (mask[i] == '?') {
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + (c - '0');
            if (value > INT_MAX)
                value = INT_MAX;
        } else if (std::tolower(static_cast<unsigned char>(c)) !=
                   std::tolower(static_cast<unsigned char>(mask[i]))) {
            return false;
        }
    }
    if (number)
        *number = static_cast<int>(value);
    return true;
}

}  // namespace KD
