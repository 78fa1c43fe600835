#pragma once
// What the mark and overlay drawing of an image cell share: the painter to draw into (the given
// one, or the screen's back buffer with the cell copied to the window afterwards), the pens of
// the mark settings, colour values and the frame's fonts with their fall-backs.

#include "display/AImagearea.h"
#include "platform/Types.h"

#include <QColor>
#include <QFont>
#include <QPainter>

#include <memory>

namespace CellDrawing {

// The painter of a drawing routine. Without a given painter it paints into the screen's back
// buffer and, when it ends, copies the cell to the window picture.
class Target {
public:
    Target(const AImagearea& cell, QPainter* given);
    ~Target();
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;
    QPainter* get() const { return painter_; }

private:
    const AImagearea& cell_;
    QPainter* painter_ = nullptr;
    std::unique_ptr<QPainter> own_;
};

// Red in the low byte, then green, then blue; the top byte is ignored.
QColor Colour(platform::COLORREF value);
platform::COLORREF Inverse(platform::COLORREF value);
constexpr platform::COLORREF kWhite = 0xFFFFFF;
constexpr platform::COLORREF kBlack = 0;
// Above 0xFFFFFF (compared as a signed number): no background.
constexpr platform::COLORREF kNoBackground = 0x0F000000;
bool HasBackground(platform::COLORREF value);

// The line settings of the marks.
struct LineSettings {
    int lineWidth = 1;
    int selectedLineWidth = 2;
    int outlineWidth = 1;
    int arrowSize = 6;
    bool arrowGrows = false;
};
LineSettings Lines();

// A pen without antialiasing artefacts: round caps and joins for solid lines, a dotted
// one-pixel pen for the rubber band.
QPen SolidPen(platform::COLORREF colour, int width);
QPen DottedPen(platform::COLORREF colour, int width);
// Antialiasing off and the raster operation of the state (2: the given inverting one).
void Prepare(QPainter& painter, int state, QPainter::CompositionMode rubberBand);

// The frame's fonts; a frame without them (or no frame) gets these defaults.
QFont TextFont(const AImagearea& cell);
QFont LengthFont(const AImagearea& cell);
QFont AngleFont(const AImagearea& cell);
QFont KONotesFont(const AImagearea& cell);
QFont NormalOverlayFont(const AImagearea& cell);
QFont SmallOverlayFont(const AImagearea& cell);

// The font with the pixel height given (0: the font's own).
QFont WithHeight(const QFont& font, int pixelHeight);

}  // namespace CellDrawing
