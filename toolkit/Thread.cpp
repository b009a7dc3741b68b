/*
 * Runs a runnable on one system thread per object and keeps what the worker writes in a shared
 * block that can outlive the object. Start marks the block as running and gives the worker copies
 * of what it needs. Procedure then records the worker's id, runs the body and clears the mark.
 */
#include "toolkit/Thread.h"

#include "platform/posix/ThreadPriority.h"
#include "toolkit/Seams.h"

#include <algorithm>
#include <system_error>

namespace GT {

std::unique_ptr<AThread> AThread::Create(IRunnable* runnable) {
    return std::unique_ptr<AThread>(new CThread(runnable));
}

void AThread::RequestStop() {
    // Pairs with the acquire load in IsStopRequested: a worker that sees the request also sees
    // what the owner wrote before it.
    m_stopRequested.store(true, std::memory_order_release);
}

bool AThread::IsStopRequested() const {
    return m_stopRequested.load(std::memory_order_acquire);
}

CThread::CThread(IRunnable* runnable) : AThread(runnable) {}

CThread::~CThread() {
    // Not joinable means never started or refused by the system, so there is nothing to wait for.
    if (!m_thread.joinable())
        return;
    // Joining from the worker itself would deadlock; let it finish on its own.
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    else
        m_thread.join();
}

void CThread::SetPriority(int code) {
    if (code == PRIORITY_NORMAL || code == PRIORITY_TIME_CRITICAL)
        m_priority = code;
}

bool CThread::IsRunning() const {
    return m_shared->running.load(std::memory_order_acquire);
}

bool CThread::Start() {
    if (m_started)
        return false;
    // Set before the attempt, so a refused thread uses up the object's single start as well.
    m_started = true;
    m_shared->running.store(true, std::memory_order_release);
    try {
        // Local copies are captured instead of this, because the object may be destroyed while a
        // detached worker still runs.
        std::shared_ptr<CShared> shared = m_shared;
        IRunnable* runnable = m_runnable;
        const int priority = m_priority;
        m_thread = SystemCalls().StartThread(
            [shared, runnable, priority] { Procedure(shared, runnable, priority); });
    } catch (const std::system_error&) {
        // A throw thus leads to the same check as a thread that came back empty.
        m_thread = std::thread();
    }
    if (!m_thread.joinable()) {
        // No worker could be made: nothing runs, so nothing is running, and
        // the owner hears of it.
        m_shared->running.store(false, std::memory_order_release);
        return false;
    }
    return true;
}

bool CThread::IsCurrentThread() const {
    const std::thread::id id = m_shared->workerId.load(std::memory_order_acquire);
    // A default id means that no worker has recorded itself yet.
    return id != std::thread::id() && id == std::this_thread::get_id();
}

void CThread::Procedure(std::shared_ptr<CShared> shared, IRunnable* runnable, int priority) {
    shared->workerId.store(std::this_thread::get_id(), std::memory_order_release);
    if (priority == PRIORITY_TIME_CRITICAL)
        ThreadDetail::RaiseCurrentThreadToTimeCritical();
    if (runnable)
        runnable->Run();
    shared->running.store(false, std::memory_order_release);
}

namespace ThreadDetail {

bool RaiseCurrentThreadToTimeCritical() {
    return platform::RaiseCurrentThreadToTimeCritical();
}

}  // namespace ThreadDetail

}  // namespace GT
