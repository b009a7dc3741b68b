// Hostile files: declared sizes and counts that the bytes do not back. Every
// case gives false or a clamped tree, never a crash, and no allocation grows
// with a declared size (the largest single allocation is watched).
#include "sound/files/Aiff.h"
#include "sound/files/MakerChunks.h"
#include "sound/files/RiffWave.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <new>
#include <sstream>
#include <string>

#include "sound/files/tests/chunk_support.h"

namespace {
// Holds the largest single request since the last reset, not a running total. The replaced
// operator new raises it and the test sets it back to 0; it is atomic because operator new may be
// called from several threads.
std::atomic<std::size_t> gLargestAllocation{0};

void* TrackedAllocate(std::size_t n) {
    std::size_t seen = gLargestAllocation.load();
    // A failed exchange reloads seen, so the loop ends when n is stored or when another thread has
    // recorded n or more. With seen at 100, n = 300 is stored; a later n of 200 skips the loop.
    while (n > seen && !gLargestAllocation.compare_exchange_weak(seen, n)) {
    }
    // malloc(0) may return null, which would look like exhausted memory here, so a request for 0
    // bytes asks for 1.
    if (void* p = std::malloc(n ? n : 1))
        return p;
    // operator new must throw instead of returning null. The size was recorded above, so a huge
    // request counts even when it cannot be met.
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t n) {
    return TrackedAllocate(n);
}
void* operator new[](std::size_t n) {
    return TrackedAllocate(n);
}
// Blocks come from malloc, so each replaced delete has to hand them to free, the sized forms below
// included.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using namespace chunktest;
using W = SL::CRiffWaveFileChunks;
using A = SL::CFormAiffFileChunks;
using M = SL::ZEPH::CTarvikRiffWaveFileChunks;

// No case below holds more than a few hundred bytes; anything near this is
// an allocation sized from a declared value.
constexpr std::size_t kAllocationCeiling = 256 * 1024;

enum Family { kRiff, kAiff, kMaker };

struct Case {
    const char* name;
    Family family;
    std::string bytes;
    bool ok;
    std::string children;  // "code:size" of each child read, ',' between
};

// Sizes come from the headers after reading, so a clamped chunk shows its real length: data
// claiming 2 GB over six bytes gives "data:6".
std::string Describe(const SL::CIffContainerChunk& top) {
    std::string s;
    for (const auto& child : top) {
        if (!s.empty())
            s += ",";
        s += child->GetHeader()->GetId().GetText() + ":" +
             std::to_string(child->GetHeader()->GetSize());
    }
    return s;
}

// Each read needs a new tree because a second Read appends to the children already listed. load
// reaches the WAV and AIFF factories but not the maker's, so the maker's cases run the same way
// for both values.
std::unique_ptr<SL::CIffContainerChunk> MakeTop(Family family, bool load) {
    switch (family) {
        case kRiff:
            return std::unique_ptr<SL::CIffContainerChunk>(new SL::CRiffWaveDto(
                boost::make_shared<W::CRiffWaveChunk::CDefaultChunkFactory>(load)));
        case kAiff:
            return std::unique_ptr<SL::CIffContainerChunk>(new SL::CFormAiffDto(
                boost::make_shared<A::CFormAiffChunk::CDefaultChunkFactory>(load)));
        case kMaker:
            break;
    }
    return std::unique_ptr<SL::CIffContainerChunk>(
        new M::CTarvikChunk(boost::make_shared<M::CTarvikChunk::CDefaultChunkFactory>()));
}

// Nine 32-bit values, 36 bytes, then rest. The two counts are written as given, so the body can
// promise more than it holds: Smpl(2, 0, 24 zero bytes) announces two loops but has room for one
// 24-byte loop record.
std::string Smpl(std::uint32_t loops, std::uint32_t dataSize, const std::string& rest) {
    std::string s;
    for (int i = 0; i < 7; ++i)
        s += Le32(0);
    return s + Le32(loops) + Le32(dataSize) + rest;
}

std::vector<Case> Cases() {
    const std::string fmt = LeChunk("fmt ", Fmt16(1, 44100, 16));
    const std::string comm = BeChunk("COMM", Comm(1, 4, 16, Rate44100()));
    const std::string ssnd = BeChunk("SSND", Be32(0) + Be32(0) + "abcdefgh");
    // In the 80-bit extended format exponent 0x7FFF marks NaN or infinity. Byte 0xC0 sets a
    // fraction bit below the leading one, giving NaN; 0x80 leaves the fraction empty, giving
    // infinity.
    const std::string nanRate = Bytes({0x7F, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 0});
    const std::string infRate = Bytes({0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0});
    const std::string zeroRate(10, '\0');
    // The bytes of Rate44100 with the sign bit set, 0x40 becoming 0xC0, so the rate is -44100.
    const std::string negRate = Bytes({0xC0, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0});
    // The largest size that fits a signed 32-bit value. It has to be caught against the bytes
    // present, while 0x80000000 is already out of range.
    const std::string big = Le32(0x7FFFFFFF);
    // The rows separate three outcomes. A bad top header or a chunk body that contradicts itself
    // fails the whole read. A child whose header cannot be accepted ends the walk, and the read
    // succeeds with the children before it. An oversized top chunk or sample chunk is cut to the
    // file, so SSND over 4 + 4 + 2 bytes reads as size 10.
    return {
        // RIFF
        {"smpl loop count 0xFFFFFFFF", kRiff, Riff(fmt + LeChunk("smpl", Smpl(0xFFFFFFFF, 0, ""))),
         false, ""},
        {"smpl loops beyond its chunk", kRiff,
         Riff(fmt + LeChunk("smpl", Smpl(2, 0, std::string(24, '\0')))), false, ""},
        {"smpl sampler data 0x7FFFFFFF", kRiff,
         Riff(fmt + LeChunk("smpl", Smpl(0, 0x7FFFFFFF, "ab"))), false, ""},
        {"smpl cut inside its values", kRiff, Riff(fmt + LeChunk("smpl", std::string(20, '\0'))),
         false, ""},
        {"RIFF size 2^31", kRiff, Riff(fmt, 0x80000000u), false, ""},
        {"RIFF size 0xFFFFFFFF", kRiff, Riff(fmt, 0xFFFFFFFFu), false, ""},
        {"RIFF size beyond the file is clamped", kRiff, Riff(fmt + LeChunk("data", "ab"), 1 << 20),
         true, "fmt :16,data:2"},
        {"fmt size 2^31 ends the walk", kRiff,
         Riff(LeChunk("fmt ", Fmt16(1, 8000, 8), 0x80000000u)), true, ""},
        {"fmt claiming 2 GB ends the walk", kRiff,
         Riff(LeChunk("data", "ab") + "fmt " + big + Fmt16(1, 8000, 8)), true, "data:2"},
        {"data claiming 2 GB is clamped to the file", kRiff, Riff(fmt + "data" + big + "abcdef"),
         true, "fmt :16,data:6"},
        {"data size 2^31 ends the walk", kRiff, Riff(fmt + "data" + Le32(0x80000000u) + "abcdef"),
         true, "fmt :16"},
        {"cut inside fmt", kRiff, Riff("fmt " + Le32(16) + Fmt16(1, 8000, 8).substr(0, 10)), true,
         ""},
        {"cut inside the fmt header", kRiff, Riff(LeChunk("data", "ab") + "fmt " + Bytes({16, 0})),
         true, "data:2"},
        {"fmt of 14 bytes", kRiff,
         Riff(LeChunk("fmt ", Fmt16(1, 8000, 8).substr(0, 14)) + LeChunk("data", "ab")), false, ""},
        {"fmt with no channels", kRiff,
         Riff(LeChunk("fmt ", Fmt16(0, 8000, 8)) + LeChunk("data", "ab")), false, ""},
        {"fmt with rate 0", kRiff, Riff(LeChunk("fmt ", Fmt16(2, 0, 8)) + LeChunk("data", "ab")),
         false, ""},
        {"unknown chunk claiming 2 GB", kRiff,
         Riff(fmt + "LIST" + big + "INFO" + LeChunk("data", "ab")), true, "fmt :16"},
        {"empty file", kRiff, "", false, ""},
        {"only the top code", kRiff, "RIFF", false, ""},
        // AIFF
        {"MARK count beyond its chunk", kAiff,
         Form(comm + BeChunk("MARK", Be16(0xFFFF) + std::string(8, '\0'))), false, ""},
        {"MARK name beyond its chunk", kAiff,
         Form(comm + BeChunk("MARK", Be16(1) + Be16(1) + Be32(0) + Bytes({200, 'a'}))), false, ""},
        {"COMT count beyond its chunk", kAiff,
         Form(comm + BeChunk("COMT", Be16(0xFFFF) + std::string(8, '\0'))), false, ""},
        {"COMT text beyond its chunk", kAiff,
         Form(comm + BeChunk("COMT", Be16(1) + Be32(0) + Be16(0) + Be16(0xFFFF) + "ab")), false,
         ""},
        {"NAME claiming 2 GB", kAiff, Form(comm + "NAME" + Be32(0x7FFFFFFF) + "name"), true,
         "COMM:18"},
        {"ANNO size 2^31", kAiff, Form(comm + "ANNO" + Be32(0x80000000u) + "anno"), true,
         "COMM:18"},
        {"APPL claiming 2 GB", kAiff, Form(comm + "APPL" + Be32(0x7FFFFFFF) + "sig1data"), true,
         "COMM:18"},
        {"APPL under 4 bytes", kAiff, Form(comm + BeChunk("APPL", "ab")), false, ""},
        {"SSND under 8 bytes", kAiff, Form(comm + BeChunk("SSND", Be32(0) + "ab")), false, ""},
        {"SSND of 0 bytes", kAiff, Form(comm + BeChunk("SSND", "")), false, ""},
        {"SSND offset beyond its body", kAiff,
         Form(comm + BeChunk("SSND", Be32(5) + Be32(0) + "abcd")), false, ""},
        {"SSND offset 0xFFFFFFFF", kAiff,
         Form(comm + BeChunk("SSND", Be32(0xFFFFFFFF) + Be32(0) + "abcd")), false, ""},
        {"SSND claiming 2 GB is clamped to the file", kAiff,
         Form(comm + "SSND" + Be32(0x7FFFFFFF) + Be32(0) + Be32(0) + "ab"), true,
         "COMM:18,SSND:10"},
        {"FORM size beyond the file is clamped", kAiff, Form(comm + ssnd, 1 << 20), true,
         "COMM:18,SSND:16"},
        {"FORM size 2^31", kAiff, Form(comm + ssnd, 0x80000000u), false, ""},
        {"AIFF-C form type", kAiff, Form(comm + ssnd, -1, "AIFC"), false, ""},
        {"cut inside COMM", kAiff,
         Form(ssnd + "COMM" + Be32(18) + Comm(1, 4, 16, Rate44100()).substr(0, 9)), true,
         "SSND:16"},
        {"COMM of 10 bytes", kAiff,
         Form(BeChunk("COMM", Comm(1, 4, 16, Rate44100()).substr(0, 10)) + ssnd), false, ""},
        {"COMM rate NaN", kAiff, Form(BeChunk("COMM", Comm(1, 4, 16, nanRate)) + ssnd), false, ""},
        {"COMM rate infinite", kAiff, Form(BeChunk("COMM", Comm(1, 4, 16, infRate)) + ssnd), false,
         ""},
        {"COMM rate 0", kAiff, Form(BeChunk("COMM", Comm(1, 4, 16, zeroRate)) + ssnd), false, ""},
        {"COMM rate negative", kAiff, Form(BeChunk("COMM", Comm(1, 4, 16, negRate)) + ssnd), false,
         ""},
        {"COMM with no channels", kAiff, Form(BeChunk("COMM", Comm(0, 4, 16, Rate44100())) + ssnd),
         false, ""},
        {"COMM with -1 channels", kAiff,
         Form(BeChunk("COMM", Comm(0xFFFF, 4, 16, Rate44100())) + ssnd), false, ""},
        // The maker's container
        {"qjmc claiming 2 GB", kMaker, "TRVK" + Le32(4 + 8 + 4) + "tkif" + "qjmc" + big + "abcd",
         true, ""},
        {"TRVK size 2^31", kMaker, "TRVK" + Le32(0x80000000u) + "tkif", false, ""},
        {"qjfs cut short", kMaker,
         "TRVK" + Le32(4 + 8 + 16) + "tkif" + "qjfs" + Le32(416) + std::string(16, '\0'), true, ""},
    };
}

TEST(HostileInput, RefusedOrClampedWithoutLargeAllocations) {
    CTempDir dir;
    const std::string path = dir.File("hostile.bin");
    gLargestAllocation = 0;
    const std::vector<Case> cases = Cases();
    // Building the table must itself register in the watch. If the replaced operators were not in
    // use, the value would stay 0 and every ceiling check below would pass without testing
    // anything.
    ASSERT_GT(gLargestAllocation.load(), 1000u) << "the allocation watch sees nothing";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(path, c.bytes);
        for (bool load : {false, true}) {
            for (bool fromFile : {false, true}) {
                SCOPED_TRACE(std::string(load ? "kept" : "counted") +
                             (fromFile ? ", file" : ", string"));
                auto top = MakeTop(c.family, load);
                std::istringstream text(c.bytes);
                std::ifstream file(path, std::ios::binary);
                // The two stream types share only a base class, so one side is cast to give the
                // conditional a common type.
                std::istream& in = fromFile ? static_cast<std::istream&>(file) : text;
                // Reset after the tree and both streams exist, so their own set-up is not charged
                // to Read.
                gLargestAllocation = 0;
                const bool ok = top->Read(in);
                // Taken before the checks, which may allocate while they build messages.
                const std::size_t largest = gLargestAllocation;
                EXPECT_EQ(ok, c.ok);
                EXPECT_LT(largest, kAllocationCeiling);
                // A failed read can leave earlier children in the tree, so the list is compared
                // only on success.
                if (c.ok) {
                    EXPECT_EQ(Describe(*top), c.children);
                }
            }
        }
    }
}

// The result of IsReadable is ignored because ok describes a full Read: a file with a sound top
// header and a broken smpl may pass the probe and still fail to read.
TEST(HostileInput, ProbeOfAHostileTopHeaderDoesNotMoveTheStream) {
    for (const Case& c : Cases()) {
        if (c.family == kMaker)
            continue;
        SCOPED_TRACE(c.name);
        std::istringstream in(c.bytes);
        std::unique_ptr<SL::IDto> dto;
        if (c.family == kRiff) {
            dto.reset(new SL::CRiffWaveDto(
                boost::make_shared<W::CRiffWaveChunk::CDefaultChunkFactory>(false)));
        } else {
            dto.reset(new SL::CFormAiffDto(
                boost::make_shared<A::CFormAiffChunk::CDefaultChunkFactory>(false)));
        }
        dto->IsReadable(in);
        // Short inputs such as the empty file run into the end during the probe, so the flags have
        // to be restored along with the position; tellg would give -1 on a failed stream.
        EXPECT_TRUE(in.good());
        EXPECT_EQ(in.tellg(), 0);
    }
}

}  // namespace
