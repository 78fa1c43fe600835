// Selection and dragging with tool 1 by mouse events on the frame's view: the hit mark and part
// stored at the press, each kind dragged whole and by its parts, Shift on a rectangle's corner,
// the box resize of a text, a double click's text edit, and drags abandoned in every way while
// a perpendicular stands on the dragged line.

#include "tests/imageframe/DrawingTestSupport.h"

#include "imageframe/TextLabelDlg.h"
#include "platform/ui/MenuBuilder.h"
#include "platform/ui/ModalScript.h"

#include <QPlainTextEdit>
#include <QTest>
#include <QWheelEvent>

#include <functional>

namespace {

using vqdraw::DrawingFixture;

class MarkDragTest : public DrawingFixture {
protected:
    GraphItem* AddShape(unsigned int kind, QRect r)
    {
        GraphItem* item = Holder().AddItemOfType(kind);
        item->userFlag = 1;
        std::unique_ptr<GraphRectangle> shape;
        if (kind == kGraphEllipse)
            shape = std::make_unique<GraphEllipse>();
        else
            shape = std::make_unique<GraphRectangle>();
        shape->left = r.left();
        shape->top = r.top();
        shape->right = r.right();
        shape->bottom = r.bottom();
        item->payload = std::move(shape);
        return item;
    }
    GraphItem* AddLabel(const std::string& text, QPoint at, QPoint anchor)
    {
        GraphItem* item = Holder().AddLabelItem(text, at.x(), at.y(), &frame->labelTextFont, anchor.x(), anchor.y());
        item->userFlag = 1;
        return item;
    }
    // A perpendicular drawn with its tool on the selected line from `foot` toward `toward`.
    void DrawPerpendicular(QPoint foot, QPoint toward)
    {
        frame->OnDrawPerpendicular();
        Drag(At(foot.x(), foot.y()), At(toward.x(), toward.y()));
        frame->OnSelectMode();
    }
    void Redraw() { cell->Render(false, true, 0, true, false); }
    static QPoint NodeAt(const GraphPolyline& line, std::size_t i) { return {line.nodes[i]->x, line.nodes[i]->y}; }
};

TEST_F(MarkDragTest, PressSelectsTheMarkAndPartUnderIt)
{
    AddLine({{10, 10}, {40, 10}});                                     // 0
    AddShape(kGraphRectangle, QRect(QPoint(10, 30), QPoint(30, 50)));  // 1
    AddLabel("Spot", {50, 40}, {45, 55});                              // 2
    AddShape(kGraphEllipse, QRect(QPoint(40, 18), QPoint(60, 28)));    // 3
    GraphItem* raised = Holder().AddItemOfType(kGraphPerpendicular);   // 4
    raised->userFlag = 1;
    auto perpendicular = std::make_unique<GraphPerpendicular>();
    perpendicular->startX = perpendicular->endX = 5;
    perpendicular->startY = 20;
    perpendicular->endY = 28;
    raised->payload = std::move(perpendicular);
    GraphItem* lines = Holder().AddItemOfType(kGraphCrossLines);  // 5
    lines->userFlag = 1;
    auto cross = std::make_unique<GraphCrossLines>();
    cross->firstLine = std::make_unique<GraphPolyline>(false, true);
    cross->firstLine->AddNode(10, 60);
    cross->firstLine->AddNode(30, 60);
    cross->secondLine = std::make_unique<GraphPolyline>(false, true);
    cross->secondLine->AddNode(34, 62);
    cross->secondLine->AddNode(60, 62);
    lines->payload = std::move(cross);
    Redraw();
    struct Case {
        QPoint at;
        int index;
        std::function<void()> check;
    };
    const Case cases[] = {
        {{25, 10}, 0, [&] { EXPECT_EQ(Item(0)->Payload<GraphPolyline>()->highlightedIndex, -1); }},  // segment 1
        {{40, 10}, 0, [&] { EXPECT_EQ(Item(0)->Payload<GraphPolyline>()->highlightedIndex, 1); }},   // node 1
        {{30, 50}, 1, [&] { EXPECT_EQ(Item(1)->Payload<GraphRectangle>()->editorValue, 4); }},       // corner
        {{10, 40}, 1, [&] { EXPECT_EQ(Item(1)->Payload<GraphRectangle>()->editorValue, 5); }},       // left side
        {{20, 30}, 1, [&] { EXPECT_EQ(Item(1)->Payload<GraphRectangle>()->editorValue, 6); }},       // top side
        {{45, 55}, 2, [&] { EXPECT_EQ(Item(2)->Payload<GraphLabel>()->editorValue1, 2); }},          // anchor
        {{50, 40}, 2, [&] { EXPECT_EQ(Item(2)->Payload<GraphLabel>()->editorValue1, 0); }},          // text box
        {{60, 23}, 3, [&] { EXPECT_EQ(Item(3)->Payload<GraphRectangle>()->editorValue, 7); }},       // right side
        {{5, 28},
         4,
         [&] {
             EXPECT_EQ(Item(4)->Payload<GraphPerpendicular>()->highlightedIndex, 1);  // its end
             EXPECT_EQ(Item(4)->Payload<GraphPerpendicular>()->highlightedKind, kGraphPerpendicular);
         }},
        {{45, 62}, 5, [&] { EXPECT_EQ(Item(5)->Payload<GraphCrossLines>()->highlightedIndex, -2); }},  // 2nd line
        {{10, 60}, 5, [&] { EXPECT_EQ(Item(5)->Payload<GraphCrossLines>()->highlightedIndex, 0); }},   // a node
        {{2, 60}, -1, [] {}},                                                                          // nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x() << "," << c.at.y());
        Click(At(c.at.x(), c.at.y()));
        EXPECT_EQ(Holder().selectedIndex, c.index);
        c.check();
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    }
    EXPECT_EQ(Items(), 6);
}

TEST_F(MarkDragTest, DraggingEachKindWholeAndByItsParts)
{
    // A closed polygon moved whole keeps its closing entries on its first nodes.
    GraphItem* polygon = AddLine({{10, 10}, {30, 10}, {30, 30}});
    polygon->Payload<GraphPolyline>()->Close();
    Redraw();
    Drag(At(20, 10), At(24, 15));
    auto* moved = Item(0)->Payload<GraphPolyline>();
    EXPECT_EQ(NodeAt(*moved, 0), QPoint(14, 15));
    EXPECT_EQ(NodeAt(*moved, 2), QPoint(34, 35));
    EXPECT_EQ(moved->nodes[3], moved->nodes[0]);
    EXPECT_EQ(Item(0)->payload.get(), moved);  // the copy replaced the payload
    // A node alone.
    Drag(At(34, 35), At(40, 40));
    EXPECT_EQ(NodeAt(*Item(0)->Payload<GraphPolyline>(), 2), QPoint(40, 40));
    EXPECT_EQ(NodeAt(*Item(0)->Payload<GraphPolyline>(), 0), QPoint(14, 15));
    Holder().DeleteItem(0);
    Holder().items.clear();

    // A label: the text box moves the text only, the pointer line text and anchor, the anchor alone.
    AddLabel("Spot", {30, 30}, {10, 50});
    Redraw();
    const auto label = [&] { return Item(0)->Payload<GraphLabel>(); };
    Drag(At(30, 30), At(33, 32));
    EXPECT_EQ(QPoint(label()->x, label()->y), QPoint(33, 32));
    EXPECT_EQ(QPoint(label()->pointerX, label()->pointerY), QPoint(10, 50));
    Drag(At(10, 50), At(12, 55));
    EXPECT_EQ(QPoint(label()->pointerX, label()->pointerY), QPoint(12, 55));
    EXPECT_EQ(QPoint(label()->x, label()->y), QPoint(33, 32));
    Redraw();
    // On the pointer line, two thirds of the way from the text's centre (clear of the text box,
    // whose size in image pixels follows the zoom).
    const QPoint mid((label()->CentreX() + 2 * 12) / 3, (label()->CentreY() + 2 * 55) / 3);
    Drag(At(mid.x(), mid.y()), At(mid.x() + 2, mid.y() - 3));
    EXPECT_EQ(QPoint(label()->pointerX, label()->pointerY), QPoint(14, 52));
    EXPECT_EQ(QPoint(label()->x, label()->y), QPoint(35, 29));
    Holder().items.clear();

    // A rectangle: corner 4 follows the delta, Shift on a corner keeps the 2:1 proportion it had,
    // Shift on a side does not.
    AddShape(kGraphRectangle, QRect(QPoint(10, 10), QPoint(30, 20)));
    Redraw();
    const auto shape = [&] { return Item(0)->Payload<GraphRectangle>(); };
    Drag(At(30, 20), At(34, 30), Qt::ShiftModifier);
    EXPECT_EQ(QRect(QPoint(shape()->left, shape()->top), QPoint(shape()->right, shape()->bottom)),
              QRect(QPoint(10, 10), QPoint(34, 22)));
    Drag(At(34, 16), At(40, 30), Qt::ShiftModifier);  // right side
    EXPECT_EQ(shape()->right, 40);
    EXPECT_EQ(shape()->bottom, 22);
    Drag(At(20, 10), At(20, 14));  // top side without Shift
    EXPECT_EQ(shape()->top, 14);

    // A rectangle dragged and released over no image stays where it was.
    const QRect before(QPoint(shape()->left, shape()->top), QPoint(shape()->right, shape()->bottom));
    Press(At(20, 22));
    Move(At(25, 30), true);
    Move(At(25, 40), true);
    const QPoint outside = At(-20, -20);
    Move(outside, true);
    Release(outside);
    EXPECT_EQ(QRect(QPoint(shape()->left, shape()->top), QPoint(shape()->right, shape()->bottom)), before);
    EXPECT_FALSE(frame->HasMarkInProgress());
    EXPECT_TRUE(DrawingFixture::AllFinite(Holder()));
}

TEST_F(MarkDragTest, PerpendicularAndCrossLinesDrag)
{
    AddLine({{10, 20}, {50, 20}});
    DrawPerpendicular({30, 20}, {30, 40});
    ASSERT_EQ(Items(), 2);
    Redraw();
    const auto p = [&] { return Item(1)->Payload<GraphPerpendicular>(); };
    // The end goes to the mouse's projection on the normal through the start.
    Drag(At(30, 40), At(36, 45));
    EXPECT_EQ(QPoint(p()->endX, p()->endY), QPoint(30, 45));
    EXPECT_EQ(QPoint(p()->startX, p()->startY), QPoint(30, 20));
    // Whole, by the delta.
    Drag(At(30, 32), At(33, 34));
    EXPECT_EQ(QPoint(p()->startX, p()->startY), QPoint(33, 22));
    EXPECT_EQ(QPoint(p()->endX, p()->endY), QPoint(33, 47));
    EXPECT_EQ(p()->baseLine, Item(0)->Payload<GraphPolyline>());

    Holder().items.clear();
    Holder().selectedIndex = -1;
    frame->OnDrawCrossLines();
    for (QPoint c : {QPoint(10, 10), QPoint(50, 50), QPoint(10, 40), QPoint(50, 40)})
        Click(At(c.x(), c.y()));
    frame->OnSelectMode();
    Redraw();
    const auto cross = [&] { return Item(0)->Payload<GraphCrossLines>(); };
    ASSERT_NE(cross(), nullptr);
    Drag(At(10, 40), At(12, 40));  // node 0 of the second line
    EXPECT_EQ(NodeAt(*cross()->secondLine, 0), QPoint(12, 40));
    EXPECT_EQ(NodeAt(*cross()->secondLine, 1), QPoint(50, 40));
    Drag(At(30, 40), At(31, 42));  // the second line whole
    EXPECT_EQ(NodeAt(*cross()->secondLine, 0), QPoint(13, 42));
    EXPECT_EQ(NodeAt(*cross()->secondLine, 1), QPoint(51, 42));
    Drag(At(20, 20), At(22, 23));  // the first line whole
    EXPECT_EQ(NodeAt(*cross()->firstLine, 0), QPoint(12, 13));
    EXPECT_EQ(NodeAt(*cross()->firstLine, 1), QPoint(52, 53));
}

TEST_F(MarkDragTest, BoxResizeKeepsTheAspectAndStopsAtTenPixels)
{
    struct Case {
        int corner;
        int x;
        bool accepted;
        QRect result;
    };
    // Box (100,100)-(200,150): ratio 2.
    const Case cases[] = {
        {3, 260, true, QRect(QPoint(100, 100), QPoint(260, 180))},
        {1, 140, true, QRect(QPoint(100, 130), QPoint(140, 150))},
        {0, 160, true, QRect(QPoint(160, 130), QPoint(200, 150))},
        {2, 120, true, QRect(QPoint(120, 100), QPoint(200, 140))},
        {3, 110, false, QRect(QPoint(100, 100), QPoint(200, 150))},  // 10 pixels wide: refused
        {0, 190, false, QRect(QPoint(100, 100), QPoint(200, 150))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.corner);
        QRect box(QPoint(100, 100), QPoint(200, 150));
        EXPECT_EQ(CImageFrame::ResizeBoxKeepAspect(box, c.x, c.corner, 2.0), c.accepted);
        EXPECT_EQ(box, c.result);
    }
    // A box of height 0 has no ratio: nothing is resized, nothing becomes infinite.
    QRect flat(QPoint(100, 100), QPoint(200, 100));
    EXPECT_FALSE(CImageFrame::ResizeBoxKeepAspect(flat, 300, 3, 0.0));
    EXPECT_EQ(flat, QRect(QPoint(100, 100), QPoint(200, 100)));

    QRect fitted(0, 0, 30, 20);
    const QRect reference(QPoint(10, 10), QPoint(99, 79));
    for (int corner = 0; corner < 4; ++corner) {
        CImageFrame::AnchorBoxToCorner(fitted, reference, corner);
        const QPoint kept = corner == 0   ? fitted.bottomRight()
                            : corner == 1 ? fitted.bottomLeft()
                            : corner == 2 ? fitted.topRight()
                                          : fitted.topLeft();
        const QPoint wanted = corner == 0   ? reference.bottomRight()
                              : corner == 1 ? reference.bottomLeft()
                              : corner == 2 ? reference.topRight()
                                            : reference.topLeft();
        EXPECT_EQ(kept, wanted);
    }
}

TEST_F(MarkDragTest, TextCornerDragSetsTheFontFromTheBoxHeight)
{
    GraphItem* item = Holder().AddDrawnTextItem("A\r\nB", 30, 30, &frame->labelTextFont, -1, -1);
    item->userFlag = 1;
    Redraw();
    const auto* text = item->Payload<GraphLabel>();
    ASSERT_LT(text->left, text->right);
    const int oldHeight = text->fontHeight;
    // The bottom-right corner pulled outward: the box grows with the mouse's x.
    const QPoint corner(text->right + 1, text->bottom + 1);
    Drag(At(corner.x(), corner.y()), At(corner.x() + 8, corner.y() + 8));
    const auto* after = Item(0)->Payload<GraphLabel>();
    EXPECT_GT(after->fontHeight, oldHeight);
    // Two lines: the font is half the height of the box as it was resized.
    VostRect resized{};
    cell->ScreenRectToImageRect(
        {frame->resizeRect.left(), frame->resizeRect.top(), frame->resizeRect.right(), frame->resizeRect.bottom()},
        resized);
    EXPECT_NEAR(after->fontHeight, (resized.bottom - resized.top) / 2.0, 1.0);
    EXPECT_TRUE(DrawingFixture::AllFinite(Holder()));

    // A line's length box: one line of text, so the font takes the whole height.
    Holder().items.clear();
    AddLine({{10, 25}, {40, 25}});
    Redraw();
    const GraphTextBox& box = *Item(0)->Payload<GraphPolyline>()->nodes[1]->lengthBox;
    ASSERT_LT(box.left, box.right);
    const int lengthFont = box.fontHeight;
    const QPoint boxCorner(box.right, box.bottom);
    ASSERT_EQ(Holder().GetSelectedPSItem(boxCorner.x(), boxCorner.y(), frame.get()).kind, kGraphLengthValue);
    Drag(At(boxCorner.x(), boxCorner.y()), At(boxCorner.x() + 6, boxCorner.y() + 6));
    const GraphTextBox& grown = *Item(0)->Payload<GraphPolyline>()->nodes[1]->lengthBox;
    cell->ScreenRectToImageRect(
        {frame->resizeRect.left(), frame->resizeRect.top(), frame->resizeRect.right(), frame->resizeRect.bottom()},
        resized);
    EXPECT_GT(grown.fontHeight, lengthFont);
    EXPECT_NEAR(grown.fontHeight, resized.bottom - resized.top, 1.0);
    EXPECT_TRUE(DrawingFixture::AllFinite(Holder()));
}

TEST_F(MarkDragTest, DoubleClickEditsATextButNotAnArrow)
{
    platform::ui::ScriptedDialogAnswerer answers;
    GraphItem* item = Holder().AddDrawnTextItem("Old", 30, 30, &frame->labelTextFont, -1, -1);
    item->userFlag = 1;
    AddLabel("", {20, 50}, {10, 58});
    Redraw();
    std::string seen;
    answers.Answer(CTextLabelDlg::kTemplateId, [&](platform::ui::Dialog& dialog) {
        auto* edit = static_cast<QPlainTextEdit*>(dialog.Item(CTextLabelDlg::kEditId));
        seen = edit->toPlainText().toStdString();
        edit->setPlainText("New");
        dialog.PressButton(1);
    });
    DoubleClick(At(30, 30));
    EXPECT_EQ(seen, "Old");
    EXPECT_EQ(Item(0)->Payload<GraphLabel>()->text, "New");
    EXPECT_EQ(answers.Shown().size(), 1u);
    DoubleClick(At(20, 50));
    EXPECT_EQ(answers.Shown().size(), 1u);
}

TEST_F(MarkDragTest, AbandonedDragsLeaveThePerpendicularOnTheLine)
{
    AddLine({{10, 20}, {50, 20}});
    DrawPerpendicular({30, 20}, {30, 40});
    ASSERT_EQ(Items(), 2);
    const auto line = [&] { return Item(0)->Payload<GraphPolyline>(); };
    const auto perpendicular = [&] { return Item(1)->Payload<GraphPerpendicular>(); };
    struct Case {
        const char* way;
        std::function<void()> abandon;
    };
    const Case cases[] = {
        {"release off the image",
         [&] {
             const QPoint outside = At(-30, -30);
             Move(outside, true);
             Release(outside);
         }},
        {"Escape", [&] { QTest::keyClick(View(), Qt::Key_Escape); }},
        {"wheel",
         [&] {
             const QPoint centre = View()->rect().center();
             QWheelEvent wheel(centre, View()->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton,
                               Qt::NoModifier, Qt::NoScrollPhase, false);
             QCoreApplication::sendEvent(View(), &wheel);
         }},
        {"tool command", [&] { frame->OnDrawRectangle(); }},
        {"right click",
         [&] {
             // The right click opens the image menu, closed here without a choice.
             const platform::ui::PopupChooser before =
                 platform::ui::SetPopupChooser([](const platform::ui::Menu&) { return 0u; });
             frame->RButtonClick(At(40, 40));
             platform::ui::SetPopupChooser(before);
         }},
        {"grab lost",
         [&] {
             QWidget other;
             other.show();
             other.grabMouse();
             other.releaseMouse();
             Move(At(20, 35), true);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        frame->OnSelectMode();
        Redraw();
        Press(At(15, 20));
        Move(At(16, 24), true);
        Move(At(17, 28), true);
        ASSERT_TRUE(frame->IsDraggingMark());
        ASSERT_NE(perpendicular()->baseLine, line());  // it follows the copy meanwhile
        c.abandon();
        vqframe::Pump();
        EXPECT_FALSE(frame->HasMarkInProgress());
        EXPECT_EQ(perpendicular()->baseLine, line());
        EXPECT_EQ(NodeAt(*line(), 0), QPoint(10, 20));
        if (QWidget::mouseGrabber() == View())
            frame->ReleaseCapture();
    }
    // The perpendicular moved by its own drag, then the line dragged for real: both still work
    // on the line that is in the holder.
    frame->OnSelectMode();
    Redraw();
    Drag(At(30, 40), At(30, 44));
    EXPECT_EQ(QPoint(perpendicular()->endX, perpendicular()->endY), QPoint(30, 44));
    Drag(At(15, 20), At(15, 26));
    EXPECT_EQ(NodeAt(*line(), 0), QPoint(10, 26));
    EXPECT_EQ(perpendicular()->baseLine, line());
    const GraphPerpendicular& p = *perpendicular();
    EXPECT_EQ((p.endX - p.startX) * (line()->nodes[1]->x - line()->nodes[0]->x) +
                  (p.endY - p.startY) * (line()->nodes[1]->y - line()->nodes[0]->y),
              0);
    // The line deleted: the perpendicular loses its base and can still be dragged.
    Holder().DeleteItem(0);
    EXPECT_EQ(Holder().GetItem(1)->Payload<GraphPerpendicular>()->baseLine, nullptr);
    Redraw();
    const auto* alone = Holder().GetItem(1)->Payload<GraphPerpendicular>();
    Drag(At(alone->endX, alone->endY), At(alone->endX + 3, alone->endY + 3));
    EXPECT_TRUE(DrawingFixture::AllFinite(Holder()));
}

TEST_F(MarkDragTest, DegenerateBoxesResizedStayFinite)
{
    AddShape(kGraphRectangle, QRect(QPoint(10, 10), QPoint(30, 10)));  // height 0
    AddShape(kGraphEllipse, QRect(QPoint(40, 10), QPoint(40, 40)));    // width 0
    Redraw();
    Drag(At(30, 10), At(36, 16), Qt::ShiftModifier);
    Drag(At(40, 40), At(46, 47), Qt::ShiftModifier);
    EXPECT_TRUE(DrawingFixture::AllFinite(Holder()));
    const auto* flat = Item(0)->Payload<GraphRectangle>();
    EXPECT_EQ(QPoint(flat->right, flat->bottom), QPoint(36, 16));  // moved by the delta, no ratio

    // A length box of height 0 grabbed at its corner: no ratio, so it is not resized.
    GraphItem* line = AddLine({{10, 50}, {40, 50}});
    Redraw();
    auto* polyline = line->Payload<GraphPolyline>();
    polyline->highlightedIndex = 1;  // as a press on the box leaves it: no redraw at the press
    polyline->highlightedKind = kGraphLengthValue;
    GraphTextBox& box = *polyline->nodes[1]->lengthBox;
    box.editorValue = 3;
    box.left = 20;
    box.right = 40;
    box.top = box.bottom = 58;
    const MarkHit hit = Holder().GetSelectedPSItem(40, 58, frame.get());
    ASSERT_EQ(hit.kind, kGraphLengthValue);
    ASSERT_GE(hit.corner, 0);
    Drag(At(40, 58), At(46, 62));
    EXPECT_TRUE(DrawingFixture::AllFinite(Holder()));
}

// Two copies of the image side by side: a drag released over the other one is abandoned.
class MarkDragTwoImagesTest : public MarkDragTest {
protected:
    int Copies() const override { return 2; }
};

TEST_F(MarkDragTwoImagesTest, ReleaseOverAnotherImageLeavesTheMark)
{
    ASSERT_EQ(window->series->images.size(), 2u);
    ASSERT_TRUE(window->SetLayout(5, 2, 1, 2, 1));
    frame->ResizeAndRedrawImages(true);
    vqframe::Pump();
    ASSERT_EQ(window->cells.size(), 2u);
    cell = window->cells[0].get();
    AImagearea* other = window->cells[1].get();
    ASSERT_NE(other->GetImage(), nullptr);
    image = cell->GetImage();
    frame->SetAnnotationTarget(cell);
    AddLine({{10, 20}, {50, 20}});
    Redraw();
    QPoint over;
    other->ImagePixelToScreen(30, 30, over);
    Press(At(30, 20));
    Move(At(30, 25), true);
    Move(over, true);
    Release(over);
    EXPECT_FALSE(frame->HasMarkInProgress());
    const auto* line = Item(0)->Payload<GraphPolyline>();
    EXPECT_EQ(NodeAt(*line, 0), QPoint(10, 20));
    EXPECT_EQ(NodeAt(*line, 1), QPoint(50, 20));
    EXPECT_EQ(other->GetImage()->GetCurrentMarkHolder()->CountItems(false), 0);
}

}  // namespace
