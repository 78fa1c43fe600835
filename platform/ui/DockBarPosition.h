#pragma once
// Where a dockable bar stands: on which side of its frame it docks, or that it floats, with the
// top-left corner of its window in screen coordinates and the one it takes in full screen. The
// record lives in the user's profile under its own keys (never as Qt's binary window state):
//   Toolbar_<n>_Align             "TOP", "LEFT", "RIGHT" or "BOTTOM"
//   Toolbar_<n>_Floating          "TRUE" or "FALSE"
//   Toolbar_<n>_Coords            "%d,%d"
//   Toolbar_<n>_FullscreenCoords  "%d,%d"
// with n counting the bars from 1. The rectangle rules that place a bar against its frame are
// pure functions, so that they can be checked without a window.

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>
#include <string>
#include <vector>

namespace platform {

// The dock bars of a frame, by the numbers the stored records use.
inline constexpr int kDockBarTop = 59419;
inline constexpr int kDockBarLeft = 59420;
inline constexpr int kDockBarRight = 59421;
inline constexpr int kDockBarBottom = 59422;

inline constexpr const char* kDockBarSection = "ToolbarPosition";

struct DockBarPosition {
    bool floating = false;
    int side = kDockBarTop;  // one of kDockBar...
    QPoint coords;           // the bar's window, screen coordinates
    QPoint fullscreenCoords;
    bool operator==(const DockBarPosition&) const = default;
};

// "TOP", "LEFT", "RIGHT" or "BOTTOM"; a number that is no dock bar is the top.
std::string DockBarWord(int side);
// The dock bar of a word, ASCII letter case ignored: "RIGHT", "BOTTOM" and "LEFT" name theirs,
// anything else is the top.
int DockBarOfWord(const std::string& word);

// The keys of record n (from 1) with their values, in the order they are written.
std::vector<std::pair<std::string, std::string>> DockBarPositionKeys(int n, const DockBarPosition& position);

// Record n (from 1) of the profile at `path`: the stored record only when Align, Floating and
// Coords are all there and Coords holds two numbers (FullscreenCoords is optional, 0,0 when
// missing, a number it does not hold stays 0); otherwise nothing, and the caller keeps its default.
std::optional<DockBarPosition> ReadDockBarPosition(const std::string& path, int n);
// The same from the four keys' texts (nothing for a missing key; an empty text counts as missing,
// as for every key of the profile).
std::optional<DockBarPosition> DockBarPositionFromTexts(const std::optional<std::string>& align,
                                                        const std::optional<std::string>& floating,
                                                        const std::optional<std::string>& coords,
                                                        const std::optional<std::string>& fullscreenCoords);
// Writes record n's four keys in one replacement of the file; false when the file could not be written.
bool WriteDockBarPosition(const std::string& path, int n, const DockBarPosition& position);

// `rect` moved as little as it takes to lie inside `parent`; a rectangle larger than the parent
// keeps its size and is placed at the parent's left or top edge, so that its grip stays reachable.
QRect KeepInsideParent(const QRect& rect, const QRect& parent);
// Where a bar floats in full screen: the stored point, pulled right and down onto the owner's left
// and top edges when it lies left of or above them (a point right of or below them stays).
QPoint FullscreenBarOrigin(const QPoint& stored, const QRect& owner);
// A bar that was docked has to be docked again when the frame's client area is narrower or lower
// than the bar itself (a bar that does not fit would otherwise hang over the frame's edge).
bool MustDockInFrame(const QSize& bar, const QRect& frameClient);

}  // namespace platform
