// The message-box thread of a download thread against the archive test server: a slow answer
// brings up the timeout dialog (offscreen) after one period, "Wait" asks again a period later,
// "Cancel query" ends the request with -7, an answer that arrives first closes the dialog, and
// a request that ends in time shows none.

#include "cache/DownloadCodes.h"
#include "cache/DownloadTables.h"
#include "net/DownloadThread.h"
#include "net/MsgBoxThread.h"
#include "net/NetManager.h"
#include "net/TimeoutMsgDlg.h"
#include "platform/Notice.h"
#include "platform/Window.h"
#include "tests/common/LogCapture.h"
#include "tests/net/SessionFixture.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPixmap>
#include <QPushButton>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <utility>

using namespace std::chrono_literals;

namespace {

// Registered on the first call and kept in the static, so DoneWindow and the item's requester
// record name the same message.
platform::UINT RWM_TEST_MSGBOX_DONE()
{
    static const platform::UINT id = platform::RegisterMessage("VQ_TEST_MSGBOX_DONE");
    return id;
}

// Waits on the GUI thread, delivering Qt events and posted messages, until `done` holds.
bool WaitWithEvents(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s)
{
    // The deadline is on the steady clock, so a change of the system time neither shortens nor
    // stretches a wait.
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        // Both queues need serving on this thread: the dialogs live on Qt events, while the end of
        // a request reaches DoneWindow as a posted message. The condition is looked at only after
        // both have been served.
        QCoreApplication::processEvents();
        platform::ProcessPostedMessages();
        if (done())
            return true;
        std::this_thread::sleep_for(5ms);
    }
    // One last look, so a condition that came true around the deadline still counts. A timeout
    // just returns false, which is why the tests wrap the call in ASSERT_TRUE.
    return done();
}

// Keeps the GUI thread serving for a while (to show that nothing more appears).
void Serve(std::chrono::milliseconds period)
{
    // The condition never holds, so the loop runs for the whole period, and the false it returns
    // is expected.
    WaitWithEvents([] { return false; }, period);
}

class DoneWindow : public platform::MessageWindow {
public:
    DoneWindow()
    {
        OnMessage(RWM_TEST_MSGBOX_DONE(), [this](platform::WPARAM, platform::LPARAM) {
            ++done;
            return platform::LRESULT(0);
        });
    }
    // The message handler captures this and counts into done, so the handle is destroyed here,
    // while the member still exists.
    ~DoneWindow() override { DestroyHandle(); }
    int done = 0;
};

struct ShownDialog {
    // Becomes null by itself when the dialog is deleted, so a test can look at a dialog that may
    // be gone and TearDown deletes only the ones still there.
    QPointer<CTimeoutMsgDlg> dialog;
    std::chrono::steady_clock::time_point at;
    std::string text;
    bool drawn = false;
};

class MsgBoxThreadTest : public vqtest::SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be asked about
        // here before anything more is built.
        if (IsSkipped())
            return;
        InitMonitorCounters(1);
        InitStudyDownloadedStates();
        ASSERT_TRUE(NetManager::CreateInstance("", images_, dbPath_, "", 1));
        // The observer renders a widget and appends to dialogs_ without a lock, so it relies on
        // running on the GUI thread, where the tests read the list.
        SetTimeoutDialogObserver([this](CTimeoutMsgDlg& dialog) {
            ShownDialog shown;
            shown.dialog = &dialog;
            shown.at = std::chrono::steady_clock::now();
            shown.text = dialog.Text()->text().toStdString();
            // grab() paints the widget into a pixmap, so no visible screen is needed.
            const QImage image = dialog.grab().toImage();
            // Some pixel differs from the first: the dialog drew its text and buttons.
            for (int y = 0; y < image.height() && !shown.drawn; ++y)
                for (int x = 0; x < image.width() && !shown.drawn; ++x)
                    shown.drawn = image.pixel(x, y) != image.pixel(0, 0);
            dialogs_.push_back(shown);
        });
    }
    void TearDown() override
    {
        // The observer captures the fixture, so it is replaced by an empty one first. The download
        // thread goes next, ahead of the leftover dialogs, the manager and the tables made in
        // SetUp.
        SetTimeoutDialogObserver({});
        thread_.reset();
        for (ShownDialog& shown : dialogs_)
            if (shown.dialog != nullptr)
                delete shown.dialog.data();
        platform::DrainPostedMessages();
        NetManager::FreeInstanceCacheProcessThread();
        NetManager::FreeInstance();
        FreeStudyDownloadedStates();
        FreeMonitorCounters();
        SessionFixture::TearDown();
    }

    // A command thread of the test server, started, with one slow search queued.
    void StartSlowSearch(int delayMs, int userTimeout)
    {
        // In seconds, and set before the thread exists, so its first period already uses it.
        gDataFromINI->UserTimeout = userTimeout;
        vqserver::ArchiveTestServer& server = StartServer();
        if (delayMs > 0) {
            vqserver::FaultRule rule;
            rule.kind = vqserver::FaultKind::Delay;
            rule.command = -1;
            rule.milliseconds = delayMs;
            rule.times = 1;
            server.AddFault(rule);
        }
        thread_ = std::make_unique<CDownloadThread>(THREAD_TYPE_COMMAND);
        thread_->m_strImageDirectory = images_;
        thread_->m_strTempFolder = temp_;
        thread_->m_strDatabaseFile = dbPath_;
        thread_->m_nServerType = DOWNLOAD_SERVER_HTTP;
        thread_->m_strHost = "127.0.0.1";
        thread_->m_strServerNickname = "Archive";
        thread_->m_nPort = server.Port();
        thread_->m_strServletPath = server.ServletPath();
        thread_->m_strUserName = "demo";
        thread_->m_strPassword = "demo";
        ASSERT_TRUE(thread_->CreateLocks());
        auto item = Prepared(REQUEST_GLOBA, false, [](CDownloadItem& i) {
            i.PatientIDLike = "*";
            i.MaximumResults = "10";
        });
        // Replaces the requester already in the item, so the end of the search raises
        // window_.done.
        item->Requesters.front() = DownloadNotifyRecord(window_.Handle(), RWM_TEST_MSGBOX_DONE());
        ASSERT_EQ(thread_->Push(std::move(item), 0, false), 0);
        // Read before Start, so the time up to the first dialog includes the thread's start-up and
        // cannot come out shorter than the period itself.
        started_ = std::chrono::steady_clock::now();
        ASSERT_TRUE(thread_->Start());
    }

    static double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

    // Notices the download thread raises (a failed request) are answered, not shown.
    platform::ScriptedNoticeAnswerer notices_;
    DoneWindow window_;
    std::unique_ptr<CDownloadThread> thread_;
    std::vector<ShownDialog> dialogs_;
    std::chrono::steady_clock::time_point started_;
};

}  // namespace

TEST(MsgBoxThreadPeriod, UserTimeoutBelowOneCountsAsOneSecond)
{
    CreateDataFromINI();
    const std::pair<int, std::uint32_t> cases[] = {{0, 1000u}, {1, 1000u}, {-5, 1000u}, {2, 2000u}, {30, 30000u}};
    for (const auto& [value, ms] : cases) {
        // PeriodMs is static and reads the setting when called, so the cases need no thread. For
        // example, -5 and 0 both give 1000 ms, while 2 gives 2000.
        gDataFromINI->UserTimeout = value;
        EXPECT_EQ(CMsgBoxThread::PeriodMs(), ms) << value;
    }
    DestroyDataFromINI();
}

TEST_F(MsgBoxThreadTest, WaitAsksAgainAndCancelQueryEndsTheRequestWithMinus7)
{
    vqtest::LogCapture log(dir_);
    // With a 1 s period and a 20 s delay, the questions are due at about 1 s and, after "Wait", 2
    // s, long before the server answers.
    StartSlowSearch(20000, 1);
    ASSERT_TRUE(WaitWithEvents([&] { return dialogs_.size() == 1; }));
    // A lower bound only, a little under the 1 s period to leave room for timer tolerance; a slow
    // machine may be later.
    EXPECT_GE(Seconds(dialogs_[0].at - started_), 0.9);
    EXPECT_EQ(dialogs_[0].text, "The server Archive didn't respond yet.\nWould you like to wait more?");
    EXPECT_TRUE(dialogs_[0].drawn);
    ASSERT_NE(dialogs_[0].dialog, nullptr);
    EXPECT_EQ(dialogs_[0].dialog->windowTitle().toStdString(), "VOST Quil");
    EXPECT_EQ(dialogs_[0].dialog->WaitButton()->text().toStdString(), "Wait");
    EXPECT_EQ(dialogs_[0].dialog->CancelButton()->text().toStdString(), "Cancel query");

    // Taken before the click, so the new period is measured from no later than its start.
    const auto waited = std::chrono::steady_clock::now();
    dialogs_[0].dialog->WaitButton()->click();
    ASSERT_TRUE(WaitWithEvents([&] { return dialogs_.size() == 2; }));
    EXPECT_GE(Seconds(dialogs_[1].at - waited), 0.9);
    // "Wait" must leave the request running, so its end has not been reported yet.
    EXPECT_EQ(window_.done, 0);

    dialogs_[1].dialog->CancelButton()->click();
    ASSERT_TRUE(WaitWithEvents([&] { return window_.done == 1; }));
    EXPECT_LT(Seconds(std::chrono::steady_clock::now() - started_), 18.0) << "ended long before the answer";
    EXPECT_NE(log.Text().find("[-7]"), std::string::npos);
    // Longer than the 1 s period, so a timer still running would have brought up a third dialog by
    // now.
    Serve(1500ms);
    EXPECT_EQ(dialogs_.size(), 2u) << "no question after the request ended";
}

TEST_F(MsgBoxThreadTest, AnAnswerThatArrivesFirstClosesTheDialog)
{
    // The dialog comes up at about 1 s and is left unanswered until the reply at about 3 s. More
    // periods pass meanwhile, yet the final count must still be one.
    StartSlowSearch(3000, 1);
    ASSERT_TRUE(WaitWithEvents([&] { return dialogs_.size() == 1; }));
    ASSERT_TRUE(WaitWithEvents([&] { return window_.done == 1; }));
    // Closing may delete the dialog or only hide it; either is accepted.
    ASSERT_TRUE(WaitWithEvents([&] { return dialogs_[0].dialog == nullptr || !dialogs_[0].dialog->isVisible(); }));
    Serve(1500ms);
    EXPECT_EQ(dialogs_.size(), 1u);
}

TEST_F(MsgBoxThreadTest, ARequestThatEndsInTimeShowsNone)
{
    // No delay rule is added for 0, so the answer is expected well inside the 3 s period.
    StartSlowSearch(0, 3);
    ASSERT_TRUE(WaitWithEvents([&] { return window_.done == 1; }));
    // One whole period after the end: nothing may come up.
    Serve(3500ms);
    EXPECT_TRUE(dialogs_.empty());
}
