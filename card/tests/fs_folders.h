// Where the card tests put their folders. Local files (inputs, export
// destinations, the program's private temporary folder) go below $TMPDIR, as
// the program's own do (MakeLocalTestFolder of the shared test support); card
// folders go below $KD_TEST_CARD_DIR when it is set, so that the same tests
// run with the card on tmpfs, exFAT or FAT32.
//
// A card file system holds less than a local one: no FIFOs, symbolic or hard
// links, no permissions (chmod changes nothing), no ':' or '?' in names, and
// names compare without case. ProbeFolder finds out what a folder holds, so a
// test whose fixture needs one of these on the card skips that case with the
// reason instead of failing on the fixture.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "toolkit/tests/support/test_support.h"

namespace kdtest {

// $KD_TEST_CARD_DIR, or the local base when it is unset or empty.
inline std::string CardTestBase() {
    const char* base = std::getenv("KD_TEST_CARD_DIR");
    return base && *base ? std::string(base) : LocalTestBase();
}

// The reason the card file system of this pass is not available, written by
// the pass's setup beside the mount point (only when the machine lacks
// /dev/fuse or /dev/loop-control); empty when the pass can run.
inline std::string CardPassSkipReason() {
    const char* base = std::getenv("KD_TEST_CARD_DIR");
    if (!base || !*base)
        return std::string();
    const std::string file = std::string(base) + ".skip";
    std::error_code error;
    if (!std::filesystem::exists(file, error))
        return std::string();
    std::string reason = ReadFile(file);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' '))
        reason.pop_back();
    return reason.empty() ? std::string("the card file system is not available") : reason;
}

// A folder for a card below $KD_TEST_CARD_DIR (or $TMPDIR).
inline std::string MakeCardTestFolder(const std::string& prefix, std::string* why) {
    const char* card = std::getenv("KD_TEST_CARD_DIR");
    return MakeUniqueFolder(CardTestBase(), prefix, card && *card ? "KD_TEST_CARD_DIR" : "TMPDIR",
                            why);
}

// In a fixture's SetUp: makes the folder or ends the set-up with the reason:
// a skip when the card pass's file system is missing, a failure otherwise.
#define KD_MAKE_LOCAL_FOLDER(variable, prefix)                     \
    do {                                                           \
        std::string kdWhy_;                                        \
        variable = ::kdtest::MakeLocalTestFolder(prefix, &kdWhy_); \
        if (variable.empty())                                      \
            FAIL() << kdWhy_;                                      \
    } while (0)

#define KD_MAKE_CARD_FOLDER(variable, prefix)                       \
    do {                                                            \
        const std::string kdSkip_ = ::kdtest::CardPassSkipReason(); \
        if (!kdSkip_.empty())                                       \
            GTEST_SKIP() << kdSkip_;                                \
        std::string kdWhy_;                                         \
        variable = ::kdtest::MakeCardTestFolder(prefix, &kdWhy_);   \
        if (variable.empty())                                       \
            FAIL() << kdWhy_;                                       \
    } while (0)

// A derived fixture's SetUp goes on only when its base's succeeded.
#define KD_RETURN_IF_SETUP_ENDED()            \
    do {                                      \
        if (HasFatalFailure() || IsSkipped()) \
            return;                           \
    } while (0)

// What a folder's file system can hold.
struct CFolderAbilities {
    std::string fileSystem;  // the mount's type, e.g. "tmpfs", "fuseblk", "vfat"
    bool fifos = true;
    bool symlinks = true;
    bool hardLinks = true;
    bool permissions = true;  // a chmod 0444 sticks
    bool colonNames = true;   // ':' and '?' in names
    bool caseSensitive = true;
};

// The type of the mount that holds the path (longest mount point that is a
// prefix of it, from /proc/self/mountinfo).
inline std::string FileSystemOf(const std::string& path) {
    std::error_code error;
    const std::string full = std::filesystem::weakly_canonical(path, error).string();
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    std::string best;
    std::string type = "unknown";
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        std::string word;
        while (fields >> word && word != "-") {
        }
        std::string fsType;
        fields >> fsType;
        // Mount points escape blanks as octal.
        std::string decoded;
        for (std::size_t i = 0; i < point.size(); ++i) {
            if (point[i] == '\\' && i + 3 < point.size()) {
                decoded += static_cast<char>(std::stoi(point.substr(i + 1, 3), nullptr, 8));
                i += 3;
            } else {
                decoded += point[i];
            }
        }
        const bool inside = decoded == "/" || full == decoded ||
                            (full.compare(0, decoded.size(), decoded) == 0 &&
                             full.size() > decoded.size() && full[decoded.size()] == '/');
        if (inside && decoded.size() >= best.size()) {
            best = decoded;
            type = fsType;
        }
    }
    return type;
}

// Tries each kind of entry in a scratch folder inside `folder` (results are
// kept per folder for the life of the process).
inline CFolderAbilities ProbeFolder(const std::string& folder) {
    static std::mutex lock;
    static std::map<std::string, CFolderAbilities> known;
    std::lock_guard<std::mutex> guard(lock);
    const auto found = known.find(folder);
    if (found != known.end())
        return found->second;
    CFolderAbilities a;
    a.fileSystem = FileSystemOf(folder);
    std::string why;
    const std::string scratch = MakeUniqueFolder(folder, ".kd-probe-", "probe", &why);
    if (!scratch.empty()) {
        const std::string file = scratch + "/File";
        { std::ofstream(file) << "x"; }
        a.fifos = ::mkfifo((scratch + "/fifo").c_str(), 0600) == 0;
        a.symlinks = ::symlink("File", (scratch + "/link").c_str()) == 0;
        a.hardLinks = ::link(file.c_str(), (scratch + "/hard").c_str()) == 0;
        struct stat st {};
        a.permissions = ::chmod(file.c_str(), 0444) == 0 && ::stat(file.c_str(), &st) == 0 &&
                        (st.st_mode & 0222) == 0;
        ::chmod(file.c_str(), 0644);
        const int colon = ::open((scratch + "/a:b?c").c_str(), O_WRONLY | O_CREAT, 0644);
        a.colonNames = colon >= 0;
        if (colon >= 0)
            ::close(colon);
        a.caseSensitive = ::access((scratch + "/fILE").c_str(), F_OK) != 0;
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
    }
    known[folder] = a;
    return a;
}

// Skips the rest of a test whose fixture needs an entry the folder's file
// system cannot hold, saying which.
#define KD_SKIP_UNLESS_FOLDER_HOLDS(folder, ability, what)                               \
    do {                                                                                 \
        const ::kdtest::CFolderAbilities kdAbilities_ = ::kdtest::ProbeFolder(folder);   \
        if (!kdAbilities_.ability)                                                       \
            GTEST_SKIP() << "the card folder's file system (" << kdAbilities_.fileSystem \
                         << ") cannot hold " << what;                                    \
    } while (0)

}  // namespace kdtest
