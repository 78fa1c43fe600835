// The drag tracker: drop states over frames that answer the hit test from a script, its loop
// driven by queued mouse and key events, its picture, and the study list's drags through it.

#include "browser/DragTracker.h"

#include "browser/VostList1.h"
#include "tests/browser/StudyListTestSupport.h"
#include "tests/imageframe/ImageFrameTestSupport.h"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace vqbrowser;

namespace {

// A monitor frame whose hit test answers the frames of the first scripted area holding the
// point; it records the series arrays it is sent.
class HitTestFrame : public platform::MessageWindow, public FrameLink {
public:
    // The handle must exist before a test passes it to the tracker. Each handler captures this, so
    // the object has to stay where it is while the handle lives.
    HitTestFrame()
    {
        // Each answer is a newly allocated array that nothing in this class keeps, so it passes to
        // the sender with the result. A scripted area with no frames still answers an array, an
        // empty one.
        OnMessage(Msg("RWM_MONITOR_HIT_TEST_MSG"), [this](platform::WPARAM, platform::LPARAM l) {
            const QPoint point = *reinterpret_cast<const QPoint*>(l);
            ++hitTests;
            // The first area that holds the point wins. QRect(0, 0, 100, 100) holds x from 0 to
            // 99, so x = 100 already belongs to an area that starts at 100.
            for (const auto& [area, frames] : areas)
                if (area.contains(point))
                    return reinterpret_cast<platform::LRESULT>(new CFrameWndArray(frames));
            // Zero means that no scripted area was hit, which the drop state table keeps apart
            // from an empty array.
            return platform::LRESULT(0);
        });
        for (const char* name :
             {"RWM_SEND_SERIES_TO_FRAMES_MSG", "RWM_SEND_STUDY_TO_FRAMES_MSG", "RWM_DISPLAY_SERIES_MSG",
              "RWM_GET_SERIES_DICOM_FILES_MSG", "RWM_NOTIFY_OPEN_SERIES_MSG", "RWM_SEND_SERIES_TO_DICOMDIR_MSG"}) {
            // The handlers outlive this loop, so each one captures its own copy of the message
            // name.
            const std::string text = name;
            OnMessage(Msg(name), [this, text](platform::WPARAM w, platform::LPARAM l) {
                log.push_back(text);
                if (text == "RWM_SEND_SERIES_TO_FRAMES_MSG") {
                    // Both parameters are pointers into the sender's data, so the arrays are
                    // copied while the message is being handled. Only this message has its wParam
                    // read as a series array.
                    sentSeries = *reinterpret_cast<const CASeriesArray*>(w);
                    sentFrames = *reinterpret_cast<const CFrameWndArray*>(l);
                }
                // For this message wParam is a plain number, kept in order of arrival so that a
                // test can check the sequence as well as the count.
                if (text == "RWM_GET_SERIES_DICOM_FILES_MSG")
                    requestKinds.push_back(static_cast<int>(w));
                return platform::LRESULT(0);
            });
        }
    }
    // The handle goes in the destructor body, before the members are destroyed, because the
    // handlers write to those members.
    ~HitTestFrame() override { DestroyHandle(); }
    platform::WindowHandle GetWindowHandle() const override { return Handle(); }
    bool IsCDExportMode() const override { return cdExport; }
    // Set apart from cdExport, so that the same export frame can be tried with and without its
    // content showing; the drop state differs between the two.
    bool ShowsExportContent() const override { return showsContent; }
    CImageFrame* GetImageFrame() const override { return nullptr; }
    void KeepPatientCopy(APatient*) override {}
    std::unique_ptr<FrameCommandBatch> StartBatch(AStudy*) override { return nullptr; }
    void HandOverBatch(std::unique_ptr<FrameCommandBatch>) override {}

    bool cdExport = false;
    bool showsContent = false;
    std::vector<std::pair<QRect, CFrameWndArray>> areas;
    int hitTests = 0;
    std::vector<std::string> log;
    CASeriesArray sentSeries;
    CFrameWndArray sentFrames;
    std::vector<int> requestKinds;
};

// Until a test sets the rectangle it is a null QRect, which contains no point, so a drop counts as
// one on the patient view only where a test asks for it.
class PatientViewOwner : public FakeStudyListView {
public:
    QRect GetPatientViewScreenRect() const override { return patientView; }
    QRect patientView;
};

// Sends a mouse event to `widget` at a screen point once the loop runs.
void Later(int ms, std::function<void()> action)
{
    // Even with 0 ms the action waits until an event loop turns. A test therefore queues its
    // events first and then makes the call that blocks in the tracker's loop.
    QTimer::singleShot(ms, qApp, std::move(action));
}

// Delivery is direct: the widget has handled the event when this returns. As in Qt's own events,
// buttons is the state after the event, so a left release passes an empty set.
void SendMouse(QWidget* widget, QEvent::Type type, const QPoint& screen, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    // The local position is worked out from the screen point and may lie outside the widget, as it
    // does for a drop at x = 5100 sent to a list 600 wide.
    QMouseEvent event(type, widget->mapFromGlobal(screen), screen, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

}  // namespace

// Runs UpdateDropState without the loop or a window; the hit test goes to the source's handle,
// which answers from the areas below.
TEST(DragTrackerTest, DropStatesOverScriptedFrames)
{
    HitTestFrame source;
    HitTestFrame other;
    HitTestFrame third;
    HitTestFrame exporting;
    exporting.cdExport = true;
    // Four areas side by side, 100 wide. The point at x = 350 gets an empty array and the one at x
    // = 450 lies past them all and gets 0; both must give state 0.
    source.areas = {{QRect(0, 0, 100, 100), {&other, &third}},
                    {QRect(100, 0, 100, 100), {&exporting}},
                    {QRect(200, 0, 100, 100), {&source}},
                    {QRect(300, 0, 100, 100), {}}};
    struct Case {
        const char* name;
        QPoint point;
        int kind;
        bool showsContent;
        int state;
    };
    // The kind matters only in the fifth case: over the source's own frame, kind 0 gives state 1
    // and kind 4 gives state 0.
    const Case cases[] = {
        {"two frames", {50, 50}, 0, false, 1},
        {"an export frame", {150, 50}, 0, false, 2},
        {"an export frame showing its content", {150, 50}, 0, true, 0},
        {"the list's own frame", {250, 50}, 0, false, 1},
        {"kind 4 over its own frame", {250, 50}, 4, false, 0},
        {"an empty answer", {350, 50}, 0, false, 0},
        {"no answer", {450, 50}, 0, false, 0},
    };
    // One tracker serves all the cases, so the changed flag is tested against the state the case
    // before left behind, both for a real change and for 0 followed by 0.
    CDragTracker tracker;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exporting.showsContent = c.showsContent;
        tracker.SetSource(source.Handle(), &source, c.kind);
        bool changed = false;
        // Read after SetSource, so that the expected flag is right whether or not SetSource
        // touches the state.
        const int before = tracker.DropState();
        tracker.UpdateDropState(c.point.x(), c.point.y(), changed);
        EXPECT_EQ(tracker.DropState(), c.state);
        EXPECT_EQ(changed, before != c.state);
        EXPECT_EQ(tracker.LastPoint(), c.point);
    }
}

// Uses a tracker that was never given a source, so the picture is that of its starting state. The
// corners must keep the key colour, while (7, 7) lies on the drawn ring.
TEST(DragTrackerTest, PictureShowsTheKeyColourAroundTheStateIcon)
{
    CDragTracker tracker;
    const QImage image = tracker.RenderWindow();
    ASSERT_EQ(image.size(), QSize(32, 32));
    EXPECT_EQ(image.pixelColor(0, 0), CDragTracker::KeyColour());
    EXPECT_EQ(image.pixelColor(31, 31), CDragTracker::KeyColour());
    EXPECT_NE(image.pixelColor(7, 7), CDragTracker::KeyColour()) << "the no-drop ring";
    // The drop states run from 0 to 6. QImage compares by content, so states 3 and 4 are required
    // to look the same, not to share one image.
    QImage states[7];
    for (int s = 0; s < 7; ++s)
        states[s] = CDragTracker::StateIcon(s);
    EXPECT_NE(states[0], states[1]);
    EXPECT_NE(states[1], states[2]);
    EXPECT_EQ(states[3], states[4]);
    EXPECT_NE(states[5], states[6]);
    states[1].save(QStringLiteral("/tmp/vq_tracker_state1.png"));
}

TEST(DragTrackerTest, AnotherWidgetsGrabRefusesTheDrag)
{
    HitTestFrame source;
    QWidget holder;
    holder.resize(50, 50);
    holder.show();
    // Qt lets only a visible widget grab the mouse, hence the show before it. With the grab held
    // elsewhere, Track has to return false at once, so no event is queued to end a loop.
    holder.grabMouse();
    CDragTracker tracker;
    QWidget parent;
    EXPECT_FALSE(tracker.Track(&parent, &source, 0, nullptr));
    EXPECT_EQ(tracker.Window(), nullptr);
    EXPECT_EQ(source.hitTests, 0);
    // The grab is application-wide, so it is given back before the next test needs it.
    holder.releaseMouse();
}

// Track returns whether the drag ended in a drop. A right press counts as one, just like the left
// release; Escape and a lost grab do not.
TEST(DragTrackerTest, TheLoopEndsOnReleaseRightButtonOrEscape)
{
    HitTestFrame source;
    HitTestFrame other;
    // Large enough to hold the test's point, so the move sets state 1 whichever way the loop then
    // ends.
    source.areas = {{QRect(0, 0, 2000, 2000), {&other}}};
    QWidget parent;
    parent.resize(300, 300);
    parent.show();
    struct Case {
        const char* name;
        std::function<void(QWidget*)> end;
        bool dropped;
    };
    const QPoint screen(120, 130);
    const Case cases[] = {
        {"left release", [&](QWidget* w) { SendMouse(w, QEvent::MouseButtonRelease, screen, Qt::LeftButton, {}); },
         true},
        {"right press",
         [&](QWidget* w) { SendMouse(w, QEvent::MouseButtonPress, screen, Qt::RightButton, Qt::RightButton); }, true},
        {"escape",
         [&](QWidget* w) {
             QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(w, &key);
         },
         false},
        {"grab lost",
         [&](QWidget* w) {
             // Releasing the grab sends no mouse event by itself; the move that follows gives the
             // loop something to handle while the grab is gone.
             w->releaseMouse();
             SendMouse(w, QEvent::MouseMove, screen, Qt::NoButton, Qt::LeftButton);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDragTracker tracker;
        QPoint shownAt;
        bool shown = false;
        // Queued before Track because Track does not return until the loop ends. The captured
        // locals are still in scope when the loop runs this.
        Later(0, [&] {
            QWidget* window = tracker.Window();
            ASSERT_NE(window, nullptr);
            // Sent to the parent, not to the tracker's window: the loop has to react to mouse
            // events whichever widget they are addressed to.
            SendMouse(&parent, QEvent::MouseMove, screen, Qt::NoButton, Qt::LeftButton);
            // Visibility and position are read before the ending event, since the window no longer
            // exists once Track has returned.
            shown = window->isVisible();
            shownAt = window->pos();
            // Other keys go nowhere.
            QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
            QApplication::sendEvent(&parent, &key);
            c.end(window);
        });
        EXPECT_EQ(tracker.Track(&parent, &source, 0, nullptr), c.dropped);
        EXPECT_EQ(tracker.Window(), nullptr) << "the window goes with the loop";
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
        EXPECT_TRUE(shown);
        // The window sits 21 pixels up and left of the cursor: for the point (120, 130) its corner
        // is at (99, 109).
        EXPECT_EQ(shownAt, screen - QPoint(21, 21));
        // The state and the frames hit outlive the loop, even after Escape, so the caller must go
        // by Track's result to know whether to act on them.
        EXPECT_EQ(tracker.DropState(), 1);
        ASSERT_NE(tracker.Frames(), nullptr);
        EXPECT_EQ(tracker.Frames()->size(), 1u);
    }
}

namespace {

// Drags from a real, shown list whose owner and frame are test doubles. The frame's log then shows
// which messages a drop turned into.
class ListDragTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrepareListEnvironment();
        view.frame = &frame;
        list = std::make_unique<CVostList1>();
        list->SetScheme(1);
        list->SetOwner(&view);
        list->Init();
        list->SetColumns({"", "Date"});
        list->resize(600, 500);
        list->show();
        // Lets the show take effect first, because the mouse positions are later mapped through
        // the viewport's place on the screen.
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The list goes first, while its owner and frame still exist. What it left posted is then
        // delivered while the frame's handle is alive, and only after that is the environment
        // released.
        list.reset();
        platform::ProcessPostedMessages();
        ReleaseListEnvironment();
    }
    // Selects the three series, presses on the second and moves: the tracker's loop runs until
    // the release at `drop` (screen co-ordinates).
    void DragThreeSeriesTo(ModelFixture& model, const QPoint& drop)
    {
        const QImage mr = ThumbnailOf("MR_small.dcm");
        list->SetPatient(model.patient);
        AddStudyBlock(*list, model.studies[0], true,
                      {{model.series[0][0], mr, 4, 4, "A"},
                       {model.series[0][1], mr, 4, 4, "B"},
                       {model.series[0][2], mr, 4, 4, "C"}},
                      {});
        list->SetContentReady(true);
        // The picture is thrown away; the call is made for its paint pass, ahead of the reading of
        // the cells' areas below.
        static_cast<void>(list->grab());
        // Item 1 is the series row of the block. The row itself stands for the first series and
        // its two children for the second and third.
        CS_item* row = list->Items()[1].get();
        // The study view gives a series' selected look the series message too.
        for (CS_item* cell : {row, row->children[0].get(), row->children[1].get()})
            cell->selectedLook->clickMessage = Msg("RWM_SHOWSERIES_MORE_STUDY_MSG");
        // These centres are in the list's content co-ordinates; the scroll offset has to be taken
        // off wherever one is used as a viewport position.
        std::vector<QPoint> cells = {row->selectableArea->center(), row->children[0]->selectableArea->center(),
                                     row->children[1]->selectableArea->center()};
        // Ctrl makes each click add to the selection; plain clicks would not build up a selection
        // of three.
        for (const QPoint& cell : cells)
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, cell - list->ScrollOffset());
        platform::ProcessPostedMessages();
        EXPECT_TRUE(row->selected && row->children[0]->selected && row->children[1]->selected);
        const QPoint press = cells[1] - list->ScrollOffset();
        // No Ctrl here, and the cell is already selected. The press must leave the other two
        // selected, or the drag would carry one series instead of three.
        QTest::mousePress(list->viewport(), Qt::LeftButton, Qt::NoModifier, press);
        // Has to be queued before the move below: that move starts the drag and returns only when
        // the tracker's loop has seen this release.
        Later(0, [this, drop] {
            SendMouse(list->viewport(), QEvent::MouseMove, drop, Qt::NoButton, Qt::LeftButton);
            SendMouse(list->viewport(), QEvent::MouseButtonRelease, drop, Qt::LeftButton, {});
        });
        // Three pixels each way from the press is enough for the list to start the drag.
        SendMouse(list->viewport(), QEvent::MouseMove, list->viewport()->mapToGlobal(press + QPoint(3, 3)),
                  Qt::NoButton, Qt::LeftButton);
        platform::ProcessPostedMessages();
        // Guards the tests that use this helper: without a hit test the drag never began, and an
        // empty log would say nothing about the drop.
        EXPECT_GT(frame.hitTests, 0) << "the tracker ran";
    }

    // The frame and the view are declared before the list, so they outlive it on destruction too.
    HitTestFrame frame;
    PatientViewOwner view;
    std::unique_ptr<CVostList1> list;
};

}  // namespace

TEST_F(ListDragTest, ThreeSeriesOntoAnotherFrameGoInOneMessage)
{
    ModelFixture model(1);
    HitTestFrame other;
    // Far to the right of the list, so that only the drop point falls in the area and not the move
    // that starts the drag.
    frame.areas = {{QRect(5000, 0, 500, 500), {&other}}};
    DragThreeSeriesTo(model, QPoint(5100, 100));
    // The whole log is compared, so a further message for any single series would fail here. It is
    // an ASSERT because the arrays below are filled only by this message.
    ASSERT_EQ(frame.log, std::vector<std::string>{"RWM_SEND_SERIES_TO_FRAMES_MSG"});
    EXPECT_EQ(frame.sentSeries, (CASeriesArray{model.series[0][0], model.series[0][1], model.series[0][2]}));
    EXPECT_EQ(frame.sentFrames, CFrameWndArray{&other});
}

// No area is scripted, so the hit test answers 0 and the drop is recognised by the patient view's
// rectangle alone.
TEST_F(ListDragTest, ADropOnThePatientViewDisplaysAndRequests)
{
    ModelFixture model(1);
    view.patientView = QRect(5000, 0, 500, 500);
    DragThreeSeriesTo(model, QPoint(5100, 100));
    EXPECT_EQ(std::count(frame.log.begin(), frame.log.end(), "RWM_DISPLAY_SERIES_MSG"), 3);
    // Two file requests go out for each series, kind 0 and then kind 1, and one series is finished
    // before the next: three series give six requests.
    EXPECT_EQ(frame.requestKinds, (std::vector<int>{0, 1, 0, 1, 0, 1}));
}

namespace {

// A monitor frame as the image frame sees it: the scripted owner of the frame answers the hit
// test with its own frame link for every point.
class OwnFrameLink : public FrameLink {
public:
    // Keeps plain pointers and owns neither the handle nor the frame. Unlike HitTestFrame it
    // returns a real image frame, which lets the tracker look for the window under the point.
    OwnFrameLink(platform::WindowHandle handle, CImageFrame* frame) : handle_(handle), frame_(frame) {}
    platform::WindowHandle GetWindowHandle() const override { return handle_; }
    bool IsCDExportMode() const override { return false; }
    bool ShowsExportContent() const override { return false; }
    CImageFrame* GetImageFrame() const override { return frame_; }
    void KeepPatientCopy(APatient*) override {}
    std::unique_ptr<FrameCommandBatch> StartBatch(AStudy*) override { return nullptr; }
    void HandOverBatch(std::unique_ptr<FrameCommandBatch>) override {}

private:
    platform::WindowHandle handle_;
    CImageFrame* frame_;
};

// A real image frame showing a study of two or more series in one viewer.
class ImageAreaDragTest : public vqframe::FrameFixture {
protected:
    void SetUp() override
    {
        vqframe::FrameFixture::SetUp();
        // A skip in SetUp leaves out the test body, but TearDown still runs, so it must cope with
        // viewer and link being unset.
        if (!vqtest::HaveTestData())
            GTEST_SKIP() << "no test data";
        files.AddFolder(vqtest::TestDataDir() / "dicomdir" / "98892003");
        APatient* patient = files.Patients().front();
        study = patient->studies.front().get();
        ASSERT_GE(study->series.size(), 2u);
        frame->ResetImageData();
        viewer = frame->RefreshAcivePatient(patient, study, nullptr, false, false);
        ASSERT_NE(viewer, nullptr);
        // The tests index windows 0 and 1 directly, so two windows have to be there.
        ASSERT_GE(viewer->GetWindowCount(), 2);
        // Rendering and pumping come before any test reads a window's rectangle for its mouse
        // points.
        frame->RenderActivePatient("");
        vqframe::Pump();
        link = std::make_unique<OwnFrameLink>(owner.Handle(), frame.get());
        owner.OnMessage(Msg("RWM_MONITOR_HIT_TEST_MSG"), [this](platform::WPARAM, platform::LPARAM) {
            return reinterpret_cast<platform::LRESULT>(new CFrameWndArray{link.get()});
        });
    }
    void TearDown() override
    {
        frame.reset();
        vqframe::FrameFixture::TearDown();
    }
    // The view tree is laid out in the frame window's client coordinates (the view sits below the bars).
    QPoint Screen(const QPoint& client) const { return frame->ClientToScreen(client); }
    static QPoint Centre(const AWindow& w) { return {w.x + w.width / 2, w.y + w.height / 2}; }
    // The zones are probed at the last pixel inside the window. With x = 100 and width 200 the
    // centre is at x = 200 and the right zone at x = 299; x = 300 would be outside.
    static QPoint RightZone(const AWindow& w) { return {w.x + w.width - 1, w.y + w.height / 2}; }
    static QPoint BottomZone(const AWindow& w) { return {w.x + w.width / 2, w.y + w.height - 1}; }

    vqframe::FileTree files;
    AStudy* study = nullptr;
    AViewer* viewer = nullptr;
    std::unique_ptr<OwnFrameLink> link;
};

}  // namespace

// Kind 2 drags a window and kind 3 a viewer. The middle of another window gives state 3, its right
// edge 5 and its bottom edge 6; the dragged item itself refuses a drop except at its bottom edge.
TEST_F(ImageAreaDragTest, DropStatesInsideItsOwnFrame)
{
    AWindow& source = *viewer->windows[0];
    AWindow& other = *viewer->windows[1];
    Allscreens& tree = *frame->GetTree();
    struct Case {
        const char* name;
        int kind;
        QPoint point;
        bool compare;
        int viewerLayout;
        int state;
        const void* dropped;
    };
    // The cases overwrite the viewer's layout type, so the real one is kept for the other cases
    // and for the end of the test.
    const int layout = viewer->layoutType;
    const QPoint viewerBottom(viewer->outerX + viewer->outerWidth / 2, viewer->outerY + viewer->outerHeight - 1);
    const QPoint viewerMiddle(viewer->outerX + viewer->outerWidth / 2, viewer->outerY + viewer->outerHeight / 2);
    // Compare mode switches the edge zones off: the right zone of the other window falls back to
    // state 3, and the source's own bottom zone to 0. Layout type 2 refuses even the middle of
    // another window.
    const Case cases[] = {
        {"another window", 2, Centre(other), false, layout, 3, &other},
        {"its right edge zone", 2, RightZone(other), false, layout, 5, &other},
        {"its bottom edge zone", 2, BottomZone(other), false, layout, 6, &other},
        {"the right zone in compare mode", 2, RightZone(other), true, layout, 3, &other},
        {"the dragged window itself", 2, Centre(source), false, layout, 0, nullptr},
        {"its own bottom zone", 2, BottomZone(source), false, layout, 6, &source},
        {"its own bottom zone in compare mode", 2, BottomZone(source), true, layout, 0, nullptr},
        {"a viewer of one window each", 2, Centre(other), false, 2, 0, nullptr},
        {"the dragged viewer itself", 3, viewerMiddle, false, layout, 0, nullptr},
        {"the dragged viewer's bottom zone", 3, viewerBottom, false, layout, 6, viewer},
    };
    CDragTracker tracker;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tracker.SetSource(owner.Handle(), nullptr, c.kind);
        // The press is in client co-ordinates, unlike the drop point, which goes through Screen
        // first.
        const QPoint press = c.kind == 2 ? Centre(source) : viewerMiddle;
        tracker.SetImageSource(frame.get(), &press);
        ASSERT_EQ(tracker.SourceViewer(), viewer);
        EXPECT_EQ(tracker.SourceWindow(), c.kind == 2 ? &source : tracker.SourceWindow());
        // Mode, positions and layout are set in both directions for each case, so nothing carries
        // over from the case before.
        tree.seriesSelectMode = c.compare ? 2 : 0;
        other.comparePosition = c.compare ? 0 : -1;
        source.comparePosition = c.compare ? 1 : -1;
        viewer->layoutType = c.viewerLayout;
        bool changed = false;
        const QPoint at = Screen(c.point);
        tracker.UpdateDropState(at.x(), at.y(), changed);
        EXPECT_EQ(tracker.DropState(), c.state);
        // The table has one untyped column for the target; the kind decides whether the window or
        // the viewer is compared with it.
        const void* dropped =
            c.kind == 2 ? static_cast<const void*>(tracker.dropWindow) : static_cast<const void*>(tracker.dropViewer);
        EXPECT_EQ(dropped, c.dropped);
    }
    // The tree belongs to the fixture's frame, so it gets its normal values back before that frame
    // is torn down.
    tree.seriesSelectMode = 0;
    other.comparePosition = -1;
    source.comparePosition = -1;
    viewer->layoutType = layout;
}

TEST_F(ImageAreaDragTest, ADragOfOneSeriesWindowOntoAnotherSwapsThem)
{
    // The frame's mouse handling takes ownership of the tracker; the test reaches it again through
    // GetTracker.
    frame->Mouse().SetTracker(std::make_unique<CDragTracker>());
    // The viewer holds its windows through smart pointers, so a swap exchanges the slots while
    // these two addresses stay good for the comparison at the end.
    AWindow* first = viewer->windows[0].get();
    AWindow* second = viewer->windows[1].get();
    // A window is dragged by its title bar (no image cell under the press).
    const QPoint title(first->x + first->width / 3, first->y + first->titleHeight / 2);
    const QPoint drop = Screen(Centre(*second));
    QWidget* view = frame->GetView();
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, view->mapFromGlobal(Screen(title)));
    // Queued first, because the move below enters the tracker's loop and stays there until this
    // release.
    Later(0, [view, drop] {
        SendMouse(view, QEvent::MouseMove, drop, Qt::NoButton, Qt::LeftButton);
        SendMouse(view, QEvent::MouseButtonRelease, drop, Qt::LeftButton, {});
    });
    SendMouse(view, QEvent::MouseMove, Screen(title + QPoint(8, 8)), Qt::NoButton, Qt::LeftButton);
    vqframe::Pump();
    // The tool saw no release of its own (the tracker's loop took it): end the press as the view would.
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, view->mapFromGlobal(drop));
    vqframe::Pump();
    EXPECT_EQ(frame->Mouse().GetTracker()->dropKind, 3);
    EXPECT_EQ(viewer->windows[0].get(), second);
    EXPECT_EQ(viewer->windows[1].get(), first);
}

TEST_F(ImageAreaDragTest, AWindowOfTheSameStudyFormatOnAnotherFrameGivesState4)
{
    // A second monitor showing the same study; the study format spreads its windows over both.
    vqframe::ScriptedOwner secondOwner;
    secondOwner.monitor = 1;
    auto second = std::make_unique<CImageFrame>(&scout, nullptr);
    ASSERT_TRUE(second->Create(&secondOwner));
    second->GetMainWindow()->resize(width, height);
    // Placed beside the first frame with a gap of 10, so that a screen point belongs to one frame
    // only.
    second->GetMainWindow()->move(width + 10, 0);
    second->GetMainWindow()->show();
    second->ResetImageData();
    AViewer* secondViewer = second->RefreshAcivePatient(files.Patients().front(), study, nullptr, false, false);
    ASSERT_NE(secondViewer, nullptr);
    second->RenderActivePatient("");
    vqframe::Pump();
    OwnFrameLink secondLink(secondOwner.Handle(), second.get());

    Allscreens& tree = *frame->GetTree();
    // The viewer and its first window are selected before the format is set, here and again for
    // the format at the end.
    tree.selectedViewer = viewer;
    tree.selectedWindow = viewer->windows[0].get();
    tree.SetStudyFormat(5, 1, 1);
    vqframe::Pump();
    // The windows are looked up only now, because setting the format may have moved them between
    // the two viewers.
    AWindow* dragged = viewer->windows[0].get();
    // State 4 needs the dragged window to be in a set that spans both frames, so the test stops
    // here if the format made none.
    ASSERT_NE(Allscreens::FindSyncViewerSetByWindow(dragged, nullptr), nullptr);
    ASSERT_GE(secondViewer->GetWindowCount(), 1);
    AWindow* target = secondViewer->windows[0].get();
    second->RenderActivePatient("");
    vqframe::Pump();

    owner.OnMessage(Msg("RWM_MONITOR_HIT_TEST_MSG"), [&](platform::WPARAM, platform::LPARAM) {
        return reinterpret_cast<platform::LRESULT>(new CFrameWndArray{&secondLink});
    });
    CDragTracker tracker;
    tracker.SetSource(owner.Handle(), nullptr, 2);
    const QPoint press = Centre(*dragged);
    tracker.SetImageSource(frame.get(), &press);
    ASSERT_EQ(tracker.SourceWindow(), dragged);
    bool changed = false;
    // The target is laid out in the second frame, so its centre must be converted by that frame
    // and not by the fixture's Screen.
    const QPoint at = second->ClientToScreen(Centre(*target));
    tracker.UpdateDropState(at.x(), at.y(), changed);
    EXPECT_EQ(tracker.DropState(), 4);
    EXPECT_EQ(tracker.dropWindow, target);
    EXPECT_EQ(tracker.SyncSet(), Allscreens::FindSyncViewerSetByWindow(dragged, nullptr));

    // Outside any window of the other frame: no drop.
    const QPoint outside = second->ClientToScreen(second->GetView()->pos() + QPoint(1, 1));
    tracker.UpdateDropState(outside.x(), outside.y(), changed);
    EXPECT_EQ(tracker.DropState(), 0);

    tree.selectedViewer = viewer;
    tree.selectedWindow = viewer->windows[0].get();
    // This format dissolves the set, as the next check confirms. It is done while both frames
    // exist, and only then is the second frame destroyed.
    tree.SetStudyFormat(14, 1, 1);
    EXPECT_EQ(Allscreens::FindSyncViewerSetByWindow(dragged, nullptr), nullptr);
    second.reset();
}
