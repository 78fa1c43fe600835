/*
 * Drives the application's log-in from the command line, the dialog, a shared user context and a
 * disc, against archive servers started inside the test. Settings are written before the
 * application starts, or set through gDataFromINI after InitGlobals. A function in
 * m_RunLoginDialog takes the place of the log-in dialog's modal run, while recorded message boxes
 * and scripted dialogs cover the other prompts. Results are read from the application, the boxes,
 * the log and the activity file, which also show that passwords stay out of the log. The settings,
 * the context factory and the network layer are shared by the process, so tests that set up the
 * last two themselves take them down again.
 */
#include "app/ChangePassword.h"
#include "app/ContextHelper.h"
#include "app/SetPassword.h"
#include "app/VostLoginDialog.h"
#include "app/VostViewApp.h"
#include "config/AppState.h"
#include "foundation/CredentialCipher.h"
#include "foundation/PasswordHash.h"
#include "foundation/StringUtils.h"
#include "net/NetManager.h"
#include "platform/DialogTemplate.h"
#include "platform/ui/ModalScript.h"
#include "tests/app/AppTestSupport.h"
#include "tests/common/LocalContextManager.h"
#include "tests/server/ArchiveTestServer.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// What the log-in dialog held when it opened, copied inside the callback because the checks run
// after InitInstance has returned.
struct DialogSeen {
    bool shown = false;
    std::string userName;
    std::string password;
    std::string focus;
    std::string server;
};

}  // namespace

// Each row fails for a different reason and has to end with InitInstance false and the error exit
// code. Failures at a configured server open the dialog for another try; a nickname missing from
// the settings ends the start without one.
TEST(VostViewAppLogin, FailedLogOnsGiveTheirTextsAndKeepTheDialog)
{
    vqserver::ArchiveTestServer server;
    server.AddUser(vqserver::Account("demo", "demo"));
    vqserver::UserAccount locked = vqserver::Account("locked", "locked");
    // Name and password of this account are right, so the lock is the one reason left for a
    // refusal.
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
    // The port is read while the server runs and used after it has stopped, which gives an address
    // where nothing listens and the connection fails.
    const int closedPort = closed.Port();
    closed.Stop();

    struct Case {
        const char* arguments;
        int port;
        const char* box;  // caption|text, the text's start
        bool dialog;
    };
    // The settings entry takes the servlet path without its first character, the leading slash.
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
        // From the web page: two more lines.
        {"/CL WEB /WEB /SERVER Nope /UID demo /PWD demo", server.Port(),
         "Login Error|Could not connect to \"Nope\". Server nickname was not found.\nPlease close Vostquil and enter "
         "URL into browser again.\nIf it does not help, please contact your administrator.",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        // Declared before the application, so the folders and the box recorder outlive it, and
        // each row starts with empty logs.
        vqtest::AppFolders folders;
        folders.WriteIni(vqtest::AppFolders::ServerEntry("Demo", c.port, servlet));
        std::vector<std::string> arguments = SplitString(c.arguments, ' ');
        CVostViewApp app(arguments);
        DialogSeen seen;
        // Set before InitInstance, since the failed command-line log-in opens the dialog from
        // within that call.
        app.m_RunLoginDialog = [&](CVostLoginDialog& dialog) {
            seen.shown = true;
            seen.userName = dialog.GetUserName();
            seen.password = dialog.GetPassword();
            seen.server = dialog.GetServer().nickname;
            if (QWidget* focus = dialog.focusWidget())
                seen.focus = focus->objectName().toStdString();
            // Only the wrong-password row tries again in the dialog; the others record the fields
            // and cancel.
            if (seen.password == "wrong") {
                // Another wrong password from the dialog: one more box, the dialog stays.
                dialog.findChild<QPushButton*>("button_login")->click();
                // A refused attempt must not close the dialog: the name and password stay as typed
                // and the caret goes back to the password.
                EXPECT_NE(dialog.result(), static_cast<int>(QDialog::Accepted));
                EXPECT_EQ(dialog.GetUserName(), "demo");
                EXPECT_EQ(dialog.findChild<QLineEdit*>("login_password")->text(), "wrong");
                EXPECT_EQ(dialog.focusWidget(), dialog.findChild<QLineEdit*>("login_password"));
            }
            // Cancelling ends the start, so InitInstance gives false for these rows too.
            return static_cast<int>(QDialog::Rejected);
        };
        EXPECT_FALSE(app.InitInstance());
        EXPECT_EQ(app.ExitCode(), CVostViewApp::kExitError);
        const std::vector<std::string> boxes = folders.Boxes();
        // Stops here when no box was recorded, as the checks that follow would say little without
        // one.
        ASSERT_FALSE(boxes.empty());
        // The wrong password is refused twice, once from the command line and once from the
        // button, so it gives two boxes. Every other row gives one.
        EXPECT_EQ(boxes.size(), std::string(c.arguments).find("wrong") != std::string::npos ? 2u : 1u);
        for (const std::string& box : boxes)
            EXPECT_EQ(box.rfind(c.box, 0), 0u) << box;
        EXPECT_EQ(seen.shown, c.dialog);
        if (c.dialog) {
            // The failed start from the command line shows its values, caret in the password.
            const std::vector<std::string> parts = SplitString(c.arguments, ' ');
            // The split arguments are /CL, WEB, /SERVER, Demo, /UID, demo, /PWD, wrong, so the
            // user is at index 5 and the password at 7. The row with /WEB has one more part in
            // front, but it opens no dialog and does not come here.
            EXPECT_EQ(seen.userName, parts[5]);
            EXPECT_EQ(seen.password, parts[7]);
            EXPECT_EQ(seen.focus, "login_password");
            EXPECT_EQ(seen.server, "Demo");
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
    // For "pass-9876" this is nine characters, the TAB and fourteen fillers. resize would also cut
    // a longer text, so the password may have at most 23 characters or its closing TAB is lost.
    text.resize(24, '-');
    return CUtilities::EncryptString(text + user + "\tx");
}

// The key names here have to match the items the test commits to the context, otherwise the
// application looks for a user the context does not hold. The text starts with its own section
// line, so it can follow a server entry.
std::string CcowSettings(const std::string& firstKey)
{
    return "[CCOW]\nUseCCOW=TRUE\nUseUserContext=TRUE\nUserID=user.id.logon.id\nLoginNamekey=user.id.logon.name\n"
           "LoginSitekey=user.id.logon.site\nLoginTokenkey=user.id.logon.token\nPatientIDkey=patient.id.mrn\n"
           "PatientIDSearchOrder=1\nFirstkey=" +
           firstKey + "\n";
}

}  // namespace

// Three log-ins in a fixed order: the first finds a new context user and runs silently, the second
// finds the same user and opens the dialog, the third finds another user and quits. Each depends
// on what the one before stored.
TEST(VostViewAppLogin, ANewContextUserLogsInSilentlyWithTheSitesAccountAndALaterLoginComparesTheContext)
{
    vqserver::ArchiveTestServer server;
    server.AddUser(vqserver::Account("demo", "pass-9876"));
    ASSERT_TRUE(server.Start());
    vqtest::AppFolders folders;
    folders.WriteIni(vqtest::AppFolders::ServerEntry("Demo", server.Port(), server.ServletPath().substr(1)) +
                     CcowSettings(FirstKey("demo", "pass-9876")));
    auto common = vqtest::LocalCommonContext::Create();
    // A second participant in the same context, playing another program on the desktop; it changes
    // the user further down.
    auto other = common->NewParticipant();
    // Committed before the application starts, so that the user is already there at its first
    // log-in.
    common->Commit({{"user.id.logon.id", "ctx-ann"},
                    {"user.id.logon.name", "ann"},
                    {"user.id.logon.site", "SITE500"},
                    {"user.id.logon.token", "tok-secret"},
                    {"patient.id.mrn", "MRN-1"}});
    // The application's participant joins the same context as `other`, which is how a change made
    // by `other` can reach it.
    SetContextManagerFactory([common] { return common->NewParticipant(); });
    {
        // Lives in a block of its own, so the application is gone before the factory and the link
        // flag are set back.
        CVostViewApp app({});
        int dialogs = 0;
        // Counts the dialogs and cancels them; the count is how the test tells a silent log-in
        // from an asked one.
        app.m_RunLoginDialog = [&](CVostLoginDialog&) {
            ++dialogs;
            return static_cast<int>(QDialog::Rejected);
        };
        // No frames in this suite: the start ends after the log-in.
        app.InitInstance();
        // The log-in state is checked instead of the result of InitInstance, because the start
        // itself cannot finish without frames.
        EXPECT_TRUE(app.IsLoggedIn());
        EXPECT_EQ(dialogs, 0);
        // Two names are kept apart: the server account is demo, while the person from the context
        // is ann, with the id ctx-ann.
        EXPECT_EQ(app.GetUserName(), "demo");
        EXPECT_TRUE(GetContextHelper().IsAttached());
        EXPECT_TRUE(GetContextHelper().HasAcceptedUser());
        // A user the link accepted opens a disc without its password file.
        EXPECT_TRUE(app.CheckLocalPassword("ann", "any"));
        EXPECT_TRUE(IsCCOWLinkActive());
        const std::string log = folders.LogText();
        EXPECT_NE(log.find("CVostViewApp::Login - Trying to take username/pass from CCOW user context..."),
                  std::string::npos);
        // The logged value tells the three log-ins apart: -1 for this first one, 10 when the
        // stored triple equals the context, -2 when it differs.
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
        // Login gives false both for a cancelled dialog and for the quit below. The count
        // separates them: it goes to 1 here and stays at 1 there.
        EXPECT_EQ(dialogs, 1);
        EXPECT_NE(folders.LogText().find("CVostViewApp::Login - Test Val = 10"), std::string::npos);

        // Another user in the context: the stored triple differs, the program quits without a dialog.
        other->ChangeContext({{"user.id.logon.name", "bob"}, {"user.id.logon.token", "tok-other"}});
        // Runs the messages posted since the change, so that the application has dealt with them
        // before the next log-in compares the users.
        platform::ProcessPostedMessages();
        EXPECT_FALSE(app.Login(false));
        EXPECT_EQ(dialogs, 1);
        EXPECT_NE(folders.LogText().find("CVostViewApp::Login - Val = -2, exit."), std::string::npos);

        // The prefix "tok-" covers both tokens, the first user's and the second one's.
        for (const std::string& text : {folders.LogText(), folders.ActivityText()}) {
            EXPECT_EQ(text.find("tok-"), std::string::npos);
            EXPECT_EQ(text.find("pass-9876"), std::string::npos);
        }
    }
    // Factory and link flag belong to the process, not to the application object; left set, they
    // would bring a context into the tests that follow.
    SetContextManagerFactory({});
    SetCCOWLinkActive(false);
}

// Checks the accounts kept on this machine, without a server. The level and the password are
// passed by reference, so the rows also show what a refusal leaves in them.
TEST(VostViewAppLogin, LocalAccountCheckGivesTheLevelOrItsRefusal)
{
    vqtest::AppFolders folders;
    folders.WriteIni();
    CVostViewApp app({});
    // Stands in for InitInstance, which would start a log-in; it has to come before the access
    // manager is used.
    ASSERT_TRUE(app.InitGlobals());
    AccessManager& access = app.GetAccessManager();
    ASSERT_TRUE(access.Init());
    // Same user and password under two nicknames, but with levels 3 and 2, so the level that comes
    // back shows which account was found.
    ASSERT_TRUE(access.SavePassword("Pacs", "demo", "pw-1", 3));
    ASSERT_TRUE(access.SavePassword("Off-line", "demo", "pw-1", 2));
    // Taken after both passwords are saved; the clock of each row counts its days from here.
    const std::time_t saved = std::time(nullptr);

    struct Case {
        const char* nickname;
        const char* user;
        const char* password;
        bool offline;
        bool autoCreate;
        bool silent;
        int daysLater;
        bool result;
        int level;
        const char* box;  // empty: none
        const char* log;
    };
    // "DEMO" finds the account saved as "demo", so case does not matter in the user name. For an
    // unknown user autoCreate decides the refusal: without it the log and the box speak of a wrong
    // login, with it of a missing account. A silent row writes the same log line but shows no box.
    const Case cases[] = {
        {"Pacs", "DEMO", "pw-1", false, false, false, 0, true, 3, "", ""},
        {"Off-line", "demo", "pw-1", true, true, false, 0, true, 2, "", ""},
        // The "Off-line" server never reports an expired password.
        {"Off-line", "demo", "pw-1", true, false, false, 400, true, 2, "", ""},
        {"Off-line", "nobody", "pw-1", true, false, false, 0, false, -7, "Incorrect login. Please login again.",
         "Account autorization failed (INCORRECT_PASSWORD)."},
        {"Off-line", "nobody", "pw-1", true, true, false, 0, false, -7, "Account authorization failed.",
         "Account autorization failed (INCORRECT_ACCOUNT)."},
        {"Pacs", "demo", "pw-2", false, false, false, 0, false, -7, "Incorrect login. Please login again.",
         "Account autorization failed (INCORRECT_PASSWORD)."},
        {"Pacs", "demo", "pw-2", false, false, true, 0, false, -7, "",
         "Account autorization failed (INCORRECT_PASSWORD)."},
        {"Pacs", "demo", "pw-1", false, false, true, 400, false, -7, "",
         "Account autorization failed (PASSWORD_EXPIRED)."},
        // The set-password dialog asks in expired mode; cancelled, the log-in is refused.
        {"Pacs", "demo", "pw-1", false, false, false, 400, false, -7, "", "Saving password cancelled."},
    };
    // No answer is set for the set-password dialog yet, so when the last row opens it, it ends as
    // cancelled.
    platform::ui::ScriptedDialogAnswerer dialogs;
    CLog::GetInstance()->SetLevel(LOG_TRACE);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.nickname) + " " + c.user + " " + c.password + " +" + std::to_string(c.daysLater));
        // A new recorder for each row, so the box count below belongs to this row alone.
        folders.boxes.emplace();
        // Moves the access manager's time instead of waiting: 400 days are 34,560,000 seconds
        // after the save, long enough for the "Pacs" password to expire.
        access.SetClock([&] { return saved + static_cast<std::time_t>(c.daysLater) * 86400; });
        std::string password = c.password;
        // A value that no account has. A refusal must leave it untouched, which is why the refused
        // rows expect -7.
        int level = -7;
        EXPECT_EQ(app.VostViewServerAutorization(nullptr, c.nickname, c.user, password, c.offline, c.autoCreate, level,
                                                 c.silent),
                  c.result);
        EXPECT_EQ(level, c.level);
        // The password can come back changed, but only after a renewal; here it has to return as
        // it went in.
        EXPECT_EQ(password, c.password);
        const std::vector<std::string> boxes = folders.Boxes();
        if (*c.box == '\0') {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0], std::string("VOST Quil|") + c.box);
        }
        if (*c.log != '\0')
            EXPECT_NE(folders.LogText().find(std::string("CVostViewApp::VostViewServerAutorization - ") + c.log),
                      std::string::npos);
    }
    // One dialog over the whole table: the last row. The silent row with the same expired password
    // is refused without asking.
    EXPECT_EQ(dialogs.Shown(), std::vector<int>{SetPassword::IDD});

    // OK saves the new password and the log-in goes on with it and the account's level.
    dialogs.Answer(SetPassword::IDD, [](platform::ui::Dialog& dialog) {
        EXPECT_EQ(dynamic_cast<SetPassword&>(dialog).GetMessageText(),
                  "\n\nYou password is expired. Please, enter new password.");
        platform::GetDlgItemAs<QLineEdit>(dialog, SetPassword::IDC_PASSWORD)->setText("pw-new");
        platform::GetDlgItemAs<QLineEdit>(dialog, SetPassword::IDC_CONFIRM)->setText("pw-new");
        dialog.PressButton(platform::IDOK);
    });
    // The clock still stands 400 days on from the last row, so "pw-1" is expired and the dialog
    // opens again, this time with an answer.
    std::string renewed = "pw-1";
    int renewedLevel = -7;
    EXPECT_TRUE(app.VostViewServerAutorization(nullptr, "Pacs", "demo", renewed, false, false, renewedLevel, false));
    // The caller gets the new password back in its own variable, and so can go on with the one
    // that is now valid.
    EXPECT_EQ(renewed, "pw-new");
    EXPECT_EQ(renewedLevel, 3);
    // Checked with the clock still 400 days ahead: saving the new password started its period
    // again.
    EXPECT_EQ(access.CheckPassword("Pacs", "demo", "pw-new", true), AccessManager::SUCCESS);
    // Back to the real time; the injected clock refers to variables of this test and must not
    // outlast them.
    access.SetClock({});

    // A users database that cannot be read.
    folders.boxes.emplace();
    // Overwrites the whole database with text that is no database, so the check itself fails
    // rather than the password.
    vqtest::WriteFile(access.GetDatabaseFileName(), std::string(4096, 'x'));
    std::string password = "pw-1";
    int level = -7;
    EXPECT_FALSE(app.VostViewServerAutorization(nullptr, "Pacs", "demo", password, false, false, level, false));
    // The box gives the plain failure text and does not blame the login; the log names the result
    // as FAILED.
    EXPECT_EQ(folders.Boxes(), std::vector<std::string>{"VOST Quil|Account autorization failed."});
    EXPECT_NE(folders.LogText().find("Account autorization failed (FAILED)."), std::string::npos);
    // Covers every attempt above, since the log of this test is one text that keeps growing.
    EXPECT_EQ(folders.LogText().find("pw-1"), std::string::npos);
}

// Each user of a disc has a folder with a password file, in the older scrambled form or as a newer
// hash. The check has to accept both, tell case apart, and turn a file that cannot be read into a
// refusal.
TEST(VostViewAppLogin, TheDiscPasswordFileAcceptsOnlyItsPassword)
{
    vqtest::AppFolders folders;
    folders.WriteIni();
    CVostViewApp app({});
    ASSERT_TRUE(app.InitGlobals());
    const std::filesystem::path spool = folders.dir / "disc" / "spoolquil";
    // Set directly after InitGlobals, so the spool folder in the test directory stands in for a
    // real disc.
    gDataFromINI->DiscSpoolPath = spool.string();
    CLog::GetInstance()->SetLevel(LOG_TRACE);
    // [CCOW] UseCCOW alone does not skip the file.
    gDataFromINI->UseCCOW = true;
    const std::filesystem::path user = spool / "User";
    std::filesystem::create_directories(user / "old_user");
    std::filesystem::create_directories(user / "new.user");
    // The older export wrote the scrambled password: "abc" reversed, each byte's bits reversed.
    vqtest::WriteFile(user / "old_user" / "ptemp.dat", std::string("\xC6\x46\x86"));
    vqtest::WriteFile(user / "new.user" / "ptemp.dat", CUtilities::MakePasswordHash("s3cr&t"));

    // The hashed file also refuses a password that lacks its last character and the other user's
    // password. The user ".." must not lead out of the User folder; it ends in the exception
    // branch like a missing user.
    const struct {
        const char* user;
        const char* password;
        bool result;
        const char* log;
    } cases[] = {
        {"old_user", "abc", true, "Password check succeeded."},
        {"old_user", "ABC", false, "Password check failed."},
        {"old_user", "", false, "Password check failed, password is empty."},
        {"new.user", "s3cr&t", true, "Password check succeeded."},
        {"new.user", "s3cr&", false, "Password check failed."},
        {"new.user", "abc", false, "Password check failed."},
        // The user name is made safe for a file name: "old/user" is the folder "old_user".
        {"old/user", "abc", true, "Password check succeeded."},
        {"missing", "abc", false, "Exception in CVostViewApp::CheckLocalPassword - cannot open"},
        {"..", "abc", false, "Exception in CVostViewApp::CheckLocalPassword"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " " + c.password);
        EXPECT_EQ(app.CheckLocalPassword(c.user, c.password), c.result);
        const std::string log = folders.LogText();
        // Cuts the log down to the last entry of this check. The name is found in the middle of
        // its line, and the 40 characters before it take in "Exception in CVostViewApp::", which
        // is 27 characters long.
        const std::string last = log.substr(log.rfind("CheckLocalPassword") - 40);
        EXPECT_NE(last.find(c.log), std::string::npos) << last;
    }
    // An empty password is refused before the file is read: even an empty file.
    vqtest::WriteFile(user / "old_user" / "ptemp.dat", "");
    EXPECT_FALSE(app.CheckLocalPassword("old_user", ""));
    EXPECT_EQ(folders.LogText().find("s3cr&t"), std::string::npos);
}

// Each way out of UserLogin writes its own number to the log, so the rows can tell apart refusals
// that look the same to the caller.
TEST(VostViewAppLogin, DiscModeLogsInWithTheDiscsPasswordAndTracesEachExit)
{
    vqtest::AppFolders folders;
    folders.WriteIni();
    // The start from the command line: a failed check empties user and password.
    CVostViewApp app({"/CL"});
    // Loads the settings without starting a log-in; the disc values below are written over them.
    ASSERT_TRUE(app.InitGlobals());
    // The entry and return lines are traces, so the level has to let them through.
    CLog::GetInstance()->SetLevel(LOG_TRACE);
    const std::filesystem::path spool = folders.dir / "disc" / "spoolquil";
    std::filesystem::create_directories(spool / "User" / "cd");
    vqtest::WriteFile(spool / "User" / "cd" / "ptemp.dat", CUtilities::MakePasswordHash("cd-pass"));
    gDataFromINI->DiscSpoolPath = spool.string();
    gDataFromINI->CDMode = true;

    const struct {
        const char* user;
        const char* password;
        bool result;
        const char* trace;
        const char* box;
        // Whether the caller's own user and password strings are empty afterwards. Only the
        // refused password does that; a missing name or password leaves the other one alone.
        bool emptied;
        const char* nickname = "Off-line";
    } cases[] = {
        {"", "cd-pass", false, "Return 1a from CVostViewApp::UserLogin: result false", "", false},
        {"cd", "", false, "Return 1a from CVostViewApp::UserLogin: result false", "", false},
        {"cd", "wrong", false, "Return 4 from CVostViewApp::UserLogin: result false",
         "VOST Quil Login Message|VOST Quil Local Login Failed", true},
        {"cd", "cd-pass", true, "Return 3 from CVostViewApp::UserLogin()", "", false},
        // A server without a nickname gets no download manager: the network layer fails.
        {"cd", "cd-pass", false, "Return 2 from CVostViewApp::UserLogin()", "", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " " + c.password);
        folders.boxes.emplace();
        // UserLogin writes into the server entry, so each row gets a new one.
        ServerInfo server;
        server.nickname = c.nickname;
        server.type = SERVER_TYPE_OFFLINE;
        std::string user = c.user;
        std::string password = c.password;
        // The on-line flag does not matter on a disc.
        EXPECT_EQ(app.UserLogin(true, server, user, password, false, false, false), c.result);
        const std::string log = folders.LogText();
        // Cuts the log at the last entry line, so a return number from an earlier row cannot
        // match.
        const std::string last = log.substr(log.rfind("Enter into CVostViewApp::UserLogin()"));
        EXPECT_NE(last.find(c.trace), std::string::npos) << last;
        const std::vector<std::string> boxes = folders.Boxes();
        EXPECT_EQ(boxes, *c.box == '\0' ? std::vector<std::string>{} : std::vector<std::string>{c.box});
        // A row with just one of the two missing expects false here: "" with "cd-pass" still has
        // its password afterwards.
        EXPECT_EQ(user.empty() && password.empty(), c.emptied || (*c.user == '\0' && *c.password == '\0'));
        if (c.result) {
            // A successful log-in fills the entry: the study statuses were empty before and now
            // come from the settings.
            EXPECT_EQ(server.type, SERVER_TYPE_OFFLINE);
            EXPECT_EQ(server.nickname, "Off-line");
            EXPECT_EQ(server.studyStatuses.size(), gDataFromINI->StudyStatuses.size());
        }
    }
    EXPECT_EQ(folders.LogText().find("cd-pass"), std::string::npos);
    // The log-in made the network layer outside a start: it goes with the test.
    NetManager::FreeInstance();
}

// The on-line log-on comes first because it leaves the password on this machine; the off-line
// attempts are then checked against that saved copy, without asking the server.
TEST(VostViewAppLogin, WorkOffLineAfterAnOnLineLogOnChecksTheSavedPassword)
{
    vqserver::ArchiveTestServer server;
    server.AddUser(vqserver::Account("demo", "demo-77"));
    ASSERT_TRUE(server.Start());
    vqtest::AppFolders folders;
    folders.WriteIni(vqtest::AppFolders::ServerEntry("Demo", server.Port(), server.ServletPath().substr(1)));
    // The log-in data come from the command line, so this first log-on needs no dialog; the
    // callback below cancels one if it opens after all.
    CVostViewApp app(SplitString("/CL WEB /SERVER Demo /UID demo /PWD demo-77", ' '));
    app.m_RunLoginDialog = [](CVostLoginDialog&) { return static_cast<int>(QDialog::Rejected); };
    app.InitInstance();
    // Stops the test here if the log-on failed, since there would be no saved password to work
    // with.
    ASSERT_TRUE(app.IsLoggedIn()) << folders.LogText();
    ASSERT_TRUE(app.m_bOnline);

    // Drops what the start recorded, so that the wrong attempt's box is the only one in the list.
    folders.boxes.emplace();
    bool wrongSeen = false;
    // Replaces the first callback. It makes two attempts in one run of the dialog, first with the
    // wrong password and then with the right one.
    app.m_RunLoginDialog = [&](CVostLoginDialog& dialog) {
        dialog.findChild<QLineEdit*>("login_username")->setText("demo");
        QLineEdit* password = dialog.findChild<QLineEdit*>("login_password");
        password->setText("demo-78");
        dialog.findChild<QPushButton*>("button_offline")->click();
        // The refusal leaves the dialog open, which is what makes the second attempt possible.
        EXPECT_NE(dialog.result(), static_cast<int>(QDialog::Accepted));
        // The failed off-line attempt sets the on-line check back.
        EXPECT_TRUE(dialog.m_bOnline);
        // Compared inside the callback, between the two attempts, and only the answer is kept for
        // the check after the log-in.
        wrongSeen = folders.Boxes() == std::vector<std::string>{"VOST Quil Login Message|VOST Quil Local Login Failed"};
        password->setText("demo-77");
        dialog.findChild<QPushButton*>("button_offline")->click();
        return dialog.result();
    };
    EXPECT_TRUE(app.Login(false));
    EXPECT_TRUE(wrongSeen);
    EXPECT_TRUE(app.IsLoggedIn());
    EXPECT_FALSE(app.m_bOnline);
    EXPECT_EQ(app.m_CurrentServer.type, SERVER_TYPE_OFFLINE);
    // The type turns to off-line but the nickname stays "Demo", unlike on a disc: the saved
    // account is filed under the server's name.
    EXPECT_EQ(app.m_CurrentServer.nickname, "Demo");
    EXPECT_EQ(app.m_CurrentServer.studyStatuses.size(), gDataFromINI->StudyStatuses.size());
    const std::string activity = folders.ActivityText();
    EXPECT_NE(activity.find("Failed logon to Demo"), std::string::npos) << activity;
    // The first and the last match must be at different places, so there are at least two entries,
    // one for the on-line log-on and one for the off-line one.
    EXPECT_NE(activity.rfind("demo Successfully logon to Demo"), activity.find("demo Successfully logon to Demo"))
        << activity;
    EXPECT_EQ(folders.LogText().find("demo-78"), std::string::npos);
}

// The expiration value the server sends decides the course: "00/00/0000" asks for a new password
// without calling the old one expired, a past date calls it expired, and an empty value asks
// nothing.
TEST(VostViewAppLogin, ALogOnThatAsksForAChangeRunsTheSetPasswordDialog)
{
    const struct {
        const char* expiration;
        bool shown;
        bool expired;
        bool change;  // OK with a new password, else Cancel
        bool loggedIn;
    } cases[] = {
        {"00/00/0000", true, false, true, true},
        {"20200101", true, true, false, false},
        {"", false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expiration);
        vqserver::ArchiveTestServer server;
        vqserver::UserAccount demo = vqserver::Account("demo", "old-pw");
        // Set before the account is added to the server, so that the first log-on already meets
        // it.
        demo.passwordExpiration = c.expiration;
        server.AddUser(demo);
        ASSERT_TRUE(server.Start());
        vqtest::AppFolders folders;
        folders.WriteIni(vqtest::AppFolders::ServerEntry("Demo", server.Port(), server.ServletPath().substr(1)));
        CVostViewApp app(SplitString("/CL WEB /SERVER Demo /UID demo /PWD old-pw", ' '));
        app.m_RunLoginDialog = [](CVostLoginDialog&) { return static_cast<int>(QDialog::Rejected); };
        platform::ui::ScriptedDialogAnswerer dialogs;
        std::string message;
        dialogs.Answer(SetPassword::IDD, [&](platform::ui::Dialog& dialog) {
            message = dynamic_cast<SetPassword&>(dialog).GetMessageText();
            // Returning without pressing a button leaves the dialog unanswered, which counts as
            // Cancel; the log-in is then refused.
            if (!c.change)
                return;
            platform::GetDlgItemAs<QLineEdit>(dialog, SetPassword::IDC_PASSWORD)->setText("new-pw");
            platform::GetDlgItemAs<QLineEdit>(dialog, SetPassword::IDC_CONFIRM)->setText("new-pw");
            dialog.PressButton(platform::IDOK);
        });
        // The second dialog carries the change to the server and closes by itself when that is
        // done, so there is no button to press.
        dialogs.Answer(CChangePassword::IDD, [](platform::ui::Dialog& dialog) {
            QElapsedTimer timer;
            timer.start();
            // The events have to run for the server's answer to arrive. The limit of 20 seconds
            // keeps a lost answer from hanging the test.
            while (dialog.IsOpen() && timer.elapsed() < 20000)
                QApplication::processEvents(QEventLoop::AllEvents, 10);
        });
        app.InitInstance();
        EXPECT_EQ(app.IsLoggedIn(), c.loggedIn);
        // Looks at the first dialog only, since a change made with OK opens the second one after
        // it.
        EXPECT_EQ(!dialogs.Shown().empty() && dialogs.Shown().front() == SetPassword::IDD, c.shown);
        if (c.shown)
            EXPECT_EQ(message.find("You password is expired.") != std::string::npos, c.expired) << message;
        const std::string log = folders.LogText();
        if (c.change) {
            // A change has to reach three places: the account on the server, the password the
            // application holds for its session, and the copy saved on this machine. If one kept
            // the old password, a later log-in through it would fail.
            EXPECT_EQ(server.User("demo").password, "new-pw");
            EXPECT_EQ(app.GetPassword(), "new-pw");
            EXPECT_EQ(app.GetAccessManager().CheckPassword("Demo", "demo", "new-pw", false), AccessManager::SUCCESS);
            EXPECT_NE(log.find("Successfully changed password for user demo"), std::string::npos);
        } else if (c.shown) {
            EXPECT_NE(log.find("Changing password failed for user demo"), std::string::npos);
            // Cancelling leaves the server's account as it was.
            EXPECT_EQ(server.User("demo").password, "old-pw");
        }
        // Neither password may stand in the log, whichever way the row went.
        EXPECT_EQ(log.find("new-pw"), std::string::npos);
        EXPECT_EQ(log.find("old-pw"), std::string::npos);
    }
}

// A required change needs a dialog, and a silent log-on may not open one, so it has to fail
// although name and password are right.
TEST(VostViewAppLogin, ASilentLogOnCannotMakeARequiredChange)
{
    vqserver::ArchiveTestServer server;
    vqserver::UserAccount demo = vqserver::Account("demo", "old-pw");
    demo.passwordExpiration = "00/00/0000";
    server.AddUser(demo);
    ASSERT_TRUE(server.Start());
    vqtest::AppFolders folders;
    folders.WriteIni();
    CVostViewApp app({});
    ASSERT_TRUE(app.InitGlobals());
    CLog::GetInstance()->SetLevel(LOG_TRACE);
    platform::ui::ScriptedDialogAnswerer dialogs;
    // Filled by hand and passed straight to UserLogin; the settings of this test hold no server.
    ServerInfo info;
    info.nickname = "Demo";
    info.host = "127.0.0.1";
    info.port = server.Port();
    info.servicePath = server.ServletPath().substr(1);
    std::string user = "demo";
    std::string password = "old-pw";
    EXPECT_FALSE(app.UserLogin(true, info, user, password, false, true, true));
    // Neither a dialog nor a box appears, so the log is the only place that gives the reason.
    EXPECT_TRUE(dialogs.Shown().empty());
    EXPECT_TRUE(folders.Boxes().empty());
    const std::string log = folders.LogText();
    EXPECT_NE(log.find("Can't change password in the silence mode. CVostViewApp::UserLogin()"), std::string::npos);
    EXPECT_NE(log.find("Return 21 from CVostViewApp::UserLogin()"), std::string::npos);
}

// The wrong password on the command line costs one attempt; then the dialog opens for the disc and
// the right password goes through. The callback also starts a log-in inside the running one, to
// show that it is turned away.
TEST(VostViewAppLogin, ADiscStartWithAWrongPasswordFallsBackToTheDialogOfTheDiscAlone)
{
    vqtest::AppFolders folders;
    // A server is configured although the disc does not use it, so that the list in the dialog
    // could show it if the disc mode did not keep it out.
    folders.WriteIni(vqtest::AppFolders::ServerEntry("Demo", 1, "vost/servlet"));
    CVostViewApp app(SplitString("/CL /UID cd /PWD wrong", ' '));
    ASSERT_TRUE(app.InitGlobals());
    CLog::GetInstance()->SetLevel(LOG_TRACE);
    const std::filesystem::path spool = folders.dir / "disc" / "spoolquil";
    std::filesystem::create_directories(spool / "User" / "cd");
    vqtest::WriteFile(spool / "User" / "cd" / "ptemp.dat", CUtilities::MakePasswordHash("cd-pass"));
    gDataFromINI->DiscSpoolPath = spool.string();
    gDataFromINI->CDMode = true;

    int shown = 0;
    std::size_t attemptsBefore = 0;
    // Starts as true, the opposite of what is expected, so the check fails if the callback did not
    // run; listEnabled does the same.
    bool secondLogin = true;
    std::vector<std::string> entries;
    bool listEnabled = true;
    app.m_RunLoginDialog = [&](CVostLoginDialog& dialog) {
        ++shown;
        const std::string log = folders.LogText();
        // Counts the entry lines up to the moment the dialog opens. One means that only the
        // command-line attempt came before it.
        for (std::size_t at = log.find("Enter into CVostViewApp::UserLogin()"); at != std::string::npos;
             at = log.find("Enter into CVostViewApp::UserLogin()", at + 1))
            ++attemptsBefore;
        auto* list = dialog.findChild<QComboBox*>("server_name");
        for (int i = 0; i < list->count(); ++i)
            entries.push_back(list->itemText(i).toStdString());
        // With the disc as the single entry there is nothing to choose, so the list is switched
        // off.
        listEnabled = list->isEnabled();
        // A second log-in while this one runs returns at once.
        secondLogin = app.Login(false);
        // The disc's password from the dialog logs in.
        dialog.findChild<QLineEdit*>("login_username")->setText("cd");
        dialog.findChild<QLineEdit*>("login_password")->setText("cd-pass");
        dialog.findChild<QPushButton*>("button_login")->click();
        // The click has logged in and accepted the dialog; its own result goes back, and Login
        // gives true.
        return dialog.result();
    };
    folders.boxes.emplace();
    EXPECT_TRUE(app.Login(true));
    // One run of the dialog, although Login was called again inside it: the inner call returned
    // before it could open another.
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(attemptsBefore, 1u);
    EXPECT_EQ(entries, std::vector<std::string>{"CD / DVD"});
    EXPECT_FALSE(listEnabled);
    EXPECT_FALSE(secondLogin);
    // One box, from the command-line attempt; neither the inner call nor the successful log-in
    // adds another.
    EXPECT_EQ(folders.Boxes(), std::vector<std::string>{"VOST Quil Login Message|VOST Quil Local Login Failed"});
    const std::string log = folders.LogText();
    EXPECT_NE(log.find("CVostViewApp::Login - Trying to take username/pass from command line (reading from CD)..."),
              std::string::npos);
    EXPECT_NE(log.find("CVostViewApp::Login - Login in process, exit."), std::string::npos);
    EXPECT_EQ(app.m_CurrentServer.type, SERVER_TYPE_OFFLINE);
    EXPECT_EQ(app.GetUserName(), "cd");
    // The command line's user and password were taken once.
    EXPECT_TRUE(GetCommandLineHandler()->m_strUID.empty());
    // Both were emptied when they were taken, so a later log-in cannot try the refused password
    // again.
    EXPECT_TRUE(GetCommandLineHandler()->m_strPWD.empty());
    EXPECT_EQ(log.find("cd-pass"), std::string::npos);
    // As in the other disc test, the log-in made the network layer without a start, so the test
    // has to free it.
    NetManager::FreeInstance();
}
