// Event handlers of the windows run the card logic; an exception must never
// cross back into Qt's event loop, which cannot unwind it.
#pragma once

#include <exception>

namespace UL {

// Writes one line naming the failure to the standard error stream.
void ReportHandlerFailure(const char* what) noexcept;

// Runs the handler body; an exception it throws is reported and swallowed.
template <class F>
void GuardEvent(F&& body) noexcept {
    try {
        body();
    } catch (const std::exception& error) {
        ReportHandlerFailure(error.what());
    } catch (...) {
        ReportHandlerFailure("unknown exception");
    }
}

}  // namespace UL
