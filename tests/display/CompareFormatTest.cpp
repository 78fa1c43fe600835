// Compare mode and study formats over the two frames: windows picked across screens and viewers,
// moved to the front and laid out alone, then put back; one study's windows dealt out over both
// frames page by page, swapped, cloned into place and given back; annotation edit mode and the
// drawing tool kept in step between the frames.

#include "tests/display/FramesTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vqframes::Msg;

std::vector<AWindow*> WindowsOf(const AViewer* viewer)
{
    std::vector<AWindow*> out;
    for (const auto& w : viewer->windows)
        out.push_back(w.get());
    return out;
}

std::vector<AViewer*> ViewersOf(const AScreen& screen)
{
    std::vector<AViewer*> out;
    for (const auto& v : screen.viewers)
        out.push_back(v.get());
    return out;
}

class TwoFrameCompare : public vqframes::TwoFrames {
protected:
    // A viewer of a new study on the monitor with `windows` windows, one series each.
    AViewer* Viewer(int monitor, const std::string& uid, int windows)
    {
        AStudy* study = AddStudy(monitor, uid);
        AViewer* viewer = AddViewer(monitor, study);
        for (int i = 0; i < windows; ++i)
            AddWindow(viewer, AddSeries(study, uid + ".s" + std::to_string(i), 3));
        return viewer;
    }
    AWindow* W(AViewer* viewer, int index) { return viewer->windows[static_cast<std::size_t>(index)].get(); }
};

TEST_F(TwoFrameCompare, PickedWindowsAreGroupedByScreenThenViewer)
{
    AViewer* a = Viewer(0, "1.1", 2);
    AViewer* b = Viewer(0, "1.2", 2);
    AViewer* d = Viewer(1, "1.3", 1);
    LayOut();
    Allscreens& tree = Tree(0);
    EXPECT_EQ(tree.AddComparedWindow(W(a, 0)), 1);
    EXPECT_EQ(tree.AddComparedWindow(W(b, 0)), 1);
    EXPECT_EQ(tree.AddComparedWindow(W(a, 1)), 2);
    EXPECT_EQ(Tree(1).AddComparedWindow(W(d, 0)), 1);
    EXPECT_EQ(tree.AddComparedWindow(W(b, 1)), 2);
    EXPECT_EQ(ComparedWindows(), (std::vector<AWindow*>{W(a, 0), W(a, 1), W(b, 0), W(b, 1), W(d, 0)}));
    EXPECT_TRUE(tree.IsCompareModeActive());
}

TEST_F(TwoFrameCompare, CompareModeMovesThePickedWindowsToTheFrontAndPutsThemBack)
{
    AViewer* a = Viewer(0, "2.1", 3);
    AViewer* b = Viewer(0, "2.2", 2);
    AViewer* c = Viewer(0, "2.3", 2);
    AViewer* d = Viewer(1, "2.4", 2);
    AViewer* e = Viewer(1, "2.5", 1);
    LayOut();
    // Selected before: screen 0 viewer B, its second window; screen 1 viewer E.
    Screen(0).selectedViewerIndex = 1;
    b->selectedWindowIndex = 1;
    Screen(1).selectedViewerIndex = 1;
    const auto before0 = ViewersOf(Screen(0));
    const auto before1 = ViewersOf(Screen(1));
    const auto windowsA = WindowsOf(a);
    const auto windowsC = WindowsOf(c);
    const auto windowsD = WindowsOf(d);

    Allscreens& tree = Tree(0);
    tree.AddComparedWindow(W(c, 1));
    tree.AddComparedWindow(W(a, 2));
    tree.AddComparedWindow(W(a, 1));
    tree.AddComparedWindow(W(d, 1));
    ASSERT_EQ(ComparedWindows(), (std::vector<AWindow*>{W(c, 1), W(a, 2), W(a, 1), W(d, 1)}));
    tree.ImageTool(125, nullptr);

    // Screen 0: C then A in front, their picked windows first; laid out 2 by 1 (wide screen).
    EXPECT_EQ(ViewersOf(Screen(0)), (std::vector<AViewer*>{c, a, b}));
    EXPECT_EQ(WindowsOf(c), (std::vector<AWindow*>{windowsC[1], windowsC[0]}));
    EXPECT_EQ(WindowsOf(a), (std::vector<AWindow*>{windowsA[2], windowsA[1], windowsA[0]}));
    EXPECT_EQ(c->comparePosition, (0 << 16) | 2);
    EXPECT_EQ(a->comparePosition, (1 << 16) | 0);
    EXPECT_EQ(windowsA[1]->comparePosition, (1 << 16) | 2);  // moved after A3 went to the front
    EXPECT_EQ(Screen(0).layoutType, 5);
    EXPECT_EQ(Screen(0).columns, 2);
    EXPECT_EQ(Screen(0).rows, 1);
    EXPECT_EQ(a->layoutType, 5);
    EXPECT_EQ(a->columns * a->rows, 2);
    EXPECT_EQ(c->columns * c->rows, 1);
    EXPECT_EQ(Screen(0).selectedViewerIndex, 0);
    EXPECT_EQ(ViewersOf(Screen(1)), (std::vector<AViewer*>{d, e}));
    EXPECT_EQ(WindowsOf(d), (std::vector<AWindow*>{windowsD[1], windowsD[0]}));
    // A window that is not compared shares its screen with compared ones; the other screen's
    // second viewer does too.
    EXPECT_TRUE(tree.IsWindowOutsideCompare(W(b, 0)));
    EXPECT_TRUE(tree.IsWindowOutsideCompare(W(e, 0)));
    EXPECT_FALSE(tree.IsWindowOutsideCompare(windowsA[0]));  // moved, so it has a position
    ASSERT_EQ(MonitorOf(0).Of(Msg("RWM_NOTIFY_COMPARE_MODE_CHANGE_MSG")).size(), 1u);
    EXPECT_EQ(MonitorOf(0).Of(Msg("RWM_NOTIFY_COMPARE_MODE_CHANGE_MSG"))[0].wParam, 1u);
    EXPECT_EQ(MonitorOf(1).Count(Msg("RWM_NOTIFY_COMPARE_MODE_CHANGE_MSG")), 0);

    // The user selects A's second compared window, then compare mode ends.
    Screen(0).selectedViewerIndex = 1;
    a->selectedWindowIndex = 1;
    tree.CloseCompareMode(true, false);
    EXPECT_TRUE(ComparedWindows().empty());
    EXPECT_EQ(ViewersOf(Screen(0)), before0);
    EXPECT_EQ(ViewersOf(Screen(1)), before1);
    EXPECT_EQ(WindowsOf(a), windowsA);
    EXPECT_EQ(WindowsOf(c), windowsC);
    EXPECT_EQ(WindowsOf(d), windowsD);
    EXPECT_EQ(Screen(0).selectedViewerIndex, 0);  // A, at its old place
    EXPECT_EQ(a->selectedWindowIndex, 1);         // A2
    EXPECT_EQ(b->selectedWindowIndex, 1);         // untouched
    for (AScreen* screen : {&Screen(0), &Screen(1)})
        EXPECT_EQ(screen->layoutType, 14);
    for (AViewer* viewer : {a, c, d})
        EXPECT_EQ(viewer->layoutType, 14);
    const auto notes = MonitorOf(0).Of(Msg("RWM_NOTIFY_COMPARE_MODE_CHANGE_MSG"));
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].wParam, 0u);
    EXPECT_FALSE(tree.IsCompareModeActive());
}

struct GridCase {
    const char* name;
    int viewers;
    int columns;
    int rows;
};

class CompareGrid : public TwoFrameCompare, public ::testing::WithParamInterface<GridCase> {};

TEST_P(CompareGrid, ScreenGridFitsTheMovedViewers)
{
    const GridCase& c = GetParam();
    std::vector<AViewer*> viewers;
    for (int i = 0; i < c.viewers + 1; ++i)
        viewers.push_back(Viewer(1, "3." + std::to_string(i), 2));
    LayOut();
    for (int i = 0; i < c.viewers; ++i)
        Tree(1).AddComparedWindow(W(viewers[static_cast<std::size_t>(i)], 1));
    Tree(1).GoToCompareMode();
    EXPECT_EQ(Screen(1).columns, c.columns);
    EXPECT_EQ(Screen(1).rows, c.rows);
    for (int i = 0; i < c.viewers; ++i)
        EXPECT_EQ(viewers[static_cast<std::size_t>(i)]->columns * viewers[static_cast<std::size_t>(i)]->rows, 1);
    Tree(1).CloseCompareMode(true, false);
    EXPECT_EQ(ViewersOf(Screen(1)), viewers);
}

INSTANTIATE_TEST_SUITE_P(TwoFrameCompare, CompareGrid,
                         ::testing::Values(GridCase{"TwoViewersSideBySide", 2, 2, 1},
                                           GridCase{"ThreeViewersInARow", 3, 3, 1},
                                           GridCase{"FourViewersTwoByTwo", 4, 2, 2}),
                         [](const ::testing::TestParamInfo<GridCase>& info) { return std::string(info.param.name); });

TEST_F(TwoFrameCompare, LeavingWhilePickingClearsNumbersAndHighlights)
{
    AViewer* a = Viewer(0, "4.1", 2);
    AViewer* d = Viewer(1, "4.2", 2);
    LayOut();
    Tree(0).SetSeriesSelectMode(2);
    EXPECT_TRUE(Tree(1).IsCompareModeActive());
    for (AWindow* w : {W(a, 1), W(d, 0)}) {
        w->compareNumber = w->GetScreen()->tree->AddComparedWindow(w);
        w->ToggleHighlight(w->GetFrameDC());
    }
    Tree(0).CloseCompareMode(true, true);
    EXPECT_EQ(Tree(0).seriesSelectMode, 0);
    EXPECT_EQ(Tree(1).seriesSelectMode, 0);
    EXPECT_TRUE(ComparedWindows().empty());
    for (AWindow* w : {W(a, 1), W(d, 0)}) {
        EXPECT_EQ(w->compareNumber, 0);
        EXPECT_FALSE(w->highlighted);
    }
    EXPECT_EQ(WindowsOf(a)[1], W(a, 1));  // nothing moved
    EXPECT_EQ(MonitorOf(0).Of(Msg("RWM_NOTIFY_COMPARE_MODE_CHANGE_MSG")).back().wParam, 0u);
}

// ---- study formats ----------------------------------------------------------------------------------

class TwoFrameFormat : public TwoFrameCompare {
protected:
    // The study "9.1" open on both frames: 6 windows on the left, 4 on the right, each its own
    // series (the right frame's series are not known to the left frame's copy of the study).
    void SetUpFormat()
    {
        left = AddViewer(0, AddStudy(0, "9.1"));
        right = AddViewer(1, AddStudy(1, "9.1"));
        for (int i = 0; i < 6; ++i)
            all.push_back(AddWindow(left, AddSeries(left->study, "9.1.L" + std::to_string(i), 2)));
        for (int i = 0; i < 4; ++i)
            all.push_back(AddWindow(right, AddSeries(right->study, "9.1.R" + std::to_string(i), 2)));
        LayOut();
        Tree(0).GetActiveTreeStruct();
    }
    SyncViewerSet* Format() { return Allscreens::FindSyncViewerSetByKey(left->study->id.GetKey(), nullptr); }
    AViewer* left = nullptr;
    AViewer* right = nullptr;
    std::vector<AWindow*> all;
};

TEST_F(TwoFrameFormat, TenWindowsTwoByTwoPerViewerMakeTwoPages)
{
    SetUpFormat();
    const std::size_t leftSeries = left->study->series.size();
    Tree(0).SetStudyFormat(5, 2, 2);
    SyncViewerSet* set = Format();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(*static_cast<std::vector<AViewer*>*>(set), (std::vector<AViewer*>{left, right}));
    EXPECT_EQ(set->pageCount, 2);
    EXPECT_EQ(set->currentPage, 0);
    const auto page0Left = std::vector<AWindow*>(all.begin(), all.begin() + 4);
    const auto page0Right = std::vector<AWindow*>(all.begin() + 4, all.begin() + 8);
    EXPECT_EQ(WindowsOf(left), page0Left);
    EXPECT_EQ(WindowsOf(right), page0Right);
    EXPECT_EQ(left->layoutType, 5);
    EXPECT_EQ(all[4]->viewer, right);
    // The left frame's windows on the right take the right study's series: a clone, by UID.
    EXPECT_EQ(all[4]->series->study, right->study);
    EXPECT_EQ(all[4]->series->SeriesInstanceUID, "9.1.L4");
    EXPECT_EQ(all[6]->series->study, right->study);
    EXPECT_EQ(all[6]->series->SeriesInstanceUID, "9.1.R0");
    EXPECT_TRUE(Allscreens::IsWindowHiddenByStudyFormat(all[9]));
    EXPECT_FALSE(Allscreens::IsWindowHiddenByStudyFormat(all[0]));
    EXPECT_EQ(Allscreens::FindSyncViewerSetByWindow(all[9], nullptr), set);

    struct Step {
        int asked;
        int shown;
    };
    for (const Step& s : {Step{1, 1}, Step{-1, 1}, Step{2, 0}, Step{7, 0}}) {
        EXPECT_EQ(set->ShowPage(s.asked), s.shown) << s.asked;
        EXPECT_EQ(set->currentPage, s.shown);
    }
    set->ShowPage(1);
    EXPECT_EQ(WindowsOf(left), (std::vector<AWindow*>{all[8], all[9]}));
    EXPECT_TRUE(WindowsOf(right).empty());
    EXPECT_EQ(all[8]->viewer, left);

    // Ending the format gives every viewer back exactly its windows.
    Tree(0).SetStudyFormat(14, 0, 0);
    EXPECT_EQ(Format(), nullptr);
    EXPECT_TRUE(StudyFormats().empty());
    EXPECT_EQ(WindowsOf(left), std::vector<AWindow*>(all.begin(), all.begin() + 6));
    EXPECT_EQ(WindowsOf(right), std::vector<AWindow*>(all.begin() + 6, all.end()));
    for (std::size_t i = 0; i < all.size(); ++i) {
        AViewer* owner = i < 6 ? left : right;
        EXPECT_EQ(all[i]->viewer, owner) << i;
        EXPECT_EQ(all[i]->series->study, owner->study) << i;
        EXPECT_EQ(all[i]->layoutType, 2) << i;
    }
    EXPECT_EQ(left->layoutType, 14);
    EXPECT_EQ(right->layoutType, 14);
    // The right frame's windows that passed through the left viewer left a clone of their series there.
    EXPECT_GE(left->study->series.size(), leftSeries);
    const auto order = MonitorOf(0).Sequence({Msg("RWM_DESTROY_CINE_MSG"), Msg("RWM_CHANGE_SERIES_STATE")});
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order.front(), Msg("RWM_DESTROY_CINE_MSG"));
    EXPECT_EQ(order.back(), Msg("RWM_CHANGE_SERIES_STATE"));
}

TEST_F(TwoFrameFormat, SwapAndCloneKeepTheirPlaces)
{
    SetUpFormat();
    Tree(0).SetStudyFormat(5, 2, 2);
    SyncViewerSet* set = Format();
    ASSERT_NE(set, nullptr);
    set->SwapWindows(all[0], all[9]);
    set->ShowPage(0);
    EXPECT_EQ(W(left, 0), all[9]);
    set->ShowPage(1);
    EXPECT_EQ(W(left, 1), all[0]);

    // A clone of a window takes the place before it, in both lists.
    std::unique_ptr<AWindow> clone = all[3]->CloneWithImages(true);
    AWindow* copy = clone.release();  // the set owns it from now on
    set->InsertWindowBefore(all[3], copy);
    EXPECT_EQ(set->FindWindowIndex(copy), 3);
    EXPECT_EQ(set->FindWindowIndex(all[3]), 4);
    EXPECT_EQ(set->FindPageWindowIndex(copy), 3);
    set->SetFormat(5, 2, 2);
    EXPECT_EQ(set->pageCount, 2);  // 11 windows, 8 per page
    set->ShowPage(0);
    EXPECT_EQ(W(left, 3), copy);
    EXPECT_EQ(W(right, 0), all[3]);
    // Removing from the pages only: the set still holds the window, hidden.
    set->RemoveFromPages(copy);
    set->ShowPage(0);
    EXPECT_TRUE(set->IsWindowHidden(copy));
    EXPECT_EQ(W(left, 3), all[3]);
}

TEST_F(TwoFrameFormat, EditModeAndDrawingToolFollowWithoutRecursion)
{
    SetUpFormat();
    Host(0).annotationEditMode = true;
    Tree(0).SetStudyFormat(5, 2, 2);
    SyncViewerSet* set = Format();
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(Host(1).annotationEditMode);
    EXPECT_EQ(Host(1).Calls("EditModeOn"), 1);
    EXPECT_EQ(Host(1).Calls("RenderActiveViewer"), 1);
    EXPECT_NE(Host(0).annotationTarget, nullptr);

    Host(0).format = Host(1).format = set;
    struct ToolCase {
        int tool;
        int command;  // 0: not passed on
    };
    for (const ToolCase& c : {ToolCase{6, 36055}, ToolCase{20, 36069}, ToolCase{1, 36066}, ToolCase{17, 0},
                              ToolCase{21, 0}, ToolCase{22, 0}}) {
        Host(0).calls.clear();
        Host(1).calls.clear();
        Host(0).currentDrawingTool = c.tool;
        set->SyncDrawingTool(&Host(0));
        if (c.command != 0) {
            // The other frame ran the command once, under its guard, so it passed nothing back.
            EXPECT_EQ(Host(1).calls, std::vector<std::string>{"Tool " + std::to_string(c.command) + " guarded"})
                << c.tool;
            EXPECT_EQ(Host(1).currentDrawingTool, c.tool);
        } else {
            EXPECT_TRUE(Host(1).calls.empty()) << c.tool;
        }
        EXPECT_FALSE(Host(1).toolPropagationGuard);
        EXPECT_TRUE(Host(0).calls.empty()) << c.tool;
    }
    // A frame whose own guard is set passes nothing on.
    Host(0).currentDrawingTool = 9;
    Host(0).toolPropagationGuard = true;
    set->SyncDrawingTool(&Host(0));
    Host(0).toolPropagationGuard = false;
    EXPECT_NE(Host(1).currentDrawingTool, 9);
    Host(0).format = Host(1).format = nullptr;

    // Ending the format takes the other frame out of edit mode; the calling frame keeps it.
    Tree(0).SetStudyFormat(14, 0, 0);
    EXPECT_TRUE(Host(0).annotationEditMode);
    EXPECT_FALSE(Host(1).annotationEditMode);
    EXPECT_EQ(Host(1).Calls("EditModeOff"), 1);
}

}  // namespace
