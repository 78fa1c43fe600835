// The File menu's Login on the real application object against the archive test server on
// loopback: the image frame is kept for the same user on the same server and made anew for
// another, the image-quality menu follows the on-line state, and a refused question about the
// queued downloads leaves the session alone. The image frame's destruction on its own frame.

#include "app/VostLoginDialog.h"
#include "app/VostViewApp.h"
#include "cache/DownloadCodes.h"
#include "cache/DownloadItem.h"
#include "frames/BaseFrame.h"
#include "frames/MainFrame.h"
#include "imageframe/MFCQuilToolbar.h"
#include "net/NetManager.h"
#include "platform/ui/DockableBar.h"
#include "tests/app/AppTestSupport.h"
#include "tests/frames/FrameTestSupport.h"
#include "tests/server/ArchiveTestServer.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace {

// Runs the event loop while it waits, because the answers of the server are taken in through it
// and a plain sleep would hold them up. The condition is asked once more at the end, so one that
// comes true just at the time limit still counts.
bool LoginTestWaitUntil(const std::function<bool()>& done, int milliseconds = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Two entries of the same archive, "Demo" (the default) and "Second".
std::string LoginTestServers(const vqserver::ArchiveTestServer& server)
{
    // The servlet path goes into the settings without its first character.
    std::string entries = vqtest::AppFolders::ServerEntry("Demo", server.Port(), server.ServletPath().substr(1));
    const std::string second = "Server_2_Type=HTTP\nServer_2_Nickname=Second\nServer_2_Host=127.0.0.1\n"
                               "Server_2_HTTPPort=" +
                               std::to_string(server.Port()) +
                               "\nServer_2_ServletPath=" + server.ServletPath().substr(1) +
                               "\nServer_2_UseHttps=FALSE\nServer_2_Verb=POST\n";
    // The second entry has to stand before the "[SEARCH]" heading to belong to the servers'
    // section. The text must contain that heading, as insert throws on a position that was not
    // found. Port and path are those of the first entry, so only the nickname tells the two
    // servers apart.
    entries.insert(entries.find("[SEARCH]"), second);
    return entries;
}

// The "&Compress Quality" popup as the menu bar shows it; null when the bar has none.
QAction* LoginTestCompressPopup(QMenuBar& bar)
{
    // A std::function rather than auto, because the lambda calls itself by name to go down into
    // the submenus.
    std::function<QAction*(const QList<QAction*>&)> find = [&](const QList<QAction*>& actions) -> QAction* {
        for (QAction* action : actions) {
            // Plain items are skipped: only an action with a menu can be the popup or contain it.
            if (action->menu() == nullptr)
                continue;
            // The text is compared with its ampersand, as the action keeps the mnemonic mark.
            if (action->text() == "&Compress Quality")
                return action;
            if (QAction* found = find(action->menu()->actions()))
                return found;
        }
        return nullptr;
    };
    return find(bar.actions());
}

// Counts the rows of the load status list, which the second test takes as the sign that downloads
// are still queued.
int LoginTestQueuedDownloads()
{
    LoadStatusItemList rows;
    NetManager::GetLoadStatusItemList(rows, false);
    return static_cast<int>(rows.size());
}

}  // namespace

TEST(BaseFrameLogin, TheSameUserKeepsTheImageFrameAnotherUserOrServerGetsANewOne)
{
    // The server is started before the settings are written, since its port goes into them, and
    // the settings are written before the application object is made.
    vqserver::ArchiveTestServer server;
    server.AddUser(vqserver::Account("demo", "demo"));
    server.AddUser(vqserver::Account("anna", "anna"));
    ASSERT_TRUE(server.Start());
    vqtest::AppFolders folders;
    folders.WriteIni(LoginTestServers(server));
    // Needed before InitInstance, so that the application's main frame is the CMainFrame the test
    // casts to.
    InstallFrameFactory();
    {
        // The command line names the server, the user and the password, so the first session
        // starts without the login dialog.
        CVostViewApp app({"/CL", "WEB", "/SERVER", "Demo", "/UID", "demo", "/PWD", "demo"});
        ASSERT_TRUE(app.InitInstance());
        auto* frame = dynamic_cast<CMainFrame*>(app.GetMainFrame());
        ASSERT_NE(frame, nullptr);
        // The searches from the start-up have to finish first, otherwise their answers could
        // arrive in the middle of the first login.
        ASSERT_TRUE(LoginTestWaitUntil([&] { return frame->GetPendingSearches() == 0; }));
        QAction* login = frame->findChild<QAction*>("menu_login");
        ASSERT_NE(login, nullptr);
        ASSERT_NE(frame->GetImageFrame(), nullptr);
        // A floating report left open belongs to the session that ends.
        ASSERT_TRUE(frame->GetFloatingReport().CreateOver(frame, 0));
        frame->GetFloatingReport().show();
        // The frame's study prefetch, as a server message starts it.
        ASSERT_EQ(frame->StartBatchLoading(nullptr), 1);
        ASSERT_NE(frame->GetBatchLoading(), nullptr);

        // Each step is compared with the session that the step before it left, and the first with
        // demo on Demo. A change of the user or of the server's nickname alone costs the image
        // frame. Going off-line as the same user on the same server keeps it.
        const struct {
            const char* user;
            const char* server;
            const char* button;
            bool keepsImageFrame;
        } steps[] = {
            {"demo", "Demo", "button_login", true},
            {"anna", "Demo", "button_login", false},
            {"anna", "Second", "button_login", false},
            {"anna", "Second", "button_offline", true},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(std::string(step.user) + "@" + step.server + " " + step.button);
            // A QPointer turns null when its window is deleted. Comparing plain addresses would
            // not do, because a new window may be given the address of the old one.
            const QPointer<QMainWindow> images = frame->GetImageFrame()->GetMainWindow();
            ASSERT_FALSE(images.isNull());
            // The image mode is set again for each step, so that the check for mode 1 below shows
            // a change made by the login.
            frame->SetViewMode(4);
            frame->ArrangeViews();
            int dialogs = 0;
            // Takes the place of running the dialog: it fills in the fields, clicks the step's
            // button and hands back the dialog's result. The user name serves as the password too,
            // as both accounts were made that way. It is set anew in each step because it refers
            // to that step's variables.
            app.m_RunLoginDialog = [&](CVostLoginDialog& dialog) {
                ++dialogs;
                auto* servers = dialog.findChild<QComboBox*>("server_name");
                servers->setCurrentIndex(servers->findText(step.server));
                dialog.findChild<QLineEdit*>("login_username")->setText(step.user);
                dialog.findChild<QLineEdit*>("login_password")->setText(step.user);
                dialog.findChild<QPushButton*>(step.button)->click();
                return dialog.result();
            };
            login->trigger();
            vqbaseframe::PumpFrames();

            EXPECT_EQ(dialogs, 1);
            EXPECT_EQ(app.GetUserName(), step.user);
            EXPECT_EQ(app.m_CurrentServer.nickname, step.server);
            // The old window must be gone exactly when the step calls for a new image frame. The
            // checks after it require that there is a complete one in either case.
            EXPECT_EQ(images.isNull(), !step.keepsImageFrame);
            ASSERT_NE(frame->GetImageFrame(), nullptr);
            ASSERT_NE(frame->GetImageFrame()->GetMainWindow(), nullptr);
            EXPECT_NE(frame->GetImageFrame()->GetMyToolbar(), nullptr);
            EXPECT_EQ(frame->GetViewMode(), 1);
            EXPECT_FALSE(frame->GetFloatingReport().isVisible());
            EXPECT_TRUE(frame->GetBatchLoading()->IsCleared());
            // Image quality is the server's: grayed while off-line.
            QAction* compress = LoginTestCompressPopup(*frame->menuBar());
            ASSERT_NE(compress, nullptr);
            EXPECT_EQ(compress->isEnabled(), app.m_bOnline);
            // The button decides the state: "button_login" goes on-line and "button_offline" does
            // not, so the grayed menu is tested in the last step.
            EXPECT_EQ(app.m_bOnline, std::string(step.button) == "button_login");
            // The next login starts only after this session's searches are done.
            ASSERT_TRUE(LoginTestWaitUntil([&] { return frame->GetPendingSearches() == 0; }));
        }
        // Each login ended the session before it.
        const std::string activity = folders.ActivityText();
        std::size_t logoffs = 0;
        for (std::size_t at = activity.find("Logoff"); at != std::string::npos; at = activity.find("Logoff", at + 1))
            ++logoffs;
        EXPECT_EQ(logoffs, 4u) << activity;
        // The old session must be logged off before the new user is logged on, so the order of the
        // two entries counts as well as their number.
        EXPECT_LT(activity.find("demo Logoff"), activity.find("anna Successfully logon to Demo")) << activity;
        // The application is closed and then destroyed at the end of this block, while the server
        // and the folders still exist. The frame factory is taken back after that, so that it does
        // not stay set for later tests.
        app.CloseApplication();
    }
    SetAppFrameFactory({});
}

TEST(BaseFrameLogin, NoToStoppingTheDownloadsLeavesTheSessionAlone)
{
    vqserver::ArchiveTestServer server;
    server.AddUser(vqserver::Account("demo", "demo"));
    // Image requests wait at the server, so that the queue stays full while the login asks.
    server.AddFault(vqserver::SlowAnswers(897, 3000));
    ASSERT_TRUE(server.Start());
    vqtest::AppFolders folders;
    folders.WriteIni(vqtest::AppFolders::ServerEntry("Demo", server.Port(), server.ServletPath().substr(1)));
    InstallFrameFactory();
    {
        CVostViewApp app({"/CL", "WEB", "/SERVER", "Demo", "/UID", "demo", "/PWD", "demo"});
        ASSERT_TRUE(app.InitInstance());
        auto* frame = dynamic_cast<CMainFrame*>(app.GetMainFrame());
        ASSERT_NE(frame, nullptr);
        // Looks for a study whose first series has at least two objects, as two downloads are
        // queued from it. The loop does not stop at a match, so the last suitable study is used.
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
            // The queue takes over the item, which must not be used after this line.
            NetManager::Push("Demo", std::move(item), 0, false);
        }
        // The question about downloads depends on a queue that is not empty, so the login waits
        // until the items can be seen there.
        ASSERT_TRUE(LoginTestWaitUntil([] { return LoginTestQueuedDownloads() > 0; }));
        const QPointer<QMainWindow> images = frame->GetImageFrame()->GetMainWindow();
        frame->SetViewMode(4);
        frame->ArrangeViews();
        int dialogs = 0;
        // Expected not to run at all, since the answer No comes first. If it did run, the count
        // would show it, and the rejected result would keep it from logging in.
        app.m_RunLoginDialog = [&](CVostLoginDialog&) {
            ++dialogs;
            return static_cast<int>(QDialog::Rejected);
        };
        // A new recorder with the single answer No, so that message boxes from the start-up are
        // not counted among the boxes checked below.
        folders.boxes.reset();
        folders.boxes.emplace(std::vector<int>{platform::IDNO});

        // Calls the handler directly to get its result, which is 0 when the user declines.
        EXPECT_EQ(frame->OnVostlogin(), 0);
        ASSERT_EQ(folders.Boxes().size(), 1u);
        EXPECT_EQ(folders.Boxes().front(),
                  "Warning|This action will break the connection with the current server.\nAre you sure you want to "
                  "proceed?\nAfter logout your current download will be canceled.");
        EXPECT_EQ(dialogs, 0);
        EXPECT_TRUE(app.IsLoggedIn());
        // The old image window is alive and the mode is still 4, where a completed login would
        // have gone back to mode 1. The queue and the activity log below show that no download was
        // dropped and no session ended.
        EXPECT_FALSE(images.isNull());
        EXPECT_EQ(frame->GetViewMode(), 4);
        EXPECT_GT(LoginTestQueuedDownloads(), 0);
        EXPECT_EQ(folders.ActivityText().find("Logoff"), std::string::npos) << folders.ActivityText();
        app.CloseApplication();
    }
    SetAppFrameFactory({});
}

TEST(BaseFrameLogin, DestroyingTheImageFrameLeavesFullScreenFirst)
{
    vqbaseframe::FrameEnvironment env;
    CBaseFrame* frame = env.Make(0, 800, 600);
    ASSERT_NE(frame, nullptr);
    frame->SetViewMode(4);
    frame->ArrangeViews();
    vqbaseframe::PumpFrames();
    // The picture of the client area before full screen, kept as the reference for the image frame
    // that is made anew at the end.
    const QImage before = frame->centralWidget()->grab().toImage();
    frame->OnFullScreen();
    vqbaseframe::PumpFrames();
    ASSERT_TRUE(frame->IsFullScreen());
    // Both pointers are taken while the frame still has its image frame, as afterwards there is no
    // way to reach the window or the toolbar. They become null when the widgets are deleted, which
    // is what is checked.
    const QPointer<QMainWindow> images = frame->GetImageFrame()->GetMainWindow();
    ASSERT_NE(frame->GetImageFrame()->GetMyToolbar(), nullptr);
    const QPointer<QWidget> toolbar = frame->GetImageFrame()->GetMyToolbar()->Bar();

    // Called while full screen is still on, so the frame has to leave it by itself as part of the
    // destruction.
    frame->DestroyImageFrame();
    vqbaseframe::PumpFrames();
    EXPECT_FALSE(frame->IsFullScreen());
    EXPECT_EQ(frame->GetImageFrame(), nullptr);
    EXPECT_TRUE(images.isNull());
    EXPECT_TRUE(toolbar.isNull());
    // Once more: nothing to destroy.
    frame->DestroyImageFrame();

    // Creating the image frame is followed by ArrangeViews, which gives it its place. In mode 4
    // that is the whole 800 by 600 client area.
    frame->CreateImageFrame();
    ASSERT_NE(frame->GetImageFrame(), nullptr);
    frame->ArrangeViews();
    vqbaseframe::PumpFrames();
    EXPECT_EQ(frame->GetImageFrame()->GetMainWindow()->parentWidget(), frame->centralWidget());
    EXPECT_TRUE(frame->GetImageFrame()->GetMainWindow()->isVisible());
    EXPECT_EQ(frame->GetImageFrame()->GetMainWindow()->geometry(), QRect(0, 0, 800, 600));
    // The new image frame fills the client area as the first did.
    const QImage after = frame->centralWidget()->grab().toImage();
    // Compares the two pictures pixel by pixel, so a toolbar left behind or a wrong position would
    // show up here even with the right geometry.
    EXPECT_EQ(after, before);
    // The picture is saved only when the environment variable names a folder; the test's result
    // does not depend on it.
    if (const char* keep = std::getenv("VQ_SCREENSHOT_DIR"))
        frame->grab().save(QString(keep) + "/image-frame-made-anew.png");
}
