/*
 * Checks the dialog that asks for a new password: the message it composes and the rules its input
 * must pass. MessageText is tested directly as a function of the server name, account, expiry and
 * server, without opening a dialog. The dialog itself runs under a scripted answerer that must be
 * registered before DoModal, since the script fills the fields, presses the buttons and closes it
 * from inside that call. Refusals are read from the recorded message boxes and from the field that
 * then has the focus.
 */
#include "app/SetPassword.h"

#include "app/VostViewApp.h"
#include "platform/DialogTemplate.h"
#include "platform/Notice.h"
#include "platform/ui/ModalScript.h"
#include "tests/app/AppTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Callers use the result without a check, so the id must name a line edit of the open dialog.
QLineEdit* SetPasswordField(platform::ui::Dialog& dialog, int id)
{
    return platform::GetDlgItemAs<QLineEdit>(dialog, id);
}

}  // namespace

TEST(SetPassword, TheMessageFollowsTheExpiryTheAccountsTextsAndTheServerType)
{
    UserAccountInfo plain;
    UserAccountInfo withMessage;
    withMessage.passwordMessage = "Your password is old.";
    UserAccountInfo withContents;
    withContents.passwordContents = "At least 8 characters.";
    UserAccountInfo change;
    // For a JSON server extra2 is the keyword and extra1 the text to show. CHANGEPASSWORD puts
    // that text in place of the standard request, while PASSWORDWARNING puts it in front of the
    // request.
    change.extra1 = "Change it now.";
    change.extra2 = "CHANGEPASSWORD";
    UserAccountInfo warning = change;
    warning.extra2 = "PASSWORDWARNING";
    warning.passwordContents = "Digits too.";
    UserAccountInfo lowerKeyword = change;
    lowerKeyword.extra2 = "changepassword";
    ServerInfo web;
    web.type = SERVER_TYPE_HTTP;
    ServerInfo json;
    json.type = SERVER_TYPE_JSON;
    ServerInfo dicom;
    dicom.type = SERVER_TYPE_DICOM;
    ServerInfo webWithAccount = web;
    webWithAccount.account = withContents;

    // Paragraphs are separated by two line breaks. A message of one paragraph also starts with
    // two, and a longer one does not: the JSON warning is extra1, the request and the contents,
    // with nothing in front.
    const std::string base = "Please, enter new password for server Pacs.";
    const struct {
        const char* name;
        const UserAccountInfo* account;
        bool expired;
        const ServerInfo* server;
        std::string text;
    } cases[] = {
        {"expired", nullptr, true, nullptr, "\n\nYou password is expired. Please, enter new password."},
        {"expired with contents", &withContents, true, &web,
         "You password is expired. Please, enter new password.\n\nAt least 8 characters."},
        {"no record", nullptr, false, nullptr, "\n\n" + base},
        {"password message", &withMessage, false, &web, "\n\nYour password is old."},
        {"json change", &change, false, &json, "\n\nChange it now."},
        {"json warning", &warning, false, &json, "Change it now.\n\n" + base + "\n\nDigits too."},
        // The keywords are compared exactly, and only a JSON server's count.
        {"json lower-case keyword", &lowerKeyword, false, &json, "\n\n" + base},
        {"web ignores the keyword", &change, false, &web, "\n\n" + base},
        {"dicom", &plain, false, &dicom, "\n\n" + base},
        // Without a record a web server's own account is taken; a DICOM server has none.
        {"web server's record", nullptr, false, &webWithAccount, base + "\n\nAt least 8 characters."},
        {"dicom server's record ignored", nullptr, false, &dicom, "\n\n" + base},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SetPassword::MessageText("Pacs", c.account, c.expired, c.server), c.text);
    }
}

TEST(SetPassword, OkRefusesUntilBothFieldsMatchAndTheFieldsTakeNoPasteNorAFurtherCharacter)
{
    vqtest::AppFolders folders;
    ServerInfo dicom;
    dicom.type = SERVER_TYPE_DICOM;
    dicom.nickname = "Pacs";
    UserAccountInfo account;
    account.passwordContents = "Use letters and digits. The text is long enough to need a second and a third line "
                               "in this dialog, which then grows to show it whole.";

    // Emptiness of either field is tested before equality, so new-1 with an empty confirmation
    // reports an empty password and puts the focus on the confirmation. The comparison is
    // case-sensitive. Reusing the current password old-1 is refused only when the password has
    // expired.
    const struct {
        const char* password;
        const char* confirmation;
        bool expired;
        const char* box;  // empty: accepted
        int focus;
    } cases[] = {
        {"", "", false, "Password cannot be empty.", SetPassword::IDC_PASSWORD},
        {"new-1", "", false, "Password cannot be empty.", SetPassword::IDC_CONFIRM},
        {"new-1", "NEW-1", false,
         "The password was not correctly confirmed. Please ensure that the password and confirmation match exactly.",
         SetPassword::IDC_PASSWORD},
        {"old-1", "old-1", true, "The new password must be different from the current password",
         SetPassword::IDC_PASSWORD},
        {"old-1", "old-1", false, "", 0},
        {"new-1", "new-1", true, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.password) + "/" + c.confirmation + (c.expired ? " expired" : ""));
        // A new recorder for each row, so the checks below see only the boxes of this row.
        folders.boxes.emplace();
        platform::ui::ScriptedDialogAnswerer answerer;
        int focus = -1;
        answerer.Answer(SetPassword::IDD, [&](platform::ui::Dialog& dialog) {
            // Shown explicitly, because a field can take the keyboard focus only in a visible
            // window.
            dialog.show();
            SetPasswordField(dialog, SetPassword::IDC_PASSWORD)->setText(c.password);
            SetPasswordField(dialog, SetPassword::IDC_CONFIRM)->setText(c.confirmation);
            dialog.PressButton(platform::IDOK);
            // Lets pending events run, so a focus change still in the queue is done before the
            // fields are asked.
            QApplication::processEvents();
            for (const int id : {SetPassword::IDC_PASSWORD, SetPassword::IDC_CONFIRM})
                if (dialog.Item(id)->hasFocus())
                    focus = id;
            // A refused OK leaves the dialog open, and DoModal would not return without this
            // Cancel. That is why refused rows expect IDCANCEL.
            if (dialog.IsOpen())
                dialog.PressButton(platform::IDCANCEL);
        });
        SetPassword dialog("Pacs", "demo", "old-1", &account, c.expired, &dicom);
        const int result = dialog.DoModal();
        if (*c.box == '\0') {
            EXPECT_EQ(result, platform::IDOK);
            EXPECT_EQ(dialog.GetNewPassword(), c.password);
            EXPECT_TRUE(folders.Boxes().empty());
        } else {
            EXPECT_EQ(result, platform::IDCANCEL);
            // A box is recorded as its title and text joined by a bar. Comparing the whole list
            // also proves that only one box appeared.
            EXPECT_EQ(folders.Boxes(), std::vector<std::string>{std::string("VOST Quil|") + c.box});
            EXPECT_EQ(folders.boxes->Requests().front().style, platform::MB_OK | platform::MB_ICONERROR);
            EXPECT_EQ(focus, c.focus);
        }
    }

    // Typing: 16 characters at most; paste only into the new-password field; CR, LF and NUL dropped.
    QApplication::clipboard()->setText("pasted");
    platform::ui::ScriptedDialogAnswerer answerer;
    answerer.Answer(SetPassword::IDD, [&](platform::ui::Dialog& dialog) {
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QLineEdit* password = SetPasswordField(dialog, SetPassword::IDC_PASSWORD);
        QLineEdit* confirmation = SetPasswordField(dialog, SetPassword::IDC_CONFIRM);
        for (QLineEdit* field : {password, confirmation}) {
            field->setFocus();
            // Seventeen letters are typed; p is the sixteenth, so q must be dropped.
            QTest::keyClicks(field, "abcdefghijklmnopq");
            EXPECT_EQ(field->text(), "abcdefghijklmnop");
            // Cleared first, because a field already holding 16 characters would have no room for
            // the paste and could not show whether pasting works.
            field->clear();
            QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        }
        EXPECT_EQ(password->text(), "pasted");
        EXPECT_EQ(confirmation->text(), "");
        // Sets the text directly, so the filter is checked apart from the keyboard. The NUL is
        // added as a QChar because inside the literal it would end the string.
        confirmation->setText(QString("ab\r\ncd") + QChar(0) + "e");
        EXPECT_EQ(confirmation->text(), "abcde");
        EXPECT_EQ(password->echoMode(), QLineEdit::Password);
        EXPECT_EQ(confirmation->echoMode(), QLineEdit::Password);

        // The long message made the dialog taller; the fields and buttons moved below the text.
        const QWidget* message = dialog.Item(SetPassword::IDC_MESSAGE);
        // The long passwordContents of the account forces the message to wrap. These checks
        // compare positions and not fixed numbers, so they hold with other fonts.
        EXPECT_GE(password->y(), message->geometry().bottom());
        EXPECT_GT(dialog.Item(platform::IDOK)->y(), confirmation->geometry().bottom());
        EXPECT_LE(dialog.Item(platform::IDOK)->geometry().bottom(), dialog.height());
        const QImage shot = dialog.grab().toImage();
        // The picture is written only when the environment variable names a folder; the test's
        // result does not depend on it.
        if (const char* keep = std::getenv("VQ_SCREENSHOT_DIR"))
            shot.save(QString(keep) + "/set-password.png");
        dialog.PressButton(platform::IDCANCEL);
    });
    SetPassword dialog("Pacs", "demo", "old-1", &account, false, &dicom);
    EXPECT_EQ(dialog.DoModal(), platform::IDCANCEL);
}
