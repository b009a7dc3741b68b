/*
 * Lets a progress object linger if its run-time type supports it.
 */
#include "toolkit/LingerProgress.h"

#include "toolkit/Progress.h"

namespace GT {

void LingerProgressBar(IProgress* progress) {
    if (auto* lingering = dynamic_cast<ILingeringProgress*>(progress))
        lingering->Linger();
}

}  // namespace GT
