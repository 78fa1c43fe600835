#pragma once
// CUserContextHandler: follows the user of the CCOW context. The first user accepted becomes the
// settings' current user; a later different user is refused and, with [CCOW] ExitOnUserChange,
// ends the program. The login reads the four values to log in with the context's user.

#include <functional>
#include <string>

class CContextHelper;

class CUserContextHandler {
public:
    static constexpr const char* kDefaultItemName = "user.id.XXXXYYYZ";

    explicit CUserContextHandler(CContextHelper& helper);
    virtual ~CUserContextHandler() = default;
    CUserContextHandler(const CUserContextHandler&) = delete;
    CUserContextHandler& operator=(const CUserContextHandler&) = delete;

    // The four item names from [CCOW] UserID, LoginTokenkey, LoginSitekey and LoginNamekey.
    void SetItemNames();
    void OnContextChanged(bool follow);
    bool HasUserContext() const { return m_bHasUserContext; }
    // A user was accepted or matched the stored login (read, not ignored).
    bool HasAcceptedUser() const { return m_bAcceptedUser; }
    const std::string& GetLoginNameItem() const { return m_strLoginNameItem; }
    const std::string& GetLoginTokenItem() const { return m_strLoginTokenItem; }
    // Set by the patient handler's dump, which also picks up the login name.
    void SetHasUserContext() { m_bHasUserContext = true; }

    std::string m_strIdValue;
    std::string m_strLoginTokenValue;  // never logged
    std::string m_strLoginSiteValue;
    std::string m_strLoginNameValue;
    // What ends the program on a refused user; by default the application's quit request.
    std::function<void()> m_QuitRequest;

private:
    CContextHelper& m_Helper;
    std::string m_strIdItem = kDefaultItemName;
    std::string m_strLoginTokenItem = kDefaultItemName;
    std::string m_strLoginSiteItem = kDefaultItemName;
    std::string m_strLoginNameItem = kDefaultItemName;
    bool m_bHasUserContext = false;
    bool m_bAcceptedUser = false;
};
