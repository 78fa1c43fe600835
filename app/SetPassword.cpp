/*
 * Runs a dialog that takes a new password twice and hands it over only when the checks pass. The
 * constructor works out the message once, and the data exchange later writes it into the label.
 * OnOK checks the two fields, has an HTTP server change the password first, and only then stores
 * the result and ends the dialog. The server pointer is kept, so the server must outlive the
 * dialog; the account pointer is read in the constructor alone.
 */
#include "app/SetPassword.h"

#include "app/ChangePassword.h"
#include "app/VostViewApp.h"
#include "foundation/Log.h"
#include "platform/DialogTemplate.h"
#include "platform/Notice.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/NoPasteEdit.h"

#include <QLineEdit>
#include <QValidator>

#include <utility>

namespace {

using platform::DialogControlKind;

// Typed or pasted CR, LF and NUL are dropped: a password never adds a line to a request.
class SetPasswordLineValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Edits the input in place and accepts whatever remains, so a paste with line breaks is kept
    // without them instead of being rejected whole.
    State validate(QString& input, int& pos) const override
    {
        // Runs from the end so that a removal does not shift characters still to be looked at.
        for (qsizetype i = input.size(); i-- > 0;) {
            const QChar c = input.at(i);
            if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0)) {
                input.remove(i, 1);
                // Keeps the cursor between the same two characters: in "ab\ncd" with the cursor at
                // 4, removing index 2 moves it to 3. A removal at or after the cursor leaves it
                // alone.
                if (pos > i)
                    --pos;
            }
        }
        return Acceptable;
    }
};

platform::DialogTemplate SetPasswordTemplate()
{
    platform::DialogTemplate t;
    t.id = SetPassword::IDD;
    t.width = 230;
    t.height = 92;
    t.caption = "Set Password";
    t.fontFace = "MS Sans Serif";
    t.Add(SetPassword::IDC_MESSAGE, DialogControlKind::Label, 7, 7, 216, 16, "", platform::ControlStyle::MultiLine);
    t.Add(SetPassword::IDC_PASSWORD_LABEL, DialogControlKind::Label, 7, 32, 70, 8, "Password");
    // The class name only steers the factory in SetPasswordOptions: "NoPasteEdit" gets its own
    // class, and this name gets a plain line edit.
    t.Add(SetPassword::IDC_PASSWORD, DialogControlKind::Custom, 82, 30, 141, 14).className = "PasswordEdit";
    t.Add(SetPassword::IDC_CONFIRM_LABEL, DialogControlKind::Label, 7, 51, 70, 8, "Confirm Password");
    t.Add(SetPassword::IDC_CONFIRM, DialogControlKind::Custom, 82, 49, 141, 14).className = "NoPasteEdit";
    t.Add(platform::IDOK, DialogControlKind::Button, 62, 71, 50, 14, "OK", platform::ControlStyle::DefaultButton);
    t.Add(platform::IDCANCEL, DialogControlKind::Button, 118, 71, 50, 14, "Cancel");
    return t;
}

platform::DialogBuildOptions SetPasswordOptions()
{
    platform::DialogBuildOptions options;
    // Both fields come out as QLineEdit or a class derived from it, which the casts in FieldText
    // and ClearFields rely on. The validator is a child of its edit and is deleted with it.
    options.factory = [](QWidget& dialog, const platform::DialogControl& control) -> QWidget* {
        QLineEdit* edit = control.className == "NoPasteEdit" ? new platform::NoPasteEdit("Confirm Password", &dialog)
                                                             : new QLineEdit(&dialog);
        edit->setEchoMode(QLineEdit::Password);
        edit->setMaxLength(SetPassword::kMaxPasswordLength);
        edit->setValidator(new SetPasswordLineValidator(edit));
        return edit;
    };
    return options;
}

}  // namespace

SetPassword::SetPassword(std::string nickname, std::string userName, std::string currentPassword,
                         const UserAccountInfo* account, bool expired, const ServerInfo* server, QWidget* parent)
    : CResizableDlg(
          SetPasswordTemplate(), IDC_MESSAGE,
          {IDC_PASSWORD_LABEL, IDC_PASSWORD, IDC_CONFIRM_LABEL, IDC_CONFIRM, platform::IDOK, platform::IDCANCEL},
          parent, SetPasswordOptions()),
      m_strNickname(std::move(nickname)), m_strUserName(std::move(userName)),
      m_strCurrentPassword(std::move(currentPassword)), m_bExpired(expired), m_pServer(server)
{
    // Reads the members because the string parameters have been moved from by now.
    m_strMessage = MessageText(m_strNickname, account, m_bExpired, m_pServer);
}

// Picks one main text by rank: the expired notice, then the account's passwordMessage, then the
// general request, which a JSON server's status may replace or extend. The passwordContents text
// is added whichever one was chosen.
std::string SetPassword::MessageText(const std::string& nickname, const UserAccountInfo* account, bool expired,
                                     const ServerInfo* server)
{
    // A given account wins over the server's own. For other server types a null account stays
    // null, and the tests below then lead to the general request.
    if (account == nullptr && server != nullptr &&
        (server->type == SERVER_TYPE_HTTP || server->type == SERVER_TYPE_JSON))
        account = &server->account;
    std::string text;
    if (expired) {
        text = "You password is expired. Please, enter new password.";
    } else if (account != nullptr && !account->passwordMessage.empty()) {
        text = account->passwordMessage;
    } else {
        const std::string base = "Please, enter new password for server " + nickname + ".";
        text = base;
        // With extra2 "PASSWORDWARNING", extra1 "3 days left" and nickname "A", the text is "3
        // days left", a blank line, then "Please, enter new password for server A.". Any other
        // keyword leaves the general request as it is.
        if (account != nullptr && server != nullptr && server->type == SERVER_TYPE_JSON) {
            // A JSON server's status keyword and message (extra2, extra1).
            if (account->extra2 == "CHANGEPASSWORD")
                text = account->extra1;
            else if (account->extra2 == "PASSWORDWARNING")
                text = account->extra1 + "\n\n" + base;
        }
    }
    if (account != nullptr && !account->passwordContents.empty())
        return text + "\n\n" + account->passwordContents;
    return "\n\n" + text;
}

void SetPassword::DoDataExchange(platform::ui::DataExchange& exchange)
{
    // Works only towards the controls. The passwords are read by OnOK through FieldText, not
    // through the exchange.
    if (!exchange.SaveAndValidate())
        exchange.Text(IDC_MESSAGE, m_strMessage);
}

std::string SetPassword::FieldText(int id) const
{
    // A missing control or one of another class reads as empty, which OnOK then refuses.
    const auto* edit = dynamic_cast<const QLineEdit*>(Item(id));
    return edit != nullptr ? edit->text().toStdString() : std::string();
}

void SetPassword::ClearFields()
{
    for (const int id : {IDC_PASSWORD, IDC_CONFIRM}) {
        if (auto* edit = dynamic_cast<QLineEdit*>(Item(id)))
            edit->clear();
    }
}

// Leaves the dialog open and what was typed in place, and moves the focus to the field to correct.
void SetPassword::Refuse(const char* text, int focusId)
{
    platform::MessageBox(text, CVostViewApp::kProductName, platform::MB_OK | platform::MB_ICONERROR);
    if (QWidget* field = Item(focusId))
        field->setFocus();
}

void SetPassword::OnOK()
{
    const std::string password = FieldText(IDC_PASSWORD);
    const std::string confirmation = FieldText(IDC_CONFIRM);
    // The empty checks come before the comparison, since two empty fields would match each other.
    if (password.empty())
        return Refuse("Password cannot be empty.", IDC_PASSWORD);
    if (confirmation.empty())
        return Refuse("Password cannot be empty.", IDC_CONFIRM);
    if (password != confirmation)
        return Refuse("The password was not correctly confirmed. Please ensure that the password and confirmation "
                      "match exactly.",
                      IDC_PASSWORD);
    // Reusing the current password is refused only when it has expired.
    if (m_bExpired && password == m_strCurrentPassword)
        return Refuse("The new password must be different from the current password", IDC_PASSWORD);
    // The dialog itself sends the change only for this type; a JSON server's new password goes to
    // the caller like the rest.
    if (m_pServer != nullptr && m_pServer->type == SERVER_TYPE_HTTP) {
        CChangePassword change(m_strCurrentPassword, password, m_strUserName, *m_pServer, this);
        // Any result but IDOK empties both fields and keeps the dialog open, with m_strNewPassword
        // still unset.
        if (change.DoModal() != platform::IDOK) {
            VQ_LOG(LOG_TRACE, "SetPassword::OnOK - Changing password cancelled (2).");
            ClearFields();
            return;
        }
    }
    // Set only here, after every check, so it stays empty when the dialog is cancelled.
    m_strNewPassword = password;
    EndDialog(platform::IDOK);
}
