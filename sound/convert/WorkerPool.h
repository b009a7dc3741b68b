// A fixed set of threads that run submitted jobs in the order of submission.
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

    // The process's pool, one thread per core, made on first use and ended at
    // exit. Its threads, and what they keep, serve every conversion.
    static CWorkerPool& Shared();

    explicit CWorkerPool(int threads);
    // Runs the jobs still queued, then ends the threads.
    ~CWorkerPool();
    CWorkerPool(const CWorkerPool&) = delete;
    CWorkerPool& operator=(const CWorkerPool&) = delete;

    // Jobs must not throw.
    void Submit(Job job);
    // The threads the pool was made with (a thread that could not be started
    // leaves its jobs to the others).
    int GetThreadCount() const { return static_cast<int>(m_threads.size()); }

private:
    void Work(int worker);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

}  // namespace SL
