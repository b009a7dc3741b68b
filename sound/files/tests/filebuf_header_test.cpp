// The header writers and the file output paths: exact header bytes, what
// independent readers make of the files, failures that must be reported, and
// creates that must not destroy an existing file.
#include <gtest/gtest.h>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "filebuf_support.h"
#include "sound/files/FileDataSource.h"
#include "sound/files/FileSampleBuffer.h"
#include "sound/files/FileSampleIterator.h"
#include "sound/files/HeaderProbe.h"
#include "toolkit/tests/support/test_support.h"

namespace {

using filebuf_test::Bytes;
using filebuf_test::CTempDir;
using filebuf_test::PutBe;
using filebuf_test::PutLe;
using filebuf_test::PutText;

// The writer test runs this list once per file kind. WAV takes all seven formats and AIFF skips
// the two floats, so with two channel counts and two data parities it makes 28 + 20 = 48 files.
const SL::BitDepthCode kFormats[] = {SL::INTEGER8S, SL::INTEGER8, SL::INTEGER16, SL::INTEGER24,
                                     SL::INTEGER32, SL::FLOAT32,  SL::FLOAT64};

// Decides three things: WAV format tag 3 instead of 1, no AIFF file at all, and no turn for
// Python's wave module.
bool IsFloat(SL::BitDepthCode code) {
    return code == SL::FLOAT32 || code == SL::FLOAT64;
}

// The header as the file layout defines it, built field by field.
Bytes ExpectedWaveHeader(SL::BitDepthCode code, int channels, std::uint32_t rate, std::uint32_t d) {
    const std::uint32_t w = SL::BytesPerElement(code);
    Bytes h;
    PutText(h, "RIFF");
    // The RIFF size leaves out its own 8 bytes: 4 for "WAVE", 26 for the format chunk, 8 for the
    // data chunk's head, then data and pad. With d = 5 it is 44, in a file of 52 bytes.
    PutLe(h, 38 + d + (d & 1), 4);
    PutText(h, "WAVEfmt ");
    // 18 rather than 16, because the body ends in a 2-byte extension size, written below as 0.
    // This is what puts the samples at offset 46.
    PutLe(h, 18, 4);
    PutLe(h, IsFloat(code) ? 3 : 1, 2);
    PutLe(h, channels, 2);
    PutLe(h, rate, 4);
    PutLe(h, w * channels * rate, 4);
    PutLe(h, w * channels, 2);
    // The low 16 bits of a format code are its bits per sample; the bits above them tell apart
    // formats of equal width, such as the two 8-bit ones.
    PutLe(h, code & 0xFFFF, 2);
    PutLe(h, 0, 2);
    PutText(h, "data");
    // The pad byte counts in the RIFF size but not here, so a reader never takes it for a sample.
    PutLe(h, d, 4);
    return h;
}

// The rate is a double here, unlike in the WAV header, since the 80-bit field can hold a fraction.
Bytes ExpectedAiffHeader(SL::BitDepthCode code, int channels, double rate, std::uint32_t d) {
    const std::uint32_t w = SL::BytesPerElement(code);
    Bytes h;
    PutText(h, "FORM");
    // 4 for "AIFF", 26 for the COMM chunk, 8 for the SSND head and 8 for its two leading fields
    // make 46; the samples then start at 54.
    PutBe(h, 46 + d + (d & 1), 4);
    PutText(h, "AIFFCOMM");
    PutBe(h, 18, 4);
    PutBe(h, channels, 2);
    // Integer division drops a frame cut short: 17 bytes of 16-bit stereo give 17 / 2 / 2 = 4
    // frames.
    PutBe(h, d / channels / w, 4);
    PutBe(h, code & 0xFFFF, 2);
    const Bytes extended = filebuf_test::ExtendedRate(rate);
    h.insert(h.end(), extended.begin(), extended.end());
    PutText(h, "SSND");
    // The SSND size covers the offset and block size fields ahead of the samples, hence the 8.
    // Both fields are zero, so the samples follow them directly.
    PutBe(h, 8 + d, 4);
    PutBe(h, 0, 4);
    PutBe(h, 0, 4);
    return h;
}

// A fixed seed gives the same bytes in each run, so a failure can be repeated.
Bytes RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 generator(seed);
    Bytes bytes(n);
    for (auto& b : bytes)
        b = static_cast<unsigned char>(generator());
    return bytes;
}

// What each file was made with, kept until the outside readers have run. d is the data length
// without the pad byte.
struct CWrittenFile {
    std::string path;
    bool aiff;
    SL::BitDepthCode code;
    int channels;
    std::uint32_t d;
};

// Every format, mono and stereo, even and odd data: the writer run over data
// already in the file gives exactly the layout's bytes, keeps the data and
// appends the pad byte; the Python readers and soxi agree on what it holds.
TEST(FileBufHeader, WritersMatchLayoutAndIndependentReaders) {
    CTempDir dir;
    std::vector<CWrittenFile> files;
    int serial = 0;
    for (const bool aiff : {false, true}) {
        for (const SL::BitDepthCode code : kFormats) {
            if (aiff && IsFloat(code))
                continue;  // AIFF files describe integer samples only
            for (const int channels : {1, 2}) {
                for (const bool odd : {false, true}) {
                    const std::uint32_t frameBytes = SL::BytesPerElement(code) * channels;
                    // Four frames, made odd by the smallest step that works. An odd frame adds one
                    // more whole frame (24-bit mono: 12 to 15 bytes), while an even frame gets a
                    // single stray byte (16-bit mono: 8 to 9).
                    const std::uint32_t d =
                        frameBytes * 4 + (odd ? (frameBytes % 2 == 1 ? frameBytes : 1) : 0);
                    ASSERT_EQ(d % 2 == 1, odd);
                    // The header lengths of the two layouts. The writers refuse data that starts
                    // any earlier.
                    const std::int32_t start = aiff ? 54 : 46;
                    const std::string path =
                        dir.File("h" + std::to_string(serial++) + (aiff ? ".aif" : ".wav"));
                    const Bytes data = RandomBytes(d, static_cast<unsigned>(serial));
                    {
                        // Only the samples are written; seeking past the end of the new file
                        // leaves a gap of zero bytes for the header. The block closes the file, so
                        // the samples are on disk before it is opened again.
                        std::ofstream make(path, std::ios::binary);
                        make.seekp(start);
                        make.write(reinterpret_cast<const char*>(data.data()), d);
                    }
                    // This open must not truncate: the comparison below expects the samples
                    // written above.
                    auto stream = SL::CFileDataSource(path, true).OpenOutput();
                    ASSERT_TRUE(stream);
                    // The attribute claims 0 frames, so the sizes and the frame count in the
                    // expected header cannot come from it and have to follow from the range.
                    const SL::CSampleAttribute attribute(SL::CBitDepth(code), 44100.0, channels, 0,
                                                         aiff ? 0 : 1);
                    const SL::CDataRange range{start, static_cast<std::int32_t>(start + d)};
                    ASSERT_TRUE(aiff ? SL::WriteAiffHeader(attribute, stream, range)
                                     : SL::WriteWaveHeader(attribute, stream, range));
                    // Lets go of the stream so that buffered bytes reach the file before it is
                    // read back.
                    stream.reset();

                    Bytes expected = aiff ? ExpectedAiffHeader(code, channels, 44100.0, d)
                                          : ExpectedWaveHeader(code, channels, 44100, d);
                    expected.insert(expected.end(), data.begin(), data.end());
                    if (odd)
                        expected.push_back(0);
                    EXPECT_EQ(kdtest::ReadFileBytes(path), expected)
                        << path << " code " << std::hex << code << std::dec << " channels "
                        << channels << " d " << d;
                    files.push_back({path, aiff, code, channels, d});
                }
            }
        }
    }

    // Python: wave reads integer WAV, aifc reads AIFF. One interpreter for all.
    std::string script =
        "import sys, warnings\nwarnings.simplefilter('ignore')\nimport wave, aifc\n"
        "for p in sys.argv[1:]:\n"
        "    m = aifc if p.endswith('.aif') else wave\n"
        "    f = m.open(p, 'rb')\n"
        "    print(f.getnchannels(), f.getframerate(), f.getsampwidth(), f.getnframes())\n";
    std::string pythonFiles, soxFiles;
    // Holds pointers into files, which stays valid because the vector no longer grows. The order
    // matches the arguments, and so the lines the script prints.
    std::vector<const CWrittenFile*> pythonOrder;
    for (const auto& f : files) {
        if (!IsFloat(f.code)) {
            pythonFiles += " " + kdtest::Quote(f.path);
            pythonOrder.push_back(&f);
        }
        soxFiles += " " + kdtest::Quote(f.path);
    }
    int status = 0;
    std::istringstream python(kdtest::RunCommand(
        "python3 -c " + kdtest::Quote(script) + pythonFiles + " 2>/dev/null", &status));
    // A missing interpreter or module ends the test here, rather than as a mismatch for each file.
    ASSERT_EQ(status, 0);
    for (const CWrittenFile* f : pythonOrder) {
        // Output that ends early leaves these starting values in place, and no written file
        // matches them.
        int channels = 0, rate = 0, width = 0, frames = -1;
        python >> channels >> rate >> width >> frames;
        const int w = SL::BytesPerElement(f->code);
        EXPECT_EQ(channels, f->channels) << f->path;
        EXPECT_EQ(rate, 44100) << f->path;
        EXPECT_EQ(width, w) << f->path;
        // The stray byte of an odd file must not count: 9 bytes of 16-bit mono are 9 / 2 = 4
        // frames.
        EXPECT_EQ(frames, static_cast<int>(f->d / (w * f->channels))) << f->path;
    }

    // echo joins the four answers into one line per file, in the order they are read below. It
    // also hides the exit status of soxi, so a failed query shows up in the comparisons and not in
    // status.
    std::istringstream sox(kdtest::RunCommand(
        "for f in" + soxFiles +
            "; do echo $(soxi -c \"$f\") $(soxi -r \"$f\") $(soxi -b \"$f\") $(soxi -s \"$f\"); done"
            " 2>/dev/null",
        &status));
    // Float files take part here, so this is the only outside check of format tag 3.
    for (const auto& f : files) {
        int channels = 0, rate = 0, bits = 0, frames = -1;
        sox >> channels >> rate >> bits >> frames;
        const int w = SL::BytesPerElement(f.code);
        EXPECT_EQ(channels, f.channels) << f.path;
        EXPECT_EQ(rate, 44100) << f.path;
        EXPECT_EQ(bits, static_cast<int>(f.code & 0xFFFF)) << f.path;
        EXPECT_EQ(frames, static_cast<int>(f.d / (w * f.channels))) << f.path;
    }
}

// Files made by the output iterator end to end: the header at Finish covers
// exactly the samples written, with the pad byte after odd data.
TEST(FileBufHeader, IteratorFilesHaveExactLength) {
    struct Case {
        bool aiff;
        SL::BitDepthCode code;
        int channels;
        int samples;
        // The whole file, pad byte included. Three 24-bit mono frames are 9 data bytes: length 54
        // + 9 + 1 = 64, top size 46 + 9 + 1 = 56, SSND size 8 + 9 = 17.
        std::size_t length;
        std::uint32_t topSize;
        std::uint32_t dataSize;  // "data" size, or SSND size
    };
    const Case cases[] = {
        {false, SL::INTEGER16, 2, 0, 46, 38, 0},   // empty WAV
        {true, SL::INTEGER16, 2, 0, 54, 46, 8},    // empty AIFF
        {false, SL::INTEGER8, 1, 1, 48, 40, 1},    // one 8-bit sample and its pad byte
        {true, SL::INTEGER8S, 1, 1, 56, 48, 9},    // the same in AIFF
        {false, SL::INTEGER24, 2, 6, 64, 56, 18},  // three 24-bit stereo frames: no pad
        {true, SL::INTEGER24, 1, 3, 64, 56, 17},   // three 24-bit mono frames: pad
    };
    CTempDir dir;
    SL::CFileSampleIteratorFactory factory;
    for (const Case& c : cases) {
        // Every case reuses one path, so each create must also drop the file before it: the
        // 48-byte third case follows one of 54 bytes.
        const std::string path = dir.File("it.bin");
        // Zero frames leave the data end open, so the length is set by the samples written and not
        // by a declared count.
        const SL::CSampleAttribute attribute(SL::CBitDepth(c.code), 32000.0, c.channels, 0, 1);
        auto iterator = factory.OpenOutputSampleIterator(
            attribute, path, c.aiff ? SL::CWaveFileFormat::AIFF : SL::CWaveFileFormat::WINWAVE);
        ASSERT_TRUE(iterator);
        for (int i = 0; i < c.samples; ++i) {
            ASSERT_TRUE(iterator->IsValid());
            iterator->Next();  // the pending sample starts as zero bytes
        }
        // The sizes are known only now. Finish has to come before the iterator is released, and
        // its result is what reports a failed write.
        ASSERT_TRUE(SL::FinishFileOutputIterator(*iterator));
        iterator.reset();
        const Bytes bytes = kdtest::ReadFileBytes(path);
        ASSERT_EQ(bytes.size(), c.length) << c.length;
        // Reads four bytes in the file's own byte order. The length check above keeps this in
        // bounds, as the last field ends at byte 46, the length of the shortest file.
        auto field = [&](std::size_t at) {
            return c.aiff
                       ? (std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 |
                          std::uint32_t(bytes[at + 2]) << 8 | bytes[at + 3])
                       : (std::uint32_t(bytes[at + 3]) << 24 | std::uint32_t(bytes[at + 2]) << 16 |
                          std::uint32_t(bytes[at + 1]) << 8 | bytes[at]);
        };
        EXPECT_EQ(field(4), c.topSize) << c.length;
        // One offset serves both kinds: 12 bytes of file head and a 26-byte format or COMM chunk
        // put the next chunk code at 38 and its size at 42.
        EXPECT_EQ(field(42), c.dataSize) << c.length;
        if (!c.aiff) {
            // Only the low byte of the 2-byte field is compared, which is enough for the largest
            // value here, 3 * 2 = 6.
            EXPECT_EQ(bytes[32], SL::BytesPerElement(c.code) * c.channels);  // block align
        }
    }
}

// WAV rates are rounded half away from zero; AIFF keeps the rate exactly.
TEST(FileBufHeader, RatesAsStored) {
    auto wave = boost::shared_ptr<std::ostream>(new std::stringstream);
    // A rate exactly halfway between two integers: rounding half to even would give 22050, so
    // 22051 shows the rule.
    const SL::CSampleAttribute attribute(SL::CBitDepth::INTEGER16, 22050.5, 1, 0, 1);
    ASSERT_TRUE(SL::WriteWaveHeader(attribute, wave, SL::CDataRange{46, 46}));
    const std::string w = static_cast<std::stringstream&>(*wave).str();
    // An empty range gives the header alone, without a pad byte.
    ASSERT_EQ(w.size(), 46u);
    EXPECT_EQ(Bytes(w.begin() + 24, w.begin() + 28), (Bytes{0x23, 0x56, 0, 0}));  // 22051

    auto aiff = boost::shared_ptr<std::ostream>(new std::stringstream);
    ASSERT_TRUE(SL::WriteAiffHeader(attribute, aiff, SL::CDataRange{54, 54}));
    const std::string a = static_cast<std::stringstream&>(*aiff).str();
    // The rate field starts at 28: 12 bytes of file head, 8 of chunk head, then channels, frames
    // and bits in 2 + 4 + 2.
    EXPECT_EQ(Bytes(a.begin() + 28, a.begin() + 38), filebuf_test::ExtendedRate(22050.5));
}

// A header rewritten over 1 MB of samples (the sample-data chunk passed
// over, not written) leaves every sample byte as it was.
TEST(FileBufHeader, RewriteKeepsSamples) {
    CTempDir dir;
    const std::string raw = dir.File("big.raw");
    // An even length, so neither file gets a pad byte and both keep their size.
    const std::uint32_t d = 1 << 20;
    const Bytes samples = RandomBytes(d, 7);
    kdtest::WriteFile(raw, samples);
    for (const bool aiff : {false, true}) {
        const std::int32_t start = aiff ? 54 : 46;
        const std::string path = dir.File(aiff ? "big.aif" : "big.wav");
        // The header area starts as filler instead of zeros, so a header byte the writer skips
        // shows in the last comparison.
        Bytes file(static_cast<std::size_t>(start), 0xEE);
        file.insert(file.end(), samples.begin(), samples.end());
        kdtest::WriteFile(path, file);

        auto stream = SL::CFileDataSource(path, true).OpenOutput();
        ASSERT_TRUE(stream);
        // The byte order is 1 for AIFF as well, yet the expected header is the usual one: this
        // field must not change what the writer puts down.
        const SL::CSampleAttribute attribute(SL::CBitDepth::INTEGER16, 48000.0, 2, 0, 1);
        const SL::CDataRange range{start, start + static_cast<std::int32_t>(d)};
        ASSERT_TRUE(aiff ? SL::WriteAiffHeader(attribute, stream, range)
                         : SL::WriteWaveHeader(attribute, stream, range));
        stream.reset();

        // Starts at a value that cannot pass for a match if the command never sets it.
        int status = -1;
        // cmp skips the header in the first file and nothing in the second, then compares d bytes;
        // it exits with 0 only if they are equal.
        kdtest::RunCommand("cmp -i " + std::to_string(start) + ":0 -n " + std::to_string(d) + " " +
                               kdtest::Quote(path) + " " + kdtest::Quote(raw),
                           &status);
        EXPECT_EQ(status, 0) << path;
        const Bytes after = kdtest::ReadFileBytes(path);
        EXPECT_EQ(after.size(), start + d);
        EXPECT_EQ(Bytes(after.begin(), after.begin() + start),
                  aiff ? ExpectedAiffHeader(SL::INTEGER16, 2, 48000.0, d)
                       : ExpectedWaveHeader(SL::INTEGER16, 2, 48000, d));
    }
}

// Failures reach the caller: a device that takes no bytes, a stream that
// failed earlier, an impossible range, and Finish of a buffer that reads.
TEST(FileBufHeader, FailuresAreReported) {
    const SL::CSampleAttribute attribute(SL::CBitDepth::INTEGER16, 44100.0, 1, 0, 1);
    {
        // This Linux device opens normally and refuses data only when it is really written.
        auto full =
            boost::shared_ptr<std::ostream>(new std::ofstream("/dev/full", std::ios::binary));
        ASSERT_TRUE(full->good());
        // The 46 header bytes can wait in the stream's buffer, where all still looks well. The
        // writer therefore has to flush before it judges the stream.
        EXPECT_FALSE(SL::WriteWaveHeader(attribute, full, SL::CDataRange{46, 46}));
    }
    {
        auto full =
            boost::shared_ptr<std::ostream>(new std::ofstream("/dev/full", std::ios::binary));
        EXPECT_FALSE(SL::WriteAiffHeader(attribute, full, SL::CDataRange{54, 58}));
    }
    {
        // Samples buffered in the stream fail only when they are flushed: the
        // iterator's Finish must say so.
        auto full =
            boost::shared_ptr<std::ostream>(new std::ofstream("/dev/full", std::ios::binary));
        SL::CFileSampleBufferFactory factory;
        auto source = factory.CreateWavOutputSource(attribute, full);
        ASSERT_TRUE(source);
        // Built by hand from the source's parts, because the factory's own open call takes a path
        // and not a stream.
        SL::CFileOutputSampleIterator<SL::INTEGER16> iterator(
            source->attribute, full, source->GetDataRange(), source->headerWriter);
        iterator.Set(1234);
        iterator.Next();
        EXPECT_FALSE(iterator.Finish());
    }
    {
        // Samples that would start inside the header: writing it would overwrite them.
        auto memory = boost::shared_ptr<std::ostream>(new std::stringstream);
        EXPECT_FALSE(SL::WriteWaveHeader(attribute, memory, SL::CDataRange{0, 46}));
        // One byte short of the 54-byte header is enough to be refused.
        EXPECT_FALSE(SL::WriteAiffHeader(attribute, memory, SL::CDataRange{53, 60}));
    }
    {
        auto memory = boost::shared_ptr<std::ostream>(new std::stringstream);
        // The stream itself is good here, so the refusal must come from the range alone. -1 is
        // what tellp returns on a failed stream.
        EXPECT_FALSE(
            SL::WriteWaveHeader(attribute, memory, SL::CDataRange{46, -1}));  // position unknown
        memory->setstate(std::ios::badbit);
        SL::CFileSampleBuffer<SL::INTEGER16> buffer(SL::CWaveFileFormat::WINWAVE, attribute, memory,
                                                    SL::CDataRange{46, SL::OPEN_DATA_END},
                                                    &SL::WriteWaveHeader);
        // Set again after construction, so that the stream is bad when Finish runs, whatever the
        // constructor did with its state.
        memory->setstate(std::ios::badbit);
        EXPECT_FALSE(buffer.Finish());
    }
    {
        auto input =
            boost::shared_ptr<std::istream>(new std::istringstream(std::string(100, '\0')));
        SL::CFileSampleBuffer<SL::INTEGER16> buffer(SL::CWaveFileFormat::WINWAVE, attribute, input,
                                                    SL::CDataRange{46, 100});
        // No header writer is passed for a buffer that reads, and calling an empty boost::function
        // throws this exception. The misuse is thus an exception, not a false result.
        EXPECT_THROW(buffer.Finish(), boost::bad_function_call);
    }
}

// Output sources: data ranges and the formats each file kind can hold.
TEST(FileBufHeader, OutputSources) {
    SL::CFileSampleBufferFactory factory;
    auto stream = boost::shared_ptr<std::ostream>(new std::stringstream);
    struct Case {
        SL::BitDepthCode code;
        int channels;
        int frames;
        bool aiff;
        bool made;
        std::int32_t start;
        std::int32_t end;
    };
    // The ends follow from start + frames * channels * width: 46 + 100 * 2 * 2 = 446 and 54 + 10 *
    // 1 * 3 = 84. The last case needs 0x7FFFFFF * 8 * 4 = 4294967264 bytes, which would wrap to
    // -32 in 32 bits, so the limit has to be tested in wider arithmetic.
    const Case cases[] = {
        {SL::INTEGER16, 2, 100, false, true, 46, 446},
        {SL::INTEGER16, 2, 0, false, true, 46, SL::OPEN_DATA_END},
        {SL::INTEGER24, 1, 10, true, true, 54, 84},
        {SL::FLOAT64, 2, 0, false, true, 46, SL::OPEN_DATA_END},
        {SL::FLOAT32, 1, 10, true, false, 0, 0},  // AIFF cannot describe float samples
        {SL::FLOAT64, 1, 10, true, false, 0, 0},
        {SL::INTEGER32, 8, 0x7FFFFFF, false, false, 0, 0},  // beyond the 2 GB offsets
    };
    for (const Case& c : cases) {
        const SL::CSampleAttribute attribute(SL::CBitDepth(c.code), 44100.0, c.channels, c.frames,
                                             1);
        auto source = c.aiff ? factory.CreateAiffOutputSource(attribute, stream)
                             : factory.CreateWavOutputSource(attribute, stream);
        ASSERT_EQ(static_cast<bool>(source), c.made) << std::hex << c.code;
        if (!source)
            continue;
        EXPECT_EQ(source->dataStart, c.start);
        EXPECT_EQ(source->dataEnd, c.end);
        // Every case asks for order 1; the factory replaces it with the order of the file kind.
        EXPECT_EQ(source->attribute.GetEndianness(), c.aiff ? 0 : 1);
        EXPECT_EQ(source->kind, c.aiff ? SL::CWaveFileFormat::AIFF : SL::CWaveFileFormat::WINWAVE);
        EXPECT_TRUE(static_cast<bool>(source->headerWriter));
    }
}

// A create that cannot succeed leaves an existing file at the path alone.
TEST(FileBufHeader, FailedCreateKeepsExistingFile) {
    CTempDir dir;
    const std::string path = dir.File("keep.wav");
    const Bytes original = RandomBytes(300, 3);
    SL::CFileSampleBufferFactory buffers;
    SL::CFileSampleIteratorFactory iterators;
    struct Case {
        SL::BitDepthCode code;
        // Points at the library's own constants, so the cases copy no format object.
        const SL::CWaveFileFormat* kind;
    };
    // Four separate reasons to refuse: no valid file kind, a sample format that neither kind
    // stores, no format at all, and floats in AIFF.
    const Case cases[] = {
        {SL::INTEGER16, &SL::CWaveFileFormat::INVALID},
        {SL::COMPLEX32, &SL::CWaveFileFormat::WINWAVE},
        {SL::BIT_DEPTH_NONE, &SL::CWaveFileFormat::AIFF},
        {SL::FLOAT32, &SL::CWaveFileFormat::AIFF},
    };
    for (const Case& c : cases) {
        // Written afresh for each case, so damage done by one case cannot carry over to the next.
        kdtest::WriteFile(path, original);
        const SL::CSampleAttribute attribute(SL::CBitDepth(c.code), 44100.0, 2, 0, 1);
        EXPECT_FALSE(buffers.CreateOutputBuffer(attribute, path, *c.kind));
        EXPECT_FALSE(iterators.OpenOutputSampleIterator(attribute, path, *c.kind));
        // Checked after both factories have refused. It holds only if they decide before they open
        // the path for writing.
        EXPECT_EQ(kdtest::ReadFileBytes(path), original) << std::hex << c.code;
    }
    // A good create does truncate, at once.
    const SL::CSampleAttribute attribute(SL::CBitDepth::INTEGER16, 44100.0, 2, 0, 1);
    auto buffer = buffers.CreateOutputBuffer(attribute, path, SL::CWaveFileFormat::WINWAVE);
    ASSERT_TRUE(buffer);
    // Read while the buffer is still open and before any Finish: the 300 old bytes are gone and no
    // header has reached the file yet.
    EXPECT_TRUE(kdtest::ReadFileBytes(path).empty());
}

}  // namespace
