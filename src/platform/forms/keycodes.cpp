/*
 * Turns Qt key events into Windows virtual-key codes, character codes and a shift mask, and mouse
 * buttons into codes. forwardKey ties the key functions together: the key-down handler gets code
 * and mask, then the key-press handler gets the character, unless the first has set its code to
 * zero. A key with no code or no character skips that handler.
 */
#include "platform/forms/keycodes.h"

#include <QKeyEvent>

namespace memokura::forms {

int keyCode(const QKeyEvent* event)
{
    const int key = event->key();
    switch (key) {
        case Qt::Key_Backspace: return 8;
        case Qt::Key_Tab: return 9;
        case Qt::Key_Return:
        case Qt::Key_Enter: return 13;
        case Qt::Key_Shift: return 16;
        case Qt::Key_Control: return 17;
        case Qt::Key_Alt: return 18;
        case Qt::Key_Escape: return 27;
        case Qt::Key_Space: return 32;
        case Qt::Key_PageUp: return 33;
        case Qt::Key_PageDown: return 34;
        case Qt::Key_End: return 35;
        case Qt::Key_Home: return 36;
        case Qt::Key_Left: return 37;
        case Qt::Key_Up: return 38;
        case Qt::Key_Right: return 39;
        case Qt::Key_Down: return 40;
        case Qt::Key_Insert: return 45;
        case Qt::Key_Delete: return 46;
        case Qt::Key_Menu: return 93;
        case Qt::Key_F10: return 121;
        default: break;
    }
    // Qt numbers these keys by their ASCII value, so A gives 65 with or without Shift.
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))
        return key;
    return 0;
}

int keyAscii(const QKeyEvent* event)
{
    // An Alt chord is a system key and types no character; Ctrl+Enter types a line feed.
    if (event->modifiers() & Qt::AltModifier)
        return 0;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return event->modifiers() & Qt::ControlModifier ? 10 : 13;
    // Empty or longer text, such as a surrogate pair, counts as no character.
    const QString text = event->text();
    return text.size() == 1 ? text.at(0).unicode() : 0;
}

int shiftState(Qt::KeyboardModifiers modifiers)
{
    // The bits combine: Shift with Alt gives 1 | 4 = 5.
    return (modifiers & Qt::ShiftModifier ? 1 : 0) | (modifiers & Qt::ControlModifier ? 2 : 0)
        | (modifiers & Qt::AltModifier ? 4 : 0);
}

int buttonCode(Qt::MouseButton button)
{
    switch (button) {
        case Qt::LeftButton: return 1;
        case Qt::RightButton: return 2;
        case Qt::MiddleButton: return 4;
        default: return 0;
    }
}

bool forwardKey(const QKeyEvent* event, const KeyDownHandler& keyDown, const KeyPressHandler& keyPress)
{
    if (int code = keyCode(event); code != 0 && keyDown) {
        keyDown(code, shiftState(event->modifiers()));
        // The code was nonzero going in, so zero means the handler cleared it: the key is consumed
        // and keyPress is not called.
        if (code == 0)
            return true;
    }
    if (int ascii = keyAscii(event); ascii != 0 && keyPress) {
        keyPress(ascii);
        if (ascii == 0)
            return true;
    }
    return false;
}

} // namespace memokura::forms
