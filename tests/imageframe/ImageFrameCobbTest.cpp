// The Cobb construction on cross-lines marks of the target image: the feet, the lengths of the
// two perpendiculars and where they point, worked by hand for each case below; no construction
// for crossing, parallel or zero-length lines; and the mark drawn by the Cobb tool's clicks.

#include "tests/imageframe/DrawingTestSupport.h"

namespace {

using vqdraw::DrawingFixture;

class CobbTest : public DrawingFixture {
protected:
    GraphCrossLines* AddCobb(QPoint a0, QPoint a1, QPoint b0, QPoint b1, bool cobb = true)
    {
        GraphItem* item = Holder().AddItemOfType(kGraphCrossLines);
        item->userFlag = 1;
        auto cross = std::make_unique<GraphCrossLines>();
        cross->perpendiculars = cobb ? 1 : 0;
        cross->firstLine = std::make_unique<GraphPolyline>(false, true);
        cross->firstLine->AddNode(a0.x(), a0.y());
        cross->firstLine->AddNode(a1.x(), a1.y());
        cross->secondLine = std::make_unique<GraphPolyline>(false, true);
        cross->secondLine->AddNode(b0.x(), b0.y());
        cross->secondLine->AddNode(b1.x(), b1.y());
        GraphCrossLines* made = cross.get();
        item->payload = std::move(cross);
        return made;
    }
    static QPoint Node(const GraphPolyline& line, std::size_t i) { return {line.nodes[i]->x, line.nodes[i]->y}; }
    std::vector<GraphPerpendicular*> Perpendiculars() const
    {
        std::vector<GraphPerpendicular*> out;
        for (const auto& item : Holder().items)
            if (item && item->type == kGraphPerpendicular)
                out.push_back(item->Payload<GraphPerpendicular>());
        return out;
    }
};

TEST_F(CobbTest, FeetAndPerpendicularsMatchTheHandWorkedValues)
{
    struct Case {
        const char* name;
        QPoint a0, a1, b0, b1;
        QPoint aNode0, aFoot, bNode0, bFoot;  // the lines as rewritten
        QPoint aEnd, bEnd;                    // the perpendiculars' ends
    };
    const Case cases[] = {
        // A slope -1/4, B slope 1/4: they cross at (-10, 30), beyond both. Both lines are as
        // long (sqrt 425); B is taken first. x: gap 30 - (-10) = 40 >= extent 20, foot 30 - 20 =
        // 10; y: gap 40 - 30 = 10 >= 5, foot 35; U = |(10,35)-(-10,30)| = sqrt 425. A's foot:
        // W = U / sqrt(1/16 + 1) = 20 -> (-10 + 20, 30 - 20/4) = (10, 25). Feet 10 apart: each
        // perpendicular 7 long, W = 7 / sqrt(17/16) = 6.791: B's end (10 + 6.791/4, 35 - 6.791)
        // = (11.70, 28.21) -> (12, 28); A's end (11.70, 31.79) -> (12, 32).
        {"beyond both",
         {30, 20},
         {50, 15},
         {30, 40},
         {50, 45},
         {50, 15},
         {10, 25},
         {50, 45},
         {10, 35},
         {12, 32},
         {12, 28}},
        // B (30,26)-(50,31) meets A at (18, 23), less than a line's extent away: B's foot goes
        // half the gap, x 30 - 12/2 = 24, y 26 - 3/2 = 24.5 -> 25; U = |(24,25)-(18,23)| =
        // sqrt 40; A's foot (18 + 6.136, 23 - 6.136/4) = (24.14, 21.47) -> (24, 21). Feet 4
        // apart: length 2.8, W = 2.716: B's end (24.68, 22.28) -> (25, 22), A's (24.68, 23.72)
        // -> (25, 24).
        {"half the gap",
         {30, 20},
         {50, 15},
         {30, 26},
         {50, 31},
         {50, 15},
         {24, 21},
         {50, 31},
         {24, 25},
         {25, 24},
         {25, 22}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Holder().items.clear();
        GraphCrossLines* cross = AddCobb(c.a0, c.a1, c.b0, c.b1);
        frame->UpdateCobbPerpendiculars(cross);
        EXPECT_EQ(Node(*cross->firstLine, 0), c.aNode0);
        EXPECT_EQ(Node(*cross->firstLine, 1), c.aFoot);
        EXPECT_EQ(Node(*cross->secondLine, 0), c.bNode0);
        EXPECT_EQ(Node(*cross->secondLine, 1), c.bFoot);
        GraphPerpendicular* onA = nullptr;
        GraphPerpendicular* onB = nullptr;
        Holder().FindCrossLinePerpendiculars(cross, onA, onB);
        ASSERT_NE(onA, nullptr);
        ASSERT_NE(onB, nullptr);
        EXPECT_EQ(QPoint(onA->startX, onA->startY), c.aFoot);
        EXPECT_EQ(QPoint(onB->startX, onB->startY), c.bFoot);
        EXPECT_EQ(QPoint(onA->endX, onA->endY), c.aEnd);
        EXPECT_EQ(QPoint(onB->endX, onB->endY), c.bEnd);
        EXPECT_FALSE(onA->labelBox->visible);
        // Run again on the unchanged mark: still one pair.
        frame->UpdateCobbPerpendiculars(cross);
        EXPECT_EQ(Perpendiculars().size(), 2u);
        EXPECT_TRUE(DrawingFixture::AllFinite(Holder()));
    }
}

TEST_F(CobbTest, NoConstructionWithoutACrossingOutsideTheLines)
{
    struct Case {
        const char* name;
        QPoint a0, a1, b0, b1;
        bool cobb;
    };
    const Case cases[] = {
        {"crossing inside (an X)", {10, 10}, {50, 50}, {10, 50}, {50, 10}, true},
        {"parallel", {10, 10}, {50, 20}, {10, 30}, {50, 40}, true},
        {"slopes 0.005 apart", {10, 10}, {210, 60}, {10, 30}, {210, 81}, true},
        {"both vertical", {10, 10}, {10, 50}, {30, 10}, {30, 50}, true},
        {"first of length 0", {20, 20}, {20, 20}, {10, 40}, {50, 45}, true},
        {"second of length 0", {30, 20}, {50, 15}, {40, 40}, {40, 40}, true},
        {"plain cross lines", {30, 20}, {50, 15}, {30, 40}, {50, 45}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Holder().items.clear();
        GraphCrossLines* cross = AddCobb(c.a0, c.a1, c.b0, c.b1, c.cobb);
        frame->UpdateCobbPerpendiculars(cross);
        EXPECT_TRUE(Perpendiculars().empty());
        EXPECT_EQ(Node(*cross->firstLine, 0), c.a0);
        EXPECT_EQ(Node(*cross->secondLine, 1), c.b1);
        EXPECT_TRUE(DrawingFixture::AllFinite(Holder()));
    }
}

TEST_F(CobbTest, CobbToolAddsTheMarkWithItsPerpendicularsAndShowsTheAngle)
{
    cell->Render(false, true, 0, true, false);
    const QImage before = Grab();
    frame->OnDrawCobbsAngle();
    for (QPoint p : {QPoint(30, 20), QPoint(50, 15), QPoint(30, 40), QPoint(50, 45)})
        Click(At(p.x(), p.y()));
    ASSERT_EQ(Items(), 3);  // the cross lines and its two perpendiculars
    const auto* cross = Item(0)->Payload<GraphCrossLines>();
    ASSERT_NE(cross, nullptr);
    EXPECT_EQ(cross->perpendiculars, 1);
    EXPECT_EQ(Node(*cross->secondLine, 1), QPoint(10, 35));
    EXPECT_EQ(Perpendiculars().size(), 2u);
    // One undo step takes the mark and its perpendiculars away together.
    image->UndoMarks();
    EXPECT_EQ(Items(), 0);
    image->RedoMarks();
    EXPECT_EQ(Items(), 3);

    // The angle's text is drawn in the cell where the display placed its box.
    cell->Render(false, true, 0, true, false);
    const QImage after = Grab();
    const GraphTextBox& box = *Item(0)->Payload<GraphCrossLines>()->crossingBox;
    ASSERT_LT(box.left, box.right);
    const QRect onScreen(At(box.left, box.top), At(box.right, box.bottom));
    int changed = 0;
    for (int y = onScreen.top(); y <= onScreen.bottom(); ++y)
        for (int x = onScreen.left(); x <= onScreen.right(); ++x)
            changed += after.pixel(x, y) != before.pixel(x, y) ? 1 : 0;
    EXPECT_GT(changed, 20);

    // Dragging the second line moves the perpendiculars with it on every move.
    frame->OnSelectMode();
    const auto* onB = Perpendiculars()[1];
    const int startY = onB->startY;
    Press(At(30, 40));
    Move(At(30, 42), true);
    Move(At(30, 44), true);
    EXPECT_NE(Perpendiculars()[1]->startY, startY);
    Release(At(30, 44));
    EXPECT_TRUE(DrawingFixture::AllFinite(Holder()));
}

}  // namespace
