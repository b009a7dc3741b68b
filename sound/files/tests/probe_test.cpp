// Probing WAV and AIFF files from outside: files made by sox, hand-built
// chunk layouts, damaged and hostile headers, on which the parsed chunk tree
// must agree with the probe.
#include <gtest/gtest.h>

#include <boost/shared_ptr.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <future>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "filebuf_support.h"
#include "sound/files/FileSampleBuffer.h"
#include "sound/files/FileSampleIterator.h"
#include "sound/files/HeaderProbe.h"
#include "sound/files/tests/chunk_support.h"
#include "sound/files/tests/wavebuilder_support.h"
#include "sound/streams/SampleFormat.h"
#include "toolkit/tests/support/test_support.h"

namespace {

using filebuf_test::Bytes;
using filebuf_test::CTempDir;
using filebuf_test::PutChunk;
using filebuf_test::PutText;

// Samples through the buffer's own cursors (its file locators), as raw
// host-order bytes.
Bytes BufferAsRaw(SL::ISampleBuffer& buffer) {
    // Dispatching on the bit depth hands the lambda an object whose type carries the code, so N is
    // a compile-time constant and can name the typed buffer. The cast to a reference throws
    // std::bad_cast if the buffer is not of the type its own attribute announces, which fails the
    // test instead of reading samples with the wrong width.
    Bytes raw;
    SL::DispatchSampleFormat(buffer.GetAttribute().GetBitDepth().GetCode(), [&](auto format) {
        constexpr SL::BitDepthCode N = decltype(format)::value;
        auto& typed = dynamic_cast<SL::ASampleBuffer<N>&>(buffer);
        const int w = SL::BytesPerElement(N);
        for (auto c = typed.BeginInput(), e = typed.EndInput(); c != e; ++c) {
            const SL::ElementTypeOf<N> value = *c;
            unsigned char bytes[sizeof value];
            std::memcpy(bytes, &value, sizeof value);
            // Just the first w bytes of each element are kept. A 24-bit sample held in a wider
            // element type thus adds three bytes, as in sox's raw output. On a little-endian host
            // these are the low bytes of the value; on a big-endian one they would not be.
            raw.insert(raw.end(), bytes, bytes + w);
        }
    });
    return raw;
}

std::size_t FindCode(const Bytes& file, const char* code) {
    // The search starts behind the 12 bytes of outer code, size and form type, and goes byte by
    // byte without following chunk sizes. It finds the first place where the four letters stand,
    // even inside another chunk's body, which is good enough for the simple headers sox writes
    // here.
    for (std::size_t i = 12; i + 4 <= file.size(); ++i) {
        if (std::memcmp(&file[i], code, 4) == 0)
            return i;
    }
    // Zero stands for not found and cannot be mistaken for a hit, because no match is looked for
    // below offset 12.
    return 0;
}

// Files made by sox probe to what sox says they hold, and stream the same
// samples as sox's raw output, through the iterator and through the buffer.
TEST(Probe, SoxFilesStreamLikeSoxRaw) {
    struct Case {
        const char* format;  // sox output options
        const char* extension;
        SL::BitDepthCode code;
        int channels;
        int rate;
    };
    // The integer WAV rows ask for wavpcm because sox's plain wav type gives wide integer samples
    // the extensible header, which RefusesExtensibleAndCompressedForms expects to be turned down.
    // A new wide integer row needs the same type.
    const Case cases[] = {
        {"-b 8 -e unsigned-integer -t wavpcm", "wav", SL::INTEGER8, 1, 8000},
        {"-b 16 -e signed-integer -t wavpcm", "wav", SL::INTEGER16, 2, 44100},
        {"-b 24 -e signed-integer -t wavpcm", "wav", SL::INTEGER24, 2, 48000},
        {"-b 32 -e signed-integer -t wavpcm", "wav", SL::INTEGER32, 1, 96000},
        {"-b 32 -e floating-point -t wav", "wav", SL::FLOAT32, 2, 22050},
        {"-b 64 -e floating-point -t wav", "wav", SL::FLOAT64, 1, 11025},
        {"-b 8 -e signed-integer -t aiff", "aif", SL::INTEGER8S, 2, 8000},
        {"-b 16 -e signed-integer -t aiff", "aif", SL::INTEGER16, 1, 44100},
        {"-b 24 -e signed-integer -t aiff", "aif", SL::INTEGER24, 1, 32000},
        {"-b 32 -e signed-integer -t aiff", "aif", SL::INTEGER32, 2, 44100},
        {"--comment abcde -b 16 -e signed-integer -t aiff", "aif", SL::INTEGER16, 2,
         16000},  // COMT before COMM
    };
    CTempDir dir;
    SL::CFileSampleBufferFactory buffers;
    SL::CFileSampleIteratorFactory iterators;
    int serial = 0;
    for (const Case& c : cases) {
        const std::string path = dir.File("s" + std::to_string(serial) + "." + c.extension);
        // The counter moves on here, after both names have used it, so a pair shares its number:
        // s0.wav goes with s0.raw.
        const std::string raw = dir.File("s" + std::to_string(serial++) + ".raw");
        int status = -1;
        // The first sox run writes the file from noise and the second decodes that same file to
        // little-endian raw, so the reference comes from the finished file and not from a second
        // synthesis. The && makes a failure of either run show in the status. At 44100 Hz, 0.05
        // seconds are 2205 frames, or 8820 bytes of 16-bit stereo.
        kdtest::RunCommand("sox -R -n -r " + std::to_string(c.rate) + " -c " +
                               std::to_string(c.channels) + " " + c.format + " " +
                               kdtest::Quote(path) + " synth 0.05 whitenoise vol 0.9 2>&1 && sox " +
                               kdtest::Quote(path) + " -L -t raw " + kdtest::Quote(raw),
                           &status);
        ASSERT_EQ(status, 0) << c.format;
        const Bytes file = kdtest::ReadFileBytes(path);
        const Bytes samples = kdtest::ReadFileBytes(raw);
        const bool aiff = std::string(c.extension) == "aif";
        const int frameBytes = SL::BytesPerElement(c.code) * c.channels;
        // With an empty reference the sample comparisons below would hold for a reader that gives
        // nothing at all.
        ASSERT_GT(samples.size(), 0u);

        auto buffer = buffers.OpenInputBuffer(path);
        ASSERT_TRUE(buffer) << c.format;
        const SL::CSampleAttribute& a = buffer->GetAttribute();
        EXPECT_EQ(a.GetBitDepth().GetCode(), c.code) << c.format;
        EXPECT_EQ(a.GetChannels(), c.channels) << c.format;
        EXPECT_EQ(a.GetSampleRate(), c.rate) << c.format;
        // The expected frame count is derived from the raw bytes, not from the header: 8820 bytes
        // at 4 bytes a frame are 2205 frames. For 24-bit stereo the divisor is 6.
        EXPECT_EQ(a.GetFrames(), static_cast<int>(samples.size()) / frameBytes) << c.format;
        // The buffer reports the byte order of the file, 0 for AIFF and 1 for WAV. The iterator
        // further down must report 1 for both, which fits its samples being compared directly with
        // little-endian raw data.
        EXPECT_EQ(a.GetEndianness(), aiff ? 0 : 1);
        auto* mixin = dynamic_cast<SL::IFileSampleBufferMixin*>(buffer.get());
        ASSERT_NE(mixin, nullptr);
        EXPECT_EQ(mixin->GetFileFormat(),
                  aiff ? SL::CWaveFileFormat::AIFF : SL::CWaveFileFormat::WINWAVE);
        // WAV samples follow the 4-byte code and 4-byte size. AIFF has two more 4-byte fields,
        // offset and block size, hence 16; this holds as long as the offset field is zero. With a
        // 16-byte fmt body the data code stands at 36 and the samples start at 44.
        const std::size_t start = aiff ? FindCode(file, "SSND") + 16 : FindCode(file, "data") + 8;
        EXPECT_EQ(mixin->GetDataStart(), static_cast<std::int32_t>(start)) << c.format;
        auto* fileBuffer = dynamic_cast<SL::IFileSampleBufferMixin*>(buffer.get());
        EXPECT_FALSE(fileBuffer->GetOutputStream());
        EXPECT_EQ(BufferAsRaw(*buffer), samples) << c.format;

        auto iterator = iterators.OpenInputSampleIterator(path);
        ASSERT_TRUE(iterator) << c.format;
        EXPECT_EQ(iterator->GetAttribute().GetEndianness(), 1);
        EXPECT_EQ(iterator->GetAttribute().GetFrames(), a.GetFrames());
        EXPECT_EQ(filebuf_test::DrainAsRaw(*iterator), samples) << c.format;
        // Checked after the drain, so running out of samples in the normal way must not count as a
        // read error.
        EXPECT_TRUE(iterator->IsGood()) << c.format;
    }
}

// What sox writes by default for wide samples (the extensible WAV header)
// and compressed-form AIFF stay refused.
TEST(Probe, RefusesExtensibleAndCompressedForms) {
    CTempDir dir;
    SL::CFileSampleBufferFactory buffers;
    SL::CFileSampleIteratorFactory iterators;
    const char* formats[] = {"-b 24 -t wav x.wav", "-b 32 -e signed-integer -t wav x.wav",
                             "-b 16 -t aifc x.aifc"};
    for (const char* format : formats) {
        int status = -1;
        kdtest::RunCommand("cd " + kdtest::Quote(dir.Path()) +
                               " && rm -f x.* && sox -R -n -r 8000 -c 2 " + format +
                               " synth 0.01 whitenoise 2>&1",
                           &status);
        // This has to stop the test, because a missing file is also refused by the factories. If
        // sox failed to write anything, the two expectations below would pass without having
        // tested a header.
        ASSERT_EQ(status, 0) << format;
        // The output name is part of the option string, so the path is worked out from it again. A
        // new format has to write x.wav or x.aifc to be found.
        const std::string path = dir.File(std::strstr(format, "aifc") ? "x.aifc" : "x.wav");
        EXPECT_FALSE(buffers.OpenInputBuffer(path)) << format;
        EXPECT_FALSE(iterators.OpenInputSampleIterator(path)) << format;
    }
}

Bytes Wave(const std::vector<Bytes>& chunks, std::int64_t riffSize = -1) {
    // The form type is put into the body before the chunks because the outer size counts it. A
    // 24-byte fmt chunk and a 20-byte data chunk make a body of 4 + 44 = 48 bytes and a file of
    // 56. Passing riffSize changes what the header claims while the bytes written stay the same.
    Bytes body;
    PutText(body, "WAVE");
    for (const Bytes& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    Bytes file;
    PutChunk(file, "RIFF", body, true, riffSize, false);
    return file;
}

Bytes Aiff(const std::vector<Bytes>& chunks, std::int64_t formSize = -1,
           const char* form = "AIFF") {
    // Outer size and chunk sizes are big-endian here, so chunks passed in must be built with
    // little set to false. The form argument lets a row change the form type alone, so that AIFC
    // over otherwise usable chunks is refused for its type and nothing else.
    Bytes body;
    PutText(body, form);
    for (const Bytes& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    Bytes file;
    PutChunk(file, "FORM", body, false, formSize, false);
    return file;
}

Bytes Chunk(const char* code, const Bytes& body, bool little, std::int64_t declared = -1) {
    // A declared size different from the body's gives a header that lies about its chunk. The body
    // itself is written as passed, so the bytes after it stay where the real length puts them.
    Bytes out;
    PutChunk(out, code, body, little, declared);
    return out;
}

Bytes Counting(std::size_t n) {
    // The bytes run 1, 8, 15, 22 and so on. Since 7 is odd, no value comes back within 256 bytes,
    // so a shifted, swapped or dropped sample shows up in the comparison. A shorter run is also a
    // prefix of a longer one: the rows that cut 10 bytes back to whole frames expect Counting(8).
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<unsigned char>(i * 7 + 1);
    return b;
}

Bytes SoundData(std::uint32_t offset, const Bytes& samples) {
    // The offset is only written into its field; no filler is added for it. A row with a nonzero
    // offset must put the bytes to be skipped in front of the samples itself, as the row with
    // offset 4 does with four 0xAA bytes.
    Bytes body;
    filebuf_test::PutBe(body, offset, 4);
    filebuf_test::PutBe(body, 0, 4);
    body.insert(body.end(), samples.begin(), samples.end());
    return body;
}

// Chunk layouts, good and bad. A usable file gives its format, channels,
// frames, data start and exactly the sample bytes listed.
TEST(Probe, ChunkLayouts) {
    using filebuf_test::CommonBody;
    using filebuf_test::FormatBody;
    // One frame is 2 channels of 2 bytes, so 4 bytes, and 12 bytes are 3 frames. The chunks below
    // are shared by many rows, and a change of length here moves their expected starts and frame
    // counts.
    const Bytes s12 = Counting(12);                        // 16-bit stereo: 3 frames
    const Bytes list5 = Chunk("LIST", Counting(5), true);  // odd: followed by a pad byte
    const Bytes fmt16 = Chunk("fmt ", FormatBody(1, 2, 8000, 16, 16), true);
    const Bytes fmt18 = Chunk("fmt ", FormatBody(1, 2, 8000, 16, 18), true);
    const Bytes fmt40 = Chunk("fmt ", FormatBody(1, 2, 8000, 16, 40), true);
    const Bytes data = Chunk("data", s12, true);
    const Bytes comm = Chunk("COMM", CommonBody(2, 3, 16, 8000.0), false);
    auto be16 = [](const Bytes& le) {  // the same sample values in big-endian order
        Bytes be(le);
        for (std::size_t i = 0; i + 1 < be.size(); i += 2)
            std::swap(be[i], be[i + 1]);
        return be;
    };
    // Refused rows fill the fields after usable with zeros and an empty list. The loop leaves such
    // a row before it looks at them.
    struct Case {
        const char* name;
        Bytes file;
        bool usable;
        SL::BitDepthCode code;
        int frames;
        std::int32_t start;
        Bytes samples;  // host order
    };
    // Some rows worked through: the odd LIST takes 8 + 5 + 1 = 14 bytes, so the samples start at
    // 12 + 14 + 26 + 8 = 60. Ten data bytes declared as 1000 give 10 / 4 = 2 frames. A RIFF size
    // of 4 + 24 ends the container at byte 36, exactly where the data header would begin, so no
    // data chunk is found. The COMM count of 99 gives way to the 12 bytes present. An SSND offset
    // of 13 lies past those 12 bytes and is refused.
    const Case cases[] = {
      {"plain", Wave({fmt16, data}), true, SL::INTEGER16, 3, 44, s12},
      {"odd LIST before fmt", Wave({list5, fmt18, data}), true, SL::INTEGER16, 3, 14 + 12 + 26 + 8, s12},
      {"fmt after data", Wave({data, list5, fmt16}), true, SL::INTEGER16, 3, 20, s12},
      {"40-byte fmt with tag 1", Wave({fmt40, data}), true, SL::INTEGER16, 3, 12 + 48 + 8, s12},
      {"first data chunk counts", Wave({fmt16, data, Chunk("data", Counting(4), true)}), true, SL::INTEGER16, 3, 44,
       s12},
      {"8-bit is unsigned", Wave({Chunk("fmt ", FormatBody(1, 1, 8000, 8, 16), true), Chunk("data", Counting(5), true)}),
       true, SL::INTEGER8, 5, 44, Counting(5)},
      {"float", Wave({Chunk("fmt ", FormatBody(3, 1, 8000, 32, 18), true), Chunk("data", Counting(8), true)}), true,
       SL::FLOAT32, 2, 46, Counting(8)},
      // Sizes past the end of the file: cut back to the whole frames present.
      {"RIFF over-declared", Wave({fmt16, data}, 0x7FFFFFF0), true, SL::INTEGER16, 3, 44, s12},
      {"data over-declared", Wave({fmt16, Chunk("data", Counting(10), true, 1000)}), true, SL::INTEGER16, 2, 44,
       Counting(8)},
      {"both over-declared, cut mid-frame",
       Wave({fmt16, [] { Bytes c; PutChunk(c, "data", Counting(7), true, 0x7FFFFF00, false); return c; }()},
            0x7FFFFFF0),
       true,
       SL::INTEGER16, 1, 44, Counting(4)},
      // Refused.
      {"extensible tag", Wave({Chunk("fmt ", FormatBody(0xFFFE, 2, 8000, 16, 40), true), data}), false, 0, 0, 0, {}},
      {"14-byte fmt", Wave({Chunk("fmt ", FormatBody(1, 2, 8000, 16, 14), true), data}), false, 0, 0, 0, {}},
      {"12-bit", Wave({Chunk("fmt ", FormatBody(1, 2, 8000, 12, 16), true), data}), false, 0, 0, 0, {}},
      {"16-bit float", Wave({Chunk("fmt ", FormatBody(3, 2, 8000, 16, 18), true), data}), false, 0, 0, 0, {}},
      {"rate 0", Wave({Chunk("fmt ", FormatBody(1, 2, 0, 16, 16), true), data}), false, 0, 0, 0, {}},
      {"no channels", Wave({Chunk("fmt ", FormatBody(1, 0, 8000, 16, 16), true), data}), false, 0, 0, 0, {}},
      {"no data", Wave({fmt16, list5}), false, 0, 0, 0, {}},
      {"no fmt", Wave({list5, data}), false, 0, 0, 0, {}},
      {"other chunk runs past the end", Wave({fmt16, Chunk("LIST", Counting(4), true, 5000), data}), false, 0, 0, 0, {}},
      {"data of 2^31 bytes", Wave({fmt16, Chunk("data", s12, true, 0x80000000LL)}), false, 0, 0, 0, {}},
      {"RIFF size of 2^31", Wave({fmt16, data}, 0x80000000LL), false, 0, 0, 0, {}},
      {"RIFF size ends before data", Wave({fmt16, data}, 4 + 24), false, 0, 0, 0, {}},
      {"not WAVE", [&] { Bytes f = Wave({fmt16, data}); std::memcpy(&f[8], "WAVX", 4); return f; }(), false, 0, 0, 0, {}},
      {"header only", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, false, 0, 0, 0, {}},
      {"empty file", Bytes{}, false, 0, 0, 0, {}},

      {"AIFF", Aiff({comm, Chunk("SSND", SoundData(0, be16(s12)), false)}), true, SL::INTEGER16, 3, 54, s12},
      {"AIFF 8-bit is signed",
       Aiff({Chunk("COMM", CommonBody(1, 5, 8, 8000.0), false), Chunk("SSND", SoundData(0, Counting(5)), false)}), true,
       SL::INTEGER8S, 5, 54, Counting(5)},
      {"AIFF sound before common", Aiff({Chunk("SSND", SoundData(0, be16(s12)), false), comm}), true, SL::INTEGER16, 3,
       28, s12},
      {"AIFF frame count disagrees",
       Aiff({Chunk("COMM", CommonBody(2, 99, 16, 8000.0), false), Chunk("SSND", SoundData(0, be16(s12)), false)}), true,
       SL::INTEGER16, 3, 54, s12},
      {"AIFF offset applied",
       Aiff({comm, Chunk("SSND", SoundData(4, [&] { Bytes b(4, 0xAA); Bytes s = be16(s12); b.insert(b.end(), s.begin(), s.end()); return b; }()), false)}),
       true, SL::INTEGER16, 3, 58, s12},
      {"AIFF FORM and SSND over-declared",
       Aiff({comm, Chunk("SSND", SoundData(0, be16(Counting(10))), false, 5000)}, 0x7FFFFF00), true, SL::INTEGER16, 2,
       54, Counting(8)},
      {"AIFF offset past the data", Aiff({comm, Chunk("SSND", SoundData(13, be16(s12)), false)}), false, 0, 0, 0, {}},
      {"AIFF short SSND", Aiff({comm, Chunk("SSND", Counting(6), false)}), false, 0, 0, 0, {}},
      {"AIFF short COMM", Aiff({Chunk("COMM", Counting(16), false), Chunk("SSND", SoundData(0, s12), false)}), false, 0,
       0, 0, {}},
      {"AIFF 64-bit", Aiff({Chunk("COMM", CommonBody(2, 3, 64, 8000.0), false), Chunk("SSND", SoundData(0, s12), false)}),
       false, 0, 0, 0, {}},
      {"AIFF negative channels",
       Aiff({Chunk("COMM", CommonBody(-2, 3, 16, 8000.0), false), Chunk("SSND", SoundData(0, s12), false)}), false, 0,
       0, 0, {}},
      {"AIFF rate NaN",
       Aiff({Chunk("COMM", CommonBody(2, 3, 16, std::nan("")), false), Chunk("SSND", SoundData(0, s12), false)}), false,
       0, 0, 0, {}},
      {"AIFF rate infinite",
       Aiff({Chunk("COMM", CommonBody(2, 3, 16, HUGE_VAL), false), Chunk("SSND", SoundData(0, s12), false)}), false, 0,
       0, 0, {}},
      {"AIFF rate negative",
       Aiff({Chunk("COMM", CommonBody(2, 3, 16, -8000.0), false), Chunk("SSND", SoundData(0, s12), false)}), false, 0,
       0, 0, {}},
      {"AIFF-C form", Aiff({comm, Chunk("SSND", SoundData(0, s12), false)}, -1, "AIFC"), false, 0, 0, 0, {}},
  };
    CTempDir dir;
    SL::CFileSampleBufferFactory buffers;
    SL::CFileSampleIteratorFactory iterators;
    for (const Case& c : cases) {
        // The name has no extension, so WAV and AIFF have to be told apart by content. Each row
        // overwrites the same file; the buffer and iterator of the row before have gone out of
        // scope by then.
        const std::string path = dir.File("layout");
        kdtest::WriteFile(path, c.file);
        auto buffer = buffers.OpenInputBuffer(path);
        auto iterator = iterators.OpenInputSampleIterator(path);
        // These are assertions because the code below dereferences both pointers. They also hold
        // the two factories to the same verdict, so a row cannot be usable through one and refused
        // through the other.
        ASSERT_EQ(static_cast<bool>(buffer), c.usable) << c.name;
        ASSERT_EQ(static_cast<bool>(iterator), c.usable) << c.name;
        if (!c.usable)
            continue;
        EXPECT_EQ(buffer->GetAttribute().GetBitDepth().GetCode(), c.code) << c.name;
        EXPECT_EQ(buffer->GetAttribute().GetFrames(), c.frames) << c.name;
        EXPECT_EQ(buffer->GetAttribute().GetSampleRate(), 8000.0) << c.name;
        EXPECT_EQ(dynamic_cast<SL::IFileSampleBufferMixin&>(*buffer).GetDataStart(), c.start)
            << c.name;
        EXPECT_EQ(BufferAsRaw(*buffer), c.samples) << c.name;
        EXPECT_EQ(filebuf_test::DrainAsRaw(*iterator), c.samples) << c.name;
        EXPECT_TRUE(iterator->IsGood()) << c.name;
    }
}

// The probes run on any stream: afterwards its state is clean and it stands
// at the data start, whatever the walk met at the end.
TEST(Probe, StreamLeftAtDataStart) {
    // The RIFF size of 0x100000 reaches far past the 50 bytes written, so a walk that looks for
    // more chunks after the data runs into the end of the stream.
    const Bytes file = Wave({Chunk("fmt ", filebuf_test::FormatBody(1, 1, 44100, 16, 16), true),
                             Chunk("data", Counting(6), true)},
                            0x100000);
    auto stream = boost::shared_ptr<std::istream>(
        new std::istringstream(std::string(file.begin(), file.end())));
    EXPECT_TRUE(SL::IsRiffWaveStream(*stream));
    EXPECT_FALSE(SL::IsFormAiffStream(*stream));
    // Both type checks must put the stream back at the start, whether they answer yes or no, so
    // that they can be asked in turn before a probe.
    EXPECT_EQ(stream->tellg(), 0);
    auto source = SL::CFileSampleBufferFactory::ProbeWave(stream);
    ASSERT_TRUE(source);
    // Hitting the end of the stream sets its failure bits, and while these are set tellg gives -1
    // and reads yield nothing. The probe therefore has to clear them as well as seek, or whoever
    // reads the samples next would get none.
    EXPECT_TRUE(stream->good());
    EXPECT_EQ(stream->tellg(), 44);
    EXPECT_EQ(source->dataStart, 44);
    // The end is exclusive: 6 data bytes from 44 on give 50, which is also the length of the file
    // and not what the RIFF size claims.
    EXPECT_EQ(source->dataEnd, 50);
    EXPECT_EQ(source->attribute.GetSampleRate(), 44100.0);
    EXPECT_FALSE(SL::CFileSampleBufferFactory::ProbeAiff(stream));
    // A 0xFFFFFFFF rate field is read unsigned.
    const Bytes fast =
        Wave({Chunk("fmt ", filebuf_test::FormatBody(1, 1, 0xFFFFFFFFu, 16, 16), true),
              Chunk("data", Counting(6), true)});
    stream.reset(new std::istringstream(std::string(fast.begin(), fast.end())));
    source = SL::CFileSampleBufferFactory::ProbeWave(stream);
    ASSERT_TRUE(source);
    // Taken as a signed 32-bit number the field would be -1. A double holds 4294967295 exactly, so
    // comparing for equality is sound.
    EXPECT_EQ(source->attribute.GetSampleRate(), 4294967295.0);
}

// Only regular files are opened: a FIFO nobody writes to must not hang the
// open, and folders and missing paths give nothing.
TEST(Probe, OnlyRegularFiles) {
    CTempDir dir;
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading normally waits until a writer appears. The calls run on their own
    // thread so that such a wait can be noticed after a time limit instead of stopping the whole
    // test program.
    auto opened = std::async(std::launch::async, [&] {
        SL::CFileSampleBufferFactory buffers;
        SL::CFileSampleIteratorFactory iterators;
        return static_cast<bool>(buffers.OpenInputBuffer(fifo)) ||
               static_cast<bool>(iterators.OpenInputSampleIterator(fifo));
    });
    const bool ended = opened.wait_for(kdtest::kHangGuard) == std::future_status::ready;
    // The future of a std::async task waits for the task in its destructor. Leaving through the
    // assertion below while the open still blocks would therefore hang the test, so the release
    // has to come first. O_NONBLOCK keeps this open from waiting in its turn; it fails when there
    // is no reader, hence the check of fd.
    if (!ended) {
        // A writer releases the blocked open, so that the test ends and fails.
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    ASSERT_TRUE(ended) << "open of a FIFO blocked";
    EXPECT_FALSE(opened.get());
    SL::CFileSampleBufferFactory buffers;
    EXPECT_FALSE(buffers.OpenInputBuffer(dir.Path()));
    EXPECT_FALSE(buffers.OpenInputBuffer(dir.File("missing.wav")));
    EXPECT_FALSE(buffers.OpenInputBuffer(""));
}

// The importer checks a file twice: the parsed chunk tree builds the wave it
// validates, and the header probe opens the file whose samples are converted.
// Both walk the chunks on their own, so both must clamp and refuse the same
// hostile files the same way, or an import would accept a file and then read
// a different number of frames from it (or none).
using namespace chunktest;

struct Case {
    // Unlike the Case structs inside the tests above, this one is shared by the parity tests and
    // keeps only what the readers can be compared on. The file is a std::string because its
    // contents include zero bytes.
    const char* name;
    std::string bytes;
    int frames;  // -1: refused by both
};

std::vector<Case> Cases() {
    // Rows that are accepted must stay 16-bit stereo at 44100 Hz: ExpectSameFramesEverywhere
    // counts 4 bytes a frame and expects that rate and two channels from each wave it gets.
    const std::string s12 = "abcdefghijkl";  // 16-bit stereo: 3 frames
    const std::string fmt = LeChunk("fmt ", Fmt16(2, 44100, 16));
    const std::string comm = BeChunk("COMM", Comm(2, 3, 16, Rate44100()));
    const std::string ssnd = BeChunk("SSND", Be32(0) + Be32(0) + s12);
    // In the 80-bit extended format an exponent of all ones with a nonzero fraction is a NaN.
    // Bytes is qualified because filebuf_test has a type of that name which is visible here too.
    const std::string nanRate = chunktest::Bytes({0x7F, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 0});
    // A bare size field, written by hand after a chunk code, so that the header claims 2 GB while
    // a few bytes follow.
    const std::string big = Le32(0x7FFFFFFF);
    // Sizes up to 0x7FFFFFFF are cut back for the container and the sample data, while those with
    // the top bit set are refused. Other chunks are not cut back, so their place matters: a LIST
    // running past the end hides a data chunk behind it, but does no harm after one. Partial
    // frames are dropped: 10 bytes give 10 / 4 = 2 frames, and 7 bytes give 1.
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
        // A refusal becomes -1, so it differs from a file accepted with zero frames and can be
        // compared directly with the table.
        const int probed = buffer ? buffer->GetAttribute().GetFrames() : -1;
        EXPECT_EQ(probed, c.frames) << "probe";
        EXPECT_EQ(iterator ? iterator->GetAttribute().GetFrames() : -1, c.frames) << "iterator";
        // Guarded rather than asserted, so that after one wrong reader the remaining readers and
        // rows are still checked and reported. Counting the drained bytes shows that the frames
        // promised by the attribute can really be read.
        if (iterator) {
            EXPECT_EQ(filebuf_test::DrainAsRaw(*iterator).size(),
                      static_cast<std::size_t>(c.frames) * 4);
        }
        for (const bool keep : {false, true}) {
            SCOPED_TRACE(keep ? "tree kept" : "tree header-only");
            wavebuilder_test::CLoaded loaded = wavebuilder_test::LoadBytes(c.bytes, keep);
            // The range is half open, so end minus start is the number of frames.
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
        // The text passed as before must be what stands ahead of the sample chunk in the file.
        // With the 24-byte fmt chunk and 8 + 12 covered this gives 4 + 24 + 20 = 48, so the RIFF
        // ends at byte 56, 12 bytes into samples that run from 44 to 64. For AIFF the first 16
        // covered bytes are the SSND header and its two fields.
        return static_cast<std::int64_t>(4 + before.size()) + covered;
    };
    const std::string big = Le32(0x7FFFFFFF);
    const std::string bigBe = Be32(0x7FFFFFFF);
    // The data header need only begin inside the container: 4 covered bytes are enough. Its
    // declared size still limits the samples, so a LIST behind the data adds no frames. In the two
    // refused rows the container ends exactly where fmt or COMM begins, at byte 40 and byte 48, so
    // the format is not found. Cut samples lose their partial frame: 18 / 4 gives 4 and 13 / 4
    // gives 3.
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
