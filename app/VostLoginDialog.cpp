/*
 * Builds a fixed 800 by 600 window for choosing a server and typing an account, then hands control
 * to a callback that does the actual logging in. OnInitDialog prepares the server and set lists
 * and ends in OnDocumentComplete, which copies the members into the widgets; a button press goes
 * the other way through ReadBack and then runs the callback. Success closes the dialog, failure
 * refills the widgets. The combo box order, servers first and sets after them, is shared by the
 * methods that turn its index into an entry. m_bAttempt blocks a second attempt, and closing,
 * while one runs.
 */
#include "app/VostLoginDialog.h"

#include "app/VostViewApp.h"
#include "config/DataFromINI.h"
#include "config/ServerList.h"
#include "foundation/StringUtils.h"
#include "platform/Notice.h"
#include "platform/Shell.h"
#include "platform/ui/HtmlDocument.h"
#include "platform/ui/ResourcePicture.h"
#include "config/VostViewIni.h"
#include "foundation/Log.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace {

// The two widths add up to the dialog's fixed width and the height equals its height, so a change
// here needs the same change in the constructor.
constexpr int kLeftLogoWidth = 200;
constexpr int kRightLogoWidth = 600;
constexpr int kLogoHeight = 600;

// Reads the bytes as UTF-8 and passes the length along, so the text needs no closing zero;
// LoginStdText is the reverse.
QString LoginQText(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

std::string LoginStdText(const QString& text)
{
    return text.toUtf8().toStdString();
}

}  // namespace

// Creates the widgets, the layout and the connections but no values: header text, server list and
// fields stay empty until OnInitDialog runs. The logo labels come before the login box because Qt
// stacks later siblings on top, and the box overlaps the right logo.
CVostLoginDialog::CVostLoginDialog(Attempt attempt, QWidget* parent) : QDialog(parent), m_Attempt(std::move(attempt))
{
    setObjectName("login");
    // The login page's look: a grey page, a bordered box in the middle with a blue header.
    setStyleSheet("CVostLoginDialog { background: #E8E9EA; }"
                  "QFrame#login_box { background: #e9e9e9; border: 1px solid #787878; }"
                  "QLabel#login_header { background: #85B8D6; color: #FFFFFF; font: bold 16px Arial;"
                  " border-bottom: 1px solid #787878; }"
                  "QLabel, QLineEdit, QComboBox, QPushButton, QCheckBox { font: 13px Arial; }"
                  "QLabel#login_progress { font: 12px Arial; }");
    setFixedSize(800, 600);

    // The page's two logo cells fill it behind the login box: 200 pixels on the left, the rest right.
    m_LogoLeft = new QLabel(this);
    m_LogoLeft->setObjectName("logo_left");
    m_LogoLeft->setGeometry(0, 0, kLeftLogoWidth, kLogoHeight);
    m_LogoRight = new QLabel(this);
    m_LogoRight->setObjectName("logo_right");
    m_LogoRight->setGeometry(kLeftLogoWidth, 0, kRightLogoWidth, kLogoHeight);
    m_SignUp = new QLabel(this);
    m_SignUp->setObjectName("signup_url");
    m_SignUp->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_SignUp->setTextFormat(Qt::RichText);
    m_SignUp->setStyleSheet("font: 14px Arial;");
    // The dialog handles the link; the label never opens it itself.
    m_SignUp->setOpenExternalLinks(false);
    m_SignUp->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // Multiplying before dividing keeps the whole-number shares from dropping to zero: the strip
    // starts at row 558, is 792 wide and 42 high, and so ends at the bottom edge.
    m_SignUp->setGeometry(0, 600 * 93 / 100, 800 * 99 / 100, 600 * 7 / 100);
    connect(m_SignUp, &QLabel::linkActivated, this, [this](const QString& address) { OnSignUpLink(address); });

    auto* box = new QFrame(this);
    // The style sheet picks the box, its header and the progress line by object name, so renaming
    // one of them drops its look.
    box->setObjectName("login_box");
    auto* grid = new QGridLayout(box);
    grid->setHorizontalSpacing(5);
    m_Header = new QLabel(box);
    m_Header->setObjectName("login_header");
    m_Header->setAlignment(Qt::AlignCenter);
    m_Header->setFixedHeight(30);
    grid->addWidget(m_Header, 0, 0, 1, 2);

    m_ServerName = new QComboBox(box);
    m_ServerName->setObjectName("server_name");
    m_UserName = new QLineEdit(box);
    m_UserName->setObjectName("login_username");
    m_PasswordEdit = new QLineEdit(box);
    m_PasswordEdit->setObjectName("login_password");
    m_PasswordEdit->setEchoMode(QLineEdit::Password);
    const std::pair<const char*, QWidget*> rows[] = {
        {"Server:", m_ServerName}, {"User ID:", m_UserName}, {"Password:", m_PasswordEdit}};
    int row = 1;
    for (const auto& [label, widget] : rows) {
        auto* text = new QLabel(label, box);
        grid->addWidget(text, row, 0);
        grid->addWidget(widget, row, 1);
        ++row;
    }
    // The label and the check box share one parent so that OnDocumentComplete can show or hide
    // both with a single call.
    m_SaveRow = new QWidget(box);
    m_SaveRow->setObjectName("save_password_row");
    auto* saveLayout = new QHBoxLayout(m_SaveRow);
    saveLayout->setContentsMargins(0, 0, 0, 0);
    saveLayout->addStretch();
    saveLayout->addWidget(new QLabel("Save password", m_SaveRow));
    m_SaveCheck = new QCheckBox(m_SaveRow);
    m_SaveCheck->setObjectName("save_password");
    saveLayout->addWidget(m_SaveCheck);
    grid->addWidget(m_SaveRow, row++, 0, 1, 2);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_LoginButton = new QPushButton("Login", box);
    m_LoginButton->setObjectName("button_login");
    m_OfflineButton = new QPushButton("Work Off Line", box);
    m_OfflineButton->setObjectName("button_offline");
    m_CancelButton = new QPushButton("Cancel", box);
    m_CancelButton->setObjectName("button_cancel");
    for (QPushButton* button : {m_LoginButton, m_OfflineButton, m_CancelButton}) {
        // Push buttons in a QDialog are auto-default unless told otherwise, and a focused one
        // would then take the Enter key from Login.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    // Enter logs in as the Login button does.
    m_LoginButton->setDefault(true);
    grid->addLayout(buttons, row, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(0, 80);
    grid->setContentsMargins(5, 0, 5, 5);

    m_Progress = new QLabel("Login progress", this);
    m_Progress->setObjectName("login_progress");
    m_Progress->setAlignment(Qt::AlignCenter);
    m_Progress->setVisible(false);

    // The box stands a little right of the centre, as on the login page.
    const int left = 800 * 455 / 1000;
    const int width = 800 * 34 / 100;
    const int top = 600 * 36 / 100;
    // The shares give a box at 364, 216 that is 272 wide. Its height is 168 * 60 / 100 = 100 after
    // truncation, plus 70, so its last row is 385 and the progress line starts at 390.
    box->setGeometry(left, top, width, 600 * 28 / 100 * 60 / 100 + 70);
    m_Progress->setGeometry(left, box->geometry().bottom() + 5, width, 20);

    connect(m_LoginButton, &QPushButton::clicked, this, [this] { OnLogin(); });
    connect(m_OfflineButton, &QPushButton::clicked, this, [this] { OnWorkOffline(); });
    connect(m_CancelButton, &QPushButton::clicked, this, [this] { reject(); });
    connect(m_ServerName, &QComboBox::currentIndexChanged, this, [this](int) { UpdateLogos(); });
}

CVostLoginDialog::~CVostLoginDialog() = default;

// Preselects a list entry when called before OnInitDialog, which looks the nickname up; if several
// entries share it, the last one wins. ReadBack later replaces m_Server with the entry chosen in
// the combo box.
void CVostLoginDialog::SetServer(const ServerInfo& server)
{
    m_Server = server;
    m_nServerSetChosen = 0;
}

// The order matters: the lists are loaded and filtered before the preselected server is searched,
// because m_nSelected is an index into the final list.
void CVostLoginDialog::OnInitDialog()
{
    setWindowTitle(LoginQText(StrFormat("%s %s %s", CVostViewApp::kProductName,
                                        std::string(CVostViewApp::kVersionText).substr(0, 5).c_str(), "")));
    m_bOnline = true;
    // With m_bListsGiven the lists come from AddServer and AddServerSet, so loading and the check
    // of the sets are left out.
    if (!m_bListsGiven) {
        // A failed server list also skips loading the sets, since || stops at the first true side.
        // Either failure clears m_bOnline, with which OnDocumentComplete disables the server list
        // and Login but does not touch Work Off Line.
        if (!LoadServerList(m_Servers) || !LoadServerSets(m_ServerSets)) {
            m_bOnline = false;
            platform::MessageBox("Unable to get Server List from INI file", "Login error", platform::MB_OK);
        }
        ValidateServerSets(m_ServerSets, &m_Servers);
        // A set without servers could not supply m_Server in ReadBack, so it is not offered.
        m_ServerSets.erase(std::remove_if(m_ServerSets.begin(), m_ServerSets.end(),
                                          [](const ServerSet& set) { return set.servers.empty(); }),
                           m_ServerSets.end());
    }
    // CD mode replaces whatever was loaded or given by one fixed entry, and FillServerList then
    // locks the combo box.
    if (gDataFromINI != nullptr && gDataFromINI->CDMode) {
        m_Servers.clear();
        m_ServerSets.clear();
        ServerInfo disc;
        disc.nickname = "CD / DVD";
        m_Servers.push_back(disc);
    } else {
        m_Servers.erase(std::remove_if(m_Servers.begin(), m_Servers.end(),
                                       [](const ServerInfo& s) { return s.type == SERVER_TYPE_OFFLINE; }),
                        m_Servers.end());
    }
    // A server the caller chose beforehand (a command-line start) stays chosen.
    if (!m_Server.nickname.empty())
        for (std::size_t i = 0; i < m_Servers.size(); ++i)
            if (m_Servers[i].nickname == m_Server.nickname)
                m_nSelected = static_cast<int>(i);
    OnDocumentComplete();
}

// Puts the sets after the servers, so the index alone tells which list an entry belongs to: with 3
// servers and 2 sets, index 3 is the first set. ReadBack and ChosenLogoServer decode the index by
// this rule and must change together with it.
void CVostLoginDialog::FillServerList()
{
    // Clearing and adding would fire currentIndexChanged and update the logos from a half-built
    // list; OnDocumentComplete calls UpdateLogos once afterwards instead.
    const QSignalBlocker block(m_ServerName);
    m_ServerName->clear();
    if (gDataFromINI != nullptr && gDataFromINI->CDMode)
        m_ServerName->setEnabled(false);
    // The last entry marked as default wins, so a default set overrides a default server; without
    // a mark the first entry is used.
    int defaultIndex = 0;
    const int n = static_cast<int>(m_Servers.size());
    const int m = static_cast<int>(m_ServerSets.size());
    for (int i = 0; i < n + m; ++i) {
        const bool server = i < n;
        const std::string& name = server ? m_Servers[i].nickname : m_ServerSets[i - n].nickname;
        m_ServerName->addItem(LoginQText(name), i);
        if (server ? m_Servers[i].isDefault : m_ServerSets[i - n].isDefault)
            defaultIndex = i;
    }
    // An index found for SetServer or left by a failed attempt is kept; the default counts only
    // while nothing has been selected.
    if (m_nSelected < 0)
        m_nSelected = defaultIndex;
    m_ServerName->setCurrentIndex(m_nSelected);
}

// Enables everything first because RunAttempt leaves the controls disabled; FillServerList and the
// mode checks at the end then lock what does not apply. Enabling later would undo those locks.
void CVostLoginDialog::OnDocumentComplete()
{
    m_bAttempt = false;
    for (QWidget* widget : std::initializer_list<QWidget*>{m_ServerName, m_UserName, m_PasswordEdit, m_SaveCheck,
                                                           m_LoginButton, m_OfflineButton, m_CancelButton})
        widget->setEnabled(true);
    FillServerList();
    UpdateLogos();
    m_Header->setText(LoginQText(StrFormat("Welcome to %s!", CVostViewApp::kProductName)));
    m_UserName->setText(LoginQText(m_strUserName));
    m_PasswordEdit->setText(LoginQText(m_strPassword));
    // With a known user name the caret goes to the password, and selecting the text lets the first
    // key replace it.
    QLineEdit* caret = m_strUserName.empty() ? m_UserName : m_PasswordEdit;
    caret->setFocus();
    caret->selectAll();
    m_SaveRow->setVisible(m_bAllowSavePassword);
    m_SaveCheck->setChecked(m_bSavePassword);
    if (!m_bOnline) {
        m_ServerName->setEnabled(false);
        m_LoginButton->setEnabled(false);
    }
    if (m_bAddServerMode) {
        m_ServerName->setEnabled(false);
        m_OfflineButton->setEnabled(false);
    }
}

// Copies the widgets into the members, where the attempt reads them. With 3 servers, index 4 means
// m_ServerSets[1]; m_Server then becomes the server named first in that set, and
// m_nServerSetChosen tells the two kinds apart. An index of -1, as in an empty list, leaves the
// earlier choice in place.
void CVostLoginDialog::ReadBack()
{
    m_strUserName = LoginStdText(m_UserName->text());
    m_strPassword = LoginStdText(m_PasswordEdit->text());
    m_bSavePassword = m_SaveCheck->isChecked();
    const int i = m_ServerName->currentIndex();
    const int n = static_cast<int>(m_Servers.size());
    const int m = static_cast<int>(m_ServerSets.size());
    if (i >= 0 && i < n) {
        m_nSelected = i;
        m_Server = m_Servers[static_cast<std::size_t>(i)];
        m_nServerSetChosen = 0;
    } else if (i >= n && i < n + m) {
        m_nSelected = i;
        m_ServerSet = m_ServerSets[static_cast<std::size_t>(i - n)];
        m_nServerSetChosen = 1;
        if (!m_ServerSet.servers.empty())
            m_Server = FindServerByName(m_Servers, m_ServerSet.servers.front());
    }
}

// These are the widgets OnDocumentComplete enables again, so a control added to one list belongs
// in the other too.
void CVostLoginDialog::DisableAllControls()
{
    for (QWidget* widget : std::initializer_list<QWidget*>{m_ServerName, m_UserName, m_PasswordEdit, m_SaveCheck,
                                                           m_LoginButton, m_OfflineButton, m_CancelButton})
        widget->setEnabled(false);
}

// Runs the callback inside the button's click handler. The flag goes up first so that the
// handlers, reject and closeEvent turn away calls that arrive should the callback process events.
// The controls are still disabled on return; after a failure the caller runs OnDocumentComplete.
bool CVostLoginDialog::RunAttempt()
{
    m_bAttempt = true;
    DisableAllControls();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // An empty callback counts as a failed attempt; calling it would throw.
    const bool success = m_Attempt && m_Attempt(*this);
    QApplication::restoreOverrideCursor();
    m_bAttempt = false;
    return success;
}

// An empty name returns before the attempt, with the controls still enabled. The name is stored in
// lower case, so after a failure the field shows it that way.
void CVostLoginDialog::OnLogin()
{
    if (m_bAttempt)
        return;
    ReadBack();
    if (m_strUserName.empty()) {
        platform::MessageBox("User name could not be empty.", "Login error", platform::MB_OK | platform::MB_ICONERROR);
        return;
    }
    m_strUserName = ToLower(m_strUserName);
    m_bOnline = true;
    if (RunAttempt()) {
        accept();
        return;
    }
    OnDocumentComplete();
}

// Runs the same callback as OnLogin, which can tell the two apart by m_bOnline. An empty user name
// is accepted here.
void CVostLoginDialog::OnWorkOffline()
{
    if (m_bAttempt)
        return;
    ReadBack();
    m_strUserName = ToLower(m_strUserName);
    m_bOnline = false;
    if (!m_bAddServerMode) {
        if (RunAttempt()) {
            accept();
            return;
        }
        // Without this, OnDocumentComplete would lock the server list and Login after a failed
        // offline attempt.
        m_bOnline = true;
    }
    OnDocumentComplete();
}

// Does nothing until the dialog is visible. The attempt runs inside a click handler, so a queued
// update would wait for the event loop; repaint() draws at once.
void CVostLoginDialog::ShowStatus(const std::string& text)
{
    if (!isVisible())
        return;
    m_Progress->setVisible(true);
    m_Progress->setText(LoginQText(text));
    m_Progress->repaint();
}

void CVostLoginDialog::reject()
{
    // Escape and the close box wait while an attempt runs.
    if (m_bAttempt)
        return;
    m_bOnline = false;
    QDialog::reject();
}

// Ignoring the event keeps the window open; otherwise QDialog's handler passes the close on to
// reject().
void CVostLoginDialog::closeEvent(QCloseEvent* event)
{
    if (m_bAttempt) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Decodes the index as ReadBack does but changes no member, so browsing the list leaves the stored
// server alone until a button is pressed.
ServerInfo CVostLoginDialog::ChosenLogoServer() const
{
    const int i = m_ServerName->currentIndex();
    const int n = static_cast<int>(m_Servers.size());
    const int m = static_cast<int>(m_ServerSets.size());
    if (i >= 0 && i < n)
        return m_Servers[static_cast<std::size_t>(i)];
    if (i >= n && i < n + m) {
        const ServerSet& set = m_ServerSets[static_cast<std::size_t>(i - n)];
        if (!set.servers.empty())
            return FindServerByName(m_Servers, set.servers.front());
    }
    return {};
}

// The left logo is looked up without a server name and falls back to a painted picture; the right
// one follows the chosen server and is cleared when no file loads. Pictures are stretched to their
// cell without keeping their proportions.
void CVostLoginDialog::UpdateLogos()
{
    const auto picture = [](const std::string& file, int width, int height) {
        QPixmap pixmap(LoginQText(file));
        return pixmap.isNull() ? pixmap : pixmap.scaled(width, height);
    };
    const std::string left = FindLogo("DefaultLogoImageL", "");
    QPixmap leftPicture = left.empty() ? QPixmap() : picture(left, kLeftLogoWidth, kLogoHeight);
    m_LogoLeft->setPixmap(leftPicture.isNull() ? DefaultLeftPicture() : leftPicture);

    const ServerInfo server = ChosenLogoServer();
    const std::string right = FindLogo("DefaultLogoImageR", server.nickname);
    const QPixmap rightPicture = right.empty() ? QPixmap() : picture(right, kRightLogoWidth, kLogoHeight);
    if (rightPicture.isNull())
        m_LogoRight->clear();
    else
        m_LogoRight->setPixmap(rightPicture);

    if (server.cloudService) {
        // The address goes into rich text twice, as link target and as visible text, so characters
        // such as & and < have to be escaped first.
        const std::string address = platform::HtmlEscape(server.signupUrl);
        m_SignUp->setText(LoginQText(StrFormat("Not already a Calvetro Cloud users? Sign up for a free "
                                               "account:<br><a href=\"%s\">%s</a>",
                                               address.c_str(), address.c_str())));
    } else {
        m_SignUp->clear();
    }
}

// Searches the folder's regular files for the server's name first and then for the general name. A
// standard exception on the way is logged and gives an empty result, so a logo problem does not
// stop the dialog.
std::string CVostLoginDialog::FindLogo(const std::string& name, const std::string& serverName)
{
    try {
        const std::string iniFolder = gIniFolder.get();
        if (iniFolder.empty())
            return {};
        const std::filesystem::path folder = std::filesystem::path(iniFolder) / "servers";
        std::error_code error;
        if (!std::filesystem::is_directory(folder, error))
            return {};
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            if (entry.is_regular_file(error))
                files.push_back(entry.path().filename().string());
        // Directory order is unspecified, so sorting makes the choice repeatable. It also decides
        // between formats: north.gif sorts before north.jpg and north.png, whatever the order of
        // the extensions below.
        std::sort(files.begin(), files.end());
        // A name from the settings that could leave the folder or name a device finds nothing.
        const auto usable = [](const std::string& stem) {
            return !stem.empty() && stem.find_first_of("/\\") == std::string::npos &&
                   stem.find("..") == std::string::npos && std::none_of(stem.begin(), stem.end(), [](char c) {
                       // Without the cast, the bytes of non-ASCII UTF-8 letters would be negative
                       // where char is signed, fall below 0x20 and get such names refused.
                       return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
                   });
        };
        const auto find = [&](const std::string& stem) -> std::string {
            if (!usable(stem))
                return {};
            for (const std::string& file : files) {
                // Something must follow the stem and its dot: for the stem north, north.png passes
                // while northeast.png and a bare "north." do not. north.old.png passes too, since
                // just the start and the end are compared.
                if (file.size() <= stem.size() + 1 || file.compare(0, stem.size() + 1, stem + ".") != 0)
                    continue;
                for (const char* extension : {".jpg", ".png", ".gif"})
                    if (EndsWith(file, extension))
                        return (folder / file).string();
            }
            return {};
        };
        std::string found = serverName.empty() ? std::string() : find(serverName);
        if (found.empty())
            found = find(name);
        return found;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CVostLoginDialog::FindLogo - %s", error.what());
        return {};
    }
}

// The gradient fills the whole pixmap because a new QPixmap starts with undefined content. The
// resource logo is centred across the width, 80 pixels down; without it the gradient and the
// product name remain.
QPixmap CVostLoginDialog::DefaultLeftPicture()
{
    QPixmap pixmap(kLeftLogoWidth, kLogoHeight);
    QPainter painter(&pixmap);
    QLinearGradient band(0, 0, 0, kLogoHeight);
    band.setColorAt(0, QColor("#85B8D6"));
    band.setColorAt(1, QColor("#2E5C7A"));
    painter.fillRect(pixmap.rect(), band);
    const QPixmap logo = platform::ui::ResourceBitmap(platform::ui::IDB_LOGO);
    if (!logo.isNull())
        painter.drawPixmap((kLeftLogoWidth - logo.width()) / 2, 80, logo);
    painter.setPen(Qt::white);
    painter.setFont(QFont("Arial", 16, QFont::Bold));
    painter.drawText(QRect(0, 160, kLeftLogoWidth, 40), Qt::AlignCenter, CVostViewApp::kProductName);
    return pixmap;
}

void CVostLoginDialog::OnSignUpLink(const QString& address)
{
    if (!platform::OpenInDefaultViewer(LoginStdText(address)))
        VQ_LOG(LOG_INFORMATION, "CVostLoginDialog - the sign-up address was not opened.");
}
