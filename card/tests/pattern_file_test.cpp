// Pattern-file conversion and pattern-file names.
#include "card/files/PatternFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "fs_folders.h"
#include "toolkit/Seams.h"
#include "toolkit/tests/support/test_support.h"

namespace {

using Bytes = std::vector<unsigned char>;
namespace fs = std::filesystem;

// Checks the in-place pattern-file conversion, the pad arithmetic behind it and the matching of
// pattern-file names. The conversion tests write 8-byte records into a fresh folder, convert the
// file and compare every byte. The last record follows its own rule: its first two bytes are
// exchanged, while the others get a mapped code and group and have bytes 6 and 7 exchanged.
// Refused and failed conversions must leave the old bytes and add no folder entry, which is why
// the fixture can count entries. The pad and name tests need no files.
class PatternFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Pattern files are card files.
        KD_MAKE_CARD_FOLDER(m_dir, "pattern_file_test_");
    }
    // The error_code overload reports a failed removal in ec instead of throwing out of the
    // teardown.
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    std::string Write(const std::string& name, const Bytes& data) {
        const std::string path = m_dir + "/" + name;
        kdtest::WriteFile(path, data);
        return path;
    }
    // Counts direct entries only; directory_iterator leaves out "." and "..", so a folder with one
    // file gives 1.
    std::size_t EntryCount() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()));
    }

    std::string m_dir;
};

// The mapping of a first-generation reference (group, code) to the target's,
// written out as the conversion's table of ranges; codes outside 47..118 are
// no references.
std::pair<int, int> ExpectedTarget(int group, int code) {
    // The code is tested before the group, so a code outside the range stays as it is even with a
    // group that has no bank.
    if (code < 47 || code > 118)
        return {group, code};
    // Codes 107 to 118 are the twelve pads of bank F. In the target that bank starts group 1 at
    // 47, so 107 becomes (1, 47) and 118 becomes (1, 58).
    if (group == 0)
        return code <= 106 ? std::make_pair(0, code) : std::make_pair(1, code - 60);
    // The target's group 1 starts one bank later, hence the 12. Code 47 would drop to 35, so it
    // moves to the last bank of group 0 instead: 47 + 4 * 12 = 95.
    if (group == 1)
        return code == 47 ? std::make_pair(0, 95) : std::make_pair(1, code - 12);
    return {0, 35};
}

// Covers all 65,536 pairs, so both edges of each range and all four values of bits 6 and 7 are
// met.
TEST_F(PatternFileTest, EveryCodeAndGroupFollowsTheMapping) {
    // One record per (byte 2, code) pair, then the last record.
    Bytes data;
    for (int b2 = 0; b2 < 256; ++b2) {
        for (int code = 0; code < 256; ++code) {
            // Byte 0 is b2 ^ code, so it varies from record to record and shows a record that was
            // moved or overwritten. Bytes 6 and 7 carry the pair a second time, unmapped, to make
            // their exchange visible.
            data.insert(data.end(),
                        {static_cast<unsigned char>(b2 ^ code), static_cast<unsigned char>(code),
                         static_cast<unsigned char>(b2), 0x11, 0x22, 0x33,
                         static_cast<unsigned char>(code), static_cast<unsigned char>(b2)});
        }
    }
    data.insert(data.end(), {0xAB, 0xCD, 1, 2, 3, 4, 5, 6});
    const std::string path = Write("HJOPTN000.BIN", data);

    ASSERT_TRUE(KD::ConvertPatternFile(path));
    const Bytes out = kdtest::ReadFileBytes(path);
    ASSERT_EQ(out.size(), data.size());
    for (int b2 = 0; b2 < 256; ++b2) {
        for (int code = 0; code < 256; ++code) {
            // Record index follows the order of writing: byte 2 = 1 with code 83 is record 339, at
            // offset 2712, and must now hold code 71 and group 1.
            const unsigned char* rec = out.data() + 8 * (256 * b2 + code);
            // The group is the low six bits of byte 2, so 0x41 counts as group 1 and the two upper
            // bits must be gone from the result.
            const auto expected = ExpectedTarget(b2 & 0x3F, code);
            const std::string where =
                "byte2 " + std::to_string(b2) + " code " + std::to_string(code);
            ASSERT_EQ(rec[1], expected.second) << where;
            ASSERT_EQ(rec[2], expected.first) << where;
            ASSERT_EQ(rec[0], b2 ^ code) << where;
            ASSERT_EQ(rec[3], 0x11);
            ASSERT_EQ(rec[4], 0x22);
            ASSERT_EQ(rec[5], 0x33);
            ASSERT_EQ(rec[6], b2) << where;  // bytes 6 and 7 exchanged
            ASSERT_EQ(rec[7], code) << where;
        }
    }
    const Bytes last(out.end() - 8, out.end());
    EXPECT_EQ(last, (Bytes{0xCD, 0xAB, 1, 2, 3, 4, 5, 6}));
}

struct RecordCase {
    unsigned char code, byte2;
    unsigned char newCode, newByte2;
};

TEST_F(PatternFileTest, WorkedRecords) {
    const RecordCase cases[] = {
        {46, 0xFF, 46, 0x3F},                        // no reference: only bits 6-7 cleared
        {119, 0x41, 119, 0x01}, {107, 0xC0, 47, 1},  // group 0 despite bits 6-7: bank F pad 0
        {83, 1, 71, 1},                              // bank H pad 0
        {50, 5, 35, 0},                              // group 5: no bank
        {60, 0, 60, 0},                              // bank B pad 1 stays
        {47, 1, 95, 0},                              // bank E pad 0
        {48, 1, 36, 1},                              // bank F pad -11
        {70, 1, 58, 1},                              // bank G pad -1
    };
    Bytes data;
    for (const RecordCase& c : cases)
        data.insert(data.end(), {9, c.code, c.byte2, 8, 7, 6, 0x12, 0x34});
    // A closing record keeps the last case from being treated as the file's last record, which
    // would leave its code unmapped.
    data.insert(data.end(), {1, 2, 3, 4, 5, 6, 7, 8});
    const std::string path = Write("p.bin", data);
    ASSERT_TRUE(KD::ConvertPatternFile(path));
    const Bytes out = kdtest::ReadFileBytes(path);
    ASSERT_EQ(out.size(), data.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Bytes rec(out.begin() + 8 * i, out.begin() + 8 * i + 8);
        EXPECT_EQ(rec, (Bytes{9, cases[i].newCode, cases[i].newByte2, 8, 7, 6, 0x34, 0x12}))
            << "case " << i;
    }
}

// With one record, the first is also the last: 7 and 8 stay in place, though in an ordinary record
// they would be exchanged.
TEST_F(PatternFileTest, SingleRecordOnlySwapsItsFirstTwoBytes) {
    const std::string path = Write("p.bin", {0x01, 0x02, 60, 1, 5, 6, 7, 8});
    ASSERT_TRUE(KD::ConvertPatternFile(path));
    EXPECT_EQ(kdtest::ReadFileBytes(path), (Bytes{0x02, 0x01, 60, 1, 5, 6, 7, 8}));
    EXPECT_EQ(EntryCount(), 1u);  // no temporary file left behind
}

TEST_F(PatternFileTest, FilesThatAreNoPatternFilesAreRefusedUnchanged) {
    // Twelve bytes make one and a half records, so the size is no multiple of 8.
    const Bytes twelve = {1, 60, 0, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const std::string p12 = Write("twelve.bin", twelve);
    const std::string empty = Write("empty.bin", {});
    EXPECT_FALSE(KD::ConvertPatternFile(p12));
    EXPECT_EQ(kdtest::ReadFileBytes(p12), twelve);
    EXPECT_FALSE(KD::ConvertPatternFile(empty));
    EXPECT_EQ(kdtest::ReadFileBytes(empty), Bytes{});
    EXPECT_FALSE(KD::ConvertPatternFile(m_dir + "/missing.bin"));
    EXPECT_FALSE(fs::exists(m_dir + "/missing.bin"));
    EXPECT_FALSE(KD::ConvertPatternFile(m_dir));  // a folder
    if (kdtest::ProbeFolder(m_dir).fifos) {
        const std::string fifo = m_dir + "/fifo.bin";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        EXPECT_FALSE(KD::ConvertPatternFile(fifo));  // refused, not waited on
        // The two regular files and the FIFO; a refused conversion must add nothing.
        EXPECT_EQ(EntryCount(), 3u);
    } else {
        std::cout << "FIFO case left out: the card folder's file system ("
                  << kdtest::ProbeFolder(m_dir).fileSystem << ") cannot hold a FIFO\n";
        EXPECT_EQ(EntryCount(), 2u);
    }
}

// A failing step of the write leaves the old contents whole and reports it.
struct CFailingCalls : GT::CPosixSystemCalls {
    // The one call that fails; the others go through to the real system.
    enum Step { kWrite, kFsync, kClose, kRename } step;
    explicit CFailingCalls(Step s) : step(s) {}
    ssize_t Write(int fd, const void* b, std::size_t n) override {
        // A caller that goes on with the rest gets half of it each time: 320 bytes, then 160, then
        // 80. When one byte is left, half rounds down to 0 and the call fails with ENOSPC, so both
        // a short write and an error are exercised.
        if (step == kWrite) {
            // Half the bytes reach the disk, then the card is full.
            const ssize_t done = GT::CPosixSystemCalls::Write(fd, b, n / 2);
            if (done > 0 && static_cast<std::size_t>(done) < n)
                return done;
            errno = ENOSPC;
            return -1;
        }
        return GT::CPosixSystemCalls::Write(fd, b, n);
    }
    int Fsync(int fd) override {
        if (step == kFsync) {
            errno = EIO;
            return -1;
        }
        return GT::CPosixSystemCalls::Fsync(fd);
    }
    int Close(int fd) override {
        // The descriptor is really closed before the failure is reported, so the test leaks none.
        const int r = GT::CPosixSystemCalls::Close(fd);
        if (step == kClose && r == 0) {
            errno = EIO;
            return -1;
        }
        return r;
    }
    int Rename(const std::string& from, const std::string& to, bool noReplace) override {
        if (step == kRename) {
            errno = EIO;
            return -1;
        }
        return GT::CPosixSystemCalls::Rename(from, to, noReplace);
    }
};

// One file serves all four steps, since each must leave it unchanged for the next.
TEST_F(PatternFileTest, FailedWriteReportsFailureAndKeepsTheFile) {
    Bytes data;
    for (int i = 0; i < 40; ++i)
        data.insert(data.end(), {1, 83, 1, 2, 3, 4, 5, 6});
    const std::string path = Write("p.bin", data);
    for (auto step : {CFailingCalls::kWrite, CFailingCalls::kFsync, CFailingCalls::kClose,
                      CFailingCalls::kRename}) {
        bool result = true;
        {
            // Declared before the scoped replacement, so it outlives it. The block ends before the
            // checks, which therefore run without the failing calls.
            CFailingCalls calls(step);
            GT::CScopedSystemCalls use(calls);
            result = KD::ConvertPatternFile(path);
        }
        EXPECT_FALSE(result) << "step " << step;
        EXPECT_EQ(kdtest::ReadFileBytes(path), data) << "step " << step;
        EXPECT_EQ(EntryCount(), 1u) << "step " << step;
    }
    // With the real calls back, the same file converts: code 83 in group 1 becomes 71.
    ASSERT_TRUE(KD::ConvertPatternFile(path));
    EXPECT_EQ(kdtest::ReadFileBytes(path)[1], 71);
}

// A bank has twelve pads and each group starts at code 47, with 'A' in group 0. Code 118 is 71
// above the start, or 5 * 12 + 11, which gives bank F, pad 11.
TEST(PatternPadTest, DecodeAndEncode) {
    EXPECT_EQ(KD::DecodePatternPad(0, 47), std::make_pair('A', 0));
    EXPECT_EQ(KD::DecodePatternPad(0, 118), std::make_pair('F', 11));
    EXPECT_EQ(KD::DecodePatternPad(1, 83), std::make_pair('H', 0));
    EXPECT_EQ(KD::DecodePatternPad(1, 48), std::make_pair('F', -11));
    EXPECT_EQ(KD::DecodePatternPad(1, 47), std::make_pair('E', 0));
    EXPECT_EQ(KD::DecodePatternPad(2, 50), std::make_pair(char(0), 0));
    EXPECT_EQ(KD::EncodePatternPad('A', 0), std::make_pair(0, 47));
    EXPECT_EQ(KD::EncodePatternPad('E', 11), std::make_pair(0, 106));
    EXPECT_EQ(KD::EncodePatternPad('F', 0), std::make_pair(1, 47));
    EXPECT_EQ(KD::EncodePatternPad('J', 11), std::make_pair(1, 106));
    // The letter 0 given for a group without a bank yields 47 + 12 * (0 - 65) = -733. Its low byte
    // is 35, the code ExpectedTarget gives for such groups.
    EXPECT_EQ(KD::EncodePatternPad(0, 0), std::make_pair(0, -733));  // stored as 35
    // Letters above 127 are negative as signed char: group 0.
    EXPECT_EQ(KD::EncodePatternPad(static_cast<char>(0xC1), 0).first, 0);
}

struct NameCase {
    const char* path;
    bool matches;
    int number;
};

TEST(PatternFileNameTest, OnlyDigitsMatchTheWildcards) {
    // Each question mark stands for exactly one digit, so two or four digits fail, as do a space
    // and a minus sign. Letter case is ignored.
    const std::string mask = "/card/TARVIK/HJOPTN???.BIN";
    const NameCase cases[] = {
        {"/card/TARVIK/HJOPTN000.BIN", true, 0},   {"/card/TARVIK/HJOPTN007.BIN", true, 7},
        {"/card/TARVIK/HJOPTN120.BIN", true, 120}, {"/card/TARVIK/HJOPTN999.BIN", true, 999},
        {"/card/TARVIK/HJOPTNABC.BIN", false, 0},  {"/card/TARVIK/HJOPTN0A1.BIN", false, 0},
        {"/card/TARVIK/HJOPTN 12.BIN", false, 0},  {"/card/TARVIK/HJOPTN-12.BIN", false, 0},
        {"/card/TARVIK/HJOPTN12.BIN", false, 0},   {"/card/TARVIK/HJOPTN0123.BIN", false, 0},
        {"/card/TARVIK/hjoptn001.bin", true, 1},   {"/card/TARVIK/HJOPTN001.BIM", false, 0},
    };
    for (const NameCase& c : cases) {
        // Starts at -1, which no case expects, so a match that leaves the number unset is noticed.
        int number = -1;
        EXPECT_EQ(KD::MatchPatternFileName(c.path, mask, &number), c.matches) << c.path;
        if (c.matches) {
            EXPECT_EQ(number, c.number) << c.path;
        }
    }
    // The number may be left out with a null pointer, and the mask may have another count of
    // wildcards and no folder.
    EXPECT_TRUE(KD::MatchPatternFileName("PTN00013.BIN", "PTN?????.BIN", nullptr));
}

}  // namespace
