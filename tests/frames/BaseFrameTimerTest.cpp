// The frame's one-second timer over the download layer's per-monitor counters, the queued
// notices with an injected clock, and the status texts of the image under the mouse.

#include "app/SplashDlg.h"
#include "app/VostStatusBar.h"
#include "cache/DownloadTables.h"
#include "display/AImagearea.h"
#include "display/AMouse.h"
#include "display/AViewer.h"
#include "display/AWindow.h"
#include "display/Allscreens.h"
#include "frames/FrameMessages.h"
#include "imaging/AImage.h"
#include "net/DownloadThread.h"
#include "platform/Notice.h"
#include "tests/common/LogCapture.h"
#include "tests/frames/FrameTestSupport.h"
#include "tests/frames/FrameImagesSupport.h"

#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using vqbaseframe::FrameEnvironment;
using vqbaseframe::PumpFrames;

// Ties the download layer's counters to a scope: they are freed even when an ASSERT leaves the
// test early. Copying is ruled out because a second destructor would free them again.
class FrameTimerCounters {
public:
    explicit FrameTimerCounters(int monitors) { InitMonitorCounters(monitors); }
    ~FrameTimerCounters() { FreeMonitorCounters(); }
    FrameTimerCounters(const FrameTimerCounters&) = delete;
    FrameTimerCounters& operator=(const FrameTimerCounters&) = delete;
};

// Calls the timer handler directly, so a test decides when a second has passed and need not wait
// for it.
void Tick(CBaseFrame& frame)
{
    frame.OnTimer(CBaseFrame::kFrameTimerId);
}

// Sends a notice the way another thread would, with the text owned by the message. The queue is
// worked off at once, so the notice has reached the frame on return, but it takes a Tick to show
// it.
void PostNotice(CBaseFrame& frame, platform::UINT message, platform::WPARAM wParam, const std::string& text)
{
    platform::PostMessage(frame.GetWindowHandle(), message, wParam, std::make_unique<std::string>(text));
    platform::ProcessPostedMessages();
}

}  // namespace

TEST(BaseFrameTimer, TheProgressFollowsThePendingCountAsTheStatusBarDrawsIt)
{
    FrameEnvironment env;
    FrameTimerCounters counters(1);
    CBaseFrame* frame = env.Make(0, 800, 600);
    ASSERT_NE(frame, nullptr);
    CVostStatusBar& bar = *frame->GetStatusBar();
    ASSERT_EQ(bar.m_nMaximum, 1);
    // The rows build on each other and must run in this order. The first sets the maximum to 10 -
    // 1 = 9, which stays until the count reaches 0 and the maximum goes back to 1. The percentage
    // is the pending count over the maximum, cut to a whole number: 1000 / 9 gives 111 and 500 / 9
    // gives 55. With one pending there is nothing to go and it is 0, not 11.
    const struct {
        int pending;
        const char* text;
        int maximum;
        int toGo;
        int percent;
    } ticks[] = {
        // The maximum lags one behind the count, so the first percent is above 100.
        {10, "DownLoading...", 9, 9, 111},
        {5, "DownLoading...", 9, 4, 55},
        {1, "DownLoading...", 9, 0, 0},
        {0, "", 1, 0, 0},
    };
    for (const auto& t : ticks) {
        SCOPED_TRACE(t.pending);
        SetMonitorCounter(0, t.pending);
        Tick(*frame);
        EXPECT_EQ(bar.m_strStatusText, t.text);
        EXPECT_EQ(bar.m_nMaximum, t.maximum);
        EXPECT_EQ(bar.m_nToGo, t.toGo);
        EXPECT_EQ(bar.m_nProgressPercent, t.percent);
    }
}

TEST(BaseFrameTimer, TheLastOfFivePendingDownloadsWithTwoFailedQueuesOneNotice)
{
    FrameEnvironment env;
    FrameTimerCounters counters(1);
    CBaseFrame* frame = env.Make(0, 800, 600);
    ASSERT_NE(frame, nullptr);
    // The frame must first see downloads pending, because the notice belongs to the change from
    // some to none.
    SetMonitorCounter(0, 5);
    Tick(*frame);
    // The failures are counted before the pending count drops to 0, so that the tick which sees
    // the end also finds the number for its text.
    AddMonitorFailedCounter(0, 2);
    SetMonitorCounter(0, 0);
    Tick(*frame);
    platform::ProcessPostedMessages();
    Tick(*frame);  // nothing is pending any more: no second notice
    platform::ProcessPostedMessages();
    EXPECT_EQ(frame->GetStatusBar()->m_strStatusText, "");
    EXPECT_EQ(frame->GetStatusBar()->m_nFailed, 2);
    // The pending messages are keyed by their text, so the single entry is taken apart into the
    // text and its data.
    ASSERT_EQ(frame->GetPendingMessages().size(), 1u);
    const auto& [text, data] = *frame->GetPendingMessages().begin();
    EXPECT_EQ(text, "Failed to download 2 object(s).");
    EXPECT_EQ(data.kind, 3);
}

TEST(BaseFrameTimer, NoticesRepeatOnlyAfterTheirIntervalAndOneBoxIsShownAtATime)
{
    FrameEnvironment env;
    CBaseFrame* frame = env.Make(0, 800, 600);
    ASSERT_NE(frame, nullptr);
    std::uint32_t now = 1000000;
    // The frame reads the time from this variable, so the test moves through the repeat intervals
    // without waiting.
    frame->SetTickClock([&now] { return now; });
    platform::ScriptedNoticeAnswerer answerer;

    // Three failures of the same server text within two minutes: one "Network error" box.
    for (int i = 0; i < 3; ++i) {
        // The notices come at 1000000, 1020000 and 1040000, and each tick runs 20000 later. The
        // box shows and closes at 1020000, so the two repeats fall well inside its interval.
        PostNotice(*frame, RWM_NETWORK_QUEUE_ERROR_MSG(), 10000, "Server A is not reachable.");
        now += 20000;
        Tick(*frame);
        PumpFrames();
    }
    ASSERT_EQ(answerer.Requests().size(), 1u);
    EXPECT_EQ(answerer.Requests()[0].caption, "Network error");
    EXPECT_EQ(answerer.Requests()[0].text, "Server A is not reachable.");
    // 120 seconds after the box closed the next failure shows it again.
    now += 121000;
    // The clock now stands at 1060000 + 121000 = 1181000, which is 161000 after the first box
    // closed, so the same text may be shown again.
    PostNotice(*frame, RWM_NETWORK_QUEUE_ERROR_MSG(), 10000, "Server A is not reachable.");
    Tick(*frame);
    PumpFrames();
    EXPECT_EQ(answerer.Requests().size(), 2u);

    // Two different errors in the same second: one after the other.
    PostNotice(*frame, RWM_CRITICAL_QUEUE_ERROR_MSG(), 10000, "First error");
    PostNotice(*frame, RWM_CRITICAL_QUEUE_ERROR_MSG(), 10000, "Second error");
    Tick(*frame);
    Tick(*frame);  // the first box is still open: its answer waits in the event loop
    // Two boxes came before, so 3 means that only one of the two new errors has been shown despite
    // two ticks.
    EXPECT_EQ(answerer.Requests().size(), 3u);
    // Pumping delivers the answer and closes the open box. Only then may the next tick show the
    // other error.
    PumpFrames();
    Tick(*frame);
    PumpFrames();
    ASSERT_EQ(answerer.Requests().size(), 4u);
    EXPECT_EQ(answerer.Requests()[2].caption, "Error");
    // The texts need only differ: which of the two errors comes first is left open.
    EXPECT_NE(answerer.Requests()[2].text, answerer.Requests()[3].text);
    EXPECT_FALSE(frame->IsMessageBoxShowing());
}

TEST(BaseFrameTimer, AnErrorIntervalOfZeroShowsATextOnce)
{
    FrameEnvironment env;
    env.settings.ShowGeneralErrorTimeout = 0;
    CBaseFrame* frame = env.Make(0, 800, 600);
    ASSERT_NE(frame, nullptr);
    std::uint32_t now = 5000;
    frame->SetTickClock([&now] { return now; });
    platform::ScriptedNoticeAnswerer answerer;
    for (int i = 0; i < 3; ++i) {
        frame->QueueMessage("Disk full", 2);
        Tick(*frame);
        PumpFrames();
        // Each round moves the clock on by 10000000, far beyond the 120000 of the test above, so
        // it is the zero interval that holds the text back and not a wait still running.
        now += 10000000;
    }
    EXPECT_EQ(answerer.Requests().size(), 1u);
}

TEST(BaseFrameTimer, AShortNoticeIsDroppedWhileImagesAreShownAndShownForTwoSecondsOtherwise)
{
    FrameEnvironment env;
    CBaseFrame* frame = env.Make(0, 800, 600);
    ASSERT_NE(frame, nullptr);
    platform::ScriptedNoticeAnswerer answerer;
    frame->SetViewMode(4);
    PostNotice(*frame, RWM_INFORMATION_QUEUE_MESSAGE_MSG(), 0, "Study pushed");
    Tick(*frame);
    EXPECT_EQ(frame->GetSplashDlg(), nullptr);
    // The dropped notice stays in the list with state 2, the same state a closed box leaves
    // behind, so it will not come up later when the images are gone.
    EXPECT_EQ(frame->GetPendingMessages().at("Study pushed").state, 2);

    frame->SetViewMode(1);
    // A new text is needed here, because the first one already counts as dealt with.
    PostNotice(*frame, RWM_INFORMATION_QUEUE_MESSAGE_MSG(), 0, "Another study pushed");
    Tick(*frame);
    ASSERT_NE(frame->GetSplashDlg(), nullptr);
    EXPECT_TRUE(frame->GetSplashDlg()->isVisible());
    EXPECT_EQ(frame->GetSplashDlg()->windowTitle().toStdString(), "Information");
    EXPECT_EQ(frame->GetSplashDlg()->m_nDisplayTime, 2000u);
    EXPECT_EQ(frame->GetSplashDlg()->TextControl()->text().toStdString(), "Another study pushed");
    // The short notice uses the splash window alone, so no message box may have been asked for.
    EXPECT_TRUE(answerer.Requests().empty());
}

TEST(BaseFrameTimer, ANoticeClosedOnOneFrameClosesOnTheOthers)
{
    FrameEnvironment env;
    CBaseFrame* first = env.Make(0, 600, 400);
    CBaseFrame* second = env.Make(1, 600, 400);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Real boxes, frame-modal and not waited for.
    for (CBaseFrame* frame : {first, second}) {
        // Both frames queue the same text, and it is by this text that the closing on one frame
        // finds the notice on the other.
        frame->QueueMessage("Server B failed", 3);
        Tick(*frame);
    }
    PumpFrames();
    ASSERT_EQ(first->findChildren<QMessageBox*>().size(), 1);
    ASSERT_EQ(second->findChildren<QMessageBox*>().size(), 1);
    // Only the first frame's box is closed by hand. The second must follow by itself.
    first->findChildren<QMessageBox*>().front()->accept();
    PumpFrames();
    PumpFrames();
    // findChildren also counts hidden boxes, so an empty result means the boxes are deleted and
    // not just closed.
    EXPECT_TRUE(first->findChildren<QMessageBox*>().isEmpty());
    EXPECT_TRUE(second->findChildren<QMessageBox*>().isEmpty());
    for (CBaseFrame* frame : {first, second}) {
        EXPECT_EQ(frame->GetPendingMessages().at("Server B failed").state, 2);
        EXPECT_FALSE(frame->IsMessageBoxShowing());
    }
}

TEST(BaseFrameTimer, APendingReloadOfTheListsRunsAtTheNextTick)
{
    vqtest::TempDir dir;
    vqtest::LogCapture log(dir);
    FrameTimerCounters counters(2);
    FrameEnvironment env;
    CBaseFrame* frame = env.Make(0);
    ASSERT_NE(frame, nullptr);
    const std::string reload = "Enter into CBaseFrame::OnReloadLists(WPARAM wParam, LPARAM lParam)";
    Tick(*frame);
    // The log only grows, so the absence has to be checked before the reload is asked for. It also
    // shows that a plain tick does not reload the lists.
    EXPECT_FALSE(log.Has(reload));
    frame->SetReloadListsPending();
    Tick(*frame);
    EXPECT_TRUE(log.Has(reload));
    // The mark is cleared by the run, so one request leads to one reload and not to one at every
    // tick.
    EXPECT_FALSE(frame->IsReloadListsPending());
}

TEST(BaseFrameTimer, ThePixelRecordGivesTheWindowLevelAndValueTexts)
{
    FrameEnvironment env;
    CBaseFrame* frame = env.Make(0, 800, 600);
    ASSERT_NE(frame, nullptr);
    // The last flag chooses the label, "HU" or "PixVal". When the other two flags are false the
    // numbers are left out and the bare labels remain, even where the record holds a value such as
    // the 3 in the last row.
    const struct {
        PixelValueRecord record;
        const char* width;
        const char* level;
        const char* pixel;
    } cases[] = {
        {{400, 40, true, -1000, true, true}, "W: 400", "L: 40", "HU: -1000"},
        {{255, 127, true, 17, true, false}, "W: 255", "L: 127", "PixVal: 17"},
        {{0, 0, false, 0, false, true}, "W:", "L:", "HU:"},
        {{0, 0, false, 3, false, false}, "W:", "L:", "PixVal:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pixel);
        // Each case sends a fresh copy on the heap, because the frame takes the record over and
        // the table must stay as it is.
        auto record = std::make_unique<PixelValueRecord>(c.record);
        // The record is the frame's from the send on.
        platform::SendMessage(frame->GetWindowHandle(), RWM_STATUS_APPEND_PIXVAL(), 0,
                              reinterpret_cast<platform::LPARAM>(record.release()));
        EXPECT_EQ(frame->GetStatusBar()->m_strWidthText, c.width);
        EXPECT_EQ(frame->GetStatusBar()->m_strLevelText, c.level);
        EXPECT_EQ(frame->GetStatusBar()->m_strPixelText, c.pixel);
        EXPECT_TRUE(frame->GetStatusBar()->m_bPixelInfoShown);
    }
}

TEST_F(BaseFrameImages, TheUltrasoundMeasuresReachTheStatusBarAsTheMouseToolSendsThem)
{
    VQ_REQUIRE_TESTDATA();
    FrameEnvironment env;
    CBaseFrame* frame = env.Make(0, 800, 600);
    ASSERT_NE(frame, nullptr);
    AImage* image = Show(*frame, vqtest::TestDataDir() / "OBXXXX1A.dcm");
    ASSERT_NE(image, nullptr);
    AWindow* window = frame->GetImageFrame()->GetSelectedWindow();
    const AImagearea* cell = window->GetActiveImagearea();
    // A little beside the click that selected the window.
    const QPoint at(cell->imageX + cell->imageWidth / 2 + 3, cell->imageY + cell->imageHeight / 2 + 2);
    QPoint imagePoint;
    ASSERT_TRUE(cell->ViewPoint2ImagePoint(at, imagePoint));
    // The expected values are worked out from the image itself, so the status bar is compared with
    // what the region really measures and not with fixed numbers.
    const Json::Value measures = image->GetUSRegionSequence()
                                     .GetRegionAtPoint(imagePoint.x(), imagePoint.y())
                                     .MeasurePoint(imagePoint.x(), imagePoint.y());
    // Without a region under the point there would be no numbers, and the comparison of the texts
    // would prove nothing.
    ASSERT_TRUE(measures["x"].isNumeric());
    // Sent as the mouse tool sends it: the value stays the sender's.
    EXPECT_EQ(platform::SendMessage(frame->GetWindowHandle(), RWM_STATUS_APPEND_USPIXMEASURES(), 0,
                                    reinterpret_cast<platform::LPARAM>(&measures)),
              0);
    const CVostStatusBar& bar = *frame->GetStatusBar();
    EXPECT_EQ(bar.m_strXText, StrFormat("X: %.2f%s", measures["x"].asDouble(), measures["xu"].asString().c_str()));
    EXPECT_EQ(bar.m_strYText, StrFormat("Y: %.2f%s", measures["y"].asDouble(), measures["yu"].asString().c_str()));
    EXPECT_TRUE(bar.m_bPixelInfoShown);
    // A value that is no object gives the bare labels and the answer 1.
    Json::Value none;
    // A default Json::Value is null, not an object. The bare "X: " checked afterwards also shows
    // that the text of the earlier measure has been replaced.
    EXPECT_EQ(platform::SendMessage(frame->GetWindowHandle(), RWM_STATUS_APPEND_USPIXMEASURES(), 0,
                                    reinterpret_cast<platform::LPARAM>(&none)),
              1);
    EXPECT_EQ(bar.m_strXText, "X: ");
}

TEST_F(BaseFrameImages, TheWindowLevelOfTheShownCellFollowsAWindowLevelChange)
{
    VQ_REQUIRE_TESTDATA();
    FrameEnvironment env;
    CBaseFrame* frame = env.Make(0, 800, 600);
    ASSERT_NE(frame, nullptr);
    AImage* image = Show(*frame, vqtest::TestDataDir() / "MR_small.dcm");
    ASSERT_NE(image, nullptr);
    FormatParams preset;
    // The status bar shows width and centre, not the two limits: 700 - 100 = 600 and (100 + 700) /
    // 2 = 400.
    preset.levelLow = 100;
    preset.levelHigh = 700;
    ASSERT_TRUE(frame->GetImageFrame()->GetTree()->ImageTool(104, &preset));
    // The message carries no values, so the frame has to read the window from the cell it shows.
    // The texts are therefore right only if the preset has reached that cell.
    EXPECT_EQ(platform::SendMessage(frame->GetWindowHandle(), RWM_UPDATE_STATUSBAR_WINDOWSLEVEL(), 0, 0), 0);
    EXPECT_EQ(frame->GetStatusBar()->m_strWidthText, "W: 600");
    EXPECT_EQ(frame->GetStatusBar()->m_strLevelText, "L: 400");
}
