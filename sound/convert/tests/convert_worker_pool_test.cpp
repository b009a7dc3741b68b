// The converter's worker pool: every job runs once on one of its threads, the
// threads run at the same time, and ending the pool runs what is queued.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "sound/convert/FastConversion.h"
#include "sound/convert/WorkerPool.h"
#include "toolkit/tests/support/test_support.h"

namespace {

TEST(WorkerPool, RunsEveryJobOnceOnItsThreads) {
    std::vector<std::atomic<int>> runs(1000);
    std::mutex mutex;
    std::set<int> workers;
    {
        SL::CWorkerPool pool(4);
        EXPECT_EQ(pool.GetThreadCount(), 4);
        for (std::size_t k = 0; k < runs.size(); ++k) {
            pool.Submit([&, k](int worker) {
                ++runs[k];
                std::lock_guard<std::mutex> lock(mutex);
                workers.insert(worker);
            });
        }
        // The destructor runs the jobs still queued before it ends the threads.
    }
    for (const std::atomic<int>& r : runs)
        ASSERT_EQ(r.load(), 1);
    for (int w : workers) {
        EXPECT_GE(w, 0);
        EXPECT_LT(w, 4);
    }
}

// Four jobs that each wait for all four to have started finish only if four
// threads run them at once.
TEST(WorkerPool, ThreadsRunTogether) {
    std::mutex mutex;
    std::condition_variable all;
    int started = 0;
    int ended = 0;            // jobs that returned, together or not
    int together = 0;         // jobs that saw all four started
    SL::CWorkerPool pool(4);  // ends its threads before what they use goes
    for (int k = 0; k < 4; ++k) {
        pool.Submit([&](int) {
            std::unique_lock<std::mutex> lock(mutex);
            ++started;
            all.notify_all();
            if (all.wait_for(lock, kdtest::kHangGuard, [&] { return started == 4; }))
                ++together;
            ++ended;
            all.notify_all();
        });
    }
    // A job that gives up still ends, so this wait ends too when the check fails.
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_TRUE(all.wait_for(lock, 2 * kdtest::kHangGuard, [&] { return ended == 4; }));
    EXPECT_EQ(together, 4);
}

TEST(WorkerPool, SharedPoolHasOneThreadPerCore) {
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    EXPECT_EQ(SL::CWorkerPool::Shared().GetThreadCount(), cores);
    EXPECT_EQ(&SL::CWorkerPool::Shared(), &SL::CWorkerPool::Shared());
    // Shared, so that a job left behind by a failed wait still finds them.
    auto mutex = std::make_shared<std::mutex>();
    auto ranSignal = std::make_shared<std::condition_variable>();
    auto ran = std::make_shared<bool>(false);
    SL::CWorkerPool::Shared().Submit([mutex, ranSignal, ran](int) {
        std::lock_guard<std::mutex> lock(*mutex);
        *ran = true;
        ranSignal->notify_all();
    });
    std::unique_lock<std::mutex> lock(*mutex);
    EXPECT_TRUE(ranSignal->wait_for(lock, kdtest::kHangGuard, [&] { return *ran; }));
}

}  // namespace

namespace {

// Runs `count` jobs that each wait for all of them to have started: true
// only if `count` threads run them at once.
bool RunTogether(SL::CWorkerPool& pool, int count) {
    std::mutex mutex;
    std::condition_variable all;
    int started = 0;
    int finished = 0;
    for (int k = 0; k < count; ++k) {
        pool.Submit([&](int) {
            std::unique_lock<std::mutex> lock(mutex);
            ++started;
            all.notify_all();
            all.wait_for(lock, kdtest::kHangGuard, [&] { return started == count; });
            ++finished;
            all.notify_all();
        });
    }
    std::unique_lock<std::mutex> lock(mutex);
    all.wait(lock, [&] { return finished == count; });
    return started == count && finished == count;
}

// Threads start as they are asked for, never beyond the pool's size, and the
// started ones run jobs together; a job on a pool without a started thread
// still runs.
TEST(WorkerPool, StartsThreadsWhenAskedFor) {
    {
        SL::CWorkerPool pool(4, false);
        EXPECT_EQ(pool.GetThreadCount(), 4);
        std::atomic<bool> ran{false};
        pool.Submit([&](int worker) { ran = worker == 0; });
        while (!ran.load())
            std::this_thread::yield();
    }
    SL::CWorkerPool pool(4, false);
    EXPECT_EQ(pool.Reserve(2), 2);
    EXPECT_TRUE(RunTogether(pool, 2));
    EXPECT_EQ(pool.Reserve(1), 2);
    EXPECT_EQ(pool.Reserve(9), 4);
    EXPECT_TRUE(RunTogether(pool, 4));
}

}  // namespace

namespace {

// A count asked for is taken up to one thread per job; left to choose, a
// conversion takes a thread whose buffers it must first map only for enough
// jobs, and the threads whose buffers earlier conversions left mapped for far
// fewer.
TEST(ConversionThreads, FollowTheWorkAndTheMappedBuffers) {
    const int cores = SL::DefaultThreadCount();
    struct Case {
        int requested;
        long long jobs;
        int mapped;
        int expected;
    };
    const Case cases[] = {
        {3, 100, 0, 3},
        {3, 2, 0, 2},
        {5, 0, 0, 1},
        // 10 s of 48 kHz stereo in a fresh process: the caller's thread alone.
        {0, 18, 0, 1},
        // 60 s of it: a few threads while nothing is mapped, more once they are.
        {0, 102, 0, std::min(cores, 3)},
        {0, 102, 8, std::min(cores, 8)},
        {0, 102, 64, std::min(cores, 12)},
        // Mapped buffers do not make more threads than the blocks keep busy.
        {0, 18, 8, std::min(cores, 2)},
        {0, 4000, 0, std::min(cores, 125)},
        {0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.requested << " asked, " << c.jobs << " jobs, " << c.mapped << " mapped");
        EXPECT_EQ(SL::ChooseThreadCount(c.requested, c.jobs, c.mapped), c.expected);
    }
}

}  // namespace
