#pragma once

#include <string>

namespace GT {

// Progress and cancellation reported by long operations. Every operation has
// a do-nothing default, so a plain IProgress is a valid "no progress" object.
class IProgress {
public:
    virtual ~IProgress() = default;

    virtual void Begin() {}
    virtual void End() {}
    virtual void SetRange(int /*range*/) {}
    virtual int GetRange() { return 0; }
    virtual void SetPos(int /*pos*/) {}
    virtual int GetPos() { return 0; }
    virtual void Step() { SetPos(GetPos() + 1); }
    virtual void SetTitle(const std::string& /*title*/) {}
    virtual std::string GetTitle() { return std::string(); }
    virtual void SetMessage(const std::string& /*message*/) {}
    virtual std::string GetMessage() { return std::string(); }
    virtual void SetCancellable(bool /*cancellable*/) {}
    virtual bool IsCancellable() { return false; }
    virtual bool IsCancelled() { return false; }
};

// Begins a progress and ends it on every way out of the scope, so that no
// return or exception leaves a progress display open.
class CProgressScope {
public:
    explicit CProgressScope(IProgress& progress) : m_progress(progress) { m_progress.Begin(); }
    ~CProgressScope() { m_progress.End(); }
    CProgressScope(const CProgressScope&) = delete;
    CProgressScope& operator=(const CProgressScope&) = delete;

private:
    IProgress& m_progress;
};

}  // namespace GT
