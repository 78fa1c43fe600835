// The main frame's own handlers on real frames under the offscreen platform: the application's
// activation, the clinical context's patient turned into a search, a second start's command line
// (also handed over through the application's local socket to a viewer logged in to the archive
// test server on loopback), the search tabs following the main window's minimise and restore,
// and the floating windows' rectangles kept at close.

#include "app/CommandLineHandler.h"
#include "app/ContextHelper.h"
#include "app/InstanceChannel.h"
#include "app/PatientContextHandler.h"
#include "app/VostLoginDialog.h"
#include "browser/SearchTabWindow.h"
#include "config/DataFromINI.h"
#include "frames/MainFrame.h"
#include "net/NetManager.h"
#include "tests/app/AppTestSupport.h"
#include "tests/frames/FrameTestSupport.h"
#include "tests/server/ArchiveTestServer.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

using vqbaseframe::FrameEnvironment;

void MainFrameSetCommandLine(const std::string& text)
{
    auto handler = std::make_unique<CommandLineHandler>();
    handler->checkForCommandLineOperation(text.c_str());
    SetCommandLineHandler(std::move(handler));
}

struct MainFrameCommandLineReset {
    ~MainFrameCommandLineReset() { SetCommandLineHandler(nullptr); }
};

constexpr int kMainFrameLogonCommand = 1;
constexpr int kMainFrameStudyListCommand = 262;

bool MainFrameWaitUntil(const std::function<bool()>& done, int milliseconds = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// A second start: its command line goes through the running viewer's local socket from a
// thread of its own while the GUI thread serves it; the running viewer's answer.
std::optional<CInstanceChannel::State> MainFrameSecondStart(const std::string& commandLine)
{
    std::optional<CInstanceChannel::State> answer;
    std::atomic<bool> done{false};
    const std::string path = CInstanceChannel::SocketPath();
    std::thread second([&] {
        answer = CInstanceChannel::ForwardToRunning(path, commandLine);
        done = true;
    });
    MainFrameWaitUntil([&] { return done.load(); }, 15000);
    second.join();
    // What the viewer posted to itself while it took the command line.
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return answer;
}

// Records, at each show of the window, whether it was to be shown without activation.
class MainFrameShowWatch : public QObject {
public:
    explicit MainFrameShowWatch(QWidget& window) : window_(window) { window_.installEventFilter(this); }
    ~MainFrameShowWatch() override { window_.removeEventFilter(this); }
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (object == &window_ && event->type() == QEvent::Show)
            shows.push_back(window_.testAttribute(Qt::WA_ShowWithoutActivating));
        return false;
    }
    std::vector<bool> shows;

private:
    QWidget& window_;
};

std::vector<vqserver::LogEntry> MainFrameRequests(const vqserver::ArchiveTestServer& server, int command)
{
    std::vector<vqserver::LogEntry> found;
    for (const vqserver::LogEntry& entry : server.RequestLog())
        if (entry.command == command)
            found.push_back(entry);
    return found;
}

TEST(MainFrame, ActivationTakesOnlyAChangedFlag)
{
    FrameEnvironment env;
    CMainFrame* frame = env.Make<CMainFrame>(0);
    ASSERT_NE(frame, nullptr);
    const int before = frame->GetActivateAppCount();
    const bool wasActive = frame->IsAppActive();
    frame->OnActivateApp(!wasActive);
    frame->OnActivateApp(!wasActive);
    EXPECT_EQ(frame->GetActivateAppCount(), before + 1);
    EXPECT_EQ(frame->IsAppActive(), !wasActive);
    frame->OnActivateApp(wasActive);
    EXPECT_EQ(frame->GetActivateAppCount(), before + 2);
    EXPECT_TRUE(frame->GetAutoBackup().IsRunning());
}

TEST(MainFrame, PatientContextWithoutPatientSearchesNoPatientAndShowsNotLinked)
{
    FrameEnvironment env;
    CMainFrame* frame = env.Make<CMainFrame>(0);
    ASSERT_NE(frame, nullptr);
    GetContextHelper().Reset();
    ASSERT_FALSE(GetContextHelper().GetPatientHandler().HasPatientContext());

    EXPECT_EQ(frame->OnUpdatePatientContext(), 0);
    EXPECT_NE(frame->GetContextSearchText().find("PatientID=NO_PATIENT_ID"), std::string::npos)
        << frame->GetContextSearchText();
    const std::string title = frame->windowTitle().toStdString();
    EXPECT_TRUE(title.ends_with(" - CCOW NOT Linked")) << title;

    // Through its message, as the context link posts it.
    EXPECT_EQ(platform::SendMessage(frame->Messages().Handle(), RWM_PATIENT_CONTEXT_UPDATED_MESSAGE(), 0, 0), 0);

    // Off-line or showing a disc: nothing is done.
    frame->SetDicomdirMode(true, true);
    EXPECT_EQ(frame->OnUpdatePatientContext(), 1);
    frame->SetDicomdirMode(false, false);
    env.app.m_bOnline = false;
    EXPECT_EQ(frame->OnUpdatePatientContext(), 1);
    GetContextHelper().Reset();
}

TEST(MainFrame, PatientContextIdentifierKindsGiveTheirSearch)
{
    struct Case {
        int kind;
        bool dfnAsSsn;
        const char* expected;  // empty: no search
    };
    const Case cases[] = {
        {CPatientContextHandler::kPatientID, true, "PatientID=P1"},
        {CPatientContextHandler::kDFN, true, "SocialSecurityNumber=D2"},
        {CPatientContextHandler::kDFN, false, "OtherID=D2"},
        {CPatientContextHandler::kICN, true, "SocialSecurityNumber=I3"},
        {CPatientContextHandler::kICN, false, "PatientICN=I3"},
        {CPatientContextHandler::kSSN, false, "SocialSecurityNumberLike=S4"},
        {CPatientContextHandler::kICNorDFN, false, "PatientICNorDFN=I3\\D2"},
        {CPatientContextHandler::kName, false, "PatientNameLike=DOE, JANE"},
        {7, false, ""},
    };
    for (const Case& c : cases) {
        const auto query = PatientContextQuery(c.kind, "P1", "D2", "I3", "S4", "DOE, JANE", c.dfnAsSsn);
        if (*c.expected == '\0') {
            EXPECT_FALSE(query.has_value()) << c.kind;
            continue;
        }
        ASSERT_TRUE(query.has_value()) << c.kind;
        EXPECT_NE(query->getSearchString().find(c.expected), std::string::npos)
            << c.kind << ": " << query->getSearchString();
    }
    // A value carrying a line break cannot add a search key of its own.
    const auto injected = PatientContextQuery(CPatientContextHandler::kName, "", "", "", "", "X\r\nPatientID=1", false);
    ASSERT_TRUE(injected.has_value());
    EXPECT_EQ(injected->getSearchString().find("\nPatientID="), std::string::npos) << injected->getSearchString();
}

TEST(MainFrame, SecondStartAsksOnlyForAnotherStudyAndNoKeepsTheFirst)
{
    MainFrameCommandLineReset reset;
    FrameEnvironment env;
    MainFrameSetCommandLine("/CL WEB /URLMODE true /PID abc /ACC A1");
    CMainFrame* frame = env.Make<CMainFrame>(0);
    ASSERT_NE(frame, nullptr);
    int questions = 0;
    bool answer = false;
    frame->SetOpenNewStudyQuestion([&](const CommandLineValues& current, const CommandLineValues& next) {
        ++questions;
        EXPECT_EQ(current.patientID, "ABC");
        EXPECT_EQ(next.patientID, "XYZ");
        return answer;
    });

    // The same patient in another letter case: no question, the new line is taken.
    MainFrameSetCommandLine("/CL WEB /URLMODE true /PID ABC /ACC a1");
    frame->OnUpdateCommandLine(false);
    EXPECT_EQ(questions, 0);
    ASSERT_NE(GetCommandLineHandler(), nullptr);
    EXPECT_EQ(GetCommandLineHandler()->GetPID(), "ABC");

    // Another patient answered No: the previous command line is current again.
    MainFrameSetCommandLine("/CL WEB /URLMODE true /PID XYZ /ACC A2");
    frame->OnUpdateCommandLine(false);
    EXPECT_EQ(questions, 1);
    ASSERT_NE(GetCommandLineHandler(), nullptr);
    EXPECT_EQ(GetCommandLineHandler()->GetPID(), "ABC");
    ASSERT_TRUE(GetParsedCommandLineValues().has_value());
    EXPECT_EQ(GetParsedCommandLineValues()->accessionNumber, "a1");

    // Answered Yes: the new one stays.
    answer = true;
    MainFrameSetCommandLine("/CL WEB /URLMODE true /PID XYZ /ACC A2");
    frame->OnUpdateCommandLine(false);
    EXPECT_EQ(questions, 2);
    EXPECT_EQ(GetCommandLineHandler()->GetPID(), "XYZ");
}

TEST(MainFrame, ASecondStartForAnotherStudyAnsweredYesClosesAllAndSearchesThatStudy)
{
    vqserver::ArchiveTestServer server;
    server.AddUser(vqserver::Account("demo", "demo"));
    ASSERT_TRUE(server.Start());
    ASSERT_GE(server.Holdings().Patients().size(), 2u);
    const std::string first = server.Holdings().Patients()[0].patientID;
    const std::string other = server.Holdings().Patients()[1].patientID;
    vqtest::AppFolders folders;
    folders.WriteIni(vqtest::AppFolders::ServerEntry("Demo", server.Port(), server.ServletPath().substr(1)));
    InstallFrameFactory();
    {
        CVostViewApp app(
            {"/CL", "WEB", "/URLMODE", "true", "/SERVER", "Demo", "/UID", "demo", "/PWD", "demo", "/PID", first});
        ASSERT_TRUE(app.InitInstance());
        auto* frame = dynamic_cast<CMainFrame*>(app.GetMainFrame());
        ASSERT_NE(frame, nullptr);
        ASSERT_TRUE(MainFrameWaitUntil([&] { return frame->GetPendingSearches() == 0; }));
        ASSERT_TRUE(MainFrameWaitUntil([] { return NetManager::GetQueuedCount("Demo") == 0; }));
        int questions = 0;
        frame->SetOpenNewStudyQuestion([&](const CommandLineValues& current, const CommandLineValues& next) {
            ++questions;
            EXPECT_EQ(current.patientID, first);
            EXPECT_EQ(next.patientID, other);
            return true;
        });
        const int closeAlls = frame->GetCloseAllCount();
        server.ClearLog();

        const auto answer = MainFrameSecondStart("/CL WEB /URLMODE true /SERVER Demo /UID demo /PID " + other);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, CInstanceChannel::State::Raised);
        EXPECT_EQ(questions, 1);
        EXPECT_EQ(frame->GetCloseAllCount(), closeAlls + 1);
        // The new study's search reaches the server; the session stays, its credentials are
        // forgotten.
        ASSERT_TRUE(MainFrameWaitUntil([&] {
            for (const vqserver::LogEntry& entry : MainFrameRequests(server, kMainFrameStudyListCommand))
                if (entry.options.find(other) != std::string::npos)
                    return true;
            return false;
        }));
        EXPECT_TRUE(MainFrameRequests(server, kMainFrameLogonCommand).empty());
        ASSERT_NE(GetCommandLineHandler(), nullptr);
        EXPECT_EQ(GetCommandLineHandler()->GetPID(), other);
        EXPECT_TRUE(GetCommandLineHandler()->m_strUID.empty());
        EXPECT_NE(gDataFromINI->InitialQuery.get().find("PatientID=" + other), std::string::npos);
        ASSERT_TRUE(MainFrameWaitUntil([&] { return frame->GetPendingSearches() == 0; }));
        EXPECT_EQ(frame->GetPatientCount(), 1);

        // The same patient once more, in other letters: no question, nothing closed, no search.
        ASSERT_TRUE(MainFrameWaitUntil([] { return NetManager::GetQueuedCount("Demo") == 0; }));
        std::string lower = other;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        server.ClearLog();
        ASSERT_TRUE(MainFrameSecondStart("/CL WEB /URLMODE true /PID " + lower).has_value());
        MainFrameWaitUntil([] { return false; }, 500);
        EXPECT_EQ(questions, 1);
        EXPECT_EQ(frame->GetCloseAllCount(), closeAlls + 1);
        EXPECT_TRUE(MainFrameRequests(server, kMainFrameStudyListCommand).empty());
        app.CloseApplication();
    }
    SetAppFrameFactory({});
}

TEST(MainFrame, ASecondStartSwitchesTheSessionOnlyForAnotherUserOrServerAndOnlyWhenRaised)
{
    vqserver::ArchiveTestServer server;
    server.AddUser(vqserver::Account("demo", "demo"));
    server.AddUser(vqserver::Account("anna", "anna"));
    ASSERT_TRUE(server.Start());
    vqtest::AppFolders folders;
    folders.WriteIni(vqtest::AppFolders::ServerEntry("Demo", server.Port(), server.ServletPath().substr(1)));
    InstallFrameFactory();
    {
        CVostViewApp app({"/CL", "WEB", "/SERVER", "Demo", "/UID", "demo", "/PWD", "demo"});
        ASSERT_TRUE(app.InitInstance());
        auto* frame = dynamic_cast<CMainFrame*>(app.GetMainFrame());
        ASSERT_NE(frame, nullptr);
        int dialogs = 0;
        app.m_RunLoginDialog = [&](CVostLoginDialog&) {
            ++dialogs;
            return static_cast<int>(QDialog::Rejected);
        };
        const struct {
            const char* commandLine;
            bool hidden;            // the main window hidden: the second start is not raised
            bool offline;           // the session works off-line before
            const char* userAfter;  // the session's user afterwards
            bool logsOn;            // a new login
            const char* uidAfter;   // the command line's UID switch afterwards
            int dialogsAfter;       // login dialogs shown so far
            const char* search;     // what a study-list request asks for; empty: none is sent
        } steps[] = {
            // The server's name without regard to case, the user's exactly: "Anna" is another
            // user, whom the archive refuses, so the login dialog follows.
            {"/CL WEB /SERVER demo /UID anna /PWD anna", false, false, "anna", true, "", 0, ""},
            {"/CL WEB /SERVER DEMO /UID anna /PWD anna", false, false, "anna", false, "", 0, ""},
            // The same user and server log in again from off-line work, or when the command
            // line changed the server list.
            {"/CL WEB /SERVER Demo /UID anna /PWD anna", false, true, "anna", true, "", 0, ""},
            {"/CL WEB /SERVER Demo /UID anna /PWD anna /ADDMODIFYSERVER Extra;http;127.0.0.1;1;x/", false, false,
             "anna", true, "", 0, ""},
            {"/CL WEB /SERVER Demo /UID Anna /PWD anna", false, false, "anna", true, "", 1, ""},
            // Neither switch: nothing to log in with, the password is forgotten; outside URL
            // mode the patient is searched.
            {"/CL WEB /PWD secret /PID 42", false, false, "anna", false, "", 1, "PatientIDLike=42"},
            // A hidden viewer takes the command line but not its session.
            {"/CL WEB /SERVER Demo /UID demo /PWD demo", true, false, "anna", false, "demo", 1, ""},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.commandLine);
            ASSERT_TRUE(MainFrameWaitUntil([&] { return frame->GetPendingSearches() == 0; }));
            ASSERT_TRUE(MainFrameWaitUntil([] { return NetManager::GetQueuedCount("Demo") == 0; }));
            if (step.hidden)
                frame->hide();
            if (step.offline) {
                ASSERT_TRUE(app.ReLogin(frame, false));
                ASSERT_FALSE(app.m_bOnline);
            }
            server.ClearLog();
            const auto answer = MainFrameSecondStart(step.commandLine);
            ASSERT_TRUE(answer.has_value());
            EXPECT_EQ(*answer, step.hidden ? CInstanceChannel::State::Hidden : CInstanceChannel::State::Raised);
            EXPECT_EQ(app.GetUserName(), step.userAfter);
            EXPECT_TRUE(app.m_bOnline);
            EXPECT_EQ(!MainFrameRequests(server, kMainFrameLogonCommand).empty(), step.logsOn);
            ASSERT_NE(GetCommandLineHandler(), nullptr);
            EXPECT_EQ(GetCommandLineHandler()->m_strUID, step.uidAfter);
            if (!step.hidden)
                EXPECT_TRUE(GetCommandLineHandler()->m_strPWD.empty());
            EXPECT_EQ(dialogs, step.dialogsAfter);
            const auto searched = [&] {
                for (const vqserver::LogEntry& entry : MainFrameRequests(server, kMainFrameStudyListCommand))
                    if (entry.options.find(step.search) != std::string::npos)
                        return true;
                return false;
            };
            if (*step.search != '\0')
                EXPECT_TRUE(MainFrameWaitUntil(searched));
            else
                EXPECT_TRUE(MainFrameRequests(server, kMainFrameStudyListCommand).empty());
        }
        app.CloseApplication();
    }
    SetAppFrameFactory({});
}

TEST(MainFrame, MinimisingHidesEveryOpenSearchTabAndRestoringShowsItWithoutActivating)
{
    FrameEnvironment env;
    CMainFrame* main = env.Make<CMainFrame>(0);
    CBaseFrame* second = env.Make(1);
    CBaseFrame* closed = env.Make(2);
    ASSERT_NE(main, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(closed, nullptr);
    ServerInfo archive;
    archive.type = SERVER_TYPE_HTTP;
    archive.nickname = "Archive";
    for (CBaseFrame* frame : {static_cast<CBaseFrame*>(main), second, closed})
        frame->GetServerList().push_back(archive);
    main->OnPatientsearch();
    second->OnPatientsearch();
    const QPointer<CSearchTabWindow> mainTab = main->GetSearchPanel();
    const QPointer<CSearchTabWindow> secondTab = second->GetSearchPanel();
    ASSERT_FALSE(mainTab.isNull());
    ASSERT_FALSE(secondTab.isNull());
    vqbaseframe::PumpFrames();
    ASSERT_TRUE(mainTab->isVisible());
    ASSERT_TRUE(secondTab->isVisible());
    main->activateWindow();
    vqbaseframe::PumpFrames();

    main->showMinimized();
    vqbaseframe::PumpFrames();
    EXPECT_FALSE(mainTab->isVisible());
    EXPECT_FALSE(secondTab->isVisible());
    // A frame without an open search tab gets none.
    EXPECT_EQ(closed->GetSearchPanel(), nullptr);

    // The window system is told to show the tabs without activating them (the offscreen
    // platform activates every shown window regardless, so the flag is read at the show).
    MainFrameShowWatch watchMain(*mainTab);
    MainFrameShowWatch watchSecond(*secondTab);
    main->showNormal();
    vqbaseframe::PumpFrames();
    ASSERT_FALSE(mainTab.isNull());
    EXPECT_TRUE(mainTab->isVisible());
    EXPECT_TRUE(secondTab->isVisible());
    EXPECT_EQ(watchMain.shows, (std::vector<bool>{true}));
    EXPECT_EQ(watchSecond.shows, (std::vector<bool>{true}));
    // The tab's own later showing activates it as before.
    EXPECT_FALSE(mainTab->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(closed->GetSearchPanel(), nullptr);
    // Shown again, the tab draws its form.
    EXPECT_FALSE(mainTab->grab().toImage().isNull());
}

TEST(MainFrame, FloatingRectanglesOfMonitorZeroOnlyAreStored)
{
    FrameEnvironment env;
    CMainFrame* main = env.Make<CMainFrame>(0);
    CBaseFrame* second = env.Make(1);
    ASSERT_NE(main, nullptr);
    ASSERT_NE(second, nullptr);
    int writes = 0;
    main->SetIniWriter([&] { ++writes; });

    // Nothing created: nothing stored, no INI written.
    EXPECT_FALSE(main->StoreFloatingRects());
    EXPECT_EQ(writes, 0);

    // A floating report on the second monitor has no slot.
    ASSERT_TRUE(second->GetFloatingReport().CreateOver(second, 1));
    EXPECT_FALSE(main->StoreFloatingRects());
    EXPECT_EQ(writes, 0);
    EXPECT_TRUE(env.settings.floatingreportrect.IsEmpty());

    ASSERT_TRUE(main->GetFloatingReport().CreateOver(main, 0));
    main->GetFloatingReport().setGeometry(40, 50, 300, 200);
    main->GetFloatingReport().show();
    vqbaseframe::PumpFrames();
    EXPECT_TRUE(main->StoreFloatingRects());
    EXPECT_EQ(writes, 1);
    const QRect shown = main->GetFloatingReport().frameGeometry();
    EXPECT_EQ(env.settings.floatingreportrect.left, shown.left());
    EXPECT_EQ(env.settings.floatingreportrect.bottom - env.settings.floatingreportrect.top, shown.height());
    EXPECT_TRUE(env.settings.floatingorderrect.IsEmpty());
}

}  // namespace
