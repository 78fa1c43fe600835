// The label visibility commands on an angle (a polyline of three nodes) drawn on MR_small.dcm,
// with the mouse's last point moved over its parts: one label toggled by a node, a segment or the
// label itself, the last node having no angle to toggle, and all labels of a kind shown or hidden.

#include "platform/ui/CmdUI.h"
#include "tests/imageframe/DrawingTestSupport.h"

namespace {

class FrameLabelsTest : public vqdraw::DrawingFixture {
protected:
    void SetUp() override
    {
        vqdraw::DrawingFixture::SetUp();
        if (IsSkipped())
            return;
        line = AddLine({{10, 20}, {40, 20}, {40, 50}})->Payload<GraphPolyline>();
        cell->Render(false, true, 0, true, false);
    }
    // The visible flags: the length boxes of nodes 1 and 2, then the angle box of node 1.
    std::vector<bool> Shown() const
    {
        return {line->nodes[1]->lengthBox->visible, line->nodes[2]->lengthBox->visible,
                line->nodes[1]->angleBox->visible};
    }
    bool Enabled(void (CImageFrame::*update)(platform::ui::CmdUI&), platform::UINT id)
    {
        platform::ui::CmdUI ui(id, nullptr, nullptr);
        (frame.get()->*update)(ui);
        return ui.Enabled().value_or(true);
    }

    GraphPolyline* line = nullptr;
};

TEST_F(FrameLabelsTest, TogglesOneLabelByWhatIsUnderThePoint)
{
    struct Case {
        const char* what;
        QPoint over;
        std::vector<bool> shown;
    };
    const Case cases[] = {
        {"the segment ending at node 1", {25, 20}, {false, true, true}},
        {"the segment ending at node 2", {40, 35}, {true, false, true}},
        {"node 0: the angle at node 1", {10, 20}, {true, true, false}},
        {"the last node: no angle after it", {40, 50}, {true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& node : line->nodes)
            node->lengthBox->visible = node->angleBox->visible = true;
        Move(At(c.over.x(), c.over.y()), false);
        EXPECT_TRUE(Enabled(&CImageFrame::OnUpdateShowHideGraphNodeLabel, 34193));
        frame->OnShowHideGraphNodeLabel();
        EXPECT_EQ(Shown(), c.shown);
    }
    Move(At(60, 5), false);
    EXPECT_FALSE(Enabled(&CImageFrame::OnUpdateShowHideGraphNodeLabel, 34193));
    EXPECT_FALSE(Enabled(&CImageFrame::OnUpdateShowHideAllLabels, 34194));
    frame->OnShowHideGraphNodeLabel();
    EXPECT_EQ(Shown(), (std::vector<bool>{true, true, true}));
}

TEST_F(FrameLabelsTest, ShowsAndHidesAllLabelsOfAKind)
{
    Move(At(25, 20), false);
    EXPECT_TRUE(Enabled(&CImageFrame::OnUpdateShowHideAllLabels, 34195));
    frame->OnHideAllLengthLabels();
    EXPECT_EQ(Shown(), (std::vector<bool>{false, false, true}));
    frame->OnHideAllAngleLabels();
    EXPECT_EQ(Shown(), (std::vector<bool>{false, false, false}));
    frame->OnShowAllLengthLabels();
    EXPECT_EQ(Shown(), (std::vector<bool>{true, true, false}));
    frame->OnShowAllAngleLabels();
    EXPECT_EQ(Shown(), (std::vector<bool>{true, true, true}));
    // None of these is an undo step.
    EXPECT_EQ(image->markHolders.size(), 1u);
}

}  // namespace
