// RIFF WAVE chunks: format, data, fact and sampler chunks, whole files made
// here and by sox, and trees written back (AIFF's too, over samples they did
// not keep).
#include "sound/files/RiffWave.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "filebuf_support.h"
#include "sound/files/Aiff.h"
#include "sound/files/tests/chunk_support.h"
#include "toolkit/tests/support/test_support.h"

namespace {

using namespace chunktest;
using SL::CRiffWaveDto;
using W = SL::CRiffWaveFileChunks;
using Factory = SL::CRiffWaveFileChunks::CRiffWaveChunk::CDefaultChunkFactory;

// The flag reaches the data chunks that the factory makes during a read: true keeps their sample
// bytes, false only their sizes and positions.
boost::shared_ptr<Factory> MakeFactory(bool load) {
    return boost::make_shared<Factory>(load);
}

// Gives null both when the tree has no chunk of that code and when the chunk is of another class,
// so callers check the result before using it.
template <class T>
T* Get(const CRiffWaveDto& dto, const SL::CIffChunk::CFourCharacterCode& code) {
    return dynamic_cast<T*>(dto.GetChunk(code));
}

// The reader takes 16 fixed bytes, then a 2-byte extra size if the body goes on, and skips what is
// left. A body that ends inside one of these fields fails the whole read.
TEST(RiffFormat, BodiesOf16_18And40Bytes) {
    const std::string base = Fmt16(2, 48000, 24, 0xFFFE);
    struct Case {
        const char* name;
        std::string body;
        bool ok;
        std::uint16_t extraSize;  // after the read; a fresh chunk holds 0
    } cases[] = {
        {"16 bytes", Fmt16(2, 48000, 24, 0xFFFE), true, 0},
        {"18 bytes", base + Le16(0), true, 0},
        {"40 bytes extensible: first 18 read, rest skipped",
         base + Le16(22) + std::string(22, '\x5A'), true, 22},
        {"14 bytes overruns the chunk", base.substr(0, 14), false, 0},
        {"17 bytes overruns the chunk", base + Bytes({0}), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRiffWaveDto dto(MakeFactory(false));
        // The data chunk behind fmt shows where the reader stands afterwards: it is found only if
        // the 22 extension bytes were skipped exactly.
        std::istringstream in(Riff(LeChunk("fmt ", c.body) + LeChunk("data", "abcdef")));
        const bool ok = dto.Read(in);
        EXPECT_EQ(ok, c.ok);
        // A refused file has no format to compare.
        if (!ok)
            continue;
        auto* fmt = Get<W::CFormatChunk>(dto, SL::ChunkCodes::Fmt());
        ASSERT_NE(fmt, nullptr);
        EXPECT_EQ(fmt->formatTag, 0xFFFE);
        EXPECT_EQ(fmt->channels, 2);
        EXPECT_EQ(fmt->sampleRate, 48000u);
        // Two channels of 3 bytes make a frame of 6 bytes, so 48000 frames take 288000 bytes a
        // second.
        EXPECT_EQ(fmt->byteRate, 48000u * 6);
        EXPECT_EQ(fmt->blockAlign, 6);
        EXPECT_EQ(fmt->bitsPerSample, 24);
        EXPECT_EQ(fmt->extraSize, c.extraSize);
        EXPECT_NE(dto.GetChunk(SL::ChunkCodes::Data()), nullptr);
    }

    // The 16-byte form does not touch the extra size already held.
    W::CFormatChunk fmt;
    // A value other than the default 0 is needed here, or a reader that reset the field would go
    // unnoticed.
    fmt.extraSize = 7;
    std::istringstream in(LeChunk("fmt ", Fmt16(1, 8000, 8)));
    ASSERT_TRUE(fmt.Read(in));
    EXPECT_EQ(fmt.extraSize, 7);
}

TEST(RiffFormat, WrittenAsEighteenBytes) {
    W::CFormatChunk fmt;
    std::istringstream in(LeChunk("fmt ", Fmt16(1, 44100, 16)));
    ASSERT_TRUE(fmt.Read(in));
    // The 16-byte body read above leaves this field alone, so the value expected in the output is
    // set by hand.
    fmt.extraSize = 0;
    std::stringstream out;
    ASSERT_TRUE(fmt.Write(out));
    // The output is 2 bytes longer than the input: the extra size is written even when it is 0,
    // and the header's size follows, from 16 to 18.
    EXPECT_EQ(out.str(), LeChunk("fmt ", Fmt16(1, 44100, 16) + Le16(0)));
    EXPECT_EQ(fmt.GetHeader()->GetSize(), 18);
}

// Each body has one field at zero and a data chunk after it, so the refusal can come only from
// that field.
TEST(RiffFormat, NoChannelsOrNoRateIsRefused) {
    for (const std::string& body : {Fmt16(0, 44100, 16), Fmt16(1, 0, 16)}) {
        CRiffWaveDto dto(MakeFactory(false));
        std::istringstream in(Riff(LeChunk("fmt ", body) + LeChunk("data", "ab")));
        EXPECT_FALSE(dto.Read(in));
    }
}

TEST(RiffSampler, RoundTripsAndWritesTheCountsOfItsVectors) {
    std::string body;
    // Nine 32-bit fields make the fixed 36 bytes. The eighth, 2, counts the loops and the ninth,
    // 0, the bytes of sampler data after them.
    for (std::uint32_t v : {1u, 2u, 22675u, 60u, 0u, 0u, 0u, 2u, 0u})
        body += Le32(v);
    // Two loops of six fields, 24 bytes each. The second one reads as cue point 8, type 1, start
    // 300, end 400, a zero, and play count 3.
    for (std::uint32_t v : {7u, 0u, 100u, 200u, 0u, 0u, 8u, 1u, 300u, 400u, 0u, 3u})
        body += Le32(v);
    W::CSamplerChunk smpl;
    std::istringstream in(LeChunk("smpl", body));
    ASSERT_TRUE(smpl.Read(in));
    EXPECT_EQ(smpl.manufacturer, 1u);
    EXPECT_EQ(smpl.samplePeriod, 22675u);
    EXPECT_EQ(smpl.midiUnityNote, 60u);
    ASSERT_EQ(smpl.loops.size(), 2u);
    EXPECT_EQ(smpl.loops[1].cuePointId, 8u);
    EXPECT_EQ(smpl.loops[1].type, 1u);
    EXPECT_EQ(smpl.loops[1].start, 300u);
    EXPECT_EQ(smpl.loops[1].end, 400u);
    EXPECT_EQ(smpl.loops[1].playCount, 3u);

    std::stringstream out;
    ASSERT_TRUE(smpl.Write(out));
    // 36 fixed bytes and 2 loops of 24.
    EXPECT_EQ(smpl.GetHeader()->GetSize(), 84);
    EXPECT_EQ(out.str(), LeChunk("smpl", body));

    // Changed vectors: the written counts follow them.
    smpl.loops.resize(1);
    smpl.samplerData = {9, 8, 7};
    // A stale count that must not reach the file: the writer takes 1 from the size of the vector
    // instead.
    smpl.loopCount = 99;
    std::stringstream changed;
    ASSERT_TRUE(smpl.Write(changed));
    // The size counts the body alone, here an odd 63 bytes, without padding.
    EXPECT_EQ(smpl.GetHeader()->GetSize(), 36 + 24 + 3);
    W::CSamplerChunk back;
    // Reading starts from the first byte of the stream that was just written.
    changed.seekg(0);
    ASSERT_TRUE(back.Read(changed));
    EXPECT_EQ(back.loopCount, 1u);
    EXPECT_EQ(back.samplerDataSize, 3u);
    EXPECT_EQ(back.samplerData, (std::vector<unsigned char>{9, 8, 7}));
    // The loop that survived the resize is the first one, whose end is 200.
    EXPECT_EQ(back.loops[0].end, 200u);
}

TEST(RiffFact, RoundTrip) {
    W::CFactChunk fact;
    // Four different bytes, so a wrong byte order cannot pass: the file has to hold 04 03 02 01.
    fact.sampleLength = 0x01020304;
    std::stringstream out;
    ASSERT_TRUE(fact.Write(out));
    EXPECT_EQ(out.str(), "fact" + Le32(4) + Le32(0x01020304));
    W::CFactChunk back;
    out.seekg(0);
    ASSERT_TRUE(back.Read(out));
    EXPECT_EQ(back.sampleLength, 0x01020304u);
}

// Size and position come from the chunk header and are the same in both modes; only the kept bytes
// differ.
TEST(RiffData, LoadFlagDecidesWhetherTheBytesAreKept) {
    const std::string file = Riff(LeChunk("fmt ", Fmt16(1, 8000, 8)) + LeChunk("data", "12345"));
    for (bool load : {false, true}) {
        SCOPED_TRACE(load);
        CRiffWaveDto dto(MakeFactory(load));
        std::istringstream in(file);
        ASSERT_TRUE(dto.Read(in));
        auto* data = Get<W::CDataChunk>(dto, SL::ChunkCodes::Data());
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->IsDataKept(), load);
        EXPECT_EQ(data->GetDataSize(), 5);
        EXPECT_EQ(data->GetHeader()->GetSize(), 5);
        // The samples start at 44: 12 bytes of RIFF header, 24 of fmt chunk and 8 of data header.
        EXPECT_EQ(data->GetHeader()->GetDataOffset(), 12 + 24 + 8);
        // The buffer can be asked for in both modes; without loading it is there but empty.
        EXPECT_EQ(data->GetData()->size(), load ? 5u : 0u);
    }
}

TEST(RiffData, KeptBodyOfSeveralMegabytesIsReadWhole) {
    // The 5 bytes past 3 MiB leave a short remainder for a reader that works in blocks of a round
    // size.
    std::string samples(3 * 1024 * 1024 + 5, '\0');
    // i * 31 alone would repeat every 256 bytes and make all 4096-byte blocks equal. Adding i /
    // 4096 shifts each block by one, so a block that is lost or read twice changes the result.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<char>(i * 31 + i / 4096);
    CRiffWaveDto dto(MakeFactory(true));
    std::istringstream in(Riff(LeChunk("fmt ", Fmt16(1, 8000, 8)) + LeChunk("data", samples)));
    ASSERT_TRUE(dto.Read(in));
    auto* data = Get<W::CDataChunk>(dto, SL::ChunkCodes::Data());
    ASSERT_NE(data, nullptr);
    // This must hold before the comparison below, which walks the kept buffer for as many bytes as
    // samples has.
    ASSERT_EQ(data->GetData()->size(), samples.size());
    // Plain char may be signed, where the byte 0xFF would be -1 against 255, so both sides are
    // compared as unsigned.
    EXPECT_TRUE(
        std::equal(samples.begin(), samples.end(), data->GetData()->begin(),
                   [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; }));
}

// Chunks are found by their code and not by their place, and those the tree does not know are
// stepped over whole, with the pad byte after an odd body.
TEST(RiffStructure, ChunksInAnyOrderAmongOthers) {
    const std::string fmt = LeChunk("fmt ", Fmt16(1, 22050, 16));
    // The inner text has 5 bytes and brings its own pad byte, which belongs to the LIST body.
    const std::string list = LeChunk("LIST", "INFOISFT" + Le32(5) + "sox!!" + Bytes({0}));
    const std::string data = LeChunk("data", "abcd");
    struct Case {
        const char* name;
        std::string children;
    } cases[] = {
        {"plain", fmt + data},
        {"LIST before fmt ", list + fmt + data},
        {"fmt after data", data + fmt},
        {"other chunk between", fmt + LeChunk("junk", "xyz", -1, '\x7F') + data},
        {"odd chunks with pad bytes before", LeChunk("odd1", "a", -1, '\x11') +
                                                 LeChunk("odd3", "abc", -1, '\x22') + fmt +
                                                 LeChunk("cue ", "12345") + data},
        {"maker container skipped",
         fmt + LeChunk("TRVK", "tkif" + LeChunk("qjfs", std::string(416, '\0'))) + data},
    };
    // Several pad bytes are not zero, as 0x7F after "xyz". A reader that forgot to skip one would
    // take it for the start of the next chunk code and lose its place.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRiffWaveDto dto(MakeFactory(true));
        std::istringstream in(Riff(c.children));
        ASSERT_TRUE(dto.Read(in));
        // Only fmt and data enter the tree; skipped chunks leave no entry behind.
        EXPECT_EQ(dto.size(), 2u);
        auto* f = Get<W::CFormatChunk>(dto, SL::ChunkCodes::Fmt());
        auto* d = Get<W::CDataChunk>(dto, SL::ChunkCodes::Data());
        ASSERT_NE(f, nullptr);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(f->sampleRate, 22050u);
        EXPECT_EQ(std::string(d->GetData()->begin(), d->GetData()->end()), "abcd");
    }
}

TEST(RiffStructure, TruncatedDataIsClampedToTheFile) {
    // Declared 1000 bytes of samples, the file holds 6; the RIFF size is too large as well.
    const std::string file = "RIFF" + Le32(4 + 24 + 8 + 1000) + "WAVE" +
                             LeChunk("fmt ", Fmt16(1, 8000, 16)) + "data" + Le32(1000) + "abcdef";
    // The RIFF header claims 1036 bytes where 42 follow it, and data claims 1000 where 6 follow.
    // Neither is an error; both modes settle on the 6 that exist.
    for (bool load : {false, true}) {
        SCOPED_TRACE(load);
        CRiffWaveDto dto(MakeFactory(load));
        std::istringstream in(file);
        ASSERT_TRUE(dto.Read(in));
        auto* d = Get<W::CDataChunk>(dto, SL::ChunkCodes::Data());
        ASSERT_NE(d, nullptr);
        // The clamped size replaces the declared one in the header itself, so code that asks the
        // header and code that asks the chunk get the same answer.
        EXPECT_EQ(d->GetHeader()->GetSize(), 6);
        EXPECT_EQ(d->GetDataSize(), 6);
        EXPECT_EQ(d->GetData()->size(), load ? 6u : 0u);
    }
}

TEST(RiffDto, WrittenTreeReadsBackAndAnIndependentReaderAgrees) {
    CTempDir dir;
    const std::string path = dir.File("made.wav");
    {
        // The factory's flag matters for chunks made while reading. The data chunk below is made
        // directly and keeps its bytes by its own flag.
        CRiffWaveDto dto(MakeFactory(false));
        auto fmt = boost::make_shared<W::CFormatChunk>();
        fmt->formatTag = 1;
        fmt->channels = 2;
        fmt->sampleRate = 44100;
        fmt->byteRate = 44100 * 4;
        fmt->blockAlign = 4;
        fmt->bitsPerSample = 16;
        auto data = boost::make_shared<W::CDataChunk>(true);
        // Three frames of 4 bytes. The size has to be set first, since it gives the buffer the 12
        // elements that the loop fills.
        data->SetSize(4 * 3);
        for (int i = 0; i < 12; ++i)
            (*data->GetData())[i] = static_cast<unsigned char>(i);
        dto.push_back(fmt);
        dto.push_back(data);
        // The file does not exist yet, and opening for input and output would fail without trunc,
        // which creates it.
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
        ASSERT_TRUE(dto.Write(f));
        f.close();
        ASSERT_FALSE(f.fail());
    }
    // RIFF header, fmt chunk with its 18-byte body, data header and samples: 58 bytes.
    EXPECT_EQ(ReadFile(path).size(), 12u + 26 + 8 + 12);

    CRiffWaveDto back(MakeFactory(true));
    std::ifstream in(path, std::ios::binary);
    // No seek comes between this check and the read, so the check must leave the stream where Read
    // can start.
    ASSERT_TRUE(back.IsReadable(in));
    ASSERT_TRUE(back.Read(in));
    auto* d = Get<W::CDataChunk>(back, SL::ChunkCodes::Data());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ((*d->GetData())[11], 11);

    // Python's wave module shares no code with the writer. It should report 2 channels, 2 bytes a
    // sample, 44100 Hz, and 12 / 4 = 3 frames.
    EXPECT_EQ(
        kdtest::RunCommand(
            "python3 -c \"import wave; w = wave.open('" + path +
            "'); print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes())\""),
        "2 2 44100 3\n");
}

TEST(RiffDto, FilesMadeBySoxParseToTheirFormat) {
    CTempDir dir;
    struct Case {
        const char* name;
        const char* options;
        // Tag 1 is PCM, 3 is float, and 0xFFFE marks the extensible header, whose extension takes
        // 22 bytes.
        std::uint16_t tag, channels, bits, align, extra;
        std::uint32_t rate;
        // Frames in 0.1 seconds at the case's rate; 11025 Hz gives 1102.5, which sox rounds to
        // 1103.
        int frames;
    } cases[] = {
        {"16-bit stereo", "-r 44100 -b 16 -c 2 -t wavpcm", 1, 2, 16, 4, 0, 44100, 4410},
        {"8-bit mono", "-r 11025 -b 8 -c 1 -t wavpcm", 1, 1, 8, 1, 0, 11025, 1103},
        {"24-bit mono, extensible", "-r 48000 -b 24 -c 1 -t wav", 0xFFFE, 1, 24, 3, 22, 48000,
         4800},
        {"32-bit float stereo", "-r 32000 -e floating-point -b 32 -c 2 -t wav", 3, 2, 32, 8, 0,
         32000, 3200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("sox.wav");
        // With -n sox reads no input and synthesizes the tone itself. The options stand before the
        // path, so they describe the output file.
        const std::string cmd =
            std::string("sox -n ") + c.options + " '" + path + "' synth 0.1 sine 440 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        CRiffWaveDto dto(MakeFactory(false));
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(dto.IsReadable(in));
        ASSERT_TRUE(dto.Read(in));
        auto* f = Get<W::CFormatChunk>(dto, SL::ChunkCodes::Fmt());
        auto* d = Get<W::CDataChunk>(dto, SL::ChunkCodes::Data());
        ASSERT_NE(f, nullptr);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(f->formatTag, c.tag);
        EXPECT_EQ(f->channels, c.channels);
        EXPECT_EQ(f->sampleRate, c.rate);
        EXPECT_EQ(f->byteRate, c.rate * c.align);
        EXPECT_EQ(f->blockAlign, c.align);
        EXPECT_EQ(f->bitsPerSample, c.bits);
        // An expected 0 means that the field is not checked.
        if (c.extra) {
            EXPECT_EQ(f->extraSize, c.extra);
        }
        // The product is taken in 64 bits. The 8-bit mono file gives 1103 bytes, an odd size that
        // brings the pad byte into play below.
        EXPECT_EQ(d->GetDataSize(), std::int64_t(c.frames) * c.align);
        // The data chunk ends the file, followed by its pad byte when odd.
        EXPECT_EQ(d->GetHeader()->GetDataEnd() + (d->GetHeader()->GetSize() & 1),
                  static_cast<std::int64_t>(ReadFile(path).size()));
    }
}

// A tree read without its sample bytes is written back over the file it came
// from when only the header changes: the sample-data chunk must seek over
// the samples already stored, never overwrite them with zeros or garbage.
using A = SL::CFormAiffFileChunks;

TEST(UnkeptRewrite, MegabyteOfSamplesStaysByteIdentical) {
    filebuf_test::CTempDir dir;
    const std::string raw = dir.File("samples.raw");
    const std::size_t d = 1 << 20;
    filebuf_test::Bytes samples(d);
    std::mt19937 random(1234);
    for (auto& b : samples)
        b = static_cast<unsigned char>(random());
    kdtest::WriteFile(raw, samples);

    for (const bool aiff : {false, true}) {
        SCOPED_TRACE(aiff ? "AIFF" : "WAV");
        // The header sizes decide where the stored samples begin: 12 + 26 + 16 for AIFF, 12 + 26 +
        // 8 for WAV. A tree that writes a header of another length would miss them.
        const std::size_t start = aiff ? 54 : 46;  // FORM+COMM+SSND fields / RIFF+18-byte fmt+data
        const std::string path = dir.File(aiff ? "big.aif" : "big.wav");
        filebuf_test::Bytes file(start, 0xEE);
        file.insert(file.end(), samples.begin(), samples.end());
        kdtest::WriteFile(path, file);

        // Without the input flag the stream would truncate the file, and no samples would be left
        // to preserve.
        std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        ASSERT_TRUE(out);
        bool written = false;
        if (aiff) {
            SL::CFormAiffDto dto(
                boost::make_shared<A::CFormAiffChunk::CDefaultChunkFactory>(false));
            auto comm = boost::make_shared<A::CCommonChunk>();
            comm->channels = 2;
            // Stereo 16-bit frames take 4 bytes, so the megabyte holds 262144 of them.
            comm->sampleFrames = static_cast<std::uint32_t>(d / 4);
            comm->sampleSize = 16;
            comm->sampleRate = 44100.0;
            auto ssnd = boost::make_shared<A::CSoundDataChunk>(false);
            ssnd->SetSize(static_cast<int>(d));
            dto.push_back(comm);
            dto.push_back(ssnd);
            written = dto.Write(out);
            // The chunk knows its sample position once it has been written, and it must be where
            // the samples already lie.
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
            // Declares the length without supplying bytes, which is the state of a data chunk
            // after a header-only read.
            data->SetSize(static_cast<int>(d));
            dto.push_back(fmt);
            dto.push_back(data);
            written = dto.Write(out);
        }
        out.close();
        ASSERT_TRUE(written);
        ASSERT_FALSE(out.fail());

        const filebuf_test::Bytes after = kdtest::ReadFileBytes(path);
        // The file must neither shrink to its header nor grow past the old end.
        ASSERT_EQ(after.size(), start + d);
        EXPECT_EQ(std::string(after.begin(), after.begin() + 4), aiff ? "FORM" : "RIFF");
        int status = -1;
        // Only the sample area is compared; the header was filler before and is expected to
        // change.
        kdtest::RunCommand("cmp -i " + std::to_string(start) + ":0 -n " + std::to_string(d) + " " +
                               kdtest::Quote(path) + " " + kdtest::Quote(raw),
                           &status);
        EXPECT_EQ(status, 0);
    }
}

}  // namespace
