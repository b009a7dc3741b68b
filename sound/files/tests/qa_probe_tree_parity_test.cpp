// The importer checks a file twice: the parsed chunk tree builds the wave it
// validates, and the header probe opens the file whose samples are converted.
// Both walk the chunks on their own, so both must clamp and refuse the same
// hostile files the same way, or an import would accept a file and then read
// a different number of frames from it (or none).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filebuf_support.h"
#include "sound/files/FileSampleBuffer.h"
#include "sound/files/FileSampleIterator.h"
#include "sound/files/tests/chunk_support.h"
#include "sound/files/tests/wavebuilder_support.h"
#include "toolkit/tests/support/test_support.h"

namespace {

using namespace chunktest;

struct Case {
    const char* name;
    std::string bytes;
    int frames;  // -1: refused by both
};

std::vector<Case> Cases() {
    const std::string s12 = "abcdefghijkl";  // 16-bit stereo: 3 frames
    const std::string fmt = LeChunk("fmt ", Fmt16(2, 44100, 16));
    const std::string comm = BeChunk("COMM", Comm(2, 3, 16, Rate44100()));
    const std::string ssnd = BeChunk("SSND", Be32(0) + Be32(0) + s12);
    const std::string nanRate = Bytes({0x7F, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 0});
    const std::string big = Le32(0x7FFFFFFF);
    return {
        {"plain WAV", Riff(fmt + LeChunk("data", s12)), 3},
        {"RIFF size beyond the file", Riff(fmt + LeChunk("data", s12), 1 << 20), 3},
        {"RIFF size 0x7FFFFFFF", Riff(fmt + LeChunk("data", s12), 0x7FFFFFFF), 3},
        {"RIFF size 2^31", Riff(fmt + LeChunk("data", s12), 0x80000000u), -1},
        {"RIFF size 0xFFFFFFFF", Riff(fmt + LeChunk("data", s12), 0xFFFFFFFFu), -1},
        {"data claiming 2 GB", Riff(fmt + "data" + big + s12), 3},
        {"data claiming 2 GB, cut mid-frame", Riff(fmt + "data" + big + s12.substr(0, 10)), 2},
        {"data over-declared by one frame", Riff(fmt + LeChunk("data", s12, 16)), 3},
        {"data size 2^31", Riff(fmt + "data" + Le32(0x80000000u) + s12), -1},
        {"data size 0xFFFFFFFF", Riff(fmt + "data" + Le32(0xFFFFFFFFu) + s12), -1},
        {"unknown chunk past the end before data",
         Riff(fmt + "LIST" + big + "INFO" + LeChunk("data", s12)), -1},
        {"unknown chunk past the end after data",
         Riff(fmt + LeChunk("data", s12) + "LIST" + big + "INFO"), 3},
        {"fmt claiming 2 GB after data",
         Riff(LeChunk("data", s12) + "fmt " + big + Fmt16(2, 44100, 16)), -1},
        {"fmt size 2^31",
         Riff(LeChunk("fmt ", Fmt16(2, 44100, 16), 0x80000000u) + LeChunk("data", s12)), -1},
        {"cut inside fmt", Riff("fmt " + Le32(16) + Fmt16(2, 44100, 16).substr(0, 10)), -1},
        {"fmt of 14 bytes",
         Riff(LeChunk("fmt ", Fmt16(2, 44100, 16).substr(0, 14)) + LeChunk("data", s12)), -1},
        {"fmt with no channels", Riff(LeChunk("fmt ", Fmt16(0, 44100, 16)) + LeChunk("data", s12)),
         -1},
        {"fmt with rate 0", Riff(LeChunk("fmt ", Fmt16(2, 0, 16)) + LeChunk("data", s12)), -1},
        {"RIFF with no data chunk", Riff(fmt), -1},

        {"plain AIFF", Form(comm + ssnd), 3},
        {"FORM size beyond the file", Form(comm + ssnd, 1 << 20), 3},
        {"FORM size 2^31", Form(comm + ssnd, 0x80000000u), -1},
        {"SSND claiming 2 GB", Form(comm + "SSND" + Be32(0x7FFFFFFF) + Be32(0) + Be32(0) + s12), 3},
        {"SSND claiming 2 GB, cut mid-frame",
         Form(comm + "SSND" + Be32(0x7FFFFFFF) + Be32(0) + Be32(0) + s12.substr(0, 7)), 1},
        {"SSND size 2^31", Form(comm + "SSND" + Be32(0x80000000u) + Be32(0) + Be32(0) + s12), -1},
        {"SSND under 8 bytes", Form(comm + BeChunk("SSND", Be32(0) + "ab")), -1},
        {"SSND offset beyond its body", Form(comm + BeChunk("SSND", Be32(13) + Be32(0) + s12)), -1},
        {"SSND offset 0xFFFFFFFF", Form(comm + BeChunk("SSND", Be32(0xFFFFFFFF) + Be32(0) + s12)),
         -1},
        {"SSND offset applied", Form(comm + BeChunk("SSND", Be32(4) + Be32(0) + "wxyz" + s12)), 3},
        {"NAME past the end before SSND", Form(comm + "NAME" + Be32(0x7FFFFFFF) + "name" + ssnd),
         -1},
        {"cut inside COMM",
         Form(ssnd + "COMM" + Be32(18) + Comm(2, 3, 16, Rate44100()).substr(0, 9)), -1},
        {"COMM rate NaN", Form(BeChunk("COMM", Comm(2, 3, 16, nanRate)) + ssnd), -1},
        {"COMM with no channels", Form(BeChunk("COMM", Comm(0, 3, 16, Rate44100())) + ssnd), -1},
        {"AIFF-C", Form(comm + ssnd, -1, "AIFC"), -1},
    };
}

// Every reader of the file: the probe that opens the converter's source, the
// file iterator the player reads, and the chunk tree the import validates
// (header-only, as the import reads it, and with its bytes).
void ExpectSameFramesEverywhere(const std::vector<Case>& cases) {
    filebuf_test::CTempDir dir;
    const std::string path = dir.File("parity");
    SL::CFileSampleBufferFactory buffers;
    SL::CFileSampleIteratorFactory iterators;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kdtest::WriteFile(path, filebuf_test::Bytes(c.bytes.begin(), c.bytes.end()));
        auto buffer = buffers.OpenInputBuffer(path);
        auto iterator = iterators.OpenInputSampleIterator(path);
        const int probed = buffer ? buffer->GetAttribute().GetFrames() : -1;
        EXPECT_EQ(probed, c.frames) << "probe";
        EXPECT_EQ(iterator ? iterator->GetAttribute().GetFrames() : -1, c.frames) << "iterator";
        if (iterator) {
            EXPECT_EQ(filebuf_test::DrainAsRaw(*iterator).size(),
                      static_cast<std::size_t>(c.frames) * 4);
        }
        for (const bool keep : {false, true}) {
            SCOPED_TRACE(keep ? "tree kept" : "tree header-only");
            wavebuilder_test::CLoaded loaded = wavebuilder_test::LoadBytes(c.bytes, keep);
            const int built =
                loaded.wave ? loaded.wave->GetRange().end - loaded.wave->GetRange().start : -1;
            EXPECT_EQ(built, c.frames) << "tree";
            if (loaded.wave) {
                EXPECT_EQ(wavebuilder_test::ChannelCount(*loaded.wave), 2);
                EXPECT_EQ(loaded.wave->GetSampleRate(), 44100.0);
            }
        }
    }
}

TEST(ProbeTreeParity, HostileFilesGiveTheSameFramesOrTheSameRefusal) {
    ExpectSameFramesEverywhere(Cases());
}

// Streaming writers leave the outer size short of the sample data they went
// on to write. The sample data counts up to the end of the file wherever the
// container stops, for every reader alike; the other chunks stay bounded by
// the container.
TEST(ProbeTreeParity, SampleDataPastItsContainerCountsToTheEndOfTheFile) {
    const std::string s20 = "abcdefghijklmnopqrst";  // 16-bit stereo: 5 frames
    const std::string fmt = LeChunk("fmt ", Fmt16(2, 44100, 16));
    const std::string data = LeChunk("data", s20);
    const std::string comm = BeChunk("COMM", Comm(2, 5, 16, Rate44100()));
    const std::string ssnd = BeChunk("SSND", Be32(0) + Be32(0) + s20);
    const std::string ssndOffset = BeChunk("SSND", Be32(4) + Be32(0) + "wxyz" + s20);
    // Declared RIFF/FORM size that covers the form type, the chunks before the
    // sample data and `covered` bytes of what follows them.
    const auto riff = [&](const std::string& before, std::int64_t covered) {
        return static_cast<std::int64_t>(4 + before.size()) + covered;
    };
    const std::string big = Le32(0x7FFFFFFF);
    const std::string bigBe = Be32(0x7FFFFFFF);
    const std::vector<Case> cases = {
        {"RIFF covers 3 of 5 frames", Riff(fmt + data, riff(fmt, 8 + 12)), 5},
        {"RIFF one byte short", Riff(fmt + data, riff(fmt, 8 + 19)), 5},
        {"RIFF ends at the data body", Riff(fmt + data, riff(fmt, 8)), 5},
        {"RIFF ends inside the data header", Riff(fmt + data, riff(fmt, 4)), 5},
        {"RIFF short, data claiming 2 GB", Riff(fmt + "data" + big + s20, riff(fmt, 8 + 4)), 5},
        {"RIFF short, data cut mid-frame",
         Riff(fmt + "data" + big + s20.substr(0, 18), riff(fmt, 8 + 4)), 4},
        {"RIFF short, a chunk after the data",
         Riff(fmt + data + LeChunk("LIST", "INFOab"), riff(fmt, 8 + 8)), 5},
        {"RIFF short, fmt after the data", Riff(data + fmt, riff("", 8 + 20)), -1},
        {"FORM covers 3 of 5 frames", Form(comm + ssnd, riff(comm, 16 + 12)), 5},
        {"FORM ends after the SSND fields", Form(comm + ssnd, riff(comm, 16)), 5},
        {"FORM short, SSND offset applied", Form(comm + ssndOffset, riff(comm, 16 + 4)), 5},
        {"FORM short, SSND claiming 2 GB",
         Form(comm + "SSND" + bigBe + Be32(0) + Be32(0) + s20, riff(comm, 16 + 8)), 5},
        {"FORM short, SSND cut mid-frame",
         Form(comm + "SSND" + bigBe + Be32(0) + Be32(0) + s20.substr(0, 13), riff(comm, 16)), 3},
        {"FORM short, COMM after the SSND", Form(ssnd + comm, riff("", 16 + 20)), -1},
    };
    ExpectSameFramesEverywhere(cases);
}

}  // namespace
