// The frame's window made with Create: its two pictures, the screen rectangle beside a docked
// bar, the fonts at a scale, the cancelling of a mark drag, the cursor over borders and during
// drags, the purge of queued input, and the memory budget's purge of the frame's images.

#include "tests/imageframe/ImageFrameTestSupport.h"

#include "display/CompareMode.h"
#include "display/PlayCineCtrl.h"
#include "imaging/MemoryManager.h"
#include "platform/ui/Font.h"

#include <QDockWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <QWheelEvent>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

using vqframe::FileTree;
using vqframe::Pump;

// Holds the one file tree a test shows from. Tests that need a picture call ShowMrSmall; the
// others work on the empty frame or fill files_ themselves.
class ImageFrameTest : public vqframe::FrameFixture {
protected:
    void TearDown() override
    {
        // The frame points into the file tree, so it has to be gone before files_ is released.
        frame.reset();
        files_.reset();
        vqframe::FrameFixture::TearDown();
    }
    // MR_small shown in the frame's one screen, laid out and drawn.
    AWindow* ShowMrSmall()
    {
        files_ = std::make_unique<FileTree>();
        APatient* patient = files_->Add(vqtest::TestDataDir() / "MR_small.dcm");
        frame->ResetImageData();
        AViewer* viewer = frame->RefreshAcivePatient(patient, patient->studies.front().get(), nullptr, false, false);
        // Null tells the caller that nothing was shown; the tests assert on the returned window
        // before they use it.
        if (viewer == nullptr)
            return nullptr;
        frame->RenderActivePatient("");
        // Lets the queued layout and paint events run, so that positions read from the returned
        // window are the final ones.
        Pump();
        return viewer->windows.front().get();
    }
    QWidget* View() const { return frame->GetView(); }

    std::unique_ptr<FileTree> files_;
};

TEST_F(ImageFrameTest, PicturesNeedMoreThanNinePixelsEachWay)
{
    struct Case {
        int width;
        int height;
        bool pictures;
    };
    // Both sides must pass the limit: 10 x 10 has pictures, while 9 on either side is enough to
    // have none, however long the other side is.
    for (const Case c : {Case{10, 10, true}, Case{9, 100, false}, Case{100, 9, false}, Case{640, 480, true}}) {
        frame->GetMainWindow()->setFixedSize(c.width, c.height);
        frame->ResizeAndRedrawImages(false);
        frame->ResetImageData();  // pictures made anew at the new size
        Pump();
        QImage* buffer = frame->GetBufferDC();
        // The buffer and the frame picture exist together or not at all.
        EXPECT_EQ(buffer != nullptr, c.pictures) << c.width << " x " << c.height;
        EXPECT_EQ(frame->GetFrameDC() != nullptr, c.pictures) << c.width << " x " << c.height;
        if (buffer != nullptr) {
            EXPECT_EQ(buffer->size(), QSize(c.width, c.height));
            EXPECT_EQ(buffer->format(), QImage::Format_RGB32);
            // No patient is shown, so the middle of the buffer holds the plain background grey.
            EXPECT_EQ(buffer->pixelColor(c.width / 2, c.height / 2), QColor(92, 92, 92));
        }
    }
}

TEST_F(ImageFrameTest, ScreensLeaveTheDockedBarItsSide)
{
    VQ_REQUIRE_TESTDATA();
    ASSERT_NE(ShowMrSmall(), nullptr);
    // The main window is the parent and so deletes the bar; the test must not.
    auto* bar = new QDockWidget(frame->GetMainWindow());
    bar->setWidget(new QLabel(QStringLiteral("tools")));
    // A fixed content gives the bar a definite size. The bar's own title and frame may add to the
    // 40 pixels, which is why the expected rectangles use the bar's measured width and height.
    bar->widget()->setFixedSize(40, 40);
    frame->SetToolbar(bar);
    // Measured once before the bar is docked; every case below cuts its side from this same
    // rectangle.
    const QRect client = frame->GetClientRect();
    struct Case {
        Qt::DockWidgetArea area;
        bool floating;
    };
    for (const Case c : {Case{Qt::TopDockWidgetArea, false}, Case{Qt::BottomDockWidgetArea, false},
                         Case{Qt::LeftDockWidgetArea, false}, Case{Qt::RightDockWidgetArea, false},
                         Case{Qt::LeftDockWidgetArea, true}}) {
        frame->GetMainWindow()->addDockWidget(c.area, bar);
        bar->setFloating(c.floating);
        bar->show();
        Pump();
        // The setters move one edge and leave the other three. For a client of 480 rows and a bar
        // 60 high, setTop(60) leaves rows 60 to 479, and setBottom(479 - 60) leaves rows 0 to 419,
        // which is 420 rows both times.
        QRect expected = client;
        // A floating bar takes no room, so the whole client rectangle is expected.
        if (!c.floating) {
            if (c.area == Qt::TopDockWidgetArea)
                expected.setTop(bar->height());
            if (c.area == Qt::BottomDockWidgetArea)
                expected.setBottom(client.bottom() - bar->height());
            if (c.area == Qt::LeftDockWidgetArea)
                expected.setLeft(bar->width());
            if (c.area == Qt::RightDockWidgetArea)
                expected.setRight(client.right() - bar->width());
        }
        EXPECT_EQ(frame->GetScreenRect(), expected) << c.area << (c.floating ? " floating" : "");
        // The screens take the rectangle once the bar asks for a new layout, and the view shows
        // them beside the bar.
        platform::PostMessage(frame->GetWindowHandle(), vqframes::Msg("RWM_REFRESH_IMAGE_LAYOUT_MSG"), 0, 0);
        // The layout message was only posted; the screen has its new rectangle after the queue has
        // run.
        Pump();
        const AScreen* screen = frame->GetFirstScreen();
        EXPECT_EQ(QRect(screen->outerX, screen->outerY, screen->outerWidth, screen->outerHeight), expected);
        if (!c.floating)
            EXPECT_TRUE(expected.contains(View()->geometry().center()));
    }
}

TEST_F(ImageFrameTest, FontsAreRemadeOnlyWhenTheScaleChanges)
{
    // Reads the six fonts that follow the scale, in a fixed order that the expected list shares.
    // The magnifier font is left out and checked by itself further down.
    const auto heights = [this] {
        std::vector<int> out;
        for (FrameFont font : {FrameFont::kSmallOverlay, FrameFont::kOverlay, FrameFont::kPresentationText,
                               FrameFont::kCadText, FrameFont::kLargeText, FrameFont::kKONotes})
            out.push_back(frame->Font(font).pixelSize());
        return out;
    };
    const std::vector<int> at96{8, 13, 19, 24, 27, 19};
    EXPECT_EQ(heights(), at96);
    frame->SetAnnotationFontSize(96);
    // The frame starts at 96, so asking for 96 again must not rebuild anything.
    EXPECT_EQ(frame->fontRemakes, 0);
    frame->SetAnnotationFontSize(120);
    // The size goes with the scale: 8 * 120 / 96 = 10.
    EXPECT_EQ(frame->Font(FrameFont::kSmallOverlay).pixelSize(), 10);
    EXPECT_EQ(frame->fontRemakes, 6);
    frame->SetAnnotationFontSize(96);
    frame->SetAnnotationFontSize(96);
    // Going back to 96 remakes six more fonts, 6 + 6 = 12, and the repeated call adds none.
    EXPECT_EQ(frame->fontRemakes, 12);
    EXPECT_EQ(heights(), at96);
    EXPECT_EQ(frame->Font(FrameFont::kMagnifier).pixelSize(), 14);
    EXPECT_EQ(frame->Font(FrameFont::kMagnifier).weight(), QFont::DemiBold);
    EXPECT_EQ(frame->Font(FrameFont::kMagnifier).family().toStdString(), platform::ui::SubstituteFontFamily("Arial"));
    // Only the one flag is compared, so other strategy flags may be set as well.
    EXPECT_EQ(frame->Font(FrameFont::kMagnifier).styleStrategy() & QFont::NoAntialias, QFont::NoAntialias);

    settings.AngleFont = 11;
    settings.KONotesFont = 23;
    // Takes the sizes from the settings, which is why they are written just before.
    frame->LoadAnnotationFontSize();
    EXPECT_EQ(frame->angleFont.pixelSize(), 11);
    EXPECT_EQ(frame->koNotesFont.pixelSize(), 23);
    EXPECT_EQ(frame->labelTextFont.pixelSize(), 19);  // TextFont 0 keeps it
}

// Counts the key presses that reach the frame's window after the view let them go.
class KeyCounter : public QObject {
public:
    int escapes = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            ++escapes;
        // False lets the event go on, so counting does not change what the window does with the
        // key.
        return false;
    }
};

TEST_F(ImageFrameTest, EscapeAndTheWheelCancelAMarkDrag)
{
    VQ_REQUIRE_TESTDATA();
    AWindow* window = ShowMrSmall();
    ASSERT_NE(window, nullptr);
    KeyCounter counter;
    frame->GetMainWindow()->installEventFilter(&counter);
    frame->drawingTarget = window->cells.front().get();
    // Puts the frame in the state of a running drag without any mouse input. The check of the
    // grabber matters for later: only a capture that was really taken shows by its absence that
    // the cancel released it.
    const auto startDrag = [this] {
        frame->dragItemActive = true;
        frame->drawingState = 0x0201;
        frame->SetCapture();
        EXPECT_EQ(QWidget::mouseGrabber(), View());
    };

    startDrag();
    QTest::keyClick(View(), Qt::Key_Escape);
    EXPECT_FALSE(frame->dragItemActive);
    // From 0x0201 the cancel takes away 0x0200 and leaves 0x0001.
    EXPECT_EQ(frame->drawingState, 0x0001);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_EQ(counter.escapes, 1);  // and then the default handling

    // Without a drag Escape changes nothing and goes on to the default handling.
    frame->drawingState = 0x0201;
    // dragItemActive is still false from the cancel above, so the state must stay at 0x0201 while
    // the key reaches the window a second time.
    QTest::keyClick(View(), Qt::Key_Escape);
    EXPECT_EQ(frame->drawingState, 0x0201);
    EXPECT_EQ(counter.escapes, 2);

    startDrag();
    const QPoint centre = View()->rect().center();
    // A delta of -120 is one notch of a common wheel towards the user. The event lives on the
    // stack, so it is sent and handled at once; a posted event would have to be on the heap.
    QWheelEvent wheel(centre, View()->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(View(), &wheel);
    EXPECT_FALSE(frame->dragItemActive);
    EXPECT_EQ(frame->drawingState, 0x0001);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    // The counter is a local object and is taken off the window while it still exists.
    frame->GetMainWindow()->removeEventFilter(&counter);
}

TEST_F(ImageFrameTest, CursorFollowsBordersAndDrags)
{
    VQ_REQUIRE_TESTDATA();
    AWindow* window = ShowMrSmall();
    ASSERT_NE(window, nullptr);
    const AViewer& viewer = *window->viewer;
    // The last column inside the viewer: from 0 with a width of 640 it is 639, so the right-hand
    // probes below fall on 638.
    const int right = viewer.outerX + viewer.outerWidth - 1;
    const int bottom = viewer.outerY + viewer.outerHeight - 1;
    struct Case {
        const char* where;
        QPoint point;
        Qt::CursorShape shape;
    };
    // Opposite corners share a cursor: top-left and bottom-right get one diagonal, top-right and
    // bottom-left the other. Corner probes sit one pixel inside the edge, and the title probe
    // three pixels above the viewer's inner area.
    const Case cases[] = {
        {"viewer title", QPoint(viewer.outerX + viewer.outerWidth / 2, viewer.innerY - 3), Qt::SizeAllCursor},
        {"viewer top-left", QPoint(viewer.outerX + 1, viewer.outerY + 1), Qt::SizeFDiagCursor},
        {"viewer top-right", QPoint(right - 1, viewer.outerY + 1), Qt::SizeBDiagCursor},
        {"viewer bottom-left", QPoint(viewer.outerX + 1, bottom - 1), Qt::SizeBDiagCursor},
        {"viewer bottom-right", QPoint(right - 1, bottom - 1), Qt::SizeFDiagCursor},
        {"window top-left", QPoint(window->x + 1, window->y + 1), Qt::SizeFDiagCursor},
        {"window bottom-right", QPoint(window->x + window->width - 1, window->y + window->height - 1),
         Qt::SizeFDiagCursor},
        {"image", QPoint(window->x + window->width / 2, window->y + window->height / 2), Qt::ArrowCursor},
    };
    // The cells are in client points; the view starts below the frame's docked image toolbar.
    const QPoint view = View()->pos();
    for (const Case& c : cases) {
        // Qt wants the point relative to the view, so the view's own position is subtracted: with
        // the view 30 down, client row 100 is row 70 of the view.
        QTest::mouseMove(View(), c.point - view);
        Pump();
        EXPECT_EQ(View()->cursor().shape(), c.shape) << c.where;
    }
    // A running drag shows the cursor resource of its action (the role actions by default: left
    // drag 0, right drag 2, middle drag 1; the left drag set to 3 for the last case).
    struct DragCase {
        Qt::MouseButton button;
        int leftDragAction;
        int resource;
    };
    const QPoint centre = QPoint(window->x + window->width / 2, window->y + window->height / 2) - view;
    // The roles are reached without a frame and so are shared with other tests; the value is kept
    // here and put back at the end.
    const int defaultLeftDrag = AMouse::Roles().leftDrag;
    for (const DragCase d : {DragCase{Qt::LeftButton, defaultLeftDrag, 331}, DragCase{Qt::RightButton, 0, 337},
                             DragCase{Qt::MiddleButton, 0, 333}, DragCase{Qt::LeftButton, 3, 336}}) {
        // Matters only to the cases with the left button; for the right and middle buttons the
        // value plays no part.
        AMouse::Roles().leftDrag = d.leftDragAction;
        QTest::mousePress(View(), d.button, {}, centre);
        const QPointF to(centre + QPoint(40, 40));
        // In a move event Qt names no button as the cause and lists the held one separately, so
        // the drag button goes into the second place.
        QMouseEvent drag(QEvent::MouseMove, to, View()->mapToGlobal(to), Qt::NoButton, d.button, Qt::NoModifier);
        QCoreApplication::sendEvent(View(), &drag);
        // The shape only tells that a custom cursor is set; which one it is shows in
        // cursorResource.
        EXPECT_EQ(View()->cursor().shape(), Qt::BitmapCursor) << d.resource;
        EXPECT_EQ(frame->cursorResource, d.resource);
        QTest::mouseRelease(View(), d.button, {}, centre + QPoint(40, 40));
        // After the release the next move over the image must bring the arrow back, so that each
        // case starts without a drag.
        QTest::mouseMove(View(), centre);
        EXPECT_EQ(View()->cursor().shape(), Qt::ArrowCursor) << d.resource;
    }
    AMouse::Roles().leftDrag = defaultLeftDrag;
}

TEST_F(ImageFrameTest, EditModeMaximisesTheSeriesAndGivesTheLayoutBack)
{
    VQ_REQUIRE_TESTDATA();
    files_ = std::make_unique<FileTree>();
    files_->AddFolder(vqtest::TestDataDir() / "dicomdir" / "77654033");
    APatient* patient = files_->Patients().front();
    frame->ResetImageData();
    AViewer* viewer = frame->RefreshAcivePatient(patient, patient->studies.front().get(), nullptr, false, false);
    ASSERT_NE(viewer, nullptr);
    frame->RenderActivePatient("");
    const int shown = viewer->shownCount;
    // With a single series on show, maximising it would change nothing and the checks below would
    // prove nothing.
    ASSERT_GT(shown, 1);

    frame->SwitchEditModeLayout(true);
    EXPECT_EQ(viewer->shownCount, 1);
    // The frame has to remember the earlier layout itself; the call passes nothing but the switch.
    frame->SwitchEditModeLayout(false);
    EXPECT_EQ(viewer->shownCount, shown);
    // Off without a maximisation of its own changes nothing.
    frame->SwitchEditModeLayout(false);
    EXPECT_EQ(viewer->shownCount, shown);
}

// Posts a mouse event with an explicit time stamp to the view.
void PostMouse(QWidget* view, QEvent::Type type, QPoint point, std::uint64_t time)
{
    // A press has the left button as cause and as held, a release has it as cause only, and a move
    // has neither. The event is made on the heap because postEvent takes it over and deletes it.
    auto* event = new QMouseEvent(type, QPointF(point), view->mapToGlobal(QPointF(point)),
                                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    event->setTimestamp(time);
    // This only queues the event: nothing is delivered until the event loop runs, which gives the
    // purge its chance.
    QCoreApplication::postEvent(view, event);
}

// Counts the input that reaches the view's handlers.
class InputCounter : public QObject {
public:
    int presses = 0;
    int moves = 0;
    int wheels = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        presses += event->type() == QEvent::MouseButtonPress ? 1 : 0;
        moves += event->type() == QEvent::MouseMove ? 1 : 0;
        wheels += event->type() == QEvent::Wheel ? 1 : 0;
        // False passes the event on to the view, so the counter only watches.
        return false;
    }
};

TEST_F(ImageFrameTest, PurgeDropsQueuedClicksAndCommandsButNotMoves)
{
    QWidget* view = View();
    // The newest input the frame has had.
    QMouseEvent seen(QEvent::MouseMove, QPointF(5, 5), view->mapToGlobal(QPointF(5, 5)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    // Sets the mark that the queued input is measured against: everything posted below with times
    // 900 to 960 is older than 1000.
    seen.setTimestamp(1000);
    QCoreApplication::sendEvent(view, &seen);

    // Three presses with times 900, 901 and 902, each one pixel further to the right.
    for (int i = 0; i < 3; ++i)
        PostMouse(view, QEvent::MouseButtonPress, QPoint(20 + i, 20), 900 + i);
    PostMouse(view, QEvent::MouseMove, QPoint(30, 30), 950);
    auto* wheel = new QWheelEvent(QPointF(25, 25), view->mapToGlobal(QPointF(25, 25)), QPoint(), QPoint(0, 120),
                                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    wheel->setTimestamp(960);
    QCoreApplication::postEvent(view, wheel);
    // The command waits in the platform's message queue and not among the Qt events, so the purge
    // has to clear both.
    ASSERT_TRUE(platform::PostMessage(frame->GetWindowHandle(), WM_COMMAND, 36002, 0));

    // The three presses and the command, and the wheel added to them.
    EXPECT_EQ(frame->PurgePendingInput(), 5);
    // One less than the total of five: the presses and the wheel are input events, 3 + 1 = 4,
    // while the command is a posted message.
    EXPECT_EQ(frame->droppedInputEvents, 4);
    // Installed after the purge, so it sees only what survived. The move gets through although its
    // time, 950, is older than 1000.
    InputCounter counter;
    view->installEventFilter(&counter);
    Pump();
    EXPECT_EQ(counter.presses, 0);
    EXPECT_EQ(counter.wheels, 0);
    EXPECT_EQ(counter.moves, 1);
    // 36002 is gone.
    EXPECT_EQ(platform::RemovePostedCommands(frame->GetWindowHandle(), 36000, 36100), 0u);

    // Newer input passes.
    PostMouse(view, QEvent::MouseButtonPress, QPoint(20, 20), 1001);
    // The press has the time 1001, just past the newest input seen, so it is delivered and the
    // count goes from 0 to 1.
    Pump();
    EXPECT_EQ(counter.presses, 1);
    view->removeEventFilter(&counter);
}

// A heap that refuses once more than its limit would be handed out, so that the budget must
// purge.
class LimitedHeap : public CMemoryManager::Heap {
public:
    std::uint8_t* Allocate(std::size_t size) override
    {
        // Buffers are asked for from worker threads too, so the sum and the check against the
        // limit are made under one lock.
        std::lock_guard lock(mutex_);
        // Reaching the limit exactly is allowed. With 100 in use and a limit of 150, a request for
        // 50 is met and one for 51 gets null, the sign of refusal.
        if (used_ + size > limit)
            return nullptr;
        used_ += size;
        // The size is stored in front of the bytes handed out, since Release is given no size.
        // With an 8-byte size_t a request for 100 takes 108 bytes and the caller gets the address
        // 8 further on; only the 100 are counted.
        auto* block = new std::uint8_t[size + sizeof(std::size_t)];
        std::memcpy(block, &size, sizeof(size));
        return block + sizeof(std::size_t);
    }
    void Release(std::uint8_t* buffer) override
    {
        std::lock_guard lock(mutex_);
        // Steps back over the stored size to the start of the block, which is the address delete[]
        // needs. The buffer must therefore come from Allocate of this class.
        std::uint8_t* block = buffer - sizeof(std::size_t);
        std::size_t size = 0;
        std::memcpy(&size, block, sizeof(size));
        used_ -= size;
        delete[] block;
    }
    std::size_t Used()
    {
        std::lock_guard lock(mutex_);
        return used_;
    }

    // Starts at 2 to the power 40 bytes, which is no limit in practice. Tests change it without
    // taking the mutex, hence the atomic.
    std::atomic<std::size_t> limit{std::size_t{1} << 40};

private:
    std::mutex mutex_;
    // Bytes handed out and not yet released, without the stored sizes; guarded by mutex_.
    std::size_t used_ = 0;
};

// Runs a frame under a small memory budget whose heap can be made to refuse, so that a test
// decides when a purge happens.
class FrameMemoryTest : public ImageFrameTest {
protected:
    void SetUp() override
    {
        // The budget (the smallest one) is made before the frame, which registers in Create.
        ASSERT_TRUE(CMemoryManager::Create(80, [] { return std::uint64_t{1}; }));
        auto heap = std::make_unique<LimitedHeap>();
        // The manager takes the heap over, so a plain pointer is kept for setting the limit. It is
        // good until the manager is destroyed.
        heap_ = heap.get();
        // The heap goes in before the frame loads anything: Release expects the size that Allocate
        // stored, so each buffer has to come from the heap that takes it back.
        CMemoryManager::GetInstance()->SetHeap(std::move(heap));
        ImageFrameTest::SetUp();
    }
    void TearDown() override
    {
        // The formats' list holds plain pointers that it owns, so they are deleted by hand and the
        // list is emptied for the next test.
        for (SyncViewerSet* format : StudyFormats())
            delete format;
        StudyFormats().clear();
        ImageFrameTest::TearDown();
        // Comes last, because the frame and the file tree may still hold images whose buffers go
        // back through the manager.
        CMemoryManager::Destroy();
    }
    LimitedHeap* heap_ = nullptr;
};

TEST_F(FrameMemoryTest, LoadingASecondSeriesPurgesTheFirstAndTheViewReloadsIt)
{
    VQ_REQUIRE_TESTDATA();
    files_ = std::make_unique<FileTree>();
    files_->AddFolder(vqtest::TestDataDir() / "dicomdir" / "77654033");
    APatient* patient = files_->Patients().front();
    AStudy* study = patient->studies.front().get();
    ASSERT_GE(study->series.size(), 2u);
    frame->ResetImageData();
    AWindow* first = frame->RefreshAcivePatient(patient, study->series[0].get(), nullptr, false, false);
    ASSERT_NE(first, nullptr);
    frame->RenderActivePatient("");
    Pump();
    // The first series must have its pixels now, or their absence later would say nothing about a
    // purge.
    ASSERT_NE(first->cells.front()->GetImage()->GetPixels(), nullptr);
    AWindow* second = frame->RefreshAcivePatient(patient, study->series[1].get(), nullptr, false, false);
    ASSERT_NE(second, nullptr);
    auto* format = new SyncViewerSet;  // the formats' list owns it
    // The set is itself a list of viewers and keeps the windows separately, so both are filled for
    // the first series.
    format->push_back(first->viewer);
    format->allWindows.push_back(first);
    // Put to false so that finding it true later shows that the purge reached the windows of the
    // study format.
    first->cineNotCached = false;
    StudyFormats().push_back(format);

    // Room for what is out now and the probe's headroom only: the second series needs a purge.
    heap_->limit = heap_->Used() + CMemoryManager::kProbeHeadroom + 4096;
    const platform::UINT cine = RwmCineNotEnoughMemory();
    // Only 4096 bytes remain beyond the headroom, so loading the second series is refused at
    // first. The purge then has to free the first series before the load can succeed.
    frame->RenderActivePatient("");
    Pump();
    EXPECT_EQ(first->cells.front()->GetImage()->GetPixels(), nullptr);  // given back
    EXPECT_NE(second->cells.front()->GetImage()->GetPixels(), nullptr);
    EXPECT_TRUE(first->cineNotCached);  // the study format's windows were reset
    // One clean-up for the whole render, although several images may have been loaded.
    EXPECT_EQ(owner.Count(cine), 1);
    // With room again the view reloads what it shows.
    heap_->limit = std::size_t{1} << 40;
    frame->RenderActivePatient("");
    const QImage picture = Grab();
    // Still one: with the limit lifted, the reload went through without another purge.
    EXPECT_EQ(owner.Count(cine), 1);
    // The first series must have come back and the second must still be there, both in memory and
    // in the picture.
    for (AWindow* window : {first, second}) {
        ASSERT_NE(window->cells.front()->GetImage()->GetPixels(), nullptr);
        EXPECT_GT(vqframe::DistinctLevels(picture, vqframe::ImageRect(*window->cells.front())), 8);
    }
}

TEST_F(FrameMemoryTest, AWorkerAllocatesOverTheBudgetWithoutAPurge)
{
    CMemoryManager* budget = CMemoryManager::GetInstance();
    // Most of the budget handed out on this thread.
    std::uint64_t bigSize = budget->GetBudget() - 16 * 1024 * 1024;
    // Leaves 16 MiB of the budget. The worker's 32 MiB then go 16 MiB over it, while the heap's
    // own limit is far away and does not refuse.
    std::uint8_t* big = CMemoryManager::AllocateBuffer(bigSize);
    ASSERT_NE(big, nullptr);
    const platform::UINT cine = RwmCineNotEnoughMemory();
    // The worker runs while this thread holds the screen lock, as a render would.
    std::atomic<bool> allocated{false};
    {
        // Held until join returns, so a worker that waited for this lock would hang the test
        // instead of finishing.
        ScreenLockGuard lock;
        std::thread worker([&] {
            std::uint64_t size = 32 * 1024 * 1024;
            std::uint8_t* buffer = CMemoryManager::AllocateBuffer(size);
            // The worker only notes whether it got a buffer; the check is made on the test's own
            // thread after the join.
            allocated = buffer != nullptr;
            CMemoryManager::FreeBuffer(buffer, size);
        });
        worker.join();
    }
    EXPECT_TRUE(allocated);
    Pump();
    EXPECT_EQ(owner.Count(cine), 0);  // the frame was not asked to clean up
    CMemoryManager::FreeBuffer(big, bigSize);
}

TEST_F(FrameMemoryTest, ADestroyedFrameIsNoLongerPurged)
{
    // Reports to the same owner as the fixture's frame, so a purge that still reached the
    // destroyed frame could show up as a second message.
    CImageFrame second(&scout, nullptr);
    ASSERT_TRUE(second.Create(&owner));
    // Destroys the frame in the middle of the test; the reset in TearDown then finds nothing to
    // do.
    frame.reset();
    // Over the budget on the GUI thread: the purge reaches the frame left, once.
    std::uint64_t bigSize = CMemoryManager::GetInstance()->GetBudget() - 1024;
    // Leaves 1024 bytes of the budget, so the 4096 asked for next go 3072 over it and call for a
    // purge.
    std::uint8_t* big = CMemoryManager::AllocateBuffer(bigSize);
    std::uint64_t size = 4096;
    std::uint8_t* more = CMemoryManager::AllocateBuffer(size);
    // The shown frame has no images to give back, yet the request is met: the budget asks for a
    // clean-up but does not turn the caller away.
    EXPECT_NE(more, nullptr);
    Pump();
    EXPECT_EQ(owner.Count(RwmCineNotEnoughMemory()), 1);
    CMemoryManager::FreeBuffer(more, size);
    CMemoryManager::FreeBuffer(big, bigSize);
}

}  // namespace
