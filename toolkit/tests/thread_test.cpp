#include "toolkit/Thread.h"
#include "toolkit/tests/support/refused_threads.h"
#include "toolkit/tests/support/test_support.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Generous: only a thread that never ends would exceed it.
bool WaitUntilNotRunning(const GT::AThread& thread) {
    const auto deadline = std::chrono::steady_clock::now() + kdtest::kHangGuard;
    while (thread.IsRunning()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Sleeping, not spinning, leaves the core to the worker on a busy machine.
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    return true;
}

struct CReturnAtOnce : GT::IRunnable {
    std::atomic<int> runs{0};
    void Run() override { ++runs; }
};

// Runs until released, then records what its thread looked like.
struct CGate : GT::IRunnable {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    std::atomic<bool> ran{false};
    std::atomic<int> policy{-1};
    GT::AThread* thread = nullptr;
    std::atomic<bool> sawCurrent{false};

    void Run() override {
        int p = -1;
        sched_param param{};
        pthread_getschedparam(pthread_self(), &p, &param);
        policy = p;
        if (thread)
            sawCurrent = thread->IsCurrentThread();
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [this] { return open; });
        ran = true;
    }
    void Release() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            open = true;
        }
        cv.notify_all();
    }
};

// Loops until asked to stop, the way the ring-buffer filler does.
struct CPoller : GT::IRunnable {
    GT::AThread* thread = nullptr;
    std::atomic<long> passes{0};
    std::atomic<bool> returned{false};
    void Run() override {
        while (!thread->IsStopRequested()) {
            ++passes;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        returned = true;
    }
};

// Generous: only a worker that never gets a turn would exceed it.
template <class F>
bool WaitFor(F done) {
    const auto deadline = std::chrono::steady_clock::now() + kdtest::kHangGuard;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(Thread, TenThousandStartsOfARunnableThatReturnsAtOnceAllEndNotRunning) {
    CReturnAtOnce runnable;
    for (int i = 0; i < 10000; ++i) {
        std::unique_ptr<GT::AThread> thread = GT::AThread::Create(&runnable);
        ASSERT_FALSE(thread->IsRunning());
        thread->Start();
        ASSERT_TRUE(WaitUntilNotRunning(*thread)) << "cycle " << i;
    }
    EXPECT_EQ(10000, runnable.runs.load());
}

TEST(Thread, RunningFromStartUntilRunReturns) {
    CGate gate;
    std::unique_ptr<GT::AThread> thread = GT::AThread::Create(&gate);
    gate.thread = thread.get();
    EXPECT_FALSE(thread->IsRunning());
    EXPECT_FALSE(thread->IsCurrentThread());
    thread->Start();
    EXPECT_TRUE(thread->IsRunning());
    EXPECT_FALSE(thread->IsCurrentThread());  // asked from the owner
    gate.Release();
    ASSERT_TRUE(WaitUntilNotRunning(*thread));
    EXPECT_TRUE(gate.ran);
    EXPECT_TRUE(gate.sawCurrent);  // asked from the worker
}

TEST(Thread, StopRequestIsPolledAndTheDestructorJoins) {
    CPoller poller;
    {
        std::unique_ptr<GT::AThread> thread = GT::AThread::Create(&poller);
        poller.thread = thread.get();
        EXPECT_FALSE(thread->IsStopRequested());
        thread->Start();
        ASSERT_TRUE(WaitFor([&] { return poller.passes > 0; })) << "the worker never polled";
        EXPECT_TRUE(thread->IsRunning());
        thread->RequestStop();
        EXPECT_TRUE(thread->IsStopRequested());
    }  // joins here
    EXPECT_TRUE(poller.returned) << "the destructor did not wait for Run to return";
}

TEST(Thread, NeverStartedThreadIsDestroyedAtOnceAndRunsNothing) {
    CReturnAtOnce runnable;
    {
        std::unique_ptr<GT::AThread> thread = GT::AThread::Create(&runnable);
        thread->RequestStop();
    }
    EXPECT_EQ(0, runnable.runs.load());
}

TEST(Thread, SecondStartIsIgnored) {
    CReturnAtOnce runnable;
    {
        std::unique_ptr<GT::AThread> thread = GT::AThread::Create(&runnable);
        EXPECT_TRUE(thread->Start());
        EXPECT_FALSE(thread->Start());
    }
    EXPECT_EQ(1, runnable.runs.load());
}

// A system that cannot make another thread: Start says so, nothing runs or
// counts as running, and the object goes away at once.
TEST(Thread, RefusedThreadIsReportedAndNothingRuns) {
    kdtest::CRefusedThreads refuse;
    CReturnAtOnce runnable;
    {
        GT::CScopedSystemCalls use(refuse);
        std::unique_ptr<GT::AThread> thread = GT::AThread::Create(&runnable);
        EXPECT_FALSE(thread->Start());
        EXPECT_EQ(1, refuse.refused.load());
        EXPECT_FALSE(thread->IsRunning());
        EXPECT_FALSE(thread->IsCurrentThread());
        EXPECT_FALSE(thread->Start());  // still once per object
        EXPECT_EQ(1, refuse.refused.load());
    }
    EXPECT_EQ(0, runnable.runs.load());
}

// The owner lets go of the thread object from inside Run: the worker must not
// wait for itself, nor write to the freed object when Run returns.
TEST(Thread, WorkerMayReleaseItsOwnThreadObject) {
    struct CSelfRelease : GT::IRunnable {
        std::unique_ptr<GT::AThread> thread;
        CGate go;
        std::atomic<bool> released{false};
        void Run() override {
            go.Run();
            thread.reset();
            released = true;
        }
    } runnable;
    runnable.thread = GT::AThread::Create(&runnable);
    runnable.thread->Start();
    runnable.go.Release();
    EXPECT_TRUE(WaitFor([&] { return runnable.released.load(); }));
    // Give the worker time to finish its last steps under the sanitizers' eyes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST(Thread, SetPriorityKeepsOnlyNormalAndTimeCritical) {
    GT::CThread thread(nullptr);
    struct Case {
        int code;
        int expected;
    };
    const Case cases[] = {{3, 0}, {5, 5}, {3, 5}, {-1, 5}, {15, 5}, {0, 0}, {1, 0}, {5, 5}};
    for (const Case& c : cases) {
        thread.SetPriority(c.code);
        EXPECT_EQ(c.expected, thread.GetPriority()) << "after code " << c.code;
    }
}

// True when this process may switch a thread to real-time scheduling.
bool RealTimePermitted() {
    bool permitted = false;
    std::thread probe([&permitted] {
        sched_param param{};
        param.sched_priority = sched_get_priority_min(SCHED_FIFO);
        permitted = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    });
    probe.join();
    return permitted;
}

TEST(Thread, TimeCriticalWorkerRunsRealTimeWhenPermitted) {
    if (!RealTimePermitted())
        GTEST_SKIP() << "real-time scheduling is not permitted here; the refusal case covers it";
    CGate gate;
    GT::CThread thread(&gate);
    thread.SetPriority(5);
    thread.Start();
    gate.Release();
    ASSERT_TRUE(WaitUntilNotRunning(thread));
    EXPECT_EQ(SCHED_FIFO, gate.policy.load());
}

TEST(Thread, NormalWorkerStaysNormal) {
    CGate gate;
    GT::CThread thread(&gate);
    thread.SetPriority(5);
    thread.SetPriority(0);
    thread.Start();
    gate.Release();
    ASSERT_TRUE(WaitUntilNotRunning(thread));
    EXPECT_EQ(SCHED_OTHER, gate.policy.load());
}

// In a child process without the right to real-time scheduling (no rtprio
// allowance and, when started as root, another user), a time-critical thread
// still runs, at normal priority.
TEST(Thread, TimeCriticalWorkerStillRunsWhenRefused) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit none{0, 0};
        if (setrlimit(RLIMIT_RTPRIO, &none) != 0)
            _exit(10);
        if (geteuid() == 0 && (setgid(12345) != 0 || setuid(12345) != 0))
            _exit(11);
        if (RealTimePermitted())
            _exit(12);  // refusal could not be arranged
        if (GT::ThreadDetail::RaiseCurrentThreadToTimeCritical())
            _exit(13);
        // The objects end (and the worker is joined) before the child does.
        const int code = [] {
            CGate gate;
            GT::CThread thread(&gate);
            thread.SetPriority(5);
            thread.Start();
            gate.Release();
            if (!WaitUntilNotRunning(thread))
                return 14;
            if (!gate.ran)
                return 15;
            return gate.policy == SCHED_OTHER ? 0 : 16;
        }();
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
}

}  // namespace
