// A tree read without its sample bytes is written back over the file it came
// from when only the header changes: the sample-data chunk must seek over
// the samples already stored, never overwrite them with zeros or garbage.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <fstream>
#include <random>
#include <string>

#include "filebuf_support.h"
#include "sound/files/Aiff.h"
#include "sound/files/RiffWave.h"
#include "toolkit/tests/support/test_support.h"

namespace {

using W = SL::CRiffWaveFileChunks;
using A = SL::CFormAiffFileChunks;

TEST(UnkeptRewrite, MegabyteOfSamplesStaysByteIdentical) {
    filebuf_test::CTempDir dir;
    const std::string raw = dir.File("samples.raw");
    const std::size_t d = 1 << 20;
    filebuf_test::Bytes samples(d);
    // The fixed seed gives the same bytes on every run, and bytes this varied make zeros or
    // shifted samples show up in the comparison.
    std::mt19937 random(1234);
    for (auto& b : samples)
        b = static_cast<unsigned char>(random());
    kdtest::WriteFile(raw, samples);

    for (const bool aiff : {false, true}) {
        SCOPED_TRACE(aiff ? "AIFF" : "WAV");
        // For AIFF this adds up 12 bytes of FORM header, 26 of COMM and 16 of SSND header and
        // fields; for WAV 12 of RIFF, 26 of fmt and 8 of data header.
        const std::size_t start = aiff ? 54 : 46;  // FORM+COMM+SSND fields / RIFF+18-byte fmt+data
        const std::string path = dir.File(aiff ? "big.aif" : "big.wav");
        // The header area starts as filler, so finding FORM or RIFF there afterwards proves that
        // the write reached the file.
        filebuf_test::Bytes file(start, 0xEE);
        file.insert(file.end(), samples.begin(), samples.end());
        kdtest::WriteFile(path, file);

        // Opening for both input and output keeps the stored bytes; output alone would empty the
        // file before the tree is written.
        std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        ASSERT_TRUE(out);
        bool written = false;
        if (aiff) {
            SL::CFormAiffDto dto(
                boost::make_shared<A::CFormAiffChunk::CDefaultChunkFactory>(false));
            auto comm = boost::make_shared<A::CCommonChunk>();
            comm->channels = 2;
            comm->sampleFrames = static_cast<std::uint32_t>(d / 4);
            comm->sampleSize = 16;
            comm->sampleRate = 44100.0;
            auto ssnd = boost::make_shared<A::CSoundDataChunk>(false);
            // The chunk is told its length of 1048576 bytes but holds none of them, so the write
            // has to step over that many.
            ssnd->SetSize(static_cast<int>(d));
            dto.push_back(comm);
            dto.push_back(ssnd);
            written = dto.Write(out);
            EXPECT_EQ(ssnd->GetSampleDataOffset(), static_cast<std::int64_t>(start));
        } else {
            SL::CRiffWaveDto dto(
                boost::make_shared<W::CRiffWaveChunk::CDefaultChunkFactory>(false));
            auto fmt = boost::make_shared<W::CFormatChunk>();
            fmt->formatTag = 1;
            fmt->channels = 2;
            fmt->sampleRate = 44100;
            fmt->byteRate = 44100 * 4;
            fmt->blockAlign = 4;
            fmt->bitsPerSample = 16;
            auto data = boost::make_shared<W::CDataChunk>(false);
            data->SetSize(static_cast<int>(d));
            dto.push_back(fmt);
            dto.push_back(data);
            written = dto.Write(out);
        }
        // Closing flushes what the stream still buffers before the file is read again, and a
        // failed flush shows in fail() below.
        out.close();
        ASSERT_TRUE(written);
        ASSERT_FALSE(out.fail());

        const filebuf_test::Bytes after = kdtest::ReadFileBytes(path);
        ASSERT_EQ(after.size(), start + d);
        EXPECT_EQ(std::string(after.begin(), after.begin() + 4), aiff ? "FORM" : "RIFF");
        int status = -1;
        // cmp skips the header in the rewritten file and nothing in the raw one, then compares d
        // bytes. The status starts at -1, so a result left unset does not pass.
        kdtest::RunCommand("cmp -i " + std::to_string(start) + ":0 -n " + std::to_string(d) + " " +
                               kdtest::Quote(path) + " " + kdtest::Quote(raw),
                           &status);
        EXPECT_EQ(status, 0);
    }
}

}  // namespace
