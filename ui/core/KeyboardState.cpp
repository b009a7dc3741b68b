/*
 * Keeps one process-wide pointer to the current keyboard state and substitutes an all-released one
 * when it is null.
 */
#include "ui/core/KeyboardState.h"

namespace UL {
namespace {

class CReleasedKeyboard : public IKeyboardState {
public:
    bool IsShiftDown() const override { return false; }
    bool IsControlDown() const override { return false; }
    bool IsAltDown() const override { return false; }
};

IKeyboardState*& CurrentState() {
    static IKeyboardState* state = nullptr;
    return state;
}

}  // namespace

// Ownership does not pass here: the installed object must outlive its use, and the returned
// pointer lets a caller restore the previous state.
IKeyboardState* InstallKeyboardState(IKeyboardState* state) {
    IKeyboardState* previous = CurrentState();
    CurrentState() = state;
    return previous;
}

const IKeyboardState& GetKeyboardState() {
    static const CReleasedKeyboard released;
    const IKeyboardState* state = CurrentState();
    return state ? *state : released;
}

}  // namespace UL
