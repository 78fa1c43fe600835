/*
 * Turns a bar's position into four profile texts and back, and computes where a bar's rectangle
 * may stand. Writing goes from WriteDockBarPosition through DockBarPositionKeys, reading from
 * ReadDockBarPosition through DockBarPositionFromTexts, and both build key names with KeyOf, so
 * the two directions stay in step. The functions share no state; the rectangle helpers work on
 * their arguments alone.
 */
#include "platform/ui/DockBarPosition.h"

#include "platform/Profile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {

std::string UpperAscii(std::string text)
{
    // Only a to z change, whatever the locale; other bytes, such as those of UTF-8 text, pass
    // through.
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string KeyOf(int n, const char* field)
{
    return "Toolbar_" + std::to_string(n) + "_" + field;
}

std::string PointText(const QPoint& point)
{
    return std::to_string(point.x()) + "," + std::to_string(point.y());
}

// "%d,%d" as the run time's scanner reads it: leading blanks and a sign before each number, the
// comma right after the first one; returns how many numbers were read, the others keep their value.
int ScanPoint(const std::string& text, int& x, int& y)
{
    const char* p = text.c_str();
    // strtol reports that it found no digits by leaving end at p, and then out keeps its value.
    // "-5, 20" yields 2 with x = -5 and y = 20; "5 ,20" yields 1, since the blank before the comma
    // stops the scan. Text after the second number is ignored.
    auto number = [&p](int& out) {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
            ++p;
        char* end = nullptr;
        const long value = std::strtol(p, &end, 10);
        if (end == p)
            return false;
        // Where long has 64 bits, a value such as 3000000000 becomes 2147483647 instead of
        // wrapping.
        out = static_cast<int>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
        p = end;
        return true;
    };
    if (!number(x))
        return 0;
    if (*p != ',')
        return 1;
    ++p;
    return number(y) ? 2 : 1;
}

}  // namespace

std::string DockBarWord(int side)
{
    switch (side) {
    case kDockBarLeft: return "LEFT";
    case kDockBarRight: return "RIGHT";
    case kDockBarBottom: return "BOTTOM";
    default: return "TOP";
    }
}

int DockBarOfWord(const std::string& word)
{
    const std::string upper = UpperAscii(word);
    if (upper == "RIGHT")
        return kDockBarRight;
    if (upper == "BOTTOM")
        return kDockBarBottom;
    if (upper == "LEFT")
        return kDockBarLeft;
    return kDockBarTop;
}

std::vector<std::pair<std::string, std::string>> DockBarPositionKeys(int n, const DockBarPosition& position)
{
    return {{KeyOf(n, "Align"), DockBarWord(position.side)},
            {KeyOf(n, "Coords"), PointText(position.coords)},
            {KeyOf(n, "FullscreenCoords"), PointText(position.fullscreenCoords)},
            {KeyOf(n, "Floating"), position.floating ? "TRUE" : "FALSE"}};
}

std::optional<DockBarPosition> DockBarPositionFromTexts(const std::optional<std::string>& align,
                                                        const std::optional<std::string>& floating,
                                                        const std::optional<std::string>& coords,
                                                        const std::optional<std::string>& fullscreenCoords)
{
    if (!align || align->empty() || !floating || floating->empty() || !coords || coords->empty())
        return std::nullopt;
    DockBarPosition position;
    position.side = DockBarOfWord(*align);
    // A substring match: "true" and " TRUE " both float the bar, and text without the word docks
    // it.
    position.floating = UpperAscii(*floating).find("TRUE") != std::string::npos;
    int x = 0;
    int y = 0;
    if (ScanPoint(*coords, x, y) != 2)
        return std::nullopt;
    position.coords = QPoint(x, y);
    if (fullscreenCoords && !fullscreenCoords->empty()) {
        int fx = 0;
        int fy = 0;
        // The count is ignored here, so "50" gives (50, 0) and unreadable text (0, 0), while the
        // same text in Coords rejects the whole record.
        ScanPoint(*fullscreenCoords, fx, fy);
        position.fullscreenCoords = QPoint(fx, fy);
    }
    return position;
}

std::optional<DockBarPosition> ReadDockBarPosition(const std::string& path, int n)
{
    // A missing key reads as a default that no stored text holds.
    const std::string missing = "\x01missing";
    auto read = [&](const char* field) -> std::optional<std::string> {
        std::string text = ReadProfileString(path, kDockBarSection, KeyOf(n, field), missing);
        if (text == missing)
            return std::nullopt;
        return text;
    };
    return DockBarPositionFromTexts(read("Align"), read("Floating"), read("Coords"), read("FullscreenCoords"));
}

bool WriteDockBarPosition(const std::string& path, int n, const DockBarPosition& position)
{
    std::vector<ProfileEntry> entries;
    for (auto& [key, value] : DockBarPositionKeys(n, position))
        entries.push_back({kDockBarSection, key, value});
    return WriteProfileStrings(path, entries);
}

// The left and top edges are corrected last so that they win when rect is too large. With a parent
// from 0 to 100, a left of 80 with a width of 30 moves to 70; with a width of 120 it first moves
// to -20, then back to 0.
QRect KeepInsideParent(const QRect& rect, const QRect& parent)
{
    QRect placed = rect;
    // QRect's right() and bottom() are one short of the edge; work with left + width.
    if (placed.left() + placed.width() > parent.left() + parent.width())
        placed.moveLeft(parent.left() + parent.width() - placed.width());
    if (placed.top() + placed.height() > parent.top() + parent.height())
        placed.moveTop(parent.top() + parent.height() - placed.height());
    if (placed.left() < parent.left())
        placed.moveLeft(parent.left());
    if (placed.top() < parent.top())
        placed.moveTop(parent.top());
    return placed;
}

QPoint FullscreenBarOrigin(const QPoint& stored, const QRect& owner)
{
    return {std::max(stored.x(), owner.left()), std::max(stored.y(), owner.top())};
}

bool MustDockInFrame(const QSize& bar, const QRect& frameClient)
{
    // The comparison is strict: a bar exactly as wide and high as the client area still fits.
    return frameClient.width() < bar.width() || frameClient.height() < bar.height();
}

}  // namespace platform
