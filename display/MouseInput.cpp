/*
 * Turns Qt mouse and wheel events into the message form that the mouse tools read. Both entry
 * points build a fresh MouseInput from the event alone and keep no state; they share FlagsFrom for
 * buttons and modifiers, while ButtonMessage picks the number for presses, releases and double
 * clicks.
 */
#include "display/MouseInput.h"

#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <limits>

namespace mouseinput {

namespace {

platform::UINT FlagsFrom(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    platform::UINT flags = 0;
    if (buttons.testFlag(Qt::LeftButton))
        flags |= MK_LBUTTON;
    if (buttons.testFlag(Qt::RightButton))
        flags |= MK_RBUTTON;
    if (buttons.testFlag(Qt::MiddleButton))
        flags |= MK_MBUTTON;
    if (modifiers.testFlag(Qt::ShiftModifier))
        flags |= MK_SHIFT;
    if (modifiers.testFlag(Qt::ControlModifier))
        flags |= MK_CONTROL;
    if (modifiers.testFlag(Qt::AltModifier))
        flags |= MK_ALT;
    return flags;
}

// Left, right and middle give the caller's number for that button; any other button gives 0, the
// value that marks an event as no message for the tools.
platform::UINT ButtonMessage(Qt::MouseButton button, platform::UINT left, platform::UINT right, platform::UINT middle)
{
    switch (button) {
    case Qt::LeftButton: return left;
    case Qt::RightButton: return right;
    case Qt::MiddleButton: return middle;
    default: return 0;
    }
}

}  // namespace

MouseInput FromMouseEvent(const QMouseEvent& event)
{
    MouseInput input;
    // The buttons held after the event, as the key-state flags of a message report them.
    input.flags = FlagsFrom(event.buttons(), event.modifiers());
    input.point = event.position().toPoint();
    switch (event.type()) {
    case QEvent::MouseMove: input.message = WM_MOUSEMOVE; break;
    case QEvent::MouseButtonPress:
        // button() is the one that changed, buttons() the set held afterwards: a left release
        // gives WM_LBUTTONUP with MK_LBUTTON already clear.
        input.message = ButtonMessage(event.button(), WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN);
        break;
    case QEvent::MouseButtonRelease:
        input.message = ButtonMessage(event.button(), WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP);
        break;
    case QEvent::MouseButtonDblClick:
        input.message = ButtonMessage(event.button(), WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK);
        break;
    default: break;
    }
    return input;
}

MouseInput FromWheelEvent(const QWheelEvent& event)
{
    MouseInput input;
    input.message = WM_MOUSEWHEEL;
    input.flags = FlagsFrom(event.buttons(), event.modifiers());
    input.point = event.position().toPoint();
    // The clamp comes before the cast, which could otherwise change the sign: 40000 becomes 32767,
    // not -25536.
    const int delta = std::clamp(event.angleDelta().y(), static_cast<int>(std::numeric_limits<short>::min()),
                                 static_cast<int>(std::numeric_limits<short>::max()));
    input.wheelDelta = static_cast<short>(delta);
    return input;
}

}  // namespace mouseinput
