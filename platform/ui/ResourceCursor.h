#pragma once
// Cursors by the program's resource ids, with their hot spots, drawn here in the program's own
// style; and the system cursors the program names.

#include <QCursor>
#include <QPoint>

namespace platform {

// clang-format off
inline constexpr int IDC_DRAW_PEN = 166;        // 32 x 32 pen, tip (the hot spot) at (1, 30)
inline constexpr int IDC_DRAW_PEN_ANGLE = 167;  // 32 x 32 pen with an angle sign, hot spot (0, 31)
// clang-format on

// The cursor of `id`; the arrow for an id without a picture.
QCursor ResourceCursor(int id);
// The hot spot of `id`'s cursor; (0, 0) for an id without a picture.
QPoint ResourceCursorHotSpot(int id);

}  // namespace platform
