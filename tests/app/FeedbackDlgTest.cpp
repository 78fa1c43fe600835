// The feedback dialog end to end: required fields and the address check keep it open, a changed
// sender reaches the profile before the send, the mail reaches the real aiosmtpd server with its
// attachments and is recorded as action 57, logging off locks the log controls, "view log" opens
// the log through the viewer hook, and a failed connect keeps the dialog while a failed send
// closes it.

#include "app/FeedbackDlg.h"

#include "config/DataFromINI.h"
#include "foundation/Log.h"
#include "foundation/UserActivityLog.h"
#include "platform/Notice.h"
#include "platform/Profile.h"
#include "platform/ui/LinkLabel.h"
#include "platform/ui/ModalScript.h"
#include "tests/app/SmtpTestPeers.h"
#include "tests/common/LogCapture.h"
#include "tests/common/Screenshot.h"
#include "tests/common/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Puts a CR before every LF without looking at what precedes it, so text that already has CR LF
// would get a second CR. Used on files read back with bare LF, to compare them with text that has
// CR LF.
std::string LfToCrLf(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// What the user types before pressing a button.
struct Entry {
    // The defaults pass all the field checks, so a test changes only the field it is about.
    std::string name = "Jane Doe";
    std::string email = "jane@example.org";
    std::string description = "Crash on load";
    // The line holding a lone dot would end an SMTP message early if it were sent unescaped, so
    // its arrival proves the escaping.
    std::string comments = "It crashed.\n.\nThe end.";
    int category = 1;  // "Report a problem/bug"
};

// The dialog is gone when the checks run, so the script copies its state here. openAfterSend is
// needed beside result, because a dialog that stayed open is then cancelled and reports IDCANCEL.
struct Outcome {
    int result = 0;
    bool openAfterSend = false;
    std::vector<platform::NoticeRequest> boxes;
    bool attachChecked = false;
    bool attachEnabled = false;
    bool viewLogEnabled = false;
};

struct FeedbackDlgTest : ::testing::Test {
    FeedbackDlgTest()
    {
        // Clears settings left over from elsewhere first, so that each test starts from defaults
        // plus the values set below.
        DestroyDataFromINI();
        CreateDataFromINI();
        gDataFromINI->Drive = dir.str();
        gDataFromINI->RootDirectory = "spool";
        gDataFromINI->LastUserID = "jdoe";
        gDataFromINI->MailServer = std::string("127.0.0.1");
        gDataFromINI->EmailTo = std::string("support@example.org");
        // Answers each notice with OK at once and keeps the request, so no box waits for a user.
        // It is installed before the activity log is created, and whatever that step collected is
        // cleared afterwards.
        platform::SetNoticeAnswerer([this](const platform::NoticeRequest& request) {
            boxes.push_back(request);
            return platform::IDOK;
        });
        fs::create_directories(dir / "activity");
        fs::create_directories(dir / "activity-backup");
        EXPECT_TRUE(activity.Create("VostQuil", (dir / "activity").string(), (dir / "activity-backup").string()));
        boxes.clear();
    }
    ~FeedbackDlgTest() override
    {
        // The answerer holds a pointer to this fixture and a test's viewer may refer to its
        // locals, so both are removed before those objects can be used again.
        platform::SetNoticeAnswerer({});
        CLog::GetInstance()->SetViewer({});
        activity.Close();
        DestroyDataFromINI();
    }

    std::string ProfileKey(const std::string& key) const
    {
        return platform::ReadProfileString((dir / "spool/User/jdoe/Favorites.ini").string(), "FEEDBACK", key, "<none>");
    }

    // Runs the dialog: types the entry, presses Send, then Cancel when it stayed open.
    Outcome Run(const Entry& entry, const std::function<void(platform::ui::Dialog&)>& before = {})
    {
        // The answerer is registered before DoModal, which blocks until the script has closed the
        // dialog. The entry is typed, the control states are read, Send is pressed, and a dialog
        // still open is cancelled.
        Outcome outcome;
        boxes.clear();
        platform::ui::ScriptedDialogAnswerer answerer;
        answerer.Answer(CFeedbackDlg::IDD, [&](platform::ui::Dialog& dialog) {
            // Runs before any field is filled, so the hook sees the dialog as it first opens.
            if (before)
                before(dialog);
            auto* category = qobject_cast<QComboBox*>(dialog.Item(CFeedbackDlg::kCategory));
            category->setCurrentIndex(entry.category);
            // Qt emits activated only when a user picks an item, not on setCurrentIndex, so the
            // signal is sent by hand to run the dialog's handler for the category.
            emit category->activated(entry.category);
            qobject_cast<QLineEdit*>(dialog.Item(CFeedbackDlg::kName))->setText(QString::fromStdString(entry.name));
            qobject_cast<QLineEdit*>(dialog.Item(CFeedbackDlg::kEmail))->setText(QString::fromStdString(entry.email));
            qobject_cast<QLineEdit*>(dialog.Item(CFeedbackDlg::kDescription))
                ->setText(QString::fromStdString(entry.description));
            qobject_cast<QPlainTextEdit*>(dialog.Item(CFeedbackDlg::kComments))
                ->setPlainText(QString::fromStdString(entry.comments));
            auto* attach = qobject_cast<QCheckBox*>(dialog.Item(CFeedbackDlg::kAttachLog));
            // Read after the category was chosen, to show its effect on the box, and before Send,
            // which may close the dialog.
            outcome.attachChecked = attach->isChecked();
            outcome.attachEnabled = attach->isEnabled();
            outcome.viewLogEnabled = dialog.Item(CFeedbackDlg::kViewLog)->isEnabled();
            dialog.PressButton(platform::IDOK);
            outcome.openAfterSend = dialog.IsOpen();
            // Without this a refused Send would leave the dialog open and DoModal would not
            // return.
            if (dialog.IsOpen())
                dialog.PressButton(platform::IDCANCEL);
        });
        CFeedbackDlg dialog;
        outcome.result = dialog.DoModal();
        outcome.boxes = boxes;
        return outcome;
    }

    vqtest::TempDir dir;
    vqtest::ScopedEnv tmp{"TMPDIR", dir.str()};
    vqtest::LogCapture log{dir};
    UserActivityLog activity;
    std::vector<platform::NoticeRequest> boxes;
};

TEST_F(FeedbackDlgTest, RefusedFieldsKeepTheDialogOpen)
{
    struct Case {
        const char* name;
        Entry entry;
        const char* caption;
    };
    Entry noEmail;
    // Blanks alone must count as empty: the expected caption is the one for required fields, not
    // the one for an invalid address.
    noEmail.email = "   ";
    Entry noDescription;
    noDescription.description = "";
    Entry invalid;
    invalid.email = "not-an-address";
    for (const Case& c : {Case{"empty e-mail", noEmail, "Fill required fields"},
                          Case{"empty description", noDescription, "Fill required fields"},
                          Case{"invalid address", invalid, "Invalid e-mail"}}) {
        const Outcome outcome = Run(c.entry);
        EXPECT_TRUE(outcome.openAfterSend) << c.name;
        EXPECT_EQ(outcome.result, platform::IDCANCEL) << c.name;
        ASSERT_EQ(outcome.boxes.size(), 1u) << c.name;
        EXPECT_EQ(outcome.boxes[0].caption, c.caption) << c.name;
        EXPECT_EQ(outcome.boxes[0].style & platform::MB_ICONMASK, platform::MB_ICONERROR) << c.name;
        // A refused entry must not reach the profile; the key is still absent after the Send.
        EXPECT_EQ(ProfileKey("EmailFrom"), "<none>") << c.name;
    }
}

TEST_F(FeedbackDlgTest, MailArrivesWithAttachmentsAndIsRecorded)
{
    vqtest::AiosmtpdServer server(dir.path());
    gDataFromINI->MailPort = server.Port();
    struct Case {
        std::string name;
        std::string from;
    };
    // With a name the sender is written as name and address in angle brackets; with an empty name
    // the bare address stands alone.
    for (const Case& c : {Case{"Jane Doe", "Jane Doe <jane@example.org>"}, Case{"", "jane@example.org"}}) {
        // The server keeps the messages of both rounds, so the check below is for one more than
        // before.
        const std::size_t before = server.Messages().size();
        Entry entry;
        entry.name = c.name;
        const Outcome outcome =
            Run(entry, [](platform::ui::Dialog& dialog) { vqtest::SaveScreenshot("feedback", dialog); });
        const std::string logText = log.Text();
        EXPECT_EQ(outcome.result, platform::IDOK);
        EXPECT_TRUE(outcome.attachChecked);
        ASSERT_EQ(outcome.boxes.size(), 1u);
        EXPECT_EQ(outcome.boxes[0].text, "The e-mail message has been sent successfully.");
        EXPECT_EQ(outcome.boxes[0].caption, "Feedback/Problem Report");
        EXPECT_EQ(ProfileKey("EmailFrom"), "jane@example.org");
        EXPECT_EQ(ProfileKey("UserNameFrom"), c.name);

        auto messages = server.Messages();
        ASSERT_EQ(messages.size(), before + 1);
        // Puts the newest message last, so that back() is the one this round sent; the listing's
        // own order is not relied on.
        std::sort(messages.begin(), messages.end(),
                  [](const fs::path& a, const fs::path& b) { return fs::last_write_time(a) < fs::last_write_time(b); });
        // The count makes a folder for each round, parts0 and then parts1, so attachments of the
        // first message cannot be mistaken for those of the second.
        const fs::path parts = dir / ("parts" + std::to_string(before));
        fs::create_directories(parts);
        const std::string parsed = vqtest::ParseStoredMessage(messages.back(), parts);
        EXPECT_NE(parsed.find("multipart=True"), std::string::npos) << parsed;
        EXPECT_NE(parsed.find("Subject=[Problem/Bug] Crash on load\n"), std::string::npos) << parsed;
        EXPECT_NE(parsed.find("From=" + c.from + "\n"), std::string::npos) << parsed;
        EXPECT_NE(parsed.find("To=support@example.org\n"), std::string::npos) << parsed;
        EXPECT_NE(parsed.find("part2=text/plain;SystemInfo.txt"), std::string::npos) << parsed;
        // part0 is the body: its lone dot line is intact and nothing follows "The end.".
        EXPECT_EQ(LfToCrLf(vqtest::ReadFile(parts / "part0")), "It crashed.\r\n.\r\nThe end.");
        // The log as it was when it was attached: the lines written since come after it.
        const std::string attachedLog = LfToCrLf(vqtest::ReadFile(parts / "part1"));
        EXPECT_FALSE(attachedLog.empty());
        // rfind from position 0 can match only at the start, so this asks whether the attached log
        // is a prefix of the present one.
        EXPECT_EQ(logText.rfind(attachedLog, 0), 0u);
        const std::string info = LfToCrLf(vqtest::ReadFile(parts / "part2"));
        EXPECT_NE(info.find("\r\n"), std::string::npos);
        // TMPDIR points at dir, so the system information file would be here if the dialog had
        // left it behind after sending.
        EXPECT_FALSE(fs::exists(dir / "SystemInfo.txt"));
        EXPECT_NE(logText.find("The e-mail message has been sent successfully to support@example.org (mail server "
                               "\"127.0.0.1\")"),
                  std::string::npos);
    }
    // Read after both rounds; the line looked for is the one of the first, which had a user name.
    const std::string records = vqtest::ReadFile(activity.GetLogFileName());
    EXPECT_NE(records.find("jdoe Send Feedback\n"), std::string::npos) << records;
    EXPECT_NE(records.find(" Mail Server: 127.0.0.1 User Name: Jane Doe E-mail from: jane@example.org E-mail to: "
                           "support@example.org Type: Problem/Bug\n"),
              std::string::npos)
        << records;
}

TEST_F(FeedbackDlgTest, FailedConnectStaysFailedSendCloses)
{
    // Nothing listens on the port nor on the second port: the dialog stays for another try.
    gDataFromINI->MailPort = vqtest::FreeLoopbackPort();
    Entry changed;
    changed.name = "New Name";
    changed.email = "new@example.org";
    const Outcome refused = Run(changed);
    EXPECT_TRUE(refused.openAfterSend);
    ASSERT_EQ(refused.boxes.size(), 1u);
    // Only the start of the text is compared, as the rest may depend on the system's error.
    EXPECT_EQ(refused.boxes[0].text.rfind("Failed to send e-mail message: Could not connect to mail server", 0), 0u)
        << refused.boxes[0].text;
    // The changed sender was stored before the send.
    EXPECT_EQ(ProfileKey("UserNameFrom"), "New Name");
    EXPECT_EQ(ProfileKey("EmailFrom"), "new@example.org");

    // Plays a server that accepts the connection and the greeting but answers the sender with 550.
    // Each ReadLine takes one client command before the next reply, so the order must follow the
    // SMTP dialogue; the last one read gets 221.
    vqtest::ScriptedSmtpPeer peer([](vqtest::ScriptedSmtpPeer::Session& s) {
        s.Send("220 ready\r\n");
        s.ReadLine();
        s.Send("250 hello\r\n");
        s.ReadLine();
        s.Send("550 sender refused\r\n");
        s.ReadLine();
        s.Send("221 bye\r\n");
        s.Drain();
    });
    gDataFromINI->MailPort = peer.Port();
    Entry other = changed;
    other.email = "third@example.org";
    const Outcome failed = Run(other);
    EXPECT_FALSE(failed.openAfterSend);
    // IDOK says only that Send closed the dialog, not that the mail went out; the failure shows in
    // the box. A failed connect above kept it open instead.
    EXPECT_EQ(failed.result, platform::IDOK);
    ASSERT_GE(failed.boxes.size(), 1u);
    EXPECT_EQ(failed.boxes[0].text,
              "Failed to send e-mail message: Error during receiving MAIL FROM from mail server.\n550 sender refused");
    EXPECT_EQ(failed.boxes[0].caption, "Error");
    // The new address was stored although the server refused it, since the profile is written
    // before the send.
    EXPECT_EQ(ProfileKey("EmailFrom"), "third@example.org");
    EXPECT_FALSE(fs::exists(dir / "SystemInfo.txt"));
}

TEST_F(FeedbackDlgTest, LoggingOffLocksTheLogControls)
{
    CLog::GetInstance()->SetLevel(LOG_OFF);
    Entry entry;
    // An empty address makes Send stop at the field check, so the test needs no mail server.
    entry.email = "";
    const Outcome outcome = Run(entry);
    EXPECT_FALSE(outcome.attachEnabled);
    EXPECT_FALSE(outcome.viewLogEnabled);
    EXPECT_FALSE(outcome.attachChecked);  // the category did not touch the box
    // The second run uses the same entry and differs only in the level, so the box that is now
    // ticked and enabled is due to logging being on.
    CLog::GetInstance()->SetLevel(LOG_TRACE);
    const Outcome on = Run(entry);
    EXPECT_TRUE(on.attachEnabled);
    EXPECT_TRUE(on.viewLogEnabled);
    EXPECT_TRUE(on.attachChecked);
}

TEST_F(FeedbackDlgTest, ViewLogOpensTheLogThroughTheViewer)
{
    std::vector<std::string> opened;
    CLog::GetInstance()->SetViewer([&](const std::string& path) {
        opened.push_back(path);
        return true;
    });
    std::string levelText;
    platform::ui::ScriptedDialogAnswerer answerer;
    answerer.Answer(CFeedbackDlg::IDD, [&](platform::ui::Dialog& dialog) {
        // Shown first so that the label has its laid-out size and the click at its centre lands on
        // it.
        dialog.show();
        QWidget* link = dialog.Item(CFeedbackDlg::kViewLog);
        QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
        // The label is copied while the dialog is open; it does not outlive it.
        levelText = qobject_cast<QLabel*>(dialog.Item(CFeedbackDlg::kLogLevel))->text().toStdString();
        dialog.PressButton(platform::IDCANCEL);
    });
    CFeedbackDlg dialog;
    EXPECT_EQ(dialog.DoModal(), platform::IDCANCEL);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], CLog::GetInstance()->GetFileName());
    EXPECT_EQ(levelText, "Current log level: " + CLog::GetInstance()->GetLevelName());
}

TEST_F(FeedbackDlgTest, WithoutSettingsEndsWithThree)
{
    // No dialog script is registered here, so DoModal has to return by itself after its notice.
    DestroyDataFromINI();
    CFeedbackDlg dialog;
    EXPECT_EQ(dialog.DoModal(), CFeedbackDlg::kNoSettings);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Unable to access to INI file!");
    // Puts settings back, so that the fixture's destructor finds an object to destroy as in the
    // other tests.
    CreateDataFromINI();
}

}  // namespace
