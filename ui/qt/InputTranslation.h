// Qt's mouse and key events as the program's own input records
// (ui/core/InputEvents.h).
#pragma once

#include <Qt>

#include "ui/core/InputEvents.h"

class QKeyEvent;
class QMouseEvent;

namespace UL {

// The key code of a Qt key: the arrows, navigation and editing keys, Return
// (also the keypad's Enter), Escape, Tab and F1 to F12 get their own codes;
// with the keypad modifier the digits, the decimal point and the four
// operators get the numeric pad's codes; Shift, Control and Alt are 16, 17
// and 18; every other key keeps Qt's code (letters are upper case, so A is
// 65 with or without Shift; the space bar is 32, the main row's 0 is 48).
int TranslateKey(int qtKey, Qt::KeyboardModifiers modifiers);

// Shift 1, Control 2, Alt 8.
int TranslateModifiers(Qt::KeyboardModifiers modifiers);

// Type 1 for a press, 2 for a release; the key code; the modifiers.
CKeyInfo MakeKeyInfo(const QKeyEvent& event);

// Action 0 press, 1 release, 2 double-click, 3 move (any other event type
// gives its own number); the position in the receiving widget; flags Shift
// 1, Control 2, right button 4 (for the right button's own press, release
// and double-click), Alt 8.
CMouseInfo MakeMouseInfo(const QMouseEvent& event);

}  // namespace UL
