// Saving a pad-information file when the medium fails under it: the failure
// is reported and the card keeps its previous file, whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "card/files/Model.h"
#include "fs_folders.h"
#include "toolkit/Seams.h"
#include "toolkit/tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

using kdtest::ReadFile;

// Fails the chosen call with the chosen error; a write may first pass part of
// its bytes, as a disk that fills up in the middle of a write does.
struct CFailingCalls : GT::CPosixSystemCalls {
    enum class ECall { kWrite, kFsync, kRename };
    ECall call = ECall::kWrite;
    int error = ENOSPC;
    std::size_t partial = 0;
    int writes = 0;

    ssize_t Write(int fd, const void* buffer, std::size_t count) override {
        ++writes;
        if (call == ECall::kWrite) {
            if (partial > 0 && writes == 1)
                return GT::CPosixSystemCalls::Write(fd, buffer, std::min(partial, count));
            errno = error;
            return -1;
        }
        return GT::CPosixSystemCalls::Write(fd, buffer, count);
    }
    int Fsync(int fd) override {
        if (call == ECall::kFsync) {
            errno = error;
            return -1;
        }
        return GT::CPosixSystemCalls::Fsync(fd);
    }
    int Rename(const std::string& from, const std::string& to, bool noReplace) override {
        if (call == ECall::kRename) {
            errno = error;
            return -1;
        }
        return GT::CPosixSystemCalls::Rename(from, to, noReplace);
    }
};

TEST(SaveModelSeam, FailedWriteReportsFailureAndKeepsTheOldFile) {
    std::string folder;
    KD_MAKE_CARD_FOLDER(folder, "kd-savemodel-");
    const std::string info = folder + "/PAD_INFO.BIN";

    KD::CModel old(KD::kCardKd770mx);
    old.records[0].endFrame = old.records[0].secondEndFrame = 44100;
    old.records[0].fileType = 2;
    old.records[0].flagA = 1;
    ASSERT_TRUE(KD::SaveModel(info, old));
    const std::string before = ReadFile(info);
    ASSERT_EQ(before.size(), 3840u);

    KD::CModel changed(KD::kCardKd770mx);
    using ECall = CFailingCalls::ECall;
    struct Case {
        const char* name;
        ECall call;
        int error;
        std::size_t partial;
    };
    const Case cases[] = {
        {"card full at the first write", ECall::kWrite, ENOSPC, 0},
        {"card full after part of the file", ECall::kWrite, ENOSPC, 1000},
        {"sync fails", ECall::kFsync, EIO, 0},
        {"rename fails", ECall::kRename, EIO, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFailingCalls calls;
        calls.call = c.call;
        calls.error = c.error;
        calls.partial = c.partial;
        {
            GT::CScopedSystemCalls use(calls);
            EXPECT_FALSE(KD::SaveModel(info, changed));
        }
        EXPECT_GE(calls.writes, 1);  // the write went through the seam
        EXPECT_EQ(ReadFile(info), before);
        // Nothing but the old file is left in the folder.
        int entries = 0;
        for (const auto& entry : fs::directory_iterator(folder)) {
            ++entries;
            EXPECT_EQ(entry.path().filename(), "PAD_INFO.BIN");
        }
        EXPECT_EQ(entries, 1);
    }

    // With the medium working again the new file replaces the old one.
    ASSERT_TRUE(KD::SaveModel(info, changed));
    const std::string after = ReadFile(info);
    EXPECT_EQ(after.size(), 3840u);
    EXPECT_NE(after, before);

    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace
