// The image's marks stack (undo and redo of mark edits) and the measurements the display
// and the tools ask of an image.

#include "imaging/AImage.h"
#include "imaging/MarkHolder.h"

#include <algorithm>
#include <cmath>

// Starts a new edit step: entries after the current one are dropped, which ends their redo, and a
// copy of the current holder is appended. With five holders and position 2, entries 3 and 4 go and
// the copy becomes entry 3. markPosition is not changed here. The vector owns the holder, so the
// pointer dies when a later push drops it.
CMarkHolder* AImage::PushMarkHolder()
{
    const int first = std::max(markPosition + 1, 0);
    while (static_cast<int>(markHolders.size()) > first)
        markHolders.pop_back();
    auto holder = std::make_unique<CMarkHolder>(this);
    if (markPosition >= 0 && markPosition < static_cast<int>(markHolders.size()))
        holder->Clone(*markHolders[static_cast<std::size_t>(markPosition)]);
    markHolders.push_back(std::move(holder));
    return markHolders.back().get();
}

void AImage::RedoMarks()
{
    if (markPosition >= 0 && markPosition < static_cast<int>(markHolders.size()) - 1)
        ++markPosition;
}

void AImage::UndoMarks()
{
    // Entry 0 is the floor, so undo never moves to "no holder".
    if (markPosition > 0 && markPosition < static_cast<int>(markHolders.size()))
        --markPosition;
}

double AImage::GetDistance(double x1, double y1, double x2, double y2) const
{
    double rowSpacing = 0;
    double columnSpacing = 0;
    GetSpacing(rowSpacing, columnSpacing);
    double dx = x2 - x1;
    double dy = y2 - y1;
    const CMarkHolder* holder = GetCurrentMarkHolder();
    // Lengths stay in pixels only if the current holder asks for it; without a holder the spacing
    // applies.
    if (holder != nullptr && holder->lengthUnit != CMarkHolder::kPixels) {
        // x runs across columns and y across rows. An unknown spacing of 0 counts as 1, so the
        // distance doesn't collapse to zero.
        dx *= columnSpacing != 0 ? columnSpacing : 1.0;
        dy *= rowSpacing != 0 ? rowSpacing : 1.0;
    }
    return std::sqrt(dx * dx + dy * dy);
}

void AImage::SetStackPosition(double value)
{
    if (!stackPosition)
        stackPosition = std::make_unique<double>();
    *stackPosition = value;
}

std::string AImage::GetUSMeasurementText(int x1, int y1, int x2, int y2) const
{
    if (usRegions.GetCount() == 0)
        return {};
    const CUSRegion first = usRegions.GetRegionAtPoint(x1, y1);
    const CUSRegion second = usRegions.GetRegionAtPoint(x2, y2);
    // Both ends must lie in the same region, as one calibration has to hold for the whole line.
    if (first.IsEmpty() || !first.Equals(second))
        return {};
    const Json::Value measured = first.MeasureDistance(x1, y1, x2, y2);
    if (!measured.isObject() || !measured.isMember("text") || !measured["text"].isString())
        return {};
    return measured["text"].asString();
}

bool AImage::IsNotUltrasoundCine() const
{
    // An ultrasound image passes only with exactly one frame.
    return GetModalityGroup() != "US" || numberOfFrames == 1;
}
