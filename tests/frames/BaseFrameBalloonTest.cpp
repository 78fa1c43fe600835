/*
 * Checks how CBaseFrame shows a notice: as a balloon near the window when balloon tips are
 * enabled, otherwise as a message box whose answer is returned. The fixture puts its own settings
 * and clock in place of the global ones, so a test can switch the mode and move time forward by
 * hand. A scripted answerer records the message boxes, which shows which of the two ways was
 * taken.
 */
#include "config/DataFromINI.h"
#include "frames/BaseFrame.h"
#include "platform/Notice.h"
#include "platform/ui/BalloonNotice.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

class FrameBalloons : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous_ = gDataFromINI;
        gDataFromINI = &settings_;
        // The clock reads now_ through this, so TearDown must remove it before the fixture is
        // destroyed.
        platform::SetBalloonClock([this] { return now_; });
        window_.setGeometry(200, 150, 400, 300);
        window_.show();
        window_.activateWindow();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        if (platform::BalloonNotice* notice = platform::CurrentBalloon())
            notice->close();
        // Runs the events left by the close while the test clock and settings are still in place.
        QTest::qWait(0);
        platform::SetBalloonClock({});
        gDataFromINI = previous_;
    }
    // Waits in real time for several timer periods, because the balloon notices a changed now_
    // only when its timer fires.
    static void Ticks() { QTest::qWait(4 * platform::BalloonNotice::kTimerMs); }

    // GoogleTest builds a new fixture for each test, so a changed setting does not reach the next
    // one.
    CDataFromINI settings_;
    CDataFromINI* previous_ = nullptr;
    std::int64_t now_ = 5000;
    QWidget window_;
};

TEST_F(FrameBalloons, WithNoticesOnOneBalloonShowsNearTheWindowForThreeSeconds)
{
    platform::ScriptedNoticeAnswerer boxes;
    EXPECT_TRUE(CBaseFrame::IsBalloonTipsEnabled()) << "notices are on by default";
    // IDOK comes back at once, without waiting for the balloon to go.
    EXPECT_EQ(CBaseFrame::BalloonMessageBox(platform::MB_ICONWARNING, "Warning", "Look here.", &window_),
              platform::IDOK);
    // QPointer turns null when the notice is deleted, which makes the later checks for its end
    // possible.
    QPointer<platform::BalloonNotice> notice = platform::CurrentBalloon();
    ASSERT_TRUE(notice);
    EXPECT_TRUE(boxes.Requests().empty());
    EXPECT_EQ(notice->Title(), "Warning");
    EXPECT_EQ(notice->Text(), "Look here.");
    EXPECT_EQ(notice->Icon(), platform::BalloonIcon::Warning);
    Ticks();
    ASSERT_TRUE(notice && notice->isVisible());
    const QPoint centre = window_.frameGeometry().center();
    EXPECT_LT((notice->frameGeometry().center() - centre).manhattanLength(), 400) << "near the window";
    // At 2990 ms the balloon must still exist; the next 10 ms reach the limit of 3000.
    now_ += 2990;
    Ticks();
    ASSERT_TRUE(notice);
    now_ += 10;
    Ticks();
    EXPECT_FALSE(notice) << "gone after 3000 ms";
}

TEST_F(FrameBalloons, TheFlagsChooseTheIcon)
{
    const struct {
        unsigned flags;
        platform::BalloonIcon icon;
    } cases[] = {{platform::MB_ICONINFORMATION, platform::BalloonIcon::Information},
                 {platform::MB_ICONWARNING, platform::BalloonIcon::Warning},
                 {platform::MB_ICONERROR, platform::BalloonIcon::Error},
                 {platform::MB_OK, platform::BalloonIcon::None}};
    for (const auto& c : cases) {
        // The previous balloon has not timed out, since now_ stands still, so the new one must
        // take its place as the current balloon.
        CBaseFrame::BalloonMessageBox(c.flags, "Title", "Text", &window_);
        ASSERT_NE(platform::CurrentBalloon(), nullptr);
        EXPECT_EQ(platform::CurrentBalloon()->Icon(), c.icon) << c.flags;
    }
}

TEST_F(FrameBalloons, WithNoticesOffTheBoxIsShownAndItsAnswerReturned)
{
    settings_.EnableBalloonTips = false;
    // IDNO differs from the IDOK a balloon returns, so the result must come from the box.
    platform::ScriptedNoticeAnswerer boxes({platform::IDNO});
    EXPECT_EQ(
        CBaseFrame::BalloonMessageBox(platform::MB_YESNO | platform::MB_ICONWARNING, "Question", "Go on?", &window_),
        platform::IDNO);
    ASSERT_EQ(boxes.Requests().size(), 1u);
    EXPECT_EQ(boxes.Requests()[0].caption, "Question");
    EXPECT_EQ(boxes.Requests()[0].text, "Go on?");
    EXPECT_EQ(boxes.Requests()[0].style, platform::MB_YESNO | platform::MB_ICONWARNING);
    EXPECT_EQ(platform::CurrentBalloon(), nullptr);

    // The string ids of the warning for a study without image series.
    EXPECT_EQ(CBaseFrame::BalloonMessageBoxRes(platform::MB_ICONWARNING, 61216, 171, nullptr), platform::IDOK);
    ASSERT_EQ(boxes.Requests().size(), 2u);
    EXPECT_EQ(boxes.Requests()[1].caption, "Warning");
    EXPECT_EQ(boxes.Requests()[1].text, "The study has no image series to display.");
}

TEST_F(FrameBalloons, ANoticeWithoutTextIsNotShown)
{
    platform::ScriptedNoticeAnswerer boxes;
    // Empty text gives 0 in both modes, which callers can tell from a button's answer, and neither
    // a balloon nor a box appears.
    for (const bool on : {true, false}) {
        settings_.EnableBalloonTips = on;
        EXPECT_EQ(CBaseFrame::BalloonMessageBox(platform::MB_ICONWARNING, "Warning", "", &window_), 0);
        // An id without a text gives an empty text.
        EXPECT_EQ(CBaseFrame::BalloonMessageBoxRes(platform::MB_ICONWARNING, 61216, 4711, &window_), 0);
    }
    EXPECT_EQ(platform::CurrentBalloon(), nullptr);
    EXPECT_TRUE(boxes.Requests().empty());
}

}  // namespace
