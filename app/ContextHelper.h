#pragma once
// CContextHelper: the viewer's link to the CCOW context manager. It attaches at start-up when
// [CCOW] UseCCOW is on, joins the common context as "VostQuil#", receives the manager's change
// notifications and hands every committed change to the user and patient handlers. The link
// lives on the GUI thread: notifications are posted to its own message window, so the handlers
// never run inside another participant's call.

#include "app/ContextManager.h"
#include "app/PatientContextHandler.h"
#include "app/UserContextHandler.h"
#include "platform/Window.h"

#include <cstdint>
#include <memory>
#include <string>

class CContextChangesSink;

class CContextHelper {
public:
    static constexpr const char* kApplicationName = "VostQuil#";
    // Frame title states: none while the link is not in use, else not linked, changing, linked.
    static constexpr int kTitleNone = -1;
    static constexpr int kTitleNotLinked = 0;
    static constexpr int kTitleChanging = 1;
    static constexpr int kTitleLinked = 2;

    CContextHelper();
    virtual ~CContextHelper();
    CContextHelper(const CContextHelper&) = delete;
    CContextHelper& operator=(const CContextHelper&) = delete;

    void Attach();
    void UpdateHandlers(bool initial);
    void Detach();
    // Detach, and the handlers and title state as they were at construction.
    void Reset();

    bool IsAttached() const { return m_bAttached; }
    bool IsEnabled() const { return m_bEnabled; }
    bool FollowsUserContext() const { return m_bFollowUserContext; }
    // Attached, following the user context, and holding a user that was accepted or matched
    // the stored login (ignore mode does not count).
    bool HasAcceptedUser() const;
    // The value of the current context's item of that name (letter case ignored); empty when
    // absent or not attached.
    std::string GetContextValue(const std::string& itemName) const;

    CUserContextHandler& GetUserHandler() { return *m_pUserHandler; }
    CPatientContextHandler& GetPatientHandler() { return *m_pPatientHandler; }
    // The manager while attached (also during attachment), else null.
    ContextManager* GetManager() const { return m_pContextManager.get(); }

    // Where the patient handler posts its update message; none by default.
    void SetMainWindow(platform::WindowHandle window) { m_MainWindow = window; }
    platform::WindowHandle GetMainWindow() const { return m_MainWindow; }

    void SetTitleState(int state) { m_nTitleState = state; }
    int GetTitleState() const { return m_nTitleState; }
    // " - CCOW Linked" and its kin for the frame titles; empty while the link is not in use.
    std::string TitleSuffix() const;

private:
    void OnNotification(int kind);

    std::unique_ptr<CUserContextHandler> m_pUserHandler;
    std::unique_ptr<CPatientContextHandler> m_pPatientHandler;
    bool m_bAttached = false;
    bool m_bEnabled = false;
    bool m_bFollowUserContext = false;
    std::uint32_t m_nCookie = 0;
    std::shared_ptr<CContextChangesSink> m_pSink;
    std::unique_ptr<ContextManager> m_pContextManager;
    std::unique_ptr<platform::MessageWindow> m_pWindow;  // receives the sink's notifications
    platform::WindowHandle m_MainWindow = platform::WindowHandle::Null;
    int m_nTitleState = kTitleNone;
};

// The one link of the program.
CContextHelper& GetContextHelper();

// Writes a failure of the context manager to the log at the Error level.
void LogDispatchException(const ContextManagerError& error);

// Operations on objects the manager may not have delivered: an absent object counts 0 items,
// holds no item and has an empty name and value.
int ContextCount(const std::shared_ptr<ContextItemCollection>& items);
std::shared_ptr<ContextItem> ContextItemAt(const std::shared_ptr<ContextItemCollection>& items, int index);
std::shared_ptr<ContextItem> ContextPresent(const std::shared_ptr<ContextItemCollection>& items,
                                            const std::string& name);
std::string ContextItemName(const std::shared_ptr<ContextItem>& item);
std::string ContextItemValue(const std::shared_ptr<ContextItem>& item);
