/*
 * Puts a working NetManager on top of SessionFixture and lets a test fill requests, see them end
 * and read back what reached the server. A test starts an archive, describes it with Record and
 * hands that to StartServices before it pushes anything. Items from Image and Report name window_
 * and done_ as their requester, so each end arrives as a notice whose wParam is the item's tag.
 * Requests and ErrorChains then show the server's side and the download thread's side of the same
 * traffic. Much of the state is process-wide, so TearDown has to clear it for the next test.
 */
#pragma once
// What the tests of the network services share: the archive test server (and a second one on
// TLS when asked), the network services made as the start-up and the login make them, a
// window that keeps every message it receives, and items as the frames fill them.

#include "net/DownloadManager.h"
#include "cache/DownloadTables.h"
#include "net/DownloadThread.h"
#include "net/NetManager.h"
#include "net/ServerSessions.h"
#include "platform/Window.h"
#include "tests/common/MessageWait.h"
#include "tests/net/SessionFixture.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vqtest {

using namespace std::chrono_literals;

// The archive's web command numbers the tests look for in its request log.
inline constexpr int kWebStudyList = 262;
inline constexpr int kWebSeriesList = 640;
inline constexpr int kWebReport = 1540;
inline constexpr int kWebImage = 897;
inline constexpr int kWebLogout = 4;

// A requester window: keeps (message, wParam, lParam) of everything it is told.
class RecordingWindow : public platform::MessageWindow {
public:
    struct Notice {
        platform::UINT message;
        platform::WPARAM wParam;
        platform::LPARAM lParam;
    };
    // The notice is stored before the optional callback runs, so Count called from inside the
    // callback already includes the current message. The callback is copied into the handler and
    // may be left empty.
    void Listen(platform::UINT message, std::function<void(platform::WPARAM, platform::LPARAM)> also = {})
    {
        OnMessage(message,
                  [this, message, also](platform::WPARAM wParam, platform::LPARAM lParam) -> platform::LRESULT {
                      notices.push_back(Notice{message, wParam, lParam});
                      if (also)
                          also(wParam, lParam);
                      return 0;
                  });
    }
    // Counts only what Listen was set up for; a message without a handler here leaves no notice
    // and gives 0.
    std::size_t Count(platform::UINT message) const
    {
        std::size_t n = 0;
        for (const Notice& notice : notices)
            n += notice.message == message ? 1 : 0;
        return n;
    }
    std::vector<Notice> notices;
};

class NetManagerFixture : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        // Written after the base SetUp, which provides gDataFromINI, and before StartServices
        // creates the manager.
        gDataFromINI->ThreadsNum = 3;
        InitMonitorCounters(4);
        InitStudyDownloadedStates();
        spool_ = (dir_ / "spool").string();
        // Registered before Listen, which takes the number by value; Image and Report later put
        // the same number into their items.
        done_ = platform::RegisterMessage("RWM_TEST_REQUEST_DONE");
        window_.Listen(done_);
    }
    void TearDown() override
    {
        // The manager and the cache process thread go first, while the tables, the counters and
        // the secure server are still there.
        NetManager::FreeInstance();
        NetManager::FreeInstanceCacheProcessThread();
        // This hook and the source of servers below are process-wide; left in place, they would
        // reach into the next test.
        NetManager::SetCacheProcessThreadSetup(nullptr);
        ClearServerSessions();
        SetAllServersSource({});
        platform::DrainPostedMessages();
        FreeStudyDownloadedStates();
        FreeMonitorCounters();
        // Null unless the test called StartSecureServer.
        if (secure_ != nullptr)
            secure_->Stop();
        SessionFixture::TearDown();
    }

    // A second archive on TLS; the client trusts its test authority.
    vqserver::ArchiveTestServer& StartSecureServer()
    {
        vqserver::ServerOptions options;
        options.tls = true;
        secure_ = std::make_unique<vqserver::ArchiveTestServer>(options);
        secure_->AddUser(vqserver::Account("demo", "demo"));
        std::string error;
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void. A failed
        // start is therefore reported, but the function still goes on to return the server.
        EXPECT_TRUE(secure_->Start(&error)) << error;
        gDataFromINI->TrustedCertificatesFile = secure_->CaFile().string();
        return *secure_;
    }

    // Port and path are read from the server at this moment, so make the record once the server
    // has been started.
    static ServerInfo Record(const std::string& nickname, const vqserver::ArchiveTestServer& server, bool tls,
                             int type = SERVER_TYPE_HTTP)
    {
        ServerInfo record;
        record.type = type;
        record.nickname = nickname;
        record.host = "127.0.0.1";
        record.port = server.Port();
        record.servicePath = server.ServletPath();
        record.useHttps = tls;
        // One image to a request unless the test raises it in the returned record, so request
        // counts stay predictable.
        record.multipleImageDownload = 1;
        record.userName = "demo";
        record.password = "demo";
        return record;
    }

    // The start-up's and the login's calls.
    void StartServices(const ServerInfo* first)
    {
        // Init works on the instance made here, so the order is fixed; if creation fails, the
        // ASSERT returns before Init is reached.
        ASSERT_TRUE(NetManager::CreateInstance(spool_, images_, dbPath_, "", 1));
        ASSERT_TRUE(NetManager::Init(first, "demo", "demo"));
    }

    // The archive's log entries of one web command.
    static std::vector<vqserver::LogEntry> Requests(const vqserver::ArchiveTestServer& server, int command)
    {
        // Returns copies in log order, so the result stays as it was even if more requests arrive.
        std::vector<vqserver::LogEntry> found;
        for (const vqserver::LogEntry& entry : server.RequestLog())
            if (entry.command == command)
                found.push_back(entry);
        return found;
    }

    static void AddFault(vqserver::ArchiveTestServer& server, vqserver::FaultKind kind, int command, int times = 0,
                         int milliseconds = 0, int status = 500)
    {
        vqserver::FaultRule rule;
        rule.kind = kind;
        rule.command = command;
        rule.times = times;
        rule.milliseconds = milliseconds;
        rule.status = status;
        server.AddFault(rule);
    }

    // An image request of a catalogue object as the image frame makes it, told to the window.
    std::unique_ptr<CDownloadItem> Image(const std::string& nickname, const vqserver::CatalogueStudy& study,
                                         const vqserver::CatalogueSeries& series,
                                         const vqserver::CatalogueObject& object, platform::WPARAM tag = 0,
                                         int code = REQUEST_IMAGE_REGULAR)
    {
        auto item = std::make_unique<CDownloadItem>(code);
        item->ServerNickname = nickname;
        item->PatientID = study.patientID;
        item->StudyUID = study.studyUID;
        item->SeriesUID = series.seriesUID;
        item->SeriesDescription = series.description;
        item->ImageSopUID = object.sopInstanceUID;
        item->ImageFilename = object.objectName;
        // Only the thumbnail code asks for a jpg; any other code passed in gets dcm.
        item->ImageType = code == REQUEST_IMAGE_THUMBNAIL ? "jpg" : "dcm";
        item->ImageQuality = "High";
        // Overwrites the requester a new item already has. The tag tells several images apart when
        // their ends arrive in a different order than they were pushed.
        item->Requesters.front() = DownloadNotifyRecord(window_.Handle(), done_, tag);
        return item;
    }

    std::unique_ptr<CDownloadItem> Report(const std::string& nickname, const vqserver::CatalogueStudy& study,
                                          platform::WPARAM tag = 0)
    {
        auto item = std::make_unique<CDownloadItem>(REQUEST_REPORT);
        item->ServerNickname = nickname;
        item->PatientID = study.patientID;
        item->StudyUID = study.studyUID;
        item->StudyAccessionNumber = "ACC1";
        // With the default tag of 0 the notices of several reports look alike, so give each its
        // own when it matters which one ended.
        item->Requesters.front() = DownloadNotifyRecord(window_.Handle(), done_, tag);
        return item;
    }

    // The study of the catalogue with the most images in one series of at least `count` images.
    static const vqserver::CatalogueStudy* StudyWithSeries(const vqserver::Catalogue& holdings, std::size_t count,
                                                           const vqserver::CatalogueSeries** chosen)
    {
        // These and *chosen are set together and point into holdings, which must outlive them. If
        // nothing qualifies, the result is null and *chosen is left untouched.
        const vqserver::CatalogueStudy* best = nullptr;
        std::size_t bestCount = 0;
        for (const vqserver::CatalogueStudy& study : holdings.Studies())
            for (const vqserver::CatalogueSeries& series : study.series) {
                std::size_t images = 0;
                for (const vqserver::CatalogueObject& object : series.objects)
                    images += object.kind == 1 ? 1 : 0;
                // The series must consist of images alone. With count 3, a series of 5 images and
                // 1 other object is passed over (5 against 6), while one of 4 images in 4 objects
                // is taken. A later series of 4 does not replace it, since only a larger count
                // does, and an empty series never qualifies, even for count 0.
                if (images >= count && images > bestCount && images == series.objects.size()) {
                    best = &study;
                    bestCount = images;
                    *chosen = &series;
                }
            }
        return best;
    }

    static int ErrorChains(const std::string& nickname, int imageThread)
    {
        // Stays -1 when the callback does not run or the manager has no such image thread, which
        // keeps that apart from 0, a thread with an empty error list.
        int count = -1;
        NetManager::WithManager(nickname, [&](CDownloadManager& manager) {
            if (CDownloadThread* thread = manager.GetImageThread(imageThread))
                count = static_cast<int>(thread->GetErrorListCount());
        });
        return count;
    }

    std::unique_ptr<vqserver::ArchiveTestServer> secure_;
    std::string spool_;
    platform::UINT done_ = 0;
    RecordingWindow window_;
};

}  // namespace vqtest
