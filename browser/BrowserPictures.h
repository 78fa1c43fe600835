#pragma once
// The study browser's own pictures by their resource ids, drawn here in the flat style of the
// program's other pictures: the search toolbar's local-search marks and the monitor buttons'
// icons. Colours are fixed so that a test can find a picture by its pixels.

#include <QColor>
#include <QPixmap>

namespace browserpictures {

// clang-format off
inline constexpr int IDI_MONITOR = 238;            // 16 x 16: a monitor on its stand
inline constexpr int IDI_DISC = 244;               // 16 x 16: a disc (the frame shows a DICOMDIR)
inline constexpr int IDI_CHECK_MARK = 246;         // 10 x 10: the own monitor's check mark
inline constexpr int IDI_DISC_SOURCE = 329;        // 16 x 16: a disc with an arrow (opened as source)
inline constexpr int IDB_LOCAL_SEARCH = 409;       // 46 x 13: "LOCAL", at rest
inline constexpr int IDB_LOCAL_SEARCHING = 410;    // 46 x 13: "LOCAL" on amber, while searching
// clang-format on

// The mark's frame and letters at rest, and its face while a search runs.
inline const QColor kLocalRestInk(30, 130, 60);
inline const QColor kLocalSearchingFace(230, 150, 0);
// The disc icons' face.
inline const QColor kDiscFace(47, 109, 181);

// The picture of `id` at its own size, transparent around it; null for another id.
QPixmap Picture(int id);

}  // namespace browserpictures
