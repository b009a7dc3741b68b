// The chunk framework: codes, framing, size patches, the container walk and
// whole-file probing.
#include "sound/files/IffChunk.h"
#include "sound/files/RiffWave.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <fstream>
#include <sstream>
#include <string>

#include "sound/files/tests/chunk_support.h"

namespace {

using namespace chunktest;
using SL::CIffChunk;
using SL::CIffContainerChunk;
using SL::CIffDataChunk;
using Code = SL::CIffChunk::CFourCharacterCode;

// Reads exactly `reads` bytes whatever its declared size.
class CGreedyChunk : public CIffChunk {
public:
    CGreedyChunk(const Code& code, int reads) : CIffChunk(1, code), m_reads(reads) {}
    // Ignores the header's size and succeeds whenever the stream holds m_reads bytes, so noticing
    // an overrun is left to the container.
    bool ReadBody(std::istream& in) override {
        std::string s(m_reads, '\0');
        in.read(&s[0], m_reads);
        return !in.fail();
    }
    bool WriteBody(std::ostream& out) override { return !out.fail(); }

private:
    int m_reads;
};

// "keep" is a raw data chunk, "gred" reads 8 bytes, everything else is skipped.
class CTestFactory : public CIffContainerChunk::IChunkFactory {
public:
    // A null result tells the container to step over the child by its declared size instead of
    // listing it.
    std::unique_ptr<CIffChunk> Create(const Code& code) override {
        if (code == Code("keep"))
            return std::unique_ptr<CIffChunk>(new CIffDataChunk(1, code, true));
        if (code == Code("gred"))
            return std::unique_ptr<CIffChunk>(new CGreedyChunk(code, 8));
        return nullptr;
    }
};

// Uses the real "RIFF" top code with a form type of its own, so the walk is tested apart from the
// WAV chunk classes.
class CTestContainer : public CIffContainerChunk {
public:
    CTestContainer() : CIffContainerChunk(1, "RIFF", "TEST", boost::make_shared<CTestFactory>()) {}
};

// The size counts the form type and the children but not the 8 header bytes, so no children gives
// 4. declared is 64 bits wide so that 0x80000000 stays positive and is not mistaken for the
// default -1.
std::string TestFile(const std::string& children, std::int64_t declared = -1) {
    return "RIFF" +
           Le32(static_cast<std::uint32_t>(declared < 0 ? children.size() + 4 : declared)) +
           "TEST" + children;
}

// Shows a data chunk by its bytes and another kind by its code in angle brackets, so the expected
// strings reveal which class the factory made. The chunk must not be null.
std::string Body(const boost::shared_ptr<CIffChunk>& chunk) {
    auto data = dynamic_cast<CIffDataChunk*>(chunk.get());
    if (!data)
        return "<" + chunk->GetHeader()->GetId().GetText() + ">";
    return std::string(data->GetData()->begin(), data->GetData()->end());
}

TEST(ChunkCode, ReadKeepsCharactersBeforeTheFirstNulAndWritesFourBytes) {
    EXPECT_EQ(Code().GetText(), std::string(4, '\0'));
    EXPECT_TRUE(Code().IsEmpty());

    std::istringstream in(Bytes({'a', 'b', 0, 0}));
    Code code;
    ASSERT_TRUE(code.Read(in));
    EXPECT_EQ(code.GetText(), "ab");
    // The text stops at the NUL, and space padding is significant: "ab" and "ab  " are different
    // codes.
    EXPECT_NE(code, Code("ab  "));
    EXPECT_NE(code, SL::ChunkCodes::Data());

    std::ostringstream out;
    ASSERT_TRUE(code.Write(out));
    EXPECT_EQ(out.str(), Bytes({'a', 'b', 0, 0}));

    // Two of four bytes are not enough, and a failed read must leave the earlier code in place.
    std::istringstream shortIn("xy");
    Code kept("keep");
    EXPECT_FALSE(kept.Read(shortIn));
    EXPECT_EQ(kept.GetText(), "keep");
}

TEST(ChunkWrite, OddBodyGetsPadByteCountedByTheContainer) {
    CTestContainer top;
    auto chunk = boost::make_shared<CIffDataChunk>(1, Code("keep"), true);
    // With bytes kept, SetSize also sizes the buffer, which the indexed writes below rely on.
    chunk->SetSize(3);
    (*chunk->GetData())[0] = 'x';
    (*chunk->GetData())[1] = 'y';
    (*chunk->GetData())[2] = 'z';
    top.push_back(chunk);
    top.push_back(boost::shared_ptr<CIffChunk>());  // empty entries are skipped

    std::stringstream out;
    ASSERT_TRUE(top.Write(out));
    // The container's 16 is 4 for the form type, 8 for the child's header, 3 for its body and 1
    // for the pad byte. The child's own size stays 3, and its data starts at 12 + 8 = 20.
    EXPECT_EQ(out.str(), "RIFF" + Le32(16) + "TEST" + "keep" + Le32(3) + "xyz" + Bytes({0}));
    EXPECT_EQ(chunk->GetHeader()->GetSize(), 3);
    EXPECT_EQ(chunk->GetHeader()->GetDataOffset(), 20);
    EXPECT_EQ(top.GetHeader()->GetSize(), 16);
}

TEST(ChunkRead, HeaderRefusalsLeaveTheHeaderUnchanged) {
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
    } cases[] = {
        {"matching code", "keep" + Le32(2) + "ab", true},
        {"other code", "kept" + Le32(2) + "ab", false},
        {"size 2^31", "keep" + Le32(0x80000000u) + "ab", false},
        {"size 2^32-1", "keep" + Le32(0xFFFFFFFFu) + "ab", false},
        {"size past the end", "keep" + Le32(3) + "ab", false},
        {"cut header", "keep" + Bytes({2, 0}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CIffDataChunk chunk(1, Code("keep"), true);
        std::istringstream in(c.bytes);
        EXPECT_EQ(chunk.ReadHeader(in), c.ok);
        if (c.ok) {
            EXPECT_EQ(chunk.GetHeader()->GetSize(), 2);
            EXPECT_EQ(chunk.GetHeader()->GetDataOffset(), 8);
        } else {
            // The refused cases include a valid but different code and sizes that were fully read,
            // so this catches a header that stores values before all of its checks have passed.
            EXPECT_EQ(chunk.GetHeader()->GetId(), Code("keep"));
            EXPECT_EQ(chunk.GetHeader()->GetSize(), 0);
            EXPECT_EQ(chunk.GetHeader()->GetDataOffset(), 0);
        }
    }
}

TEST(ContainerRead, WalkTable) {
    // Both framed chunks take 10 bytes: 8 + 1 + 1 pad for "A" and 8 + 2 for "BB". The declared
    // sizes below build on this: 4 + 10 ends the container after keepA, and 4 + 10 + 9 leaves the
    // second child one byte short.
    const std::string keepA = LeChunk("keep", "A");
    const std::string keepB = LeChunk("keep", "BB");
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
        std::string bodies;  // bodies of the children ('<code>' for others), '|' after each
    } cases[] = {
        {"form type only", TestFile(""), true, ""},
        {"odd body, pad byte of any value skipped",
         TestFile(LeChunk("keep", "abc", -1, '\xAB') + keepB), true, "abc|BB|"},
        {"unknown code skipped", TestFile(keepA + LeChunk("skip", "12345") + keepB), true, "A|BB|"},
        {"empty child ending at the container's end", TestFile(keepA + LeChunk("keep", "")), true,
         "A||"},
        {"child header after the container's end", TestFile(keepA, 4 + 10) + keepB, true, "A|"},
        {"strict child past the container's end ends the walk",
         TestFile(keepA + LeChunk("keep", "BB"), 4 + 10 + 9), true, "A|"},
        {"unknown child claiming 2 GB ends the walk",
         TestFile(keepA + LeChunk("skip", "", 0x7FFFFFF0) + keepB), true, "A|"},
        {"child size 2^31 ends the walk",
         TestFile(keepA + LeChunk("keep", "", 0x80000000u) + keepB), true, "A|"},
        {"reader overrunning its size fails the read",
         TestFile(keepA + LeChunk("gred", "1234") + keepB), false, "A|"},
        {"reader within its size", TestFile(keepA + LeChunk("gred", "12345678") + keepB), true,
         "A|<gred>|BB|"},
        {"wrong form type", "RIFF" + Le32(4 + 10) + "WAVE" + keepA, false, ""},
        {"top size 2^31", TestFile(keepA, 0x80000000u), false, ""},
        {"top size beyond the file is clamped", TestFile(keepA + keepB, 5000), true, "A|BB|"},
        {"trailing bytes shorter than a header", TestFile(keepA + "xyz"), true, "A|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTestContainer top;
        std::istringstream in(c.bytes);
        // Children are compared after failed reads too. In the overrun case "gred" declares 4
        // bytes but takes 8, eating the next chunk's code; the read fails, "A" stays listed and
        // "gred" is not added.
        EXPECT_EQ(top.Read(in), c.ok);
        std::string bodies;
        for (const auto& child : top)
            bodies += Body(child) + "|";
        EXPECT_EQ(bodies, c.bodies);
    }
}

TEST(ContainerRead, TopSizeBeyondTheFileIsClampedToIt) {
    const std::string file = TestFile(LeChunk("keep", "abcd"), 100000);
    CTestContainer top;
    std::istringstream in(file);
    ASSERT_TRUE(top.Read(in));
    // The file is 12 + 12 = 24 bytes, so the declared 100000 becomes 24 - 8 = 16.
    EXPECT_EQ(top.GetHeader()->GetSize(), static_cast<int>(file.size()) - 8);
    ASSERT_EQ(top.size(), 1u);
}

TEST(ContainerRead, ReadingTwiceListsEveryChildTwice) {
    const std::string file = TestFile(LeChunk("keep", "a") + LeChunk("keep", "b"));
    CTestContainer top;
    std::istringstream in(file);
    ASSERT_TRUE(top.Read(in));
    // The first walk may leave end or fail flags set, and seekg does not work on a failed stream.
    in.clear();
    in.seekg(0);
    ASSERT_TRUE(top.Read(in));
    // Read appends and does not empty the list first, so two children read twice make four. The
    // lookups below return the first match, from the first pass.
    ASSERT_EQ(top.size(), 4u);
    EXPECT_EQ(Body(top[2]), "a");
    EXPECT_EQ(top.FindChunk(Code("keep")), top[0]);
    EXPECT_EQ(top.GetChunk(Code("keep")), top[0].get());
    EXPECT_FALSE(top.FindChunk(Code("none")));
    EXPECT_EQ(top.GetChunk(Code("none")), nullptr);
}

// Without a factory each child is stepped over as an unknown code, and the read still succeeds.
TEST(ContainerRead, NoFactorySkipsEveryChild) {
    CIffContainerChunk top(1, "RIFF", "TEST", nullptr);
    std::istringstream in(TestFile(LeChunk("keep", "a")));
    EXPECT_TRUE(top.Read(in));
    EXPECT_TRUE(top.empty());
}

TEST(DtoProbe, IsReadableChecksTopHeaderAndFormTypeAndRestoresTheStream) {
    auto factory =
        boost::make_shared<SL::CRiffWaveFileChunks::CRiffWaveChunk::CDefaultChunkFactory>(false);
    struct Case {
        const char* name;
        std::string bytes;
        bool readable;
    } cases[] = {
        {"wave", Riff(LeChunk("fmt ", Fmt16(1, 8000, 8))), true},
        {"other form type", "RIFF" + Le32(4) + "AVI ", false},
        {"other top code", "RIFX" + Le32(4) + "WAVE", false},
        {"size 2^31", "RIFF" + Le32(0x80000000u) + "WAVE", false},
        {"cut", "RIFF" + Le32(4) + "WA", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SL::CRiffWaveDto dto(factory);
        // The two leading bytes put the file at offset 2, so a probe that went back to 0 instead
        // of its starting point would be caught.
        std::istringstream in("xx" + c.bytes);
        in.seekg(2);
        EXPECT_EQ(dto.IsReadable(in), c.readable);
        EXPECT_TRUE(in.good());
        EXPECT_EQ(in.tellg(), 2);
        EXPECT_TRUE(dto.empty());
    }
    // A stream that had failed stays failed.
    SL::CRiffWaveDto dto(factory);
    // The bytes would pass as a WAV header, so false here comes from the failure set beforehand,
    // which the probe must not clear.
    std::istringstream failed(Riff(""));
    failed.setstate(std::ios::failbit);
    EXPECT_FALSE(dto.IsReadable(failed));
    EXPECT_TRUE(failed.fail());
}

TEST(DataChunkWrite, UnkeptBytesAreSoughtOverAndTheSizeIsPatched) {
    CTempDir dir;
    const std::string path = dir.File("samples.bin");
    // A header placeholder, then samples already stored by a file writer.
    const std::string samples = "0123456789";
    // Eight placeholder bytes reserve exactly the room for the code and size that Write fills in
    // later.
    WriteFile(path, std::string(8, '?') + samples);
    {
        // Opening for both input and output keeps the stored samples; output alone would truncate
        // the file.
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        CIffDataChunk chunk(1, Code("keep"), false);
        // With bytes not kept, this sets the length that Write has to seek over, not a buffer to
        // write from.
        chunk.SetSize(static_cast<int>(samples.size()));
        ASSERT_TRUE(chunk.Write(f));
        EXPECT_EQ(chunk.GetHeader()->GetSize(), 10);
        // Closing flushes the buffer, so a late write error shows in the next check and the file
        // is complete before it is compared.
        f.close();
        ASSERT_FALSE(f.fail());
    }
    EXPECT_EQ(ReadFile(path), "keep" + Le32(10) + samples);

    std::ifstream in(path, std::ios::binary);
    CIffDataChunk unkept(1, Code("keep"), false);
    ASSERT_TRUE(unkept.Read(in));
    // Both size getters still report 10 although no bytes are held, and the stream ends at 8 + 10
    // = 18, past the body.
    EXPECT_TRUE(unkept.GetData()->empty());
    EXPECT_EQ(unkept.GetDataSize(), 10);
    EXPECT_EQ(unkept.GetSize(), 10);
    EXPECT_EQ(in.tellg(), 18);
}

TEST(PaddingChunk, WritesFillBytesWithoutHeaderAndIsNeverRead) {
    std::stringstream out;
    SL::CIffPaddingChunk pad(5, 0xEE);
    ASSERT_TRUE(pad.Write(out));
    EXPECT_EQ(out.str(), std::string(5, '\xEE'));
    SL::CIffPaddingChunk none(0, 1);
    ASSERT_TRUE(none.Write(out));
    EXPECT_EQ(out.str().size(), 5u);
    std::istringstream in(std::string(5, '\xEE'));
    // Padding has no code or size in the file, so there is nothing to recognise it by and reading
    // is refused.
    EXPECT_FALSE(pad.Read(in));

    // Inside a container its bytes count in the container's size.
    CTestContainer top;
    top.push_back(boost::make_shared<SL::CIffPaddingChunk>(3, 0));
    std::stringstream tree;
    ASSERT_TRUE(top.Write(tree));
    // The size is 4 + 3 = 7. Of the four zero bytes, three are the fill and the last pads the
    // container's own odd body, outside its size.
    EXPECT_EQ(tree.str(), "RIFF" + Le32(7) + "TEST" + Bytes({0, 0, 0, 0}));
}

TEST(ChunkWrite, BodyThatCannotBeDescribedOrStreamThatCannotSeekFails) {
    // An output stream whose buffer refuses to seek back.
    struct CNoSeek : std::streambuf {
        std::string bytes;
        // Accepts each byte, so plain writing succeeds. The seek functions inherited from
        // std::streambuf return -1, so the missing position is what must make Write return false.
        int_type overflow(int_type c) override {
            bytes.push_back(static_cast<char>(c));
            return c;
        }
    } buffer;
    std::ostream out(&buffer);
    CIffDataChunk chunk(1, Code("keep"), true);
    chunk.SetSize(2);
    EXPECT_FALSE(chunk.Write(out));
}

}  // namespace
