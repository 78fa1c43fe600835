// The network queue window over the real download machinery: two archive test servers whose
// image answers are slowed (or refused) by fault rules, their managers in NetManager, and a
// test main window that answers the page's four commands by calling NetManager the way the
// main frame does. What the page shows is read from its list; what the commands did is read
// from the servers' request logs.

#include "foundation/ObjID.h"
#include "cache/DownloadTables.h"
#include "net/DownloadThread.h"
#include "net/NetManager.h"
#include "net/NetworkQueuePage.h"
#include "platform/Window.h"
#include "tests/net/SessionFixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTableView>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using platform::LPARAM;
using platform::WPARAM;

namespace {

constexpr int kImageCommand = 897;

// Stand-in for the main frame (not built yet): the four queue commands go to NetManager as the
// main frame sends them on; a finished-images notice goes to the open page.
class QueueCommandWindow : public platform::MessageWindow {
public:
    QueueCommandWindow()
    {
        OnMessage(RWM_DOWNLOAD_MANAGER_POP_ALL_MSG(), [](WPARAM, LPARAM errors) {
            if (errors != 0) {
                NetManager::PopAllErrorItems(false);
            } else {
                NetManager::PopAll(false);
                ResetMonitorCounters();
            }
            return platform::LRESULT(0);
        });
        OnMessage(RWM_DOWNLOAD_MANAGER_POP_ALL_FOR_SERIES_MSG(), [](WPARAM w, LPARAM errors) {
            const auto& key = *reinterpret_cast<const SeriesQueueKey*>(w);
            if (errors != 0) {
                NetManager::PopAllErrorItemsForSeries(key.seriesUID, key.serverNickname, key.facilityKey, false);
            } else {
                int count = 0;
                int monitor = -1;
                NetManager::PopAllForSeries(key.seriesUID, key.serverNickname, key.facilityKey, count, monitor, false);
                if (monitor >= 0)
                    DecreaseMonitorCounter(monitor, count);
            }
            return platform::LRESULT(0);
        });
        OnMessage(RWM_DOWNLOAD_MANAGER_MOVE_SERIES_TO_HEAD_MSG(), [](WPARAM w, LPARAM) {
            const auto& key = *reinterpret_cast<const SeriesQueueKey*>(w);
            NetManager::MoveSeriesToHead(key.seriesUID, key.serverNickname, key.facilityKey);
            return platform::LRESULT(0);
        });
        OnMessage(RWM_DOWNLOAD_MANAGER_LOAD_AGAIN_SERIES_MSG(), [](WPARAM w, LPARAM upload) {
            const auto& key = *reinterpret_cast<const SeriesQueueKey*>(w);
            int count = 0;
            int monitor = -1;
            NetManager::LoadAgainSeries(key.seriesUID, key.serverNickname, key.facilityKey, count, monitor,
                                        upload != 0);
            return platform::LRESULT(0);
        });
        OnMessage(RWM_FINISH_NETWORK_QUEUE_ITEM(), [this](WPARAM count, LPARAM l) {
            auto series = platform::TakePayload<CObjID>(l);
            if (page != nullptr && series != nullptr)
                page->AddFinishedImages(series->GetUID(), series->GetServerNick(), series->GetFacility().GetKey(),
                                        std::abs(static_cast<int>(count)));
            return platform::LRESULT(0);
        });
    }
    ~QueueCommandWindow() override { DestroyHandle(); }
    CNetworkQueueDlg* page = nullptr;
};

struct TwoSeries {
    const vqserver::CatalogueStudy* study = nullptr;
    const vqserver::CatalogueSeries* a = nullptr;
    const vqserver::CatalogueSeries* b = nullptr;
};

// A study with two series of at least `count` images each.
TwoSeries ChooseTwoQueuedSeries(const vqserver::Catalogue& holdings, std::size_t count)
{
    for (const vqserver::CatalogueStudy& s : holdings.Studies()) {
        TwoSeries chosen;
        chosen.study = &s;
        for (const vqserver::CatalogueSeries& series : s.series) {
            if (vqtest::ImagesOf(series).size() < count)
                continue;
            if (chosen.a == nullptr)
                chosen.a = &series;
            else if (chosen.b == nullptr)
                chosen.b = &series;
        }
        if (chosen.b != nullptr)
            return chosen;
    }
    return {};
}

class NetworkQueueServersTest : public vqtest::SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        if (IsSkipped())
            return;
        InitMonitorCounters(4);
        InitStudyDownloadedStates();
        SetLastFailedStudy("");
        // One image thread per server, so that the order of the requests is the queue's.
        gDataFromINI->ThreadsNum = 1;
        StartServer();
        beta_ = std::make_unique<vqserver::ArchiveTestServer>();
        beta_->AddUser(vqserver::Account("demo", "demo"));
        ASSERT_TRUE(beta_->Start());
        ASSERT_TRUE(NetManager::CreateInstance("", images_, dbPath_, "", 1));
        const ServerInfo alpha = Info("Alpha", *server_);
        const ServerInfo beta = Info("Beta", *beta_);
        ASSERT_TRUE(NetManager::Init(&alpha, "demo", "demo"));
        ASSERT_TRUE(NetManager::AddServer(&beta, "demo", "demo"));
    }
    void TearDown() override
    {
        page_.reset();
        if (!IsSkipped()) {
            NetManager::PopAll(false);
            NetManager::FreeInstance();
            platform::DrainPostedMessages();
            NetManager::FreeInstanceCacheProcessThread();
            FreeStudyDownloadedStates();
            FreeMonitorCounters();
        }
        if (beta_ != nullptr)
            beta_->Stop();
        SessionFixture::TearDown();
    }

    static ServerInfo Info(const std::string& nickname, const vqserver::ArchiveTestServer& server)
    {
        ServerInfo info;
        info.type = SERVER_TYPE_HTTP;
        info.nickname = nickname;
        info.host = "127.0.0.1";
        info.port = server.Port();
        info.servicePath = server.ServletPath();
        info.multipleImageDownload = 1;
        return info;
    }

    static void AddFault(vqserver::ArchiveTestServer& server, vqserver::FaultKind kind, int times, int milliseconds = 0,
                         int firstRequest = 1)
    {
        vqserver::FaultRule rule;
        rule.kind = kind;
        rule.command = kImageCommand;
        rule.times = times;
        rule.milliseconds = milliseconds;
        rule.firstRequest = firstRequest;
        rule.status = 500;
        server.AddFault(rule);
    }

    void Push(const std::string& nickname, const vqserver::CatalogueSeries& series, std::size_t count)
    {
        const auto images = vqtest::ImagesOf(series);
        for (std::size_t i = 0; i < count; ++i) {
            auto item = ImageItem(REQUEST_IMAGE_REGULAR, false, *chosen_.study, *images[i]);
            item->ServerNickname = nickname;
            item->SeriesUID = series.seriesUID;
            item->SeriesDescription = series.description;
            item->PatientName = "Queue^Test";
            item->MonitorIndex = 0;
            item->LocalFileName =
                (folder_ / (nickname + "_" + std::to_string(i) + "_" + FileNameOf(images[i]->objectName))).string();
            ASSERT_EQ(NetManager::Push(nickname, std::move(item), 0, false), 0u);
        }
    }

    CNetworkQueueDlg& OpenPage()
    {
        page_ = std::make_unique<CNetworkQueueDlg>(kNetworkQueueDownloadCaption, main_.Handle());
        main_.page = page_.get();
        page_->show();
        page_->OnInitDialog();
        return *page_;
    }

    // Refreshes the page (delivering the GUI thread's messages meanwhile) until `done` holds.
    bool RefreshUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            platform::ProcessPostedMessages();
            QApplication::processEvents();
            page_->RefreshRows();
            if (done())
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // The list position of the series' row, or -1.
    int RowOf(const std::string& nickname, const std::string& seriesUID, int kind = -1) const
    {
        for (int i = 0; i < page_->Model().rowCount(); ++i) {
            const LoadStatusItem* row = page_->Model().Row(i);
            if (row->serverNickname == nickname && row->seriesUID == seriesUID && (kind < 0 || row->kind == kind))
                return i;
        }
        return -1;
    }

    void SelectRow(int row)
    {
        page_->List()->clearSelection();
        page_->List()->selectionModel()->select(page_->Model().index(row, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QPushButton* Button(int id) const { return platform::GetDlgItemAs<QPushButton>(*page_, id); }

    // The series of each image request the server answered, in order.
    std::vector<std::string> SeriesRequested(const vqserver::ArchiveTestServer& server, int status = 0) const
    {
        std::vector<std::string> series;
        for (const vqserver::LogEntry& e : server.RequestLog()) {
            if (e.command != kImageCommand || (status != 0 && e.status != status))
                continue;
            const std::string text = e.options + e.body + e.target;
            series.push_back("?");
            for (const auto* s : {chosen_.a, chosen_.b})
                for (const auto* o : vqtest::ImagesOf(*s))
                    if (text.find(o->sopInstanceUID) != std::string::npos)
                        series.back() = s->seriesUID;
        }
        return series;
    }

    void Choose()
    {
        chosen_ = ChooseTwoQueuedSeries(server_->Holdings(), 3);
        ASSERT_NE(chosen_.study, nullptr) << "the test data holds no study with two series of 3 images";
        folder_ = PatientFolder(chosen_.study->patientID);
        std::filesystem::create_directories(folder_);
    }

    std::unique_ptr<vqserver::ArchiveTestServer> beta_;
    QueueCommandWindow main_;
    std::unique_ptr<CNetworkQueueDlg> page_;
    TwoSeries chosen_;
    std::filesystem::path folder_;
};

TEST_F(NetworkQueueServersTest, MoveOnTopIsRequestedNextAndLoadAgainRetriesTheFailedSeries)
{
    Choose();
    // Alpha answers its first two images slowly (the move on top below must come before it
    // asks for the third, as it would with every answer slow); Beta refuses its first image
    // request.
    AddFault(*server_, vqserver::FaultKind::Delay, 2, 2000);
    AddFault(*beta_, vqserver::FaultKind::Status, 1);
    Push("Alpha", *chosen_.a, 3);
    Push("Alpha", *chosen_.b, 3);
    Push("Beta", *chosen_.a, 1);
    CNetworkQueueDlg& page = OpenPage();

    // Error row first, then Alpha's running series, then its queued one.
    ASSERT_TRUE(RefreshUntil([&] {
        return RowOf("Beta", chosen_.a->seriesUID, LOAD_STATUS_ERROR) == 0 &&
               RowOf("Alpha", chosen_.a->seriesUID, LOAD_STATUS_RUNNING) == 1 &&
               RowOf("Alpha", chosen_.b->seriesUID, LOAD_STATUS_QUEUED) == 2;
    }));
    EXPECT_EQ(page.Model().Row(2)->count, 3);
    EXPECT_EQ(page.Model().Row(0)->count, 1);
    page.UpdateStatistics(true);

    // Move on top: Alpha's next request is one of series b, before the rest of series a.
    SelectRow(2);
    ASSERT_TRUE(Button(IDC_NETWORK_QUEUE_MOVE_ON_TOP)->isVisible());
    Button(IDC_NETWORK_QUEUE_MOVE_ON_TOP)->click();
    EXPECT_EQ(page.SelectedRows(), std::vector<int>{0});

    // Load again: the error row's series goes back to Beta, which now answers it.
    ASSERT_TRUE(RefreshUntil([&] { return RowOf("Beta", chosen_.a->seriesUID, LOAD_STATUS_ERROR) == 0; }));
    SelectRow(0);
    ASSERT_TRUE(Button(IDC_NETWORK_QUEUE_SEND_AGAIN)->isVisible());
    EXPECT_FALSE(page.ErrorText().empty());
    Button(IDC_NETWORK_QUEUE_SEND_AGAIN)->click();
    ASSERT_TRUE(RefreshUntil([&] { return SeriesRequested(*beta_, 200).size() == 1; }));
    EXPECT_EQ(SeriesRequested(*beta_), (std::vector<std::string>{chosen_.a->seriesUID, chosen_.a->seriesUID}))
        << "the refused request, then its retry";
    ASSERT_TRUE(RefreshUntil([&] { return RowOf("Beta", chosen_.a->seriesUID) < 0; }));

    // Alpha serves everything; after the move, series b came before the last of series a.
    ASSERT_TRUE(RefreshUntil([&] { return SeriesRequested(*server_).size() == 6; }, 60s));
    const std::vector<std::string> order = SeriesRequested(*server_);
    EXPECT_EQ(order.front(), chosen_.a->seriesUID);
    EXPECT_EQ(order.back(), chosen_.a->seriesUID) << "series b moved ahead of the queued rest of series a";
    EXPECT_EQ(std::count(order.begin(), order.end(), chosen_.b->seriesUID), 3);
    ASSERT_TRUE(RefreshUntil([&] { return page.Model().rowCount() == 0; }));
}

TEST_F(NetworkQueueServersTest, RemoveSelectedAndRemoveAllEmptyTheQueuesAndErrorLists)
{
    Choose();
    AddFault(*server_, vqserver::FaultKind::Delay, 0, 3000);
    AddFault(*beta_, vqserver::FaultKind::Status, 1);
    Push("Alpha", *chosen_.a, 2);
    Push("Alpha", *chosen_.b, 3);
    Push("Beta", *chosen_.b, 1);
    CNetworkQueueDlg& page = OpenPage();
    ASSERT_TRUE(RefreshUntil([&] {
        return RowOf("Beta", chosen_.b->seriesUID, LOAD_STATUS_ERROR) == 0 &&
               RowOf("Alpha", chosen_.b->seriesUID, LOAD_STATUS_QUEUED) == 2;
    }));

    // The queued series goes from Alpha's queue and from the list; the server never sees it.
    SelectRow(2);
    Button(IDC_NETWORK_QUEUE_REMOVE_SELECTED)->click();
    EXPECT_LT(RowOf("Alpha", chosen_.b->seriesUID), 0);
    EXPECT_EQ(page.Model().rowCount(), 2);

    // Remove All: the running request is forgotten, the error list emptied.
    Button(IDC_NETWORK_QUEUE_REMOVE_ALL)->click();
    ASSERT_TRUE(RefreshUntil([&] { return page.Model().rowCount() == 0; }));
    LoadStatusItemList errors;
    NetManager::GetErrorQueueItemList(errors, false);
    EXPECT_TRUE(errors.empty());
    EXPECT_FALSE(NetManager::HasQueuedItems(false));
    // Wait for the running request to end, then check what Alpha was asked for.
    ASSERT_TRUE(RefreshUntil([&] { return NetManager::GetQueuedCount("Alpha") == 0; }));
    for (const std::string& series : SeriesRequested(*server_))
        EXPECT_NE(series, chosen_.b->seriesUID);
    EXPECT_EQ(SeriesRequested(*beta_).size(), 1u) << "the refused request only; nothing loaded again";
}

}  // namespace
