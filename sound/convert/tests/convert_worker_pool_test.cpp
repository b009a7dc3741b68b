// The converter's worker pool: every job runs once on one of its threads, the
// threads run at the same time, and ending the pool runs what is queued.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "sound/convert/WorkerPool.h"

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
    SL::CWorkerPool pool(4);
    std::mutex mutex;
    std::condition_variable all;
    int started = 0;
    std::atomic<int> finished{0};
    for (int k = 0; k < 4; ++k) {
        pool.Submit([&](int) {
            std::unique_lock<std::mutex> lock(mutex);
            ++started;
            all.notify_all();
            if (all.wait_for(lock, std::chrono::seconds(30), [&] { return started == 4; }))
                ++finished;
        });
    }
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_TRUE(all.wait_for(lock, std::chrono::seconds(30), [&] { return started == 4; }));
    lock.unlock();
    while (finished.load() < 4)
        std::this_thread::yield();
    EXPECT_EQ(finished.load(), 4);
}

TEST(WorkerPool, SharedPoolHasOneThreadPerCore) {
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    EXPECT_EQ(SL::CWorkerPool::Shared().GetThreadCount(), cores);
    EXPECT_EQ(&SL::CWorkerPool::Shared(), &SL::CWorkerPool::Shared());
    std::atomic<bool> ran{false};
    SL::CWorkerPool::Shared().Submit([&](int) { ran = true; });
    while (!ran.load())
        std::this_thread::yield();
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
            all.wait_for(lock, std::chrono::seconds(30), [&] { return started == count; });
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
