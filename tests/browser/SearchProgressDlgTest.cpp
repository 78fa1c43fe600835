// The search progress window on the offscreen platform: a search sent to two archive test
// servers (the second one slowed by a Delay fault) steps it once per answer until done, Cancel
// asks the frame once and closes it, and the no-window flag makes none.

#include "browser/SearchProgressDlg.h"

#include "config/AppState.h"
#include "cache/DownloadCodes.h"
#include "cache/DownloadItem.h"
#include "config/GlobaQueryParameters.h"
#include "frames/BaseFrame.h"
#include "tests/net/NetManagerFixture.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace {

// The frame's side: counts the cancel requests and steps the dialog on each answer.
class ProgressFrame : public platform::MessageWindow {
public:
    // The frame keeps only a reference, so the dialog must be declared first and outlive it, as in
    // the tests below. Both handlers write to members of this object.
    explicit ProgressFrame(CSearchProgressDlg& dialog) : dialog_(dialog)
    {
        OnMessage(CSearchProgressDlg::CancelMessage(), [this](platform::WPARAM w, platform::LPARAM l) {
            ++cancels;
            cancelArguments = w == 0 && l == 0;
            return platform::LRESULT(0);
        });
        // Every answer is one step. With a maximum of 2 the first answer leaves done false, and
        // the second sets it and closes the window.
        OnMessage(platform::RegisterMessage("RWM_LOAD_PATIENT_LIST_MULT_MSG"),
                  [this](platform::WPARAM, platform::LPARAM) {
                      ++answers;
                      bool done = false;
                      dialog_.StepAndCheckDone(done);
                      if (done) {
                          // The reply is read while the dialog is still up, before the window is
                          // destroyed.
                          finalReply = dialog_.GetCallerValue();
                          dialog_.DestroyWindowIfAlive();
                      }
                      return platform::LRESULT(0);
                  });
    }
    // The handle goes first, while the counters and the dialog reference that the handlers use
    // still exist.
    ~ProgressFrame() override { DestroyHandle(); }

    int cancels = 0;
    bool cancelArguments = false;
    int answers = 0;
    int finalReply = 0;

private:
    CSearchProgressDlg& dialog_;
};

// Returns -1 when the dialog has no progress bar, and then leaves the maximum untouched.
int ProgressBarValue(const CSearchProgressDlg& dialog, int* maximum)
{
    const auto* bar = qobject_cast<QProgressBar*>(dialog.Item(CBasicProgressDlg::IDC_PROGRESS));
    if (bar == nullptr)
        return -1;
    *maximum = bar->maximum();
    return bar->value();
}

// The arguments of ShowProgress are the frame, the number of steps, the caller's value and the
// no-window flag. No step is made here, so the window can only have closed through the button.
TEST(SearchProgressDlg, CancelAsksTheFrameOnceAndCloses)
{
    CSearchProgressDlg dialog;
    ProgressFrame frame(dialog);
    dialog.ShowProgress(&frame, 3, 77, false);
    ASSERT_TRUE(dialog.WindowExists());
    EXPECT_TRUE(dialog.isVisible()) << "shown at once";
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Searching patients...");
    auto* cancel = qobject_cast<QPushButton*>(dialog.Item(CBasicProgressDlg::IDC_CANCEL_BUTTON));
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), "Cancel");
    QTest::mouseClick(cancel, Qt::LeftButton);
    // Delivers whatever the click has posted before the count is read, so a second request would
    // show up as 2.
    platform::ProcessPostedMessages();
    EXPECT_EQ(frame.cancels, 1);
    EXPECT_TRUE(frame.cancelArguments);
    EXPECT_TRUE(dialog.IsCancelled());
    EXPECT_FALSE(dialog.WindowExists());
}

// Without a window the dialog still keeps its maximum, position and caller value, so the code that
// steps it needs no separate path.
TEST(SearchProgressDlg, NoWindowFlagOnlyCounts)
{
    CSearchProgressDlg dialog;
    ProgressFrame frame(dialog);
    dialog.ShowProgress(&frame, 2, 5, true);
    EXPECT_FALSE(dialog.WindowExists());
    EXPECT_EQ(dialog.GetMax(), 2);
    EXPECT_EQ(dialog.GetPos(), 0);
    EXPECT_EQ(dialog.GetCallerValue(), 5);
    // Starts as true to prove that the call writes the flag even when it is not done: step 1 of 2
    // must turn it to false, step 2 of 2 back to true.
    bool done = true;
    dialog.StepAndCheckDone(done);
    EXPECT_FALSE(done);
    dialog.StepAndCheckDone(done);
    EXPECT_TRUE(done);
    EXPECT_FALSE(dialog.WindowExists());
}

class SearchProgressDlgServerTest : public vqtest::NetManagerFixture {
protected:
    void TearDown() override
    {
        // The online flag is a global that would leak into later tests, so it is cleared before
        // the fixture shuts its services down.
        gIsOnline = false;
        NetManagerFixture::TearDown();
    }
};

TEST_F(SearchProgressDlgServerTest, TwoServersStepItToDone)
{
    gIsOnline = true;
    vqserver::ArchiveTestServer& plain = StartServer();
    vqserver::ArchiveTestServer& slow = StartSecureServer();
    const ServerInfo archive = Record("Archive", plain, false);
    const ServerInfo secure = Record("Secure", slow, true);
    StartServices(&archive);
    ASSERT_TRUE(NetManager::AddServer(&secure, "demo", "demo"));
    // Holds back the secure server's study list, so that the plain server answers first and the
    // state after one of two answers can be observed.
    AddFault(slow, vqserver::FaultKind::Delay, vqtest::kWebStudyList, 1, 1500);

    CSearchProgressDlg dialog;
    ProgressFrame frame(dialog);
    // This is a different message from the one that carries each answer. The dialog only stores
    // its number and gives it back after the last step.
    const int reply = static_cast<int>(platform::RegisterMessage("RWM_LOAD_PATIENT_LIST_MSG"));
    dialog.ShowProgress(&frame, 2, reply, false);
    int maximum = 0;
    EXPECT_EQ(ProgressBarValue(dialog, &maximum), 0);
    EXPECT_EQ(maximum, 2);
    CDownloadItem request(REQUEST_GLOBA);
    request.SetQueryParameters(GlobaQueryParameters("Search", "PatientNameLike=*\r\nMaximumResults=100\r\n"));
    request.MonitorIndex = 1;
    // The request's own list of receivers is replaced by the frame alone, under the message its
    // second handler listens to. Without that entry no answer would step the dialog.
    request.Requesters.clear();
    request.Requesters.emplace_back(frame.Handle(), platform::RegisterMessage("RWM_LOAD_PATIENT_LIST_MULT_MSG"), 1, 0);
    // The returned count must equal the maximum given to ShowProgress. With fewer requests than
    // steps the dialog would never reach done.
    ASSERT_EQ(CBaseFrame::PushStudyListRequests({archive, secure}, request), 2);

    ASSERT_TRUE(vqtest::WaitFor([&] { return frame.answers == 1; }));
    EXPECT_EQ(ProgressBarValue(dialog, &maximum), 1) << "one of two answered";
    EXPECT_TRUE(dialog.WindowExists());
    ASSERT_TRUE(vqtest::WaitFor([&] { return frame.answers == 2; }));
    EXPECT_EQ(frame.finalReply, reply) << "the reply kept for after the last answer";
    EXPECT_FALSE(dialog.WindowExists());
    // Closing after the last answer must not count as a cancel.
    EXPECT_EQ(frame.cancels, 0);
}

}  // namespace
