// Which modifier keys are held down right now, for code that reads the
// keyboard outside an input event (the About box looks at Control). The user
// interface installs the window system's answer; tests install their own.
#pragma once

namespace UL {

class IKeyboardState {
public:
    virtual ~IKeyboardState() = default;
    virtual bool IsShiftDown() const = 0;
    virtual bool IsControlDown() const = 0;
    virtual bool IsAltDown() const = 0;
};

// Makes the state current (null: none) and returns the one it replaces.
IKeyboardState* InstallKeyboardState(IKeyboardState* state);
// The current state; without one every key reads as released.
const IKeyboardState& GetKeyboardState();

}  // namespace UL
