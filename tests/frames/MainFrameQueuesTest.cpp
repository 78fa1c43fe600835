// The main frame's queue commands against the real network layer and the archive test server on
// loopback: one image thread is held by a slow answer while further image requests wait in its
// queue, a failed request sits in its error list, and the network queue window's messages
// remove, reorder and load again what is there; the per-monitor counters, the prefetch thread
// and the user-activity log follow.

#include "app/VostViewApp.h"
#include "cache/DicomDir.h"
#include "cache/DownloadTables.h"
#include "config/AppState.h"
#include "foundation/ScreenDepth.h"
#include "foundation/UserActivityLog.h"
#include "frames/MainFrame.h"
#include "net/NetworkQueuePage.h"
#include "net/QueueBookkeeping.h"
#include "net/StudyPrefetch.h"
#include "platform/DialogTemplate.h"
#include "platform/Notice.h"
#include "platform/Window.h"
#include "platform/ui/ModalScript.h"
#include "platform/ui/PropertyPage.h"
#include "platform/ui/PropertySheet.h"
#include "tests/common/TestSupport.h"
#include "tests/net/NetManagerFixture.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QTableView>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

class MainFrameQueues : public vqtest::NetManagerFixture {
protected:
    void TearDown() override
    {
        frame_.reset();
        if (app_ != nullptr)
            app_->GetActivityLog().Close();
        app_.reset();
        gIsOnline = false;
        vqtest::NetManagerFixture::TearDown();
    }

    // The archive with one image thread, the services, the application and its main frame.
    void StartArchiveAndMainFrame()
    {
        server_ = &StartServer();
        gDataFromINI->ThreadsNum = 1;
        gDataFromINI->resize = true;
        gDataFromINI->minsize = {100, 100};
        gDataFromINI->ImageDirectory = images_;
        ServerInfo archive = Record("Archive", *server_, false);
        StartServices(&archive);
        app_ = std::make_unique<CVostViewApp>(std::vector<std::string>{});
        app_->m_bOnline = true;
        gIsOnline = true;
        gDeviceScreenBits = 32;
        const std::filesystem::path activity = dir_ / "activity";
        std::filesystem::create_directories(activity / "backup");
        ASSERT_TRUE(app_->GetActivityLog().Create("activity", activity.string(), (activity / "backup").string()));
        frame_ = std::make_unique<CMainFrame>();
        ASSERT_EQ(frame_->OnCreate(), 0);
        frame_->Place(0, 0, 900, 700, true);

        // The six-image series is the one the window's commands name; a second series of at
        // least three images gives the failed request and other work on the same monitor.
        ASSERT_NE(StudyWithSeries(server_->Holdings(), 6, &series_), nullptr);
        for (const vqserver::CatalogueStudy& study : server_->Holdings().Studies())
            if (study.series.size() > 0 && &study != StudyOf(*series_))
                for (const vqserver::CatalogueSeries& series : study.series)
                    if (series.seriesUID != series_->seriesUID && vqtest::ImagesOf(series).size() >= 3 &&
                        other_ == nullptr)
                        other_ = &series;
        ASSERT_NE(other_, nullptr);
    }

    const vqserver::CatalogueStudy* StudyOf(const vqserver::CatalogueSeries& wanted) const
    {
        for (const vqserver::CatalogueStudy& study : server_->Holdings().Studies())
            for (const vqserver::CatalogueSeries& series : study.series)
                if (&series == &wanted)
                    return &study;
        return nullptr;
    }

    // An image request of the series' i-th image for the monitor.
    std::unique_ptr<CDownloadItem> ImageOf(const vqserver::CatalogueSeries& series, std::size_t i, int monitor)
    {
        auto item = Image("Archive", *StudyOf(series), series, *vqtest::ImagesOf(series)[i]);
        item->MonitorIndex = monitor;
        return item;
    }

    // The other series' first image fails (the server drops the connection) and stays in the
    // error list; then a slow answer holds the image thread on the series' first image while
    // three more of it wait for monitor 1, and two of the other series wait for monitor 1 too.
    void FillQueuesAndErrors()
    {
        AddFault(*server_, vqserver::FaultKind::DropAfterBytes, vqtest::kWebImage, 0);
        ASSERT_EQ(NetManager::Push("Archive", ImageOf(*other_, 0, 0), 0, false), 0u);
        ASSERT_TRUE(vqtest::WaitFor([&] { return FailedCount() == 1 && NetManager::GetQueuedCount("Archive") == 0; }));
        server_->ClearFaults();
        AddFault(*server_, vqserver::FaultKind::Delay, vqtest::kWebImage, 1, 20000);
        const int before = server_->RequestsArrived(vqtest::kWebImage);
        ASSERT_EQ(NetManager::Push("Archive", ImageOf(*series_, 0, 0), 0, false), 0u);
        ASSERT_TRUE(vqtest::WaitFor([&] { return server_->RequestsArrived(vqtest::kWebImage) == before + 1; }));
        for (std::size_t i = 1; i <= 3; ++i)
            ASSERT_EQ(NetManager::Push("Archive", ImageOf(*series_, i, 1), 0, false), 0u);
        for (std::size_t i = 1; i <= 2; ++i)
            ASSERT_EQ(NetManager::Push("Archive", ImageOf(*other_, i, 1), 0, false), 0u);
        ASSERT_TRUE(vqtest::WaitFor([&] { return NetManager::GetQueuedCount("Archive") == 6; }));
        ASSERT_EQ(GetMonitorCounter(1), 5);
    }

    static int FailedCount()
    {
        LoadStatusItemList rows;
        NetManager::GetErrorQueueItemList(rows, false);
        int failed = 0;
        for (const LoadStatusItem& row : rows)
            failed += row.count;
        return failed;
    }

    platform::LRESULT Send(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam)
    {
        return platform::SendMessage(frame_->Messages().Handle(), message, wParam, lParam);
    }
    static platform::WPARAM Key(SeriesQueueKey& key) { return reinterpret_cast<platform::WPARAM>(&key); }

    std::string Activity() const { return vqtest::ReadFile(app_->GetActivityLog().GetLogFileName()); }

    vqserver::ArchiveTestServer* server_ = nullptr;
    const vqserver::CatalogueSeries* series_ = nullptr;
    const vqserver::CatalogueSeries* other_ = nullptr;
    std::unique_ptr<CVostViewApp> app_;
    std::unique_ptr<CMainFrame> frame_;
};

TEST_F(MainFrameQueues, RemovalsKeepCountersPrefetchAndActivityLogInStep)
{
    VQ_REQUIRE_TESTDATA();
    ASSERT_NO_FATAL_FAILURE(StartArchiveAndMainFrame());
    ASSERT_EQ(frame_->StartBatchLoading(nullptr), 1);
    ASSERT_NE(frame_->GetBatchLoading(), nullptr);
    ASSERT_NO_FATAL_FAILURE(FillQueuesAndErrors());
    const int monitor0 = GetMonitorCounter(0);
    const std::string activityBefore = Activity();

    // The failed items only: the waiting ones, the counters, the prefetch and the log stay.
    EXPECT_EQ(Send(RWM_DOWNLOAD_MANAGER_POP_ALL_MSG(), 0, 1), 0);
    EXPECT_EQ(FailedCount(), 0);
    EXPECT_EQ(NetManager::GetQueuedCount("Archive"), 6);
    EXPECT_EQ(GetMonitorCounter(0), monitor0);
    EXPECT_EQ(GetMonitorCounter(1), 5);
    EXPECT_FALSE(frame_->GetBatchLoading()->IsCleared());
    EXPECT_EQ(Activity(), activityBefore);

    // A series command without its record does nothing.
    for (platform::UINT message :
         {RWM_DOWNLOAD_MANAGER_POP_ALL_FOR_SERIES_MSG(), RWM_UPLOAD_MANAGER_POP_ALL_FOR_SERIES_MSG(),
          RWM_DOWNLOAD_MANAGER_LOAD_AGAIN_SERIES_MSG(), RWM_DOWNLOAD_MANAGER_MOVE_SERIES_TO_HEAD_MSG()})
        EXPECT_EQ(Send(message, 0, 0), 0);
    EXPECT_EQ(NetManager::GetQueuedCount("Archive"), 6);
    EXPECT_EQ(GetMonitorCounter(1), 5);
    EXPECT_EQ(Activity(), activityBefore);

    // The series' three waiting images on monitor 1 go: its counter drops by three, the other
    // series' two stay counted.
    SeriesQueueKey key{series_->seriesUID, "", "Archive"};
    EXPECT_EQ(Send(RWM_DOWNLOAD_MANAGER_POP_ALL_FOR_SERIES_MSG(), Key(key), 0), 0);
    EXPECT_EQ(GetMonitorCounter(1), 2);
    EXPECT_EQ(GetMonitorCounter(0), monitor0);
    EXPECT_EQ(NetManager::GetQueuedCount("Archive"), 2);
    EXPECT_NE(Activity().find("Removed all downloading items for series"), std::string::npos) << Activity();
    EXPECT_NE(Activity().find("SeriesUID: " + series_->seriesUID + " Server Nickname: Archive Facility: "),
              std::string::npos)
        << Activity();
    EXPECT_FALSE(frame_->GetBatchLoading()->IsCleared());

    // Monitor 1's queue is emptied and its counter set to 0.
    EXPECT_EQ(Send(RWM_DOWNLOAD_MANAGER_POP_MONITOR_ID_MSG(), 1, 0), 0);
    EXPECT_EQ(GetMonitorCounter(1), 0);
    EXPECT_EQ(NetManager::GetQueuedCount("Archive"), 0);

    // Everything: the prefetch is told to stop, the counters start again and the log says so.
    ASSERT_EQ(NetManager::Push("Archive", ImageOf(*series_, 4, 2), 0, false), 0u);
    ASSERT_TRUE(vqtest::WaitFor([&] { return GetMonitorCounter(2) == 1; }));
    EXPECT_EQ(Activity().find("Removed all downloading items in network queue"), std::string::npos);
    EXPECT_EQ(Send(RWM_DOWNLOAD_MANAGER_POP_ALL_MSG(), 0, 0), 0);
    EXPECT_EQ(NetManager::GetQueuedCount("Archive"), 0);
    EXPECT_EQ(GetMonitorCounter(2), 0);
    EXPECT_TRUE(frame_->GetBatchLoading()->IsCleared());
    EXPECT_NE(Activity().find("Removed all downloading items in network queue"), std::string::npos) << Activity();
}

TEST_F(MainFrameQueues, MoveToHeadServesTheSeriesNextAndLoadAgainRetriesItsFailures)
{
    VQ_REQUIRE_TESTDATA();
    ASSERT_NO_FATAL_FAILURE(StartArchiveAndMainFrame());
    SeriesQueueKey other{other_->seriesUID, "", "Archive"};

    // A slow first answer holds the thread while three images of the series and then two of
    // the other wait; moved to the head, the other series' images are asked for next.
    AddFault(*server_, vqserver::FaultKind::Delay, vqtest::kWebImage, 1, 5000);
    const std::size_t before = server_->RequestLog().size();
    ASSERT_EQ(NetManager::Push("Archive", ImageOf(*series_, 0, 0), 0, false), 0u);
    ASSERT_TRUE(vqtest::WaitFor([&] { return server_->RequestsArrived(vqtest::kWebImage) == 1; }));
    for (std::size_t i = 1; i <= 3; ++i)
        ASSERT_EQ(NetManager::Push("Archive", ImageOf(*series_, i, 0), 0, false), 0u);
    for (std::size_t i = 0; i < 2; ++i)
        ASSERT_EQ(NetManager::Push("Archive", ImageOf(*other_, i, 0), 0, false), 0u);
    ASSERT_TRUE(vqtest::WaitFor([&] { return NetManager::GetQueuedCount("Archive") == 6; }));
    EXPECT_EQ(Send(RWM_DOWNLOAD_MANAGER_MOVE_SERIES_TO_HEAD_MSG(), Key(other), 0), 0);
    // The log takes a request when it has been answered.
    std::vector<vqserver::LogEntry> log;
    ASSERT_TRUE(vqtest::WaitFor(
        [&] {
            log = server_->RequestLog();
            return Requests(*server_, vqtest::kWebImage).size() == 6;
        },
        60s));
    std::vector<std::string> order;
    for (std::size_t i = before; i < log.size(); ++i) {
        if (log[i].command != vqtest::kWebImage)
            continue;
        const std::string request = log[i].target + log[i].options + log[i].body;
        order.push_back(request.find(vqtest::ImagesOf(*other_)[0]->sopInstanceUID) != std::string::npos ||
                                request.find(vqtest::ImagesOf(*other_)[1]->sopInstanceUID) != std::string::npos
                            ? "other"
                            : "series");
    }
    EXPECT_EQ(order, (std::vector<std::string>{"series", "other", "other", "series", "series", "series"}));
    ASSERT_TRUE(vqtest::WaitFor([&] { return NetManager::GetQueuedCount("Archive") == 0; }, 60s));

    // The other series' last image fails while the server drops connections; loaded again once
    // it answers, it arrives and leaves the error list.
    AddFault(*server_, vqserver::FaultKind::DropAfterBytes, vqtest::kWebImage, 0);
    ASSERT_EQ(NetManager::Push("Archive", ImageOf(*other_, 2, 0), 0, false), 0u);
    ASSERT_TRUE(vqtest::WaitFor([&] { return FailedCount() == 1 && NetManager::GetQueuedCount("Archive") == 0; }));
    server_->ClearFaults();
    EXPECT_EQ(Send(RWM_DOWNLOAD_MANAGER_LOAD_AGAIN_SERIES_MSG(), Key(other), 0), 0);
    EXPECT_EQ(FailedCount(), 0);
    const std::filesystem::path file =
        PatientFolder(StudyOf(*other_)->patientID) / FileNameOf(vqtest::ImagesOf(*other_)[2]->objectName);
    EXPECT_TRUE(vqtest::WaitFor([&] { return std::filesystem::exists(file); }, 60s)) << file;
}

TEST_F(MainFrameQueues, UploadRemovalsAreLoggedWithTheirSeries)
{
    VQ_REQUIRE_TESTDATA();
    ASSERT_NO_FATAL_FAILURE(StartArchiveAndMainFrame());
    EXPECT_EQ(Send(RWM_UPLOAD_MANAGER_POP_ALL_MSG(), 0, 1), 0);
    EXPECT_NE(Activity().find("Removed all uploading items in network queue"), std::string::npos) << Activity();
    // The disc export's cancel names the series alone.
    SeriesQueueKey fromDisc{"1.2.3.4", "", ""};
    EXPECT_EQ(Send(RWM_UPLOAD_MANAGER_POP_ALL_FOR_SERIES_MSG(), Key(fromDisc), 0), 0);
    EXPECT_NE(Activity().find("Removed all uploading items for series"), std::string::npos) << Activity();
    EXPECT_NE(Activity().find("SeriesUID: 1.2.3.4 Server Nickname:  Facility: "), std::string::npos) << Activity();
}

TEST_F(MainFrameQueues, TheNetworkQueueSheetListsTheQueueAndItsRemoveAllEmptiesIt)
{
    VQ_REQUIRE_TESTDATA();
    ASSERT_NO_FATAL_FAILURE(StartArchiveAndMainFrame());
    ASSERT_NO_FATAL_FAILURE(FillQueuesAndErrors());
    platform::ui::ScriptedDialogAnswerer answers;
    int listed = 0;
    QImage shot;
    answers.Answer(CBaseFrame::kNetworkQueueSheetId, [&](platform::ui::Dialog& dialog) {
        auto& sheet = static_cast<platform::ui::PropertySheet&>(dialog);
        ASSERT_EQ(sheet.PageCount(), 1);
        auto* queue = sheet.Page(0)->findChild<CNetworkQueueDlg*>();
        ASSERT_NE(queue, nullptr);
        queue->RefreshRows();
        listed = queue->Model().rowCount();
        sheet.resize(sheet.sizeHint());
        sheet.show();
        QApplication::processEvents();
        shot = sheet.grab().toImage();
        // The page's "Remove All" goes to the main frame as two messages.
        auto* removeAll = qobject_cast<QAbstractButton*>(platform::GetDlgItem(*queue, IDC_NETWORK_QUEUE_REMOVE_ALL));
        ASSERT_NE(removeAll, nullptr);
        removeAll->click();
        dialog.PressButton(platform::IDCANCEL);
    });
    EXPECT_EQ(Send(RWM_SHOW_NETWORK_QUEUE_DLG(), 0, 0), 0);
    EXPECT_EQ(answers.Shown(), std::vector<int>{CBaseFrame::kNetworkQueueSheetId});
    // One row of failed images and one per waiting series.
    EXPECT_EQ(listed, 3);
    EXPECT_EQ(NetManager::GetQueuedCount("Archive"), 0);
    EXPECT_EQ(FailedCount(), 0);
    EXPECT_EQ(GetMonitorCounter(1), 0);
    ASSERT_FALSE(shot.isNull());
    shot.save(QString::fromStdString((dir_ / "network-queue.png").string()));
    if (const char* keep = std::getenv("VQ_SCREENSHOT_DIR"))
        shot.save(QString(keep) + "/network-queue.png");
}

}  // namespace
