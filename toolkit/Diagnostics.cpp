/*
 * Passes each line to one process-wide sink, or to standard error when none is set, with a single
 * mutex guarding both reporting and swapping.
 */
#include "toolkit/Diagnostics.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace GT {

namespace {

std::mutex& SinkMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<void(const std::string&)>& Sink() {
    static std::function<void(const std::string&)> sink;
    return sink;
}

}  // namespace

void ReportDiagnostic(const std::string& line) {
    const std::lock_guard<std::mutex> lock(SinkMutex());
    if (Sink()) {
        // The mutex is held during this call and is not recursive, so a sink must not report a
        // diagnostic itself.
        Sink()(line);
        return;
    }
    std::fprintf(stderr, "kd770mx: %s\n", line.c_str());
    std::fflush(stderr);
}

CScopedDiagnosticSink::CScopedDiagnosticSink(std::function<void(const std::string&)> sink) {
    const std::lock_guard<std::mutex> lock(SinkMutex());
    m_previous = std::exchange(Sink(), std::move(sink));
}

CScopedDiagnosticSink::~CScopedDiagnosticSink() {
    const std::lock_guard<std::mutex> lock(SinkMutex());
    // Nested sinks have to end in reverse order of creation.
    Sink() = std::move(m_previous);
}

}  // namespace GT
