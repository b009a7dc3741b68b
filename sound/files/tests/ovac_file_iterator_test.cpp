// Sample iterators over compressed first-generation card files.
#include "sound/files/OvacFileIterator.h"

#include <gtest/gtest.h>

#include <boost/function.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ios>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "sound/files/OvacCodec.h"

namespace {

using Bytes = std::vector<unsigned char>;
using OutStreams = std::vector<boost::shared_ptr<std::ostream>>;
using InStreams = std::vector<boost::shared_ptr<std::istream>>;
using Iterator = SL::COvacFileOutputSampleIterator;

// Largest 32-bit value, used as the upper bound of a stream's byte range, so that no offset these
// tests reach can pass it.
constexpr std::int32_t kNoLimit = 2147483647;

// The frame count is only what the caller declares. Several input tests make it larger or smaller
// than what the bytes hold, to see which of the two ends the read.
SL::CSampleAttribute Attribute(int channels, int frames) {
    return SL::CSampleAttribute(SL::CBitDepth::INTEGER16, 44100.0, channels, frames, 1);
}

// Frames of a few channels: channel c of frame f.
std::vector<std::vector<short>> Signal(int channels, int frames) {
    // Each channel has its own frequency and phase, so swapped or mixed channels show up as wrong
    // samples. The peak of 20000 stays inside the range of a short.
    std::vector<std::vector<short>> s(channels, std::vector<short>(frames));
    for (int c = 0; c < channels; ++c)
        for (int f = 0; f < frames; ++f)
            s[c][f] = static_cast<short>(std::lround(20000.0 * std::sin(0.05 * f * (c + 1) + c)));
    return s;
}

// The cast is unchecked, so pass only streams made by NewOut. The tests that build a std::ostream
// over their own buffer must not come here.
Bytes BytesOf(const boost::shared_ptr<std::ostream>& s) {
    const std::string str = static_cast<std::stringstream&>(*s).str();
    return Bytes(str.begin(), str.end());
}

boost::shared_ptr<std::ostream> NewOut() {
    return boost::shared_ptr<std::ostream>(new std::stringstream);
}
boost::shared_ptr<std::istream> NewIn(const Bytes& b) {
    return boost::shared_ptr<std::istream>(new std::istringstream(std::string(b.begin(), b.end())));
}

// Finish leaves a partial block to its callback, and the Flush here is what writes it. The pointer
// is captured as it is, so a counter passed in must outlive the iterator that holds the callback.
Iterator::FinishCallback FlushCallback(int* calls = nullptr) {
    return [calls](Iterator& it, const GT::CRange<std::int32_t>&) {
        if (calls)
            ++*calls;
        return it.Flush();
    };
}

// Writes the signal frame by frame, channel 0 first.
void WriteAll(Iterator& it, const std::vector<std::vector<short>>& s) {
    for (std::size_t f = 0; f < s[0].size(); ++f) {
        for (const auto& channel : s) {
            // A failed ASSERT returns from this helper only. The calling test goes on and fails
            // again at its own checks.
            ASSERT_TRUE(it.IsValid());
            it.Set(channel[f]);
            it.Next();
        }
    }
}

// What the codec alone makes of one channel: its coded blocks (the last one
// completed with zeros) and the reconstruction of every sample of them.
struct Reference {
    Bytes bytes;
    std::vector<int> decoded;
};

// Gives the expected values for both directions: bytes for the writers and decoded for the
// readers. Since the codec loses precision, readers are compared with decoded, not with the
// original signal. 40 samples at R = 8 give 3 blocks, so 48 bytes and 48 decoded samples.
Reference Encode(const std::vector<short>& channel, int R) {
    Reference ref;
    SL::Private::compressor enc;
    int carry = 0;
    for (std::size_t start = 0; start < channel.size(); start += 16) {
        // Zeroed anew for each block, so the samples missing from the last one are zeros and not
        // leftovers of the block before.
        std::int16_t block[16] = {};
        for (std::size_t i = 0; i < 16 && start + i < channel.size(); ++i)
            block[i] = channel[start + i];
        unsigned char out[16];
        // The returned value goes into the next call, so blocks must be encoded in order and each
        // channel needs its own carry and compressor.
        carry = enc.EncodeBlock(block, out, carry, R);
        // A block of 16 samples takes 2 * R bytes: 8 at R = 4 and 16 at R = 8, which is the most
        // that out can hold.
        ref.bytes.insert(ref.bytes.end(), out, out + 2 * R);
        // Reconstruction belongs to the block just encoded, so it has to be copied before the next
        // EncodeBlock.
        ref.decoded.insert(ref.decoded.end(), enc.Reconstruction().begin(),
                           enc.Reconstruction().end());
    }
    return ref;
}

TEST(OvacFileOutputTest, FortyMonoFramesMakeThreeBlocks) {
    const auto s = Signal(1, 40);
    OutStreams out = {NewOut()};
    Iterator it(8, Attribute(1, 40), {1}, out, {0, kNoLimit}, FlushCallback());
    WriteAll(it, s);
    // 40 frames are two whole blocks of 16 bytes and 8 samples over. Only the whole blocks have
    // reached the stream so far.
    EXPECT_EQ(BytesOf(out[0]).size(), 32u);  // the partial block waits
    ASSERT_TRUE(it.Finish());
    EXPECT_EQ(BytesOf(out[0]), Encode(s[0], 8).bytes);
    EXPECT_EQ(BytesOf(out[0]).size(), 48u);
}

TEST(OvacFileOutputTest, PartialBlockIsWrittenOnceForEveryStream) {
    const auto s = Signal(2, 40);
    OutStreams out = {NewOut(), NewOut()};
    int calls = 0;
    std::vector<GT::CRange<std::int32_t>> ranges;
    // The callback runs once for each stream, but its Flush acts on the whole iterator. The ranges
    // are recorded before flushing, so they show what each stream held when its turn came.
    Iterator it(8, Attribute(2, 40), {1, 1}, out, {0, kNoLimit},
                [&](Iterator& i, const GT::CRange<std::int32_t>& r) {
                    ++calls;
                    ranges.push_back(r);
                    return i.Flush();
                });
    WriteAll(it, s);
    ASSERT_TRUE(it.Finish());
    EXPECT_EQ(calls, 2);
    // The first callback sees two blocks, 32 bytes. Its Flush completes the partial block of both
    // streams, so the second callback already finds 48 bytes, and its own Flush must add nothing.
    EXPECT_EQ(ranges[0], (GT::CRange<std::int32_t>{0, 32}));
    EXPECT_EQ(ranges[1], (GT::CRange<std::int32_t>{0, 48}));
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(BytesOf(out[c]), Encode(s[c], 8).bytes) << "channel " << c;
    // A further Flush after Finish must succeed without writing the completed block again.
    ASSERT_TRUE(it.Flush());
    EXPECT_EQ(BytesOf(out[1]).size(), 48u);
}

TEST(OvacFileOutputTest, WholeBlocksLeaveNothingToFlush) {
    const auto s = Signal(2, 32);
    OutStreams out = {NewOut(), NewOut()};
    Iterator it(4, Attribute(2, 32), {1, 1}, out, {0, kNoLimit}, FlushCallback());
    WriteAll(it, s);
    // 32 frames fill exactly two blocks of 8 bytes at R = 4. Neither Flush nor Finish may append a
    // block of zeros, so each stream stays at 16 bytes.
    EXPECT_TRUE(it.Flush());
    EXPECT_TRUE(it.Finish());
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(BytesOf(out[c]).size(), 16u);
        EXPECT_EQ(BytesOf(out[c]), Encode(s[c], 4).bytes);
    }
}

TEST(OvacFileOutputTest, FinishWithoutCallback) {
    OutStreams out = {NewOut()};
    Iterator it(8, Attribute(1, 40), {1}, out, {0, kNoLimit}, Iterator::FinishCallback());
    WriteAll(it, Signal(1, 40));
    // Calling an empty boost::function throws bad_function_call. Finish lets it through, and the 8
    // pending samples stay unwritten.
    EXPECT_THROW(it.Finish(), boost::bad_function_call);
    EXPECT_EQ(BytesOf(out[0]).size(), 32u);

    // With no streams there is nothing to call the callback for, so the same empty callback does
    // no harm and Finish succeeds.
    Iterator none(8, Attribute(1, 0), {}, {}, {0, kNoLimit}, Iterator::FinishCallback());
    EXPECT_TRUE(none.Finish());
    EXPECT_FALSE(none.IsValid());  // no stream to hold the channel
}

// A device that accepts a number of bytes and then fails; its flush fails
// when asked to.
class CFailingBuffer : public std::streambuf {
public:
    CFailingBuffer(std::size_t room, bool failSync) : m_room(room), m_failSync(failSync) {}
    std::string data;

protected:
    // The class sets no put area, so each character written arrives here and the room is counted
    // to the byte. A write that is too long still leaves its first bytes in data. An eof argument
    // carries no character and counts as success.
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        if (data.size() >= m_room)
            return traits_type::eof();
        data.push_back(traits_type::to_char_type(c));
        return c;
    }
    // A result of -1 makes std::ostream::flush set badbit, which is how the failure reaches the
    // iterator.
    int sync() override { return m_failSync ? -1 : 0; }
    // Positioning at the start is all the writer asks of its device.
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
        return off == 0 && dir == std::ios_base::beg ? pos_type(off_type(0))
                                                     : pos_type(off_type(-1));
    }
    // Absolute positioning goes through seekoff, so both ways of seeking to the start succeed and
    // other targets fail alike.
    pos_type seekpos(pos_type pos, std::ios_base::openmode mode) override {
        return seekoff(off_type(pos), std::ios_base::beg, mode);
    }

private:
    std::size_t m_room;
    bool m_failSync;
};

TEST(OvacFileOutputTest, FailedWriteInvalidatesTheIterator) {
    // The std::ostream does not own its buffer. Declared first, the buffer is destroyed last and
    // outlives both the stream and the iterator.
    CFailingBuffer full(20, false);
    OutStreams out = {boost::shared_ptr<std::ostream>(new std::ostream(&full))};
    Iterator it(8, Attribute(1, 64), {1}, out, {0, kNoLimit}, FlushCallback());
    const auto s = Signal(1, 64);
    int written = 0;
    for (int f = 0; f < 64 && it.IsValid(); ++f, ++written) {
        it.Set(s[0][f]);
        it.Next();
    }
    // The first block takes 16 of the 20 bytes. The second is written by the Next after sample 32,
    // runs out of room after 4 more bytes and ends the loop there, with that sample counted.
    EXPECT_EQ(written, 32);  // the second block did not fit
    EXPECT_FALSE(it.IsGood());
    EXPECT_FALSE(it.Flush());
    EXPECT_FALSE(it.Finish());
}

TEST(OvacFileOutputTest, FlushReportsAFailingDeviceEvenWithNothingPending) {
    CFailingBuffer device(1000, true);
    OutStreams out = {boost::shared_ptr<std::ostream>(new std::ostream(&device))};
    Iterator it(8, Attribute(1, 16), {1}, out, {0, kNoLimit}, FlushCallback());
    WriteAll(it, Signal(1, 16));
    // The 16 frames went out as one whole block, so no samples are pending. Flush must still flush
    // the stream itself, where sync fails.
    EXPECT_FALSE(it.Flush());
    EXPECT_FALSE(it.IsGood());
}

TEST(OvacFileOutputTest, LimitEndsTheStream) {
    OutStreams out = {NewOut()};
    Iterator it(8, Attribute(1, 64), {1}, out, {0, 32}, FlushCallback());
    int written = 0;
    // The bound of 100 keeps the test from hanging if the limit does not end the stream.
    while (it.IsValid() && written < 100) {
        it.Set(1);
        it.Next();
        ++written;
    }
    // Two blocks bring the offset to 32, which is not yet past the limit, so a third is accepted
    // and brings it to 48. Reaching the limit is a normal end, so the iterator stays good.
    EXPECT_EQ(written, 48);  // the third block takes the offset past 32
    EXPECT_TRUE(it.IsGood());
}

// Samples come interleaved by channel, so channel c of frame f is at f * channels + c. The cap
// ends the loop for an iterator that never becomes invalid; the longest stream here has 4800
// samples.
std::vector<short> ReadAll(SL::COvacFileInputSampleIterator& it, std::size_t cap = 100000) {
    std::vector<short> v;
    while (it.IsValid() && v.size() < cap) {
        v.push_back(it.Get());
        it.Next();
    }
    return v;
}

TEST(OvacFileInputTest, DeliversTheDeclaredFrames) {
    const auto s = Signal(1, 40);
    const Reference ref = Encode(s[0], 8);
    ASSERT_EQ(ref.bytes.size(), 48u);
    {
        // Declaring 48 frames also delivers the 8 samples decoded from the zeros that completed
        // the last block. Declaring 40 below stops inside that block and hides them.
        SL::COvacFileInputSampleIterator it(8, Attribute(1, 48), {1}, {NewIn(ref.bytes)}, 0);
        const auto got = ReadAll(it);
        ASSERT_EQ(got.size(), 48u);
        for (int i = 0; i < 48; ++i)
            EXPECT_EQ(got[i], ref.decoded[i]) << i;
        EXPECT_TRUE(it.IsGood());
    }
    {
        SL::COvacFileInputSampleIterator it(8, Attribute(1, 40), {1}, {NewIn(ref.bytes)}, 0);
        EXPECT_EQ(ReadAll(it).size(), 40u);
    }
}

TEST(OvacFileInputTest, TwoChannelsAlternateAndReportTheirFrame) {
    const auto s = Signal(2, 40);
    const Reference left = Encode(s[0], 4), right = Encode(s[1], 4);
    SL::COvacFileInputSampleIterator it(4, Attribute(2, 40), {1, 1},
                                        {NewIn(left.bytes), NewIn(right.bytes)}, 0);
    for (int f = 0; f < 40; ++f) {
        for (int c = 0; c < 2; ++c) {
            ASSERT_TRUE(it.IsValid());
            // The position counts frames, not samples: it stays the same for both channels of a
            // frame, and the argument is an offset in frames.
            EXPECT_EQ(it.GetPosition(), f);
            EXPECT_EQ(it.GetPosition(3), f + 3);
            EXPECT_EQ(it.Get(), (c == 0 ? left : right).decoded[f])
                << "frame " << f << " channel " << c;
            it.Next();
        }
    }
    EXPECT_FALSE(it.IsValid());
}

TEST(OvacFileInputTest, ShortSecondFileIsCompletedWithZerosAndEndsTheStream) {
    const auto s = Signal(2, 48);
    const Reference left = Encode(s[0], 8), right = Encode(s[1], 8);
    const Bytes shortRight(right.bytes.begin(),
                           right.bytes.begin() + 40);  // half of the third block

    // What the third block of the short file decodes to: its 8 bytes, then zeros.
    Bytes third(right.bytes.begin() + 32, right.bytes.begin() + 40);
    third.resize(16, 0);
    std::int16_t expectedThird[16];
    SL::Private::expander dec;
    // A fresh expander can start at the third block because it is given the last decoded sample of
    // the block before, number 31.
    dec.DecodeBlock(third.data(), expectedThird, right.decoded[31], 8);

    // The frame count claims more than either file holds.
    SL::COvacFileInputSampleIterator it(8, Attribute(2, 64), {1, 1},
                                        {NewIn(left.bytes), NewIn(shortRight)}, 0);
    const auto got = ReadAll(it);
    // The third block counts although one file holds only half of it. For the fourth neither file
    // has bytes left, so the stream ends at 3 * 16 * 2 samples, short of the 64 declared frames.
    ASSERT_EQ(got.size(), 96u);  // three blocks of both channels, then the end
    for (int f = 0; f < 48; ++f) {
        EXPECT_EQ(got[2 * f], left.decoded[f]) << f;
        EXPECT_EQ(got[2 * f + 1], f < 32 ? right.decoded[f] : expectedThird[f - 32]) << f;
    }
    EXPECT_TRUE(it.IsGood());  // an end, not a failure
}

TEST(OvacFileInputTest, FileEndingOnABlockBoundaryNeverRepeatsTheLastBlock) {
    const auto s = Signal(1, 32);
    const Reference ref = Encode(s[0], 8);
    SL::COvacFileInputSampleIterator it(8, Attribute(1, 48), {1}, {NewIn(ref.bytes)}, 0);
    // The file holds two blocks but three are declared. A read that gets no bytes must end the
    // stream instead of decoding the old buffer again.
    EXPECT_EQ(ReadAll(it).size(), 32u);
    SL::COvacFileInputSampleIterator empty(8, Attribute(1, 48), {1}, {NewIn({})}, 0);
    EXPECT_FALSE(empty.IsValid());
}

// A device that gives its first bytes and then fails, as a card pulled out
// in the middle of a file does.
class CFailingDevice : public std::streambuf {
public:
    CFailingDevice(const Bytes& bytes, std::size_t good) : m_bytes(bytes.begin(), bytes.end()) {
        // Only the first good bytes are readable, so good must not exceed the size of bytes. The
        // pointers refer to m_bytes, which must not be resized afterwards.
        setg(m_bytes.data(), m_bytes.data(), m_bytes.data() + good);
    }

protected:
    // std::istream catches the exception while reading and sets badbit, unless its exception mask
    // asks for a rethrow. That sets a failure apart from a plain end of file, which sets eofbit.
    int_type underflow() override { throw std::ios_base::failure("the device failed"); }

private:
    std::vector<char> m_bytes;
};

// A failing device ends the stream as a failure, never as an end of the
// file: what is delivered before it is the start of the file, never past
// the block that the failure cuts. (Bytes read ahead of the failure may be
// lost with it.) A file that merely ends is no failure (above).
TEST(OvacFileInputTest, AFailingDeviceEndsTheStreamAtTheBlockItCuts) {
    const auto s = Signal(1, 16 * 300);
    const Reference ref = Encode(s[0], 8);
    // The failure comes inside the third block, exactly after the third, and far into the file
    // after 280 blocks.
    for (const std::size_t good : {std::size_t{40}, std::size_t{48}, std::size_t{16 * 280}}) {
        SCOPED_TRACE(good);
        CFailingDevice device(ref.bytes, good);
        const auto in = boost::make_shared<std::istream>(&device);
        SL::COvacFileInputSampleIterator it(8, Attribute(1, 16 * 300), {1}, {in}, 0);
        const auto got = ReadAll(it);
        // At R = 8 a block has 16 bytes and 16 samples, so whole blocks in bytes equal samples: 40
        // good bytes allow at most 32. It is an upper bound because bytes read ahead may be lost.
        ASSERT_LE(got.size(), good / 16 * 16);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), ref.decoded.begin()));
        EXPECT_FALSE(it.IsGood());
    }
}

// Reads in chunks give the samples, the end and the frame reached that
// reading sample by sample gives: inside a block and across blocks, at a
// file that ends early, after a seek.
TEST(OvacFileInputTest, ReadsInChunksMatchReadsSampleBySample) {
    const auto s = Signal(2, 100);
    const Reference left = Encode(s[0], 4), right = Encode(s[1], 4);
    // Three blocks of 8 bytes and 5 bytes of the fourth, while the left file holds all 7 blocks.
    const Bytes shortRight(right.bytes.begin(), right.bytes.begin() + 3 * 8 + 5);
    struct Case {
        const char* name;
        int frames;
        Bytes rightBytes;
        int seek;  // -1: none
    };
    const Case cases[] = {
        {"declared frames end inside a block", 37, right.bytes, -1},
        {"the right file ends early", 100, shortRight, -1},
        {"after a seek into a block", 90, right.bytes, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A chunk of 0 skips ReadSamples and gives the reference read. The single sample after
        // each chunk checks that both ways of reading share one position.
        auto read = [&](int chunk) {
            SL::COvacFileInputSampleIterator it(4, Attribute(2, c.frames), {1, 1},
                                                {NewIn(left.bytes), NewIn(c.rightBytes)}, 0);
            if (c.seek >= 0)
                it.Seek(c.seek);
            std::vector<short> got;
            std::vector<short> buffer(static_cast<std::size_t>(std::max(chunk, 1)));
            // Chunks through ReadSamples, each followed by one sample through Get and Next.
            while (it.IsValid()) {
                if (chunk > 0) {
                    const int n = it.ReadSamples(buffer.data(), chunk);
                    got.insert(got.end(), buffer.begin(), buffer.begin() + n);
                    // ReadSamples may reach the end and return fewer samples than asked. Get must
                    // not be called then, or a sample that does not exist would be added.
                    if (!it.IsValid())
                        break;
                }
                got.push_back(it.Get());
                it.Next();
            }
            // The final position and state are appended to the samples, so one vector comparison
            // covers them too.
            got.push_back(static_cast<short>(it.GetPosition()));
            got.push_back(static_cast<short>(it.IsGood()));
            return got;
        };
        const std::vector<short> bySample = read(0);
        // One block of both channels is 32 samples, so the sizes stay inside a block, match it,
        // pass it by one, and exceed the whole stream of at most 200 samples.
        for (const int chunk : {1, 5, 32, 33, 1000}) {
            SCOPED_TRACE(chunk);
            EXPECT_EQ(read(chunk), bySample);
        }
    }
}

TEST(OvacFileInputTest, StreamsOfSeveralChannelsRoundTrip) {
    for (int R = 4; R <= 8; ++R) {
        // Stream 0 holds channels 0 and 1, stream 1 channel 2.
        const auto s = Signal(3, 70);
        OutStreams out = {NewOut(), NewOut()};
        Iterator w(R, Attribute(3, 70), {2, 1}, out, {0, kNoLimit}, FlushCallback());
        WriteAll(w, s);
        ASSERT_TRUE(w.Finish());
        const Bytes b0 = BytesOf(out[0]), b1 = BytesOf(out[1]);
        // 70 frames need 5 blocks per channel, the last with 6 samples and 10 zeros. At R = 8
        // stream 0 holds 160 bytes and stream 1 holds 80.
        ASSERT_EQ(b0.size(), 5u * 2 * 2 * R);
        ASSERT_EQ(b1.size(), 5u * 2 * R);

        std::vector<Reference> refs;
        for (int c = 0; c < 3; ++c)
            refs.push_back(Encode(s[c], R));
        // Stream 0 interleaves the blocks of its two channels.
        for (int blk = 0; blk < 5; ++blk) {
            // One round of stream 0 takes 4 * R bytes, channel 0 before channel 1. At R = 8, round
            // 1 has channel 0 in bytes 32 to 47 and channel 1 in 48 to 63.
            const Bytes first(b0.begin() + blk * 4 * R, b0.begin() + blk * 4 * R + 2 * R);
            const Bytes second(b0.begin() + blk * 4 * R + 2 * R, b0.begin() + (blk + 1) * 4 * R);
            EXPECT_EQ(first, Bytes(refs[0].bytes.begin() + blk * 2 * R,
                                   refs[0].bytes.begin() + (blk + 1) * 2 * R));
            EXPECT_EQ(second, Bytes(refs[1].bytes.begin() + blk * 2 * R,
                                    refs[1].bytes.begin() + (blk + 1) * 2 * R));
        }
        EXPECT_EQ(b1, refs[2].bytes);

        SL::COvacFileInputSampleIterator r(R, Attribute(3, 70), {2, 1}, {NewIn(b0), NewIn(b1)}, 0);
        const auto got = ReadAll(r);
        // 70 frames of 3 channels. The zeros that complete the last blocks are in the files but
        // not among the samples, as the declared count stops before them.
        ASSERT_EQ(got.size(), 210u);
        for (int f = 0; f < 70; ++f)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(got[3 * f + c], refs[c].decoded[f]) << "R " << R << " frame " << f;
    }
}

TEST(OvacFileInputTest, StartOffsetSkipsLeadingBytes) {
    const auto s = Signal(1, 20);
    const Reference ref = Encode(s[0], 8);
    Bytes withLead = ref.bytes;
    // The lead is not a whole number of blocks, so a reader that started at 0 would decode from
    // the wrong bytes throughout.
    withLead.insert(withLead.begin(), 10, 0xEE);
    SL::COvacFileInputSampleIterator it(8, Attribute(1, 20), {1}, {NewIn(withLead)}, 10);
    const auto got = ReadAll(it);
    ASSERT_EQ(got.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(got[i], ref.decoded[i]);

    OutStreams out = {NewOut()};
    // Setting the string leaves the put position at 0, so the writer itself has to move to the
    // start of its range, 10, before the first block.
    static_cast<std::stringstream&>(*out[0]).str(std::string(10, 'x'));
    Iterator w(8, Attribute(1, 20), {1}, out, {10, kNoLimit}, FlushCallback());
    WriteAll(w, s);
    ASSERT_TRUE(w.Finish());
    const Bytes written = BytesOf(out[0]);
    EXPECT_EQ(Bytes(written.begin() + 10, written.end()), ref.bytes);
}

TEST(OvacFileInputTest, SeekGivesTheSamplesOfASequentialRead) {
    const auto s = Signal(2, 100);
    const Reference left = Encode(s[0], 8), right = Encode(s[1], 8);
    const InStreams in = {NewIn(left.bytes), NewIn(right.bytes)};
    SL::COvacFileInputSampleIterator it(8, Attribute(2, 100), {1, 1}, in, 0);
    const auto all = ReadAll(it);
    ASSERT_EQ(all.size(), 200u);
    // Out of order on purpose: inside a block (37 is sample 5 of block 2), the very start, block
    // boundaries (16, 64) and the last frame. Decoding a block needs the last sample of the one
    // before, so a seek has to restore that as well.
    for (int frame : {37, 0, 16, 99, 64}) {
        it.Seek(frame);
        ASSERT_TRUE(it.IsValid()) << frame;
        EXPECT_EQ(it.GetPosition(), frame);
        // Reads to the end, so the next Seek also has to revive an iterator that has ended.
        const auto rest = ReadAll(it);
        EXPECT_EQ(rest, std::vector<short>(all.begin() + 2 * frame, all.end())) << frame;
    }
    // The frame count itself is one past the last frame and gives an ended stream. A negative
    // frame is taken as 0, so the whole signal follows.
    it.Seek(100);
    EXPECT_FALSE(it.IsValid());
    it.Seek(-5);
    EXPECT_EQ(ReadAll(it), all);
}

TEST(OvacFileIteratorTest, UnusableLayoutsAreInvalid) {
    struct Case {
        int R;
        int channels;
        std::vector<int> counts;
        std::size_t streams;
    };
    // The last case adds up to the 2 channels and has a count for both streams, so only the sign
    // of -1 can reject it.
    const Case cases[] = {
        {3, 1, {1}, 1},                      // R the codec does not have
        {9, 1, {1}, 1},     {8, 2, {1}, 1},  // counts do not add up to the channels
        {8, 1, {1, 1}, 2},  {8, 1, {1}, 2},  // a stream without a count
        {8, 0, {}, 0},                       // no channels
        {8, 2, {3, -1}, 2},                  // negative count
    };
    for (const Case& c : cases) {
        OutStreams out;
        InStreams in;
        for (std::size_t i = 0; i < c.streams; ++i) {
            out.push_back(NewOut());
            // 64 bytes are more than 16 frames need for one channel, so a lack of data cannot be
            // what makes the reader invalid.
            in.push_back(NewIn(Bytes(64, 0x5A)));
        }
        Iterator w(c.R, Attribute(c.channels, 16), c.counts, out, {0, kNoLimit}, FlushCallback());
        EXPECT_FALSE(w.IsValid());
        // Calls on an invalid iterator must be harmless: Set and Next have no effect to check, Get
        // gives 0, and Seek must not crash.
        w.Set(5);
        w.Next();
        SL::COvacFileInputSampleIterator r(c.R, Attribute(c.channels, 16), c.counts, in, 0);
        EXPECT_FALSE(r.IsValid());
        EXPECT_EQ(r.Get(), 0);
        r.Next();
        r.Seek(3);
    }
}

}  // namespace
