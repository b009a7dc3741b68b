/*
 * Injects failures and crashes into card operations through overridden system calls, then judges
 * the state the card is left in. CCutOff and CStepFaults remember the path behind each descriptor
 * they open, because a write or a sync names only a descriptor, and match it against a prefix to
 * number the steps. RunCutOffBefore forks, installs a CCutOff in the child and learns the outcome
 * from the exit status and a pipe. CardIsConsistent and ModelMatchesCard check the card's files
 * against its pad records, while Snapshot and RestoreFolder describe a folder and replace it by a
 * copy.
 */
#include "fault_support.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <boost/shared_ptr.hpp>

#include "card/files/Model.h"
#include "card/operations/Controller.h"
#include "sound/model/ChannelCollection.h"
#include "toolkit/tests/support/test_support.h"

namespace kdtest {

namespace fs = std::filesystem;

namespace {

// Must differ from 0 and 2, the statuses the child uses for a finished run and for a count it
// could not send.
constexpr int kCutOffStatus = 77;

// Compares text, not path components: "/t/card" also covers "/t/card2", while "/t/card/" does not.
// An empty prefix covers every path.
bool Under(const std::string& path, const std::string& within) {
    return within.empty() || path.compare(0, within.size(), within) == 0;
}

// Creating or truncating counts as a change even when the file is opened for reading.
bool Writes(int flags) {
    return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
}

// Ends the process just before the n-th change under a prefix.
class CCutOff : public GT::CPosixSystemCalls {
public:
    CCutOff(int at, const std::string& within, long long freeBytes)
        : m_at(at), m_within(within), m_free(freeBytes) {}

    int StatVfs(const std::string& path, struct statvfs* result) override {
        const int status = GT::CPosixSystemCalls::StatVfs(path, result);
        // The added slash lets the volume root match a prefix that ends in one: "/t/card" becomes
        // "/t/card/".
        if (status == 0 && m_free >= 0 && Under(path + "/", m_within)) {
            // f_bavail is in units of f_frsize, so the bytes are rounded down to whole blocks:
            // 10000 bytes at 4096 per block give 2.
            result->f_bavail =
                static_cast<fsblkcnt_t>(static_cast<unsigned long long>(m_free) / result->f_frsize);
        }
        return status;
    }

    int Open(const std::string& path, int flags, mode_t mode) override {
        // Counted before the real call, so a cut here leaves the file neither created nor
        // truncated.
        if (Writes(flags))
            Change(path);
        const int fd = GT::CPosixSystemCalls::Open(path, flags, mode);
        if (fd >= 0)
            m_paths[fd] = path;
        return fd;
    }
    int Close(int fd) override {
        // Forgotten before the close, since the kernel may give the same number to another file
        // afterwards.
        m_paths.erase(fd);
        return GT::CPosixSystemCalls::Close(fd);
    }
    ssize_t Write(int fd, const void* buffer, std::size_t count) override {
        const auto it = m_paths.find(fd);
        // A descriptor that was not opened through this object has no known path and is not
        // counted.
        if (it != m_paths.end())
            Change(it->second);
        return GT::CPosixSystemCalls::Write(fd, buffer, count);
    }
    int Ftruncate(int fd, off_t length) override {
        const auto it = m_paths.find(fd);
        if (it != m_paths.end())
            Change(it->second);
        return GT::CPosixSystemCalls::Ftruncate(fd, length);
    }
    int Rename(const std::string& from, const std::string& to, bool noReplace) override {
        // A rename is one change even if both names lie under the prefix. The target decides when
        // the source lies outside it, so a move in either direction counts.
        Change(Under(from, m_within) ? from : to);
        return GT::CPosixSystemCalls::Rename(from, to, noReplace);
    }
    int Link(const std::string& from, const std::string& to) override {
        // Just the new name is tested, because linking leaves the source name as it was.
        Change(to);
        return GT::CPosixSystemCalls::Link(from, to);
    }
    int Unlink(const std::string& path) override {
        Change(path);
        return GT::CPosixSystemCalls::Unlink(path);
    }
    int MakeDirectory(const std::string& path, mode_t mode) override {
        Change(path);
        return GT::CPosixSystemCalls::MakeDirectory(path, mode);
    }
    int RemoveDirectory(const std::string& path) override {
        Change(path);
        return GT::CPosixSystemCalls::RemoveDirectory(path);
    }

    int Changes() const { return m_changes; }

private:
    // With m_at = 3, two changes go through and the process ends before the third reaches the
    // kernel. The count starts at 1, so an m_at of 0 or less never cuts. Attempts are counted
    // whether or not the real call then succeeds.
    void Change(const std::string& path) {
        if (!Under(path, m_within))
            return;
        if (++m_changes == m_at)
            ::_exit(kCutOffStatus);
    }

    int m_at;
    std::string m_within;
    long long m_free;
    std::map<int, std::string> m_paths;
    int m_changes = 0;
};

}  // namespace

// -- faults ----------------------------------------------------------------------

bool CStepFaults::Counts(const std::string& path) const {
    return Under(path, m_within);
}

// With m_at = 3, NO_SPACE fails steps 3, 4, 5 and so on, as a full volume would; the other kinds
// fail step 3 alone. m_fired stays set once a step has failed.
bool CStepFaults::Step() {
    ++m_count;
    const bool fail = m_at > 0 && (m_count == m_at || (m_kind == NO_SPACE && m_count > m_at));
    m_fired = m_fired || fail;
    return fail;
}

int CStepFaults::Open(const std::string& path, int flags, mode_t mode) {
    const int fd = GT::CPosixSystemCalls::Open(path, flags, mode);
    if (fd >= 0)
        m_paths[fd] = path;
    return fd;
}

int CStepFaults::Close(int fd) {
    m_paths.erase(fd);
    return GT::CPosixSystemCalls::Close(fd);
}

ssize_t CStepFaults::Write(int fd, const void* buffer, std::size_t count) {
    const auto it = m_paths.find(fd);
    // Step() comes last in the condition because it counts: a call of another kind or outside the
    // prefix must not use up a step.
    if ((m_kind == WRITE_FAILS || m_kind == NO_SPACE) && it != m_paths.end() &&
        Counts(it->second) && Step()) {
        errno = m_kind == NO_SPACE ? ENOSPC : EIO;
        return -1;
    }
    return GT::CPosixSystemCalls::Write(fd, buffer, count);
}

int CStepFaults::Fsync(int fd) {
    const auto it = m_paths.find(fd);
    if (m_kind == SYNC_FAILS && it != m_paths.end() && Counts(it->second) && Step()) {
        errno = EIO;
        return -1;
    }
    return GT::CPosixSystemCalls::Fsync(fd);
}

int CStepFaults::Rename(const std::string& from, const std::string& to, bool noReplace) {
    // An exclusive rename never replaces a file, so it is no step here, nor is a rename to a name
    // that is not yet a regular file. When the step fires, the target is gone and the source keeps
    // its old name.
    if (m_kind == REPLACE_HALF_DONE && !noReplace && (Counts(from) || Counts(to)) &&
        fs::is_regular_file(to) && Step()) {
        static_cast<void>(GT::CPosixSystemCalls::Unlink(to));
        errno = EIO;
        return -1;
    }
    const int result = GT::CPosixSystemCalls::Rename(from, to, noReplace);
    // Tested after the real call, so a rename that fails by itself is not a step. The caller sees
    // an error although the names have already changed.
    if (result == 0 && m_kind == RENAME_THEN_FAILS && (Counts(from) || Counts(to)) && Step()) {
        errno = EIO;
        return -1;
    }
    return result;
}

int CStepFaults::StatVfs(const std::string& path, struct statvfs* result) {
    const int status = GT::CPosixSystemCalls::StatVfs(path, result);
    if (status == 0 && freeBytes >= 0 && Under(path + "/", m_within)) {
        result->f_bavail =
            static_cast<fsblkcnt_t>(static_cast<unsigned long long>(freeBytes) / result->f_frsize);
    }
    return status;
}

// -- a card's file system --------------------------------------------------------

int CCardLikeCalls::Rename(const std::string& from, const std::string& to, bool noReplace) {
    if (noReplace) {
        ++exclusiveRenames;
        errno = EINVAL;
        return -1;
    }
    return GT::CPosixSystemCalls::Rename(from, to, false);
}

int CCardLikeCalls::Link(const std::string&, const std::string&) {
    errno = EPERM;
    return -1;
}

int CCardLikeCalls::Lstat(const std::string& path, struct stat* result) {
    // The exact name wins; the folder is searched just when that lookup fails.
    if (GT::CPosixSystemCalls::Lstat(path, result) == 0)
        return 0;
    const fs::path wanted(path);
    std::error_code error;
    for (fs::directory_iterator it(wanted.parent_path(), error), end; !error && it != end;
         it.increment(error)) {
        // Case is ignored in the last component alone: "P/a.wav" finds "P/A.WAV", but the parent
        // folder must be spelled as it is stored.
        if (::strcasecmp(it->path().filename().c_str(), wanted.filename().c_str()) == 0)
            return GT::CPosixSystemCalls::Lstat(it->path().string(), result);
    }
    errno = ENOENT;
    return -1;
}

// -- cut off -------------------------------------------------------------------------

int RunCutOffBefore(int n, const std::string& within, const std::function<void()>& operation,
                    long long freeBytes) {
    // The count travels through a pipe because an exit status keeps only 8 bits.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        ADD_FAILURE() << "no pipe";
        return 0;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        CCutOff calls(n, within, freeBytes);
        {
            // The scope ends before the count is read, so the replaced calls are in force just for
            // the operation.
            GT::CScopedSystemCalls use(calls);
            operation();
        }
        const int changes = calls.Changes();
        if (::write(pipeFds[1], &changes, sizeof changes) != sizeof changes)
            ::_exit(2);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    int changes = -1;
    // The parent has closed its own write end by now; otherwise this read would wait forever for a
    // child that was cut off and sent nothing.
    const bool reported = ::read(pipeFds[0], &changes, sizeof changes) == sizeof changes;
    ::close(pipeFds[0]);
    int status = 0;
    // The test of pid comes first because waitpid(-1) would wait for any child of the test
    // process.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) {
        ADD_FAILURE() << "no child";
        return 0;
    }
    // Must precede the check of `reported`, since a child that was cut off never sends its count.
    if (WIFEXITED(status) && WEXITSTATUS(status) == kCutOffStatus)
        return -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !reported) {
        ADD_FAILURE() << "the operation ended with status " << status;
        return 0;
    }
    return changes;
}

// -- progress ------------------------------------------------------------------------

bool CCancelAt::IsCancelled() {
    // Raised before the comparison, so at = 1 already cancels the first query.
    ++queries;
    return at > 0 && queries >= at;
}

// -- the card ------------------------------------------------------------------------

bool IsTemporaryName(const std::string& name) {
    // The first marker must begin the name; the others may stand anywhere in it. A name shorter
    // than six characters simply compares unequal.
    return name.compare(0, 6, "___KD_") == 0 || name.find(".kd-save-") != std::string::npos ||
           name.find(".kd-replace-") != std::string::npos ||
           name.find(".___TEMPORARY___") != std::string::npos;
}

::testing::AssertionResult CardIsConsistent(const std::string& volumeName, int type, bool longer) {
    const KD::CTargetDescriptor descriptor(type);
    const std::string folder = volumeName + descriptor.GetSampleFolder();
    const std::string information = volumeName + descriptor.GetInformationFilePath();
    std::error_code error;
    const std::uintmax_t size = fs::file_size(information, error);
    const auto records = static_cast<std::uintmax_t>(descriptor.GetInformationFileSize());
    // On an error file_size returns the largest value, which would pass as a long file, so `error`
    // has to be tested too.
    if (error || size < records || (!longer && size != records)) {
        return ::testing::AssertionFailure() << information << " is not of its size";
    }
    const boost::shared_ptr<KD::CModel> model = KD::LoadModel(descriptor, volumeName);
    if (!model)
        return ::testing::AssertionFailure() << information << " does not load";
    for (int index = 0; index < descriptor.GetPadCount(); ++index) {
        const KD::CPadRecord& record = model->records[static_cast<std::size_t>(index)];
        if (!descriptor.HasSample(record))
            continue;
        // Records are stored bank after bank: with 10 pads per bank, index 23 would be bank 2, pad
        // 3.
        const int bank = index / descriptor.GetPadsPerBank();
        const int pad = index % descriptor.GetPadsPerBank();
        if (type != KD::kCardKd770mx) {
            // These cards keep one file per channel. Its size in bytes is compared with endFrame,
            // which gives a lower bound and not an exact length.
            for (int channel = 0; channel < (record.stereo ? 2 : 1); ++channel) {
                const std::string file =
                    volumeName + descriptor.GetSampleFilePath(bank, pad, channel, record);
                const std::uintmax_t size = fs::file_size(file, error);
                if (error || size < static_cast<std::uintmax_t>(record.endFrame))
                    return ::testing::AssertionFailure() << file << " does not hold its record";
            }
            continue;
        }
        const std::string file = model->GetSampleFilePath(bank, pad);
        const KD::CLoadedWave loaded = KD::LoadWaveFile(file);
        if (!loaded.wave)
            return ::testing::AssertionFailure() << file << " is missing or unreadable";
        // The name tells which container is expected; the format found on loading must agree with
        // it below.
        const bool aiff = file.substr(file.size() - 4) == ".AIF";
        const int channels = static_cast<int>(loaded.wave->GetChannelsPtr()->size());
        const SL::CLocationRange range = loaded.wave->GetRange();
        const std::int64_t frames = static_cast<std::int64_t>(range.end) - range.start;
        // Frames as the record counts them: the data at 2 bytes per sample, rounded down to a
        // multiple of 4 bytes. Mono with 5 frames is 10 bytes, cut to 8, so 4 frames; stereo with
        // 5 frames is 20 bytes and stays 5.
        const std::int64_t stored = 2 * channels * frames / 4 * 4 / 2 / channels;
        if (loaded.fileFormat !=
                (aiff ? SL::CWaveFileFormat::AIFF : SL::CWaveFileFormat::WINWAVE) ||
            channels != (record.stereo ? 2 : 1) || stored != record.endFrame) {
            return ::testing::AssertionFailure()
                   << file << " holds " << channels << " channels of " << frames
                   << " frames, its record " << record.endFrame;
        }
    }
    std::vector<std::string> folders{folder};
    // Adds the parent of the sample folder. The loop below looks at direct entries and does not
    // descend.
    if (type == KD::kCardKd770mx)
        folders.push_back(folder.substr(0, folder.rfind('/')));
    for (const std::string& f : folders) {
        for (fs::directory_iterator it(f, error), end; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (IsTemporaryName(name))
                return ::testing::AssertionFailure() << "left behind: " << f << "/" << name;
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult ModelMatchesCard(const KD::CModel& model) {
    const std::string written = model.volumeName + ".model-check";
    if (!KD::SaveModel(written, model))
        return ::testing::AssertionFailure() << "the model cannot be written";
    const std::string mine = ReadFile(written);
    std::error_code error;
    // The bytes are already in memory, so the check file can go before the comparison returns.
    fs::remove(written, error);
    const std::string theirs = ReadFile(model.GetInformationFilePath());
    if (mine == theirs)
        return ::testing::AssertionSuccess();
    const std::size_t record = static_cast<std::size_t>(model.descriptor.GetRecordSize());
    // Finds the first difference, counting a card file that ends early as one. With records of 32
    // bytes, byte 70 would be reported as record 2. If the loop finds nothing, the card's file can
    // only be longer.
    for (std::size_t i = 0; i < mine.size(); ++i) {
        if (i >= theirs.size() || mine[i] != theirs[i])
            return ::testing::AssertionFailure()
                   << "the model differs from the card in record " << i / record;
    }
    return ::testing::AssertionFailure() << "the card's file is longer than the model's";
}

// std::hash is sure to give equal results only within one run of the program, so compare these
// texts in the same run and do not store them.
std::string Described(const std::string& bytes) {
    return std::to_string(bytes.size()) + " bytes, hash " +
           std::to_string(std::hash<std::string>()(bytes));
}

std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string relative = fs::relative(it->path(), folder).string();
        // Tested first because is_regular_file follows links; a link is described by its target's
        // name, not by the contents behind it.
        if (it->is_symlink()) {
            files[relative] = "link to " + fs::read_symlink(it->path(), error).string();
            continue;
        }
        if (!it->is_regular_file()) {
            files[relative] = "folder";
            continue;
        }
        files[relative] = Described(ReadFile(it->path().string()));
    }
    return files;
}

void RestoreFolder(const std::string& from, const std::string& to) {
    std::error_code error;
    // Without this, files the operation added would survive the copy, and files already there
    // would make it fail.
    fs::remove_all(to, error);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    // ASSERT_FALSE leaves just this function, so a caller that must stop has to check for the
    // failure itself.
    ASSERT_FALSE(error) << error.message();
}

}  // namespace kdtest
