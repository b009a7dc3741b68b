#include "sound/convert/WorkerPool.h"

#include <algorithm>
#include <utility>

namespace SL {

CWorkerPool& CWorkerPool::Shared() {
    static CWorkerPool pool(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    return pool;
}

CWorkerPool::CWorkerPool(int threads) : m_threads(static_cast<std::size_t>(std::max(threads, 1))) {
    // Starting a thread is slow on some systems: the caller starts the first
    // one only, and each thread starts the next before it takes jobs.
    m_threads[0] = std::thread([this] { Work(0); });
}

CWorkerPool::~CWorkerPool() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    // Thread i started thread i + 1 before it could end, so joining in order
    // finds each next thread started (or not startable).
    for (std::thread& thread : m_threads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

void CWorkerPool::Submit(Job job) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void CWorkerPool::Work(int worker) {
    const std::size_t next = static_cast<std::size_t>(worker) + 1;
    if (next < m_threads.size()) {
        try {
            m_threads[next] = std::thread([this, next] { Work(static_cast<int>(next)); });
        } catch (...) {
            // The pool stays smaller: the jobs still run on the threads it has.
        }
    }
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty()) {
                return;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job(worker);
    }
}

}  // namespace SL
