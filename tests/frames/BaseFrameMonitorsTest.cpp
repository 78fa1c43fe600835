/*
 * Sends a frame two queries, one for the frames of the selected monitors and one for the frames at
 * a screen point, and compares each returned list, order included, with a table. The monitor view
 * of the first frame supplies the buttons: monitors and links alternate, so the monitor of frame n
 * has button 2n and the odd buttons lie between two monitors. In DICOMDIR mode the tested answers
 * shrink to the asked frame. The buttons must exist before they are selected, and must be laid out
 * and visible before their positions are used as hit points.
 */
#include "browser/BrowserMessages.h"
#include "browser/IconTextButton.h"
#include "browser/MonitorSelectionFormView.h"
#include "tests/frames/OpenPathTestSupport.h"

#include <QPoint>

#include <gtest/gtest.h>

#include <memory>

namespace {

using vqopen::OpenPathTest;

class FrameMonitorQueries : public OpenPathTest {
protected:
    // The frame's answer, owned by the test as by a list.
    static std::unique_ptr<CFrameWndArray> Ask(CBaseFrame* frame, platform::UINT message, platform::WPARAM wParam,
                                               const QPoint* point)
    {
        // The answer travels as a raw pointer in the message result and the receiver has to delete
        // it, which the unique_ptr does. The point is passed by address and may be null for a
        // query that needs none.
        return std::unique_ptr<CFrameWndArray>(reinterpret_cast<CFrameWndArray*>(platform::SendMessage(
            frame->Messages().Handle(), message, wParam, reinterpret_cast<platform::LPARAM>(point))));
    }
    // In screen coordinates, so it is meaningful only once the widget has its final place.
    static QPoint CentreOf(const QWidget* widget) { return widget->mapToGlobal(widget->rect().center()); }
};

TEST_F(FrameMonitorQueries, TheSelectedMonitorsAreTheTargetsElseTheFrameItself)
{
    std::vector<CBaseFrame*> frames = MakeFrames(3);
    ASSERT_EQ(frames.size(), 3u);
    CMonitorSelectionFormView* view = frames[0]->GetMonitorView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->InitButtons());
    ASSERT_EQ(view->ButtonCount(), 5) << "three monitor buttons and two link buttons";
    // With three frames, buttons 0, 2 and 4 are the monitors: {0, 4} gives frames 0 and 2. No
    // selection falls back to the asked frame, and DICOMDIR mode gives that frame even with
    // buttons 2 and 4 selected.
    const struct {
        std::vector<int> selected;  // monitor buttons
        bool dicomDir;
        std::vector<int> targets;  // frame indexes
    } cases[] = {{{}, false, {0}}, {{2}, false, {1}}, {{0, 4}, false, {0, 2}}, {{2, 4}, true, {0}}};
    for (const auto& c : cases) {
        // The view is shared by all cases, so the selection of the previous case is cleared first.
        for (int i = 0; i < view->ButtonCount(); ++i)
            view->Button(i)->m_bSelected = false;
        for (int button : c.selected)
            view->Button(button)->m_bSelected = true;
        frames[0]->SetDicomdirMode(c.dicomDir, false);
        std::unique_ptr<CFrameWndArray> answer = Ask(frames[0], RWM_MONITOR_GET_SELECTED_MSG(), 0, nullptr);
        ASSERT_NE(answer, nullptr);
        CFrameWndArray expected;
        for (int index : c.targets)
            expected.push_back(frames[static_cast<std::size_t>(index)]);
        EXPECT_EQ(*answer, expected) << c.selected.size() << " selected, DICOMDIR " << c.dicomDir;
    }
}

TEST_F(FrameMonitorQueries, AHitOnALinkButtonGivesBothMonitors)
{
    std::vector<CBaseFrame*> frames = MakeFrames(2);
    ASSERT_EQ(frames.size(), 2u);
    CMonitorSelectionFormView* view = frames[0]->GetMonitorView();
    ASSERT_NE(view, nullptr);
    // The lists' mode places the monitor selection beside the patient list.
    frames[0]->SetViewMode(1);
    frames[0]->ArrangeViews();
    ASSERT_TRUE(view->InitButtons());
    // Layout and event processing come before the centres are taken; the points would otherwise
    // belong to an earlier geometry.
    view->LayoutButtons();
    vqbaseframe::PumpFrames();
    ASSERT_TRUE(view->isVisible());
    ASSERT_EQ(view->ButtonCount(), 3);
    // Registering the same name again yields the same message number, so this reaches the frame's
    // own handler.
    const platform::UINT hitTest = platform::RegisterMessage("RWM_MONITOR_HIT_TEST_MSG");
    const QPoint link = CentreOf(view->Button(1));
    const QPoint second = CentreOf(view->Button(2));
    const QPoint patients = CentreOf(frames[0]->GetPatientView());
    const QPoint nowhere(-5000, -5000);
    // The link yields frames 0 and 1, and with excludeOwn set just frame 1, as the asked frame
    // drops out. A point outside every window still yields a list, an empty one, not null.
    const struct {
        QPoint point;
        platform::WPARAM excludeOwn;
        bool dicomDir;
        CFrameWndArray expected;
    } cases[] = {
        {link, 0, false, {frames[0], frames[1]}}, {link, 1, false, {frames[1]}}, {second, 0, false, {frames[1]}},
        {patients, 0, false, {frames[0]}},        {link, 0, true, {frames[0]}},  {nowhere, 0, false, {}},
    };
    // Run from a disc, the frame keeps its layout in DICOMDIR mode: the buttons stay where they are.
    gDataFromINI->CDMode = true;
    for (const auto& c : cases) {
        frames[0]->SetDicomdirMode(c.dicomDir, false);
        std::unique_ptr<CFrameWndArray> answer = Ask(frames[0], hitTest, c.excludeOwn, &c.point);
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(*answer, c.expected) << c.point.x() << "," << c.point.y() << " exclude " << c.excludeOwn;
    }
    gDataFromINI->CDMode = false;
}

}  // namespace
