// The placement rules of the cell's overlay layers.

#include "display/OverlayLayout.h"

#include "foundation/StringUtils.h"
#include "imaging/GraphItem.h"
#include "imaging/Markup.h"

#include <algorithm>
#include <utility>

namespace OverlayLayout {

// Bit 4 is a quarter turn clockwise, bit 2 swaps top and bottom, bit 1 left and right. The turn
// must come first: for flip 5 with right L and bottom F it gives bottom L and left F, and the swap
// then moves F to the right. Swapping first would end with L on top and F on the left.
SideLetters TurnLetters(const std::string& right, const std::string& bottom, int flip)
{
    SideLetters s{std::string(), std::string(), right, bottom};
    if (flip & 4) {
        SideLetters turned;
        turned.bottom = s.right;
        turned.right = s.top;
        turned.top = s.left;
        turned.left = s.bottom;
        s = turned;
    }
    if (flip & 2)
        std::swap(s.top, s.bottom);
    if (flip & 1)
        std::swap(s.left, s.right);
    for (std::string* letter : {&s.left, &s.top, &s.right, &s.bottom})
        std::replace(letter->begin(), letter->end(), '!', ' ');
    return s;
}

// Mirrors the corner between left and right when the patient orientation starts with P in either
// case. Top stays top and bottom stays bottom.
int SwapCorner(int corner, bool swapOnPosterior, const std::string& patientOrientation)
{
    if (!swapOnPosterior || patientOrientation.empty() || (patientOrientation[0] != 'P' && patientOrientation[0] != 'p'))
        return corner;
    switch (corner) {
    case 1: return 2;
    case 2: return 1;
    case 3: return 4;
    case 4: return 3;
    default: return corner;
    }
}

// Corners 1 to 4 are top left, top right, bottom left and bottom right; other values count as top
// left. The result is relative to the area: a 100 by 40 block in corner 4 of 400 by 300 lands at
// 295, 255. A block too large for the area stays at the margin of 5 and runs over on the far side.
QPoint CornerPosition(int corner, int areaWidth, int areaHeight, int blockWidth, int blockHeight)
{
    int px = 5, py = 5;
    switch (corner) {
    case 2: px = areaWidth - blockWidth - 5; break;
    case 3: py = areaHeight - blockHeight - 5; break;
    case 4:
        px = areaWidth - blockWidth - 5;
        py = areaHeight - blockHeight - 5;
        break;
    default: break;
    }
    return QPoint(std::max(px, 5), std::max(py, 5));
}

// Returns 0 for left and 1 for right. A given alignment wins over the corner, the corner over the
// position; exactly 0.5 is still left.
int ResolveAlignment(int alignment, int corner, float xFraction)
{
    if (alignment == 0 || alignment == 1)
        return alignment;
    if (corner == 1 || corner == 3)
        return 0;
    if (corner == 2 || corner == 4)
        return 1;
    return xFraction > 0.5f ? 1 : 0;
}

int FitBlockTop(int y, int lines, int lineHeight, int cellY, int areaHeight)
{
    const int bottom = cellY + areaHeight;
    const int overshoot = y + lines * lineHeight - bottom;
    if (overshoot > 0) {
        // Moves up by twice the overshoot, which leaves a gap of the same size below: three lines
        // of 20 at 280 in a cell from 0 to 300 overshoot by 40 and start at 200. If that leaves
        // the cell at the top, the block starts six lines down and the caller cuts off what
        // doesn't fit.
        y -= 2 * overshoot;
        if (y < cellY)
            y = cellY + 6 * lineHeight;
    }
    return y;
}

namespace {

// The UTF-8 sequences of the decoded text, one per character.
std::vector<std::string> Characters(const std::string& text)
{
    const std::string decoded = TextToUtf8(text);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < decoded.size();) {
        const unsigned char c = static_cast<unsigned char>(decoded[i]);
        std::size_t n = 1;
        // The lead byte tells the length of the sequence. A stray continuation byte counts as a
        // character of its own.
        if (c >= 0xF0)
            n = 4;
        else if (c >= 0xE0)
            n = 3;
        else if (c >= 0xC0)
            n = 2;
        // A sequence cut off at the end of the text is taken as far as it goes.
        n = std::min(n, decoded.size() - i);
        out.push_back(decoded.substr(i, n));
        i += n;
    }
    return out;
}

bool IsControl(const std::string& character)
{
    if (character.size() != 1)
        return false;
    const unsigned char c = static_cast<unsigned char>(character[0]);
    // The tab is exempt because BreakNoteText turns it into a space instead of ending the line.
    return (c < 0x20 && c != '\t') || c == 0x7F;
}

}  // namespace

std::vector<std::string> BreakNoteText(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    std::size_t count = 0;
    const auto finish = [&] {
        // Empty lines are dropped, so a carriage return with line feed makes just one break.
        if (!line.empty())
            lines.push_back(" " + line + " ");
        line.clear();
        count = 0;
    };
    for (const std::string& character : Characters(text)) {
        // Wraps at the first space after more than 30 characters: a space in 31st place is kept,
        // one in 32nd place ends the line and disappears. Longer words aren't split. Characters
        // are counted, not bytes.
        if (IsControl(character) || (character == " " && count > 30)) {
            finish();
            continue;
        }
        line += character == "\t" ? std::string(" ") : character;
        ++count;
    }
    finish();
    return lines;
}

std::vector<std::string> NoteLines(const std::vector<const GraphKONote*>& notes)
{
    std::vector<std::string> lines;
    for (const GraphKONote* note : notes) {
        // A null entry ends the list, so notes behind it are ignored.
        if (note == nullptr)
            break;
        const std::size_t before = lines.size();
        if (!note->observer.empty())
            lines.push_back(StrFormat(" From: %s ", note->observer.c_str()));
        if (!note->date.empty())
            lines.push_back(StrFormat(" Date: %s ", CMarkup::MakeNiceDate(note->date).c_str()));
        if (!note->reason.empty())
            lines.push_back(StrFormat(" Reason: %s ", note->reason.c_str()));
        // The marker suppresses only the text; observer, date and reason are still listed.
        if (note->text.find("KO_WITHOUT_TEXT") == std::string::npos) {
            const std::vector<std::string> textLines = BreakNoteText(note->text);
            lines.insert(lines.end(), textLines.begin(), textLines.end());
        }
        // Notes that added no lines get no separator, and the one after the last note is removed
        // below.
        if (lines.size() > before)
            lines.emplace_back("--");
    }
    if (!lines.empty() && lines.back() == "--")
        lines.pop_back();
    return lines;
}

QRect NotesBox(int cellX, int cellY, int areaWidth, int areaHeight, int width, int height, bool lossy)
{
    const int right = cellX + areaWidth - 20;
    const int bottom = cellY + areaHeight - (lossy ? 18 : 3);
    const QRect box(right - width, bottom - height, width, height);
    // A box too large for the area loses its top or left part. DrawKONotes compares the size with
    // what it asked for to detect this.
    return box.intersected(QRect(cellX, cellY, areaWidth, areaHeight));
}

QRect CompareBadgeBox(int cellX, int cellY, int areaHeight, QSize text, QPoint& textAt)
{
    // The box is the larger text side plus 6 wide and the text height plus 6 high. For a 12 by 28
    // text in a 300 pixel high cell at the origin it is 34 by 34 at 5, 245, with the text centred
    // at 16, 248.
    const int b = std::max(text.width(), text.height());
    const int left = cellX + 5;
    const int top = cellY + areaHeight - text.height() - 27;
    const int right = cellX + 11 + b;
    const int bottom = cellY + areaHeight - 21;
    textAt = QPoint(cellX + 5 + (b - text.width() + 6) / 2, cellY + areaHeight - text.height() - 24);
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

}  // namespace OverlayLayout
