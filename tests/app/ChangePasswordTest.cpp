/*
 * Runs the password dialog against a local archive server and checks both ends: what the user is
 * shown and which password the server holds afterwards. Each test sets up AppFolders, the INI and
 * InitGlobals, and adds its accounts before the server starts. A scripted answerer drives the
 * dialog and pumps the event loop, while folders.boxes records the message boxes. The tests cover
 * success by both verbs, the refusals, and a cancel during a delayed reply.
 */
#include "app/ChangePassword.h"

#include "app/VostViewApp.h"
#include "platform/Notice.h"
#include "platform/ui/ModalScript.h"
#include "tests/app/AppTestSupport.h"
#include "tests/server/ArchiveTestServer.h"

#include <QApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

// The service path is the server's path without its first character; verb is 1 for GET and 0 for
// anything else.
ServerInfo ChangePasswordServer(const vqserver::ArchiveTestServer& server, int port, const char* verb)
{
    ServerInfo info;
    info.type = SERVER_TYPE_HTTP;
    info.nickname = "Demo";
    info.host = "127.0.0.1";
    info.port = port;
    info.servicePath = server.ServletPath().substr(1);
    info.verb = std::string(verb) == "GET" ? 1 : 0;
    return info;
}

// Runs the wait dialog until the worker's done message ends it.
int RunChangePasswordDialog(CChangePassword& dialog)
{
    platform::ui::ScriptedDialogAnswerer answerer;
    answerer.Answer(CChangePassword::IDD, [](platform::ui::Dialog& open) {
        QElapsedTimer timer;
        timer.start();
        // The worker's done message arrives through the event loop, so events must be processed
        // here; the loop gives up after 20 seconds.
        while (open.IsOpen() && timer.elapsed() < 20000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
    });
    return dialog.DoModal();
}

}  // namespace

TEST(ChangePassword, TheServerTakesTheNewPasswordByGetAndByPostWhateverItsCharacters)
{
    vqtest::AppFolders folders;
    folders.WriteIni();
    CVostViewApp app({});
    ASSERT_TRUE(app.InitGlobals());
    vqserver::ArchiveTestServer server;
    server.AddUser(vqserver::Account("demo", "old&%=+1"));
    ASSERT_TRUE(server.Start());

    // Each row holds the verb, the current password and the new one. The second row starts from
    // the password the first row set, so their order matters. Characters such as &, %, + and #
    // have a meaning of their own in a URL, so sending them unescaped would change the value the
    // server reads.
    const char* const steps[][3] = {{"GET", "old&%=+1", "n&%=+#2"}, {"POST", "n&%=+#2", "p&%=+ 3"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step[0]);
        folders.boxes.emplace();
        // The log is emptied so that the count of one request below holds for this round alone.
        server.ClearLog();
        CChangePassword dialog(step[1], step[2], "demo", ChangePasswordServer(server, server.Port(), step[0]));
        EXPECT_EQ(RunChangePasswordDialog(dialog), platform::IDOK) << dialog.GetResultText();
        EXPECT_EQ(server.User("demo").password, step[2]);
        const std::vector<vqserver::LogEntry> log = server.RequestLog();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].command, 1681);
        EXPECT_EQ(log[0].method, step[0]);
        // The new password comes first and the current one second, both as typed and not in their
        // escaped form.
        EXPECT_EQ(log[0].options, std::string("ASjdKAffh=") + step[2] + "\r\nK3kaoM2gq=" + step[1] + "\r\n");
        EXPECT_EQ(log[0].status, 200);
    }
    // The POST body's Size counts its bytes (the server refuses any other).
    EXPECT_EQ(CChangePassword::PostRequestText("n", "c"), "Command=1681\r\nSize=26\r\nASjdKAffh=n\r\nK3kaoM2gq=c\r\n");
    // No password reaches the log, neither in a request text nor in an address.
    const std::string log = folders.LogText();
    // Both forms are searched: n&% as typed, and n%26 as it would stand in a URL, where %26 is the
    // ampersand.
    for (const char* secret : {"old&", "n&%", "p&%", "n%26", "p%26"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

TEST(ChangePassword, RefusalsAndAnUnreachableServerGiveTheirTexts)
{
    vqtest::AppFolders folders;
    folders.WriteIni();
    CVostViewApp app({});
    ASSERT_TRUE(app.InitGlobals());
    vqserver::ArchiveTestServer server;
    server.AddUser(vqserver::Account("demo", "cur-1"));
    vqserver::UserAccount locked = vqserver::Account("locked", "cur-1");
    locked.locked = true;
    server.AddUser(locked);
    vqserver::UserAccount refused = vqserver::Account("refused", "cur-1");
    refused.passwordChangeError = "The password was used before";
    server.AddUser(refused);
    ASSERT_TRUE(server.Start());
    // This server is started and stopped at once to get a port number on which it no longer
    // listens.
    vqserver::ArchiveTestServer closed;
    ASSERT_TRUE(closed.Start());
    const int closedPort = closed.Port();
    closed.Stop();

    // The first three rows fail on the running server's answer, the last one on the connection
    // itself.
    const struct {
        const char* user;
        const char* current;
        int port;
        const char* box;  // the text's start
    } cases[] = {
        {"demo", "wrong", server.Port(), "VOST Quil Change Password Failed, invalid user or password\r\n"},
        {"locked", "cur-1", server.Port(), "VOST Quil Change Password Failed\r\n"},
        {"refused", "cur-1", server.Port(), "Change Password Failed.\n\nThe password was used before"},
        {"demo", "cur-1", closedPort, "VOST Quil Change Password Failed\nCould not find server, error code: -2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user + std::string(" ") + std::to_string(c.port));
        folders.boxes.emplace();
        CChangePassword dialog(c.current, "new-1", c.user, ChangePasswordServer(server, c.port, "POST"));
        EXPECT_EQ(RunChangePasswordDialog(dialog), platform::IDCANCEL);
        const std::vector<std::string> boxes = folders.Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        // With position 0, rfind can match just at the start, so this tests a prefix and leaves
        // the rest of the text open.
        EXPECT_EQ(boxes[0].rfind(std::string("VOST Quil|") + c.box, 0), 0u) << boxes[0];
        EXPECT_EQ(folders.boxes->Requests().front().style, platform::MB_OK | platform::MB_ICONERROR);
        EXPECT_EQ(server.User(c.user).password, "cur-1");
    }
}

TEST(ChangePassword, CancelWhileTheServerDelaysStopsTheWorkerWithoutKillingIt)
{
    vqtest::AppFolders folders;
    folders.WriteIni();
    CVostViewApp app({});
    ASSERT_TRUE(app.InitGlobals());
    vqserver::ArchiveTestServer server;
    server.AddUser(vqserver::Account("demo", "cur-1"));
    vqserver::FaultRule delay;
    delay.kind = vqserver::FaultKind::Delay;
    delay.command = 1681;
    // Longer than the 10 seconds allowed below, so a cancel that waited for the reply would fail
    // the test.
    delay.milliseconds = 30000;
    server.AddFault(delay);
    ASSERT_TRUE(server.Start());

    platform::ui::ScriptedDialogAnswerer answerer;
    // Stays at -1 if the script never gets past the button press.
    qint64 cancelMs = -1;
    answerer.Answer(CChangePassword::IDD, [&](platform::ui::Dialog& dialog) {
        QElapsedTimer timer;
        timer.start();
        // The cancel has to hit a worker whose request is already under way, so the press waits
        // until the server has seen it.
        while (server.RequestsArrived(1681) == 0 && timer.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        timer.restart();
        dialog.PressButton(platform::IDCANCEL);
        cancelMs = timer.elapsed();
        // The press returns with the dialog already closed, so cancelMs covers the whole stop and
        // not just the click.
        EXPECT_FALSE(dialog.IsOpen());
        EXPECT_FALSE(dialog.Item(platform::IDCANCEL)->isEnabled());
    });
    {
        CChangePassword dialog("cur-1", "new-1", "demo", ChangePasswordServer(server, server.Port(), "POST"));
        EXPECT_EQ(dialog.DoModal(), platform::IDCANCEL);
        // The worker saw the abort flag and ended well within the limit.
        EXPECT_GE(cancelMs, 0);
        EXPECT_LT(cancelMs, 10000);
        EXPECT_TRUE(folders.Boxes().empty());
    }
    EXPECT_EQ(folders.LogText().find("left to end on its own"), std::string::npos);
    // The cancelled request must not have changed the password.
    EXPECT_EQ(server.User("demo").password, "cur-1");
}
