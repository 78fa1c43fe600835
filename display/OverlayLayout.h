#pragma once
// The placement rules of the layers an image cell draws over its image, apart from the drawing:
// the orientation letters under the view flips, the corners of overlay-text blocks, their
// alignment and vertical fit, the lines of key-object notes, the notes box and the compare
// badge.

#include <QPoint>
#include <QRect>
#include <QSize>

#include <string>
#include <vector>

class GraphKONote;

namespace OverlayLayout {

struct SideLetters {
    std::string left;
    std::string top;
    std::string right;
    std::string bottom;
    bool operator==(const SideLetters&) const = default;
};

// The letters of the four edges: the image's right and bottom texts (left and top start empty)
// under the flip word, applied in the order of the pixel conversion: the transpose (right to
// bottom, top to right, left to top, bottom to left), then the vertical, then the horizontal
// flip. "!" becomes a blank.
SideLetters TurnLetters(const std::string& right, const std::string& bottom, int flip);

// Corners 1 and 2, and 3 and 4, change places when the block asks for it and the patient
// orientation begins with "P".
int SwapCorner(int corner, bool swapOnPosterior, const std::string& patientOrientation);

// The block's top-left corner relative to the cell corner; each coordinate at least 5.
QPoint CornerPosition(int corner, int areaWidth, int areaHeight, int blockWidth, int blockHeight);

// 0 left, 1 right: automatic (2) means left for corners 1 and 3, right for 2 and 4, and without a
// corner right when the x fraction is above 0.5.
int ResolveAlignment(int alignment, int corner, float xFraction);

// The top of a block of `lines` lines of lineHeight starting at y: moved up by twice what it
// reaches past the area's bottom; when that leaves the cell, 6 line heights below the cell top.
int FitBlockTop(int y, int lines, int lineHeight, int cellY, int areaHeight);

// The note text cut into lines: a control character (below 0x20 other than tab, or 0x7F) ends a
// line, and so does a blank once the line holds more than 30 characters; the character that ends
// a line is dropped, tabs become blanks, characters are counted on the decoded text. Each
// non-empty line gets a blank before and after.
std::vector<std::string> BreakNoteText(const std::string& text);

// Every line of the notes box: author, date and reason lines, the text lines, "--" between notes.
std::vector<std::string> NoteLines(const std::vector<const GraphKONote*>& notes);

// The notes box of a block of width x height (the line heights + 4), lifted for the lossy label.
QRect NotesBox(int cellX, int cellY, int areaWidth, int areaHeight, int width, int height, bool lossy);

// The compare badge's box for a number of that text size, and where its text goes.
QRect CompareBadgeBox(int cellX, int cellY, int areaHeight, QSize text, QPoint& textAt);

}  // namespace OverlayLayout
