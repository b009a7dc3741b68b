// The maker's container and its two fixed-size chunks, and pad files that carry them.
#include "sound/files/MakerChunks.h"
#include "sound/files/RiffWave.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <sstream>
#include <string>

#include "sound/files/tests/chunk_support.h"

namespace {

using namespace chunktest;
using M = SL::ZEPH::CTarvikRiffWaveFileChunks;
using W = SL::CRiffWaveFileChunks;
namespace Codes = SL::ChunkCodes;

boost::shared_ptr<M::CTarvikChunk::CDefaultChunkFactory> MakerFactory() {
    return boost::make_shared<M::CTarvikChunk::CDefaultChunkFactory>();
}

// Serialises the chunk, header included, into a string. A failed write only records an error, so
// the caller still gets the bytes written up to then.
std::string Written(SL::CIffChunk& chunk) {
    std::stringstream out;
    EXPECT_TRUE(chunk.Write(out));
    return out.str();
}

TEST(MakerChunks, FreshChunksHaveTheirFixedBytes) {
    M::CTarvikChunk empty(MakerFactory());
    // The size field is 4, not 0, because it counts the four bytes of the form type "tkif" that
    // follow it.
    EXPECT_EQ(Written(empty),
              Bytes({0x54, 0x52, 0x56, 0x4B, 0x04, 0x00, 0x00, 0x00, 0x74, 0x6B, 0x69, 0x66}));

    M::CQjmcChunk qjmc;
    // The body is 16 bytes of text, seven 32-bit words (28 bytes), a 128-byte block, 6 single
    // bytes ending in 60, then 0, 4, 2 and a little-endian 0x2EE0, which is 12000. That gives 16 +
    // 156 + 6 + 6 = 184.
    const std::string qjmcBody = std::string(16, ' ') + std::string(28 + 128, '\0') +
                                 Bytes({0, 0, 0, 0, 0, 60}) + Bytes({0, 0, 4, 2, 0xE0, 0x2E});
    ASSERT_EQ(qjmcBody.size(), 184u);
    EXPECT_EQ(Written(qjmc), "qjmc" + Le32(184) + qjmcBody);

    M::CQjfsChunk qjfs;
    const std::string qjfsBody = Bytes({0, 0, 0x7F, 0}) + std::string(412, '\0');
    EXPECT_EQ(Written(qjfs), "qjfs" + Le32(416) + qjfsBody);
}

TEST(MakerChunks, ContainerReadsItsChildrenAndSkipsOthers) {
    M::CTarvikChunk source(MakerFactory());
    auto qjmc = boost::make_shared<M::CQjmcChunk>();
    qjmc->text = {'P', 'a', 'd', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    qjmc->words[6] = 0xA1B2C3D4;
    qjmc->block[127] = 0x55;
    qjmc->bytes[5] = 61;
    qjmc->half1 = 0x1234;
    qjmc->byte1 = 5;
    qjmc->byte2 = 3;
    // 44100 is above 32767, so this value also proves that the field is read back as unsigned; a
    // signed one would give -21436.
    qjmc->half2 = 44100;
    auto qjfs = boost::make_shared<M::CQjfsChunk>();
    qjfs->bytes[3] = 9;
    qjfs->words[0] = 7;
    qjfs->block[0] = 0xAA;
    source.push_back(qjmc);
    // A padding chunk writes bare fill bytes without a header, so one of length 0 adds nothing to
    // the output and leaves no child to read back.
    source.push_back(boost::make_shared<SL::CIffPaddingChunk>(0, 0));
    source.push_back(qjfs);
    // The unknown child takes 14 bytes: 8 of header, 5 of body and 1 pad byte to reach an even
    // length. The old size field equals the total minus 8, so the new one is that plus 14.
    std::string bytes = Written(source);
    // An unknown child inside the container: rebuild it with one added.
    bytes = "TRVK" + Le32(static_cast<std::uint32_t>(bytes.size() - 8 + 14)) + bytes.substr(8) +
            LeChunk("what", "odd!!");

    M::CTarvikChunk back(MakerFactory());
    std::istringstream in(bytes);
    ASSERT_TRUE(back.Read(in));
    ASSERT_EQ(back.size(), 2u);
    auto* m = dynamic_cast<M::CQjmcChunk*>(back.GetChunk(Codes::Qjmc()));
    auto* f = dynamic_cast<M::CQjfsChunk*>(back.GetChunk(Codes::Qjfs()));
    ASSERT_NE(m, nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(m->text, qjmc->text);
    EXPECT_EQ(m->words, qjmc->words);
    EXPECT_EQ(m->block, qjmc->block);
    EXPECT_EQ(m->bytes, qjmc->bytes);
    EXPECT_EQ(m->half1, 0x1234);
    EXPECT_EQ(m->byte1, 5);
    EXPECT_EQ(m->byte2, 3);
    EXPECT_EQ(m->half2, 44100);
    EXPECT_EQ(f->bytes, qjfs->bytes);
    EXPECT_EQ(f->words, qjfs->words);
    EXPECT_EQ(f->block, qjfs->block);
}

// A body shorter than the fixed 184 bytes must fail the whole container, while surplus bytes are
// passed over and the next child is still found.
TEST(MakerChunks, BodiesAreReadWholeWhateverTheSize) {
    // Dropping the 8 header bytes leaves the bare 184-byte body, which the cases then wrap with
    // sizes of their own.
    const std::string body = Written(*boost::make_shared<M::CQjmcChunk>()).substr(8);
    struct Case {
        const char* name;
        std::string child;
        bool ok;
    } cases[] = {
        {"exact", LeChunk("qjmc", body), true},
        {"longer body: the rest is skipped", LeChunk("qjmc", body + "extra"), true},
        {"shorter body overruns it", LeChunk("qjmc", body.substr(0, 100)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The qjfs chunk that follows shows whether the reader ends up at the right place after a
        // body of unusual length.
        const std::string children = c.child + LeChunk("qjfs", std::string(416, '\0'));
        M::CTarvikChunk top(MakerFactory());
        std::istringstream in("TRVK" + Le32(static_cast<std::uint32_t>(children.size() + 4)) +
                              "tkif" + children);
        EXPECT_EQ(top.Read(in), c.ok);
        if (c.ok) {
            EXPECT_EQ(top.size(), 2u);
        }
    }
}

TEST(MakerChunks, PadFileBuiltFromParsedChunksKeepsItsOrderAndReadsBack) {
    // A converted file as the card application receives it.
    const std::string samples = "0123456789abcdef";
    const std::string source = Riff(LeChunk("fmt ", Fmt16(2, 44100, 16) + Le16(0)) +
                                    LeChunk("LIST", "INFOxx") + LeChunk("data", samples));
    SL::CRiffWaveDto parsed(boost::make_shared<W::CRiffWaveChunk::CDefaultChunkFactory>(true));
    std::istringstream in(source);
    ASSERT_TRUE(parsed.Read(in));

    // The pad file: "fmt ", the maker's container with fill bytes, then "data".
    SL::CRiffWaveDto pad(boost::make_shared<W::CRiffWaveChunk::CDefaultChunkFactory>(false));
    pad.push_back(parsed.FindChunk(Codes::Fmt()));
    auto maker = boost::make_shared<M::CTarvikChunk>(MakerFactory());
    maker->push_back(boost::make_shared<M::CQjmcChunk>());
    // The qjmc chunk takes 8 + 184 = 192 bytes, so 250 fill bytes bring the children to 442. The
    // container starts at 38, the data header lands at 492 and the samples at 500; another fill
    // length would move them.
    maker->push_back(boost::make_shared<SL::CIffPaddingChunk>(442 - 192, 0));
    pad.push_back(maker);
    pad.push_back(parsed.FindChunk(Codes::Data()));
    std::stringstream out;
    ASSERT_TRUE(pad.Write(out));
    const std::string file = out.str();
    // 12 + 26 (fmt) + 12 + 192 + 250 (maker) + 8 (data header): samples from byte 500.
    EXPECT_EQ(file.substr(500), samples);
    EXPECT_EQ(file.substr(38, 12), "TRVK" + Le32(4 + 442) + "tkif");

    // Parsed with the RIFF factory the maker's container is skipped.
    SL::CRiffWaveDto reread(boost::make_shared<W::CRiffWaveChunk::CDefaultChunkFactory>(false));
    std::istringstream back(file);
    ASSERT_TRUE(reread.Read(back));
    ASSERT_EQ(reread.size(), 2u);
    EXPECT_EQ(reread.GetChunk(Codes::Trvk()), nullptr);
    // The offset counts from the start of the file to the first sample, past the chunk header at
    // 492.
    EXPECT_EQ(reread.GetChunk(Codes::Data())->GetHeader()->GetDataOffset(), 500);
    EXPECT_EQ(dynamic_cast<W::CFormatChunk*>(reread.GetChunk(Codes::Fmt()))->channels, 2);
}

}  // namespace
