#pragma once
// Cursors by the program's resource ids, with their hot spots, drawn here in the program's own
// style; and the system cursors the program names.

#include <QCursor>
#include <QPoint>

namespace platform::ui {

// clang-format off
inline constexpr int IDC_DRAW_PEN = 166;        // 32 x 32 pen, tip (the hot spot) at (1, 30)
inline constexpr int IDC_DRAW_PEN_ANGLE = 167;  // 32 x 32 pen with an angle sign, hot spot (0, 31)

// The system's cursors, by their usual ids.
inline constexpr int IDC_ARROW = 32512;
inline constexpr int IDC_IBEAM = 32513;
inline constexpr int IDC_WAIT = 32514;
inline constexpr int IDC_CROSS = 32515;
inline constexpr int IDC_UPARROW = 32516;
inline constexpr int IDC_SIZENWSE = 32642;
inline constexpr int IDC_SIZENESW = 32643;
inline constexpr int IDC_SIZEWE = 32644;
inline constexpr int IDC_SIZENS = 32645;
inline constexpr int IDC_SIZEALL = 32646;
inline constexpr int IDC_NO = 32648;
inline constexpr int IDC_HAND = 32649;
inline constexpr int IDC_APPSTARTING = 32650;
// clang-format on

// The cursor of `id` (a system cursor's shape for the system ids); the arrow for an id without
// a picture.
QCursor ResourceCursor(int id);
// The hot spot of `id`'s cursor; (0, 0) for an id without a picture.
QPoint ResourceCursorHotSpot(int id);

}  // namespace platform::ui
