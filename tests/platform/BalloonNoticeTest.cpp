/*
 * Checks how long a balloon notice lives, what ends it early, how it is laid out and when a
 * message box takes its place. The fixture gives each test an active window with a focused edit
 * and replaces the balloon clock by `now`. A notice's timer still runs in real time, so a test
 * moves `now` and then calls Ticks() to let the notice see the change. CurrentBalloon() is the one
 * notice shared by the tests' steps, and TearDown closes what is left of it.
 */
#include "platform/ui/BalloonNotice.h"

#include "platform/Notice.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <cstdint>
#include <thread>

using namespace platform;

namespace {

// A window with two edits, active, the focus in the first; and a clock moved by hand.
class BalloonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetBalloonClock([this] { return now; });
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(&first);
        layout->addWidget(&second);
        window.resize(300, 120);
        window.show();
        window.activateWindow();
        // The rest relies on an active window: without one the edit has no keyboard focus to lose,
        // and a message without a window has nothing to fall back on.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        first.setFocus();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        if (BalloonNotice* notice = CurrentBalloon())
            notice->close();
        // Runs the pending deletion of the closed notice while the test clock is still installed.
        // The clock lambda captures the fixture, so it has to be removed before the fixture dies.
        QTest::qWait(0);
        SetBalloonClock({});
    }
    // Lets the notice's timer run a few times.
    static void Ticks() { QTest::qWait(4 * BalloonNotice::kTimerMs); }

    // In milliseconds; it stands still unless a test adds to it.
    std::int64_t now = 1000;
    QWidget window;
    QLineEdit first;
    QLineEdit second;
};

}  // namespace

TEST_F(BalloonTest, DisappearsAfterThreeSecondsOfVisibleTime)
{
    ShowBalloonOverWindow("Warning", "The study has no image series.", &window, BalloonIcon::Warning);
    // A QPointer turns null when its object is deleted, so the checks below can tell a closed
    // notice from a living one.
    QPointer<BalloonNotice> notice = CurrentBalloon();
    ASSERT_TRUE(notice);
    // Lets the timer run at the old time before the clock moves. The same is done after hiding and
    // showing, so that each jump of `now` falls wholly into visible or hidden time.
    Ticks();
    ASSERT_TRUE(notice && notice->isVisible());
    now += 2900;
    Ticks();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->VisibleMs(), 2900);

    // Hidden time does not count.
    notice->hide();
    now += 5000;
    Ticks();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->VisibleMs(), 2900);
    notice->show();
    Ticks();
    ASSERT_TRUE(notice) << "shown again, it goes on counting";

    // 2900 ms before hiding plus these 100 make the 3000 that end the notice, although the clock
    // has moved 8000 in all.
    now += 100;
    Ticks();
    EXPECT_FALSE(notice);
    EXPECT_EQ(CurrentBalloon(), nullptr);
}

TEST_F(BalloonTest, ClosesAtOnceWhenTheFocusMoves)
{
    ShowBalloonOverWindow("Warning", "Text", &window, BalloonIcon::Warning);
    QPointer<BalloonNotice> notice = CurrentBalloon();
    Ticks();
    ASSERT_TRUE(notice && notice->isVisible()) << "showing the notice takes no focus";
    EXPECT_TRUE(first.hasFocus());
    second.setFocus();
    EXPECT_TRUE(!notice || !notice->isVisible()) << "closed before the next tick";
    QTest::qWait(0);
    EXPECT_FALSE(notice);
}

TEST_F(BalloonTest, TheNextNoticeReplacesTheFirst)
{
    ShowBalloonAt("First", "one", QPoint(100, 100), BalloonIcon::Information);
    // Hides the fixture's line edit of the same name inside this test.
    QPointer<BalloonNotice> first = CurrentBalloon();
    ShowBalloonAt("Second", "two", QPoint(100, 100), BalloonIcon::Error);
    QTest::qWait(0);
    EXPECT_FALSE(first);
    ASSERT_NE(CurrentBalloon(), nullptr);
    EXPECT_EQ(CurrentBalloon()->Title(), "Second");
    EXPECT_EQ(CurrentBalloon()->Icon(), BalloonIcon::Error);

    // A worker's notice shows on the GUI thread and replaces it too; the worker does not wait.
    std::thread worker([] { ShowBalloonAt("From a worker", "three", std::nullopt, BalloonIcon::None); });
    // The GUI thread is blocked in join() here, so a worker that waited for its notice to be shown
    // would hang the test. The notice appears only once qWait runs the event loop.
    worker.join();
    QTest::qWait(20);
    ASSERT_NE(CurrentBalloon(), nullptr);
    EXPECT_EQ(CurrentBalloon()->Title(), "From a worker");
}

TEST_F(BalloonTest, ALongTextWrapsAtTheNoticesWidth)
{
    const std::string text = "The study that was sent to the frames has no image series, so nothing can be shown "
                             "on the monitors; its reports can still be read in the report view.";
    ShowBalloonAt("No image series", text, QPoint(200, 200), BalloonIcon::Warning);
    BalloonNotice* notice = CurrentBalloon();
    ASSERT_NE(notice, nullptr);
    QTest::qWait(0);
    const auto* body = notice->findChild<QLabel*>("text");
    const auto* title = notice->findChild<QLabel*>("title");
    ASSERT_TRUE(body && title && notice->findChild<QLabel*>("icon"));
    EXPECT_EQ(body->width(), BalloonNotice::kMaxTextWidth);
    EXPECT_GE(body->height(), 3 * body->fontMetrics().lineSpacing());
    EXPECT_TRUE(title->font().bold());
    // The notice belongs 4 pixels below the given point: either it covers (200, 205) or its top
    // edge is at 204.
    EXPECT_TRUE(notice->geometry().contains(QPoint(200, 200 + 4 + 1)) || notice->geometry().top() == 204);
    const QImage pixels = notice->grab().toImage();
    EXPECT_FALSE(pixels.isNull());
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(notice);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), "No image series");
    EXPECT_EQ(accessible->text(QAccessible::Description).toStdString(), text);
}

TEST_F(BalloonTest, AMessageBoxStandsInWhenBalloonTipsAreOffOrNoWindowIsThere)
{
    struct Case {
        unsigned flags;
        bool enabled;
        QWidget* window;
        // True where a message box is expected; `icon` is then not compared.
        bool box;
        BalloonIcon icon;
    };
    const Case cases[] = {
        {MB_ICONINFORMATION, true, &window, false, BalloonIcon::Information},
        {MB_ICONWARNING, true, &window, false, BalloonIcon::Warning},
        {MB_ICONERROR | MB_OK, true, &window, false, BalloonIcon::Error},
        {MB_ICONQUESTION, true, &window, false, BalloonIcon::None},
        {MB_OK, true, nullptr, false, BalloonIcon::None},  // the active window stands in
        {MB_ICONWARNING, false, &window, true, BalloonIcon::None},
    };
    for (const Case& c : cases) {
        // Made anew for each row, so the request count is 0 or 1 for that row alone.
        ScriptedNoticeAnswerer answerer;
        BalloonMessageBox(c.flags, "Caption", "Some text", c.window, c.enabled);
        QTest::qWait(0);
        ASSERT_EQ(answerer.Requests().size(), c.box ? 1u : 0u) << c.flags;
        if (c.box) {
            EXPECT_EQ(answerer.Requests()[0].text, "Some text");
            EXPECT_EQ(answerer.Requests()[0].style, c.flags);
            continue;
        }
        ASSERT_NE(CurrentBalloon(), nullptr) << c.flags;
        EXPECT_EQ(CurrentBalloon()->Icon(), c.icon) << c.flags;
        EXPECT_EQ(CurrentBalloon()->Text(), "Some text");
    }

    // No window anywhere: the box.
    window.hide();
    QApplication::setActiveWindow(nullptr);
    QTest::qWait(0);
    ScriptedNoticeAnswerer answerer;
    BalloonMessageBox(MB_ICONWARNING, "Caption", "No window", nullptr, true);
    ASSERT_EQ(answerer.Requests().size(), 1u);
    EXPECT_EQ(answerer.Requests()[0].text, "No window");
}
