// AIFF chunks: common, sound data, markers, instrument, comments, text and
// application chunks, whole files made here and by sox.
#include "sound/files/Aiff.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "sound/files/tests/chunk_support.h"
#include "toolkit/tests/support/test_support.h"

namespace {

using namespace chunktest;
using SL::CFormAiffDto;
using A = SL::CFormAiffFileChunks;
using Factory = SL::CFormAiffFileChunks::CFormAiffChunk::CDefaultChunkFactory;
namespace Codes = SL::ChunkCodes;

boost::shared_ptr<Factory> MakeFactory(bool load) {
    return boost::make_shared<Factory>(load);
}

template <class T>
T* Get(const CFormAiffDto& dto, const SL::CIffChunk::CFourCharacterCode& code) {
    // Null means the chunk is absent or of another class, so the tests check the result with
    // ASSERT_NE before using it.
    return dynamic_cast<T*>(dto.GetChunk(code));
}

// Reads a lone chunk from its bytes, then writes it and compares with them.
template <class T>
void ExpectRoundTrip(T& chunk, const std::string& bytes) {
    // The ASSERT macros leave just this helper, not the calling test; after a failure here the
    // caller goes on with a chunk that may be half read.
    std::istringstream in(bytes);
    ASSERT_TRUE(chunk.Read(in));
    // Reading a lone chunk stops after its body and leaves the pad byte in the stream. The text
    // "odd" makes 8 + 3 + 1 = 12 bytes, and the position afterwards must be 11. Writing does add
    // the pad, since the output is compared with all 12 bytes.
    EXPECT_EQ(in.tellg(),
              static_cast<std::streamoff>(bytes.size()) - (chunk.GetHeader()->GetSize() & 1));
    std::stringstream out;
    ASSERT_TRUE(chunk.Write(out));
    EXPECT_EQ(out.str(), bytes);
}

TEST(AiffCommon, ExtendedRateAndLongerBody) {
    A::CCommonChunk comm;
    ExpectRoundTrip(comm, BeChunk("COMM", Comm(2, 123456, 16, Rate44100())));
    EXPECT_EQ(comm.channels, 2);
    EXPECT_EQ(comm.sampleFrames, 123456u);
    EXPECT_EQ(comm.sampleSize, 16);
    // Compared exactly, without a tolerance: the 80-bit extended rate must convert to precisely
    // this double.
    EXPECT_EQ(comm.sampleRate, 44100.0);

    // A longer body is read as its first 18 bytes; the next chunk is still found.
    CFormAiffDto dto(MakeFactory(false));
    // The six extra bytes make the COMM body 24 bytes long. If the reader did not skip what it
    // leaves unread, it would look for the next chunk header inside them and miss SSND.
    std::istringstream in(Form(BeChunk("COMM", Comm(1, 10, 8, Rate44100()) + "NONE" + Be16(0)) +
                               BeChunk("SSND", Be32(0) + Be32(0) + "0123456789")));
    ASSERT_TRUE(dto.Read(in));
    ASSERT_NE(Get<A::CCommonChunk>(dto, Codes::Comm()), nullptr);
    EXPECT_EQ(Get<A::CCommonChunk>(dto, Codes::Comm())->sampleFrames, 10u);
    ASSERT_NE(Get<A::CSoundDataChunk>(dto, Codes::Ssnd()), nullptr);
}

TEST(AiffSoundData, SizeKeptBytesAndOffset) {
    struct Case {
        const char* name;
        bool load;
        std::uint32_t offset;
        std::string samples;  // what follows the offset's bytes
    } cases[] = {
        {"counted", false, 0, "abcdefgh"},
        {"kept", true, 0, "abcdefgh"},
        {"offset honoured, counted", false, 4, "efgh"},
        {"offset honoured, kept", true, 4, "efgh"},
        {"offset covering everything", true, 8, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFormAiffDto dto(MakeFactory(c.load));
        // The body holds two 32-bit fields and then always the eight bytes "abcdefgh". With offset
        // 4, "abcd" is the part to be skipped and "efgh" are the samples.
        const std::string body = Be32(c.offset) + Be32(0) +
                                 std::string("abcdefgh").substr(0, 8 - c.samples.size()) +
                                 c.samples;
        std::istringstream in(
            Form(BeChunk("COMM", Comm(1, 8, 8, Rate44100())) + BeChunk("SSND", body)));
        ASSERT_TRUE(dto.Read(in));
        auto* ssnd = Get<A::CSoundDataChunk>(dto, Codes::Ssnd());
        ASSERT_NE(ssnd, nullptr);
        EXPECT_EQ(ssnd->offset, c.offset);
        // The chunk size is 8 bytes of fields plus 8 bytes of data, whatever the offset; only
        // GetDataSize shrinks with it.
        EXPECT_EQ(ssnd->GetHeader()->GetSize(), 16);
        EXPECT_EQ(ssnd->GetDataSize(), static_cast<std::int64_t>(c.samples.size()));
        // Form header 12, whole COMM chunk 26, SSND header 8, SSND fields 8, then the offset: 54
        // for offset 0 and 58 for offset 4.
        EXPECT_EQ(ssnd->GetSampleDataOffset(), 12 + 26 + 8 + 8 + c.offset);
        // GetData is dereferenced in the counted cases too, so a header-only read must still
        // provide a buffer, just an empty one.
        EXPECT_EQ(std::string(ssnd->GetData()->begin(), ssnd->GetData()->end()),
                  c.load ? c.samples : "");
    }
}

TEST(AiffSoundData, WriterPutsFieldsThenSamples) {
    A::CSoundDataChunk ssnd(true);
    // SetSize takes the number of sample bytes without the two fields, so 3 is written as a chunk
    // size of 11. The buffer starts zeroed, which is why the two bytes not set here are expected
    // as 0. The final 0 is the pad byte, not counted in the size.
    ssnd.SetSize(3);
    (*ssnd.GetData())[2] = 9;
    std::stringstream out;
    ASSERT_TRUE(ssnd.Write(out));
    EXPECT_EQ(out.str(), "SSND" + Be32(11) + Be32(0) + Be32(0) + Bytes({0, 0, 9, 0}));
}

TEST(AiffMarker, NamesWithAndWithoutPadBytes) {
    // Builds one marker record. The length byte counts towards the padding, so a name of even
    // length needs the pad: "abcd" takes 1 + 4 + 1 bytes, "abc" takes 1 + 3, and an empty name
    // takes its length byte and a pad.
    auto marker = [](int id, std::uint32_t pos, const std::string& name) {
        std::string s = Be16(id) + Be32(pos) + Bytes({static_cast<int>(name.size())}) + name;
        if (name.size() % 2 == 0)
            s += Bytes({0});
        return s;
    };
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> names;
    } cases[] = {
        {"no markers", Be16(0), {}},
        {"three characters, no pad; four characters, pad",
         Be16(3) + marker(1, 10, "abc") + marker(2, 20, "abcd") + marker(3, 30, ""),
         {"abc", "abcd", ""}},
        {"name of 200 characters",
         Be16(1) + marker(-5, 0xFFFFFFFF, std::string(200, 'n')),
         {std::string(200, 'n')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        A::CMarkerChunk mark;
        ExpectRoundTrip(mark, BeChunk("MARK", c.body));
        ASSERT_EQ(mark.markers.size(), c.names.size());
        for (std::size_t i = 0; i < c.names.size(); ++i)
            EXPECT_EQ(mark.markers[i].name, c.names[i]);
    }
    A::CMarkerChunk mark;
    std::istringstream in(BeChunk("MARK", Be16(1) + marker(-5, 0xFFFFFFFF, "xyz")));
    ASSERT_TRUE(mark.Read(in));
    // The identifier is signed and the position unsigned; the extreme values show that neither is
    // read with the wrong signedness.
    EXPECT_EQ(mark.markers[0].id, -5);
    EXPECT_EQ(mark.markers[0].position, 0xFFFFFFFFu);
    EXPECT_EQ(mark.markers[0].nameLength, 3);

    // A name that its length byte cannot describe is not written.
    mark.markers[0].name = std::string(256, 'x');
    std::stringstream out;
    EXPECT_FALSE(mark.Write(out));
}

TEST(AiffComments, TextsWithAndWithoutPadBytes) {
    // Builds one comment record. Its length field is two bytes, so here an odd text needs the pad,
    // the opposite of a marker name. The stored length leaves the pad out: "five!" is stored as 5
    // and takes 6 bytes.
    auto comment = [](std::uint32_t time, int marker, const std::string& text) {
        std::string s =
            Be32(time) + Be16(marker) + Be16(static_cast<std::uint32_t>(text.size())) + text;
        if (text.size() % 2)
            s += Bytes({0});
        return s;
    };
    A::CCommentsChunk comt;
    ExpectRoundTrip(comt, BeChunk("COMT", Be16(3) + comment(1, 2, "five!") +
                                              comment(3, -1, "six..!") + comment(0, 0, "")));
    ASSERT_EQ(comt.comments.size(), 3u);
    EXPECT_EQ(comt.comments[0].text, "five!");
    EXPECT_EQ(comt.comments[1].text, "six..!");
    EXPECT_EQ(comt.comments[1].markerId, -1);
    EXPECT_EQ(comt.comments[1].timeStamp, 3u);
}

TEST(AiffInstrument, TwentyBytesRoundTrip) {
    // Six single bytes and seven 16-bit fields make 20. 0xF4 and 0xCE are -12 and -50 as signed
    // bytes, and 0xFFFE is a gain of -2, so reading any of them as unsigned fails the checks
    // below.
    const std::string body = Bytes({0xF4, 0xCE, 1, 127, 2, 126}) + Be16(0xFFFE) + Be16(1) +
                             Be16(3) + Be16(4) + Be16(2) + Be16(5) + Be16(6);
    A::CInstrumentChunk inst;
    ExpectRoundTrip(inst, BeChunk("INST", body));
    EXPECT_EQ(inst.baseNote, -12);
    EXPECT_EQ(inst.detune, -50);
    EXPECT_EQ(inst.highNote, 127);
    EXPECT_EQ(inst.gain, -2);
    EXPECT_EQ(inst.sustainLoopPlayMode, 1);
    EXPECT_EQ(inst.releaseLoopEnd, 6);
}

TEST(AiffMidiAndRecording, BodiesAreSkippedAndWrittenEmpty) {
    CFormAiffDto dto(MakeFactory(false));
    std::istringstream in(Form(BeChunk("MIDI", std::string(100, 'm')) +
                               BeChunk("AESD", std::string(24, 'a')) + BeChunk("NAME", "after")));
    ASSERT_TRUE(dto.Read(in));
    ASSERT_EQ(dto.size(), 3u);
    ASSERT_NE(Get<A::CTextChunk>(dto, Codes::Name()), nullptr);
    // The text is right only if both unread bodies were skipped to their exact end.
    EXPECT_EQ(Get<A::CTextChunk>(dto, Codes::Name())->text, "after");
    EXPECT_EQ(dto.GetChunk(Codes::Midi())->GetHeader()->GetSize(), 100);

    // The header still says 100 bytes after reading, yet writing must not use that figure: no body
    // was kept, so the chunk goes out with size 0 and the form size shrinks to match. Writing a
    // tree that was read therefore drops these bodies.
    std::stringstream out;
    ASSERT_TRUE(dto.Write(out));
    EXPECT_EQ(out.str(),
              Form(BeChunk("MIDI", "") + BeChunk("AESD", "") + BeChunk("NAME", "after")));
}

TEST(AiffApplication, DataAlwaysKeptAndWrittenInPlace) {
    // Both flags expect the same result, because the load flag governs sample data and not
    // application data.
    for (bool load : {false, true}) {
        SCOPED_TRACE(load);
        CFormAiffDto dto(MakeFactory(load));
        std::string data(446, '\0');
        // Multiplying by 7 runs through all 256 byte values before it repeats, so zero bytes and
        // values above 127 are covered, and a shifted or cut copy would not compare equal.
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>(i * 7);
        std::istringstream in(Form(BeChunk("APPL", "sig1" + data)));
        ASSERT_TRUE(dto.Read(in));
        auto* appl = Get<A::CApplicationSpecificChunk>(dto, Codes::Appl());
        ASSERT_NE(appl, nullptr);
        EXPECT_EQ(appl->signature, SL::CIffChunk::CFourCharacterCode("sig1"));
        EXPECT_EQ(appl->GetDataSize(), 446);
        EXPECT_EQ(std::string(appl->GetData()->begin(), appl->GetData()->end()), data);
    }
    // Built as a writer does: signature, SetSize, bytes written through GetData.
    A::CApplicationSpecificChunk appl;
    appl.signature = "abcd";
    // The size given is that of the data alone; the four signature bytes are added on writing,
    // hence the 7 below.
    appl.SetSize(3);
    (*appl.GetData())[0] = 'x';
    std::stringstream out;
    ASSERT_TRUE(appl.Write(out));
    EXPECT_EQ(out.str(), "APPL" + Be32(7) + "abcd" + Bytes({'x', 0, 0, 0}));
}

TEST(AiffText, OddLengthPadAndEmbeddedNul) {
    // The explicit length 4 keeps the text after the embedded zero; built from the bare literal,
    // the string would end at "ev".
    for (const std::string& text : {std::string("odd"), std::string("ev\0n", 4), std::string()}) {
        SCOPED_TRACE(text);
        A::CTextChunk chunk(Codes::Anno());
        ExpectRoundTrip(chunk, BeChunk("ANNO", text));
        EXPECT_EQ(chunk.text, text);
    }
    A::CTextChunk copyright(Codes::Copyright());
    copyright.text = "abc";
    std::stringstream out;
    ASSERT_TRUE(copyright.Write(out));
    // The code has four characters, the last of them a space. The size stays 3, since the pad byte
    // is not part of it.
    EXPECT_EQ(out.str(), "(c) " + Be32(3) + "abc" + Bytes({0}));
}

TEST(AiffForm, OnlyTheAiffFormTypeIsReadable) {
    const std::string children = BeChunk("COMM", Comm(1, 1, 8, Rate44100()));
    for (const char* type : {"AIFF", "AIFC", "AIF"}) {
        SCOPED_TRACE(type);
        const bool expected = std::string(type) == "AIFF";
        CFormAiffDto dto(MakeFactory(false));
        std::istringstream in(
            Form(children, -1, std::string(type) + (std::string(type).size() < 4 ? " " : "")));
        EXPECT_EQ(dto.IsReadable(in), expected);
        // IsReadable must put the stream back even when it refuses the file, because Read starts
        // from the same stream next. Read then checks the form type for itself.
        EXPECT_EQ(in.tellg(), 0);
        EXPECT_EQ(dto.Read(in), expected);
    }
}

// Needs sox on the path. All cases write to the same file name, so each run replaces the file of
// the one before. The 799 mono 8-bit frames give an odd number of sample bytes, so the sound data
// chunk needs a pad byte.
TEST(AiffDto, FilesMadeBySoxParseToTheirFormat) {
    CTempDir dir;
    struct Case {
        const char* name;
        const char* options;
        int channels, bits, bytes;
        double rate;
        int frames;
    } cases[] = {
        {"16-bit stereo", "-r 44100 -b 16 -c 2", 2, 16, 2, 44100.0, 4410},
        {"24-bit mono", "-r 22050 -b 24 -c 1", 1, 24, 3, 22050.0, 2205},
        {"8-bit mono, odd sound data", "-r 8000 -b 8 -c 1", 1, 8, 1, 8000.0, 799},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("sox.aif");
        // The rate is given to the null input too, so that the count of samples is exact.
        const std::string cmd = "sox -r " + std::to_string(int(c.rate)) + " -n " + c.options +
                                " '" + path + "' synth " + std::to_string(c.frames) +
                                "s sine 440 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        for (bool load : {false, true}) {
            CFormAiffDto dto(MakeFactory(load));
            std::ifstream in(path, std::ios::binary);
            ASSERT_TRUE(dto.IsReadable(in));
            ASSERT_TRUE(dto.Read(in));
            auto* comm = Get<A::CCommonChunk>(dto, Codes::Comm());
            auto* ssnd = Get<A::CSoundDataChunk>(dto, Codes::Ssnd());
            ASSERT_NE(comm, nullptr);
            ASSERT_NE(ssnd, nullptr);
            EXPECT_EQ(comm->channels, c.channels);
            EXPECT_EQ(comm->sampleSize, c.bits);
            EXPECT_EQ(comm->sampleRate, c.rate);
            EXPECT_EQ(comm->sampleFrames, static_cast<std::uint32_t>(c.frames));
            // The data size must be the same with and without loading: 4410 stereo 16-bit frames
            // give 4410 * 2 * 2 = 17640 bytes. Only the buffer below differs between the two.
            EXPECT_EQ(ssnd->GetDataSize(), std::int64_t(c.frames) * c.channels * c.bytes);
            EXPECT_EQ(ssnd->GetData()->size(),
                      load ? std::size_t(c.frames) * c.channels * c.bytes : 0u);
        }
    }
}

TEST(AiffDto, WrittenTreeIsReadByAnIndependentReader) {
    CTempDir dir;
    const std::string path = dir.File("made.aif");
    {
        CFormAiffDto dto(MakeFactory(false));
        auto comm = boost::make_shared<A::CCommonChunk>();
        comm->channels = 1;
        comm->sampleFrames = 5;
        comm->sampleSize = 16;
        comm->sampleRate = 22050.0;
        auto ssnd = boost::make_shared<A::CSoundDataChunk>(true);
        // Ten bytes are five mono frames of two bytes. The common chunk's fields are set by hand
        // above and must agree with this size.
        ssnd->SetSize(10);
        dto.push_back(comm);
        dto.push_back(ssnd);
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
        ASSERT_TRUE(dto.Write(f));
        // Closing flushes what is still buffered, so a failed write may show only now; the stream
        // is checked before the file is read back.
        f.close();
        ASSERT_FALSE(f.fail());
    }
    // Form header 12, COMM chunk 26, SSND header and fields 16, samples 10: 64 bytes with no pad.
    EXPECT_EQ(ReadFile(path).size(), 12u + 26 + 16 + 10);
    // Needs a python3 whose standard library still has aifc. It prints channels, bytes per sample,
    // rate and frames, so the 2 is the width of a 16-bit sample and not a channel count.
    EXPECT_EQ(
        kdtest::RunCommand(
            "python3 -W ignore -c \"import aifc; a = aifc.open('" + path +
            "'); print(a.getnchannels(), a.getsampwidth(), a.getframerate(), a.getnframes())\""),
        "1 2 22050 5\n");
}

}  // namespace
