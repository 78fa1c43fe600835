/*
 * Drives a real dock bar in windows that are shown, and compares what the bar reports with where
 * Qt has put it. Most tests build a DockFrame, move the bar with ApplyPosition, DockOn or
 * FloatInFullScreen, and then read CurrentPosition next to the widget's own state. Events are
 * processed between a move and the geometry checks, because layout and window changes may settle
 * only in the event loop. The last test uses a plain widget with a dock host in place of a main
 * window.
 */
#include "platform/ui/DockableBar.h"

#include "platform/ui/CommandToolBar.h"

#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTest>

using namespace platform;

namespace {

// A shown main window with one bar on it. The bar is a child of the frame, so the raw pointers are
// good only while the fixture lives.
class DockFrame {
public:
    DockFrame()
    {
        frame.setCentralWidget(new QWidget);
        bar = new DockableBar("Tools for Screen # 1", &frame);
        toolbar = new CommandToolBar("Tools for Screen # 1");
        toolbar->SetButtons({{36124, -1, "Report", false}, {0, -1, "", false}, {36108, -1, "Magnify", false}});
        bar->SetBarWidget(toolbar);
        frame.setGeometry(100, 100, 700, 500);
        frame.show();
        // An ASSERT cannot be used in a constructor, so a window that never appears is recorded as
        // a failure and the test still runs on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&frame));
    }
    QMainWindow frame;
    DockableBar* bar;
    CommandToolBar* toolbar;
};

TEST(DockableBarTest, DocksOnEverySideOfItsRecordAndCannotBeClosed)
{
    DockFrame f;
    EXPECT_FALSE(f.bar->features() & QDockWidget::DockWidgetClosable);
    EXPECT_EQ(f.bar->DockedSide(), kDockBarTop);
    // The bar starts at the top, so the top comes last: that way each step is a real change of
    // side.
    const std::vector<std::pair<int, Qt::Orientation>> sides = {{kDockBarLeft, Qt::Vertical},
                                                                {kDockBarRight, Qt::Vertical},
                                                                {kDockBarBottom, Qt::Horizontal},
                                                                {kDockBarTop, Qt::Horizontal}};
    for (const auto& [side, orientation] : sides) {
        SCOPED_TRACE(DockBarWord(side));
        // The bar is docked, so the empty point does not place it. The full-screen point 7,8 is
        // only carried along and must come back unchanged.
        f.bar->ApplyPosition({false, side, {}, {7, 8}});
        QApplication::processEvents();
        EXPECT_EQ(f.bar->DockedSide(), side);
        EXPECT_EQ(f.toolbar->orientation(), orientation);
        // the grip stands across the bar's direction: at its left end on a horizontal bar
        EXPECT_EQ(f.bar->features().testFlag(QDockWidget::DockWidgetVerticalTitleBar), orientation == Qt::Horizontal);
        const DockBarPosition now = f.bar->CurrentPosition();
        EXPECT_FALSE(now.floating);
        EXPECT_EQ(now.side, side);
        // For a docked bar the reported point is measured from the widget on screen, not repeated
        // from the record applied above.
        EXPECT_EQ(now.coords, f.bar->mapToGlobal(QPoint(0, 0)));
        EXPECT_EQ(now.fullscreenCoords, QPoint(7, 8));
    }
}

TEST(DockableBarTest, AFloatingBarOpensAtItsStoredPointPulledInsideItsParent)
{
    DockFrame f;
    const QRect parent = f.frame.frameGeometry();

    // A point inside the frame: the bar floats exactly there.
    f.bar->ApplyPosition({true, kDockBarLeft, parent.topLeft() + QPoint(40, 30), {}});
    QApplication::processEvents();
    ASSERT_TRUE(f.bar->isFloating());
    EXPECT_EQ(f.bar->frameGeometry().topLeft(), parent.topLeft() + QPoint(40, 30));
    DockBarPosition now = f.bar->CurrentPosition();
    EXPECT_TRUE(now.floating);
    EXPECT_EQ(now.side, kDockBarLeft);  // the side it docks on again
    EXPECT_EQ(now.coords, parent.topLeft() + QPoint(40, 30));

    // A point stored on a larger desktop: pulled back inside the smaller frame.
    f.bar->ApplyPosition({true, kDockBarTop, QPoint(3000, 2000), {}});
    QApplication::processEvents();
    const QRect placed = f.bar->frameGeometry();
    EXPECT_TRUE(parent.contains(placed)) << placed.x() << "," << placed.y() << " " << placed.width() << "x"
                                         << placed.height();
    // Touching the right and bottom edges shows that the bar moved no further than it had to;
    // being inside the parent alone would not prove that.
    EXPECT_EQ(placed.right(), parent.right());
    EXPECT_EQ(placed.bottom(), parent.bottom());

    // What the bar reports is what the profile stores and gives back.
    vqtest::TempDir dir;
    const std::string path = (dir / "Favorites.ini").string();
    now = f.bar->CurrentPosition();
    ASSERT_TRUE(WriteDockBarPosition(path, 1, now));
    DockFrame again;
    // The first frame's rectangle is given as the parent, so both bars are held to the same bounds
    // even if the second frame was placed elsewhere. Without that the two positions could differ.
    again.bar->ApplyPosition(*ReadDockBarPosition(path, 1), parent);
    QApplication::processEvents();
    EXPECT_EQ(again.bar->CurrentPosition(), now);
}

TEST(DockableBarTest, OnlyAChangeOfSideOrOfFloatingIsReported)
{
    DockFrame f;
    // The count goes 1 for top to left, stays 1 for left to left, becomes 2 when the bar floats
    // though its side is still left, and 3 when it docks there again.
    QSignalSpy changed(f.bar, &DockableBar::PlacementChanged);
    f.bar->DockOn(kDockBarLeft);
    QApplication::processEvents();
    EXPECT_EQ(changed.size(), 1);
    f.bar->DockOn(kDockBarLeft);  // along the same side
    QApplication::processEvents();
    EXPECT_EQ(changed.size(), 1);
    f.bar->ApplyPosition({true, kDockBarLeft, f.frame.pos() + QPoint(10, 10), {}});
    QApplication::processEvents();
    EXPECT_EQ(changed.size(), 2);
    f.bar->DockOn(kDockBarLeft);
    QApplication::processEvents();
    EXPECT_EQ(changed.size(), 3);
}

TEST(DockableBarTest, InFullScreenTheBarFloatsAsOneRowAtItsFullScreenPoint)
{
    DockFrame f;
    const QRect owner(50, 40, 600, 400);
    struct FullScreenCase {
        QPoint stored;
        QPoint expected;
    };
    // left of and above the owner: onto its edges; right of and below its corner: stays
    const std::vector<FullScreenCase> cases = {{{0, 0}, {50, 40}}, {{120, 10}, {120, 40}}, {{300, 200}, {300, 200}}};
    for (const FullScreenCase& c : cases) {
        // The round before left the bar floating in one row, so it is docked on the left again to
        // start each case upright.
        f.bar->DockOn(kDockBarLeft);
        f.bar->ApplyPosition({false, kDockBarLeft, {}, c.stored});
        // Each coordinate is raised to the owner's edge on its own: with the owner at 50,40, the
        // stored point 120,10 keeps its 120 and gets 40 for the 10.
        f.bar->FloatInFullScreen(owner);
        QApplication::processEvents();
        EXPECT_TRUE(f.bar->isFloating());
        EXPECT_EQ(f.bar->frameGeometry().topLeft(), c.expected);
        EXPECT_EQ(f.bar->frameGeometry().width(), owner.width());
        // The bar stood upright on the left side, so this shows that full screen turns it and does
        // not just move it.
        EXPECT_EQ(f.toolbar->orientation(), Qt::Horizontal);
    }
    // Leaving full screen notes where the user left the floating bar.
    f.bar->move(222, 111);
    // The point is taken only while the bar floats. Once it is docked, the call below returns
    // false and the earlier point is kept, so docking cannot overwrite it.
    ASSERT_TRUE(f.bar->NoteFullscreenPosition());
    EXPECT_EQ(f.bar->CurrentPosition().fullscreenCoords, QPoint(222, 111));
    f.bar->DockOn(kDockBarTop);
    EXPECT_FALSE(f.bar->NoteFullscreenPosition());
    EXPECT_EQ(f.bar->CurrentPosition().fullscreenCoords, QPoint(222, 111));
}

TEST(DockableBarTest, AWindowThatIsNoFrameDocksItsBarOnAChildHost)
{
    QWidget window;
    window.resize(500, 300);
    QMainWindow* host = DockableBar::CreateDockHost(&window, new QWidget);
    // The window has no layout, so the host does not follow its size and has to be given it here.
    host->resize(window.size());
    auto* bar = new DockableBar("Edit Markups", host);
    bar->SetBarWidget(new CommandToolBar("Edit Markups"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // A QMainWindow is normally a window of its own; the host must be embedded as a child for the
    // bar to dock inside the plain window.
    EXPECT_FALSE(host->isWindow());
    EXPECT_EQ(host->parentWidget(), &window);
    bar->DockOn(kDockBarRight);
    EXPECT_EQ(bar->DockedSide(), kDockBarRight);
    EXPECT_TRUE(window.isAncestorOf(bar));

    // A right click on the host's dock area opens no menu of bars.
    EXPECT_EQ(host->contextMenuPolicy(), Qt::PreventContextMenu);
    // QMainWindow by default offers a menu of its dock widgets on a right click. sendEvent
    // delivers the event before it returns, so a menu that opened would already be the active
    // popup in the check below.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), host->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(host, &event);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

}  // namespace
