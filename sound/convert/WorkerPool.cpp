#include "sound/convert/WorkerPool.h"

#include <algorithm>
#include <utility>

namespace SL {

CWorkerPool& CWorkerPool::Shared() {
    static CWorkerPool pool(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    return pool;
}

CWorkerPool::CWorkerPool(int threads) {
    m_threads.reserve(static_cast<std::size_t>(threads > 0 ? threads : 0));
    try {
        for (int i = 0; i < threads; ++i) {
            m_threads.emplace_back([this, i] { Work(i); });
        }
    } catch (...) {
        // A thread that cannot be made leaves the pool smaller; none at all
        // would leave jobs unrun, so that failure goes to the caller.
        if (m_threads.empty()) {
            throw;
        }
    }
}

CWorkerPool::~CWorkerPool() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads) {
        thread.join();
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
