#pragma once
// The layout that screens and viewers share: the level's inner area below its title and inside
// its border, and the grid of its children from the page start. Screens clamp an outer area
// larger than the tree's; a viewer larger than its screen is invalid instead.

#include "foundation/AFunction.h"

#include <algorithm>
#include <vector>

namespace LevelLayout {

// The limits of the level's parent: its outer and inner sizes.
struct ParentLimits {
    bool exists = false;
    int outerWidth = 0;
    int outerHeight = 0;
    int innerWidth = 0;
    int innerHeight = 0;
    bool clampOuter = false;  // true: a larger outer area is clamped; false: it is invalid
};

// Lays out `level` (AScreen or AViewer) and places its children through `place(child, x, y,
// width, height)`; the result as the levels' ComputeLayout returns it.
template <class Level, class Children, class Place>
bool Compute(Level& level, const ParentLimits& parent, Children& children, int type, int columns, int rows, int count,
             Place place)
{
    level.layoutValid = 1;
    level.columns = level.rows = level.shownCount = 1;
    level.layoutType = type;
    const auto invalidStart = [&level] {
        level.outerX = level.outerY = 0;
        level.outerWidth = level.outerHeight = 0;
        level.innerWidth = level.innerHeight = 0;
        level.layoutValid = 0;
        return false;
    };
    if (!parent.exists || level.outerX < 0 || level.outerY < 0 || level.outerWidth < 2 || level.outerHeight < 2)
        return invalidStart();
    if (level.outerWidth > parent.outerWidth || level.outerHeight > parent.outerHeight) {
        if (!parent.clampOuter)
            return invalidStart();
        level.outerWidth = std::min(level.outerWidth, parent.outerWidth);
        level.outerHeight = std::min(level.outerHeight, parent.outerHeight);
    }
    int h = level.titleHeightFraction > 0 ? static_cast<int>(level.titleHeightFraction) * level.outerHeight : 0;
    h = std::max(h, level.configuredTitleHeight);
    if (level.titleHeightFraction > 0 || level.configuredTitleHeight > 0)
        h = std::max(h, level.borderWidth);
    level.titleHeight = h;
    level.innerWidth = level.outerWidth - 2 * level.borderWidth;
    level.innerHeight = level.outerHeight - h - level.borderWidth;
    level.innerX = level.outerX + level.borderWidth;
    level.innerY = level.outerY + h;
    if (level.innerWidth < 2 || level.innerHeight < 2 || level.innerWidth > level.outerWidth ||
        level.innerHeight > level.outerHeight)
        return invalidStart();
    if (level.innerWidth > parent.innerWidth || level.innerHeight > parent.innerHeight) {
        level.innerWidth = std::min(level.innerWidth, parent.innerWidth);
        level.innerHeight = std::min(level.innerHeight, parent.innerHeight);
        level.layoutValid = 0;
    }
    if (level.outerWidth < level.innerWidth || level.outerHeight < level.innerHeight) {
        level.outerWidth = std::max(level.outerWidth, level.innerWidth);
        level.outerHeight = std::max(level.outerHeight, level.innerHeight);
        level.layoutValid = 0;
    }
    const int n = static_cast<int>(children.size());
    if (n == 0 || level.pageStart < 0 || level.pageStart >= n)
        return level.layoutValid != 0;
    const AFunction grid;
    const int W = level.innerWidth;
    const int H = level.innerHeight;
    int c = 1;
    int r = 1;
    switch (type) {
    case 2:
    case 9: count = 1; break;
    case 3:
        count = 2;
        if (!grid.FitGrid(count, W, H, c, r))
            return level.layoutValid != 0;
        break;
    case 8:
        if (!grid.FitGrid(count, W, H, c, r))
            return level.layoutValid != 0;
        break;
    case 5:
        if (columns < 1 || rows < 1)
            return false;
        c = columns;
        r = rows;
        if (count <= 0)
            count = c * r;
        break;
    case 6:
        c = columns;
        r = grid.GridRowsForCells(columns, W, H);
        if (c < 1 || r < 1)
            return level.layoutValid != 0;
        if (count <= 0)
            count = c * r;
        break;
    case 7:
        r = rows;
        c = grid.GridColumnsForCells(rows, W, H);
        if (c < 1 || r < 1)
            return level.layoutValid != 0;
        if (count <= 0)
            count = c * r;
        break;
    default:
        level.pageStart = 0;
        if (!grid.FitGrid(n, W, H, c, r))
            return level.layoutValid != 0;
        count = n;
        break;
    }
    int cellWidth = 0;
    int cellHeight = 0;
    if (!grid.GetCellSize(c, r, W, H, cellWidth, cellHeight))
        return level.layoutValid != 0;
    for (int i = level.pageStart; i < n && i - level.pageStart < count; ++i) {
        int cx = 0;
        int cy = 0;
        if (!grid.GetCellOrigin(i - level.pageStart, c, r, W, H, cx, cy))
            break;
        place(*children[static_cast<std::size_t>(i)], level.innerX + cx, level.innerY + cy, cellWidth, cellHeight);
    }
    level.columns = c;
    level.rows = r;
    level.shownCount = count;
    return level.layoutValid != 0;
}

}  // namespace LevelLayout

namespace LevelLayout {

// Resets the layout of the children shown from the page start (every one, also after a failure);
// false when one of them failed.
template <class Level, class Children>
bool ResetShownChildren(const Level& level, const Children& children, int propagate)
{
    bool result = true;
    for (int i = level.pageStart; i >= 0 && i < level.ShownEnd(); ++i)
        if (!children[static_cast<std::size_t>(i)]->ResetLayout(propagate))
            result = false;
    return result;
}

// Keeps the level's layout choice for a later restore.
template <class Level>
void RememberLayout(Level& level)
{
    level.savedType = level.layoutType;
    level.savedColumns = level.columns;
    level.savedRows = level.rows;
    level.savedCount = level.shownCount;
}

// Copies what screens and viewers share: the page, the areas, border and title, the layout and
// the remembered layout.
template <class Level>
void CopyLevelValues(const Level& from, Level& to)
{
    to.pageStart = from.pageStart;
    to.layoutValid = from.layoutValid;
    to.outerWidth = from.outerWidth;
    to.outerHeight = from.outerHeight;
    to.innerWidth = from.innerWidth;
    to.innerHeight = from.innerHeight;
    to.outerX = from.outerX;
    to.outerY = from.outerY;
    to.innerY = from.innerY;
    to.innerX = from.innerX;
    to.borderWidth = from.borderWidth;
    to.borderColor = from.borderColor;
    to.titleHeight = from.titleHeight;
    to.configuredTitleHeight = from.configuredTitleHeight;
    to.titleHeightFraction = from.titleHeightFraction;
    to.titleColor = from.titleColor;
    to.titleGradColor = from.titleGradColor;
    to.titleFocusColor = from.titleFocusColor;
    to.layoutType = from.layoutType;
    to.text2 = from.text2;
    to.columns = from.columns;
    to.rows = from.rows;
    to.shownCount = from.shownCount;
    to.savedType = from.savedType;
    to.savedColumns = from.savedColumns;
    to.savedRows = from.savedRows;
    to.savedCount = from.savedCount;
}

// True when a point may hit one of the level's `childCount` children: the level has a page and
// a grid, an inner area of 10 pixels or more each way, and the point lies in its outer area
// (edges included).
template <class Level>
bool PointMayHitChild(const Level& level, int childCount, int px, int py)
{
    if (childCount == 0 || level.pageStart < 0 || level.pageStart >= childCount || level.innerWidth < 10 ||
        level.innerHeight < 10 || level.columns < 1 || level.rows < 1)
        return false;
    return px >= level.outerX && px <= level.outerX + level.outerWidth && py >= level.outerY &&
           py <= level.outerY + level.outerHeight;
}

}  // namespace LevelLayout
