#pragma once

#include <atomic>
#include <memory>
#include <thread>

namespace GT {

// The body of a worker thread.
class IRunnable {
public:
    virtual ~IRunnable() = default;
    virtual void Run() = 0;
};

// A worker thread with a stop request that its runnable polls. The stop
// request never interrupts anything: the runnable returns by itself.
class AThread {
public:
    // Priority codes accepted by SetPriority.
    enum { PRIORITY_NORMAL = 0, PRIORITY_TIME_CRITICAL = 5 };

    // A new thread object for the runnable (not owned): not started, normal
    // priority, no stop requested.
    static std::unique_ptr<AThread> Create(IRunnable* runnable);

    virtual ~AThread() = default;

    // 0 selects normal, 5 time-critical priority; other codes are ignored.
    // Takes effect at the next Start.
    virtual void SetPriority(int code) = 0;
    // True from Start until the runnable's Run has returned.
    virtual bool IsRunning() const = 0;
    // Starts the worker; once per object. False when this call started
    // nothing: the system refused a thread (the runnable never runs and the
    // object is not running), or the object was started before.
    virtual bool Start() = 0;
    // Sets the stop request; it never clears again.
    virtual void RequestStop();
    virtual bool IsStopRequested() const;
    // True when called on this object's worker thread.
    virtual bool IsCurrentThread() const = 0;

protected:
    explicit AThread(IRunnable* runnable) : m_runnable(runnable) {}

    IRunnable* m_runnable;
    // Written by the owner, polled by the worker.
    std::atomic<bool> m_stopRequested{false};
};

class CThread : public AThread {
public:
    explicit CThread(IRunnable* runnable);
    // Waits without limit for the worker to end. It does not request the
    // stop: the owner calls RequestStop first.
    ~CThread() override;

    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    void SetPriority(int code) override;
    bool IsRunning() const override;
    bool Start() override;
    bool IsCurrentThread() const override;

    // The priority code the next Start uses (0 or 5).
    int GetPriority() const { return m_priority; }

private:
    // What the worker writes lives apart from the object, so that a worker
    // whose owner let go of it from inside Run never writes to freed memory.
    struct CShared {
        // Set by the owner before the worker exists, so a runnable that returns
        // at once can never leave the mark standing; cleared by the worker.
        std::atomic<bool> running{false};
        std::atomic<std::thread::id> workerId{std::thread::id()};
    };

    static void Procedure(std::shared_ptr<CShared> shared, IRunnable* runnable, int priority);

    std::thread m_thread;
    std::shared_ptr<CShared> m_shared = std::make_shared<CShared>();
    int m_priority = PRIORITY_NORMAL;
    bool m_started = false;
};

namespace ThreadDetail {
// Best-effort switch of the calling thread to real-time scheduling; false
// when the system refuses (the thread then keeps its normal priority).
bool RaiseCurrentThreadToTimeCritical();
}  // namespace ThreadDetail

}  // namespace GT
