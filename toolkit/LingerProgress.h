// Keeping a finished progress display on screen for a moment.
#pragma once

namespace GT {

class IProgress;

// Implemented by the progress dialog of the user interface, which is the only
// progress that lingers; the toolkit cannot name that class itself.
class ILingeringProgress {
public:
    virtual ~ILingeringProgress() = default;
    // Keeps the display alive for a short while, or returns at once.
    virtual void Linger() = 0;
};

// Runs Linger when the progress is an ILingeringProgress; does nothing for any
// other progress or for null.
void LingerProgressBar(IProgress* progress);

}  // namespace GT
