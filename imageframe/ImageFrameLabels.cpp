// The frame's label visibility commands: the measurement labels of the line under the point
// where the context menu was opened, one at a time or all of a kind.

#include "display/AImagearea.h"
#include "foundation/Log.h"
#include "imageframe/ImageFrame.h"
#include "imaging/AImage.h"
#include "imaging/MarkHolder.h"
#include "platform/ui/CmdUI.h"

#include <exception>

namespace {

// Flips or sets the visible flag of the label boxes on the mark under the last mouse point, then
// redraws the target. Each command starts from HitUnderLastPoint, which maps that point to an
// image pixel and hit-tests the target's marks; the kind and part of the hit decide which boxes
// are meant. The four show-all and hide-all commands share SetAllLabelsVisible, and the update
// handlers repeat the same hit test to enable their entries.
void ToggleLabelBox(GraphTextBox* box)
{
    if (box != nullptr)
        box->visible = !box->visible;
}

// The node of a polyline at an index, or null.
GraphNode* LabelsNodeAt(GraphPolyline& line, int index)
{
    // The negative test comes first because the cast to std::size_t would turn -1 into a huge
    // index.
    if (index < 0 || index >= static_cast<int>(line.nodes.size()))
        return nullptr;
    return line.nodes[static_cast<std::size_t>(index)].get();
}

}  // namespace

// Item is null whenever the returned hit is empty, so callers can test item alone before they read
// the hit.
MarkHit CImageFrame::HitUnderLastPoint(GraphItem*& item) const
{
    item = nullptr;
    AImagearea* cell = annotationTarget;
    const CMarkHolder* holder = TargetHolder();
    if (cell == nullptr || holder == nullptr)
        return {};
    QPoint display;
    QPoint pixel;
    if (!cell->ScreenPointToImagePixel(mouse_.LastPoint(), display, pixel))
        return {};
    const MarkHit hit = holder->GetSelectedPSItem(pixel.x(), pixel.y(), this);
    item = holder->GetItem(hit.index);
    return item != nullptr ? hit : MarkHit{};
}

void CImageFrame::OnShowHideGraphNodeLabel()
{
    try {
        GraphItem* item = nullptr;
        const MarkHit hit = HitUnderLastPoint(item);
        if (item == nullptr)
            return;
        if (auto* line = item->Payload<GraphPolyline>(); line != nullptr && item->type == kGraphPolyline) {
            GraphNode* node = nullptr;
            // A part of 0 or more is a node index; a negative part stands for a segment.
            if (hit.kind == kGraphPolyline && hit.part >= 0) {
                // A node: the angle shown at the next one (the last node has none).
                if ((node = LabelsNodeAt(*line, hit.part + 1)) != nullptr)
                    ToggleLabelBox(node->angleBox.get());
            } else if (hit.kind == kGraphPolyline) {
                // Negating the part gives the node at the segment's end: part -2 toggles the
                // length box of node 2, which belongs to the segment from node 1 to node 2.
                if ((node = LabelsNodeAt(*line, -hit.part)) != nullptr)
                    ToggleLabelBox(node->lengthBox.get());
            } else if (hit.kind == kGraphLengthValue) {
                // A hit on a value box already carries the index of the node that owns it, so no
                // shift is needed.
                if ((node = LabelsNodeAt(*line, hit.part)) != nullptr)
                    ToggleLabelBox(node->lengthBox.get());
            } else if (hit.kind == kGraphAngleValue) {
                if ((node = LabelsNodeAt(*line, hit.part)) != nullptr)
                    ToggleLabelBox(node->angleBox.get());
            }
        } else if (auto* perpendicular = item->Payload<GraphPerpendicular>();
                   perpendicular != nullptr && item->type == kGraphPerpendicular) {
            // The single label answers to a hit on itself or on the line; the end points, parts 0
            // and 1, leave it alone.
            if (hit.kind == kGraphLengthValue || (hit.kind == kGraphPerpendicular && hit.part < 0))
                ToggleLabelBox(perpendicular->labelBox.get());
        }
        RedrawTarget();
    } catch (const std::exception& e) {
        VQ_LOG(1, "Exception in CImageFrame::OnShowHideGraphNodeLabel(): %s", e.what());
    }
}

void CImageFrame::OnUpdateShowHideGraphNodeLabel(platform::ui::CmdUI& ui)
{
    GraphItem* item = nullptr;
    const MarkHit hit = HitUnderLastPoint(item);
    const bool mark = item != nullptr && (item->type == kGraphPolyline || item->type == kGraphPerpendicular);
    ui.Enable(mark && (hit.kind == kGraphPolyline || hit.kind == kGraphLengthValue || hit.kind == kGraphAngleValue ||
                       hit.kind == kGraphPerpendicular));
}

// Sets an absolute state, so repeating a command changes nothing more. The length flag picks the
// length boxes when true and the angle boxes when false.
void CImageFrame::SetAllLabelsVisible(bool length, bool visible)
{
    try {
        GraphItem* item = nullptr;
        const MarkHit hit = HitUnderLastPoint(item);
        auto* line = item != nullptr && item->type == kGraphPolyline ? item->Payload<GraphPolyline>() : nullptr;
        if (line == nullptr ||
            (hit.kind != kGraphPolyline && hit.kind != kGraphLengthValue && hit.kind != kGraphAngleValue))
            return;
        for (const auto& node : line->nodes) {
            // A node may lack the requested box; such nodes are skipped.
            GraphTextBox* box = node == nullptr ? nullptr : length ? node->lengthBox.get() : node->angleBox.get();
            if (box != nullptr)
                box->visible = visible;
        }
        RedrawTarget();
    } catch (const std::exception& e) {
        VQ_LOG(1, "Exception in CImageFrame::SetAllLabelsVisible(): %s", e.what());
    }
}

void CImageFrame::OnShowAllLengthLabels()
{
    SetAllLabelsVisible(true, true);
}

void CImageFrame::OnHideAllLengthLabels()
{
    SetAllLabelsVisible(true, false);
}

void CImageFrame::OnShowAllAngleLabels()
{
    SetAllLabelsVisible(false, true);
}

void CImageFrame::OnHideAllAngleLabels()
{
    SetAllLabelsVisible(false, false);
}

void CImageFrame::OnUpdateShowHideAllLabels(platform::ui::CmdUI& ui)
{
    GraphItem* item = nullptr;
    const MarkHit hit = HitUnderLastPoint(item);
    // Matches the conditions in SetAllLabelsVisible, so a perpendicular does not enable these
    // entries.
    ui.Enable(item != nullptr && item->type == kGraphPolyline &&
              (hit.kind == kGraphPolyline || hit.kind == kGraphLengthValue || hit.kind == kGraphAngleValue));
}
