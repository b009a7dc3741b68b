// File sample iterators and the file buffers' cursors: positions, byte
// orders, ends, damaged data, writing and reading back every format, reads
// and writes in chunks.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "filebuf_support.h"
#include "sound/files/FileSampleBuffer.h"
#include "sound/files/FileSampleIterator.h"
#include "sound/files/HeaderProbe.h"
#include "sound/streams/SampleFormat.h"
#include "toolkit/tests/support/test_support.h"

namespace {

using filebuf_test::Bytes;
using filebuf_test::CTempDir;
using Source = SL::IFileSampleBufferFactory::CInputSource;

boost::shared_ptr<std::istream> Memory(const Bytes& bytes) {
    return boost::shared_ptr<std::istream>(
        new std::istringstream(std::string(bytes.begin(), bytes.end())));
}

template <SL::BitDepthCode N>
boost::shared_ptr<SL::ITypedInputSampleIterator<N>> Reader(const Bytes& bytes, int channels,
                                                           int order, std::int32_t start,
                                                           std::int32_t end) {
    const SL::CSampleAttribute attribute(SL::CBitDepth{N}, 8000.0, channels, 0, order);
    const Source source(order ? SL::CWaveFileFormat::WINWAVE : SL::CWaveFileFormat::AIFF, attribute,
                        Memory(bytes), start, end);
    auto iterator = SL::CFileSampleIteratorFactory::MakeInputSampleIterator(source);
    return boost::dynamic_pointer_cast<SL::ITypedInputSampleIterator<N>>(iterator);
}

TEST(FileIter, PositionsAndEmptyData) {
    auto it = Reader<SL::INTEGER16>(Bytes(10 + 12, 0), 2, 1, 10,
                                    22);  // 3 stereo frames after 10 other bytes
    ASSERT_TRUE(it);
    std::vector<int> positions;
    while (it->IsValid()) {
        positions.push_back(it->GetPosition());
        it->Next();
    }
    EXPECT_EQ(positions, (std::vector<int>{0, 0, 1, 1, 2, 2}));
    EXPECT_TRUE(it->IsGood());
    EXPECT_EQ(it->ToSourcePosition(12345678901LL), 12345678901LL);

    auto empty = Reader<SL::INTEGER16>(Bytes(10, 0), 2, 1, 10, 10);
    EXPECT_FALSE(empty->IsValid());
    EXPECT_TRUE(empty->IsGood());
}

// File byte order in, host order out.
TEST(FileIter, ByteOrders) {
    struct Case {
        SL::BitDepthCode code;
        int order;
        Bytes bytes;
        double expected;
    };
    const float f = 1.5f;
    const double g = -2.25;
    Bytes fl(4), fb(4), dl(8), db(8);
    std::memcpy(fl.data(), &f, 4);
    std::memcpy(dl.data(), &g, 8);
    fb.assign(fl.rbegin(), fl.rend());
    db.assign(dl.rbegin(), dl.rend());
    const Case cases[] = {
        {SL::INTEGER16, 0, {0x12, 0x34}, 0x1234},
        {SL::INTEGER16, 1, {0x34, 0x12}, 0x1234},
        {SL::INTEGER16, 1, {0x00, 0x80}, -32768},
        {SL::INTEGER24, 1, {0xFF, 0xFF, 0xFF}, -1},
        {SL::INTEGER24, 0, {0x80, 0x00, 0x00}, -8388608},
        {SL::INTEGER24, 0, {0x12, 0x34, 0x56}, 0x123456},
        {SL::INTEGER32, 1, {0x78, 0x56, 0x34, 0x12}, 0x12345678},
        {SL::INTEGER32, 0, {0x80, 0, 0, 1}, -2147483647.0},
        {SL::INTEGER8, 1, {0x80}, 128},
        {SL::INTEGER8S, 0, {0x80}, -128},
        {SL::FLOAT32, 1, fl, 1.5},
        {SL::FLOAT32, 0, fb, 1.5},
        {SL::FLOAT64, 1, dl, -2.25},
        {SL::FLOAT64, 0, db, -2.25},
    };
    for (const Case& c : cases) {
        const SL::CSampleAttribute attribute(SL::CBitDepth(c.code), 8000.0, 1, 0, c.order);
        const Source source(SL::CWaveFileFormat::WINWAVE, attribute, Memory(c.bytes), 0,
                            static_cast<std::int32_t>(c.bytes.size()));
        auto iterator = SL::CFileSampleIteratorFactory::MakeInputSampleIterator(source);
        ASSERT_TRUE(iterator);
        EXPECT_EQ(iterator->GetAttribute().GetEndianness(), 1);
        SL::DispatchSampleFormat(c.code, [&](auto format) {
            constexpr SL::BitDepthCode N = decltype(format)::value;
            auto& typed = dynamic_cast<SL::ITypedInputSampleIterator<N>&>(*iterator);
            ASSERT_TRUE(typed.IsValid());
            EXPECT_EQ(static_cast<double>(typed.Get()), c.expected)
                << std::hex << c.code << " order " << c.order;
            typed.Next();
            EXPECT_FALSE(typed.IsValid());
        });
    }
}

TEST(FileIter, SeekAndEnds) {
    Bytes data;
    for (int i = 0; i < 8; ++i)
        filebuf_test::PutLe(data, 100 + i, 2);  // 4 stereo frames, data to end of stream
    auto it = Reader<SL::INTEGER16>(data, 2, 1, 0, 16);
    while (it->IsValid())
        it->Next();
    it->Seek(0);  // the walk never read past the data, so the stream is still good
    ASSERT_TRUE(it->IsValid());
    EXPECT_EQ(it->Get(), 100);
    it->Seek(2);
    ASSERT_TRUE(it->IsValid());
    EXPECT_EQ(it->Get(), 104);
    EXPECT_EQ(it->GetPosition(), 2);
    EXPECT_EQ(it->GetPosition(3), 5);
    it->Seek(4);
    EXPECT_FALSE(it->IsValid());
    it->Seek(-1);
    EXPECT_FALSE(it->IsValid());
    it->Seek(3);
    ASSERT_TRUE(it->IsValid());
    EXPECT_EQ(it->Get(), 106);
}

// A data range that runs past what the stream holds: the whole samples
// present are delivered, never a sample made of a failed read, and the end
// shows as a failure.
TEST(FileIter, TruncatedDataEndsWithoutGarbage) {
    Bytes data{1, 0, 2, 0, 3};  // two 16-bit samples and half of a third
    auto it = Reader<SL::INTEGER16>(data, 1, 1, 0, 1000);
    std::vector<int> got;
    while (it->IsValid()) {
        got.push_back(it->Get());
        it->Next();
    }
    EXPECT_EQ(got, (std::vector<int>{1, 2}));
    EXPECT_FALSE(it->IsGood());
}

TEST(FileIter, OutputIteratorRules) {
    CTempDir dir;
    const std::string path = dir.File("o.wav");
    SL::CFileSampleIteratorFactory factory;
    const SL::CSampleAttribute attribute(SL::CBitDepth::INTEGER16, 8000.0, 1, 3,
                                         1);  // room for 3 samples
    auto base = factory.OpenOutputSampleIterator(attribute, path, SL::CWaveFileFormat::WINWAVE);
    auto it = boost::dynamic_pointer_cast<SL::CFileOutputSampleIterator<SL::INTEGER16>>(base);
    ASSERT_TRUE(it);
    EXPECT_EQ(it->GetAttribute().GetEndianness(), 1);
    it->Set(7);  // Set alone writes nothing
    it->Set(9);
    it->Seek(5);  // no effect
    EXPECT_EQ(it->GetPosition(), 0);
    EXPECT_EQ(it->GetPosition(4), 0);
    int written = 0;
    while (it->IsValid()) {  // exactly the declared samples fit
        it->Next();          // the pending sample again and again
        ++written;
    }
    EXPECT_EQ(written, 3);
    EXPECT_TRUE(it->IsGood());
    ASSERT_TRUE(it->Finish());
    it.reset();
    base.reset();
    const Bytes file = kdtest::ReadFileBytes(path);
    ASSERT_EQ(file.size(), 52u);
    EXPECT_EQ(Bytes(file.begin() + 46, file.end()), (Bytes{9, 0, 9, 0, 9, 0}));
}

template <SL::BitDepthCode N>
std::vector<SL::ElementTypeOf<N>> TestValues() {
    using T = SL::ElementTypeOf<N>;
    if constexpr (N == SL::INTEGER8) {
        return {1, 128, 255, 0, 77, 200};
    } else if constexpr (N == SL::INTEGER8S) {
        return {-127, 0, 127, -128, 5, -6};
    } else if constexpr (N == SL::INTEGER16) {
        return {-32767, 0, 32767, 0x1234, -2, 3};
    } else if constexpr (N == SL::INTEGER24) {
        return {-8388607, 0, 8388607, 0x123456, -8388608, 1};
    } else if constexpr (N == SL::INTEGER32) {
        return {-2147483647, 0, 2147483647, 0x12345678, -1, 2};
    } else {
        return {T(-1.0), T(0.0), T(1.0), T(0.333), T(-1e-30), T(12345.5)};
    }
}

// Every format to both file kinds and back: the same kind, rounded rate,
// channels, frames and bytes come back; 8-bit samples come back in the file
// kind's 8-bit convention with their bytes unchanged.
TEST(FileIter, WriteAndReadBackEveryFormat) {
    CTempDir dir;
    SL::CFileSampleIteratorFactory factory;
    for (const bool aiff : {false, true}) {
        for (const SL::BitDepthCode code :
             {SL::INTEGER8S, SL::INTEGER8, SL::INTEGER16, SL::INTEGER24, SL::INTEGER32, SL::FLOAT32,
              SL::FLOAT64}) {
            const bool isFloat = code == SL::FLOAT32 || code == SL::FLOAT64;
            const std::string path = dir.File(aiff ? "rt.aif" : "rt.wav");
            const SL::CSampleAttribute attribute(SL::CBitDepth(code), 22050.4, 2, 0, 0);
            const SL::CWaveFileFormat& kind =
                aiff ? SL::CWaveFileFormat::AIFF : SL::CWaveFileFormat::WINWAVE;
            auto output = factory.OpenOutputSampleIterator(attribute, path, kind);
            if (aiff && isFloat) {
                EXPECT_FALSE(output);
                continue;
            }
            ASSERT_TRUE(output) << std::hex << code;
            Bytes expected;
            SL::DispatchSampleFormat(code, [&](auto format) {
                constexpr SL::BitDepthCode N = decltype(format)::value;
                auto& typed = dynamic_cast<SL::ITypedOutputSampleIterator<N>&>(*output);
                for (const auto value : TestValues<N>()) {
                    ASSERT_TRUE(typed.IsValid());
                    typed.Set(value);
                    typed.Next();
                    unsigned char bytes[sizeof value];
                    std::memcpy(bytes, &value, sizeof value);
                    expected.insert(expected.end(), bytes, bytes + SL::BytesPerElement(N));
                }
            });
            ASSERT_TRUE(SL::FinishFileOutputIterator(*output));
            output.reset();

            auto input = factory.OpenInputSampleIterator(path);
            ASSERT_TRUE(input) << std::hex << code;
            const SL::CSampleAttribute& a = input->GetAttribute();
            SL::BitDepthCode back = code;
            if (code == SL::INTEGER8S && !aiff)
                back = SL::INTEGER8;
            if (code == SL::INTEGER8 && aiff)
                back = SL::INTEGER8S;
            EXPECT_EQ(a.GetBitDepth().GetCode(), back);
            EXPECT_EQ(a.GetSampleRate(), aiff ? 22050.4 : 22050.0);
            EXPECT_EQ(a.GetChannels(), 2);
            EXPECT_EQ(a.GetFrames(), 3);
            EXPECT_EQ(filebuf_test::DrainAsRaw(*input), expected)
                << std::hex << code << " aiff " << aiff;
        }
    }
}

// The buffers' cursors: several at once over one file, each reading its own
// samples; writing through output cursors, then Finish.
TEST(FileIter, BufferCursors) {
    CTempDir dir;
    const std::string path = dir.File("b.aif");
    SL::CFileSampleBufferFactory factory;
    const SL::CSampleAttribute attribute(SL::CBitDepth::INTEGER16, 44100.0, 2, 0, 1);
    {
        auto buffer = factory.CreateOutputBuffer(attribute, path, SL::CWaveFileFormat::AIFF);
        ASSERT_TRUE(buffer);
        EXPECT_FALSE(buffer->HasDirectAccess());
        EXPECT_EQ(buffer->GetData(), nullptr);
        EXPECT_EQ(buffer->GetFrameData(0), nullptr);
        EXPECT_EQ(buffer->GetAttribute().GetEndianness(), 0);  // the file's order
        auto& typed = dynamic_cast<SL::ASampleBuffer<SL::INTEGER16>&>(*buffer);
        auto& mixin = dynamic_cast<SL::IFileSampleBufferMixin&>(*buffer);
        EXPECT_FALSE(mixin.GetInputStream());
        auto c = typed.BeginOutput();
        for (short v : {1, -2, 300, -400, 5000, -6000, 32767, -32767}) {
            *c = v;
            ++c;
        }
        // Making another cursor must not move where Finish takes the length from.
        auto again = typed.OutputAt(1);
        ASSERT_TRUE(mixin.Finish());
    }
    auto buffer = factory.OpenInputBuffer(path);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->GetAttribute().GetFrames(), 4);
    auto& typed = dynamic_cast<SL::ASampleBuffer<SL::INTEGER16>&>(*buffer);
    auto left = typed.BeginInput();
    auto frame2 = typed.InputAt(2);
    const std::vector<int> selection{1};
    auto right = typed.BeginInput(&selection);
    auto rightEnd = typed.EndInput(&selection);
    std::vector<int> got;
    for (int i = 0; i < 4; ++i) {  // interleaved use of four cursors on one stream
        got.push_back(*left);
        ++left;
        got.push_back(*frame2);
        got.push_back(*right);
        ++right;
    }
    EXPECT_EQ(
        got, (std::vector<int>{1, 5000, -2, -2, 5000, -400, 300, 5000, -6000, -400, 5000, -32767}));
    EXPECT_TRUE(right == rightEnd);
    EXPECT_EQ(buffer->GetPeakLevels(), (std::vector<double>{32767, 32767}));
}

// What reading leaves behind: the samples, and the iterator's state at the end.
struct CReadOut {
    std::vector<std::int32_t> samples;
    bool good = false;
    std::int32_t position = 0;
    bool operator==(const CReadOut& o) const {
        return samples == o.samples && good == o.good && position == o.position;
    }
};

// Reads to the end: in chunks of `chunk` through ReadSamples, each followed
// by one sample through Get and Next; chunk 0 reads sample by sample only.
template <SL::BitDepthCode N>
CReadOut ReadAll(SL::ITypedInputSampleIterator<N>& it, int chunk) {
    CReadOut out;
    std::vector<SL::ElementTypeOf<N>> buffer(static_cast<std::size_t>(std::max(chunk, 1)));
    while (it.IsValid()) {
        if (chunk > 0) {
            const int n = it.ReadSamples(buffer.data(), chunk);
            out.samples.insert(out.samples.end(), buffer.begin(), buffer.begin() + n);
            EXPECT_TRUE(n == chunk || !it.IsValid()) << "a short read before the end";
            if (!it.IsValid())
                break;
        }
        out.samples.push_back(it.Get());
        it.Next();
    }
    EXPECT_EQ(it.ReadSamples(buffer.data(), 1), 0);
    out.good = it.IsGood();
    out.position = it.GetPosition();
    return out;
}

// Reads in chunks deliver what reading sample by sample delivers, and leave
// the iterator where it leaves it: at the data end, at a stream cut short
// (never a sample made of a failed read), across the chunks of the stream
// reads, in both byte orders and for 3-byte samples.
TEST(FileIter, ReadsInChunksMatchReadsSampleBySample) {
    struct Case {
        const char* name;
        int width;  // 2 or 3 bytes
        int order;
        int samples;       // in the stream
        int rangeSamples;  // in the data range
        int half;          // bytes of a partial sample behind the stream's samples
    };
    const Case cases[] = {
        {"data end before the stream's end", 2, 1, 40, 33, 0},
        {"stream cut short", 2, 1, 33, 100, 1},
        {"many chunks of the stream reads", 2, 0, 9001, 9001, 0},
        {"3-byte samples cut short", 3, 0, 5000, 6000, 2},
        {"empty range", 2, 1, 4, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes data(6, 0xEE);  // bytes in front of the data
        for (int i = 0; i < c.samples; ++i) {
            const std::uint64_t v = static_cast<std::uint64_t>(i * 7919 - 40000);
            c.order ? filebuf_test::PutLe(data, v, c.width) : filebuf_test::PutBe(data, v, c.width);
        }
        data.insert(data.end(), static_cast<std::size_t>(c.half), 0x55);
        const std::int32_t end = 6 + c.rangeSamples * c.width;
        for (const int chunk : {1, 5, 4096, 4097, 20000}) {
            SCOPED_TRACE(chunk);
            if (c.width == 2) {
                CReadOut bySample = ReadAll(*Reader<SL::INTEGER16>(data, 2, c.order, 6, end), 0);
                EXPECT_EQ(ReadAll(*Reader<SL::INTEGER16>(data, 2, c.order, 6, end), chunk),
                          bySample);
            } else {
                CReadOut bySample = ReadAll(*Reader<SL::INTEGER24>(data, 2, c.order, 6, end), 0);
                EXPECT_EQ(ReadAll(*Reader<SL::INTEGER24>(data, 2, c.order, 6, end), chunk),
                          bySample);
            }
        }
    }
}

// A data range that ends in part of a frame (a chunk declaring a sample or a
// byte more than its whole frames) is read as its whole frames, sample by
// sample and in chunks, and ends good: its stray bytes never begin a frame of
// their own, and no seek reaches one.
TEST(FileIter, DataEndingInPartOfAFrameReadsItsWholeFramesOnly) {
    struct Case {
        const char* name;
        SL::BitDepthCode code;
        int channels;
        int frames;
        int stray;  // bytes of the range behind its whole frames
    };
    const Case cases[] = {
        {"16-bit stereo, half a frame", SL::INTEGER16, 2, 5, 2},
        {"16-bit stereo, a sample and a byte", SL::INTEGER16, 2, 5, 3},
        {"24-bit stereo, half a frame", SL::INTEGER24, 2, 4, 3},
        {"16-bit three channels, two samples", SL::INTEGER16, 3, 3, 4},
        {"16-bit stereo, less than a frame", SL::INTEGER16, 2, 0, 2},
        {"16-bit mono, one byte", SL::INTEGER16, 1, 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int width = SL::BytesPerElement(c.code);
        Bytes data(6, 0xEE);  // bytes in front of the data
        std::vector<std::int32_t> expected;
        for (int i = 0; i < c.frames * c.channels; ++i) {
            expected.push_back(i * 1000 - 3000);
            filebuf_test::PutLe(data, static_cast<std::uint64_t>(expected.back()), width);
        }
        data.insert(data.end(), static_cast<std::size_t>(c.stray), 0x55);
        const auto end = static_cast<std::int32_t>(data.size());
        data.insert(data.end(), 8, 0x66);  // another chunk behind the range
        SL::DispatchSampleFormat(c.code, [&](auto format) {
            constexpr SL::BitDepthCode N = decltype(format)::value;
            for (const int chunk : {0, 1, 4, 4096}) {
                SCOPED_TRACE(chunk);
                const CReadOut read = ReadAll(*Reader<N>(data, c.channels, 1, 6, end), chunk);
                EXPECT_EQ(read.samples, expected);
                EXPECT_TRUE(read.good);
                EXPECT_EQ(read.position, c.frames);
            }
            const auto it = Reader<N>(data, c.channels, 1, 6, end);
            it->Seek(c.frames);
            EXPECT_FALSE(it->IsValid());
            if (c.frames > 0) {
                it->Seek(c.frames - 1);
                ASSERT_TRUE(it->IsValid());
                EXPECT_EQ(it->Get(), expected[expected.size() - c.channels]);
            }
        });
    }
}

// A stream buffer that takes `limit` bytes and then refuses.
class CLimitedBuffer : public std::streambuf {
public:
    explicit CLimitedBuffer(std::size_t limit) : m_limit(limit) {}
    Bytes bytes;

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        const std::streamsize taken =
            std::min<std::streamsize>(n, static_cast<std::streamsize>(m_limit - bytes.size()));
        bytes.insert(bytes.end(), s, s + taken);
        return taken;
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof()) || bytes.size() >= m_limit)
            return traits_type::eof();
        bytes.push_back(static_cast<unsigned char>(c));
        return c;
    }
    pos_type seekoff(off_type, std::ios::seekdir, std::ios::openmode) override { return 0; }
    pos_type seekpos(pos_type, std::ios::openmode) override { return 0; }

private:
    std::size_t m_limit;
};

// Writes in chunks put the bytes of writes sample by sample: up to the data
// end, and no further than a stream that fails, which shows as a failure.
TEST(FileIter, WritesInChunksMatchWritesSampleBySample) {
    std::vector<short> samples;
    for (int i = 0; i < 10000; ++i)
        samples.push_back(static_cast<short>(i * 7919));
    struct Case {
        const char* name;
        int order;
        std::int32_t dataEnd;
        std::size_t limit;  // bytes the stream takes
    };
    const Case cases[] = {
        {"all samples, big-endian", 0, SL::OPEN_DATA_END, 1 << 20},
        {"data end inside a chunk", 1, 2 * 5000 + 1, 1 << 20},
        {"the stream fails", 1, SL::OPEN_DATA_END, 9000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SL::CSampleAttribute attribute(SL::CBitDepth::INTEGER16, 44100.0, 1, 0, c.order);
        struct CWritten {
            Bytes bytes;
            bool good;
        };
        auto write = [&](int chunk) {
            CLimitedBuffer buffer(c.limit);
            const auto stream = boost::make_shared<std::ostream>(&buffer);
            SL::CFileOutputSampleIterator<SL::INTEGER16> it(attribute, stream,
                                                            SL::CDataRange{0, c.dataEnd}, {});
            std::size_t at = 0;
            while (it.IsValid() && at < samples.size()) {
                if (chunk == 0) {
                    it.Set(samples[at++]);
                    it.Next();
                } else {
                    const int n = std::min<int>(chunk, static_cast<int>(samples.size() - at));
                    const int taken = it.WriteSamples(samples.data() + at, n);
                    at += static_cast<std::size_t>(taken);
                    if (taken < n)
                        break;
                }
            }
            EXPECT_EQ(it.WriteSamples(samples.data(), 1), it.IsValid() ? 1 : 0);
            return CWritten{buffer.bytes, it.IsGood()};
        };
        const CWritten bySample = write(0);
        for (const int chunk : {3, 4096, 20000}) {
            SCOPED_TRACE(chunk);
            const CWritten inChunks = write(chunk);
            EXPECT_EQ(inChunks.bytes, bySample.bytes);
            EXPECT_EQ(inChunks.good, bySample.good);
        }
    }
}

}  // namespace
