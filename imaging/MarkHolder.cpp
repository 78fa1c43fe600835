/*
 * Keeps the ordered list of an image's marks: copies it, adds, selects and removes items, numbers
 * notes and formats measurements. Each item owns its payload, but a perpendicular refers to its
 * base line by a plain pointer into another item's payload. Code that copies, replaces or deletes
 * a line must therefore relink or clear those pointers first. The methods that add single marks
 * build a payload and hand it to Append. DeleteItem keeps the positions of the other items, while
 * RemoveKONotes shifts them.
 */
#include "imaging/MarkHolder.h"

#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "foundation/UtilitiesMisc.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace {

// Stands in for the text of a note that has none; AddKONote recognises such notes by it and leaves
// them unnumbered.
constexpr const char* kNoteWithoutText = "KO_WITHOUT_TEXT";

// Kind 0 is outside the range, so GetItemType can return it for no item.
bool IsItemKind(unsigned int kind)
{
    return kind >= 1 && kind <= 12;
}

}  // namespace

CMarkHolder::~CMarkHolder() = default;

// ---- copies ------------------------------------------------------------------------------

bool CMarkHolder::Clone(const CMarkHolder& source)
{
    try {
        selectedIndex = source.selectedIndex;
        lengthUnit = source.lengthUnit;
        angleUnit = source.angleUnit;
        // Copies go behind the items already here, so source item i becomes items[first + i] in
        // all the loops below.
        const std::size_t first = items.size();
        // All the items are created before any payload, so that each source position has its
        // counterpart. The loops below read source items without a null test, because this one has
        // returned at an empty slot.
        for (const auto& item : source.items) {
            if (!item)
                return false;
            auto copy = std::make_unique<GraphItem>(item->type);
            copy->userFlag = item->userFlag;
            copy->selected = item->selected;
            items.push_back(std::move(copy));
        }
        // Perpendiculars first, still standing on the source's lines; each copied line then
        // takes its perpendiculars over.
        for (std::size_t i = 0; i < source.items.size(); ++i) {
            const GraphItem& from = *source.items[i];
            if (from.type == kGraphPerpendicular && from.payload)
                items[first + i]->payload = from.payload->ClonePayload();
        }
        for (std::size_t i = 0; i < source.items.size(); ++i) {
            const GraphItem& from = *source.items[i];
            GraphItem& to = *items[first + i];
            if (!from.payload || from.type == kGraphPerpendicular)
                continue;
            to.payload = from.payload->ClonePayload();
            if (from.type == kGraphPolyline) {
                // Only this holder's items are searched, so the source's perpendiculars keep their
                // own lines.
                RelinkPerpendiculars(from.Payload<GraphPolyline>(), to.Payload<GraphPolyline>());
            } else if (from.type == kGraphCrossLines) {
                // Cross lines own two lines, and a perpendicular may stand on either, so each is
                // relinked separately.
                const auto* fromLines = from.Payload<GraphCrossLines>();
                auto* toLines = to.Payload<GraphCrossLines>();
                if (fromLines && toLines) {
                    if (fromLines->firstLine && toLines->firstLine)
                        RelinkPerpendiculars(fromLines->firstLine.get(), toLines->firstLine.get());
                    if (fromLines->secondLine && toLines->secondLine)
                        RelinkPerpendiculars(fromLines->secondLine.get(), toLines->secondLine.get());
                }
            }
        }
        // A base that is none of this holder's lines would be another holder's memory.
        std::vector<const GraphPolyline*> lines;
        for (const auto& item : items)
            if (item)
                for (const GraphPolyline* line : item->OwnedPolylines())
                    lines.push_back(line);
        // This goes over all the perpendiculars here, including those present before the copy;
        // their lines are in the list too, so they stay linked.
        for (const auto& item : items)
            if (item && item->type == kGraphPerpendicular)
                if (auto* perpendicular = item->Payload<GraphPerpendicular>())
                    if (std::find(lines.begin(), lines.end(), perpendicular->baseLine) == lines.end())
                        perpendicular->baseLine = nullptr;
        return true;
    } catch (const std::exception&) {
        VQ_LOG(LOG_ERROR, "Exception in method CMarkHolder::Clone(CMarkHolder &cm)");
        return false;
    }
}

// The caller owns the new holder, which is created for newOwner and not for the source's image.
std::unique_ptr<CMarkHolder> CMarkHolder::Clone(AImage* newOwner) const
{
    auto copy = std::make_unique<CMarkHolder>(newOwner);
    copy->Clone(*this);
    return copy;
}

// ---- items -------------------------------------------------------------------------------

int CMarkHolder::CountItems(bool userOnly) const
{
    // The full count is the length of the list and includes the slots emptied by DeleteItem, so it
    // is the bound for positions and not the number of marks.
    if (!userOnly)
        return static_cast<int>(items.size());
    return static_cast<int>(
        std::count_if(items.begin(), items.end(), [](const auto& item) { return item && item->userFlag != 0; }));
}

unsigned int CMarkHolder::GetItemType(int index) const
{
    const GraphItem* item = GetItem(index);
    return item != nullptr ? item->type : 0;
}

// Null for a position out of range, for an emptied slot and for an item whose kind is not 1 to 12.
GraphItem* CMarkHolder::GetItem(int index) const
{
    if (index < 0 || index >= static_cast<int>(items.size()))
        return nullptr;
    GraphItem* item = items[static_cast<std::size_t>(index)].get();
    return item != nullptr && IsItemKind(item->type) ? item : nullptr;
}

bool CMarkHolder::SelectItem(int index)
{
    if (items.empty())
        return false;
    // A position that matches no item, such as -1, clears every selection mark. It is still
    // stored, and the result is still true: false only means that the list is empty.
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i])
            items[i]->selected = static_cast<int>(i) == index ? GraphItem::kSelected : GraphItem::kNormal;
    selectedIndex = index;
    return true;
}

// The pointer is compared and not followed, so one that is in no slot does no harm: all items
// become unselected and selectedIndex keeps its value. Null matches nothing, since empty slots are
// skipped.
bool CMarkHolder::SelectItemByPointer(const GraphItem* item)
{
    if (items.empty())
        return false;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!items[i])
            continue;
        const bool match = items[i].get() == item;
        items[i]->selected = match ? GraphItem::kSelected : GraphItem::kNormal;
        if (match)
            selectedIndex = static_cast<int>(i);
    }
    return true;
}

// Clears the base of the perpendiculars that stand on one of these lines; they remain in the list
// as marks without a base.
void CMarkHolder::DetachPerpendiculars(const std::vector<const GraphPolyline*>& lines)
{
    if (lines.empty())
        return;
    for (const auto& item : items)
        if (item && item->type == kGraphPerpendicular)
            if (auto* perpendicular = item->Payload<GraphPerpendicular>())
                if (std::find(lines.begin(), lines.end(), perpendicular->baseLine) != lines.end())
                    perpendicular->baseLine = nullptr;
}

bool CMarkHolder::DeleteItem(int index)
{
    if (index < 0 || index >= static_cast<int>(items.size()))
        return false;
    std::unique_ptr<GraphItem>& slot = items[static_cast<std::size_t>(index)];
    // This must come before the reset, which frees the lines that the perpendiculars point to.
    if (slot)
        DetachPerpendiculars(slot->OwnedPolylines());
    // The slot is emptied and not erased, so positions held elsewhere, such as selectedIndex, keep
    // naming the same items. Deleting an emptied slot again succeeds.
    slot.reset();
    return true;
}

// Perpendiculars go together with their lines, so nothing has to be detached.
void CMarkHolder::Clear()
{
    items.clear();
}

// Takes over the payload. The pointer returned stays valid when the list grows, since the list
// moves only its owning pointers; it ends with the item's removal.
GraphItem* CMarkHolder::Append(unsigned int kind, std::unique_ptr<GraphPayload> payload)
{
    auto item = std::make_unique<GraphItem>(kind);
    item->payload = std::move(payload);
    items.push_back(std::move(item));
    dirty = true;
    return items.back().get();
}

// The item starts without a payload, and HitTest passes over it until it has one.
GraphItem* CMarkHolder::AddItemOfType(unsigned int kind)
{
    return Append(kind, nullptr);
}

GraphItem* CMarkHolder::AddPolylineItem(const float* points, int count, bool filled, const QFont* lengthFont,
                                        const QFont* angleFont)
{
    // points holds x and y in turn, so it must have 2 * count values; point i is at 2 * i and 2 *
    // i + 1.
    if (points == nullptr || count <= 0)
        return nullptr;
    auto line = std::make_unique<GraphPolyline>(false, true);
    line->filled = filled;
    // Coordinates truncated toward zero; out-of-range values stop at the int limits (marks from
    // files may carry any number).
    for (int i = 0; i < count; ++i) {
        GraphNode* node =
            line->AddNode(CUtilities::TruncateToInt(points[2 * i]), CUtilities::TruncateToInt(points[2 * i + 1]));
        node->SetFontHeights(lengthFont, angleFont);
    }
    return Append(kGraphPolyline, std::move(line));
}

// Only the first four points are used, and their order does not matter because the ellipse is kept
// as their bounding box. (10,20), (50,20), (30,10) and (30,30) give left 10, top 10, right 50 and
// bottom 30.
GraphItem* CMarkHolder::AddEllipseItem(const float* points, int count)
{
    if (points == nullptr || count < 4)
        return nullptr;
    auto ellipse = std::make_unique<GraphEllipse>(false);
    float left = points[0], top = points[1], right = points[0], bottom = points[1];
    for (int i = 1; i < 4; ++i) {
        left = std::min(left, points[2 * i]);
        right = std::max(right, points[2 * i]);
        top = std::min(top, points[2 * i + 1]);
        bottom = std::max(bottom, points[2 * i + 1]);
    }
    ellipse->left = CUtilities::TruncateToInt(left);
    ellipse->top = CUtilities::TruncateToInt(top);
    ellipse->right = CUtilities::TruncateToInt(right);
    ellipse->bottom = CUtilities::TruncateToInt(bottom);
    return Append(kGraphEllipse, std::move(ellipse));
}

namespace {

void SetPointer(GraphLabel& label, int pointerX, int pointerY)
{
    label.pointerX = pointerX;
    label.pointerY = pointerY;
    // Only the pair (-1,-1) means no pointer; (-1,5) is a real position.
    label.pointer = !(pointerX == -1 && pointerY == -1);
}

// A text or label the user placed at (x, y): its box is that point until the display measures it.
template <class T>
std::unique_ptr<T> PlacedText(const std::string& text, int x, int y, const QFont* font, int pointerX, int pointerY)
{
    auto record = std::make_unique<T>();
    record->text = text;
    record->x = record->left = record->right = x;
    record->y = record->top = record->bottom = y;
    record->SetFontHeight(font);
    SetPointer(*record, pointerX, pointerY);
    return record;
}

}  // namespace

GraphItem* CMarkHolder::AddTextItem(const std::string& text, int left, int top, int right, int bottom,
                                    const QFont* font, int pointerX, int pointerY)
{
    auto record = std::make_unique<GraphText>();
    record->text = text;
    record->left = left;
    record->top = top;
    record->right = right;
    record->bottom = bottom;
    // The anchor is the centre of the box, so the four edges must be set before it is computed.
    // Texts made by PlacedText go the other way: their box starts as the anchor point.
    record->x = record->CentreX();
    record->y = record->CentreY();
    record->SetFontHeight(font);
    SetPointer(*record, pointerX, pointerY);
    return Append(kGraphText, std::move(record));
}

GraphItem* CMarkHolder::AddDrawnTextItem(const std::string& text, int x, int y, const QFont* font, int pointerX,
                                         int pointerY)
{
    return Append(kGraphText, PlacedText<GraphText>(text, x, y, font, pointerX, pointerY));
}

GraphItem* CMarkHolder::AddLabelItem(const std::string& text, int x, int y, const QFont* font, int pointerX,
                                     int pointerY)
{
    return Append(kGraphLabel, PlacedText<GraphLabel>(text, x, y, font, pointerX, pointerY));
}

GraphItem* CMarkHolder::AddKONote(const std::string& text, const std::string& observer, const std::string& date,
                                  const std::string& time, const std::string& reason)
{
    auto note = std::make_unique<GraphKONote>();
    note->text = text.empty() ? kNoteWithoutText : text;
    note->observer = observer;
    note->date = date;
    note->time = time;
    note->reason = reason;
    // The search is for the marker anywhere in the text, so a text that merely contains it is also
    // left at number 0.
    if (note->text.find(kNoteWithoutText) != std::string::npos) {
        note->number = 0;
    } else {
        // The next number is the count of numbered notes plus one. With notes numbered 1, 0 and 2
        // the new one gets 3, since the 0 is not counted.
        int numbered = 0;
        for (const auto& item : items)
            if (item && item->type == kGraphKONote)
                if (const auto* other = item->Payload<GraphKONote>(); other && other->number > 0)
                    ++numbered;
        note->number = numbered + 1;
    }
    hasNotes = true;
    return Append(kGraphKONote, std::move(note));
}

GraphItem* CMarkHolder::AddPresentationGraphic(const float* points, int count, const std::string& shape,
                                               int findingKind, int renderingIntent)
{
    if (points == nullptr || count <= 0)
        return nullptr;
    // The shape must match one of the three names exactly, capitals included; anything else gives
    // null and leaves the list unchanged.
    int shapeCode = 0;
    if (shape == "POINT")
        shapeCode = GraphCADMark::kPoint;
    else if (shape == "POLYLINE")
        shapeCode = GraphCADMark::kPolyline;
    else if (shape == "ELLIPSE")
        shapeCode = GraphCADMark::kEllipse;
    else
        return nullptr;
    auto mark = std::make_unique<GraphCADMark>();
    mark->shape = shapeCode;
    mark->findingKind = findingKind;
    mark->renderingIntent = renderingIntent;
    mark->points.reserve(static_cast<std::size_t>(count));
    // These points are rounded, whereas those of polylines and ellipses are truncated.
    for (int i = 0; i < count; ++i)
        mark->points.push_back(
            {CUtilities::RoundHalfAway(points[2 * i]), CUtilities::RoundHalfAway(points[2 * i + 1])});
    return Append(kGraphCADMark, std::move(mark));
}

// Returns how many notes were erased. Kept user notes are not counted but numbered anew from the
// end of the list: if three are kept, the last becomes 1 and the first 3.
int CMarkHolder::RemoveKONotes(bool keepUserNotes)
{
    int removed = 0;
    int number = 0;
    // The walk goes backwards so that an erase moves only items already visited and none is
    // skipped.
    for (std::size_t i = items.size(); i-- > 0;) {
        GraphItem* item = items[i].get();
        if (item == nullptr || item->type != kGraphKONote)
            continue;
        if (keepUserNotes && item->userFlag != 0) {
            ++number;
            if (auto* note = item->Payload<GraphKONote>())
                note->number = number;
            continue;
        }
        // Unlike DeleteItem this closes the gap, so the items behind it move down and positions
        // taken before the call may no longer fit.
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
        ++removed;
    }
    return removed;
}

// ---- measurements ------------------------------------------------------------------------

void CMarkHolder::FlagMeasurementsForUpdate()
{
    for (const auto& item : items) {
        if (!item || item->userFlag == 0)
            continue;
        if (item->type == kGraphPolyline) {
            if (auto* line = item->Payload<GraphPolyline>())
                line->recompute = true;
        } else if (item->type == kGraphRectangle || item->type == kGraphEllipse) {
            if (auto* box = item->Payload<GraphRectangle>())
                box->recompute = true;
        }
    }
}

void CMarkHolder::RelinkPerpendiculars(const GraphPolyline* oldLine, GraphPolyline* newLine)
{
    // A null oldLine would equal the base of every detached perpendicular and attach them all to
    // the new line.
    if (oldLine == nullptr || newLine == nullptr)
        return;
    for (const auto& item : items)
        if (item && item->type == kGraphPerpendicular)
            if (auto* perpendicular = item->Payload<GraphPerpendicular>();
                perpendicular && perpendicular->baseLine == oldLine)
                perpendicular->baseLine = newLine;
}

// Finds the perpendiculars on the two lines by comparing base pointers. An output stays null when
// its line has none, and if several stand on one line, the last in the list is returned.
void CMarkHolder::FindCrossLinePerpendiculars(const GraphCrossLines* crossLines, GraphPerpendicular*& first,
                                              GraphPerpendicular*& second) const
{
    first = nullptr;
    second = nullptr;
    if (crossLines == nullptr || crossLines->perpendiculars == 0)
        return;
    for (const auto& item : items) {
        if (!item || item->type != kGraphPerpendicular)
            continue;
        auto* perpendicular = item->Payload<GraphPerpendicular>();
        // A detached perpendicular must be skipped here, or its null base would match a line that
        // the cross lines lack.
        if (perpendicular == nullptr || perpendicular->baseLine == nullptr)
            continue;
        if (perpendicular->baseLine == crossLines->firstLine.get())
            first = perpendicular;
        else if (perpendicular->baseLine == crossLines->secondLine.get())
            second = perpendicular;
    }
}

// Lengths in real units are expected in millimetres: 12.7 gives "12.7mm", "1.27cm" or "0.50inch".
// For pixels the value is printed as it comes, so it must already be a pixel count. An unknown
// unit or kind gives an empty text.
std::string CMarkHolder::FormatMeasurement(double value, int valueKind) const
{
    if (valueKind == kGraphLengthValue) {
        switch (lengthUnit) {
        case kPixels: return StrFormat("%.0fpixels", value);
        case kMillimetres: return StrFormat("%.1fmm", value);
        case kCentimetres: return StrFormat("%.2fcm", value / 10);
        case kInches: return StrFormat("%.2finch", value / 25.4);
        default: return {};
        }
    }
    // Angles come in radians: 1.5708 is printed as "1.57rad", or as 90.0 with the degree sign.
    // That sign is the single byte B0, as in Latin-1, and not the two bytes of UTF-8, so whoever
    // shows the text must read it that way.
    if (valueKind == kGraphAngleValue) {
        if (angleUnit == kRadians)
            return StrFormat("%.2frad", value);
        if (angleUnit == kDegrees)
            return StrFormat("%.1f%s", value * 180 / 3.14159, "\xB0");
    }
    return {};
}
