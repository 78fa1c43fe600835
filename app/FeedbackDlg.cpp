/*
 * Shows the feedback form and sends its content by e-mail. The template and the options describe
 * the controls, OnInitDialog binds them and fills in the sender from the settings, and OnOK checks
 * the input, stores a changed sender, builds the message and passes it to a CMailSender. The
 * settings pointer taken in OnInitDialog is used again in OnOK, so the dialog must not go on
 * without it. The log level found at the start decides whether the log can be attached.
 */
#include "app/FeedbackDlg.h"

#include "app/MailSender.h"
#include "app/VostViewApp.h"
#include "config/DataFromINI.h"
#include "config/VostViewIni.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "foundation/SystemInfo.h"
#include "foundation/UserActivityLog.h"
#include "platform/DialogTemplate.h"
#include "platform/Notice.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Font.h"
#include "platform/ui/LinkLabel.h"
#include "platform/ui/WaitCursor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <filesystem>
#include <optional>
#include <system_error>

namespace {

constexpr int kActionSendFeedback = 57;

using platform::DialogControl;
using platform::DialogControlKind;
namespace Style = platform::ControlStyle;

// OnInitDialog fetches the controls by these ids as particular widget types, so the kind of a
// control here and the type asked for there must change together.
platform::DialogTemplate FeedbackTemplate()
{
    platform::DialogTemplate t;
    t.id = CFeedbackDlg::IDD;
    t.width = 262;
    t.height = 232;
    t.caption = "Feedback/Problem Report";
    t.fontFace = "MS Sans Serif";
    t.pointSize = 8;
    const auto label = [&t](int x, int y, int w, const char* text) {
        t.Add(platform::IDC_STATIC, DialogControlKind::Label, x, y, w, 8, text);
    };
    t.Add(platform::IDC_STATIC, DialogControlKind::Label, 7, 7, 248, 18,
          "Tell us what you think of VOST Quil or what went wrong: your message goes to our support team.",
          Style::MultiLine);
    label(7, 33, 60, "Category: *");
    // The order matters: OnCategoryChanged and OnOK take index 1 as the problem report.
    t.Add(CFeedbackDlg::kCategory, DialogControlKind::ComboBox, 72, 31, 183, 60, "", Style::DropDownList).items = {
        "Send a comment", "Report a problem/bug"};
    label(7, 50, 60, "Your name:");
    t.Add(CFeedbackDlg::kName, DialogControlKind::Edit, 72, 48, 183, 12);
    label(7, 66, 60, "Your e-mail: *");
    t.Add(CFeedbackDlg::kEmail, DialogControlKind::Edit, 72, 64, 183, 12);
    label(7, 82, 60, "Description: *");
    t.Add(CFeedbackDlg::kDescription, DialogControlKind::Edit, 72, 80, 183, 12);
    label(7, 98, 60, "Comments:");
    t.Add(CFeedbackDlg::kComments, DialogControlKind::MultiLineEdit, 7, 108, 248, 70, "", Style::MultiLine);
    t.Add(CFeedbackDlg::kAttachLog, DialogControlKind::CheckBox, 7, 185, 66, 10, "Attach log file");
    t.Add(CFeedbackDlg::kViewLog, DialogControlKind::Custom, 76, 186, 34, 8, "view log").className = "LinkLabel";
    t.Add(CFeedbackDlg::kLogLevel, DialogControlKind::Label, 114, 186, 141, 8, "Current log level: ");
    t.Add(platform::IDOK, DialogControlKind::Button, 148, 208, 50, 14, "Send", Style::DefaultButton);
    t.Add(platform::IDCANCEL, DialogControlKind::Button, 205, 208, 50, 14, "Cancel");
    return t;
}

void ErrorBox(const std::string& text, const std::string& caption)
{
    platform::MessageBox(text, caption, platform::MB_OK | platform::MB_ICONERROR);
}

// The name for the activity log: the application's current user, or the last user id of the
// settings when there is no application or its user name is empty.
std::string LoggedInUser(const CDataFromINI& data)
{
    if (const CVostViewApp* app = GetVostViewApp(); app != nullptr && !app->GetUserName().empty())
        return app->GetUserName();
    return data.LastUserID;
}

}  // namespace

namespace {

platform::DialogBuildOptions FeedbackOptions()
{
    platform::DialogBuildOptions options;
    // Returns a link label whatever control it is given and does not look at the class name, so a
    // second custom control would need a distinction here.
    options.factory = [](QWidget& dialog, const DialogControl& control) -> QWidget* {
        auto* link = new platform::LinkLabel(control.text, &dialog);
        // The link is drawn in pure blue whatever the style's link colour.
        QPalette palette = link->palette();
        palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
        link->setPalette(palette);
        return link;
    };
    return options;
}

}  // namespace

CFeedbackDlg::CFeedbackDlg(QWidget* parent) : platform::ui::Dialog(FeedbackTemplate(), parent, FeedbackOptions())
{}

CFeedbackDlg::~CFeedbackDlg() = default;

bool CFeedbackDlg::OnInitDialog()
{
    category_ = platform::GetDlgItemAs<QComboBox>(*this, kCategory);
    name_ = platform::GetDlgItemAs<QLineEdit>(*this, kName);
    email_ = platform::GetDlgItemAs<QLineEdit>(*this, kEmail);
    description_ = platform::GetDlgItemAs<QLineEdit>(*this, kDescription);
    comments_ = platform::GetDlgItemAs<QPlainTextEdit>(*this, kComments);
    attachLog_ = platform::GetDlgItemAs<QCheckBox>(*this, kAttachLog);
    viewLog_ = platform::GetDlgItemAs<platform::LinkLabel>(*this, kViewLog);
    logLevel_ = platform::GetDlgItemAs<QLabel>(*this, kLogLevel);
    // Qt emits activated only for a choice made by the user, so the setCurrentIndex call below
    // does not run the handler.
    connect(category_, qOverload<int>(&QComboBox::activated), this, [this](int index) { OnCategoryChanged(index); });
    viewLog_->SetOnClicked([] { CLog::GetInstance()->OpenInViewer(); });
    viewLog_->setFont(platform::ui::MakeFont({.face = "MS Sans Serif", .underline = true}));

    category_->setCurrentIndex(0);
    m_pINIData = gDataFromINI;
    // OnOK dereferences this pointer, so the dialog ends here with its own result code when there
    // are no settings.
    if (m_pINIData == nullptr) {
        ErrorBox("Unable to access to INI file!", "Error");
        EndDialog(kNoSettings);
        return false;
    }
    m_strName = m_pINIData->UserNameFrom;
    m_strEmail = m_pINIData->EmailFrom;
    // Copies the members into the edits, so it must follow the two assignments above. The focus
    // then goes to the first of name, e-mail and description that still needs typing.
    UpdateData(false);
    if (m_strName.empty())
        name_->setFocus();
    else if (m_strEmail.empty())
        email_->setFocus();
    else
        description_->setFocus();

    const CLog* log = CLog::GetInstance();
    logLevel_->setText(QString::fromStdString(StrFormat("Current log level: %s", log->GetLevelName().c_str())));
    // With logging off both log controls are disabled, and the flag keeps OnCategoryChanged from
    // ticking the disabled box.
    m_bNoLog = log->GetLevel() == LOG_OFF;
    attachLog_->setEnabled(!m_bNoLog);
    viewLog_->setEnabled(!m_bNoLog);
    return false;
}

// The same list serves both directions: UpdateData(false) fills the edits from the members and
// UpdateData(true) reads them back. The comments and the category are not part of it; OnOK reads
// them from their controls.
void CFeedbackDlg::DoDataExchange(platform::ui::DataExchange& exchange)
{
    exchange.Text(kDescription, m_strDescription);
    exchange.Text(kEmail, m_strEmail);
    exchange.Text(kName, m_strName);
}

void CFeedbackDlg::OnCategoryChanged(int index)
{
    if (m_bNoLog)
        return;
    // Each choice sets the box anew: a problem report ticks it and a comment clears it. The user
    // can still change it afterwards.
    attachLog_->setChecked(index == 1);
}

// The steps that return early, from the field checks to the connection, leave the dialog open with
// its text, so the user can correct it or try again.
void CFeedbackDlg::OnOK()
{
    try {
        UpdateData(true);
        // Trimmed before the checks, so an address of blanks counts as missing and stray blanks do
        // not reach the settings or the message.
        m_strEmail = Trim(m_strEmail);
        if (m_strEmail.empty() || m_strDescription.empty()) {
            ErrorBox("Please enter values into required fields \"Your e-mail\" and \"Description\".",
                     "Fill required fields");
            return;
        }
        if (!IsValidEmailAddress(m_strEmail)) {
            ErrorBox("The e-mail address you entered is invalid. Enter correct address.", "Invalid e-mail");
            return;
        }
        CDataFromINI& data = *m_pINIData;
        // Only a changed name or address marks the profile as changed and writes it. This happens
        // before sending, so the new sender is kept even if the mail fails.
        if (m_strName != static_cast<std::string>(data.UserNameFrom) ||
            m_strEmail != static_cast<std::string>(data.EmailFrom)) {
            data.UserNameFrom = m_strName;
            data.EmailFrom = m_strEmail;
            data.ProfileChanged = true;
            CVostViewIni ini;
            ini.setINIUserProfileValues();
        }

        const std::string body = comments_->toPlainText().toStdString();
        // With a name N and an address A the sender reads "N" <A>; without a name it is the bare
        // address.
        const std::string from =
            m_strName.empty() ? m_strEmail : StrFormat("\"%s\" <%s>", m_strName.c_str(), m_strEmail.c_str());
        const std::string type = category_->currentIndex() == 1 ? "Problem/Bug" : "Comment";
        // A problem described as "Image is blank" gets the subject "[Problem/Bug] Image is blank".
        // The description is appended after formatting, so a percent sign in it is not taken as a
        // format.
        const std::string subject = StrFormat("[%s] ", type.c_str()) + m_strDescription;
        const std::string server = data.MailServer;
        const std::string to = data.EmailTo;

        // Held in an optional so that it can be ended before each message box, which would
        // otherwise appear under the wait cursor.
        std::optional<platform::ui::WaitCursor> cursor(std::in_place);
        CMailSender sender;
        if (!sender.Init()) {
            cursor.reset();
            ErrorBox(StrFormat("Failed to send e-mail message: %s", sender.GetErrorText().c_str()), "Error");
            return;
        }
        if (!sender.Connect(server, data.MailPort)) {
            cursor.reset();
            ErrorBox(StrFormat("Failed to send e-mail message: %s", sender.GetErrorText().c_str()), "Error");
            return;
        }
        sender.SetBody(body);
        sender.SetSubject(subject);
        sender.SetFrom(from);
        sender.SetTo(to);
        sender.SetUseTls(data.MailUseTLS, data.MailCAFile);
        if (attachLog_->isChecked())
            sender.AddAttachment(CLog::GetInstance()->GetFileName());
        std::error_code error;
        const std::string temp = std::filesystem::temp_directory_path(error).string();
        std::string systemInfo;
        // The system information is an extra: if its file cannot be written, the mail goes out
        // without it.
        if (CUtilities::WriteSystemInfo(error ? std::string("/tmp") : temp, systemInfo))
            sender.AddAttachment(systemInfo);

        // The sender is passed here as the bare address, without the display name used in SetFrom.
        if (sender.SendMail(m_strEmail, to)) {
            cursor.reset();
            VQ_LOG(LOG_INFORMATION, "The e-mail message has been sent successfully to %s (mail server \"%s\")",
                   to.c_str(), server.c_str());
            // Only a mail that was sent is entered in the user's activity log.
            UserActivityLog::LogAction(LoggedInUser(data),
                                       StrFormat("Mail Server: %s User Name: %s E-mail from: %s E-mail to: %s Type: %s",
                                                 server.c_str(), m_strName.c_str(), m_strEmail.c_str(), to.c_str(),
                                                 type.c_str()),
                                       kActionSendFeedback);
            platform::MessageBox("The e-mail message has been sent successfully.", "Feedback/Problem Report",
                                 platform::MB_OK | platform::MB_ICONINFORMATION);
        } else {
            cursor.reset();
            ErrorBox(StrFormat("Failed to send e-mail message: %s", sender.GetErrorText().c_str()), "Error");
        }
        // Runs after a successful and a failed sending alike; a failure here is shown but does not
        // keep the dialog open.
        if (!sender.Disconnect())
            ErrorBox(StrFormat("Failed to disconnect from the mail server: %s", sender.GetErrorText().c_str()),
                     "Error");
        EndDialog(platform::IDOK);
        // The file is an attachment, so it may go only after SendMail. The error code overload
        // reports a failed removal without throwing, and the result is not examined.
        if (!systemInfo.empty())
            std::filesystem::remove(systemInfo, error);
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CFeedbackDlg::OnOK: %s", e.what());
    }
}
