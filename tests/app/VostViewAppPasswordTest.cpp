/*
 * Runs the application object's password change against a real configuration and users database in
 * temporary folders, with the dialogs answered by script. Each test writes the INI, starts the
 * global part and then the access manager, and only then asks for a change. The outcome is read
 * from the return value, the password string passed in by reference, the message boxes, the log
 * and the database. The first test covers refusals that come before any dialog, the second covers
 * successful, cancelled and failed saves.
 */
#include "app/SetPassword.h"
#include "app/VostViewApp.h"
#include "cache/AccessManager.h"
#include "platform/DialogTemplate.h"
#include "platform/Notice.h"
#include "platform/ui/ModalScript.h"
#include "tests/app/AppTestSupport.h"

#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

// Puts the same text into both fields, so that password and confirmation agree, and then presses
// OK as a user would.
void TypeNewPassword(platform::ui::Dialog& dialog, const char* password)
{
    platform::GetDlgItemAs<QLineEdit>(dialog, SetPassword::IDC_PASSWORD)->setText(password);
    platform::GetDlgItemAs<QLineEdit>(dialog, SetPassword::IDC_CONFIRM)->setText(password);
    dialog.PressButton(platform::IDOK);
}

}  // namespace

TEST(VostViewAppPassword, NoChangeWithoutAServerOrWithoutPermission)
{
    vqtest::AppFolders folders;
    folders.WriteIni();
    CVostViewApp app({});
    ASSERT_TRUE(app.InitGlobals());
    ASSERT_TRUE(app.GetAccessManager().Init());
    platform::ui::ScriptedDialogAnswerer dialogs;
    std::string password = "old-1";
    // A null server is refused with a log entry, and the password string stays as it was.
    EXPECT_FALSE(app.ChangePassword(nullptr, "demo", password, nullptr, nullptr, false, true));
    EXPECT_NE(folders.LogText().find("CVostViewApp::ChangePassword - Invalid ServerInfo pointer."), std::string::npos);

    ServerInfo server;
    server.type = SERVER_TYPE_DICOM;
    server.nickname = "Pacs";
    // Either setting alone must forbid the change. Each is switched on for one call and off again,
    // so the second pass does not pass merely because of the first setting.
    for (std::atomic<bool>* setting : {&gDataFromINI->UseCCOW, &gDataFromINI->NoPasswordChange}) {
        // A new recorder for each pass, so the comparison below sees this pass's box alone.
        folders.boxes.emplace();
        *setting = true;
        EXPECT_FALSE(app.ChangePassword(nullptr, "demo", password, &server, nullptr, false, true));
        *setting = false;
        EXPECT_EQ(folders.Boxes(),
                  std::vector<std::string>{"VOST Quil|Contact the PACS Administrator!\n\nApparently the "
                                           "password needs to be changed,\nbut you don't have "
                                           "permission on this viewer!"});
        EXPECT_EQ(folders.boxes->Requests().front().style, platform::MB_OK | platform::MB_ICONERROR);
    }
    EXPECT_NE(folders.LogText().find("CVostViewApp::ChangePassword - No permission to change password."),
              std::string::npos);
    // The refusal comes before the user is asked: in none of the three calls was a dialog shown.
    EXPECT_TRUE(dialogs.Shown().empty());
    EXPECT_EQ(password, "old-1");
}

TEST(VostViewAppPassword, ADicomOrTheOfflineServerChangesOnlyTheSavedPassword)
{
    vqtest::AppFolders folders;
    folders.WriteIni();
    CVostViewApp app({});
    ASSERT_TRUE(app.InitGlobals());
    AccessManager& access = app.GetAccessManager();
    ASSERT_TRUE(access.Init());
    // The most detailed log level is set before any password is used, so the search for passwords
    // at the end covers the trace entries too.
    CLog::GetInstance()->SetLevel(LOG_TRACE);

    const struct {
        int type;
        const char* nickname;
    } servers[] = {{SERVER_TYPE_DICOM, "Pacs"}, {SERVER_TYPE_OFFLINE, "Off-line"}};
    for (const auto& s : servers) {
        SCOPED_TRACE(s.nickname);
        // Stores the old password with access level 2. The level is read again after the change,
        // which must replace the password and keep the level.
        ASSERT_TRUE(access.SavePassword(s.nickname, "demo", "old-1", 2));
        ServerInfo server;
        server.type = s.type;
        server.nickname = s.nickname;
        platform::ui::ScriptedDialogAnswerer dialogs;
        dialogs.Answer(SetPassword::IDD, [](platform::ui::Dialog& dialog) { TypeNewPassword(dialog, "new-2"); });
        std::string password = "old-1";
        EXPECT_TRUE(app.ChangePassword(nullptr, "demo", password, &server, nullptr, false, true));
        // No change request: only the dialog that asks.
        EXPECT_EQ(dialogs.Shown(), std::vector<int>{SetPassword::IDD});
        // The new password has to arrive in four places: the caller's string, the server record,
        // the application object and the users database.
        EXPECT_EQ(password, "new-2");
        EXPECT_EQ(server.password, "new-2");
        EXPECT_EQ(app.GetPassword(), "new-2");
        EXPECT_EQ(access.CheckPassword(s.nickname, "demo", "new-2", true), AccessManager::SUCCESS);
        EXPECT_EQ(access.GetAccessLevel(s.nickname, "demo"), 2);
        // Cancel leaves everything as it was.
        platform::ui::ScriptedDialogAnswerer cancel;
        // The second answerer has no answer for the password dialog, which counts as a cancel
        // here.
        EXPECT_FALSE(app.ChangePassword(nullptr, "demo", password, &server, nullptr, false, true));
        EXPECT_EQ(password, "new-2");
        EXPECT_EQ(access.CheckPassword(s.nickname, "demo", "new-2", true), AccessManager::SUCCESS);
    }
    EXPECT_NE(folders.LogText().find("CVostViewApp::ChangePassword - Changing password cancelled."), std::string::npos);

    // A users database that takes no writes (made so with sqlite3): the change is not saved.
    const std::string refuse = "create trigger refuse_update before update on ACCESS begin select raise(abort, "
                               "'read only'); end; create trigger refuse_insert before insert on ACCESS begin select "
                               "raise(abort, 'read only'); end;";
    int status = -1;
    // The two triggers abort updates and inserts alike, whichever the save uses, while reading
    // still works. That is why CheckPassword can be asked afterwards.
    vqtest::AppFolders::Sqlite3(access.GetDatabaseFileName(), refuse, &status);
    // Without the triggers the save below would succeed, so the test stops here if they could not
    // be made.
    ASSERT_EQ(status, 0);
    folders.boxes.emplace();
    ServerInfo pacs;
    pacs.type = SERVER_TYPE_DICOM;
    pacs.nickname = "Pacs";
    platform::ui::ScriptedDialogAnswerer dialogs;
    dialogs.Answer(SetPassword::IDD, [](platform::ui::Dialog& dialog) { TypeNewPassword(dialog, "new-3"); });
    std::string password = "new-2";
    EXPECT_FALSE(app.ChangePassword(nullptr, "demo", password, &pacs, nullptr, false, true));
    EXPECT_EQ(folders.Boxes(), std::vector<std::string>{"VOST Quil|Password save failed."});
    EXPECT_NE(folders.LogText().find("CVostViewApp::ChangePassword - Saving password failed."), std::string::npos);
    // After the failed save the caller's string and the database still agree on "new-2", the
    // password the loop left for this server.
    EXPECT_EQ(password, "new-2");
    EXPECT_EQ(access.CheckPassword("Pacs", "demo", "new-2", true), AccessManager::SUCCESS);
    // Covers the replaced password, the current one and the one whose save failed; none may appear
    // in the log.
    for (const char* secret : {"old-1", "new-2", "new-3"})
        EXPECT_EQ(folders.LogText().find(secret), std::string::npos) << secret;
}
