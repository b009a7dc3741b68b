#include "sound/convert/WorkerPool.h"

#include <algorithm>
#include <utility>

namespace SL {

CWorkerPool& CWorkerPool::Shared() {
    // A thread costs its start and the first touch of its buffers; a short
    // conversion needs few, so none is started before it is asked for.
    static CWorkerPool pool(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())),
                            false);
    return pool;
}

CWorkerPool::CWorkerPool(int threads, bool startNow)
    : m_threads(static_cast<std::size_t>(std::max(threads, 1))) {
    if (startNow) {
        Reserve(threads);
    }
}

CWorkerPool::~CWorkerPool() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    // A slot is filled by the thread of the slot before it (before that thread
    // can end) or by a caller of Reserve, so joining in order finds each one
    // filled (or never started).
    for (std::thread& thread : m_threads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

int CWorkerPool::Reserve(int threads) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wanted = std::max(m_wanted, std::min(threads, GetThreadCount()));
    if (!m_chaining && m_failed == 0 && !m_stopping && m_started < m_wanted) {
        // Starting a thread is slow on some systems: the caller starts one,
        // and the chain of new threads the rest.
        m_chaining = true;
        const std::size_t slot = static_cast<std::size_t>(m_started++);
        lock.unlock();
        Start(slot);
        lock.lock();
    }
    // Until a start fails, the chain starts every thread asked for.
    return m_failed == 0 ? std::max(m_wanted, m_started) : m_started - m_failed;
}

void CWorkerPool::Start(std::size_t slot) {
    try {
        m_threads[slot] = std::thread([this, slot] { Work(static_cast<int>(slot)); });
    } catch (...) {
        // The pool stays smaller: the jobs still run on the threads it has.
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_failed;
        m_chaining = false;
    }
}

void CWorkerPool::Submit(Job job) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
    Reserve(1);
}

void CWorkerPool::Work(int worker) {
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_started < m_wanted && m_failed == 0 && !m_stopping) {
            const std::size_t next = static_cast<std::size_t>(m_started++);
            lock.unlock();
            Start(next);
        } else {
            m_chaining = false;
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
