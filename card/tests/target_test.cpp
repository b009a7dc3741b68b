// Card types: constants, card paths and file names of the three types.
#include <gtest/gtest.h>

#include <stdexcept>

#include "card/files/Model.h"
#include "card/files/TargetDescriptor.h"

namespace {

using KD::CPadRecord;
using KD::CTargetDescriptor;

// The expected values are written out as literals and not computed, so a changed constant in the
// descriptor cannot change the expectation with it.
struct Constants {
    // The sizes depend on each other: pads is padsPerBank * banks and fileSize is pads *
    // recordSize, for example 12 * 10 = 120 and 120 * 32 = 3840. Change them together.
    int type, padsPerBank, banks, pads, bits, lofiBits, recordSize, fileSize;
    const char* folder;
    const char* infoPath;
    const char* patternMask;
};

const Constants kConstants[] = {
    {0, 12, 8, 96, 8, 4, 23, 2208, "/TARVIK/KD770", "/TARVIK/KD770/QRXINFO0.KDD",
     "/TARVIK/HJOPTN???.BIN"},
    {1, 16, 8, 128, 8, 4, 23, 2944, "/TARVIK/KD330", "/TARVIK/KD330/QRXINFO0.KDD",
     "/TARVIK/HJOPTN???.BIN"},
    {2, 12, 10, 120, 16, 16, 32, 3840, "/TARVIK/KD-770MX/SMPL",
     "/TARVIK/KD-770MX/SMPL/PAD_INFO.BIN", "/TARVIK/KD-770MX/PTN/PTN?????.BIN"},
};

TEST(TargetDescriptor, ConstantsOfEachType) {
    for (const Constants& c : kConstants) {
        SCOPED_TRACE(c.type);
        const CTargetDescriptor d(c.type);
        EXPECT_EQ(d.GetType(), c.type);
        EXPECT_EQ(d.GetPadsPerBank(), c.padsPerBank);
        EXPECT_EQ(d.GetBankCount(), c.banks);
        EXPECT_EQ(d.GetPadCount(), c.pads);
        EXPECT_EQ(d.GetBitsPerSample(), c.bits);
        EXPECT_EQ(d.GetLofiBitsPerSample(), c.lofiBits);
        EXPECT_EQ(d.GetDecodedBitsPerSample(), 16);
        EXPECT_EQ(d.GetRecordSize(), c.recordSize);
        EXPECT_EQ(d.GetInformationFileSize(), c.fileSize);
        EXPECT_EQ(d.GetSampleFolder(), c.folder);
        EXPECT_EQ(d.GetInformationFilePath(), c.infoPath);
        EXPECT_EQ(d.GetPatternFileMask(), c.patternMask);
        // The index is zero-based and runs through one bank after another: bank * padsPerBank +
        // pad. The last pad of type 2 is 9 * 12 + 11 = 119, so the two corners prove that the
        // indexes cover the pad count.
        EXPECT_EQ(d.GetPadIndex(0, 0), 0);
        EXPECT_EQ(d.GetPadIndex(c.banks - 1, c.padsPerBank - 1), c.pads - 1);
    }
}

CPadRecord WithFileType(int fileType) {
    CPadRecord r;
    r.fileType = fileType;
    return r;
}

// Type 2 names are a bank letter and the pad number from 1 in seven decimal digits, so bank 9, pad
// 11 is J0000012; file type 1 adds .AIF, 2 adds .WAV and others nothing. Types 0 and 1 use the pad
// index in four hex digits: bank 1, pad 2 of type 0 is 14, hence 000E. Channel 0 adds L, 1 adds R
// and 2 no letter.
TEST(TargetDescriptor, SampleFileNames) {
    struct Case {
        int type, bank, pad, channel, fileType;
        const char* path;
    };
    const Case cases[] = {
        {2, 0, 0, 0, 2, "/TARVIK/KD-770MX/SMPL/A0000001.WAV"},
        {2, 9, 11, 0, 1, "/TARVIK/KD-770MX/SMPL/J0000012.AIF"},
        {2, 0, 0, 0, 0, "/TARVIK/KD-770MX/SMPL/A0000001"},
        {2, 3, 5, 1, 7, "/TARVIK/KD-770MX/SMPL/D0000006"},  // channel plays no part
        {2, 4, 9, 5, 2, "/TARVIK/KD-770MX/SMPL/E0000010.WAV"},
        {0, 1, 2, 0, 2, "/TARVIK/KD770/SMP000EL.KDD"},  // record plays no part
        {0, 1, 2, 1, 0, "/TARVIK/KD770/SMP000ER.KDD"},
        {0, 0, 0, 2, 0, "/TARVIK/KD770/SMP0000.KDD"},
        {0, 7, 11, 0, 0, "/TARVIK/KD770/SMP005FL.KDD"},
        {1, 1, 0, 0, 0, "/TARVIK/KD330/SMP0010L.KDD"},  // 16 pads per bank
        {1, 7, 15, 1, 0, "/TARVIK/KD330/SMP007FR.KDD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(CTargetDescriptor(c.type).GetSampleFilePath(c.bank, c.pad, c.channel,
                                                              WithFileType(c.fileType)),
                  c.path);
    }
}

// For type 2 a nonzero start or end is enough, so 5 to 0 still counts as a sample. Types 0 and 1
// look at the end alone, as their files do not store startFrame.
TEST(TargetDescriptor, WhichRecordsHoldASample) {
    struct Case {
        int type, startFrame, endFrame;
        bool has;
    };
    const Case cases[] = {
        {2, 0, 0, false}, {2, 0, 1, true}, {2, 5, 0, true},  {2, 5, 9, true}, {0, 0, 0, false},
        {0, 5, 0, false}, {0, 0, 1, true}, {1, 5, 0, false}, {1, 0, 7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.startFrame << " " << c.endFrame);
        CPadRecord r;
        r.startFrame = c.startFrame;
        r.endFrame = c.endFrame;
        EXPECT_EQ(CTargetDescriptor(c.type).HasSample(r), c.has);
    }
}

// A descriptor can be assigned and swapped after construction, and its answers must follow the
// type it now holds.
TEST(TargetDescriptor, CopiesAndSwapsShareTheTypeInstance) {
    CTargetDescriptor a(0);
    CTargetDescriptor b(2);
    CTargetDescriptor copy(a);
    EXPECT_EQ(copy.GetType(), 0);
    copy = b;
    EXPECT_EQ(copy.GetType(), 2);
    a.Swap(b);
    EXPECT_EQ(a.GetType(), 2);
    EXPECT_EQ(b.GetType(), 0);
    // Checks a derived value besides the type itself, so a swap that moved the type number and
    // left the constants behind would fail.
    EXPECT_EQ(a.GetPadCount(), 120);
    EXPECT_EQ(b.GetPadCount(), 96);
}

TEST(TargetDescriptor, UnknownTypesAreRefused) {
    for (int type : {-1, 3, 100}) {
        // The braces matter: as a statement, CTargetDescriptor(type) with parentheses would
        // declare a new variable called type and not pass the value to the constructor.
        EXPECT_THROW(CTargetDescriptor{type}, std::invalid_argument);
        // The factory reports the same unknown type with an empty pointer where the constructor
        // throws, so its callers must test the result.
        EXPECT_FALSE(KD::CreateTargetDescriptor(type));
    }
    for (int type : {0, 1, 2}) {
        const auto d = KD::CreateTargetDescriptor(type);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->GetType(), type);
    }
}

}  // namespace
