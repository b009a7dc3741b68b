// The ring-buffering decorator and its filler thread: the first fill, the
// positions, a long source through a paced reader, starvation (silence, not
// the end of the stream), and destruction while the filler is busy.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "sound/streams/RingBufferer.h"
#include "sound/streams/RingDecorator.h"
#include "sound/streams/tests/ring_support.h"
#include "toolkit/Seams.h"
#include "toolkit/tests/support/refused_threads.h"
#include "toolkit/tests/support/test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using ringtest::CVectorSource;
using ringtest::Drain;

std::vector<short> Ramp(int n, int start = 1) {
    std::vector<short> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<std::size_t>(i)] = static_cast<short>((start + i) % 32000);
    return v;
}

// Rate 1000 Hz and a ring time of 0.128 s give a ring of 128 frames.
constexpr double kRate = 1000.0;
constexpr double kRingTime = 0.128;

TEST(RingDecorator, ShortSourceIsReadWholeByTheFirstFill) {
    auto source = boost::make_shared<CVectorSource<SL::INTEGER16>>(Ramp(40), 2, kRate);
    SL::CSampleIteratorRingBufferingDecorator<SL::INTEGER16> ring(source, kRingTime, 0);
    EXPECT_FALSE(source->IsValid())
        << "the whole source is in the ring before the constructor returns";
    EXPECT_EQ(ring.GetRingBuffer()->GetReadableFrames(), 20);
    EXPECT_EQ(ring.GetAttribute().GetChannels(), 2);
    EXPECT_EQ(Drain(ring), Ramp(40));
    EXPECT_FALSE(ring.IsValid());
}

TEST(RingDecorator, EmptySourceIsInvalidAtOnce) {
    auto source =
        boost::make_shared<CVectorSource<SL::INTEGER24>>(std::vector<std::int32_t>{}, 1, kRate);
    SL::CSampleIteratorRingBufferingDecorator<SL::INTEGER24> ring(source, kRingTime, 5);
    EXPECT_FALSE(ring.IsValid());
}

TEST(RingDecorator, LongSourceFillsToCapacityAndStopsAfterTheCopiedFrames) {
    auto source = boost::make_shared<CVectorSource<SL::INTEGER16>>(Ramp(2000), 1, kRate);
    // Keep the thread from refilling so the first fill can be seen alone.
    std::mutex gate;
    std::unique_lock<std::mutex> closed(gate);
    const std::thread::id builder = std::this_thread::get_id();
    source->SetHook([&](std::size_t) {
        if (std::this_thread::get_id() != builder)
            std::lock_guard<std::mutex> wait(gate);
    });
    SL::CSampleIteratorRingBufferingDecorator<SL::INTEGER16> ring(source, kRingTime, 0);
    EXPECT_EQ(ring.GetRingBuffer()->GetReadableFrames(), 128);
    EXPECT_EQ(source->GetIndex(), 128u);
    closed.unlock();
}

TEST(RingDecorator, PositionCountsFramesReadAndIgnoresSeek) {
    auto source = boost::make_shared<CVectorSource<SL::INTEGER16>>(Ramp(60), 3, kRate);
    SL::CSampleIteratorRingBufferingDecorator<SL::INTEGER16> ring(source, kRingTime, 0);
    EXPECT_EQ(ring.GetPosition(), 0);
    for (int i = 0; i < 3 * 4 + 2; ++i)
        ring.Next();
    EXPECT_EQ(ring.GetPosition(), 4) << "a partly read frame is not counted";
    EXPECT_EQ(ring.GetPosition(10), 14);
    ring.Seek(0);
    EXPECT_EQ(ring.GetPosition(), 4);
    EXPECT_EQ(ring.Get(), 15);
    EXPECT_EQ(ring.ToSourcePosition(33), 33);
    EXPECT_EQ(source->GetLastAsked(), 33);
}

TEST(RingDecorator, GoodEvenWhenTheSourceHasFailed) {
    auto source = boost::make_shared<CVectorSource<SL::INTEGER16>>(Ramp(4), 1, kRate);
    source->SetGood(false);
    SL::CSampleIteratorRingBufferingDecorator<SL::INTEGER16> ring(source, kRingTime, 0);
    EXPECT_TRUE(ring.IsGood());
}

// A reader that takes about 3 frames per millisecond against a ring of 128
// frames refilled every 10 ms: every sample of a source ten times the ring
// arrives, in order, and the stream ends only after the last one. Where the
// reader overtakes the filler it gets silent frames, which it skips.
TEST(RingDecorator, PacedReaderGetsEverySampleOfALongSource) {
    const std::vector<short> samples = Ramp(2 * 1280);
    auto source = boost::make_shared<CVectorSource<SL::INTEGER16>>(samples, 2, kRate);
    SL::CSampleIteratorRingBufferingDecorator<SL::INTEGER16> ring(source, kRingTime, 5);
    std::vector<short> got;
    std::size_t pulled = 0;
    const auto deadline = Clock::now() + kdtest::kHangGuard;
    while (ring.IsValid() && Clock::now() < deadline) {
        const short value = ring.Get();
        ring.Next();
        if (value != 0) {
            got.push_back(value);
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (++pulled % 32 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(ring.IsValid()) << "the stream never ended";
    EXPECT_EQ(got, samples);
    EXPECT_GT(ring.GetFiller().GetPassCount(), 0);
}

// A filler that falls behind leaves the ring empty before the source has
// ended: the stream goes on with silent frames, whole frames so that the
// channels stay in step, and picks the source up where it stopped once the
// filler has caught up. It ends only when the source has ended and the ring
// has drained.
TEST(RingDecorator, StarvedRingPlaysSilenceUntilRefilledAndEndsOnlyAtTheSourcesEnd) {
    const std::vector<short> samples = Ramp(2 * 1000);
    auto source = boost::make_shared<CVectorSource<SL::INTEGER16>>(samples, 2, kRate);
    std::mutex gate;
    // Declared before the lock: a failed assertion opens the gate before the
    // filler thread, which may wait at it, is joined.
    std::unique_ptr<SL::CSampleIteratorRingBufferingDecorator<SL::INTEGER16>> decorator;
    std::unique_lock<std::mutex> closed(gate);
    const std::thread::id builder = std::this_thread::get_id();
    source->SetHook([&](std::size_t) {
        if (std::this_thread::get_id() != builder)
            std::lock_guard<std::mutex> wait(gate);
    });
    decorator = std::make_unique<SL::CSampleIteratorRingBufferingDecorator<SL::INTEGER16>>(
        source, kRingTime, 0);
    SL::CSampleIteratorRingBufferingDecorator<SL::INTEGER16>& ring = *decorator;
    std::vector<short> got;
    for (int i = 0; i < 2 * 128; ++i) {
        ASSERT_TRUE(ring.IsValid());
        got.push_back(ring.Get());
        ring.Next();
    }
    EXPECT_EQ(got, std::vector<short>(samples.begin(), samples.begin() + 2 * 128));

    // The filler is held inside its first pass: the ring stays empty.
    for (int i = 0; i < 2 * 50; ++i) {
        ASSERT_TRUE(ring.IsValid()) << "a starved ring ended the stream";
        EXPECT_EQ(ring.Get(), 0);
        ring.Next();
    }
    EXPECT_EQ(ring.GetSilentFrames(), 50);
    EXPECT_EQ(ring.GetPosition(), 128) << "silence does not move the source position";
    // Half a silent frame, then the filler catches up: the frame stays silent.
    ASSERT_TRUE(ring.IsValid());
    EXPECT_EQ(ring.Get(), 0);
    ring.Next();
    closed.unlock();
    const auto deadline = Clock::now() + kdtest::kHangGuard;
    while (!ring.GetRingBuffer()->HasData() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(ring.GetRingBuffer()->HasData());
    ASSERT_TRUE(ring.IsValid());
    EXPECT_EQ(ring.Get(), 0) << "the right half of the silent frame";
    ring.Next();

    // From here on every frame is the source's next one or a silent one.
    got.clear();
    while (ring.IsValid() && Clock::now() < deadline) {
        const short left = ring.Get();
        ring.Next();
        ASSERT_TRUE(ring.IsValid()) << "the stream ended inside a frame";
        const short right = ring.Get();
        ring.Next();
        if (left == 0 || right == 0) {
            ASSERT_TRUE(left == 0 && right == 0) << "a frame half silent, half sound";
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        got.push_back(left);
        got.push_back(right);
    }
    EXPECT_FALSE(ring.IsValid()) << "the stream never ended";
    EXPECT_EQ(got, std::vector<short>(samples.begin() + 2 * 128, samples.end()));
    EXPECT_TRUE(ring.GetFiller().IsSourceEnded());
    EXPECT_EQ(ring.GetPosition(), 1000);
    EXPECT_GE(ring.GetSilentFrames(), 51);
}

// Until the condition holds; false when it has not after a minute, which
// only a thread that never gets there takes.
template <class F>
bool WaitUntil(F done) {
    const auto deadline = Clock::now() + kdtest::kHangGuard;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Sleeps asked of the system seam: those of the thread that destroys the
// filler while it does, and the passes the filler had begun at each of its own
// once the destruction had begun.
struct CSleeps : GT::CPosixSystemCalls {
    void Sleep(int milliseconds) override {
        if (std::this_thread::get_id() == destroyer) {
            if (destroying.load())
                destroyerSleeps.fetch_add(1);
        } else if (const SL::CRingBufferer* watched = filler.load()) {
            if (destroying.load()) {
                const long passes = watched->GetPassCount();
                long seen = passesAtSleep.load();
                while (passes > seen && !passesAtSleep.compare_exchange_weak(seen, passes)) {
                }
            }
        }
        GT::CPosixSystemCalls::Sleep(milliseconds);
    }
    const std::thread::id destroyer = std::this_thread::get_id();
    std::atomic<const SL::CRingBufferer*> filler{nullptr};
    std::atomic<bool> destroying{false};
    std::atomic<int> destroyerSleeps{0};
    std::atomic<long> passesAtSleep{0};
};

// Destroying the decorator while its filler is inside a pass waits for that
// pass, begins no other, sleeps for nothing itself and lets go of the source.
// The pass is held until the destruction has begun (its first step turns the
// filler inactive), so nothing here depends on how fast either thread runs; a
// destructor that never stops the filler hangs, and ctest's limit ends it.
TEST(RingDecorator, DestructionDuringAPassWaitsForThatPassOnly) {
    CSleeps sleeps;
    GT::CScopedSystemCalls use(sleeps);
    auto source = boost::make_shared<CVectorSource<SL::INTEGER16>>(Ramp(20000), 1, kRate);
    const std::thread::id builder = std::this_thread::get_id();
    std::atomic<bool> held{false}, returned{false};
    std::atomic<long> heldPass{0};
    std::atomic<int> readsAfterReturn{0};
    source->SetHook([&](std::size_t) {
        if (std::this_thread::get_id() == builder)
            return;
        if (returned.load())
            readsAfterReturn.fetch_add(1);
        const SL::CRingBufferer* filler = sleeps.filler.load();
        if (filler == nullptr || held.load())
            return;
        heldPass = filler->GetPassCount();
        held = true;
        if (!WaitUntil([filler] { return !filler->IsActive(); }))
            ADD_FAILURE() << "the filler stayed active for a minute of the destruction";
    });
    auto ring = boost::make_shared<SL::CSampleIteratorRingBufferingDecorator<SL::INTEGER16>>(
        source, kRingTime, 0);
    sleeps.filler = &ring->GetFiller();
    for (int i = 0; i < 100; ++i)
        ring->Next();  // room for the filler
    ASSERT_TRUE(WaitUntil([&] { return held.load(); })) << "the filler never began a pass";

    sleeps.destroying = true;
    ring.reset();
    returned = true;
    EXPECT_EQ(sleeps.destroyerSleeps.load(), 0) << "the destruction waited by sleeping";
    EXPECT_LE(sleeps.passesAtSleep.load(), heldPass.load())
        << "the filler began a pass after the destruction had";
    EXPECT_EQ(readsAfterReturn.load(), 0) << "the pass went on after the destructor returned";
    EXPECT_EQ(source.use_count(), 1) << "the filler kept a reference to the source";
}

// A filler whose thread runs but has no source yet only polls; destroying it
// then ends the thread at its stop request, without the destruction sleeping
// itself. A thread that never ends hangs the destruction, and ctest's limit
// ends it.
TEST(RingFiller, StartedWithoutSourceOnlyPollsAndEndsAtItsStopRequest) {
    struct CRunner : GT::IRunnable {
        SL::CRingBufferer* filler = nullptr;
        std::atomic<bool> entered{false};
        std::atomic<bool> returned{false};
        std::atomic<bool> stopSeen{false};
        void Run() override {
            entered = true;
            stopSeen = filler->Run();
            returned = true;
        }
    } runner;
    CSleeps sleeps;
    GT::CScopedSystemCalls use(sleeps);
    auto filler = std::make_unique<SL::CRingBufferer>();
    runner.filler = filler.get();
    filler->SetBufferTime(0.18);
    filler->Start(&runner, 0);
    ASSERT_TRUE(WaitUntil([&] { return runner.entered.load(); }))
        << "the filler's thread never ran";
    EXPECT_FALSE(filler->IsActive());
    EXPECT_FALSE(filler->GetRing());
    EXPECT_EQ(filler->GetPassCount(), 0);
    EXPECT_FALSE(runner.returned.load());
    sleeps.destroying = true;
    filler.reset();
    EXPECT_TRUE(runner.returned.load()) << "the destruction did not wait for the thread";
    EXPECT_TRUE(runner.stopSeen.load());
    EXPECT_EQ(sleeps.destroyerSleeps.load(), 0) << "the destruction waited by sleeping";
}

// A system out of threads: nothing would ever refill the ring, so no
// decorator is made (the player reports the failure) and the source is not
// touched; the filler itself makes no ring and counts its source as ended.
TEST(RingFiller, RefusedThreadGivesNoRingAndNoDecorator) {
    kdtest::CRefusedThreads refuse;
    GT::CScopedSystemCalls use(refuse);
    auto source = boost::make_shared<CVectorSource<SL::INTEGER16>>(Ramp(2000), 1, kRate);
    EXPECT_FALSE(SL::MakeRingBufferingDecorator(source, kRingTime, 5));
    EXPECT_EQ(refuse.refused.load(), 1);
    EXPECT_EQ(source->GetNextCount(), 0);

    struct CRunner : GT::IRunnable {
        void Run() override { ADD_FAILURE() << "a refused thread ran"; }
    } runner;
    SL::CRingBufferer filler;
    EXPECT_FALSE(filler.Start(&runner, 5));
    filler.SetSource(source);
    EXPECT_FALSE(filler.GetRing());
    EXPECT_FALSE(filler.IsActive());
    EXPECT_TRUE(filler.IsSourceEnded());
    EXPECT_EQ(source->GetNextCount(), 0);
}

// A pass that throws (an allocation that fails on the filler thread, or in
// the first fill) ends the stream: the reader gets the frames copied before
// it and then the end, never an endless run of silence nor a terminated
// program.
TEST(RingDecorator, APassThatThrowsEndsTheStream) {
    constexpr std::size_t kThrowAt = 500;
    for (const bool inFirstFill : {false, true}) {
        SCOPED_TRACE(inFirstFill ? "first fill" : "filler thread");
        auto source = boost::make_shared<CVectorSource<SL::INTEGER16>>(Ramp(4000), 1, kRate);
        const std::thread::id builder = std::this_thread::get_id();
        const std::size_t at = inFirstFill ? 50 : kThrowAt;
        source->SetHook([&, at](std::size_t index) {
            if (index == at && (inFirstFill || std::this_thread::get_id() != builder))
                throw std::bad_alloc();
        });
        auto chain = SL::MakeRingBufferingDecorator(source, kRingTime, 0);
        ASSERT_TRUE(chain);
        auto& ring =
            dynamic_cast<SL::CSampleIteratorRingBufferingDecorator<SL::INTEGER16>&>(*chain);
        std::vector<short> heard;
        const auto deadline = Clock::now() + kdtest::kHangGuard;
        while (ring.IsValid() && Clock::now() < deadline) {
            if (ring.Get() != 0)
                heard.push_back(ring.Get());
            ring.Next();
            if (ring.GetSilentFrames() > 0)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        ASSERT_FALSE(ring.IsValid()) << "the stream did not end";
        EXPECT_TRUE(ring.GetFiller().IsSourceEnded());
        EXPECT_FALSE(ring.GetFiller().IsActive());
        // Every frame before the one whose step failed, in order, and
        // nothing after it.
        EXPECT_EQ(heard, Ramp(static_cast<int>(at) - 1));
    }
}

TEST(RingFiller, UnusableSourcesLeaveNoRing) {
    struct Case {
        const char* name;
        boost::shared_ptr<SL::IInputSampleIterator> source;
    };
    const Case cases[] = {
        {"no channels",
         boost::make_shared<CVectorSource<SL::INTEGER16>>(std::vector<short>{}, 0, kRate)},
        {"NaN rate", boost::make_shared<CVectorSource<SL::INTEGER16>>(Ramp(4), 1, std::nan(""))},
    };
    for (const Case& c : cases) {
        SL::CRingBufferer filler;
        filler.SetSource(c.source);
        EXPECT_FALSE(filler.GetRing()) << c.name;
        EXPECT_FALSE(filler.IsActive()) << c.name;
        EXPECT_FALSE(SL::MakeRingBufferingDecorator(c.source, 0.18, 0)) << c.name;
    }
    // Rate 0: a ring of capacity 0, invalid at once.
    auto silent = boost::make_shared<CVectorSource<SL::INTEGER16>>(Ramp(4), 1, 0.0);
    SL::CSampleIteratorRingBufferingDecorator<SL::INTEGER16> ring(silent, 0.18, 0);
    EXPECT_FALSE(ring.IsValid());
}

}  // namespace
