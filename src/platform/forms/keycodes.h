#pragma once
#include <QtCore/qnamespace.h>

#include <functional>

class QKeyEvent;

namespace memokura::forms {

// Key codes as the handlers see them: 8 Backspace, 13 Enter, 27 Esc, 45 Insert, 46 Delete,
// 93 Menu, 121 F10, letters and digits by their upper-case ASCII code; 0 for a key without a code.
int keyCode(const QKeyEvent* event);
// Character code of a key press: 13 for Enter and Shift+Enter, 10 for Ctrl+Enter, else the
// typed character's code; 0 for none, and for every key with Alt held.
int keyAscii(const QKeyEvent* event);
// 1 Shift, 2 Ctrl, 4 Alt, added together.
int shiftState(Qt::KeyboardModifiers modifiers);
// 1 left, 2 right, 4 middle; 0 for any other button.
int buttonCode(Qt::MouseButton button);

// A control's key handlers: KeyDown gets the key code and the shift state, KeyPress the
// character code; either consumes the key by setting the code to 0.
using KeyDownHandler = std::function<void(int& keyCode, int shift)>;
using KeyPressHandler = std::function<void(int& keyAscii)>;

// Hands a key press to KeyDown and, unless KeyDown consumed it, to KeyPress (when given).
// True when a handler consumed the key, so the control must not act on it.
bool forwardKey(const QKeyEvent* event, const KeyDownHandler& keyDown, const KeyPressHandler& keyPress = {});

} // namespace memokura::forms
