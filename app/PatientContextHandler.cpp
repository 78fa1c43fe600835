/*
 * Keeps the patient identity in step with a shared context of name and value items, reached
 * through the helper's manager. UpdateHandler tries the configured identifiers in rank order until
 * one of them or the patient name is found, then may notify the main window. SetIdentifier sets
 * the change mark during that reading, and UpdateHandler tests it afterwards. In the other
 * direction, SetContext proposes one or two items and adopts the patient ID only once the change
 * is committed.
 */
#include "app/PatientContextHandler.h"

#include "app/ContextHelper.h"
#include "config/DataFromINI.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "foundation/SystemInfo.h"
#include "platform/Window.h"

#include <array>
#include <utility>

namespace {

std::string LastThree(const std::string& text)
{
    return text.size() <= 3 ? text : text.substr(text.size() - 3);
}

}  // namespace

// Registered on the first call and kept; being known only at run time, the id cannot serve as a
// case label.
platform::UINT RWM_PATIENT_CONTEXT_UPDATED_MESSAGE()
{
    static const platform::UINT id = platform::RegisterMessage("RWM_PATIENT_CONTEXT_UPDATED_MESSAGE");
    return id;
}

CPatientContextHandler::CPatientContextHandler(CContextHelper& helper) : m_Helper(helper)
{}

// Takes the first two caret-separated parts and ignores the rest: "DOE^JANE^M" gives "DOE, JANE",
// "^JANE" gives "JANE", and a value without a caret is returned unchanged.
std::string CPatientContextHandler::NameFromContext(const std::string& value)
{
    const std::size_t first = value.find('^');
    if (first == std::string::npos)
        return value;
    const std::string family = value.substr(0, first);
    const std::size_t second = value.find('^', first + 1);
    const std::string given =
        value.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    if (family.empty())
        return given;
    if (given.empty())
        return family;
    return family + ", " + given;
}

// Marks a change without comparing, so callers that want to ignore an equal value must test first.
// The kind of the latest call wins.
void CPatientContextHandler::SetIdentifier(std::string& field, const std::string& value, int kind)
{
    field = value;
    m_nChangeMark = 1;
    m_nIdentifierKind = kind;
}

// Returns the first match in context order, so with exactOnly false an item that merely contains
// the name can win over a later exact one. An empty result means either no such item or an empty
// value.
std::string CPatientContextHandler::GetItemValue(const std::string& name, bool exactOnly) const
{
    ContextManager* manager = m_Helper.GetManager();
    const std::shared_ptr<ContextItemCollection> context = manager ? manager->GetCurrentContext() : nullptr;
    const int count = ContextCount(context);
    for (int index = 1; index <= count; ++index) {
        const std::shared_ptr<ContextItem> item = ContextItemAt(context, index);
        const std::string itemName = ContextItemName(item);
        // Equality ignores case but the contained-text search does not. An empty name is contained
        // in every item name, so callers rule out empty keys.
        if (EqualsNoCase(itemName, name) || (!exactOnly && itemName.find(name) != std::string::npos))
            return ContextItemValue(item);
    }
    return {};
}

std::string CPatientContextHandler::FindItemName(const std::string& name) const
{
    ContextManager* manager = m_Helper.GetManager();
    const std::shared_ptr<ContextItemCollection> context = manager ? manager->GetCurrentContext() : nullptr;
    const int count = ContextCount(context);
    for (int index = 1; index <= count; ++index) {
        const std::string itemName = ContextItemName(ContextItemAt(context, index));
        if (EqualsNoCase(itemName, name) || itemName.find(name) != std::string::npos)
            return itemName;
    }
    return {};
}

bool CPatientContextHandler::ReadName()
{
    const std::string key = gDataFromINI->PatientNamekey;
    if (key.empty())
        return false;
    const std::string value = GetItemValue(key, true);
    if (value.empty())
        return false;
    const std::string name = NameFromContext(value);
    // An unchanged name still counts as found; only the change mark is left alone.
    if (!EqualsNoCase(name, m_strPatientName))
        SetIdentifier(m_strPatientName, name, kName);
    return true;
}

// FindItemName and GetItemValue scan with the same test and order, so while the context stays the
// same the returned value and `name` belong to one item.
std::string CPatientContextHandler::ReadDFN(std::string& name) const
{
    const std::string key = gDataFromINI->PatientDFNkey;
    name = key.empty() ? std::string() : FindItemName(key);
    VQ_LOG(LOG_INFORMATION, "%s = ", name.c_str());
    return key.empty() ? std::string() : GetItemValue(key, false);
}

// Tries the one kind ranked at this position, then the patient name if its value is empty. A value
// found returns true whether or not it differs from the held one.
bool CPatientContextHandler::ReadPatientContext(int position)
{
    if (gDataFromINI == nullptr)
        return false;
    const CDataFromINI& data = *gDataFromINI;
    // The kinds in the order they are tried at one position.
    const std::array<std::pair<int, int>, 5> ranks{{{kPatientID, data.PatientIDSearchOrder},
                                                    {kICN, data.PatientICNSearchOrder},
                                                    {kSSN, data.PatientSSNSearchOrder},
                                                    {kDFN, data.PatientDFNSearchOrder},
                                                    {kICNorDFN, data.PatientICNorDFNSearchOrder}}};
    int kind = 0;
    // The first kind with this rank wins: if PatientID and SSN both had rank 2, SSN would not be
    // tried.
    for (const auto& [candidate, rank] : ranks) {
        if (rank == position) {
            kind = candidate;
            break;
        }
    }
    const auto exactValue = [&](const std::string& key) {
        return key.empty() ? std::string() : GetItemValue(key, true);
    };
    switch (kind) {
    case kPatientID:
    case kICN: {
        std::string& field = kind == kPatientID ? m_strPatientID : m_strICN;
        const std::string value = exactValue(kind == kPatientID ? data.PatientIDkey.get() : data.PatientICNkey.get());
        if (!value.empty()) {
            if (!EqualsNoCase(value, field))
                SetIdentifier(field, value, kind);
            return true;
        }
        // A missing identifier is cleared and marked as a change even when the name is then found,
        // so the former patient's ID does not linger.
        SetIdentifier(field, std::string(), kind);
        return ReadName();
    }
    case kSSN: {
        const std::string value = exactValue(data.PatientSSNkey);
        if (!value.empty()) {
            if (!EqualsNoCase(value, m_strSSN))
                SetIdentifier(m_strSSN, value, kSSN);
            return true;
        }
        return ReadName();
    }
    case kDFN:
    case kICNorDFN: {
        std::string name;
        std::string value = ReadDFN(name);
        // The ICN value stands in for a missing DFN and is then stored in m_strDFN like one.
        if (kind == kICNorDFN && value.empty())
            value = exactValue(data.PatientICNkey);
        if (!value.empty()) {
            // An item named "DFN_688" with value "1234" gives "688-1234"; m_strDFN holds this
            // joined form, so the comparison uses it too.
            const std::string dfn = LastThree(name) + "-" + value;
            VQ_LOG(LOG_INFORMATION, "%s Key = %s", name.c_str(), dfn.c_str());
            if (!EqualsNoCase(dfn, m_strDFN)) {
                SetIdentifier(m_strDFN, dfn, kind);
                if (kind == kICNorDFN)
                    m_strICN = exactValue(data.PatientICNkey);
            }
            return true;
        }
        SetIdentifier(m_strDFN, std::string(), kind);
        if (kind == kICNorDFN)
            m_strICN.clear();
        return ReadName();
    }
    default: return ReadName();
    }
}

void CPatientContextHandler::DumpContext()
{
    if (CLog::GetInstance()->GetLevel() < LOG_INFORMATION)
        return;
    CUserContextHandler& user = m_Helper.GetUserHandler();
    try {
        VQ_LOG(LOG_INFORMATION, "Current Context info:");
        ContextManager* manager = m_Helper.GetManager();
        const std::shared_ptr<ContextItemCollection> context = manager ? manager->GetCurrentContext() : nullptr;
        const int count = ContextCount(context);
        for (int index = 1; index <= count; ++index) {
            const std::shared_ptr<ContextItem> item = ContextItemAt(context, index);
            const std::string name = ContextItemName(item);
            const std::string value = ContextItemValue(item);
            // The token is a credential: its line keeps the name only.
            const bool token = EqualsNoCase(name, user.GetLoginTokenItem());
            VQ_LOG(LOG_INFORMATION, "%s = %s", name.c_str(), token ? "" : value.c_str());
            // Besides logging, this passes the login name to the user handler, so UpdateHandler
            // must call it before its HasUserContext test.
            if (name.find(user.GetLoginNameItem()) != std::string::npos && !value.empty()) {
                user.m_strLoginNameValue = value;
                user.SetHasUserContext();
            }
        }
    } catch (const ContextManagerError& error) {
        LogDispatchException(error);
    }
}

void CPatientContextHandler::UpdateHandler(bool initial)
{
    DumpContext();
    try {
        bool found = false;
        // Lower positions take precedence and the first success ends the loop; ranks outside 1 to
        // 5 are never tried.
        for (int position = 1; position <= 5 && !found; ++position)
            found = ReadPatientContext(position);
        // Skipped when a manager error is thrown, which leaves the earlier state in place.
        m_bHasPatientContext = found;
    } catch (const ContextManagerError& error) {
        LogDispatchException(error);
    }
    // With `initial` set, or without a user context, the fields are updated but no message is
    // posted.
    if (m_nChangeMark == 1 && !initial && m_Helper.GetUserHandler().HasUserContext()) {
        const platform::WindowHandle main = m_Helper.GetMainWindow();
        if (main != platform::WindowHandle::Null &&
            !platform::PostMessage(main, RWM_PATIENT_CONTEXT_UPDATED_MESSAGE(), 0, 0))
            VQ_LOG(LOG_ERROR, "CPatientContextHandler::UpdateHandler: Posting update message failed with error: %s",
                   CUtilities::GetLastErrorText().c_str());
    }
}

// With PatientIDisSSN on, a nine-character ID is returned with dashes: "123456789" becomes
// "123-45-6789". Other lengths are returned as held.
std::string CPatientContextHandler::GetPatientID() const
{
    if (m_strPatientID.size() == 9 && gDataFromINI != nullptr && gDataFromINI->PatientIDisSSN)
        return m_strPatientID.substr(0, 3) + "-" + m_strPatientID.substr(3, 2) + "-" + m_strPatientID.substr(5);
    return m_strPatientID;
}

bool CPatientContextHandler::SetContext(const std::string& key1, const std::string& value1, const std::string& key2,
                                        const std::string& value2)
{
    std::string value = value1;
    // Removes the dashes for the context: "123-45-6789" is sent as "123456789". Characters 3 and 6
    // are dropped by position, which is why the length is tested.
    if (gDataFromINI != nullptr && m_strPatientID.size() == 11 && gDataFromINI->PatientIDisSSN &&
        key1 == gDataFromINI->PatientIDkey.get() && value1.size() == 11)
        value = value1.substr(0, 3) + value1.substr(4, 2) + value1.substr(7);
    // With no context attached there is nothing to propose, which counts as success; the held ID
    // is not updated.
    if (!m_Helper.IsAttached()) {
        VQ_LOG(LOG_INFORMATION, "No Context attached");
        return true;
    }
    ContextManager& manager = *m_Helper.GetManager();
    bool result = false;
    try {
        manager.StartContextChanges();
        const std::shared_ptr<ContextItemCollection> items = manager.CreateItemCollection();
        const std::shared_ptr<ContextItem> first = manager.CreateItem();
        const std::shared_ptr<ContextItem> second = manager.CreateItem();
        const auto add = [&](const std::shared_ptr<ContextItem>& item, const std::string& key,
                             const std::string& itemValue) {
            if (item) {
                item->SetName(key);
                item->SetValue(itemValue);
            }
            if (items)
                items->Add(item);
            VQ_LOG(LOG_TRACE, "CPatientContextHandler::SetContext - Items changed%s %s", key.c_str(),
                   itemValue.c_str());
        };
        add(first, key1, value);
        if (!key2.empty() && !value2.empty())
            add(second, key2, value2);
        const int response = manager.EndContextChanges(true, items);
        switch (response) {
        case ContextManager::kResponseCommitted:
            m_bHasPatientContext = true;
            // Stores value1 as the caller gave it, not the undashed `value`, and only for the
            // configured ID key.
            if (gDataFromINI != nullptr && key1 == gDataFromINI->PatientIDkey.get())
                m_strPatientID = value1;
            VQ_LOG(LOG_TRACE, "CPatientContextHandler::SetContext - New context has been committed");
            result = true;
            break;
        case ContextManager::kResponseCancelled: VQ_LOG(LOG_INFORMATION, "Proposed context change is canceled"); break;
        // A broken link also returns true, but the held ID and m_bHasPatientContext stay as they
        // were.
        case ContextManager::kResponseLinkBroken:
            VQ_LOG(LOG_INFORMATION, "The contextor has broken the link by suspending from the common context.");
            result = true;
            break;
        default: VQ_LOG(LOG_INFORMATION, "Unexpected response while changing context: %d", response); break;
        }
    } catch (const ContextManagerError& error) {
        LogDispatchException(error);
        result = false;
    }
    // Runs after cancelled or failed changes as well, so the log can show the context as it then
    // stands.
    DumpContext();
    return result;
}
