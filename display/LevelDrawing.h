#pragma once
// What screens and viewers draw alike around their children: the black background of their
// outer area, their border, and the gradient of their title bar.

#include "display/ViewDrawing.h"
#include "foundation/UtilitiesDrawing.h"

#include <QImage>
#include <QPainter>
#include <QRect>

namespace LevelDrawing {

// Fills the level's outer area black; nothing without a picture or for an area under 10 pixels
// either way.
template <class Level>
void EraseBackground(const Level& level, QImage* dc)
{
    if (dc == nullptr || level.outerWidth < 10 || level.outerHeight < 10)
        return;
    ViewDrawing::FillBlack(*dc, QRect(level.outerX, level.outerY, level.outerWidth, level.outerHeight));
}

// The border, and with a title of 4 pixels or more the title bar's gradient (the focus colour
// throughout while the level has the focus). True when there is a title bar: its caption and
// boxes follow; `focused` then tells whether the level has the focus.
template <class Level>
bool DrawBorderAndTitleBar(QPainter& painter, const Level& level, bool& focused)
{
    ViewDrawing::DrawBorder(painter, QRect(level.innerX, level.innerY, level.innerWidth, level.innerHeight),
                            level.borderWidth, level.borderColor,
                            QRect(level.outerX, level.outerY, level.outerWidth, level.outerHeight), 3);
    focused = false;
    if (level.titleHeight < 4)
        return false;
    focused = level.IsFocused();
    CUtilities::DrawGradientRect(
        painter, level.outerX, level.outerY + 1, level.outerX + level.outerWidth, level.outerY + level.titleHeight + 1,
        focused ? level.titleFocusColor : level.titleColor, focused ? level.titleFocusColor : level.titleGradColor);
    return true;
}

}  // namespace LevelDrawing
