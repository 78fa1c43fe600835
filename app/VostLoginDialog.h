#pragma once
// CVostLoginDialog: the window in which the user logs in: a server or server set, a user ID and
// a password, and the buttons Login, Work Off Line and Cancel. The dialog does not log in by
// itself: its buttons call the application's login attempt while it stays open, and a failed
// attempt leaves it open with the typed values kept. Its widgets carry the element ids of the
// login page as object names ("server_name", "login_username", "button_login" ...).

#include "config/ServerInfo.h"
#include "config/ServerSet.h"

#include <QDialog>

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

    ServerInfo GetServer() const { return m_Server; }
    void SetServer(const ServerInfo& server);
    ServerSet GetServerSet() const { return m_ServerSet; }
    std::string GetUserName() const { return m_strUserName; }
    std::string GetPassword() const { return m_strPassword; }
    void AddServer(const ServerInfo& server) { m_Servers.push_back(server); }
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

    // Button handlers, also for tests.
    void OnLogin();
    void OnWorkOffline();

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
