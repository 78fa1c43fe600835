#pragma once
// Mouse input as the mouse tools take it: a message number, the key-state flags and a point in
// client pixels, with the wheel delta in steps of 120. The image frame turns Qt's mouse and
// wheel events into this form with one function, so the state machine speaks the messages of
// the program's design and the tests can drive it with QTest events or with the values alone.

#include "platform/Types.h"

#include <QPoint>

class QMouseEvent;
class QWheelEvent;

namespace mouseinput {

// Messages.
inline constexpr platform::UINT WM_MOUSEMOVE = 0x0200;
inline constexpr platform::UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr platform::UINT WM_LBUTTONUP = 0x0202;
inline constexpr platform::UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr platform::UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr platform::UINT WM_RBUTTONUP = 0x0205;
inline constexpr platform::UINT WM_RBUTTONDBLCLK = 0x0206;
inline constexpr platform::UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr platform::UINT WM_MBUTTONUP = 0x0208;
inline constexpr platform::UINT WM_MBUTTONDBLCLK = 0x0209;
inline constexpr platform::UINT WM_MOUSEWHEEL = 0x020A;

// Key-state flags: the buttons held and the modifiers.
inline constexpr platform::UINT MK_LBUTTON = 0x0001;
inline constexpr platform::UINT MK_RBUTTON = 0x0002;
inline constexpr platform::UINT MK_SHIFT = 0x0004;
inline constexpr platform::UINT MK_CONTROL = 0x0008;
inline constexpr platform::UINT MK_MBUTTON = 0x0010;
// Alt has no key-state bit of its own in the messages; the event's Alt modifier is carried in
// this bit so that the state machine reads all three modifiers from the flags.
inline constexpr platform::UINT MK_ALT = 0x0800;

inline constexpr int WHEEL_DELTA = 120;

struct MouseInput {
    platform::UINT message = 0;  // 0: the event is no mouse message of the tools
    platform::UINT flags = 0;
    QPoint point;
    short wheelDelta = 0;  // WM_MOUSEWHEEL only: positive away from the user
};

// A press, release, double click or move. A double click of the left button gives
// WM_LBUTTONDBLCLK (of the right or middle button its own double-click message, which the
// tools treat as any other message). Buttons other than left, right and middle give message 0.
MouseInput FromMouseEvent(const QMouseEvent& event);
// A wheel turn: the vertical angle delta (in eighths of a degree, 120 per notch) becomes the
// wheel delta, clamped to a short.
MouseInput FromWheelEvent(const QWheelEvent& event);

}  // namespace mouseinput
