// A set of threads that run submitted jobs in the order of submission.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace SL {

class CWorkerPool {
public:
    // A job gets the number of the thread running it, 0 .. threads - 1.
    using Job = std::function<void(int worker)>;

    // The process's pool, up to one thread per core, made on first use and
    // ended at exit. Its threads start when a conversion first asks for them
    // (Reserve), and they and what they keep serve every later conversion.
    static CWorkerPool& Shared();

    // A pool of `threads` threads, all started now, or each when Reserve or
    // Submit first needs it.
    explicit CWorkerPool(int threads, bool startNow = true);
    // Runs the jobs still queued, then ends the threads.
    ~CWorkerPool();
    CWorkerPool(const CWorkerPool&) = delete;
    CWorkerPool& operator=(const CWorkerPool&) = delete;

    // Jobs must not throw. A pool without a started thread starts one.
    void Submit(Job job);
    // The threads the pool may run.
    int GetThreadCount() const { return static_cast<int>(m_threads.size()); }
    // Has at least `threads` threads (at most GetThreadCount()) started or
    // starting, and gives how many there are; fewer when a thread could not be
    // started. The caller starts one at most: each new thread starts the next
    // before it takes jobs.
    int Reserve(int threads);

private:
    void Start(std::size_t slot);
    void Work(int worker);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    // Threads asked for, slots claimed by a starter, starts that failed.
    int m_wanted = 0;
    int m_started = 0;
    int m_failed = 0;
    // A thread is starting the next one.
    bool m_chaining = false;
    std::vector<std::thread> m_threads;
};

}  // namespace SL
