// The drawing tools of the frame by mouse events on its view: what each tool adds to the
// target image's marks, the undo step each takes, the rubber band's gestures (click-move-click
// and press-drag-release), the text dialog's path, degenerate perpendicular bases, and the
// dropping of a mark in progress.

#include "tests/imageframe/DrawingTestSupport.h"

#include "imageframe/TextLabelDlg.h"
#include "platform/ui/CmdUI.h"
#include "platform/ui/ModalScript.h"

#include <QPlainTextEdit>
#include <QTest>
#include <QWheelEvent>

#include <functional>
#include <utility>

namespace {

using vqdraw::DrawingFixture;

class DrawToolTest : public DrawingFixture {
protected:
    // Undo takes the holder back to `before` marks; redo brings back `after`.
    void ExpectOneUndoStep(int before, int after)
    {
        EXPECT_EQ(Items(), after);
        image->UndoMarks();
        EXPECT_EQ(Items(), before);
        image->RedoMarks();
        EXPECT_EQ(Items(), after);
    }
};

TEST_F(DrawToolTest, PolylineToolsAddTheirLineWithOneUndoStep)
{
    struct Case {
        int command;
        std::vector<QPoint> clicks;  // image pixels
        int finish;                  // 0 by the clicks, 1 double click, 2 right click
        std::size_t entries;         // node entries stored
        bool closed;
    };
    const Case cases[] = {
        {36055, {{10, 10}, {30, 10}}, 0, 2, false},                     // length
        {36053, {{10, 30}, {30, 30}, {30, 50}}, 0, 3, false},           // angle
        {36054, {{10, 10}, {40, 10}, {40, 40}, {10, 40}}, 1, 6, true},  // draw mode, closed
        {36054, {{10, 10}, {40, 10}, {40, 40}}, 2, 3, false},           // draw mode, open
        {36074, {{10, 10}, {40, 10}, {40, 40}}, 2, 5, true},            // polygon ROI
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        frame->RunDrawingToolCommand(c.command);
        const int before = Items();
        for (QPoint p : c.clicks)
            Click(At(p.x(), p.y()));
        if (c.finish == 1)
            DoubleClick(At(c.clicks.back().x(), c.clicks.back().y()));
        if (c.finish == 2) {
            Move(At(c.clicks.back().x(), c.clicks.back().y()), false);
            RightClick(At(c.clicks.back().x(), c.clicks.back().y()));
        }
        ASSERT_EQ(Items(), before + 1);
        const GraphItem* item = Item(before);
        ASSERT_EQ(item->type, kGraphPolyline);
        EXPECT_EQ(item->userFlag, 1);
        EXPECT_EQ(Holder().selectedIndex, before);
        const auto* line = item->Payload<GraphPolyline>();
        ASSERT_EQ(line->nodes.size(), c.entries);
        EXPECT_EQ(line->closed, c.closed);
        for (std::size_t i = 0; i < c.clicks.size() && i < line->OwnedNodeCount(); ++i)
            EXPECT_EQ(QPoint(line->nodes[i]->x, line->nodes[i]->y), c.clicks[i]);
        if (c.closed)
            EXPECT_EQ(line->nodes[c.entries - 2], line->nodes[0]);  // the same node, not a copy
        EXPECT_FALSE(frame->HasMarkInProgress());
        ExpectOneUndoStep(before, before + 1);
        frame->OnSelectMode();
    }
    // The display measured what it drew: 20 pixels of 0.3125 mm for the length (MR_small's
    // spacing), a right angle at the angle's middle node (kept in its last node's box).
    cell->Render(false, true, 0, true, false);
    EXPECT_DOUBLE_EQ(Item(0)->Payload<GraphPolyline>()->nodes[1]->lengthBox->value, 6.25);
    EXPECT_NEAR(Item(1)->Payload<GraphPolyline>()->nodes[2]->angleBox->value, M_PI / 2, 1e-6);
    // The length's line is on the picture, white on the image between its ends.
    const QImage picture = Grab();  // the view's picture: the view starts below the image toolbar
    const QPoint middle = At(20, 10) - View()->pos();
    EXPECT_EQ(qRed(picture.pixel(middle)), 255);
}

TEST_F(DrawToolTest, LengthToolByClicksAndByDragWithTheFivePixelRule)
{
    frame->OnDrawlength();
    ASSERT_GT(cell->GetZoom(), 1.0);
    const double zoom = cell->GetZoom();
    // A second click within 5 screen pixels is ignored; the line stays in progress.
    Click(At(20, 20));
    EXPECT_TRUE(frame->HasMarkInProgress());
    const QPoint near = At(20, 20) + QPoint(3, 0);
    Click(near);
    EXPECT_EQ(Items(), 0);
    EXPECT_TRUE(frame->HasMarkInProgress());
    EXPECT_EQ(QWidget::mouseGrabber(), View());  // held between the clicks
    Click(At(20, 40));
    EXPECT_EQ(Items(), 1);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);

    // By dragging: more than 5 screen pixels adds, a shorter drag leaves the line in progress.
    Drag(At(5, 5), At(5, 5) + QPoint(3, 0));
    EXPECT_EQ(Items(), 1);
    EXPECT_TRUE(frame->HasMarkInProgress());
    frame->OnDrawlength();  // a tool command drops it
    EXPECT_FALSE(frame->HasMarkInProgress());
    Drag(At(5, 5), At(15, 5));
    ASSERT_EQ(Items(), 2);
    const auto* line = Item(1)->Payload<GraphPolyline>();
    EXPECT_EQ(QPoint(line->nodes[1]->x, line->nodes[1]->y), QPoint(15, 5));
    EXPECT_GT(10 * zoom, 5.0);
}

TEST_F(DrawToolTest, FreeHandKeepsANodePerMoreThanFiveScreenPixels)
{
    frame->OnDrawFreeHand();
    Press(At(10, 10));
    for (int x = 11; x <= 30; ++x)
        Move(At(x, 10), true);
    Release(At(30, 10));
    ASSERT_EQ(Items(), 1);
    const auto* line = Item(0)->Payload<GraphPolyline>();
    EXPECT_FALSE(line->nodeHandles);
    EXPECT_GE(line->nodes.size(), 10u);  // one per pixel at a zoom above 5
    EXPECT_FALSE(line->nodes[1]->lengthBox->visible);
    // Free-hand region: closed on release.
    frame->OnDrawFreeHandROI();
    Press(At(10, 40));
    for (QPoint p : {QPoint(20, 40), QPoint(20, 50), QPoint(10, 50)})
        Move(At(p.x(), p.y()), true);
    Release(At(10, 50));
    ASSERT_EQ(Items(), 2);
    EXPECT_TRUE(Item(1)->Payload<GraphPolyline>()->closed);
    EXPECT_NE(Item(1)->Payload<GraphPolyline>()->label, nullptr);
    ExpectOneUndoStep(1, 2);
}

TEST_F(DrawToolTest, RectangleAndEllipseFollowTheMouseUntilLargeEnough)
{
    struct Case {
        int command;
        unsigned int kind;
        bool label;
    };
    for (const Case& c : {Case{36070, kGraphRectangle, false}, Case{36071, kGraphEllipse, false},
                          Case{36072, kGraphRectangle, true}, Case{36073, kGraphEllipse, true}}) {
        SCOPED_TRACE(c.command);
        frame->RunDrawingToolCommand(c.command);
        const int before = Items();
        Click(At(10, 10));  // without movement: too small, the shape follows the mouse
        EXPECT_TRUE(frame->HasMarkInProgress());
        Move(At(30, 20), false);
        EXPECT_EQ(Items(), before);
        Click(At(30, 20));  // the next release adds it
        ASSERT_EQ(Items(), before + 1);
        const GraphItem* item = Item(before);
        EXPECT_EQ(item->type, c.kind);
        const auto* shape = item->Payload<GraphRectangle>();
        EXPECT_EQ(QRect(QPoint(shape->left, shape->top), QPoint(shape->right, shape->bottom)),
                  QRect(QPoint(10, 10), QPoint(30, 20)));
        EXPECT_EQ(shape->label != nullptr, c.label);
        ExpectOneUndoStep(before, before + 1);
    }
    // Shift makes it square; drawn from right to left it is stored normalised.
    frame->OnDrawRectangle();
    Press(At(40, 40), Qt::ShiftModifier);
    Move(At(30, 20), true, Qt::ShiftModifier);
    Release(At(30, 20), Qt::ShiftModifier);
    const auto* square = Item(Items() - 1)->Payload<GraphRectangle>();
    EXPECT_EQ(square->right - square->left, square->bottom - square->top);
    EXPECT_LE(square->left, square->right);
}

TEST_F(DrawToolTest, PerpendicularFootStaysOnItsBase)
{
    struct Case {
        const char* name;
        QPoint a, b, foot, mouse, end;
    };
    // Horizontal base: the end keeps x; vertical: keeps y; the slope-1/2 base: the end lies on
    // the normal through the foot, (30,20) + t(-1,2), nearest to the mouse (22,36): t = 8.
    const Case cases[] = {
        {"horizontal", {10, 20}, {50, 20}, {30, 20}, {33, 40}, {30, 40}},
        {"vertical", {20, 10}, {20, 50}, {20, 30}, {40, 27}, {40, 30}},
        {"oblique", {10, 10}, {50, 30}, {30, 20}, {22, 36}, {22, 36}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frame->OnSelectMode();
        GraphItem* base = AddLine({c.a, c.b});
        frame->OnDrawPerpendicular();
        ASSERT_EQ(frame->currentDrawingTool, 17);
        ASSERT_TRUE(frame->CanDrawPerpendicular());
        const int before = Items();
        Drag(At(c.foot.x(), c.foot.y()), At(c.mouse.x(), c.mouse.y()));
        ASSERT_EQ(Items(), before + 1);
        const auto* p = Item(before)->Payload<GraphPerpendicular>();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(QPoint(p->startX, p->startY), c.foot);
        EXPECT_EQ(QPoint(p->endX, p->endY), c.end);
        const GraphItem* currentBase = Item(before - 1);
        EXPECT_EQ(p->baseLine, currentBase->Payload<GraphPolyline>());
        // at right angles to the base
        const int dot = (p->endX - p->startX) * (c.b.x() - c.a.x()) + (p->endY - p->startY) * (c.b.y() - c.a.y());
        EXPECT_EQ(dot, 0);
        ExpectOneUndoStep(before, before + 1);
        static_cast<void>(base);
    }
}

TEST_F(DrawToolTest, PerpendicularToolNeedsATwoNodeLineOrAPerpendicular)
{
    const auto update = [this] {
        platform::ui::CmdUI ui(36056, nullptr, nullptr);
        frame->OnUpdateDrawPerpendicular(ui);
        return std::make_pair(ui.Enabled().value_or(true), ui.Checked().value_or(false));
    };
    EXPECT_FALSE(update().first);
    AddLine({{10, 20}, {50, 20}});
    EXPECT_EQ(update(), std::make_pair(true, false));
    frame->OnDrawPerpendicular();
    EXPECT_EQ(update(), std::make_pair(true, true));
    // A target change while a three-node line is selected falls back to selection.
    AddLine({{10, 30}, {30, 30}, {30, 50}});
    frame->SetAnnotationTarget(cell);
    EXPECT_EQ(frame->currentDrawingTool, 1);
    EXPECT_FALSE(update().first);
}

TEST_F(DrawToolTest, DegeneratePerpendicularBaseAddsNothing)
{
    AddLine({{20, 20}, {20, 20}});
    frame->OnDrawPerpendicular();
    const int before = Items();
    Drag(At(20, 20), At(30, 35));
    EXPECT_EQ(Items(), before);
    EXPECT_FALSE(frame->HasMarkInProgress());
    // Without any selected line a press does nothing either.
    Holder().SelectItem(-1);
    Drag(At(20, 20), At(30, 35));
    EXPECT_EQ(Items(), before);
    EXPECT_TRUE(DrawingFixture::AllFinite(Holder()));
}

TEST_F(DrawToolTest, CrossLinesTakeFourClicks)
{
    frame->OnDrawCrossLines();
    for (QPoint p : {QPoint(10, 10), QPoint(50, 50), QPoint(10, 50)})
        Click(At(p.x(), p.y()));
    EXPECT_EQ(Items(), 0);
    EXPECT_TRUE(frame->HasMarkInProgress());
    Click(At(50, 10));
    ASSERT_EQ(Items(), 1);
    const auto* cross = Item(0)->Payload<GraphCrossLines>();
    ASSERT_NE(cross, nullptr);
    EXPECT_EQ(cross->perpendiculars, 0);
    EXPECT_EQ(QPoint(cross->firstLine->nodes[1]->x, cross->firstLine->nodes[1]->y), QPoint(50, 50));
    EXPECT_EQ(QPoint(cross->secondLine->nodes[0]->x, cross->secondLine->nodes[0]->y), QPoint(10, 50));
    EXPECT_EQ(QPoint(cross->secondLine->nodes[1]->x, cross->secondLine->nodes[1]->y), QPoint(50, 10));
    ExpectOneUndoStep(0, 1);
}

TEST_F(DrawToolTest, TextAndLabelGoThroughTheTextDialog)
{
    platform::ui::ScriptedDialogAnswerer answers;
    bool okDisabledWhileEmpty = false;
    const auto typeAndOk = [&](const char* text) {
        return [&, text](platform::ui::Dialog& dialog) {
            okDisabledWhileEmpty = !dialog.Item(1)->isEnabled();
            static_cast<QPlainTextEdit*>(dialog.Item(CTextLabelDlg::kEditId))->setPlainText(text);
            EXPECT_TRUE(dialog.Item(1)->isEnabled());
            dialog.PressButton(1);
        };
    };
    // Text: OK adds it at the release point, without a pointer; the tool returns to selection.
    frame->OnDrawText();
    answers.Answer(CTextLabelDlg::kTemplateId, typeAndOk("Lesion"));
    owner.messages.clear();
    Click(At(20, 30));
    ASSERT_EQ(Items(), 1);
    EXPECT_TRUE(okDisabledWhileEmpty);
    const GraphItem* text = Item(0);
    EXPECT_EQ(text->type, kGraphText);
    EXPECT_EQ(text->Payload<GraphLabel>()->text, "Lesion");
    EXPECT_EQ(QPoint(text->Payload<GraphLabel>()->x, text->Payload<GraphLabel>()->y), QPoint(20, 30));
    EXPECT_FALSE(text->Payload<GraphLabel>()->pointer);
    EXPECT_EQ(frame->currentDrawingTool, 1);
    ExpectOneUndoStep(0, 1);
    vqframe::Pump();
    const auto notes = owner.Of(vqframes::Msg("RWM_NOTIFY_ADD_ANNOTATION_MSG"));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes.front().wParam, 12u);
    // Cancel adds nothing.
    frame->OnDrawText();
    answers.Press(CTextLabelDlg::kTemplateId, 2);
    Click(At(40, 30));
    EXPECT_EQ(Items(), 1);
    EXPECT_EQ(frame->currentDrawingTool, 12);

    // Label: anchor at the press, text where the mouse was released.
    frame->OnDrawLabel();
    answers.Press(CTextLabelDlg::kTemplateId, 2);
    Drag(At(10, 10), At(30, 20));
    EXPECT_EQ(Items(), 1);
    EXPECT_FALSE(frame->HasMarkInProgress());
    EXPECT_EQ(frame->currentDrawingTool, 18);
    answers.Answer(CTextLabelDlg::kTemplateId, typeAndOk("L1"));
    Drag(At(10, 10), At(30, 20));
    ASSERT_EQ(Items(), 2);
    const auto* label = Item(1)->Payload<GraphLabel>();
    EXPECT_EQ(Item(1)->type, kGraphLabel);
    EXPECT_EQ(label->text, "L1");
    EXPECT_TRUE(label->pointer);
    EXPECT_EQ(QPoint(label->pointerX, label->pointerY), QPoint(10, 10));
    EXPECT_EQ(QPoint(label->x, label->y), QPoint(30, 20));
    EXPECT_EQ(frame->currentDrawingTool, 1);
    image->UndoMarks();
    EXPECT_EQ(Items(), 1);

    // Arrow: a label without text, no dialog.
    frame->OnDrawArrow();
    const std::size_t shown = answers.Shown().size();
    Drag(At(10, 40), At(30, 50));
    EXPECT_EQ(answers.Shown().size(), shown);
    EXPECT_EQ(Item(Items() - 1)->type, kGraphLabel);
    EXPECT_TRUE(Item(Items() - 1)->Payload<GraphLabel>()->text.empty());
    ExpectOneUndoStep(Items() - 1, Items());
}

TEST_F(DrawToolTest, DroppingTheMarkInProgressReleasesTheMouse)
{
    struct Case {
        const char* way;
        std::function<void()> drop;
    };
    const Case cases[] = {
        {"tool command", [this] { frame->OnDrawAngle(); }},
        {"Escape", [this] { QTest::keyClick(View(), Qt::Key_Escape); }},
        {"right click", [this] { RightClick(At(30, 30)); }},
        {"wheel",
         [this] {
             const QPoint centre = View()->rect().center();
             QWheelEvent wheel(centre, View()->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton,
                               Qt::NoModifier, Qt::NoScrollPhase, false);
             QCoreApplication::sendEvent(View(), &wheel);
         }},
        {"grab taken",
         [this] {
             QWidget other;
             other.show();
             other.grabMouse();
             other.releaseMouse();
             Move(At(31, 31), false);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        frame->OnDrawAngle();
        Click(At(10, 10));
        Move(At(30, 30), false);
        ASSERT_TRUE(frame->HasMarkInProgress());
        ASSERT_TRUE(frame->markInProgress);
        c.drop();
        EXPECT_FALSE(frame->HasMarkInProgress());
        EXPECT_FALSE(frame->markInProgress);
        EXPECT_FALSE(frame->RubberBandFlag());
        EXPECT_NE(QWidget::mouseGrabber(), View());
        EXPECT_EQ(Items(), 0);
    }
}

// Two copies of the image side by side.
class DrawToolTwoImagesTest : public DrawToolTest {
protected:
    int Copies() const override { return 2; }
};

TEST_F(DrawToolTwoImagesTest, APressOnAnotherImageDropsTheMarkInProgressThere)
{
    ASSERT_TRUE(window->SetLayout(5, 2, 1, 2, 1));
    frame->ResizeAndRedrawImages(true);
    vqframe::Pump();
    ASSERT_EQ(window->cells.size(), 2u);
    cell = window->cells[0].get();
    image = cell->GetImage();
    frame->SetAnnotationTarget(cell);
    AImagearea* other = window->cells[1].get();
    frame->OnDrawmode();
    Click(At(10, 10));
    Click(At(30, 10));
    ASSERT_TRUE(frame->HasMarkInProgress());
    QPoint there;
    other->ImagePixelToScreen(20, 20, there);
    Click(there);  // the mouse tools make the other cell the target first
    EXPECT_EQ(frame->annotationTarget, other);
    EXPECT_EQ(Items(), 0);
    const auto* line = dynamic_cast<const GraphPolyline*>(frame->GetDragItem().payload.get());
    ASSERT_NE(line, nullptr);  // a new line, begun on the other image
    EXPECT_EQ(QPoint(line->nodes[0]->x, line->nodes[0]->y), QPoint(20, 20));
}

}  // namespace
