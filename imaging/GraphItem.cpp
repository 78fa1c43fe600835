/*
 * Implements the copying and upkeep of the graphic marks: deep clones of nodes, lines and shapes,
 * font heights for labels, and the closing of polygons. Cloning runs from the payload down through
 * its lines to nodes and text boxes, and absent parts stay absent in the copy. Two kinds of link
 * need care: a closed polyline shares its first two nodes with its last two entries, and a
 * perpendicular points to a line it does not own.
 */
#include "imaging/GraphItem.h"

#include <QFont>
#include <QFontInfo>

#include <cstdlib>

int FontLogicalHeight(const QFont* font)
{
    if (font == nullptr)
        return 0;
    // QFont answers -1 here when the font was set in points, and QFontInfo then supplies the
    // resolved size.
    const int pixels = font->pixelSize();
    return std::abs(pixels > 0 ? pixels : QFontInfo(*font).pixelSize());
}

void GraphTextBox::SetFontHeight(const QFont* font)
{
    // Without a font the earlier height is kept; FontLogicalHeight alone would turn it into 0.
    if (font != nullptr)
        fontHeight = FontLogicalHeight(font);
}

std::unique_ptr<GraphNode> GraphNode::Clone() const
{
    auto copy = std::make_unique<GraphNode>(x, y);
    // The constructor has already made both boxes; they are replaced so that a box missing in the
    // source is missing in the copy.
    copy->angleBox = angleBox ? angleBox->Clone() : nullptr;
    copy->lengthBox = lengthBox ? lengthBox->Clone() : nullptr;
    return copy;
}

void GraphNode::SetFontHeights(const QFont* lengthFont, const QFont* angleFont)
{
    if (lengthBox)
        lengthBox->SetFontHeight(lengthFont);
    if (angleBox)
        angleBox->SetFontHeight(angleFont);
}

void GraphLabel::SetFontHeight(const QFont* font)
{
    if (font != nullptr)
        fontHeight = FontLogicalHeight(font);
}

GraphPolyline::GraphPolyline(bool withLabel, bool withNodeHandles) : nodeHandles(withNodeHandles)
{
    if (withLabel)
        label = std::make_unique<GraphLabel>();
}

GraphPolyline::~GraphPolyline() = default;

std::size_t GraphPolyline::OwnedNodeCount() const
{
    // A closed triangle has five entries, of which three count.
    return closed && nodes.size() > 2 ? nodes.size() - 2 : nodes.size();
}

// The returned pointer survives growth of the vector, since nodes live on the heap. Add nodes
// before Close, because OwnedNodeCount takes the last two entries for the repeats.
GraphNode* GraphPolyline::AddNode(int x, int y)
{
    nodes.push_back(std::make_shared<GraphNode>(x, y));
    return nodes.back().get();
}

void GraphPolyline::Close()
{
    if (closed || nodes.size() < 3)
        return;
    // A, B, C becomes A, B, C, A, B, so a walk over neighbouring entries meets each side, and a
    // walk over triples meets the angle at each corner. A second call changes nothing.
    nodes.push_back(nodes[0]);
    nodes.push_back(nodes[1]);
    closed = true;
}

std::unique_ptr<GraphPolyline> GraphPolyline::Clone() const
{
    auto copy = std::make_unique<GraphPolyline>(false, true);
    copy->closed = closed;
    const std::size_t owned = OwnedNodeCount();
    copy->nodes.reserve(nodes.size());
    for (std::size_t i = 0; i < owned; ++i)
        copy->nodes.push_back(nodes[i] ? std::shared_ptr<GraphNode>(nodes[i]->Clone()) : nullptr);
    // The repeats must be the copy's own first two nodes: separate clones would stay behind when a
    // corner is moved. The condition has to match the one in OwnedNodeCount.
    if (closed && nodes.size() > 2) {
        copy->nodes.push_back(copy->nodes[0]);
        copy->nodes.push_back(copy->nodes[1]);
    }
    if (label)
        copy->label = label->Clone();
    // The copy constructor is deleted, so a new field reaches clones only when it is added here.
    copy->recompute = recompute;
    copy->nodeHandles = nodeHandles;
    copy->highlightedIndex = highlightedIndex;
    copy->highlightedKind = highlightedKind;
    // Filled marks that are never closed (presentation-state and CAD outlines) stay filled
    // through the undo snapshots.
    copy->filled = filled;
    return copy;
}

// The label box is copied deeply, but the base line stays the source's, even when that line is
// cloned as well.
GraphPerpendicular::GraphPerpendicular(const GraphPerpendicular& other)
    : GraphPayload(other), startX(other.startX), startY(other.startY), endX(other.endX), endY(other.endY),
      direction(other.direction), highlightedIndex(other.highlightedIndex), highlightedKind(other.highlightedKind),
      labelBox(other.labelBox ? other.labelBox->Clone() : nullptr), baseLine(other.baseLine)
{}

// Both lines start without nodes and labels; the creator of the mark adds the nodes.
GraphCrossLines::GraphCrossLines()
    : firstLine(std::make_unique<GraphPolyline>(false, true)), secondLine(std::make_unique<GraphPolyline>(false, true)),
      crossingBox(std::make_unique<GraphTextBox>())
{}

std::unique_ptr<GraphCrossLines> GraphCrossLines::Clone() const
{
    auto copy = std::make_unique<GraphCrossLines>();
    copy->firstLine = firstLine ? firstLine->Clone() : nullptr;
    copy->secondLine = secondLine ? secondLine->Clone() : nullptr;
    copy->crossingBox = crossingBox ? crossingBox->Clone() : nullptr;
    copy->highlightedIndex = highlightedIndex;
    copy->highlightedKind = highlightedKind;
    copy->perpendiculars = perpendiculars;
    return copy;
}

GraphRectangle::GraphRectangle(bool withLabel)
{
    if (withLabel)
        label = std::make_unique<GraphLabel>();
}

// Written out because the owned label cannot be copied by default. GraphEllipse copies through
// this too, so a new field must be added here for both shapes.
GraphRectangle::GraphRectangle(const GraphRectangle& other)
    : GraphPayload(other), label(other.label ? other.label->Clone() : nullptr), recompute(other.recompute),
      left(other.left), top(other.top), right(other.right), bottom(other.bottom), editorValue(other.editorValue)
{}

// The pointers are borrowed and end with the payload. A payload that does not match the type
// yields an empty list, and a perpendicular's base line is not listed.
std::vector<const GraphPolyline*> GraphItem::OwnedPolylines() const
{
    std::vector<const GraphPolyline*> lines;
    if (type == kGraphPolyline) {
        if (const auto* line = Payload<GraphPolyline>())
            lines.push_back(line);
    } else if (type == kGraphCrossLines) {
        if (const auto* cross = Payload<GraphCrossLines>()) {
            if (cross->firstLine)
                lines.push_back(cross->firstLine.get());
            if (cross->secondLine)
                lines.push_back(cross->secondLine.get());
        }
    }
    return lines;
}

std::unique_ptr<GraphPayload> DragItem::Clear(bool deletePayload)
{
    // Moving the payload out first leaves this item empty in both cases; after a deletion the
    // caller receives null. The mark is only forgotten, and editorValues keep their contents.
    std::unique_ptr<GraphPayload> kept = std::move(payload);
    if (deletePayload)
        kept.reset();
    mark = nullptr;
    kind = kGraphNone;
    return kept;
}
