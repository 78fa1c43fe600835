/*
 * Exercises a CMarkHolder, a list of heap-allocated marks that each carry a type, a user flag and
 * an optional payload. The helpers put an item in the list first, build its payload apart and then
 * move it in, handing back a raw pointer through which the test later looks at the stored object.
 * Most cases turn on ownership: perpendiculars refer to a line they do not own, and closed
 * polylines list the same node twice, so cloning and deleting have to keep these links valid. The
 * rest pin down how coordinates are converted, notes numbered and measurements written out.
 */
#include "imaging/MarkHolder.h"

#include "imaging/AImage.h"
#include "imaging/MarkRegion.h"

#include <QFont>

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <set>

namespace {

// The returned pointer is a plain view of a line the holder's item owns, so it is valid only until
// that item is deleted or the holder destroyed. With user set to false the mark counts as not
// drawn by the user, which FlagMeasurementsForUpdate then skips.
GraphPolyline* AddLine(CMarkHolder& holder, std::initializer_list<std::pair<int, int>> points, bool user = true)
{
    GraphItem* item = holder.AddItemOfType(kGraphPolyline);
    item->userFlag = user ? 1 : 0;
    auto line = std::make_unique<GraphPolyline>(false, true);
    for (const auto& [x, y] : points)
        line->AddNode(x, y);
    // Taken before the move, because the unique_ptr is null afterwards.
    GraphPolyline* raw = line.get();
    item->payload = std::move(line);
    return raw;
}

// The base is stored as a bare reference and is not checked to be in this holder.
// ClonePartialAndForeignBases relies on that to build a perpendicular on a line of another holder.
GraphPerpendicular* AddPerpendicular(CMarkHolder& holder, GraphPolyline* base)
{
    GraphItem* item = holder.AddItemOfType(kGraphPerpendicular);
    item->userFlag = 1;
    auto perpendicular = std::make_unique<GraphPerpendicular>();
    perpendicular->baseLine = base;
    GraphPerpendicular* raw = perpendicular.get();
    item->payload = std::move(perpendicular);
    return raw;
}

GraphCrossLines* AddCrossLines(CMarkHolder& holder)
{
    GraphItem* item = holder.AddItemOfType(kGraphCrossLines);
    item->userFlag = 1;
    auto cross = std::make_unique<GraphCrossLines>();
    // A horizontal line from (0,0) to (10,0) and a vertical one from (5,-5) to (5,5), meeting at
    // (5,0). Both lines belong to the one payload and have no items of their own in the list.
    cross->firstLine->AddNode(0, 0);
    cross->firstLine->AddNode(10, 0);
    cross->secondLine->AddNode(5, -5);
    cross->secondLine->AddNode(5, 5);
    // FindCrossLinePerpendiculars reports nothing for cross lines whose flag is 0, so the clone
    // test depends on this value.
    cross->perpendiculars = 1;
    GraphCrossLines* raw = cross.get();
    item->payload = std::move(cross);
    return raw;
}

// The distinct node objects of a polyline's entries.
std::set<const GraphNode*> DistinctNodes(const GraphPolyline& line)
{
    // A set of addresses counts objects, not entries: a node listed twice in the polyline goes in
    // once.
    std::set<const GraphNode*> nodes;
    for (const auto& node : line.nodes)
        nodes.insert(node.get());
    return nodes;
}

}  // namespace

TEST(MarkHolderTest, IndexChecksAndSelection)
{
    CMarkHolder empty;
    EXPECT_EQ(empty.GetItemType(-1), 0u);
    EXPECT_EQ(empty.GetItemType(0), 0u);
    EXPECT_EQ(empty.GetItem(0), nullptr);
    // An index out of range on purpose: the refused selection below must leave it at 5 instead of
    // resetting it. In an empty holder even -1 is refused, while in a filled one it means "select
    // nothing" and succeeds.
    empty.selectedIndex = 5;
    EXPECT_FALSE(empty.SelectItem(-1));
    EXPECT_EQ(empty.selectedIndex, 5);
    EXPECT_FALSE(empty.SelectItemByPointer(nullptr));

    CMarkHolder holder;
    holder.AddItemOfType(kGraphText);
    holder.AddItemOfType(kGraphRectangle);
    holder.AddItemOfType(13);  // no mark kind
    EXPECT_EQ(holder.GetItemType(-1), 0u);
    EXPECT_EQ(holder.GetItemType(3), 0u);
    EXPECT_EQ(holder.GetItem(3), nullptr);
    EXPECT_EQ(holder.GetItemType(1), static_cast<unsigned>(kGraphRectangle));
    // The slot exists, but its type is not a known kind, so it reads exactly like an index out of
    // range: type 0 and no item.
    EXPECT_EQ(holder.GetItemType(2), 0u);
    EXPECT_EQ(holder.GetItem(2), nullptr);

    EXPECT_TRUE(holder.SelectItem(1));
    EXPECT_EQ(holder.selectedIndex, 1);
    EXPECT_EQ(holder.items[0]->selected, GraphItem::kNormal);
    EXPECT_EQ(holder.items[1]->selected, GraphItem::kSelected);
    EXPECT_TRUE(holder.SelectItem(-1));
    EXPECT_EQ(holder.selectedIndex, -1);
    for (const auto& item : holder.items)
        EXPECT_EQ(item->selected, GraphItem::kNormal);

    // Selection by pointer compares addresses, so it reaches the item of type 13 that GetItem will
    // not hand out.
    EXPECT_TRUE(holder.SelectItemByPointer(holder.items[2].get()));
    EXPECT_EQ(holder.selectedIndex, 2);
    EXPECT_EQ(holder.items[2]->selected, GraphItem::kSelected);
    GraphItem stranger(kGraphText);
    // A pointer that is not in the list still returns true. It sets every item back to normal but
    // leaves selectedIndex at 2, so the result does not tell whether the mark was found.
    EXPECT_TRUE(holder.SelectItemByPointer(&stranger));
    EXPECT_EQ(holder.selectedIndex, 2);
    EXPECT_EQ(holder.items[2]->selected, GraphItem::kNormal);

    holder.items[0]->userFlag = 1;
    // The plain count takes in every slot, the one of unknown type too; with true only items with
    // a user flag count.
    EXPECT_EQ(holder.CountItems(false), 3);
    EXPECT_EQ(holder.CountItems(true), 1);
}

TEST(MarkHolderTest, CloneIsDeepAndFreesEveryNodeOnceInEitherOrder)
{
    // Both orders of destruction are run, since a node shared between source and copy could go
    // unnoticed in one of them.
    for (const bool sourceFirst : {true, false}) {
        auto source = std::make_unique<CMarkHolder>();
        source->selectedIndex = 0;
        source->lengthUnit = CMarkHolder::kCentimetres;
        source->angleUnit = CMarkHolder::kRadians;
        GraphPolyline* polygon = AddLine(*source, {{0, 0}, {10, 0}, {10, 10}});
        // Closing appends the first two nodes again as further entries for the same objects: three
        // points become the entries 0, 1, 2, 0, 1, which is five entries over three nodes.
        polygon->Close();
        polygon->nodes[1]->lengthBox->value = 12.5;
        polygon->label = std::make_unique<GraphLabel>();
        polygon->label->text = "mean";
        ASSERT_EQ(polygon->nodes.size(), 5u);
        ASSERT_EQ(DistinctNodes(*polygon).size(), 3u);
        source->items[0]->selected = GraphItem::kRubberBand;
        GraphPolyline* open = AddLine(*source, {{1, 1}, {2, 2}});
        open->filled = true;
        // One perpendicular on each polyline, so that a clone linking every perpendicular to the
        // first line it finds would fail.
        AddPerpendicular(*source, polygon);
        AddPerpendicular(*source, open);

        auto copy = std::make_unique<CMarkHolder>();
        ASSERT_TRUE(copy->Clone(*source));
        EXPECT_EQ(copy->selectedIndex, 0);
        EXPECT_EQ(copy->lengthUnit, CMarkHolder::kCentimetres);
        EXPECT_EQ(copy->angleUnit, CMarkHolder::kRadians);
        ASSERT_EQ(copy->items.size(), 4u);
        EXPECT_EQ(copy->items[0]->selected, GraphItem::kRubberBand);
        EXPECT_EQ(copy->items[0]->userFlag, 1);

        // Points into the copy, so it must not be used once copy has been reset below.
        const auto* copiedPolygon = copy->items[0]->Payload<GraphPolyline>();
        ASSERT_NE(copiedPolygon, nullptr);
        ASSERT_NE(copiedPolygon, polygon);
        EXPECT_TRUE(copiedPolygon->closed);
        ASSERT_EQ(copiedPolygon->nodes.size(), 5u);
        EXPECT_EQ(copiedPolygon->OwnedNodeCount(), 3u);
        EXPECT_EQ(DistinctNodes(*copiedPolygon).size(), 3u);
        // The copy has to repeat the sharing and not just the coordinates. Cloning entry by entry
        // would give five separate nodes, and a change to the first corner would no longer show in
        // the closing entry.
        EXPECT_EQ(copiedPolygon->nodes[3], copiedPolygon->nodes[0]);
        EXPECT_EQ(copiedPolygon->nodes[4], copiedPolygon->nodes[1]);
        for (const GraphNode* node : DistinctNodes(*copiedPolygon))
            EXPECT_EQ(DistinctNodes(*polygon).count(node), 0u);
        EXPECT_EQ(copiedPolygon->nodes[2]->x, 10);
        EXPECT_EQ(copiedPolygon->nodes[2]->y, 10);
        EXPECT_DOUBLE_EQ(copiedPolygon->nodes[1]->lengthBox->value, 12.5);
        // The measurement boxes are owned per node, so equal values must sit in different objects.
        EXPECT_NE(copiedPolygon->nodes[1]->lengthBox.get(), polygon->nodes[1]->lengthBox.get());
        ASSERT_TRUE(copiedPolygon->label);
        EXPECT_EQ(copiedPolygon->label->text, "mean");

        // An open filled polyline (a presentation-state or CAD outline) stays filled.
        const auto* copiedOpen = copy->items[1]->Payload<GraphPolyline>();
        ASSERT_NE(copiedOpen, nullptr);
        EXPECT_TRUE(copiedOpen->filled);
        EXPECT_FALSE(copiedOpen->closed);

        // The base must be translated to the matching line of the copy. A pointer copied as it
        // stands would still lead into the source and dangle once the source is destroyed.
        EXPECT_EQ(copy->items[2]->Payload<GraphPerpendicular>()->baseLine, copiedPolygon);
        EXPECT_EQ(copy->items[3]->Payload<GraphPerpendicular>()->baseLine, copiedOpen);
        EXPECT_EQ(source->items[2]->Payload<GraphPerpendicular>()->baseLine, polygon);

        // AddressSanitizer reports a node freed twice or never in either order.
        if (sourceFirst) {
            source.reset();
            // Read after the source is gone, which shows that the copy holds nothing of it.
            EXPECT_EQ(copiedPolygon->nodes[0]->x, 0);
            copy.reset();
        } else {
            copy.reset();
            // Entry 4 is the second corner, (10,0), reached through its repeated entry.
            EXPECT_EQ(polygon->nodes[4]->x, 10);
            source.reset();
        }
    }
}

TEST(MarkHolderTest, CloneOfCrossLinesRelinksTheirPerpendiculars)
{
    CMarkHolder source;
    GraphCrossLines* cross = AddCrossLines(source);
    // These bases lie inside the cross lines payload and not in a polyline item, so Clone has to
    // map the two inner lines as well as whole polylines.
    AddPerpendicular(source, cross->firstLine.get());
    AddPerpendicular(source, cross->secondLine.get());

    CMarkHolder copy;
    ASSERT_TRUE(copy.Clone(source));
    const auto* copiedCross = copy.items[0]->Payload<GraphCrossLines>();
    ASSERT_NE(copiedCross, nullptr);
    EXPECT_NE(copiedCross->firstLine.get(), cross->firstLine.get());
    GraphPerpendicular* first = nullptr;
    GraphPerpendicular* second = nullptr;
    // The results come back through the two reference arguments, matched by which inner line each
    // perpendicular stands on and not by position in the list.
    copy.FindCrossLinePerpendiculars(copiedCross, first, second);
    EXPECT_EQ(first, copy.items[1]->Payload<GraphPerpendicular>());
    EXPECT_EQ(second, copy.items[2]->Payload<GraphPerpendicular>());
    EXPECT_EQ(first->baseLine, copiedCross->firstLine.get());
    EXPECT_EQ(second->baseLine, copiedCross->secondLine.get());

    // Without the perpendiculars flag, or without cross lines, neither is found.
    copy.items[0]->Payload<GraphCrossLines>()->perpendiculars = 0;
    // Both pointers still hold the earlier results here, so the call must overwrite them with null
    // rather than leave them alone.
    copy.FindCrossLinePerpendiculars(copiedCross, first, second);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second, nullptr);
    copy.FindCrossLinePerpendiculars(nullptr, first, second);
    EXPECT_EQ(first, nullptr);
}

TEST(MarkHolderTest, ClonePartialAndForeignBases)
{
    // An empty slot (a deleted mark not yet erased) ends the copy with false.
    CMarkHolder source;
    AddLine(source, {{0, 0}, {1, 1}});
    source.items.push_back(nullptr);
    AddLine(source, {{2, 2}, {3, 3}});
    CMarkHolder partial;
    EXPECT_FALSE(partial.Clone(source));
    // What was copied before the empty slot stays in the target; the line after it is not reached.
    // A caller that gets false therefore holds a partial list, not an empty one.
    EXPECT_EQ(partial.items.size(), 1u);

    // A perpendicular standing on a line of another holder does not keep that reference.
    CMarkHolder other;
    GraphPolyline* foreign = AddLine(other, {{0, 0}, {5, 0}});
    CMarkHolder withForeign;
    AddPerpendicular(withForeign, foreign);
    CMarkHolder copy;
    ASSERT_TRUE(copy.Clone(withForeign));
    // The clone still succeeds. Dropping the reference keeps the copy from depending on the
    // lifetime of a holder it knows nothing about.
    EXPECT_EQ(copy.items[0]->Payload<GraphPerpendicular>()->baseLine, nullptr);

    // Items without payload copy as items without payload.
    CMarkHolder bare;
    bare.AddItemOfType(kGraphPolyline);
    bare.AddItemOfType(kGraphPerpendicular);
    CMarkHolder bareCopy;
    ASSERT_TRUE(bareCopy.Clone(bare));
    ASSERT_EQ(bareCopy.items.size(), 2u);
    EXPECT_FALSE(bareCopy.items[0]->payload);
    EXPECT_FALSE(bareCopy.items[1]->payload);
}

TEST(MarkHolderTest, DeletingABaseLineDetachesItsPerpendiculars)
{
    CMarkHolder holder;
    GraphPolyline* line = AddLine(holder, {{0, 0}, {10, 0}});
    GraphPolyline* kept = AddLine(holder, {{0, 5}, {10, 5}});
    GraphCrossLines* cross = AddCrossLines(holder);
    GraphPerpendicular* onLine = AddPerpendicular(holder, line);
    GraphPerpendicular* onKept = AddPerpendicular(holder, kept);
    GraphPerpendicular* onFirst = AddPerpendicular(holder, cross->firstLine.get());
    // The slots are now 0 line, 1 kept, 2 cross lines and 3 to 6 the perpendiculars. The raw
    // pointers stay good while slots are erased, because the payloads live on the heap and do not
    // move with the list.
    GraphPerpendicular* onSecond = AddPerpendicular(holder, cross->secondLine.get());

    EXPECT_FALSE(holder.DeleteItem(-1));
    EXPECT_FALSE(holder.DeleteItem(static_cast<int>(holder.items.size())));
    EXPECT_TRUE(holder.DeleteItem(0));
    // Emptying the slot instead of removing it keeps the other indexes steady until the erase.
    // Until then the list holds a null entry, which would also cut a Clone short.
    EXPECT_EQ(holder.items[0], nullptr);  // the caller erases the slot
    EXPECT_EQ(onLine->baseLine, nullptr);
    EXPECT_EQ(onKept->baseLine, kept);
    holder.items.erase(holder.items.begin());

    // After the erase every index is one lower, so the cross lines have moved from 2 to 1. One
    // deletion has to detach the perpendiculars on both of their inner lines.
    EXPECT_TRUE(holder.DeleteItem(1));  // the cross lines
    EXPECT_EQ(onFirst->baseLine, nullptr);
    EXPECT_EQ(onSecond->baseLine, nullptr);
    EXPECT_EQ(onKept->baseLine, kept);
    holder.items.erase(holder.items.begin() + 1);

    // A perpendicular without a base is never a base: relinking from null changes nothing.
    holder.RelinkPerpendiculars(nullptr, kept);
    EXPECT_EQ(onLine->baseLine, nullptr);
    // A null target is ignored too, so this call cannot be used to detach a perpendicular.
    holder.RelinkPerpendiculars(kept, nullptr);
    EXPECT_EQ(onKept->baseLine, kept);

    holder.Clear();
    EXPECT_TRUE(holder.items.empty());
}

TEST(MarkHolderTest, AddOperationsBuildTheirRecords)
{
    QFont lengthFont;
    lengthFont.setPixelSize(14);
    QFont angleFont;
    angleFont.setPixelSize(11);

    CMarkHolder holder;
    EXPECT_FALSE(holder.dirty);
    // Three x, y pairs. Fractions are cut toward zero, so 1.7 gives 1, -1.7 gives -1 and 2.5 gives
    // 2. Values beyond int, such as 1e20, are clamped to its limits, since a plain cast of them is
    // undefined in C++.
    const float points[] = {1.7f, -1.7f, 2.5f, 3.0f, 1e20f, -1e20f};
    // No points or no array means no item at all, and the holder must not be marked as changed.
    EXPECT_EQ(holder.AddPolylineItem(points, 0, false, nullptr, nullptr), nullptr);
    EXPECT_EQ(holder.AddPolylineItem(nullptr, 3, false, nullptr, nullptr), nullptr);
    EXPECT_FALSE(holder.dirty);
    GraphItem* item = holder.AddPolylineItem(points, 3, true, &lengthFont, &angleFont);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(holder.dirty);
    EXPECT_EQ(item->type, static_cast<unsigned>(kGraphPolyline));
    // Marks built by this call do not count as the user's; a caller that wants that sets the flag
    // itself.
    EXPECT_EQ(item->userFlag, 0);
    const auto* line = item->Payload<GraphPolyline>();
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->filled);
    EXPECT_TRUE(line->nodeHandles);
    EXPECT_FALSE(line->closed);
    EXPECT_FALSE(line->label);
    ASSERT_EQ(line->nodes.size(), 3u);
    EXPECT_EQ(line->nodes[0]->x, 1);
    EXPECT_EQ(line->nodes[0]->y, -1);
    EXPECT_EQ(line->nodes[1]->x, 2);
    EXPECT_EQ(line->nodes[2]->x, INT_MAX);
    EXPECT_EQ(line->nodes[2]->y, INT_MIN);
    EXPECT_EQ(line->nodes[0]->lengthBox->fontHeight, 14);
    EXPECT_EQ(line->nodes[0]->angleBox->fontHeight, 11);
    EXPECT_TRUE(line->nodes[0]->lengthBox->visible);
    EXPECT_EQ(line->nodes[0]->lengthBox->editorValue, -1);

    // The four end points of the two axes as x, y pairs, from which the bounding box is taken and
    // cut to int: 10.9 gives left 10, 5.5 gives top 5 and 35.2 gives bottom 35. Three points are
    // too few.
    const float axes[] = {10.9f, 20.f, 30.f, 20.f, 20.f, 5.5f, 20.f, 35.2f};
    EXPECT_EQ(holder.AddEllipseItem(axes, 3), nullptr);
    const auto* ellipse = holder.AddEllipseItem(axes, 4)->Payload<GraphEllipse>();
    ASSERT_NE(ellipse, nullptr);
    EXPECT_EQ(ellipse->left, 10);
    EXPECT_EQ(ellipse->top, 5);
    EXPECT_EQ(ellipse->right, 30);
    EXPECT_EQ(ellipse->bottom, 35);
    EXPECT_EQ(holder.items.back()->type, static_cast<unsigned>(kGraphEllipse));

    QFont pointFont;
    pointFont.setPixelSize(9);
    const auto* text = holder.AddTextItem("T", 10, 20, 31, 41, &pointFont, -1, -1)->Payload<GraphText>();
    ASSERT_NE(text, nullptr);
    // The text is anchored at the centre of its box, cut to int: (10 + 31) / 2 is 20.5 and gives
    // 20, (20 + 41) / 2 is 30.5 and gives 30.
    EXPECT_EQ(text->x, 20);
    EXPECT_EQ(text->y, 30);
    EXPECT_EQ(text->right, 31);
    EXPECT_EQ(text->fontHeight, 9);
    EXPECT_FALSE(text->pointer);
    EXPECT_EQ(text->editorValue1, 0);
    EXPECT_EQ(text->editorValue2, -1);
    // A box at the int limits, as a file's coordinates may give, has its centre there too.
    const auto* far = holder.AddTextItem("F", INT_MAX - 2, 50, INT_MAX, INT_MAX, nullptr, -1, -1)->Payload<GraphText>();
    // Adding the two edges as int would overflow, so the centre has to be worked out in a wider
    // way. For y, (50 + INT_MAX) / 2 equals INT_MAX / 2 + 25 after cutting.
    EXPECT_EQ(far->x, INT_MAX - 1);
    EXPECT_EQ(far->y, INT_MAX / 2 + 25);
    const auto* pointing = holder.AddTextItem("P", 0, 0, 4, 4, nullptr, -1, 7)->Payload<GraphText>();
    // Only -1 for both coordinates means "no pointer"; here x is -1 but y is 7, which is enough to
    // have one. The missing font leaves the height at 0.
    EXPECT_TRUE(pointing->pointer);
    EXPECT_EQ(pointing->fontHeight, 0);

    const auto* drawn = holder.AddDrawnTextItem("D", 5, 6, nullptr, 8, 9)->Payload<GraphText>();
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(holder.items.back()->type, static_cast<unsigned>(kGraphText));
    // Drawn text starts as an empty box at the given point, with no extent until something
    // measures it.
    EXPECT_EQ((MarkRect{drawn->left, drawn->top, drawn->right, drawn->bottom}), (MarkRect{5, 6, 5, 6}));
    EXPECT_TRUE(drawn->pointer);
    EXPECT_EQ(drawn->pointerX, 8);
    const GraphItem* labelItem = holder.AddLabelItem("L", 5, 6, nullptr, -1, -1);
    EXPECT_EQ(labelItem->type, static_cast<unsigned>(kGraphLabel));
    EXPECT_NE(labelItem->Payload<GraphLabel>(), nullptr);
    // A label is built much like a text but is not one: asking for the wrong payload type gives
    // null, not a misread object.
    EXPECT_EQ(labelItem->Payload<GraphText>(), nullptr);
    EXPECT_FALSE(labelItem->Payload<GraphLabel>()->pointer);

    // Unlike the polyline and ellipse calls, this one rounds to the nearest int, halves away from
    // zero: 2.5 gives 3, -2.5 gives -3, 0.4 gives 0 and 7.49 gives 7.
    const float cad[] = {2.5f, -2.5f, 0.4f, 7.49f};
    // The shape name has to match exactly, so the lower-case spelling adds nothing.
    EXPECT_EQ(holder.AddPresentationGraphic(cad, 2, "polyline", 1, 1), nullptr);
    EXPECT_EQ(holder.AddPresentationGraphic(cad, 0, "POINT", 1, 1), nullptr);
    const GraphItem* cadItem = holder.AddPresentationGraphic(cad, 2, "ELLIPSE", 2, 3);
    ASSERT_NE(cadItem, nullptr);
    EXPECT_EQ(cadItem->userFlag, 0);
    const auto* mark = cadItem->Payload<GraphCADMark>();
    EXPECT_EQ(mark->shape, GraphCADMark::kEllipse);
    EXPECT_EQ(mark->findingKind, 2);
    EXPECT_EQ(mark->renderingIntent, 3);
    EXPECT_EQ(mark->points, (std::vector<GraphCADMark::Point>{{3, -3}, {0, 7}}));
}

TEST(MarkHolderTest, KeyObjectNotesAreNumberedAndRemoved)
{
    CMarkHolder holder;
    EXPECT_FALSE(holder.hasNotes);
    const auto number = [](const GraphItem* item) { return item->Payload<GraphKONote>()->number; };
    GraphItem* a = holder.AddKONote("a", "Dr", "20240101", "101500", "113001");
    GraphItem* empty = holder.AddKONote("", "Dr", "", "", "");
    GraphItem* b = holder.AddKONote("b", "Dr", "", "", "");
    EXPECT_TRUE(holder.hasNotes);
    EXPECT_EQ(number(a), 1);
    // A note without text gets a placeholder and the number 0, and uses up no number: the next
    // real note is 2, not 3.
    EXPECT_EQ(number(empty), 0);
    EXPECT_EQ(empty->Payload<GraphKONote>()->text, "KO_WITHOUT_TEXT");
    EXPECT_EQ(number(b), 2);
    EXPECT_EQ(a->Payload<GraphKONote>()->observer, "Dr");
    EXPECT_EQ(a->Payload<GraphKONote>()->reason, "113001");
    // The placeholder is looked for anywhere in the text, so a note that merely contains it is
    // left unnumbered as well.
    EXPECT_EQ(number(holder.AddKONote("x KO_WITHOUT_TEXT y", "", "", "", "")), 0);

    // With the user's notes kept they are numbered again from the end of the list.
    CMarkHolder users;
    for (const char* text : {"one", "two", "three"})
        users.AddKONote(text, "", "", "", "")->userFlag = 1;
    users.AddItemOfType(kGraphText);
    users.AddKONote("from a key object", "", "", "", "");
    // The result is the number of notes removed. Only the one without a user flag goes; the text
    // mark is no note and stays whatever the argument.
    EXPECT_EQ(users.RemoveKONotes(true), 1);
    ASSERT_EQ(users.items.size(), 4u);
    // The list order is unchanged, but the numbers 1, 2, 3 have become 3, 2, 1, because
    // renumbering starts from the last note.
    EXPECT_EQ(number(users.items[0].get()), 3);
    EXPECT_EQ(number(users.items[1].get()), 2);
    EXPECT_EQ(number(users.items[2].get()), 1);
    EXPECT_EQ(users.items[3]->type, static_cast<unsigned>(kGraphText));
    EXPECT_EQ(users.RemoveKONotes(false), 3);
    EXPECT_EQ(users.items.size(), 1u);
}

TEST(MarkHolderTest, FormatMeasurementByUnit)
{
    // Lengths come in as millimetres and angles as radians: 12.345 becomes 1.23cm, 25.4 becomes
    // 1.00inch and 1.0 becomes 57.3 degrees. Pixels are written without conversion or decimals. An
    // unknown unit or kind gives an empty text. The degree sign is the single byte B0, not its
    // two-byte UTF-8 form.
    const struct {
        int kind;
        int lengthUnit;
        int angleUnit;
        double value;
        const char* text;
    } cases[] = {
        {kGraphLengthValue, CMarkHolder::kPixels, 0, 12.345, "12pixels"},
        {kGraphLengthValue, CMarkHolder::kMillimetres, 0, 12.345, "12.3mm"},
        {kGraphLengthValue, CMarkHolder::kCentimetres, 0, 12.345, "1.23cm"},
        {kGraphLengthValue, CMarkHolder::kInches, 0, 25.4, "1.00inch"},
        {kGraphLengthValue, 4, 0, 1, ""},
        {kGraphAngleValue, 0, CMarkHolder::kDegrees, 1.0, "57.3\xB0"},
        {kGraphAngleValue, 0, CMarkHolder::kRadians, 1.0, "1.00rad"},
        {kGraphAngleValue, 0, 2, 1.0, ""},
        {6, CMarkHolder::kMillimetres, 0, 1.0, ""},
    };
    for (const auto& c : cases) {
        CMarkHolder holder;
        holder.lengthUnit = c.lengthUnit;
        holder.angleUnit = c.angleUnit;
        EXPECT_EQ(holder.FormatMeasurement(c.value, c.kind), c.text) << c.kind << " " << c.lengthUnit;
    }
}

TEST(MarkHolderTest, FlagMeasurementsForUpdateTouchesUserAreasOnly)
{
    CMarkHolder holder;
    GraphPolyline* user = AddLine(holder, {{0, 0}, {1, 1}});
    GraphPolyline* other = AddLine(holder, {{0, 0}, {1, 1}}, false);
    GraphItem* rectangle = holder.AddItemOfType(kGraphRectangle);
    rectangle->userFlag = 1;
    rectangle->payload = std::make_unique<GraphRectangle>(true);
    GraphItem* ellipse = holder.AddItemOfType(kGraphEllipse);
    ellipse->userFlag = 1;
    ellipse->payload = std::make_unique<GraphEllipse>();
    // Cleared by hand so that a true value afterwards can come only from the call under test.
    user->recompute = other->recompute = false;
    rectangle->Payload<GraphRectangle>()->recompute = false;
    ellipse->Payload<GraphEllipse>()->recompute = false;
    holder.FlagMeasurementsForUpdate();
    EXPECT_TRUE(user->recompute);
    EXPECT_FALSE(other->recompute);
    EXPECT_TRUE(rectangle->Payload<GraphRectangle>()->recompute);
    EXPECT_TRUE(rectangle->Payload<GraphRectangle>()->label);
    EXPECT_TRUE(ellipse->Payload<GraphEllipse>()->recompute);
}

TEST(MarkHolderTest, DragItemClearKeepsOrDeletesThePayload)
{
    GraphItem mark(kGraphRectangle);
    DragItem drag;
    drag.mark = &mark;
    drag.kind = kGraphRectangle;
    drag.payload = std::make_unique<GraphRectangle>();
    // With false the payload passes to the caller, who owns it from then on, while the drag record
    // is reset in full. The mark is merely referred to, which is why one on the stack will do.
    std::unique_ptr<GraphPayload> kept = drag.Clear(false);
    EXPECT_NE(dynamic_cast<GraphRectangle*>(kept.get()), nullptr);
    EXPECT_EQ(drag.mark, nullptr);
    EXPECT_EQ(drag.kind, 0u);
    EXPECT_FALSE(drag.payload);

    drag.payload = std::make_unique<GraphEllipse>();
    // With true the payload is destroyed and the returned pointer is empty, so there is nothing
    // for the caller to take over.
    EXPECT_FALSE(drag.Clear(true));
    EXPECT_FALSE(drag.payload);
}
