#include "app/ContextHelper.h"
#include "app/VostLoginDialog.h"
#include "app/VostViewApp.h"
#include "config/AppState.h"
#include "foundation/CredentialCipher.h"
#include "foundation/StringUtils.h"
#include "tests/app/AppTestSupport.h"
#include "tests/common/LocalContextManager.h"
#include "tests/server/ArchiveTestServer.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct DialogSeen {
    bool shown = false;
    std::string userName;
    std::string password;
    std::string focus;
};

}  // namespace

TEST(VostViewAppLogin, FailedLogOnsGiveTheirTextsAndKeepTheDialog)
{
    vqserver::ArchiveTestServer server;
    server.AddUser(vqserver::Account("demo", "demo"));
    vqserver::UserAccount locked = vqserver::Account("locked", "locked");
    locked.locked = true;
    server.AddUser(locked);
    ASSERT_TRUE(server.Start());
    // A server whose log-on answers a bare error status.
    vqserver::ArchiveTestServer failing;
    failing.AddUser(vqserver::Account("demo", "demo"));
    vqserver::FaultRule status;
    status.kind = vqserver::FaultKind::Status;
    status.command = 1;
    status.status = 500;
    status.times = 0;
    failing.AddFault(status);
    ASSERT_TRUE(failing.Start());
    vqserver::ArchiveTestServer closed;
    ASSERT_TRUE(closed.Start());
    const int closedPort = closed.Port();
    closed.Stop();

    struct Case {
        const char* arguments;
        int port;
        const char* box;  // caption|text, the text's start
        bool dialog;
    };
    const std::string servlet = server.ServletPath().substr(1);
    const Case cases[] = {
        // A 401 shows the server's password message.
        {"/CL WEB /SERVER Demo /UID demo /PWD wrong", server.Port(),
         "VOST Quil Login Message|Invalid user name or password", true},
        {"/CL WEB /SERVER Demo /UID locked /PWD locked", server.Port(),
         "VOST Quil Login Message|VOST Quil Login Failed\r\n", true},
        {"/CL WEB /SERVER Demo /UID demo /PWD demo", closedPort,
         "VOST Quil Login Message|VOST Quil Login Failed.\nCouldn't connect to server", true},
        {"/CL WEB /SERVER Demo /UID demo /PWD demo", failing.Port(),
         "VOST Quil Login Message|VOST Quil Login Failed\nCould not find server, error code: 500", true},
        {"/CL WEB /SERVER Nope /UID demo /PWD demo", server.Port(),
         "Login Error|Could not connect to \"Nope\". Server nickname was not found.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        vqtest::AppFolders folders;
        folders.WriteIni(vqtest::AppFolders::ServerEntry("Demo", c.port, servlet));
        std::vector<std::string> arguments = SplitString(c.arguments, ' ');
        CVostViewApp app(arguments);
        DialogSeen seen;
        app.m_RunLoginDialog = [&](CVostLoginDialog& dialog) {
            seen.shown = true;
            seen.userName = dialog.GetUserName();
            seen.password = dialog.GetPassword();
            if (QWidget* focus = dialog.focusWidget())
                seen.focus = focus->objectName().toStdString();
            if (seen.password == "wrong") {
                // Another wrong password from the dialog: one more box, the dialog stays.
                dialog.findChild<QPushButton*>("button_login")->click();
                EXPECT_NE(dialog.result(), static_cast<int>(QDialog::Accepted));
                EXPECT_EQ(dialog.GetUserName(), "demo");
                EXPECT_EQ(dialog.findChild<QLineEdit*>("login_password")->text(), "wrong");
                EXPECT_EQ(dialog.focusWidget(), dialog.findChild<QLineEdit*>("login_password"));
            }
            return static_cast<int>(QDialog::Rejected);
        };
        EXPECT_FALSE(app.InitInstance());
        EXPECT_EQ(app.ExitCode(), CVostViewApp::kExitError);
        const std::vector<std::string> boxes = folders.Boxes();
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.size(), std::string(c.arguments).find("wrong") != std::string::npos ? 2u : 1u);
        for (const std::string& box : boxes)
            EXPECT_EQ(box.rfind(c.box, 0), 0u) << box;
        EXPECT_EQ(seen.shown, c.dialog);
        if (c.dialog) {
            // The failed start from the command line shows its values, caret in the password.
            const std::vector<std::string> parts = SplitString(c.arguments, ' ');
            EXPECT_EQ(seen.userName, parts[5]);
            EXPECT_EQ(seen.password, parts[7]);
            EXPECT_EQ(seen.focus, "login_password");
        }
        if (c.dialog)
            EXPECT_NE(folders.ActivityText().find("Failed logon to Demo"), std::string::npos);
        // The password reaches neither the log nor the activity file.
        EXPECT_EQ(folders.LogText().find("wrong"), std::string::npos);
        EXPECT_EQ(folders.ActivityText().find("wrong"), std::string::npos);
    }
}

namespace {

// The hand-over text of the site's account as the installation enciphers it: password, TAB,
// filler up to position 24, user name, TAB.
std::string FirstKey(const std::string& user, const std::string& password)
{
    std::string text = password + "\t";
    text.resize(24, '-');
    return CUtilities::EncryptString(text + user + "\tx");
}

std::string CcowSettings(const std::string& firstKey)
{
    return "[CCOW]\nUseCCOW=TRUE\nUseUserContext=TRUE\nUserID=user.id.logon.id\nLoginNamekey=user.id.logon.name\n"
           "LoginSitekey=user.id.logon.site\nLoginTokenkey=user.id.logon.token\nPatientIDkey=patient.id.mrn\n"
           "PatientIDSearchOrder=1\nFirstkey=" +
           firstKey + "\n";
}

}  // namespace

TEST(VostViewAppLogin, ANewContextUserLogsInSilentlyWithTheSitesAccountAndALaterLoginComparesTheContext)
{
    vqserver::ArchiveTestServer server;
    server.AddUser(vqserver::Account("demo", "pass-9876"));
    ASSERT_TRUE(server.Start());
    vqtest::AppFolders folders;
    folders.WriteIni(vqtest::AppFolders::ServerEntry("Demo", server.Port(), server.ServletPath().substr(1)) +
                     CcowSettings(FirstKey("demo", "pass-9876")));
    auto common = vqtest::LocalCommonContext::Create();
    auto other = common->NewParticipant();
    common->Commit({{"user.id.logon.id", "ctx-ann"},
                    {"user.id.logon.name", "ann"},
                    {"user.id.logon.site", "SITE500"},
                    {"user.id.logon.token", "tok-secret"},
                    {"patient.id.mrn", "MRN-1"}});
    SetContextManagerFactory([common] { return common->NewParticipant(); });
    {
        CVostViewApp app({});
        int dialogs = 0;
        app.m_RunLoginDialog = [&](CVostLoginDialog&) {
            ++dialogs;
            return static_cast<int>(QDialog::Rejected);
        };
        // No frames in this suite: the start ends after the log-in.
        app.InitInstance();
        EXPECT_TRUE(app.IsLoggedIn());
        EXPECT_EQ(dialogs, 0);
        EXPECT_EQ(app.GetUserName(), "demo");
        EXPECT_TRUE(GetContextHelper().IsAttached());
        EXPECT_TRUE(GetContextHelper().HasAcceptedUser());
        EXPECT_TRUE(IsCCOWLinkActive());
        const std::string log = folders.LogText();
        EXPECT_NE(log.find("CVostViewApp::Login - Trying to take username/pass from CCOW user context..."),
                  std::string::npos);
        EXPECT_NE(log.find("CVostViewApp::Login - Test Val = -1"), std::string::npos);
        EXPECT_NE(log.find("CCOW user ctx-ann logs in as demo"), std::string::npos);
        EXPECT_NE(log.find("CVostViewApp::UserLogin - Call gContextHelper.UpdateHandlers()"), std::string::npos);
        EXPECT_NE(folders.ActivityText().find("ctx-ann as demo Successfully logon to Demo"), std::string::npos)
            << folders.ActivityText();
        // The server was reached with the site's account, naming the context's user.
        EXPECT_EQ(gDataFromINI->LoginUser.get(), "ann");
        EXPECT_EQ(gDataFromINI->CCOWUserID.get(), "ctx-ann");

        // The log-in command with the same context: the stored triple equals it, the dialog shows.
        EXPECT_FALSE(app.Login(false));
        EXPECT_EQ(dialogs, 1);
        EXPECT_NE(folders.LogText().find("CVostViewApp::Login - Test Val = 10"), std::string::npos);

        // Another user in the context: the stored triple differs, the program quits without a dialog.
        other->ChangeContext({{"user.id.logon.name", "bob"}, {"user.id.logon.token", "tok-other"}});
        platform::ProcessPostedMessages();
        EXPECT_FALSE(app.Login(false));
        EXPECT_EQ(dialogs, 1);
        EXPECT_NE(folders.LogText().find("CVostViewApp::Login - Val = -2, exit."), std::string::npos);

        for (const std::string& text : {folders.LogText(), folders.ActivityText()}) {
            EXPECT_EQ(text.find("tok-"), std::string::npos);
            EXPECT_EQ(text.find("pass-9876"), std::string::npos);
        }
    }
    SetContextManagerFactory({});
    SetCCOWLinkActive(false);
}
