/*
 * Prints handler failures to stderr; a null text becomes empty.
 */
#include "ui/qt/EventGuard.h"

#include <cstdio>

namespace UL {

void ReportHandlerFailure(const char* what) noexcept {
    std::fprintf(stderr, "kd770mx: an event handler failed: %s\n", what ? what : "");
}

}  // namespace UL
