#pragma once
// Icons and bitmaps by the program's resource ids. The pictures are the program's own, drawn
// here in one flat style (dark strokes, one blue accent), so no picture file has to ship.

#include <QIcon>
#include <QPixmap>

namespace platform::ui {

// clang-format off
inline constexpr int IDB_MINUS_BOX = 151;          // 11 x 11: a box with a minus sign
inline constexpr int IDB_MORE = 158;               // 48 x 48: "More" above a down arrow
inline constexpr int IDB_LOGO = 251;               // 64 x 64: the program's logo
inline constexpr int IDI_STOP = 281;               // 16 x 16 icons from here on
inline constexpr int IDI_PLAY = 282;
inline constexpr int IDI_PAUSE = 283;
inline constexpr int IDI_SORT_ASCENDING = 306;
inline constexpr int IDI_SORT_DESCENDING = 307;
inline constexpr int IDI_LINK_OFF = 375;
inline constexpr int IDI_LINK_CHANGING = 376;
inline constexpr int IDI_LINK_ON = 377;
// clang-format on

// The picture of `id` at its own size; a null pixmap for an id without a picture.
QPixmap ResourceBitmap(int id);
// The icon of `id` (also drawn at twice its size); a null icon for an id without a picture.
QIcon ResourceIcon(int id);

}  // namespace platform::ui
