#include "app/ContextHelper.h"
#include "app/VostStatusBar.h"
#include "app/VostViewApp.h"
#include "cache/AccessManager.h"
#include "foundation/StringUtils.h"
#include "frames/BaseFrame.h"
#include "frames/MainFrame.h"
#include "config/SavedSearches.h"
#include "config/GlobaQueryParameters.h"
#include "foundation/SQLiteProvider.h"
#include "cache/DownloadCodes.h"
#include "cache/DownloadItem.h"
#include "imaging/MemoryManager.h"
#include "net/NetManager.h"
#include "tests/app/AppTestSupport.h"
#include "tests/common/LocalContextManager.h"
#include "tests/server/ArchiveTestServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

bool WaitUntil(const std::function<bool()>& done, int milliseconds = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

}  // namespace

TEST(BaseFrame, AStartFromTheCommandLineLogsOnAndShowsTheHoldingsCounts)
{
    vqserver::ArchiveTestServer server;
    server.AddUser(vqserver::Account("demo", "demo"));
    ASSERT_TRUE(server.Start());
    vqtest::AppFolders folders;
    folders.WriteIni(vqtest::AppFolders::ServerEntry("Demo", server.Port(), server.ServletPath().substr(1)));
    InstallFrameFactory();
    {
        CVostViewApp app({"/CL", "WEB", "/SERVER", "Demo", "/UID", "demo", "/PWD", "demo"});
        ASSERT_TRUE(app.InitInstance()) << (folders.Boxes().empty() ? "" : folders.Boxes().front());
        EXPECT_TRUE(app.IsLoggedIn());

        // The log-on's requests, in their order.
        std::vector<int> commands;
        for (const vqserver::LogEntry& entry : server.RequestLog())
            commands.push_back(entry.command);
        ASSERT_GE(commands.size(), 5u);
        EXPECT_EQ(std::vector<int>(commands.begin(), commands.begin() + 5),
                  (std::vector<int>{1, 39321, 28751, 2179, 1155}));
        EXPECT_EQ(app.GetAccessManager().CheckPassword("Demo", "demo", "demo", false), AccessManager::SUCCESS);
        EXPECT_NE(folders.ActivityText().find("demo Successfully logon to Demo"), std::string::npos)
            << folders.ActivityText();

        // The main frame's line shows the session and its first search's counts.
        auto* frame = dynamic_cast<CBaseFrame*>(app.GetMainFrame());
        ASSERT_NE(frame, nullptr);
        EXPECT_TRUE(frame->isVisible());
        ASSERT_TRUE(WaitUntil([&] { return frame->GetPendingSearches() == 0 && frame->GetStudyCount() > 0; }));
        std::size_t patients = server.Holdings().Patients().size();
        std::size_t studies = server.Holdings().Studies().size();
        EXPECT_EQ(frame->GetStatusText(),
                  StrFormat("Server: Demo   User: demo   On-line   Patients: %zu   Studies: %zu", patients, studies));
        EXPECT_EQ(frame->windowTitle().toStdString(), "VOST Quil 3.4.1.0 - Demo");
        const QImage shot = frame->grab().toImage();
        shot.save(QString::fromStdString((folders.dir / "main-frame.png").string()));
        EXPECT_FALSE(shot.isNull());
        if (const char* keep = std::getenv("VQ_SCREENSHOT_DIR"))
            shot.save(QString(keep) + "/main-frame.png");

        // Exit from the menu: the session ends and the activity log says so.
        frame->OnCommand(CBaseFrame::ID_APP_EXIT);
        QApplication::processEvents();
    }
    SetAppFrameFactory({});
    EXPECT_NE(folders.ActivityText().find("demo Logoff"), std::string::npos) << folders.ActivityText();
    bool loggedOff = false;
    for (const vqserver::LogEntry& entry : server.RequestLog())
        loggedOff = loggedOff || entry.command == 4;
    EXPECT_TRUE(loggedOff);
}

TEST(BaseFrame, TheExitAsksWhileImagesAreQueuedAndThenEndsInItsOrder)
{
    vqserver::ArchiveTestServer server;
    server.AddUser(vqserver::Account("demo", "demo"));
    // Image requests wait at the server, so that the queue stays full while the test asks.
    vqserver::FaultRule slow;
    slow.kind = vqserver::FaultKind::Delay;
    slow.command = 897;
    slow.times = 0;
    slow.milliseconds = 4000;
    server.AddFault(slow);
    ASSERT_TRUE(server.Start());
    vqtest::AppFolders folders;
    folders.WriteIni(vqtest::AppFolders::ServerEntry("Demo", server.Port(), server.ServletPath().substr(1)));
    InstallFrameFactory();
    {
        CVostViewApp app({"/CL", "WEB", "/SERVER", "Demo", "/UID", "demo", "/PWD", "demo"});
        ASSERT_TRUE(app.InitInstance());
        auto* frame = dynamic_cast<CBaseFrame*>(app.GetMainFrame());
        ASSERT_NE(frame, nullptr);
        // The image frame is the memory budget's once, and the status bar sits in the frame.
        ASSERT_NE(frame->GetImageFrame(), nullptr);
        EXPECT_EQ(CMemoryManager::RegistrationCount(frame->GetImageFrame()), 1);
        EXPECT_EQ(frame->GetStatusBar()->parentWidget()->parentWidget(), frame);

        // Two images of a study into the queue.
        const vqserver::CatalogueStudy* study = nullptr;
        for (const vqserver::CatalogueStudy& candidate : server.Holdings().Studies())
            if (!candidate.series.empty() && candidate.series.front().objects.size() >= 2)
                study = &candidate;
        ASSERT_NE(study, nullptr);
        for (int i = 0; i < 2; ++i) {
            const vqserver::CatalogueObject& object = study->series.front().objects[static_cast<std::size_t>(i)];
            auto item = std::make_unique<CDownloadItem>(REQUEST_IMAGE_REGULAR);
            item->ServerNickname = "Demo";
            item->PatientID = study->patientID;
            item->StudyUID = study->studyUID;
            item->SeriesUID = study->series.front().seriesUID;
            item->ImageSopUID = object.sopInstanceUID;
            item->ImageFilename = object.objectName;
            item->ImageType = "dcm";
            item->ImageQuality = "High";
            NetManager::Push("Demo", std::move(item), 0, false);
        }
        const auto queued = [] {
            LoadStatusItemList rows;
            NetManager::GetLoadStatusItemList(rows, false);
            return rows.size();
        };
        ASSERT_TRUE(WaitUntil([&] { return queued() > 0; }));

        // No keeps the program and its queue.
        folders.boxes.reset();
        folders.boxes.emplace(std::vector<int>{platform::IDNO, platform::IDYES, platform::IDYES});
        frame->OnCommand(CBaseFrame::ID_APP_EXIT);
        QApplication::processEvents();
        ASSERT_EQ(folders.Boxes().size(), 1u);
        EXPECT_EQ(folders.Boxes().front(),
                  "Warning|This action will stop VOST Quil. Are you sure you want to exit?\nIf you exit the "
                  "application your current download will be canceled.");
        EXPECT_FALSE(app.IsExiting());
        EXPECT_TRUE(frame->isVisible());
        EXPECT_GT(queued(), 0u);
        // The log-in and log-out commands ask with their own text.
        EXPECT_TRUE(app.ConfirmStopDownloads(false));
        ASSERT_EQ(folders.Boxes().size(), 2u);
        EXPECT_EQ(folders.Boxes()[1],
                  "Warning|This action will break the connection with the current server.\nAre you sure you want to "
                  "proceed?\nAfter logout your current download will be canceled.");

        // Yes: the steps in their order, the frame's prefetch stopped once, the window closed.
        frame->OnCommand(CBaseFrame::ID_APP_EXIT);
        EXPECT_TRUE(app.IsExiting());
        EXPECT_EQ(
            app.ExitSteps(),
            (std::vector<std::string>{"StopBatchLoading", "UserLogout", "FreeInstance", "DeleteDecryptedTempCopies",
                                      "StopBackgroundCopy", "ClearWorkspaces", "UnregisterCodecs", "CloseMainWindow"}));
        EXPECT_EQ(frame->GetPrepareExitCount(), 1);
        QApplication::processEvents();
        EXPECT_FALSE(frame->isVisible());
        EXPECT_TRUE(std::filesystem::exists(folders.SpoolRoot() / "User" / "demo" / "Favorites.ini"));
    }
    SetAppFrameFactory({});
    EXPECT_NE(folders.ActivityText().find("demo Logoff"), std::string::npos) << folders.ActivityText();
    bool loggedOff = false;
    for (const vqserver::LogEntry& entry : server.RequestLog())
        loggedOff = loggedOff || entry.command == 4;
    EXPECT_TRUE(loggedOff);
}

TEST(BaseFrame, AQuitWithoutTheExitStopsTheNetworkAndTheCacheWriterBeforeTheDatabasesClose)
{
    vqserver::ArchiveTestServer server;
    server.AddUser(vqserver::Account("demo", "demo"));
    ASSERT_TRUE(server.Start());
    vqtest::AppFolders folders;
    folders.WriteIni(vqtest::AppFolders::ServerEntry("Demo", server.Port(), server.ServletPath().substr(1)));
    InstallFrameFactory();
    {
        CVostViewApp app({"/CL", "WEB", "/SERVER", "Demo", "/UID", "demo", "/PWD", "demo"});
        ASSERT_TRUE(app.InitInstance());
        ASSERT_TRUE(NetManager::HasCacheProcessThread());
        app.CloseApplication();
        EXPECT_FALSE(NetManager::HasCacheProcessThread());
        ASSERT_NE(SQLiteProvider::GetInstance(kCacheDatabaseSlot), nullptr);
        EXPECT_NE(SQLiteProvider::GetInstance(kCacheDatabaseSlot)->GetCommand(), nullptr);
    }
    SetAppFrameFactory({});
    const SQLiteProvider* cache = SQLiteProvider::GetInstance(kCacheDatabaseSlot);
    EXPECT_TRUE(cache == nullptr || cache->GetCommand() == nullptr);
}

TEST(BaseFrame, ALoginDropsASavedDefaultSearchOnlyWhileItEqualsTheDefaults)
{
    vqserver::ArchiveTestServer server;
    server.AddUser(vqserver::Account("demo", "demo"));
    ASSERT_TRUE(server.Start());
    const std::string defaults = GlobaQueryParameters("UserDefault").getSearchString();
    for (const bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "changed" : "defaults");
        vqtest::AppFolders folders;
        folders.WriteIni(vqtest::AppFolders::ServerEntry("Demo", server.Port(), server.ServletPath().substr(1)));
        const std::filesystem::path profile = folders.SpoolRoot() / "User" / "demo" / "Favorites.ini";
        std::filesystem::create_directories(profile.parent_path());
        const std::string text = changed ? "PatientIDLike=9\r\n" + defaults : defaults;
        vqtest::WriteFile(profile,
                          "[SEARCHES]\r\nsearch=UserDefault\r\nUserDefault=" + savedsearch::EncodeText(text) + "\r\n");
        InstallFrameFactory();
        {
            CVostViewApp app({"/CL", "WEB", "/SERVER", "Demo", "/UID", "demo", "/PWD", "demo"});
            ASSERT_TRUE(app.InitInstance());
            EXPECT_EQ(gDataFromINI->FindSavedSearch("UserDefault") != nullptr, changed);
            app.CloseApplication();
        }
        SetAppFrameFactory({});
        EXPECT_EQ(vqtest::ReadFile(profile).find("UserDefault=") != std::string::npos, changed)
            << vqtest::ReadFile(profile);
    }
}

TEST(BaseFrame, TheTitlesShowWhetherTheCcowLinkIsUp)
{
    vqserver::ArchiveTestServer server;
    server.AddUser(vqserver::Account("demo", "demo"));
    ASSERT_TRUE(server.Start());
    for (const bool withManager : {false, true}) {
        SCOPED_TRACE(withManager ? "local manager" : "no manager installed");
        vqtest::AppFolders folders;
        folders.WriteIni(vqtest::AppFolders::ServerEntry("Demo", server.Port(), server.ServletPath().substr(1)) +
                         "[CCOW]\nUseCCOW=TRUE\nApplicationPasscode=pc-4711\n");
        auto common = vqtest::LocalCommonContext::Create();
        if (withManager)
            SetContextManagerFactory([common] { return common->NewParticipant(); });
        InstallFrameFactory();
        {
            CVostViewApp app({"/CL", "WEB", "/SERVER", "Demo", "/UID", "demo", "/PWD", "demo"});
            ASSERT_TRUE(app.InitInstance());
            auto* frame = dynamic_cast<CBaseFrame*>(app.GetMainFrame());
            ASSERT_NE(frame, nullptr);
            EXPECT_TRUE(frame->isVisible());
            const std::string title = frame->windowTitle().toStdString();
            EXPECT_EQ(title, withManager ? "VOST Quil 3.4.1.0 - Demo - CCOW Linked"
                                         : "VOST Quil 3.4.1.0 - Demo - CCOW NOT Linked");
            const std::string log = folders.LogText();
            EXPECT_NE(log.find("Starting attachment to Contextor/ContextManager."), std::string::npos);
            EXPECT_EQ(log.find("Fail - m_Contextor.CreateDispatch") != std::string::npos, !withManager);
            EXPECT_NE(log.find(withManager ? "CVostViewApp::InitGlobals - Attached to contextor"
                                           : "CVostViewApp::InitGlobals - Failed to attach to contextor"),
                      std::string::npos);
            EXPECT_EQ(log.find("pc-4711"), std::string::npos);
            if (withManager) {
                ASSERT_EQ(common->Joins().size(), 1u);
                EXPECT_EQ(common->Joins().front().passcode, "pc-4711");
            }
            // The viewer works: its first search fills the line.
            ASSERT_TRUE(WaitUntil([&] { return frame->GetPendingSearches() == 0 && frame->GetStudyCount() > 0; }));
            const QImage shot = frame->grab().toImage();
            EXPECT_FALSE(shot.isNull());
            if (const char* keep = std::getenv("VQ_SCREENSHOT_DIR"))
                shot.save(QString(keep) + (withManager ? "/ccow-linked.png" : "/ccow-not-linked.png"));
            app.CloseApplication();
        }
        SetAppFrameFactory({});
        SetContextManagerFactory({});
    }
}

// Run on two simulated screens (tests/display/screens.json: 800 x 600 primary, 1024 x 768 beside).
TEST(TwoScreens, TheMainFrameLiesOnThePrimaryScreenAtItsRectangle)
{
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    vqserver::ArchiveTestServer server;
    server.AddUser(vqserver::Account("demo", "demo"));
    ASSERT_TRUE(server.Start());
    const struct {
        const char* name;
        std::string ini;
        QRect geometry;
        CDataFromINI::Size minsize;
    } cases[] = {
        {"no monitor section", "[GUI]\nUseAllMonitors=TRUE\n", QRect(0, 0, 800, 600), {800, 600}},
        {"a rectangle", "[MONITOR_0]\nRECT_0=10,20,610,520\n", QRect(10, 20, 600, 500), {600, 500}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vqtest::AppFolders folders;
        folders.WriteIni(vqtest::AppFolders::ServerEntry("Demo", server.Port(), server.ServletPath().substr(1)) +
                         c.ini);
        InstallFrameFactory();
        {
            CVostViewApp app({"/CL", "WEB", "/SERVER", "Demo", "/UID", "demo", "/PWD", "demo"});
            ASSERT_TRUE(app.InitInstance());
            ASSERT_EQ(app.GetFrameCount(), 1u);
            auto* frame = dynamic_cast<CBaseFrame*>(app.GetMainFrame());
            ASSERT_NE(frame, nullptr);
            // At the screen's corner the platform keeps the window's border on the screen: the
            // size is the area's, the place may move by the border.
            EXPECT_EQ(frame->geometry().size(), c.geometry.size());
            EXPECT_LE((frame->geometry().topLeft() - c.geometry.topLeft()).manhattanLength(), 8);
            EXPECT_EQ(frame->screen(), QGuiApplication::primaryScreen());
            EXPECT_EQ(gDataFromINI->minsize, c.minsize);
            EXPECT_EQ(CMemoryManager::RegistrationCount(frame->GetImageFrame()), 1);
            app.CloseApplication();
        }
        SetAppFrameFactory({});
    }
}
