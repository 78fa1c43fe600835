/*
 * Starts the whole application against an archive server running inside the test, and also builds
 * frames without a server to check their behaviour as windows. The application tests share an
 * order: start the server, write an INI file with its port, install the frame factory, create the
 * application in an inner block, act, then take the factory away. Checks placed after that block
 * see what the end of the application left in the logs, files and databases. Searches and
 * downloads finish through the event loop, so results are waited for before they are compared.
 * Scripted boxes and dialogs answer in the user's place, and the server's request log shows what
 * was really sent.
 */
#include "app/ChangePassword.h"
#include "app/ContextHelper.h"
#include "app/SetPassword.h"
#include "app/VostLoginDialog.h"
#include "app/VostStatusBar.h"
#include "app/VostViewApp.h"
#include "browser/PatientFormView.h"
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
#include "platform/DialogTemplate.h"
#include "platform/ui/ModalScript.h"
#include "tests/app/AppTestSupport.h"
#include "tests/frames/FrameTestSupport.h"
#include "cache/CacheProcessThread.h"
#include "browser/BrowserMessages.h"
#include "frames/FrameMessages.h"
#include "net/StudyPrefetch.h"
#include "display/PlayCineCtrl.h"
#include "app/FullScreenWindow.h"
#include "imageframe/MFCQuilToolbar.h"
#include "platform/ui/DockableBar.h"
#include "platform/ui/EnterKeyEdit.h"
#include "tests/common/LocalContextManager.h"
#include "tests/server/ArchiveTestServer.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QDialog>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Runs the event loop in slices of at most 20 ms until the condition holds or the time is up.
// Sleeping would not do, because the results waited for are delivered by that same loop. A
// condition that already holds returns at once without handling events. It is asked once more at
// the end, so one that came true in the last slice still counts, and false means a timeout.
bool WaitUntil(const std::function<bool()>& done, int milliseconds = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

}  // namespace

// The command line carries the server and the account, so no log-in dialog is scripted. The test
// follows one session from log-on through the first search to the menu's exit, and reads the
// log-off from the server's log after the application is gone.
TEST(BaseFrame, AStartFromTheCommandLineLogsOnAndShowsTheHoldingsCounts)
{
    vqserver::ArchiveTestServer server;
    server.AddUser(vqserver::Account("demo", "demo"));
    ASSERT_TRUE(server.Start());
    vqtest::AppFolders folders;
    // The server's free port is known only after Start, which is why the INI file is written
    // afterwards. The entry takes the servlet path without its first character.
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
        // Only the first five requests are compared. What follows them comes from searches and
        // downloads, so its number and order are left open. The size check before this line keeps
        // begin() + 5 inside the vector.
        EXPECT_EQ(std::vector<int>(commands.begin(), commands.begin() + 5),
                  (std::vector<int>{1, 39321, 28751, 2179, 1155}));
        EXPECT_EQ(app.GetAccessManager().CheckPassword("Demo", "demo", "demo", false), AccessManager::SUCCESS);
        EXPECT_NE(folders.ActivityText().find("demo Successfully logon to Demo"), std::string::npos)
            << folders.ActivityText();

        // The main frame's line shows the session and its first search's counts.
        auto* frame = dynamic_cast<CBaseFrame*>(app.GetMainFrame());
        ASSERT_NE(frame, nullptr);
        EXPECT_TRUE(frame->isVisible());
        // Both conditions are needed: the number of pending searches is also 0 before a search has
        // been started, and the study count shows that the answer has arrived.
        ASSERT_TRUE(WaitUntil([&] { return frame->GetPendingSearches() == 0 && frame->GetStudyCount() > 0; }));
        std::size_t patients = server.Holdings().Patients().size();
        std::size_t studies = server.Holdings().Studies().size();
        EXPECT_EQ(frame->GetStatusText(),
                  StrFormat("Server: Demo   User: demo   On-line   Patients: %zu   Studies: %zu", patients, studies));
        EXPECT_EQ(frame->windowTitle().toStdString(), "VOST Quil 3.4.1 ");
        const QImage shot = frame->grab().toImage();
        shot.save(QString::fromStdString((folders.dir / "main-frame.png").string()));
        EXPECT_FALSE(shot.isNull());
        // With the variable set, a copy of the picture is kept outside the test's own folders: a
        // value of /tmp/shots gives /tmp/shots/main-frame.png. The folder must exist, and a failed
        // save does not fail the test.
        if (const char* keep = std::getenv("VQ_SCREENSHOT_DIR"))
            shot.save(QString(keep) + "/main-frame.png");

        // Exit from the menu: the session ends and the activity log says so.
        frame->OnCommand(CBaseFrame::ID_APP_EXIT);
        QApplication::processEvents();
    }
    // The factory is a setting of the process, not of the application object. It is cleared after
    // the application has been destroyed, so that the next test starts without it.
    SetAppFrameFactory({});
    EXPECT_NE(folders.ActivityText().find("demo Logoff"), std::string::npos) << folders.ActivityText();
    bool loggedOff = false;
    // The whole log is searched for command 4, the log-off, because other requests may come before
    // or after it.
    for (const vqserver::LogEntry& entry : server.RequestLog())
        loggedOff = loggedOff || entry.command == 4;
    EXPECT_TRUE(loggedOff);
}

// The same exit command is given twice with a full queue: first answered No, which must change
// nothing, then Yes, which must run the steps in a fixed order. The question for logging out is
// asked in between to compare its text.
TEST(BaseFrame, TheExitAsksWhileImagesAreQueuedAndThenEndsInItsOrder)
{
    vqserver::ArchiveTestServer server;
    server.AddUser(vqserver::Account("demo", "demo"));
    // Image requests wait at the server, so that the queue stays full while the test asks.
    server.AddFault(vqserver::SlowAnswers(897, 4000));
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
        // There is no break, so the last study that fits is used. It needs a first series with at
        // least two objects, since the loop below indexes objects 0 and 1.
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
            // The queue takes over the item, so a new one is made for each image. The nickname
            // must be the one from the INI file, as it selects the server's queue.
            NetManager::Push("Demo", std::move(item), 0, false);
        }
        // Counts the rows of the load status list, which is filled anew on each call. The same
        // count shows that the queue was full before the question and is still not empty after the
        // No.
        const auto queued = [] {
            LoadStatusItemList rows;
            NetManager::GetLoadStatusItemList(rows, false);
            return rows.size();
        };
        ASSERT_TRUE(WaitUntil([&] { return queued() > 0; }));

        // No keeps the program and its queue.
        folders.boxes.reset();
        // The answers are used in order: No for the first exit, Yes for the log-out question, Yes
        // for the second exit. Starting a new script also empties the list of boxes seen, so the
        // counts of 1 and 2 below leave out anything shown during the start.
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
        // The full list is compared, so a step that is added, dropped or moved fails here. The
        // downloads and the session end first, temporary copies and workspaces follow, and the
        // main window closes last, when nothing needs it any more.
        EXPECT_EQ(
            app.ExitSteps(),
            (std::vector<std::string>{"StopBatchLoading", "UserLogout", "FreeInstance", "DeleteDecryptedTempCopies",
                                      "StopBackgroundCopy", "ClearWorkspaces", "UnregisterCodecs", "CloseMainWindow"}));
        // The exit command was given twice, but the refused one must not have prepared the frame.
        // A count of 1 shows that the preparation comes after the question.
        EXPECT_EQ(frame->GetPrepareExitCount(), 1);
        QApplication::processEvents();
        EXPECT_FALSE(frame->isVisible());
        // The test does not create this file itself, so finding it shows that the session wrote
        // the user's profile.
        EXPECT_TRUE(std::filesystem::exists(folders.SpoolRoot() / "User" / "demo" / "Favorites.ini"));
    }
    SetAppFrameFactory({});
    EXPECT_NE(folders.ActivityText().find("demo Logoff"), std::string::npos) << folders.ActivityText();
    bool loggedOff = false;
    for (const vqserver::LogEntry& entry : server.RequestLog())
        loggedOff = loggedOff || entry.command == 4;
    EXPECT_TRUE(loggedOff);
}

// Ends the application without the exit command, so the steps of the menu's exit cannot be relied
// on. The order matters because a cache writer still running after the databases close would use a
// closed one.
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
        // This and the next two checks fix the order between them: at this moment the thread is
        // already gone while the cache database still has its command object, so it is still open.
        EXPECT_FALSE(NetManager::HasCacheProcessThread());
        ASSERT_NE(SQLiteProvider::GetInstance(kCacheDatabaseSlot), nullptr);
        EXPECT_NE(SQLiteProvider::GetInstance(kCacheDatabaseSlot)->GetCommand(), nullptr);
    }
    SetAppFrameFactory({});
    const SQLiteProvider* cache = SQLiteProvider::GetInstance(kCacheDatabaseSlot);
    // After the application's destruction the provider may be gone altogether or still exist
    // without a command. Both count as closed.
    EXPECT_TRUE(cache == nullptr || cache->GetCommand() == nullptr);
}

// Runs the same log-in with two saved searches, one equal to the defaults and one differing by a
// single added line. The first must vanish from memory and from the profile, the second must
// survive in both.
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
        // One line in front of the default text is enough to make it different. The whole text is
        // then encoded, because it spans several lines and the INI file has to hold it as one
        // value.
        const std::string text = changed ? "PatientIDLike=9\r\n" + defaults : defaults;
        vqtest::WriteFile(profile,
                          "[SEARCHES]\r\nsearch=UserDefault\r\nUserDefault=" + savedsearch::EncodeText(text) + "\r\n");
        // The profile must be on disk before this point, since the log-in during InitInstance is
        // what reads it and drops the search.
        InstallFrameFactory();
        {
            CVostViewApp app({"/CL", "WEB", "/SERVER", "Demo", "/UID", "demo", "/PWD", "demo"});
            ASSERT_TRUE(app.InitInstance());
            EXPECT_EQ(gDataFromINI->FindSavedSearch("UserDefault") != nullptr, changed);
            app.CloseApplication();
        }
        SetAppFrameFactory({});
        // Reads the file only after the application is gone, so that a late write of the profile
        // would be seen. The expectation works both ways: the key must be present when the search
        // was changed and absent when it was not.
        EXPECT_EQ(vqtest::ReadFile(profile).find("UserDefault=") != std::string::npos, changed)
            << vqtest::ReadFile(profile);
    }
}

// The first round has no context manager and the second a local one. In both the viewer has to
// start, search and draw, so a failed link shows only in the title and in the log.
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
        // The factory hands out participants of one shared context, and the lambda holds its own
        // reference to it. Without a factory the attachment fails, which is the state the first
        // round wants.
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
            EXPECT_EQ(title, withManager ? "VOST Quil 3.4.1  - CCOW Linked" : "VOST Quil 3.4.1  - CCOW NOT Linked");
            const std::string log = folders.LogText();
            EXPECT_NE(log.find("Starting attachment to Contextor/ContextManager."), std::string::npos);
            // Comparing found with not expected covers both rounds in one line: the failure text
            // must be in the log without a manager and must be missing with one.
            EXPECT_EQ(log.find("Fail - m_Contextor.CreateDispatch") != std::string::npos, !withManager);
            EXPECT_NE(log.find(withManager ? "CVostViewApp::InitGlobals - Attached to contextor"
                                           : "CVostViewApp::InitGlobals - Failed to attach to contextor"),
                      std::string::npos);
            // The passcode from the INI file may reach the context manager, as the join below
            // shows, but must not be written to the log.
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
        // This factory belongs to the process too. If it stayed, later tests would find a context
        // manager they did not ask for.
        SetContextManagerFactory({});
    }
}

// Follows a new password to the places that hold it: the server's account, the application, the
// current server, the frame's server entry, the saved account and the download manager. An old
// password left in one of them would fail only later, so each is checked by itself.
TEST(BaseFrame, ChangePasswordReachesTheServerTheFramesEntriesTheSavedAccountAndTheDownloads)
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
        auto* frame = dynamic_cast<CBaseFrame*>(app.GetMainFrame());
        ASSERT_NE(frame, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return frame->GetPendingSearches() == 0; }));
        platform::ui::ScriptedDialogAnswerer dialogs;

        // A search still waiting for the slow server: no change now, no dialog.
        vqserver::FaultRule delay;
        delay.kind = vqserver::FaultKind::Delay;
        delay.milliseconds = 3000;
        server.AddFault(delay);
        frame->StartSearch(app.InitialSearchText());
        // The command has to meet a waiting item, so the test first makes sure that one is queued.
        // The delay of 3000 ms leaves time for the command before the answer empties the queue.
        ASSERT_TRUE(WaitUntil([] { return NetManager::GetQueuedCount("Demo") > 0; }));
        folders.boxes.emplace();
        frame->OnCommand(CBaseFrame::ID_CHANGEPASSWORD);
        EXPECT_EQ(folders.Boxes(), std::vector<std::string>{"VOST Quil|Can't change password right now because there "
                                                            "are items waiting to be downloaded!"});
        EXPECT_TRUE(dialogs.Shown().empty());
        // The command is refused while anything is queued, so both the search and the fetches it
        // sets off must be finished before the second attempt.
        ASSERT_TRUE(WaitUntil([&] { return frame->GetPendingSearches() == 0; }));
        server.ClearFaults();
        // The loaded list's selected patient then fetches its series lists.
        ASSERT_TRUE(WaitUntil([] { return NetManager::GetQueuedCount("Demo") == 0; }));

        // The menu's command: the server takes the new password, then the frame's entry, the
        // saved account and the restarted download manager use it.
        folders.boxes.emplace();
        // The handlers are registered by dialog id before the command runs, because the dialogs
        // are modal and the command does not return until they are closed. The new password holds
        // &, %, = and +, which have a meaning in URL-encoded text and in key and value pairs, so a
        // wrong or missing encoding would change it.
        dialogs.Answer(SetPassword::IDD, [](platform::ui::Dialog& dialog) {
            platform::GetDlgItemAs<QLineEdit>(dialog, SetPassword::IDC_PASSWORD)->setText("n&%=+1");
            platform::GetDlgItemAs<QLineEdit>(dialog, SetPassword::IDC_CONFIRM)->setText("n&%=+1");
            dialog.PressButton(platform::IDOK);
        });
        // This handler presses nothing. It only keeps events running until the dialog closes by
        // itself, which lets the server's answer come in.
        dialogs.Answer(CChangePassword::IDD,
                       [](platform::ui::Dialog& dialog) { WaitUntil([&] { return !dialog.IsOpen(); }); });
        QAction* command = frame->findChild<QAction*>("menu_change_password");
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->text(), "Change &Password");
        // Clearing the log here makes the first entry afterwards the request of the password
        // change.
        server.ClearLog();
        command->trigger();
        EXPECT_EQ(dialogs.Shown(), (std::vector<int>{SetPassword::IDD, CChangePassword::IDD}));
        EXPECT_EQ(server.User("demo").password, "n&%=+1");
        ASSERT_FALSE(server.RequestLog().empty());
        EXPECT_EQ(server.RequestLog().front().command, 1681);
        EXPECT_EQ(server.RequestLog().front().options, "ASjdKAffh=n&%=+1\r\nK3kaoM2gq=demo\r\n");
        // The text after the arrows is evaluated only when the expectation fails, which is when
        // the list has a front element. This is why front() may be written here for a list that is
        // expected to be empty.
        EXPECT_TRUE(folders.Boxes().empty()) << folders.Boxes().front();
        EXPECT_EQ(app.GetPassword(), "n&%=+1");
        EXPECT_EQ(app.m_CurrentServer.password, "n&%=+1");
        ASSERT_FALSE(frame->GetServerList().empty());
        EXPECT_EQ(frame->GetServerList().front().password, "n&%=+1");
        EXPECT_EQ(app.GetAccessManager().CheckPassword("Demo", "demo", "n&%=+1", false), AccessManager::SUCCESS);

        server.ClearLog();
        // A new search shows that the restarted download manager logs on with the new password.
        // The log was cleared before it, so a request still sent with the old one would stand out
        // by a status other than 200.
        frame->StartSearch(app.InitialSearchText());
        ASSERT_TRUE(WaitUntil([&] { return frame->GetPendingSearches() == 0; }));
        EXPECT_GT(frame->GetStudyCount(), 0);
        ASSERT_FALSE(server.RequestLog().empty());
        for (const vqserver::LogEntry& entry : server.RequestLog())
            EXPECT_EQ(entry.status, 200) << entry.command << " " << entry.note;
        // The new password must not appear in the program's log, although it was sent to the
        // server several times.
        EXPECT_EQ(folders.LogText().find("n&%=+1"), std::string::npos);
        app.CloseApplication();
    }
    SetAppFrameFactory({});
}

namespace {

// Writes the INI lines of one server, all with the prefix for its number: for n = 2 they start
// with Server_2_, as in Server_2_Type=HTTP. The numbers have to differ within a file. Server sets
// refer to the nickname, not to the number, so nicknames must differ as well.
std::string FramesServerEntry(int n, const std::string& nickname, int port, const std::string& servletPath)
{
    const std::string key = "Server_" + std::to_string(n) + "_";
    return key + "Type=HTTP\n" + key + "Nickname=" + nickname + "\n" + key + "Host=127.0.0.1\n" + key +
           "HTTPPort=" + std::to_string(port) + "\n" + key + "ServletPath=" + servletPath + "\n" + key +
           "UseHttps=FALSE\n" + key + "Verb=POST\n";
}

}  // namespace

// A set named Trio holds three servers, of which one is stopped. The log-in must go on with the
// two that answer, ask once about the third and show the same two in the frame's server lists.
TEST(BaseFrame, ASetLogsInToItsReachableServersAndEveryFrameListsThem)
{
    vqserver::ArchiveTestServer first;
    vqserver::ArchiveTestServer second;
    vqserver::ArchiveTestServer third;
    for (vqserver::ArchiveTestServer* server : {&first, &second, &third}) {
        server->AddUser(vqserver::Account("demo", "pw-7"));
        ASSERT_TRUE(server->Start());
    }
    // The port is taken from a server that really ran and is read before it stops. Nothing listens
    // there afterwards, so the connection to Three fails.
    const int closedPort = third.Port();
    third.Stop();
    const std::string servlet = first.ServletPath().substr(1);
    vqtest::AppFolders folders;
    folders.WriteIni(FramesServerEntry(1, "One", first.Port(), servlet) +
                     FramesServerEntry(2, "Two", second.Port(), servlet) +
                     FramesServerEntry(3, "Three", closedPort, servlet) +
                     "ServerSet_1_Nickname=Trio\nServerSet_1_Servers=One,Three\nServerSet_1_ArchiveServers=Two\n");
    InstallFrameFactory();
    {
        CVostViewApp app({});
        int mainDialogs = 0;
        std::vector<std::string> addServerDialogs;
        // The hook replaces the modal dialog and serves both kinds of call. The main dialog picks
        // the set and logs in through its button, while the dialog for one unreachable member is
        // rejected, which leaves that server out. Counting the two kinds separately shows which of
        // them was opened.
        app.m_RunLoginDialog = [&](CVostLoginDialog& dialog) {
            if (dialog.m_bAddServerMode) {
                // The member that could not be reached silently: its own dialog, the list fixed.
                EXPECT_EQ(app.GetLoginDialog(), &dialog);
                EXPECT_FALSE(dialog.findChild<QComboBox*>("server_name")->isEnabled());
                EXPECT_FALSE(dialog.findChild<QPushButton*>("button_offline")->isEnabled());
                addServerDialogs.push_back(dialog.GetServer().nickname);
                return static_cast<int>(QDialog::Rejected);
            }
            ++mainDialogs;
            dialog.findChild<QComboBox*>("server_name")->setCurrentText("Trio");
            dialog.findChild<QLineEdit*>("login_username")->setText("demo");
            dialog.findChild<QLineEdit*>("login_password")->setText("pw-7");
            dialog.findChild<QPushButton*>("button_login")->click();
            return dialog.result();
        };
        ASSERT_TRUE(app.InitInstance()) << (folders.Boxes().empty() ? "" : folders.Boxes().front());
        EXPECT_EQ(mainDialogs, 1);
        EXPECT_EQ(addServerDialogs, std::vector<std::string>{"Three"});
        EXPECT_TRUE(folders.Boxes().empty()) << folders.Boxes().front();
        // Only Two is expected in this list, although One is logged in as well: One appears among
        // the network managers and in the frame's lists below. Code that needs the servers of the
        // whole session must not rely on this list alone.
        ASSERT_EQ(app.m_LoggedServers.size(), 1u);
        EXPECT_EQ(app.m_LoggedServers[0].nickname, "Two");
        // The set's archive server is hidden and no set default.
        EXPECT_TRUE(app.m_LoggedServers[0].hidden);
        EXPECT_FALSE(app.m_LoggedServers[0].startupMark);
        const std::vector<std::string> managers = NetManager::GetServerNicknames();
        for (const char* name : {"One", "Two"})
            EXPECT_NE(std::find(managers.begin(), managers.end(), name), managers.end()) << name;
        EXPECT_EQ(std::find(managers.begin(), managers.end(), "Three"), managers.end());
        const std::string activity = folders.ActivityText();
        EXPECT_NE(activity.find("demo Successfully logon to One"), std::string::npos) << activity;
        EXPECT_NE(activity.find("demo Successfully logon to Two"), std::string::npos) << activity;
        EXPECT_EQ(activity.find("Successfully logon to Three"), std::string::npos) << activity;
        // The activity log is the program's own account. The second server's request log confirms
        // it from the other side, with a log-on, command 1, that was answered with 200.
        bool secondLoggedOn = false;
        for (const vqserver::LogEntry& entry : second.RequestLog())
            secondLoggedOn = secondLoggedOn || (entry.command == 1 && entry.status == 200);
        EXPECT_TRUE(secondLoggedOn);

        auto* frame = dynamic_cast<CBaseFrame*>(app.GetMainFrame());
        ASSERT_NE(frame, nullptr);
        std::vector<std::string> listed;
        for (const ServerInfo& server : frame->GetServerList())
            listed.push_back(server.nickname);
        // The archive server is hidden, yet the frame lists it and searches it. The order is
        // compared too, with the set's ordinary server before its archive server.
        EXPECT_EQ(listed, (std::vector<std::string>{"One", "Two"}));
        EXPECT_EQ(frame->GetSearchServerNames(), (std::vector<std::string>{"One", "Two"}));

        // Off line and back, while the second server no longer takes the password: it is dropped.
        ASSERT_TRUE(app.ReLogin(nullptr, false));
        second.AddUser(vqserver::Account("demo", "changed"));
        // Cleared so that only dialogs of the return to on-line work are counted. The hook from
        // above is still in place and rejects the dialog for Two, whose password no longer fits,
        // so Two is dropped and One stays.
        addServerDialogs.clear();
        ASSERT_TRUE(app.ReLogin(nullptr, true));
        EXPECT_EQ(addServerDialogs, std::vector<std::string>{"Two"});
        EXPECT_TRUE(app.m_LoggedServers.empty());
        EXPECT_EQ(frame->GetSearchServerNames(), std::vector<std::string>{"One"});
        EXPECT_NE(folders.ActivityText().find("demo Failed logon to Two"), std::string::npos) << folders.ActivityText();
        app.CloseApplication();
    }
    SetAppFrameFactory({});
}

// Logs in twice more in a running application, once on line and once through the off-line button.
// The frame records its set-up calls, and the exact list is compared for both.
TEST(BaseFrame, ALaterLogInSetsUpEveryFrameInItsOrder)
{
    vqserver::ArchiveTestServer server;
    server.AddUser(vqserver::Account("demo", "demo"));
    ASSERT_TRUE(server.Start());
    vqtest::AppFolders folders;
    folders.WriteIni(vqtest::AppFolders::ServerEntry("Demo", server.Port(), server.ServletPath().substr(1)));
    const std::filesystem::path profile = folders.SpoolRoot() / "User" / "demo" / "Favorites.ini";
    std::filesystem::create_directories(profile.parent_path());
    // The column sets and the sort order are written before the application starts, so that the
    // log-in finds them in the user's profile. They come back in the recorded calls below, which
    // shows that the values were read and not replaced by defaults.
    vqtest::WriteFile(profile, "[ColumnSettings]\r\nMonitor_0=cols-a\r\nMonitor_0_cd=cols-cd\r\n"
                               "Monitor_0_study_list_sort=5\r\n");
    InstallFrameFactory();
    {
        CVostViewApp app({"/CL", "WEB", "/SERVER", "Demo", "/UID", "demo", "/PWD", "demo"});
        ASSERT_TRUE(app.InitInstance());
        auto* frame = dynamic_cast<CBaseFrame*>(app.GetMainFrame());
        ASSERT_NE(frame, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return frame->GetPendingSearches() == 0; }));
        EXPECT_TRUE(frame->HasSearchedServer());

        const struct {
            const char* button;
            bool online;
        } steps[] = {{"button_login", true}, {"button_offline", false}};
        for (const auto& step : steps) {
            SCOPED_TRACE(step.button);
            // The start of the application has already recorded calls, and so has the previous
            // step. Clearing them leaves only those of the next log-in.
            frame->ClearSetUpCalls();
            app.m_RunLoginDialog = [&](CVostLoginDialog& dialog) {
                dialog.findChild<QLineEdit*>("login_username")->setText("demo");
                dialog.findChild<QLineEdit*>("login_password")->setText("demo");
                dialog.findChild<QPushButton*>(step.button)->click();
                return dialog.result();
            };
            ASSERT_TRUE(app.Login(false));
            const std::string online = step.online ? "1" : "0";
            // The list must match exactly, so an added or moved call fails. Two entries depend on
            // the step: on line they end in 1, off line in 0. The column entry joins the profile's
            // two values as cols-a|cols-cd, and the 5 is the saved study list sort.
            EXPECT_EQ(frame->GetSetUpCalls(),
                      (std::vector<std::string>{
                          "UpdateButtonStates", "SortList 0 0 0", "RWM_LOAD_PATIENT_LIST_MSG " + online,
                          "LocalSearchMode 0", "ClearHasSearchedServer", "RecalcWindowFrame",
                          "ApplyColumnSet cols-a|cols-cd", "StudyListSort 5", "ShowLocalOnlyCheck " + online}));
            EXPECT_FALSE(frame->HasSearchedServer());
            EXPECT_EQ(frame->IsLocalOnlyCheckShown(), step.online);
            EXPECT_EQ(frame->IsOnline(), step.online);
            ASSERT_EQ(frame->GetServerList().size(), 1u);
            EXPECT_EQ(frame->GetServerList().front().nickname, "Demo");
            // Off line the frame still lists the server but searches none, so the two lists must
            // not be taken for the same thing.
            EXPECT_EQ(frame->GetSearchServerNames(),
                      step.online ? std::vector<std::string>{"Demo"} : std::vector<std::string>{});
        }
        app.CloseApplication();
    }
    SetAppFrameFactory({});
}

// One menu command switches between off line and on line. The user and the password have to
// survive the round trip without a dialog, and only a server that has gone from the INI file may
// lead to the full log-in.
TEST(BaseFrame, WorkOfflineAndBackKeepTheUserAndAServerGoneFromTheListRunsTheFullLogin)
{
    vqserver::ArchiveTestServer server;
    server.AddUser(vqserver::Account("demo", "pw-5"));
    ASSERT_TRUE(server.Start());
    vqtest::AppFolders folders;
    folders.WriteIni(vqtest::AppFolders::ServerEntry("Demo", server.Port(), server.ServletPath().substr(1)));
    InstallFrameFactory();
    {
        CVostViewApp app({"/CL", "WEB", "/SERVER", "Demo", "/UID", "demo", "/PWD", "pw-5"});
        ASSERT_TRUE(app.InitInstance());
        // The most detailed logging is switched on before the password travels again, so that the
        // check at the end, that it is not in the log, covers as much text as possible.
        CLog::GetInstance()->SetLevel(LOG_TRACE);
        auto* frame = dynamic_cast<CBaseFrame*>(app.GetMainFrame());
        ASSERT_NE(frame, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return frame->GetPendingSearches() == 0; }));
        // The loaded list's selected patient then fetches its series lists and pictures.
        ASSERT_TRUE(WaitUntil([] { return NetManager::GetQueuedCount("Demo") == 0; }));
        // The condition is never true, so this simply runs events for half a second. The queue can
        // be empty for a moment between two batches of fetches, and this gives a late one time to
        // be queued before the queue is checked again.
        WaitUntil([] { return false; }, 500);
        ASSERT_TRUE(WaitUntil([] { return NetManager::GetQueuedCount("Demo") == 0; }));
        QAction* command = frame->findChild<QAction*>("menu_work_offline");
        ASSERT_NE(command, nullptr);
        int fullLogins = 0;
        // Rejecting the dialog means that an unexpected full log-in would end the session as well
        // as raise the counter. The hook is in place before the first switch, so the 0 checked
        // later covers both directions.
        app.m_RunLoginDialog = [&](CVostLoginDialog&) {
            ++fullLogins;
            return static_cast<int>(QDialog::Rejected);
        };

        EXPECT_EQ(command->text(), "&Work offline");
        command->trigger();
        EXPECT_FALSE(app.m_bOnline);
        EXPECT_FALSE(frame->IsOnline());
        EXPECT_TRUE(app.IsLoggedIn());
        EXPECT_EQ(command->text(), "&Back to server");
        const std::string offline = folders.ActivityText();
        // The word is searched for exactly as the activity log spells it, so the spelling here has
        // to follow the program's.
        EXPECT_NE(offline.find("WorkOfline"), std::string::npos) << offline;

        server.ClearLog();
        command->trigger();
        EXPECT_TRUE(app.m_bOnline);
        EXPECT_TRUE(frame->IsOnline());
        EXPECT_EQ(app.GetUserName(), "demo");
        EXPECT_EQ(app.GetPassword(), "pw-5");
        EXPECT_EQ(app.m_CurrentServer.nickname, "Demo");
        ASSERT_FALSE(server.RequestLog().empty());
        // The request log was cleared just before the switch, so the first entry shows that going
        // back begins with a real log-on at the server and not with a search under the old
        // session.
        EXPECT_EQ(server.RequestLog().front().command, 1);
        EXPECT_EQ(server.RequestLog().front().status, 200);
        const std::string back = folders.ActivityText();
        EXPECT_LT(back.find("WorkOfline"), back.find("Back To")) << back;
        EXPECT_EQ(fullLogins, 0);

        // The server left the INI file: the re-login fails and the frame runs the full login.
        std::string config = vqtest::ReadFile(folders.ConfigIni());
        // The count of 1 makes sure that the entry was really renamed. Without the replacement the
        // next command would find the server and the test would check the wrong path.
        ASSERT_EQ(ReplaceAll(config, "Server_1_Nickname=Demo", "Server_1_Nickname=Other"), 1);
        vqtest::WriteFile(folders.ConfigIni(), config);
        command->trigger();
        EXPECT_EQ(fullLogins, 1);
        EXPECT_NE(folders.LogText().find("CVostViewApp::ReLogin - Failed to find this server in the server list."),
                  std::string::npos);
        // The full log-in was rejected by the hook, so the session is over. This differs from
        // plain off-line work above, where the user stayed logged in.
        EXPECT_FALSE(app.IsLoggedIn());
        EXPECT_EQ(folders.LogText().find("pw-5"), std::string::npos);
        app.CloseApplication();
    }
    SetAppFrameFactory({});
}

// Logs in as several users one after another and compares the bytes of the main INI file, to tell
// a file that was left alone from one that was rewritten.
TEST(BaseFrame, RememberUserIdRewritesTheMainIniOnlyForAnotherUserAndOffersTheLastOne)
{
    vqserver::ArchiveTestServer server;
    server.AddUser(vqserver::Account("demo", "demo"));
    server.AddUser(vqserver::Account("anna", "anna"));
    server.AddUser(vqserver::Account("ann lee", "ann lee"));
    ASSERT_TRUE(server.Start());
    vqtest::AppFolders folders;
    folders.WriteIni(vqtest::AppFolders::ServerEntry("Demo", server.Port(), server.ServletPath().substr(1)));
    InstallFrameFactory();
    {
        CVostViewApp app({"/CL", "WEB", "/SERVER", "Demo", "/UID", "demo", "/PWD", "demo"});
        ASSERT_TRUE(app.InitInstance());
        gDataFromINI->RememberUserID = true;
        const auto mainIni = [&] { return vqtest::ReadFile(folders.ConfigIni()); };
        std::string offered;
        // Each account's password equals its name, so one argument fills both fields. The offered
        // name is read before the field is overwritten, as it would otherwise be the test's own
        // text. The user is captured by value because the hook outlives this call, while `offered`
        // is shared with the checks.
        const auto logInAs = [&](const char* user) {
            app.m_RunLoginDialog = [&, user](CVostLoginDialog& dialog) {
                offered = dialog.findChild<QLineEdit*>("login_username")->text().toStdString();
                dialog.findChild<QLineEdit*>("login_username")->setText(user);
                dialog.findChild<QLineEdit*>("login_password")->setText(user);
                dialog.findChild<QPushButton*>("button_login")->click();
                return dialog.result();
            };
            return app.Login(false);
        };
        // The same user again: not a byte of the main INI changes.
        const std::string before = mainIni();
        ASSERT_TRUE(logInAs("demo"));
        EXPECT_EQ(offered, "demo");
        EXPECT_EQ(mainIni(), before);
        // Another user: the file is written with the new last user, whom the dialog offers next.
        ASSERT_TRUE(logInAs("anna"));
        EXPECT_NE(mainIni(), before);
        EXPECT_NE(mainIni().find("LastUserID=anna"), std::string::npos);
        // This second log-in under the same name is needed to see the offer: the dialog of the
        // first one was opened before the new name had been saved.
        ASSERT_TRUE(logInAs("anna"));
        EXPECT_EQ(offered, "anna");
        // A profile folder made under a name that is no plain file name moves to the safe form,
        // where the profile is read, with its contents.
        const std::filesystem::path users = folders.SpoolRoot() / "User";
        // The folder is made under the raw name with its blank. After the log-in its contents must
        // be in ann_lee, with the blank turned into an underscore, and the old folder must be
        // gone. The mark in the file shows a move with contents rather than a new empty profile.
        std::filesystem::create_directories(users / "ann lee");
        vqtest::WriteFile(users / "ann lee" / "Favorites.ini", "[GUI]\r\nKeptMark=1\r\n");
        ASSERT_TRUE(logInAs("ann lee"));
        EXPECT_FALSE(std::filesystem::exists(users / "ann lee"));
        EXPECT_NE(vqtest::ReadFile(users / "ann_lee" / "Favorites.ini").find("KeptMark=1"), std::string::npos);
        // A percent-encoded form of the name must not appear beside the safe one, or the profile
        // would be split between two folders.
        EXPECT_FALSE(std::filesystem::exists(users / "ann%20lee"));
        app.CloseApplication();
    }
    SetAppFrameFactory({});
}

// A log-out has to collect the servers from several places without sending one log-off for each
// mention. The server is put into the frame's list a second time to make such repeats certain.
TEST(BaseFrame, ALogOutSendsOneLogOffForAServerListedInSeveralPlaces)
{
    vqserver::ArchiveTestServer server;
    server.AddUser(vqserver::Account("solo", "solo-pw"));
    ASSERT_TRUE(server.Start());
    vqtest::AppFolders folders;
    folders.WriteIni(vqtest::AppFolders::ServerEntry("Solo", server.Port(), server.ServletPath().substr(1)));
    InstallFrameFactory();
    {
        CVostViewApp app({"/CL", "WEB", "/SERVER", "Solo", "/UID", "solo", "/PWD", "solo-pw"});
        ASSERT_TRUE(app.InitInstance());
        auto* frame = dynamic_cast<CBaseFrame*>(app.GetMainFrame());
        ASSERT_NE(frame, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return frame->GetPendingSearches() == 0; }));
        // The session's server is the current one and twice in the frame's list.
        frame->GetServerList().push_back(frame->GetServerList().front());
        server.ClearLog();
        app.UserLogout();
        int logOffs = 0;
        for (const vqserver::LogEntry& entry : server.RequestLog())
            logOffs += entry.command == 4 ? 1 : 0;
        // The count is taken before CloseApplication, so the single log-off belongs to UserLogout
        // alone.
        EXPECT_EQ(logOffs, 1);
        app.CloseApplication();
    }
    SetAppFrameFactory({});
}

// Run on two simulated screens (tests/display/screens.json: 800 x 600 primary, 1024 x 768 beside).
TEST(TwoScreens, TheMainFrameLiesOnThePrimaryScreenAtItsRectangle)
{
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    vqserver::ArchiveTestServer server;
    server.AddUser(vqserver::Account("demo", "demo"));
    ASSERT_TRUE(server.Start());
    // A rectangle in the INI file is left, top, right, bottom: 10,20,610,520 gives a window at
    // (10, 20) that is 610 - 10 = 600 wide and 520 - 20 = 500 high. Without one the frame takes
    // the primary screen's 800 x 600. The minimum size follows the same rectangle.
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
            // The first case asks for all monitors and two screens are present, yet one frame is
            // expected.
            ASSERT_EQ(app.GetFrameCount(), 1u);
            auto* frame = dynamic_cast<CBaseFrame*>(app.GetMainFrame());
            ASSERT_NE(frame, nullptr);
            // At the screen's corner the platform keeps the window's border on the screen: the
            // size is the area's, the place may move by the border.
            EXPECT_EQ(frame->geometry().size(), c.geometry.size());
            // The tolerance is for the sum of the horizontal and vertical shift, so 4 pixels each
            // way still pass and 5 each way do not.
            EXPECT_LE((frame->geometry().topLeft() - c.geometry.topLeft()).manhattanLength(), 8);
            EXPECT_EQ(frame->screen(), QGuiApplication::primaryScreen());
            EXPECT_EQ(gDataFromINI->minsize, c.minsize);
            EXPECT_EQ(CMemoryManager::RegistrationCount(frame->GetImageFrame()), 1);
            app.CloseApplication();
        }
        SetAppFrameFactory({});
    }
}

// ---- the frame as a window: its creation, its query messages, keys and modal dialogs ---------------

namespace {

// A frame whose view of one kind cannot be made.
class RefusingFrame : public CBaseFrame {
public:
    RefusingFrame(int monitor, FrameView refused) : CBaseFrame(monitor), refused_(refused) {}

protected:
    // The other kinds go through to the base class, so a creation that is refused late already has
    // real views to clean up. That is what the test with this class is after.
    QWidget* CreateFormView(FrameView kind, QWidget* parent) override
    {
        return kind == refused_ ? nullptr : CBaseFrame::CreateFormView(kind, parent);
    }

private:
    FrameView refused_;
};

}  // namespace

// The queries are answered from the frame's present flags. The monitor number 3 is chosen so that
// it cannot be mistaken for a default of 0.
TEST(BaseFrameWindow, AFrameAnswersTheQueryMessagesFromItsState)
{
    vqbaseframe::FrameEnvironment env;
    CBaseFrame* frame = env.Make(3, 800, 600);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->windowTitle().toStdString(), "VOST Quil 3.4.1 ");
    EXPECT_EQ(frame->GetFloatingReportMonitor(), 3);
    EXPECT_EQ(frame->GetFloatingOrderMonitor(), 3);
    const platform::WindowHandle handle = frame->GetWindowHandle();
    EXPECT_EQ(platform::SendMessage(handle, RWM_GET_MONITORID()), 3);
    const struct {
        const char* name;
        bool local;
        bool dicomDir;
        platform::LRESULT localAnswer;
        platform::LRESULT dicomDirAnswer;
    } states[] = {
        {"servers", false, false, 0, 0},
        {"local search", true, false, 1, 0},
        {"disc", false, true, 0, 1},
    };
    for (const auto& s : states) {
        SCOPED_TRACE(s.name);
        // Both flags are set in each round, which also clears the one left from the round before.
        // The rows show that each flag changes only its own answer.
        frame->SetLocalSearchMode(s.local);
        frame->SetDicomdirMode(s.dicomDir, true);
        EXPECT_EQ(platform::SendMessage(handle, RWM_GET_ISSEARCHLOCALMODE()), s.localAnswer);
        EXPECT_EQ(platform::SendMessage(handle, RWM_GET_ISDICOMDIRMODE()), s.dicomDirAnswer);
        EXPECT_EQ(platform::SendMessage(handle, RWM_IS_SEARCHING_NOW_MSG()), 0);
    }
}

// Creation can fail before any view exists or at one particular view. In both cases the result is
// -1 and the frame must hold no view and no image frame.
TEST(BaseFrameWindow, ACreationThatFailsLeavesNoHalfBuiltFrame)
{
    {
        // No application object: the frame cannot be made.
        CBaseFrame frame(0);
        EXPECT_EQ(frame.OnCreate(), -1);
        EXPECT_EQ(frame.GetPatientView(), nullptr);
        EXPECT_EQ(frame.GetImageFrame(), nullptr);
    }
    for (const CBaseFrame::FrameView refused :
         {CBaseFrame::FrameView::Patient, CBaseFrame::FrameView::Study, CBaseFrame::FrameView::Report,
          CBaseFrame::FrameView::MonitorSelection, CBaseFrame::FrameView::DicomDirInfo}) {
        SCOPED_TRACE(static_cast<int>(refused));
        vqbaseframe::FrameEnvironment env;
        // The frame is declared after the environment and so is destroyed before it, which keeps
        // the environment available during the frame's destruction.
        RefusingFrame frame(0, refused);
        EXPECT_EQ(frame.OnCreate(), -1);
        for (QWidget* view :
             std::initializer_list<QWidget*>{frame.GetPatientView(), frame.GetStudyView(), frame.GetReportView(),
                                             frame.GetOrderView(), frame.GetMonitorView(), frame.GetDicomdirInfoView()})
            EXPECT_EQ(view, nullptr);
        // Null pointers alone would also pass if the views had been forgotten rather than deleted.
        // An empty central widget shows that none of them stayed behind as a child.
        EXPECT_TRUE(frame.centralWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).isEmpty());
        EXPECT_EQ(frame.GetImageFrame(), nullptr);
    }
}

TEST(BaseFrameWindow, TheMinimumSizeIsCappedAtTheMaximisedSizeLessFivePixels)
{
    vqbaseframe::FrameEnvironment env;
    // A minimum larger than the screen would make the window impossible to fit, so it is cut to
    // the available area less 5 pixels in each direction. A smaller one, 300 x 200 below, is used
    // as it is. The setting is changed after the frame was made, so the size has to be worked out
    // at each question.
    env.settings.minsize = {20000, 20000};
    CBaseFrame* frame = env.Make(0, 640, 480);
    ASSERT_NE(frame, nullptr);
    const QRect maximised = frame->screen()->availableGeometry();
    EXPECT_EQ(frame->MinimumTrackingSize(), QSize(maximised.width() - 5, maximised.height() - 5));
    env.settings.minsize = {300, 200};
    EXPECT_EQ(frame->MinimumTrackingSize(), QSize(300, 200));
}

TEST(BaseFrameWindow, AKeyTypedIntoTheSearchFieldReachesTheFieldThoughItIsAnAccelerator)
{
    vqbaseframe::FrameEnvironment env;
    CBaseFrame* frame = env.Make(0, 800, 600);
    ASSERT_NE(frame, nullptr);
    // A test key table: "L" runs the light-box command.
    frame->GetAcceleratorTable()->SetTable({{QKeyCombination(Qt::Key_L), 32855}});
    // The frame has to be active and the events handled before a key is sent, since the focus
    // decides whether the key belongs to the field or to the command table.
    frame->activateWindow();
    QLineEdit* field = frame->GetSearchToolBar()->Field(CSearchToolBar::IDC_PATIENT_NAME);
    ASSERT_NE(field, nullptr);
    field->setFocus();
    vqbaseframe::PumpFrames();
    QTest::keyClick(field, Qt::Key_L);
    EXPECT_EQ(field->text(), "l");
    // The letter arrived in the field and the view mode is still 1, so the key was not used twice.
    // The same key sent to the patient view changes the mode to 4.
    EXPECT_EQ(frame->GetViewMode(), 1);
    // Elsewhere in the frame the key is the command.
    frame->GetPatientView()->setFocus();
    QTest::keyClick(frame->GetPatientView(), Qt::Key_L);
    EXPECT_EQ(frame->GetViewMode(), 4);
}

TEST(BaseFrameWindow, AModalDialogBlocksEveryFrameAndTheCineWindowGivesWay)
{
    vqbaseframe::FrameEnvironment env;
    CBaseFrame* first = env.Make(0, 600, 400);
    CBaseFrame* second = env.Make(1, 600, 400);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The cine player's window stays on top of the frames while it plays.
    PlayCineCtrl& cine = PlayCineCtrl::Instance();
    cine.Show(nullptr, 0);
    ASSERT_NE(cine.Dialog(), nullptr);
    // Changing a window flag hides a Qt window, so it has to be shown again afterwards. The flag
    // is set by hand to put the window in the state it has while playing.
    cine.Dialog()->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    cine.Dialog()->show();
    QDialog dialog(first);
    // The dialog's parent is the first frame, but application modality blocks the second one too.
    // With window modality the check on the second frame would not hold.
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    vqbaseframe::PumpFrames();
    EXPECT_TRUE(first->IsCineHeldBack());
    EXPECT_TRUE(second->IsCineHeldBack());
    EXPECT_FALSE(cine.Dialog()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    dialog.hide();
    vqbaseframe::PumpFrames();
    EXPECT_FALSE(first->IsCineHeldBack());
    EXPECT_FALSE(second->IsCineHeldBack());
    // Hiding the dialog must give back the flag that was taken away, not just unblock the frames.
    EXPECT_TRUE(cine.Dialog()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // The player is a single instance for the process, so its window is destroyed here and not
    // left to the next test.
    cine.DestroyDialog();
}

// Run on three simulated screens (tests/platform/screens-dpi.json: 1024 x 768 primary at 96 dpi,
// 1920 x 1080 at 144 dpi beside it, 800 x 600 at 120 dpi).
TEST(ThreeScreens, TheApplicationMakesOneFrameOnThePrimaryScreen)
{
    ASSERT_EQ(QGuiApplication::screens().size(), 3);
    vqserver::ArchiveTestServer server;
    server.AddUser(vqserver::Account("demo", "demo"));
    ASSERT_TRUE(server.Start());
    vqtest::AppFolders folders;
    folders.WriteIni(vqtest::AppFolders::ServerEntry("Demo", server.Port(), server.ServletPath().substr(1)) +
                     "[GUI]\nUseAllMonitors=TRUE\n");
    InstallFrameFactory();
    {
        CVostViewApp app({"/CL", "WEB", "/SERVER", "Demo", "/UID", "demo", "/PWD", "demo"});
        ASSERT_TRUE(app.InitInstance());
        // The monitor limit holds the frames to one.
        ASSERT_EQ(app.GetFrameCount(), 1u);
        // The cast asks for the main frame's own class, so the application must have made that and
        // not merely some base frame.
        auto* frame = dynamic_cast<CMainFrame*>(app.GetMainFrame());
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->screen(), QGuiApplication::primaryScreen());
        EXPECT_EQ(platform::SendMessage(frame->GetWindowHandle(), RWM_GET_MONITORID()), 0);
        EXPECT_EQ(frame->GetFloatingReportMonitor(), 0);
        EXPECT_EQ(frame->GetFloatingOrderMonitor(), 0);
        EXPECT_EQ(frame->windowTitle().toStdString(), "VOST Quil 3.4.1 ");
        EXPECT_TRUE(frame->isVisible());
        app.CloseApplication();
    }
    SetAppFrameFactory({});
}

// The bar is 32 pixels high at 96 dpi and grows with the screen's dpi: at 144 dpi it is 32 * 144 /
// 96 = 48. The patient view has to begin where the bar ends.
TEST(ThreeScreens, TheDiscBarIsScaledToTheScreensVerticalDpi)
{
    ASSERT_EQ(QGuiApplication::screens().size(), 3);
    const struct {
        const char* name;
        int screen;
        int bar;
    } cases[] = {{"96 dpi", 0, 32}, {"144 dpi", 1, 48}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vqbaseframe::FrameEnvironment env;
        CBaseFrame* frame = env.Make(0, 800, 600);
        ASSERT_NE(frame, nullptr);
        const QRect screen = QGuiApplication::screens()[c.screen]->geometry();
        // The frame is made first and then moved, and the events are handled so that it learns its
        // new screen. The check after that matters, because a frame still on the first screen
        // would give 32 for both cases.
        frame->move(screen.topLeft() + QPoint(10, 10));
        vqbaseframe::PumpFrames();
        ASSERT_EQ(frame->screen(), QGuiApplication::screens()[c.screen]);
        frame->SetDicomdirMode(true, false);
        // The views are arranged again after the move, so the bar's height is taken from the
        // screen the frame is on now.
        frame->ArrangeViews();
        EXPECT_EQ(frame->GetDicomdirInfoView()->geometry(), QRect(0, 0, 800, c.bar));
        EXPECT_EQ(frame->GetPatientView()->geometry().top(), c.bar);
    }
}

TEST(BaseFrameWindow, FullScreenMovesTheImageFrameIntoItsWindowAndBack)
{
    vqbaseframe::FrameEnvironment env;
    CBaseFrame* frame = env.Make(0, 800, 600);
    ASSERT_NE(frame, nullptr);
    frame->SetViewMode(4);
    frame->ArrangeViews();
    QMainWindow* images = frame->GetImageFrame()->GetMainWindow();
    ASSERT_NE(images, nullptr);
    // The same command enters and leaves full screen. On the way in the image window gets the full
    // screen window as its parent, and on the way back the central widget, so one window is moved
    // and no second one is made.
    frame->OnCommand(34122);
    vqbaseframe::PumpFrames();
    ASSERT_TRUE(frame->IsFullScreen());
    EXPECT_EQ(images->parentWidget(), frame->GetFullScreenWindow());
    EXPECT_TRUE(frame->GetFullScreenWindow()->isVisible());
    // The size is that of the frame with its border and title, not of its inner area, so the
    // images gain the room those take up.
    EXPECT_EQ(images->size(), frame->frameGeometry().size());
    ASSERT_NE(frame->GetImageFrame()->GetMyToolbar(), nullptr);
    // The monitor number counts from 0 and the title from 1, so monitor 0 is shown as screen 1.
    EXPECT_EQ(frame->GetImageFrame()->GetMyToolbar()->Bar()->windowTitle().toStdString(), "Tools for Screen # 1");

    frame->OnCommand(34122);
    vqbaseframe::PumpFrames();
    EXPECT_FALSE(frame->IsFullScreen());
    EXPECT_EQ(images->parentWidget(), frame->centralWidget());
    // Back in the frame the images must fill the whole central area again, as they did in view
    // mode 4 before. A size left over from full screen would show here.
    EXPECT_EQ(images->geometry(), QRect(0, 0, 800, 600));
    EXPECT_NE(frame->GetImageFrame()->GetMyToolbar(), nullptr);
}

// The two views of a frame depend on each other: the patient view holds the study view's handle,
// and the study view can tell the patient view's place on the screen. Monitor 2 is used so that a
// default index would be noticed.
TEST(BaseFrameWindow, TheStudyListIsWiredToItsFrameAndFollowsTheDicomdirMode)
{
    vqbaseframe::FrameEnvironment env;
    CBaseFrame* frame = env.Make(2, 800, 600);
    ASSERT_NE(frame, nullptr);
    CStudyFormView* studies = frame->GetStudyView();
    ASSERT_NE(studies, nullptr);
    EXPECT_EQ(studies->GetFrame(), frame);
    EXPECT_EQ(studies->GetMonitorIndex(), 2);
    EXPECT_EQ(frame->GetPatientView()->GetStudyViewHandle(), studies->Handle());
    EXPECT_EQ(studies->GetPatientViewScreenRect().size(), frame->GetPatientView()->size());
    // The mode is switched on and then off, because a study list that took over only the first
    // change would pass a single check. Its on-line state must agree with the patient view's after
    // both.
    for (const bool on : {true, false}) {
        frame->SetDicomdirMode(on, false);
        EXPECT_EQ(studies->GetDicomDirMode(), on);
        EXPECT_EQ(studies->IsOnLine(), frame->GetPatientView()->IsOnLine());
    }
}
