/*
 * Compares the user held in the shared clinical context with the stored login and ignores, accepts
 * or refuses that user. SetItemNames should run once the settings are loaded, because until then
 * all four items share the default name. OnContextChanged reads into locals first and changes the
 * members only after every read and the comparison succeeded, so a context error leaves the
 * previous user in place.
 */
#include "app/UserContextHandler.h"

#include "app/ContextHelper.h"
#include "app/VostViewApp.h"
#include "config/DataFromINI.h"
#include "foundation/Log.h"
#include "platform/Window.h"

namespace {

std::string ItemNameOr(const std::string& setting)
{
    return setting.empty() ? std::string(CUserContextHandler::kDefaultItemName) : setting;
}

// The value of the item of that name when the context holds one; `fallback` otherwise.
std::string PresentValue(const std::shared_ptr<ContextItemCollection>& context, const std::string& name,
                         const std::string& fallback = {})
{
    const std::shared_ptr<ContextItem> item = ContextPresent(context, name);
    return item ? ContextItemValue(item) : fallback;
}

}  // namespace

CUserContextHandler::CUserContextHandler(CContextHelper& helper)
    : m_QuitRequest([] {
          // Posted: the handler finishes before the program ends.
          platform::PostCallToGuiThread([] {
              // Looked up when the posted call runs, as the application may be gone by then.
              if (CVostViewApp* app = GetVostViewApp())
                  app->CloseApplication();
          });
      }),
      m_Helper(helper)
{}

void CUserContextHandler::SetItemNames()
{
    if (gDataFromINI == nullptr)
        return;
    const CDataFromINI& data = *gDataFromINI;
    m_strIdItem = ItemNameOr(data.CCOWUserID);
    m_strLoginTokenItem = ItemNameOr(data.LoginTokenkey);
    m_strLoginSiteItem = ItemNameOr(data.LoginSitekey);
    m_strLoginNameItem = ItemNameOr(data.LoginNamekey);
}

void CUserContextHandler::OnContextChanged(bool follow)
{
    if (!follow) {
        VQ_LOG(LOG_INFORMATION, "Set to ignore User context\n");
        // An ignored context still counts as present, but m_bAcceptedUser is left as it was.
        m_bHasUserContext = true;
        return;
    }
    VQ_LOG(LOG_INFORMATION, "User context handler fired\n");
    if (gDataFromINI == nullptr)
        return;
    CDataFromINI& data = *gDataFromINI;
    std::string site;
    std::string name;
    std::string token;
    std::string id = m_strIdValue;
    int compared = 0;
    try {
        ContextManager* manager = m_Helper.GetManager();
        const std::shared_ptr<ContextItemCollection> context = manager ? manager->GetCurrentContext() : nullptr;
        site = PresentValue(context, m_strLoginSiteItem);
        name = PresentValue(context, m_strLoginNameItem);
        token = PresentValue(context, m_strLoginTokenItem);
        // A context without this item keeps the previous id, whereas a missing site, name or token
        // becomes empty.
        id = PresentValue(context, m_strIdItem, id);
        // The stored login is (user, password, site); the context gives (name, token, site).
        compared = data.CompareLogin(name, token, site);
    } catch (const ContextManagerError& error) {
        LogDispatchException(error);
        return;
    }
    // Stored for every comparison result, even when the method returns just below.
    m_strIdValue = id;
    if (compared == 10)
        m_bAcceptedUser = true;
    // Only -1 and -2 go on to replace the stored login values; 10 has marked the user accepted and
    // ends here.
    if (compared != -1 && compared != -2)
        return;
    m_bHasUserContext = true;
    // Must be worked out before the three members are overwritten. The first -1 finds them empty
    // and is accepted; a later -1 finds the earlier name and is refused, and -2 is never accepted.
    const bool accepted =
        compared == -1 && m_strLoginTokenValue.empty() && m_strLoginSiteValue.empty() && m_strLoginNameValue.empty();
    m_strLoginTokenValue = token;
    m_strLoginSiteValue = site;
    m_strLoginNameValue = name;
    // A refusal also withdraws an earlier acceptance.
    m_bAcceptedUser = accepted;
    if (accepted) {
        data.LastUserID = m_strIdValue;
        VQ_LOG(LOG_INFORMATION, "CDataFromINI::_m->m_strUser = %s", m_strIdValue.c_str());
        return;
    }
    // Without this setting a refused user's values stay stored and the program runs on.
    if (data.ExitOnUserChange) {
        VQ_LOG(LOG_INFORMATION, "User context Changed:\n%s\n%s\n - I QUIT!\n", site.c_str(), name.c_str());
        if (m_QuitRequest)
            m_QuitRequest();
    }
}
