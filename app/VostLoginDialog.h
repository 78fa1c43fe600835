#pragma once
// CVostLoginDialog: the window in which the user logs in: a server or server set, a user ID and
// a password, and the buttons Login, Work Off Line and Cancel. The dialog does not log in by
// itself: its buttons call the application's login attempt while it stays open, and a failed
// attempt leaves it open with the typed values kept. Its widgets carry the element ids of the
// login page as object names ("server_name", "login_username", "button_login" ...).

#include "config/ServerInfo.h"
#include "config/ServerSet.h"

#include <QDialog>
#include <QPixmap>

#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CVostLoginDialog : public QDialog {
    Q_OBJECT
public:
    // The attempt the buttons run: the dialog's own values are read by the caller through the
    // accessors; true when logged in.
    using Attempt = std::function<bool(CVostLoginDialog&)>;

    explicit CVostLoginDialog(Attempt attempt, QWidget* parent = nullptr);
    ~CVostLoginDialog() override;

    // Loads the server lists (unless the caller gave them) and fills the widgets from the
    // members; runs before the dialog is shown.
    void OnInitDialog();
    // Fills the widgets again from the members (after every failed attempt).
    void OnDocumentComplete();
    void FillServerList();
    // The progress line, painted at once.
    void ShowStatus(const std::string& text);
    // The two logos and the sign-up link of the entry chosen in the server list.
    void UpdateLogos();
    // The logo file in the folder "servers" beside the main INI: one named after the server
    // (its nickname and an accepted extension), else one named `name`; empty when none.
    static std::string FindLogo(const std::string& name, const std::string& serverName);
    // The picture of the left side when no "DefaultLogoImageL" file exists.
    static QPixmap DefaultLeftPicture();

    ServerInfo GetServer() const { return m_Server; }
    void SetServer(const ServerInfo& server);
    ServerSet GetServerSet() const { return m_ServerSet; }
    std::string GetUserName() const { return m_strUserName; }
    std::string GetPassword() const { return m_strPassword; }
    void AddServer(const ServerInfo& server) { m_Servers.push_back(server); }
    void AddServerSet(const ServerSet& set) { m_ServerSets.push_back(set); }
    const ServerInfoList& GetServers() const { return m_Servers; }
    bool IsAttemptRunning() const { return m_bAttempt; }

    bool m_bOnline = true;
    bool m_bAllowSavePassword = false;
    bool m_bSavePassword = false;
    std::string m_strPassword;
    std::string m_strUserName;
    int m_nServerSetChosen = 0;
    bool m_bListsGiven = false;
    bool m_bAddServerMode = false;
    bool m_bSkipNetworkSetup = false;  // add-server mode: the log-on leaves the network layer alone

    // Button handlers, also for tests.
    void OnLogin();
    void OnWorkOffline();
    // The sign-up link: the address goes to the system's opener, whose rule decides.
    void OnSignUpLink(const QString& address);

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ReadBack();
    void DisableAllControls();
    bool RunAttempt();

    Attempt m_Attempt;
    ServerInfo m_Server;
    ServerSet m_ServerSet;
    ServerInfoList m_Servers;
    ServerSetList m_ServerSets;
    int m_nSelected = -1;
    bool m_bAttempt = false;

    // The server of the entry chosen now (a set's first server); empty for none.
    ServerInfo ChosenLogoServer() const;

    QLabel* m_LogoLeft = nullptr;
    QLabel* m_LogoRight = nullptr;
    QLabel* m_SignUp = nullptr;
    QLabel* m_Header = nullptr;
    QComboBox* m_ServerName = nullptr;
    QLineEdit* m_UserName = nullptr;
    QLineEdit* m_PasswordEdit = nullptr;
    QWidget* m_SaveRow = nullptr;
    QCheckBox* m_SaveCheck = nullptr;
    QPushButton* m_LoginButton = nullptr;
    QPushButton* m_OfflineButton = nullptr;
    QPushButton* m_CancelButton = nullptr;
    QLabel* m_Progress = nullptr;
};
