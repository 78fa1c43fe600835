/*
 * Links the viewer to a CCOW context manager and passes committed context changes to a user
 * handler and a patient handler. Attach joins the context and registers a sink; the sink posts
 * each notification to a message window, whose handler calls OnNotification, and a commit
 * refreshes both handlers. m_bAttached is set only when manager, window and sink are all in place,
 * and the other methods rely on it. The manager comes from a factory that must be installed before
 * Attach, or no link is made.
 */
#include "app/ContextHelper.h"

#include "config/DataFromINI.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"

namespace {

ContextManagerFactory& ManagerFactory()
{
    // A function-local static is built on first use, so the factory can be installed even during
    // static initialisation.
    static ContextManagerFactory factory;
    return factory;
}

platform::UINT ContextNotificationMessage()
{
    // Registered once, so the sink and the window's handler use the same id.
    static const platform::UINT id = platform::RegisterMessage("RWM_CCOW_CONTEXT_NOTIFICATION");
    return id;
}

// These values travel as wParam from the sink to OnNotification, which acts on kCommitted alone.
constexpr platform::WPARAM kPending = 1;
constexpr platform::WPARAM kCommitted = 2;
constexpr platform::WPARAM kCancelled = 3;

}  // namespace

// The manager may call from wherever it likes: every notification is posted to the link's
// window and handled between other GUI work.
class CContextChangesSink : public ContextSink {
public:
    explicit CContextChangesSink(platform::WindowHandle window) : m_Window(window) {}
    // The proposed items are dropped: GetContextValue reads the manager's current context instead.
    void Pending(std::shared_ptr<ContextItemCollection> /*proposed*/) override { Post(kPending); }
    void Committed() override { Post(kCommitted); }
    void Cancelled() override { Post(kCancelled); }

private:
    void Post(platform::WPARAM kind) { platform::PostMessage(m_Window, ContextNotificationMessage(), kind); }
    platform::WindowHandle m_Window;
};

void SetContextManagerFactory(ContextManagerFactory factory)
{
    ManagerFactory() = std::move(factory);
}

std::unique_ptr<ContextManager> CreateContextManager()
{
    // The first pair of parentheses fetches the factory, the second calls it; with no factory
    // installed the result is null.
    return ManagerFactory() ? ManagerFactory()() : nullptr;
}

CContextHelper& GetContextHelper()
{
    static CContextHelper helper;
    return helper;
}

void LogDispatchException(const ContextManagerError& error)
{
    VQ_LOG(LOG_ERROR, "OLE Dispatch Exception: 0x%x %s", static_cast<unsigned>(error.Code()),
           error.Description().c_str());
}

int ContextCount(const std::shared_ptr<ContextItemCollection>& items)
{
    // This and the next helpers accept null and give 0, null or an empty string, so calls can be
    // chained without tests in between.
    return items ? items->Count() : 0;
}

std::shared_ptr<ContextItem> ContextItemAt(const std::shared_ptr<ContextItemCollection>& items, int index)
{
    return items ? items->Item(index) : nullptr;
}

std::shared_ptr<ContextItem> ContextPresent(const std::shared_ptr<ContextItemCollection>& items,
                                            const std::string& name)
{
    return items ? items->Present(name) : nullptr;
}

std::string ContextItemName(const std::shared_ptr<ContextItem>& item)
{
    return item ? item->GetName() : std::string();
}

std::string ContextItemValue(const std::shared_ptr<ContextItem>& item)
{
    return item ? item->GetValue() : std::string();
}

CContextHelper::CContextHelper()
    : m_pUserHandler(std::make_unique<CUserContextHandler>(*this)),
      m_pPatientHandler(std::make_unique<CPatientContextHandler>(*this))
{}

CContextHelper::~CContextHelper()
{
    Detach();
}

void CContextHelper::Attach()
{
    // The settings are read again at each call. When already attached, the call only takes over
    // the new choices and refreshes the handlers; it does not drop the link if UseCCOW is now off,
    // which takes Detach.
    if (gDataFromINI != nullptr) {
        m_bEnabled = gDataFromINI->UseCCOW;
        m_bFollowUserContext = gDataFromINI->UseUserContext;
    }
    if (!m_bAttached && m_bEnabled) {
        VQ_LOG(LOG_INFORMATION, "Starting attachment to Contextor/ContextManager.");
        try {
            m_pContextManager = CreateContextManager();
            if (m_pContextManager == nullptr) {
                VQ_LOG(LOG_INFORMATION, "Fail - m_Contextor.CreateDispatch");
            } else {
                VQ_LOG(LOG_INFORMATION, "Contextor/ContextManager found OK.");
                const std::string passcode = gDataFromINI != nullptr ? gDataFromINI->ApplicationPasscode.get() : "";
                m_pContextManager->JoinCommonContext(kApplicationName, passcode, true, "*");
                // The window has to exist before the sink, which is given its handle, and the sink
                // before Advise, from which point notifications may come.
                m_pWindow = std::make_unique<platform::MessageWindow>();
                m_pWindow->OnMessage(ContextNotificationMessage(), [this](platform::WPARAM kind, platform::LPARAM) {
                    OnNotification(static_cast<int>(kind));
                    return platform::LRESULT(0);
                });
                m_pSink = std::make_shared<CContextChangesSink>(m_pWindow->Handle());
                m_nCookie = m_pContextManager->Advise(m_pSink);
                m_bAttached = true;
            }
        } catch (const ContextManagerError& error) {
            LogDispatchException(error);
        } catch (const std::exception& error) {
            // The link is never a reason to stop the start.
            VQ_LOG(LOG_ERROR, "Exception in CContextHelper::Attach: %s", error.what());
        }
        // Reached with a failure at any step above: the parts already made are released, so a
        // later Attach starts afresh.
        if (!m_bAttached) {
            m_pSink.reset();
            m_pWindow.reset();
            m_pContextManager.reset();
        }
    }
    if (m_bAttached) {
        m_pUserHandler->SetItemNames();
        UpdateHandlers(true);
    }
}

void CContextHelper::UpdateHandlers(bool initial)
{
    try {
        // The user goes before the patient; if the user's part throws, the patient's part is left
        // out until the next update.
        m_pUserHandler->OnContextChanged(m_bFollowUserContext);
        m_pPatientHandler->UpdateHandler(initial);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CContextHelper::UpdateHandlers: %s", error.what());
    }
}

void CContextHelper::OnNotification(int kind)
{
    if (kind == static_cast<int>(kCommitted) && m_bAttached)
        UpdateHandlers(false);
}

void CContextHelper::Detach()
{
    if (!m_bAttached)
        return;
    try {
        // A failing Unadvise is only logged, so the objects below are still released and the flag
        // is still cleared.
        m_pContextManager->Unadvise(m_nCookie);
    } catch (const ContextManagerError& error) {
        LogDispatchException(error);
    }
    m_pContextManager.reset();
    m_pSink.reset();
    m_pWindow.reset();
    m_nCookie = 0;
    m_bAttached = false;
}

void CContextHelper::Reset()
{
    // The link goes down before the handlers are replaced, so no notification meets a half-built
    // pair.
    Detach();
    m_pUserHandler = std::make_unique<CUserContextHandler>(*this);
    m_pPatientHandler = std::make_unique<CPatientContextHandler>(*this);
    m_bEnabled = false;
    m_bFollowUserContext = false;
    m_MainWindow = platform::WindowHandle::Null;
    m_nTitleState = kTitleNone;
}

bool CContextHelper::HasAcceptedUser() const
{
    return m_bAttached && m_bFollowUserContext && m_pUserHandler->HasAcceptedUser();
}

std::string CContextHelper::GetContextValue(const std::string& itemName) const
{
    if (!m_bAttached)
        return {};
    try {
        const std::shared_ptr<ContextItemCollection> context = m_pContextManager->GetCurrentContext();
        const int count = ContextCount(context);
        // The manager's items count from 1, so a count of 3 means the indexes 1, 2 and 3. The
        // first name that matches without regard to case wins.
        for (int index = 1; index <= count; ++index) {
            const std::shared_ptr<ContextItem> item = ContextItemAt(context, index);
            if (EqualsNoCase(ContextItemName(item), itemName))
                return ContextItemValue(item);
        }
    } catch (const ContextManagerError& error) {
        LogDispatchException(error);
    }
    // Not attached, not found and a manager error all give the same empty string as an item
    // without a value.
    return {};
}

std::string CContextHelper::TitleSuffix() const
{
    // Each text starts with " - " so that it can follow a window title directly; any other state
    // adds nothing.
    switch (m_nTitleState) {
    case kTitleNotLinked: return " - CCOW NOT Linked";
    case kTitleChanging: return " - CCOW Changing";
    case kTitleLinked: return " - CCOW Linked";
    default: return {};
    }
}
