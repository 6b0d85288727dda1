/*
 * Translates Qt's modifier flags, mouse-button flags and key codes into the bit masks and key
 * numbers of the old controls, so that handlers written against those numbers keep working. The
 * two flag functions each OR in one bit per recognised flag. vbKeyCode maps letters, digits and
 * function keys by offset and the remaining keys through a switch.
 */
#pragma once

#include <Qt>

namespace tw {

// The old controls report keys, buttons and modifier keys by their own numbers; the program's
// handlers test those numbers (F2 = 113, Delete = 46, right button = 2, Ctrl = 2).
namespace vb {
constexpr int LeftButton = 1;
constexpr int RightButton = 2;
constexpr int MiddleButton = 4;
constexpr int ShiftMask = 1;
constexpr int CtrlMask = 2;
constexpr int AltMask = 4;
constexpr int KeyF2 = 113;
constexpr int KeyDelete = 46;
} // namespace vb

// Each modifier adds its own bit, so Shift with Ctrl gives 1 | 2 = 3; Meta and keypad flags add
// nothing.
inline int vbShift(Qt::KeyboardModifiers m)
{
    int s = 0;
    if (m & Qt::ShiftModifier)
        s |= vb::ShiftMask;
    if (m & Qt::ControlModifier)
        s |= vb::CtrlMask;
    if (m & Qt::AltModifier)
        s |= vb::AltMask;
    return s;
}

// Buttons other than left, right and middle are dropped; left and middle held together give 1 | 4
// = 5.
inline int vbButtons(Qt::MouseButtons b)
{
    int r = 0;
    if (b & Qt::LeftButton)
        r |= vb::LeftButton;
    if (b & Qt::RightButton)
        r |= vb::RightButton;
    if (b & Qt::MiddleButton)
        r |= vb::MiddleButton;
    return r;
}

// The virtual-key number of a Qt key; 0 for keys the old numbering has no code for.
inline int vbKeyCode(int qtKey)
{
    // Qt has one code per letter whatever the case, so both 'c' and 'C' give 65 + 2 = 67.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return 65 + (qtKey - Qt::Key_A);
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return 48 + (qtKey - Qt::Key_0);
    // This relies on Key_F1 to Key_F24 being consecutive in Qt's enum, so F5 gives 112 + 4 = 116.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return 112 + (qtKey - Qt::Key_F1);
    switch (qtKey) {
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Tab:
        return 9;
    // Shift+Tab gives the same number as Tab; the Shift state reaches handlers only through
    // vbShift.
    case Qt::Key_Backtab:
        return 9;
    case Qt::Key_Return:
        return 13;
    // The keypad's Enter and the main Return key both give 13, so handlers cannot tell them apart.
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Shift:
        return 16;
    case Qt::Key_Control:
        return 17;
    case Qt::Key_Alt:
        return 18;
    case Qt::Key_Pause:
        return 19;
    case Qt::Key_CapsLock:
        return 20;
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_Space:
        return 32;
    case Qt::Key_PageUp:
        return 33;
    case Qt::Key_PageDown:
        return 34;
    case Qt::Key_End:
        return 35;
    case Qt::Key_Home:
        return 36;
    case Qt::Key_Left:
        return 37;
    case Qt::Key_Up:
        return 38;
    case Qt::Key_Right:
        return 39;
    case Qt::Key_Down:
        return 40;
    case Qt::Key_Insert:
        return 45;
    case Qt::Key_Delete:
        return 46;
    case Qt::Key_Asterisk:
        return 106;
    case Qt::Key_Plus:
        return 107;
    case Qt::Key_Minus:
        return 109;
    default:
        return 0;
    }
}

} // namespace tw
