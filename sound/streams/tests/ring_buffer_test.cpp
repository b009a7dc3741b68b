// The ring sample buffer: its worked example, a model check against a deque,
// factory refusals, selections, and a two-thread run that checks order and
// that no frame is ever seen half written.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "sound/streams/RingBuffer.h"
#include "sound/streams/SampleTransformer.h"
#include "sound/streams/tests/ring_support.h"

namespace {

using SL::BitDepthCode;
using SL::CRingSampleBuffer;

// Turns an address in the ring into a byte offset from the start of its storage, so expectations
// can be plain numbers that do not depend on where the storage was allocated.
template <BitDepthCode N>
int Offset(CRingSampleBuffer<N>& ring, unsigned char* p) {
    return static_cast<int>(p - ring.GetStorageBegin());
}

// Gives the byte offset of the sample a cursor stands on, read through its locator. That can be
// ahead of the position the ring has published, which moves by whole frames.
template <BitDepthCode N>
int CursorOffset(CRingSampleBuffer<N>& ring, const SL::CSampleBufferCursor<N>& c) {
    return Offset(ring, c.GetLocator()->GetCurrent());
}

TEST(RingBuffer, NewRingIsEmptyWithFullCapacityWritable) {
    CRingSampleBuffer<SL::INTEGER16> ring(2, 5, 1);
    EXPECT_FALSE(ring.HasData());
    EXPECT_TRUE(ring.HasFreeSpace());
    EXPECT_EQ(ring.GetReadableFrames(), 0);
    EXPECT_EQ(ring.GetWritableFrames(), 5);
    // The storage holds one frame more than the capacity: 2 channels * 2 bytes * 6 frames = 24.
    // With the spare frame, equal read and write positions mean empty, while a full ring has its
    // write position one frame before the read position.
    EXPECT_EQ(ring.GetStorageSize(), 2 * 2 * 6);
    EXPECT_FALSE(ring.HasDirectAccess());
    EXPECT_EQ(ring.GetData(), nullptr);
    EXPECT_EQ(ring.GetFrameData(0), nullptr);
    // The attribute reports the capacity as its frame count, even while nothing is readable.
    EXPECT_EQ(ring.GetAttribute().GetFrames(), 5);
    EXPECT_EQ(ring.GetAttribute().GetChannels(), 2);
}

// Stereo 16-bit, capacity 3: frame size 4, storage 16 bytes.
TEST(RingBuffer, WorkedExample) {
    CRingSampleBuffer<SL::INTEGER16> ring(2, 3, 1);
    SL::CSampleTransformer<SL::INTEGER16> transformer;
    ASSERT_EQ(ring.GetStorageSize(), 16);
    // The end for writing is one frame before the read position, going round: 0 - 4 + 16 = 12.
    EXPECT_EQ(CursorOffset(ring, ring.EndOutput()), 12);

    std::vector<short> samples;
    // Twenty samples are more than the six that fit, so the copy has to stop because the ring is
    // full. The source index of 6 afterwards shows that no sample was taken from the source
    // without being stored.
    for (short v = 1; v <= 20; ++v)
        samples.push_back(v);
    ringtest::CVectorSource<SL::INTEGER16> source(samples, 2);

    transformer.CopyIteratorToBuffer(source, ring, SL::ISampleTransformer::NO_END_ACTION);
    EXPECT_EQ(Offset(ring, ring.GetWritePosition()), 12);
    EXPECT_EQ(ring.GetReadableFrames(), 3);
    EXPECT_EQ(ring.GetWritableFrames(), 0);
    EXPECT_FALSE(ring.HasFreeSpace());
    EXPECT_EQ(source.GetIndex(), 6u);

    // This one reader is kept for the rest of the test; the ring's read position follows it each
    // time it steps over the last sample of a frame.
    auto reader = ring.BeginInput();
    EXPECT_EQ(*reader, 1);
    ++reader;
    EXPECT_EQ(Offset(ring, ring.GetReadPosition()), 0) << "half a frame read hands nothing back";
    EXPECT_EQ(*reader, 2);
    ++reader;
    EXPECT_EQ(Offset(ring, ring.GetReadPosition()), 4);
    EXPECT_EQ(ring.GetWritableFrames(), 1);

    // The next copy writes bytes 12 to 15; its last step is 2 - 16 = -14.
    auto out = ring.BeginOutput();
    // The end is taken once, from the read position at this moment: 4 - 4 = 0. The cursor starts
    // at 12, so exactly one frame lies between them, and it steps from 12 to 14 and then to 0.
    const auto end = ring.EndOutput();
    EXPECT_EQ(CursorOffset(ring, out), 12);
    EXPECT_EQ(CursorOffset(ring, end), 0);
    int written = 0;
    while (out != end) {
        *out = static_cast<short>(100 + written++);
        ++out;
    }
    EXPECT_EQ(written, 2);
    EXPECT_EQ(Offset(ring, ring.GetWritePosition()), 0);
    EXPECT_EQ(ring.GetReadableFrames(), 3);
    EXPECT_EQ(ring.GetWritableFrames(), 0);

    std::vector<short> rest;
    // Testing before each sample works in the middle of a frame too, because a half-read frame
    // still counts as readable. The reader passes offsets 4, 8 and 12 and wraps to 0, so the frame
    // written last comes out last.
    while (ring.HasData()) {
        rest.push_back(*reader);
        ++reader;
    }
    EXPECT_EQ(rest, (std::vector<short>{3, 4, 5, 6, 100, 101}));
    EXPECT_EQ(Offset(ring, ring.GetReadPosition()), 0);
}

TEST(RingBuffer, WrapStepIsWidthMinusStorageSize) {
    struct Case {
        int width, channels, capacity;
    };
    // The storage sizes are 2, 16, 72 and 24 bytes, so the expected wrap steps are -1, -14, -69
    // and -16.
    const Case cases[] = {{1, 1, 1}, {2, 2, 3}, {3, 3, 7}, {8, 1, 2}};
    for (const Case& c : cases) {
        // Starting from null makes it visible that the step stored a new position.
        SL::RingPosition target{nullptr};
        std::vector<unsigned char> storage(
            static_cast<std::size_t>(c.width * c.channels * (c.capacity + 1)));
        SL::CRingGeometry g;
        g.target = &target;
        g.begin = storage.data();
        g.end = storage.data() + storage.size();
        g.frameSize = c.width * c.channels;
        g.storageSize = static_cast<int>(storage.size());
        // Places the incrementer on the last sample of the storage, so a single step both wraps
        // and completes a frame. That is why check expects the negative step and also the storage
        // start in target.
        g.runningOffset = g.storageSize - c.width;
        auto check = [&](auto& incrementer) {
            EXPECT_EQ(incrementer.Step(), c.width - g.storageSize) << "width " << c.width;
            EXPECT_EQ(target.load(), storage.data());
        };
        // The sample width is a template argument, so the width known at run time has to be mapped
        // to a type here. A new width in the table needs its own branch, or its case would check
        // nothing.
        switch (c.width) {
            case 1: {
                SL::CLinearRingSampleIncrementer<1> i(g);
                check(i);
                break;
            }
            case 2: {
                SL::CLinearRingSampleIncrementer<2> i(g);
                check(i);
                break;
            }
            case 3: {
                SL::CLinearRingSampleIncrementer<3> i(g);
                check(i);
                break;
            }
            case 8: {
                SL::CLinearRingSampleIncrementer<8> i(g);
                check(i);
                break;
            }
        }
    }
}

TEST(RingBuffer, PartialFrameIsNotReadableUntilItsLastSample) {
    CRingSampleBuffer<SL::INTEGER24> ring(3, 4, 1);
    // The values are both ends of the symmetric 24-bit range and -1, so reading them back also
    // shows that the sign survives storage in three bytes.
    auto out = ring.BeginOutput();
    *out = -8388607;
    ++out;
    *out = 8388607;
    ++out;
    EXPECT_EQ(ring.GetReadableFrames(), 0);
    EXPECT_FALSE(ring.HasData());
    *out = -1;
    // With 3 channels this third step completes the frame, and only now does the readable count go
    // from 0 to 1.
    ++out;
    EXPECT_EQ(ring.GetReadableFrames(), 1);
    auto in = ring.BeginInput();
    EXPECT_EQ(*in, -8388607);
    ++in;
    EXPECT_EQ(*in, 8388607);
    ++in;
    EXPECT_EQ(*in, -1);
}

TEST(RingBuffer, PositionsBeyondTheFillClampToTheEnds) {
    CRingSampleBuffer<SL::INTEGER16> ring(2, 3, 1);
    // Four samples are two frames of 4 bytes, so the write position is 8, the read position stays
    // 0, and one frame of the capacity of 3 is left to write.
    auto out = ring.BeginOutput();
    for (int i = 0; i < 4; ++i, ++out)
        *out = static_cast<short>(i);  // two frames
    EXPECT_EQ(Offset(ring, ring.GetInputPosition(0)), 0);
    EXPECT_EQ(Offset(ring, ring.GetInputPosition(2)), 8);
    EXPECT_EQ(Offset(ring, ring.GetInputPosition(3)), 8)
        << "beyond the readable frames: the write position";
    // One frame past the write position is 8 + 4 = 12, which is already the end for writing, so
    // asking for two frames gives the same place.
    EXPECT_EQ(Offset(ring, ring.GetOutputPosition(1)), 12);
    EXPECT_EQ(Offset(ring, ring.GetOutputPosition(2)), 12)
        << "beyond the writable frames: one frame before read";
    EXPECT_EQ(CursorOffset(ring, ring.InputAt(1)), 4);
    EXPECT_EQ(CursorOffset(ring, ring.EndInput()), 8);
}

TEST(RingBuffer, PeakLevelsConsumeEveryReadableFrame) {
    CRingSampleBuffer<SL::INTEGER16> ring(2, 8, 1);
    auto out = ring.BeginOutput();
    const short values[] = {5, -7, -300, 2, 11, 40};
    for (short v : values) {
        *out = v;
        ++out;
    }
    // The samples alternate between channels: 5, -300 and 11 give a peak of 300 on the first, -7,
    // 2 and 40 give 40 on the second. Measuring moves the read position, so these frames are gone
    // for a later reader.
    const std::vector<double> peaks = ring.GetPeakLevels();
    EXPECT_EQ(peaks, (std::vector<double>{300.0, 40.0}));
    EXPECT_FALSE(ring.HasData());
    EXPECT_EQ(ring.GetWritableFrames(), 8);
}

// A selection visits only its channels and still hands whole frames back.
TEST(RingBuffer, SelectionCursorsWrapAndPublishWholeFrames) {
    CRingSampleBuffer<SL::INTEGER16> ring(3, 2, 1);  // storage: 3 frames of 6 bytes
    // Each round writes and reads 2 frames in a storage of 3, so the rounds start at frames 0, 2,
    // 1 and 0 again. The wrap thereby falls at different points of a round.
    for (int round = 0; round < 4; ++round) {
        auto out = ring.BeginOutput();
        const auto end = ring.EndOutput();
        short v = static_cast<short>(round * 100);
        while (out != end) {
            *out = v++;
            ++out;
        }
        ASSERT_EQ(ring.GetReadableFrames(), 2);
        // The cursor gets a pointer to this selection, so the vector is kept in scope for as long
        // as the cursor is used.
        const std::vector<int> right{2};
        auto in = ring.BeginInput(&right);
        const short first = static_cast<short>(round * 100);
        EXPECT_EQ(*in, first + 2);
        // One step goes from channel 2 of a frame to channel 2 of the next, across the unselected
        // channels, and so hands back a whole frame at once.
        ++in;
        EXPECT_EQ(ring.GetReadableFrames(), 1);
        EXPECT_EQ(*in, first + 5);
        ++in;
        EXPECT_EQ(ring.GetReadableFrames(), 0);
    }
}

// A row of the factory table; capacity is compared only when made is true, so refused rows carry 0
// there.
struct FactoryCase {
    const char* name;
    BitDepthCode code;
    int channels;
    double rate;
    double time;
    bool made;
    int capacity;
};

TEST(RingBufferFactory, MakesOrRefuses) {
    const double inf = std::numeric_limits<double>::infinity();
    // Capacity is rate times time: 44100 * 0.18 = 7938. A short time, 44100 * 0.001 = 44.1, is
    // raised to 128, but rate 0 stays at 0 and still makes a ring. The overflow row needs about
    // 1e9 frames of 64 bytes, far beyond what an int can index.
    const FactoryCase cases[] = {
        {"card stream", SL::INTEGER16, 2, 44100.0, 0.18, true, 7938},
        {"short time gives the minimum", SL::INTEGER8, 1, 44100.0, 0.001, true, 128},
        {"double samples", SL::FLOAT64, 1, 8000.0, 1.0, true, 8000},
        {"rate 0 gives capacity 0", SL::INTEGER16, 2, 0.0, 0.18, true, 0},
        {"no channels", SL::INTEGER16, 0, 44100.0, 0.18, false, 0},
        {"negative channels", SL::INTEGER16, -2, 44100.0, 0.18, false, 0},
        {"NaN rate", SL::INTEGER16, 2, std::nan(""), 0.18, false, 0},
        {"infinite rate", SL::INTEGER16, 2, inf, 0.18, false, 0},
        {"negative rate", SL::INTEGER16, 2, -44100.0, 0.18, false, 0},
        {"storage beyond int offsets", SL::FLOAT64, 8, 1e9, 1.0, false, 0},
        {"complex format", SL::COMPLEX32, 2, 44100.0, 0.18, false, 0},
    };
    for (const FactoryCase& c : cases) {
        SL::CRingSampleBufferFactory factory;
        factory.SetAttribute(SL::CSampleAttribute(SL::CBitDepth(c.code), c.rate, c.channels, 1));
        factory.SetBufferTime(c.time);
        const boost::shared_ptr<SL::ISampleBuffer> ring = factory.Create();
        ASSERT_EQ(static_cast<bool>(ring), c.made) << c.name;
        if (!ring)
            continue;
        EXPECT_EQ(ring->GetAttribute().GetFrames(), c.capacity) << c.name;
        EXPECT_EQ(ring->GetAttribute().GetBitDepth().GetCode(), c.code) << c.name;
        EXPECT_EQ(ring->GetAttribute().GetEndianness(), 1) << c.name;
        // The factory returns the general buffer type; the mixin gives access to the ring's counts
        // without naming the sample format, which changes from row to row.
        auto* mixin = dynamic_cast<SL::IRingSampleBufferMixin*>(ring.get());
        ASSERT_NE(mixin, nullptr) << c.name;
        EXPECT_EQ(mixin->GetWritableFrames(), c.capacity) << c.name;
        // A ring of capacity 0 has neither free space nor data, so it is full and empty at the
        // same time.
        EXPECT_EQ(mixin->HasFreeSpace(), c.capacity > 0) << c.name;
        EXPECT_FALSE(mixin->HasData()) << c.name;
    }
}

TEST(RingBufferFactory, CardStreamStorageSize) {
    SL::CRingSampleBufferFactory factory;
    factory.SetAttribute(SL::CSampleAttribute(SL::CBitDepth::INTEGER16, 44100.0, 2, 1));
    factory.SetBufferTime(0.18);
    auto ring = boost::dynamic_pointer_cast<CRingSampleBuffer<SL::INTEGER16>>(factory.Create());
    ASSERT_TRUE(ring);
    // The spare frame is included: (7938 + 1) * 4 bytes = 31756.
    EXPECT_EQ(ring->GetStorageSize(), 31756);
}

TEST(RingBuffer, RefusesShapesItCannotHold) {
    EXPECT_THROW(CRingSampleBuffer<SL::INTEGER16>(0, 4, 1), std::invalid_argument);
    EXPECT_THROW(CRingSampleBuffer<SL::INTEGER16>(2, -1, 1), std::invalid_argument);
    // 2^30 frames of 8 * 8 bytes come to 2^36 bytes, so the size has to be rejected before it is
    // held in an int. A capacity of 0 is not among the refused shapes.
    EXPECT_THROW(CRingSampleBuffer<SL::FLOAT64>(8, 1 << 30, 1), std::invalid_argument);
}

// ---------------------------------------------------------------------------
// Model check: random writes and reads against a deque of frames.

template <BitDepthCode N>
SL::ElementTypeOf<N> ValueFor(long serial) {
    // The quarter is exact in binary, so the values can be compared for equality, and losing the
    // fraction on the way would show.
    if constexpr (N == SL::FLOAT64) {
        return static_cast<double>(serial) + 0.25;
    } else if constexpr (N == SL::INTEGER24) {
        // Odd serials become negative: 3 gives -3 and 4 gives 4. The remainder keeps the value
        // within 24 bits.
        return static_cast<std::int32_t>(serial % 8388607) * (serial % 2 ? -1 : 1);
    } else {
        using E = SL::ElementTypeOf<N>;
        // Gives 1 to 100, which fits the narrowest format the model uses, a signed byte.
        return static_cast<E>(serial % 100 + 1);
    }
}

template <BitDepthCode N>
void RunModel(int capacity, int channels, unsigned seed) {
    using E = SL::ElementTypeOf<N>;
    CRingSampleBuffer<N> ring(channels, capacity, 1);
    std::deque<E> model;  // samples, whole frames only
    std::mt19937 random(seed);
    long serial = 0;
    // The reader lives through the whole run while writers are made anew for each pass, so its
    // place must stay right over many wraps.
    auto reader = ring.BeginInput();
    for (int op = 0; op < 600; ++op) {
        SCOPED_TRACE(testing::Message()
                     << "capacity " << capacity << " channels " << channels << " op " << op);
        // Yields 0 to capacity + 1 frames, so some passes ask for nothing and others for more than
        // can fit or be read.
        const int frames = static_cast<int>(random() % (capacity + 2));
        if (random() % 2 == 0) {
            // A fresh writer per pass, as the filler makes them.
            auto out = ring.BeginOutput();
            // Nothing reads during a write pass in this single thread, so the end stays correct
            // for the whole loop.
            const auto end = ring.EndOutput();
            int written = 0;
            while (out != end && written < frames * channels) {
                const E v = ValueFor<N>(++serial);
                *out = v;
                ++out;
                model.push_back(v);
                ++written;
            }
            // The model already contains this pass's samples, so they are subtracted to get the
            // fill before it. With capacity 7, 2 channels, 5 frames held and 4 asked for, the
            // model ends at 14 samples: (14 - 4) / 2 = 5, 7 - 5 = 2, and min(4, 2) gives 2 frames.
            const int expectedFrames = std::min<int>(
                frames, capacity - (static_cast<int>(model.size()) - written) / channels);
            ASSERT_EQ(written, expectedFrames * channels);
        } else {
            // Data is tested once per frame, since a readable frame is complete and its samples
            // can be taken without asking again.
            for (int f = 0; f < frames && ring.HasData(); ++f) {
                for (int c = 0; c < channels; ++c) {
                    ASSERT_FALSE(model.empty());
                    ASSERT_EQ(*reader, model.front());
                    model.pop_front();
                    ++reader;
                }
            }
        }
        const int readable = static_cast<int>(model.size()) / channels;
        ASSERT_EQ(ring.GetReadableFrames(), readable);
        ASSERT_EQ(ring.GetWritableFrames(), capacity - readable);
        ASSERT_EQ(ring.HasData(), readable > 0);
        ASSERT_EQ(ring.HasFreeSpace(), readable < capacity);
    }
}

TEST(RingBufferModel, MatchesADequeOfFrames) {
    // The seed goes up before each run, so every combination of capacity, channels and format has
    // its own sequence, and a failure repeats with the same one.
    unsigned seed = 7;
    for (int capacity : {1, 3, 7, 128}) {
        for (int channels = 1; channels <= 3; ++channels) {
            RunModel<SL::INTEGER8S>(capacity, channels, ++seed);
            RunModel<SL::INTEGER16>(capacity, channels, ++seed);
            RunModel<SL::INTEGER24>(capacity, channels, ++seed);
            RunModel<SL::FLOAT64>(capacity, channels, ++seed);
        }
    }
}

// ---------------------------------------------------------------------------
// Two threads: every frame arrives once, in order, and whole.

// How a side waits for the other: it spins for a moment, which is enough
// while the other side runs beside it, then takes short naps. It never
// yields: on a crowded core a yield hands the core to a busy process for its
// whole time slice, and every handover of the ring would wait for that. A
// side gives up when the run has stopped moving: no frame written or read by
// either side for the whole limit. A run takes well under a second on an
// idle machine; a busy one slows it down but never stops it, so only a ring
// that hands nothing over runs into the limit.
class CWaiter {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kStallLimit{20};

    // Keeps a reference to the counter, so the counter must outlive the waiter. The stall clock
    // starts at construction.
    explicit CWaiter(const std::atomic<long>& moved)
        : m_moved(moved), m_seen(moved.load(std::memory_order_relaxed)), m_since(Clock::now()) {}

    // Waits a little; false when the run has stalled.
    bool Wait() {
        // Relaxed order is enough because the count only shows progress; no sample is read on the
        // strength of it.
        const long moved = m_moved.load(std::memory_order_relaxed);
        const Clock::time_point now = Clock::now();
        // Any change since the last call restarts both the spin time and the stall limit,
        // whichever side moved a frame.
        if (moved != m_seen) {
            m_seen = moved;
            m_since = now;
        } else if (now - m_since > kStallLimit) {
            return false;
        }
        if (now - m_since >= kSpin)
            std::this_thread::sleep_for(kNap);
        // True means only that the caller should look at the ring again, not that there is room or
        // data.
        return true;
    }

private:
    static constexpr std::chrono::microseconds kSpin{100};
    static constexpr std::chrono::microseconds kNap{50};

    const std::atomic<long>& m_moved;
    long m_seen;
    Clock::time_point m_since;
};

template <BitDepthCode N>
void RunTwoThreads(int capacity, int channels, long frames) {
    using E = SL::ElementTypeOf<N>;
    CRingSampleBuffer<N> ring(channels, capacity, 1);
    // Sample c of frame k holds k * channels + c (modulo the value range):
    // a torn frame mixes two frames' values and breaks the pattern.
    auto value = [channels](long k, int c) {
        // The modulus keeps values within 16 bits. With 3 channels, frame 10000 holds 30000 to
        // 30002, and frame 10004 starts at 30012 % 30011 = 1.
        return static_cast<E>((k * channels + c) % 30011);
    };
    // Either side stops when the other has given up: a reader that quits on
    // a bad frame would otherwise leave the writer waiting for room for ever.
    // A side that waits gives up when the run has stalled.
    std::atomic<bool> failed{false};
    std::atomic<bool> stop{false};
    std::atomic<bool> stalled{false};
    std::atomic<long> moved{0};  // frames written plus frames read
    // Both threads share this helper but pass their own waiter, because a waiter's fields are not
    // atomic; the flags it sets are.
    auto waitOrGiveUp = [&](CWaiter& waiter) {
        if (!waiter.Wait()) {
            stalled = true;
            stop = true;
        }
    };

    std::thread writer([&] {
        CWaiter waiter(moved);
        long k = 0;
        int c = 0;
        while (k < frames && !stop) {
            // The end is a snapshot of the reader's progress, so it is taken again on each pass to
            // see the frames handed back since.
            auto out = ring.BeginOutput();
            const auto end = ring.EndOutput();
            if (out == end)
                waitOrGiveUp(waiter);
            // The frame count changes only after a frame's last sample, so reaching the total
            // cannot end the loop inside a frame.
            while (out != end && k < frames) {
                *out = value(k, c);
                ++out;
                if (++c == channels) {
                    c = 0;
                    ++k;
                    moved.fetch_add(1, std::memory_order_relaxed);
                }
            }
        }
    });
    CWaiter waiter(moved);
    long k = 0;
    auto in = ring.BeginInput();
    while (k < frames && !stop) {
        if (!ring.HasData()) {
            waitOrGiveUp(waiter);
            continue;
        }
        // One data test covers the whole frame, since a frame becomes readable only when its last
        // sample is in.
        for (int c = 0; c < channels; ++c) {
            if (*in != value(k, c))
                failed = true;
            ++in;
        }
        // A bad frame is not counted, so k still names it in the failure message below.
        if (failed) {
            stop = true;
        } else {
            ++k;
            moved.fetch_add(1, std::memory_order_relaxed);
        }
    }
    // Joining comes before the checks: the writer uses this function's locals by reference, and a
    // failed ASSERT would return with the thread still running.
    writer.join();
    EXPECT_FALSE(failed) << "frame " << k << " out of order or torn";
    EXPECT_FALSE(stalled) << "no frame moved for " << CWaiter::kStallLimit.count() << " s";
    ASSERT_EQ(k, frames) << "the frames stopped coming";
    EXPECT_FALSE(ring.HasData());
}

TEST(RingBufferThreads, OrderAndWholeFramesAcrossThreads) {
    // A stalled run stops the case: the next would only stall as long.
    ASSERT_NO_FATAL_FAILURE((RunTwoThreads<SL::INTEGER16>(7, 3, 200000)));
    // The inner parentheses keep the commas of the template arguments and the call from being
    // taken as separate macro arguments.
    ASSERT_NO_FATAL_FAILURE((RunTwoThreads<SL::INTEGER32>(128, 2, 200000)));
    // With capacity 1 each frame needs its own handover between the threads, so this run moves
    // fewer frames.
    ASSERT_NO_FATAL_FAILURE((RunTwoThreads<SL::INTEGER24>(1, 3, 50000)));
}

}  // namespace
