#pragma once
// SetPassword: asks for a new password and its confirmation. The message above the fields says
// why (expired, the server's policy texts); the dialog grows to the message's height. For a web
// server OK sends the change first (CChangePassword) and stays open with empty fields when the
// server refuses; for the others OK only hands the new password to the caller, who saves it.

#include "config/ServerInfo.h"
#include "imageframe/ResizableDlg.h"

#include <string>

class SetPassword : public CResizableDlg {
public:
    static constexpr int IDD = 245;
    static constexpr int IDC_MESSAGE = 1036;
    static constexpr int IDC_PASSWORD = 1034;
    static constexpr int IDC_CONFIRM = 1035;
    static constexpr int IDC_PASSWORD_LABEL = 1037;
    static constexpr int IDC_CONFIRM_LABEL = 1038;
    static constexpr int kMaxPasswordLength = 16;

    // `account` and `server` may be null; both are read only while the dialog exists.
    SetPassword(std::string nickname, std::string userName, std::string currentPassword, const UserAccountInfo* account,
                bool expired, const ServerInfo* server, QWidget* parent = nullptr);

    // The text above the fields, from the expired flag, the account's texts and the server.
    static std::string MessageText(const std::string& nickname, const UserAccountInfo* account, bool expired,
                                   const ServerInfo* server);

    const std::string& GetMessageText() const { return m_strMessage; }
    // After OK: the new password.
    const std::string& GetNewPassword() const { return m_strNewPassword; }
    void ClearFields();

protected:
    void DoDataExchange(platform::ui::DataExchange& exchange) override;
    void OnOK() override;

private:
    std::string FieldText(int id) const;
    void Refuse(const char* text, int focusId);

    std::string m_strNickname;
    std::string m_strUserName;
    std::string m_strCurrentPassword;
    bool m_bExpired;
    const ServerInfo* m_pServer;
    std::string m_strMessage;
    std::string m_strNewPassword;
};
