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
