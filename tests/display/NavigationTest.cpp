// The navigation commands over the two frames: study and series maximize, previous and next
// series and study, closing a series or a study with the monitor frame's scripted answers, and
// reset all.

#include "imaging/MarkHolder.h"
#include "tests/display/FramesTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using vqframes::Msg;

// Copies the raw pointers of the windows the viewer holds now, in viewer order. The viewer keeps
// ownership. A list taken before a command is a snapshot: comparing it with a later one shows both
// which windows remain and that they are the same objects, not new ones.
std::vector<AWindow*> ViewerWindows(const AViewer* viewer)
{
    std::vector<AWindow*> out;
    for (const auto& w : viewer->windows)
        out.push_back(w.get());
    return out;
}

class TwoFrameNavigation : public vqframes::TwoFrames {
protected:
    // Builds a study, its viewer and one series per window, with series UIDs derived from the
    // study UID: "7.1" with 4 windows gives 7.1.s0 to 7.1.s3. With 0 windows the viewer stays
    // empty, so that a test can pair windows and series itself.
    AViewer* Viewer(int monitor, const std::string& uid, int windows, int images = 3)
    {
        AStudy* study = AddStudy(monitor, uid);
        AViewer* viewer = AddViewer(monitor, study);
        for (int i = 0; i < windows; ++i)
            AddWindow(viewer, AddSeries(study, uid + ".s" + std::to_string(i), images));
        return viewer;
    }
    // The index counts the windows the viewer holds at this moment, and there is no bounds check.
    // While a study format shows one window per viewer, index 0 is the shown window, not the first
    // one added.
    AWindow* W(AViewer* viewer, int index) { return viewer->windows[static_cast<std::size_t>(index)].get(); }
    // Selects a viewer and a window of the first frame and runs a command there.
    void Run(int tool, int viewerIndex = -1, int windowIndex = -1)
    {
        // A negative index keeps the current selection, so a repeated command carries on from
        // where the previous one ended.
        if (viewerIndex >= 0)
            Screen(0).selectedViewerIndex = viewerIndex;
        // The window index is stored in whichever viewer is selected by now, so the viewer
        // selection above has to come first.
        if (windowIndex >= 0)
            Screen(0).viewers[static_cast<std::size_t>(Screen(0).selectedViewerIndex)]->selectedWindowIndex =
                windowIndex;
        FormatParams params;
        // A failed ASSERT returns from this helper only; the calling test carries on with its own
        // checks.
        ASSERT_TRUE(Tree(0).ImageTool(tool, &params));
    }
    // Puts one item with its user flag set on the first image of the series, which must have at
    // least one image. A mark holder is created when the image has none, so the second lookup has
    // something to add to.
    static void AddUserMark(ASeries* series)
    {
        AImage* image = series->images.front().get();
        if (image->GetCurrentMarkHolder() == nullptr)
            image->markHolders.push_back(std::make_unique<CMarkHolder>());
        image->GetCurrentMarkHolder()->AddItemOfType(1)->userFlag = 1;
    }
    // Counts every item on the first image, whether or not its user flag is set. An image without
    // a holder counts as 0, so a series never marked and one whose marks were removed look the
    // same.
    static std::size_t Marks(const ASeries* series)
    {
        const CMarkHolder* holder = series->images.front()->GetCurrentMarkHolder();
        return holder != nullptr ? holder->items.size() : 0;
    }
    // Picks the messages that belong to closing out of what the monitor frame received, so that a
    // test can check their order and not just their counts.
    std::vector<platform::UINT> CloseMessages(int monitor)
    {
        return MonitorOf(monitor).Sequence(
            {Msg("RWM_STUDY_OPENED_QUESTION_FOR_STUDY"), Msg("RWM_DESTROY_CINE_MSG"),
             Msg("RWM_SAVE_PS_AND_KO_QUESTION_FOR_SERIES_MSG"), Msg("RWM_SAVE_ANNOTATION_CHANGES"),
             Msg("RWM_SEND_ANNOTATION_CHANGES_TO_SERVER_MSG"), Msg("RWM_OPEN_STUDY_FROM_STUDY_LIST"), WM_COMMAND});
    }
};

// The same command is run twice: first with viewer 1 selected, then with the selection left alone,
// which must bring back layout 14 and page start 0 on the first frame and layout 14 on the second.
TEST_F(TwoFrameNavigation, StudyMaximizeTogglesAndFollowsOnTheOtherFrame)
{
    AViewer* a = Viewer(0, "5.1", 1);
    AViewer* b = Viewer(0, "5.2", 1);
    Viewer(0, "5.3", 1);
    // Study 5.9 takes index 0 on the second frame, so the shared study 5.2 lands at index 1 there,
    // the value that the selection and page start are checked against.
    Viewer(1, "5.9", 1);
    AViewer* shared = AddViewer(1, AddStudy(1, "5.2"));
    // The second frame has study and series objects of its own; the two frames have just the UIDs
    // 5.2 and 5.2.s0 in common.
    AddWindow(shared, AddSeries(shared->study, "5.2.s0", 3));
    LayOut();
    Run(117, 1);
    EXPECT_EQ(Screen(0).layoutType, 2);
    EXPECT_EQ(Screen(0).pageStart, 1);
    EXPECT_EQ(Screen(0).GetPageStartViewer(), b);
    // The other frame shows the study too: it selects it and maximizes it as well.
    EXPECT_EQ(Screen(1).selectedViewerIndex, 1);
    EXPECT_EQ(Screen(1).layoutType, 2);
    EXPECT_EQ(Screen(1).pageStart, 1);
    EXPECT_GE(MonitorOf(0).Count(Msg("RWM_DESTROY_CINE_MSG")), 1);

    Run(117);
    EXPECT_EQ(Screen(0).layoutType, 14);
    EXPECT_EQ(Screen(0).pageStart, 0);
    EXPECT_EQ(Screen(0).GetPageStartViewer(), a);
    EXPECT_EQ(Screen(1).layoutType, 14);
}

TEST_F(TwoFrameNavigation, NextStudyMaximizesFirstThenWraps)
{
    AViewer* a = Viewer(0, "6.1", 1);
    AViewer* b = Viewer(0, "6.2", 1);
    AViewer* c = Viewer(0, "6.3", 1);
    LayOut();
    Run(122, 1);  // several studies shown: maximize the selected one
    EXPECT_EQ(Screen(0).layoutType, 2);
    EXPECT_EQ(Screen(0).GetPageStartViewer(), b);
    // The first command only maximized b at index 1. Each further one moves a study on: c at index
    // 2, then past the end to a at index 0, then b again.
    const std::vector<AViewer*> expected{c, a, b};
    for (AViewer* next : expected) {
        Run(122);
        EXPECT_EQ(Screen(0).GetPageStartViewer(), next);
        // Three records have to agree after each step: the page start, the selected viewer and the
        // patient's active study. Later commands act on the selection, so a stale one would hit a
        // study that is not shown.
        EXPECT_EQ(Screen(0).selectedViewerIndex, Screen(0).pageStart);
        EXPECT_EQ(Screen(0).patient->studies[static_cast<std::size_t>(Screen(0).patient->ActiveStudyIndex)].get(),
                  next->study);
    }
}

// Maximizing a series sets up a study format that leaves one window in the viewer; stepping swaps
// that window for another, and a second maximize ends the format.
TEST_F(TwoFrameNavigation, SeriesMaximizeAndStepping)
{
    AViewer* v = Viewer(0, "7.1", 4);
    const std::vector<AWindow*> windows = ViewerWindows(v);
    LayOut();
    Run(116, 0, 2);  // maximize the third window
    EXPECT_EQ(ViewerWindows(v), std::vector<AWindow*>{windows[2]});
    // The layout type from before the maximize is kept here; the last command of the test restores
    // the viewer to it.
    EXPECT_EQ(v->savedType, 14);
    SyncViewerSet* set = Allscreens::FindSyncViewerSetByKey(v->study->id.GetKey(), nullptr);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->type, 2);

    // Next and previous series step through the windows and wrap at both ends.
    struct Step {
        int tool;
        int shown;
    };
    // Starting from window 2 of 0 to 3: next gives 3, next wraps to 0, previous wraps back to 3,
    // previous gives 2, next gives 3. Both ends are crossed once.
    for (const Step& s : {Step{121, 3}, Step{121, 0}, Step{120, 3}, Step{120, 2}, Step{121, 3}}) {
        Run(s.tool);
        EXPECT_EQ(ViewerWindows(v), std::vector<AWindow*>{windows[static_cast<std::size_t>(s.shown)]}) << s.tool;
    }
    // One message for each of the five steps is the least expected; the maximize before them may
    // add its own, hence no exact count.
    EXPECT_GE(MonitorOf(0).Count(Msg("RWM_CHANGE_SERIES_STATE")), 5);

    // Series maximize again: the saved layout comes back with every window.
    Run(116);
    // Compares pointers in order, so the windows must return as the same objects and in their old
    // places, including those that were not shown when the format ended.
    EXPECT_EQ(ViewerWindows(v), windows);
    EXPECT_EQ(v->layoutType, 14);
    EXPECT_TRUE(StudyFormats().empty());
}

TEST_F(TwoFrameNavigation, FirstNextSeriesOnlySwitchesToOneWindowPerPage)
{
    AViewer* v = Viewer(0, "7.2", 3);
    const std::vector<AWindow*> windows = ViewerWindows(v);
    LayOut();
    // With several windows shown, the first next-series command stays on the selected window 1
    // instead of moving to window 2. Only the following commands step: 2, back to 1, then 0, then
    // around to 2.
    Run(121, 0, 1);
    EXPECT_EQ(ViewerWindows(v), std::vector<AWindow*>{windows[1]});
    Run(121);
    EXPECT_EQ(ViewerWindows(v), std::vector<AWindow*>{windows[2]});
    Run(120);
    Run(120);
    EXPECT_EQ(ViewerWindows(v), std::vector<AWindow*>{windows[0]});
    Run(120);
    EXPECT_EQ(ViewerWindows(v), std::vector<AWindow*>{windows[2]});
}

// ---- closing ---------------------------------------------------------------------------------------

// What the monitor frame answers and what is left afterwards.
struct CloseCase {
    const char* name;
    int viewers;        // studies on the first frame
    int windows;        // windows of the selected (first) viewer
    bool sharedSeries;  // the first two windows show the same series
    int selectedWindow;
    int studyAnswer;               // RWM_STUDY_OPENED_QUESTION_FOR_STUDY
    // The high 16 bits carry the answer and the low 16 bits whether saved changes are sent on: 2
    // << 16 discards the user marks, (1 << 16) | 1 saves and sends.
    platform::LRESULT saveAnswer;  // RWM_SAVE_PS_AND_KO_QUESTION_FOR_SERIES_MSG
    bool changesObject;            // RWM_SAVE_ANNOTATION_CHANGES hands back an object
    int activeStudy;               // the patient's active-study index before
    // Expected.
    int windowsLeft;
    int viewersLeft;
    int seriesLeft;    // in the first study (-1: the study is gone)
    // -1 when the closed series was itself the active one.
    int activeSeries;  // the first study's active-series index after (when it stays)
    bool closeAll;
    bool openAnother;
    bool marksGone;
    int sentToServer;
};

void PrintTo(const CloseCase& c, std::ostream* os)
{
    *os << c.name;
}

// Counts the changes objects that were deleted.
int gChangesDeleted = 0;
// The object travels as a plain number in a message result, so no smart pointer tracks it.
// Counting in the virtual destructor shows a leak as 0 and a double deletion as 2, also when it is
// deleted through the base class.
class CountedChanges : public CAnnotationChanges {
public:
    ~CountedChanges() override { ++gChangesDeleted; }
};

class CloseSeriesCases : public TwoFrameNavigation, public ::testing::WithParamInterface<CloseCase> {};

// Closes one window of the first viewer with command 118 under scripted answers, then compares
// windows, series, studies, marks and messages with the row. Objects that may have been deleted
// are looked up by address before they are used.
TEST_P(CloseSeriesCases, DeletesExactlyTheNamedObjects)
{
    const CloseCase& c = GetParam();
    // Starts without windows because the loop below decides which series each window shows.
    AViewer* first = Viewer(0, "8.1", 0);
    AStudy* study = first->study;
    for (int i = 0; i < c.windows; ++i) {
        // In a shared row window 1 shows the series of window 0 and adds none, so three windows
        // stand for two series.
        ASeries* series =
            (c.sharedSeries && i == 1) ? study->series.front().get() : AddSeries(study, "8.1.s" + std::to_string(i), 2);
        AddWindow(first, series);
    }
    std::vector<AStudy*> others;
    for (int i = 1; i < c.viewers; ++i)
        others.push_back(Viewer(0, "8." + std::to_string(i + 1), 1)->study);
    LayOut();
    AddUserMark(W(first, c.selectedWindow)->series);
    ASeries* closing = W(first, c.selectedWindow)->series;
    // The last series is made active, so that closing an earlier one has to shift the index. With
    // three series it is 2: closing series 0 gives 1, closing series 2 itself gives -1.
    study->ActiveSeriesIndex = static_cast<int>(study->series.size()) - 1;
    // May name a study other than the one being closed. One row sets 2 while study 0 closes, and
    // study 0 must still be the one that goes.
    Screen(0).patient->ActiveStudyIndex = c.activeStudy;
    const std::size_t seriesBefore = study->series.size();

    vqframes::ScriptedMonitor& monitor = MonitorOf(0);
    monitor.fallback[Msg("RWM_STUDY_OPENED_QUESTION_FOR_STUDY")] = c.studyAnswer;
    monitor.fallback[Msg("RWM_SAVE_PS_AND_KO_QUESTION_FOR_SERIES_MSG")] = c.saveAnswer;
    gChangesDeleted = 0;
    // Ownership of the new object passes to the closing code through the message result; the test
    // never deletes it.
    if (c.changesObject)
        monitor.script[Msg("RWM_SAVE_ANNOTATION_CHANGES")].push_back(
            reinterpret_cast<platform::LRESULT>(new CountedChanges));
    // Has to be read before the command, since the series may no longer exist afterwards.
    const std::size_t marksBefore = Marks(closing);

    Run(118, 0, c.selectedWindow);

    EXPECT_EQ(Screen(0).GetViewerCount(), c.viewersLeft);
    EXPECT_EQ(monitor.Count(WM_COMMAND), c.closeAll ? 1 : 0);
    EXPECT_EQ(monitor.Count(Msg("RWM_OPEN_STUDY_FROM_STUDY_LIST")), c.openAnother ? 1 : 0);
    EXPECT_EQ(monitor.Count(Msg("RWM_SEND_ANNOTATION_CHANGES_TO_SERVER_MSG")), c.sentToServer);
    // Exactly one deletion is expected both when the changes are sent to the server and when they
    // are merely saved.
    if (c.changesObject) {
        EXPECT_EQ(gChangesDeleted, 1);
    }
    const auto& studies = Screen(0).patient->studies;
    // Compares addresses without reading through the pointer, which may name a deleted study by
    // now.
    const bool studyStays =
        std::any_of(studies.begin(), studies.end(), [&](const auto& s) { return s.get() == study; });
    EXPECT_EQ(studyStays, c.seriesLeft >= 0);
    // Only the closed viewer's study goes, whatever the active-study index named.
    for (AStudy* other : others)
        EXPECT_TRUE(std::any_of(studies.begin(), studies.end(), [&](const auto& s) { return s.get() == other; }));
    // The viewer and the study are read only while the study is still in the patient; a row that
    // closes it has nothing left here to compare.
    if (studyStays) {
        EXPECT_EQ(first->GetWindowCount(), c.windowsLeft);
        EXPECT_EQ(static_cast<int>(study->series.size()), c.seriesLeft);
        EXPECT_EQ(study->ActiveSeriesIndex, c.activeSeries);
        const bool seriesStays =
            std::any_of(study->series.begin(), study->series.end(), [&](const auto& s) { return s.get() == closing; });
        // Marks can be counted only on a series that survived. That is why the discard rows use a
        // shared series: the other window keeps it alive.
        if (seriesStays) {
            EXPECT_EQ(Marks(closing) < marksBefore, c.marksGone);
        }
        EXPECT_LE(study->series.size(), seriesBefore);
    }
    if (c.studyAnswer == kAnswerCancel && c.windows <= 1 && c.viewers > 1) {
        // The cancel came first: nothing was asked or sent afterwards.
        EXPECT_EQ(CloseMessages(0), std::vector<platform::UINT>{Msg("RWM_STUDY_OPENED_QUESTION_FOR_STUDY")});
    }
    // The request for another study has to be the last closing message, after the questions have
    // been answered.
    if (c.openAnother) {
        EXPECT_EQ(CloseMessages(0).back(), Msg("RWM_OPEN_STUDY_FROM_STUDY_LIST"));
    }
}

// Answer 1 in the high half with a low half of 0: save, send nothing.
constexpr platform::LRESULT kSave = 1 << 16;
constexpr platform::LRESULT kSaveAndSend = (1 << 16) | 1;

// In the shared rows three windows over two series become two windows over the same two series,
// with active index 1. The row with a single study and a single window expects nothing to be
// removed, because the close-all command goes out instead.
INSTANTIATE_TEST_SUITE_P(
    TwoFrameNavigation, CloseSeriesCases,
    ::testing::Values(
        // name, viewers, windows, shared, selected, study answer, save answer, changes, active study,
        // windows left, viewers left, series left, active series, close all, open another, marks gone, sent
        CloseCase{"OnlySeriesOfOnlyStudySendsCloseAll", 1, 1, false, 0, 0, 0, false, 0, 1, 1, 1, 0, true, false, false,
                  0},
        CloseCase{"OneOfTwoWindowsOfASeriesKeepsIt", 1, 3, true, 1, 0, 0, false, 0, 2, 1, 2, 1, false, false, false, 0},
        CloseCase{"LastWindowOfASeriesDeletesIt", 1, 3, false, 2, 0, 0, false, 0, 2, 1, 2, -1, false, false, false, 0},
        CloseCase{"SeriesBeforeTheActiveMovesItsIndex", 1, 3, false, 0, 0, 0, false, 0, 2, 1, 2, 1, false, false, false,
                  0},
        CloseCase{"DiscardAnswerTwoDeletesUserMarks", 1, 3, true, 0, 0, 2 << 16, false, 0, 2, 1, 2, 1, false, false,
                  true, 0},
        CloseCase{"DiscardAnswerThree", 1, 3, true, 0, 0, 3 << 16, false, 0, 2, 1, 2, 1, false, false, true, 0},
        CloseCase{"DiscardAnswerSeven", 1, 3, true, 0, 0, 7 << 16, false, 0, 2, 1, 2, 1, false, false, true, 0},
        CloseCase{"SaveKeepsMarksAndSendsNothingWithoutLowHalf", 1, 3, true, 0, 0, kSave, true, 0, 2, 1, 2, 1, false,
                  false, false, 0},
        CloseCase{"SaveAndSendPassesTheChangesOn", 1, 3, true, 0, 0, kSaveAndSend, true, 0, 2, 1, 2, 1, false, false,
                  false, 1},
        CloseCase{"SaveAndSendWithoutChangesSendsNothing", 1, 3, true, 0, 0, kSaveAndSend, false, 0, 2, 1, 2, 1, false,
                  false, false, 0},
        CloseCase{"CancelAbortsClosingTheStudy", 2, 1, false, 0, kAnswerCancel, 0, false, 0, 1, 2, 1, 0, false, false,
                  false, 0},
        CloseCase{"YesClosesTheStudyAndAsksForAnother", 2, 1, false, 0, kAnswerYes, 0, false, 0, 0, 1, -1, 0, false,
                  true, false, 0},
        CloseCase{"ActiveStudyIndexNamesAnotherStudy", 3, 1, false, 0, 1, 0, false, 2, 0, 2, -1, 0, false, false, false,
                  0}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

// The study is open on both frames, three windows on the left and one on the right, so one format
// spans both viewers and holds four page windows.
TEST_F(TwoFrameNavigation, ClosingAWindowOfAStudyFormat)
{
    AViewer* left = AddViewer(0, AddStudy(0, "10.1"));
    AViewer* right = AddViewer(1, AddStudy(1, "10.1"));
    for (int i = 0; i < 3; ++i)
        AddWindow(left, AddSeries(left->study, "10.1.L" + std::to_string(i), 2));
    AddWindow(right, AddSeries(right->study, "10.1.R0", 2));
    LayOut();
    Run(116, 0, 0);  // one window per viewer: the format holds 4 page windows
    SyncViewerSet* set = Allscreens::FindSyncViewerSetByKey(left->study->id.GetKey(), nullptr);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->pageWindows.size(), 4u);
    // Kept before the close, because index 0 of the viewer names whatever the format shows next.
    AWindow* shown = W(left, 0);
    Run(118, 0, 0);
    // Only taken off the pages: the window and its series stay, the page is shown again.
    EXPECT_EQ(set->pageWindows.size(), 3u);
    EXPECT_TRUE(set->IsWindowHidden(shown));
    EXPECT_EQ(left->study->series.size(), 3u);
    EXPECT_EQ(MonitorOf(0).Count(Msg("RWM_SAVE_PS_AND_KO_QUESTION_FOR_SERIES_MSG")), 0);

    // Down to one page window, closing ends every format: all windows are back.
    set->RemoveFromPages(set->pageWindows[0]);
    // The list shrinks with each removal, so index 0 is a different window this time: three page
    // windows become two, then one.
    set->RemoveFromPages(set->pageWindows[0]);
    // The pages were changed behind the viewers' backs; showing the page again makes the viewers
    // match the shortened list before the next close.
    set->ShowPage(0);
    ASSERT_EQ(left->GetWindowCount(), 1);
    Run(118, 0, 0);
    EXPECT_TRUE(StudyFormats().empty());
    EXPECT_EQ(left->GetWindowCount(), 3);
    EXPECT_EQ(right->GetWindowCount(), 1);
}

// Closes two studies in turn with command 119. The first leaves the screen and the patient; the
// second is the last one, so the close-all command is sent and its viewer stays.
TEST_F(TwoFrameNavigation, CloseStudyAsksOnceAndClosesAllWithTheLastStudy)
{
    AViewer* first = Viewer(0, "11.1", 3);
    AViewer* second = Viewer(0, "11.2", 1);
    LayOut();
    AStudy* kept = second->study;
    ASeries* s0 = first->study->series[0].get();
    ASeries* s1 = first->study->series[1].get();
    ASeries* s2 = first->study->series[2].get();
    for (ASeries* s : {s0, s1, s2})
        AddUserMark(s);
    // No answer for the first series (no changes there), discard for the second: it applies to the
    // third without asking.
    vqframes::ScriptedMonitor& monitor = MonitorOf(0);
    monitor.script[Msg("RWM_SAVE_PS_AND_KO_QUESTION_FOR_SERIES_MSG")] = {0, 2 << 16};
    monitor.fallback[Msg("RWM_STUDY_OPENED_QUESTION_FOR_STUDY")] = kAnswerYes;
    EXPECT_EQ(Marks(s0), 1u);
    // After this command the first viewer, its study and s0 to s2 are gone from the screen and the
    // patient, so nothing below reads them.
    Run(119, 0);
    // Three series have marks but two questions are expected: the discard given for the second
    // also covers the third.
    EXPECT_EQ(monitor.Count(Msg("RWM_SAVE_PS_AND_KO_QUESTION_FOR_SERIES_MSG")), 2);
    EXPECT_EQ(monitor.Count(Msg("RWM_OPEN_STUDY_FROM_STUDY_LIST")), 1);
    ASSERT_EQ(Screen(0).GetViewerCount(), 1);
    EXPECT_EQ(Screen(0).viewers.front().get(), second);
    ASSERT_EQ(Screen(0).patient->studies.size(), 1u);
    EXPECT_EQ(Screen(0).patient->studies.front().get(), kept);
    EXPECT_EQ(Screen(0).patient->ActiveStudyIndex, 0);
    const auto changes = monitor.Of(Msg("RWM_CHANGE_SERIES_STATE"));
    // Guards the size() - 2 below, which would wrap around to a huge index on a shorter list.
    ASSERT_GE(changes.size(), 2u);
    // Only the last two messages are fixed, first 2 and then 0; earlier ones may have been sent
    // along the way.
    EXPECT_EQ(changes[changes.size() - 2].wParam, 2u);
    EXPECT_EQ(changes.back().wParam, 0u);

    // The last study of the screen: the close-all command, and the save covers the whole study.
    monitor.messages.clear();
    monitor.fallback[Msg("RWM_SAVE_PS_AND_KO_QUESTION_FOR_SERIES_MSG")] = kSaveAndSend;
    Run(119, 0);
    EXPECT_EQ(monitor.Count(WM_COMMAND), 1);
    EXPECT_EQ(monitor.Of(WM_COMMAND).front().wParam, static_cast<platform::WPARAM>(kCloseAllCommand));
    EXPECT_EQ(monitor.Count(Msg("RWM_SAVE_ANNOTATION_CHANGES")), 1);
    EXPECT_EQ(monitor.Of(Msg("RWM_SAVE_ANNOTATION_CHANGES")).front().wParam, 0u);
    // No changes object is scripted here, yet one send is expected. This differs from closing a
    // single series, where saving without changes sends nothing.
    EXPECT_EQ(monitor.Count(Msg("RWM_SEND_ANNOTATION_CHANGES_TO_SERVER_MSG")), 1);
    EXPECT_EQ(monitor.Count(Msg("RWM_STUDY_OPENED_QUESTION_FOR_STUDY")), 0);
    EXPECT_EQ(Screen(0).GetViewerCount(), 1);
}

// When a whole study is closed, the series questions come before the study question, so a cancel
// cannot bring back marks already discarded. Closing the last window of a study asks the study
// question first.
TEST_F(TwoFrameNavigation, MarksOfTheClosedStudyAreDiscardedAfterTheFirstAnswer)
{
    AViewer* first = Viewer(0, "12.1", 3);
    Viewer(0, "12.2", 1);
    LayOut();
    for (const auto& s : first->study->series)
        AddUserMark(s.get());
    // The 0 leaves series 0 and its mark alone; 3 << 16 discards the marks of series 1 and is then
    // applied to series 2 without a question.
    MonitorOf(0).script[Msg("RWM_SAVE_PS_AND_KO_QUESTION_FOR_SERIES_MSG")] = {0, 3 << 16};
    MonitorOf(0).fallback[Msg("RWM_STUDY_OPENED_QUESTION_FOR_STUDY")] = kAnswerCancel;
    Run(119, 0);
    // Cancelled after the marks were dealt with: the study stays, series 2 and 3 lost their marks.
    ASSERT_EQ(Screen(0).GetViewerCount(), 2);
    EXPECT_EQ(Marks(first->study->series[0].get()), 1u);
    EXPECT_EQ(Marks(first->study->series[1].get()), 0u);
    EXPECT_EQ(Marks(first->study->series[2].get()), 0u);
}

// Both frames are moved away from the default state, with compare mode and a study format on top.
// One command on the first tree must then reset the windows of both.
TEST_F(TwoFrameNavigation, ResetAllPutsEveryWindowOfBothFramesToFitAndStack)
{
    AViewer* a = Viewer(0, "13.1", 2, 6);
    AViewer* b = Viewer(1, "13.2", 2, 6);
    LayOut();
    for (AViewer* v : {a, b})
        for (const auto& w : v->windows) {
            // These values all differ from the ones expected after the reset, so a window that was
            // skipped would show up in the checks.
            w->SetLayout(5, 2, 2, 4, 1);
            w->SetZoom(2.0f);
            w->firstVisible = 1;
            w->sharpenLevel = 4;
            w->series->InvertState = 1;
        }
    Screen(1).SetLayout(5, 2, 1, 0, 1);
    // Compare mode and a study format are ended first.
    Tree(1).AddComparedWindow(W(b, 1));
    Tree(1).GoToCompareMode();
    Tree(0).GetActiveTreeStruct();
    Tree(0).SetStudyFormat(5, 1, 1);
    // Makes sure a format exists before the reset; otherwise the later check for an empty list
    // would prove nothing.
    ASSERT_FALSE(StudyFormats().empty());

    FormatParams params;
    ASSERT_TRUE(Tree(0).ImageTool(36999, &params));
    EXPECT_TRUE(ComparedWindows().empty());
    EXPECT_TRUE(StudyFormats().empty());
    for (AViewer* v : {a, b}) {
        // The study format may have left fewer windows in a viewer, so a count of 2 shows that the
        // windows it held are back.
        EXPECT_EQ(v->GetWindowCount(), 2);
        EXPECT_EQ(v->layoutType, 14);
        for (const auto& w : v->windows) {
            // A zoom of 0 stands for fit to the window, not for a real scale factor.
            EXPECT_EQ(w->zoom, 0.0f);
            EXPECT_EQ(w->firstVisible, 0);
            EXPECT_EQ(w->layoutType, 2);
            EXPECT_EQ(w->sharpenLevel, 0);
            EXPECT_EQ(w->series->InvertState, 2);
            EXPECT_EQ(w->series->WindowMode, 2);
        }
    }
    EXPECT_EQ(Screen(0).layoutType, 14);
    EXPECT_EQ(Screen(1).layoutType, 14);
}

}  // namespace
