/*
 * Finds, copies and changes server records, singly and in a list. A lookup by name yields an index
 * or -1, and the list operations test that index before they touch the vector, so a failed lookup
 * can be passed straight on. The process-wide list backs FindGlobalServer and the log-in setters,
 * which change its record in place. LookUpServerRecord prefers an installed callback, held in an
 * atomic pointer, and reads that list when none is set.
 */
#include "config/ServerInfo.h"

#include "foundation/Log.h"
#include "foundation/StringUtils.h"

#include <atomic>

namespace {

const char* TypeName(int type)
{
    switch (type) {
    case SERVER_TYPE_HTTP: return "HTTP";
    case SERVER_TYPE_DICOM: return "DICOM";
    case SERVER_TYPE_OFFLINE: return "Off-line";
    case SERVER_TYPE_JSON: return "JSON";
    default: return "";
    }
}

}  // namespace

void ServerFeatures::LogFeatures() const
{
    const std::pair<const char*, bool> flags[] = {
        {"MultipleImagesDownload", MultipleImagesDownload},
        {"SendKOandPSbackToServer", SendKOandPSbackToServer},
        {"SaveAndReadUserPreferences", SaveAndReadUserPreferences},
        {"HoldUnholdStudy", HoldUnholdStudy},
        {"UrgentFindingsForStudy", UrgentFindingsForStudy},
        {"DiscordanceForStudy", DiscordanceForStudy},
        {"ServerStudyStatusList", ServerStudyStatusList},
        {"SendImagesBackToServer", SendImagesBackToServer},
        {"CheckUpdates", CheckUpdates},
    };
    for (const auto& [name, on] : flags)
        VQ_LOG(LOG_INFORMATION, "  %s: %s", name, on ? "On" : "Off");
}

// Order counts: the same locations in another sequence compare unequal. The size test comes first
// so that index i is valid in both lists.
bool FacilityDesc::Equals(const FacilityDesc& other) const
{
    if (texts != other.texts || locations.size() != other.locations.size())
        return false;
    for (std::size_t i = 0; i < locations.size(); ++i)
        if (!locations[i].Equals(other.locations[i]))
            return false;
    return true;
}

std::string ServerInfo::Describe() const
{
    std::string text = "Protocol:" + std::string(TypeName(type)) + " Host:" + host + " Port:" + std::to_string(port);
    if (type == SERVER_TYPE_HTTP)
        text += " servletPath:" + servicePath;
    return text;
}

// With nickname "Main" and port 104, both "main" and "MAIN:104" match, while "Main:80" does not.
bool ServerInfo::IsNamed(const std::string& name) const
{
    return EqualsNoCase(name, nickname) || EqualsNoCase(name, nickname + ":" + std::to_string(port));
}

// Appended statuses take part in the search for the next one, so a name given twice is stored once
// and ends with the later flag. Own statuses that are not among the given ones stay unchanged.
void ServerInfo::MergeStudyStatuses(const std::vector<StudyStatusDesc>& statuses)
{
    for (const StudyStatusDesc& given : statuses) {
        auto own = std::find_if(studyStatuses.begin(), studyStatuses.end(),
                                [&](const StudyStatusDesc& s) { return s.name == given.name; });
        if (own == studyStatuses.end())
            studyStatuses.push_back(given);
        else if (own->isDefault != given.isDefault)
            own->isDefault = given.isDefault;
    }
}

// Exact comparison, unlike IsNamed; the first of several equal names wins.
int ServerInfo::FindSite(const std::string& name) const
{
    for (std::size_t i = 0; i < users.size(); ++i)
        if (users[i].name == name)
            return static_cast<int>(i);
    return -1;
}

bool ServerInfo::GetCurrentSiteFlag() const
{
    // Without this test a user entry with an empty name would match an unset site.
    if (currentSite.empty())
        return false;
    const int index = FindSite(currentSite);
    return index >= 0 && users[static_cast<std::size_t>(index)].firstFlag;
}

bool ServerInfo::GetCurrentSiteFlag2() const
{
    const int index = FindSite(currentSite);
    return index >= 0 && users[static_cast<std::size_t>(index)].secondFlag;
}

bool ServerInfo::IsDeliverySite() const
{
    const int index = FindSite(currentSite);
    return index >= 0 && EqualsNoCase(users[static_cast<std::size_t>(index)].type, "DELIVERY_MORDALIX");
}

// Replaces the whole entry, not single fields; an unknown name adds nothing.
void ServerInfo::UpdateSite(const UserDesc& entry)
{
    const int index = FindSite(entry.name);
    if (index >= 0)
        users[static_cast<std::size_t>(index)].Copy(entry);
}

namespace {
bool InRange(const ServerInfoList& list, int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < list.size();
}
}  // namespace

// An index out of range, including the -1 of a failed search, gives a default record: type HTTP,
// port 0, empty nickname.
ServerInfo GetServerAt(const ServerInfoList& list, int index)
{
    return InRange(list, index) ? list[static_cast<std::size_t>(index)] : ServerInfo();
}

// The record is overwritten even for a bad index, then with the defaults; GetServerByName instead
// leaves it untouched on failure.
ServerInfo& CopyServerAt(const ServerInfoList& list, ServerInfo& record, int index)
{
    record = GetServerAt(list, index);
    return record;
}

bool SetServerAt(ServerInfoList& list, int index, const ServerInfo& record)
{
    if (!InRange(list, index))
        return false;
    list[static_cast<std::size_t>(index)].Copy(record);
    return true;
}

bool RemoveServerAt(ServerInfoList& list, int index)
{
    if (!InRange(list, index))
        return false;
    list.erase(list.begin() + index);
    return true;
}

// The first match wins. With "Main" on port 80 and then "Main" on 8080, "main" gives 0 and
// "main:8080" gives 1.
int FindServerIndexByName(const ServerInfoList& list, const std::string& name)
{
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].IsNamed(name))
            return static_cast<int>(i);
    return -1;
}

ServerInfo FindServerByName(const ServerInfoList& list, const std::string& name)
{
    return GetServerAt(list, FindServerIndexByName(list, name));
}

bool GetServerByName(const ServerInfoList& list, const std::string& name, ServerInfo& record)
{
    const int index = FindServerIndexByName(list, name);
    if (index < 0)
        return false;
    record.Copy(list[static_cast<std::size_t>(index)]);
    return true;
}

int GetVisibleServerCount(const ServerInfoList& list)
{
    int count = 0;
    for (const ServerInfo& s : list)
        if (!s.hidden)
            ++count;
    return count;
}

void CopyServerList(ServerInfoList& target, const ServerInfoList& source)
{
    // Clearing the target would empty the source too if both were the same list.
    if (&target == &source)
        return;
    target.clear();
    target.insert(target.end(), source.begin(), source.end());
}

ServerInfoList& GlobalServerList()
{
    static ServerInfoList list;
    return list;
}

namespace {
std::atomic<ServerRecordLookup> gServerRecordLookup{nullptr};
}

void SetServerRecordLookup(ServerRecordLookup lookup)
{
    gServerRecordLookup.store(lookup);
}

bool LookUpServerRecord(const std::string& name, ServerInfo& record)
{
    // Loaded once, so the test and the call use the same pointer. An installed lookup has the last
    // word: its false does not lead to a search of the list.
    if (const ServerRecordLookup lookup = gServerRecordLookup.load())
        return lookup(name, record);
    return GetServerByName(GlobalServerList(), name, record);
}

// The pointer refers into the vector and is valid just until the list grows, shrinks or is
// reloaded.
ServerInfo* FindGlobalServer(const std::string& name)
{
    ServerInfoList& list = GlobalServerList();
    const int index = FindServerIndexByName(list, name);
    return index >= 0 ? &list[static_cast<std::size_t>(index)] : nullptr;
}

// An unknown name is ignored silently.
void SetServerLogin(const std::string& name, const std::string& userName, const std::string& password,
                    const std::string& currentSite)
{
    if (ServerInfo* server = FindGlobalServer(name)) {
        server->userName = userName;
        server->password = password;
        server->currentSite = currentSite;
    }
}

// Empties the three log-in texts; roles, features and account data stay in the record.
void ClearServerLogin(const std::string& name)
{
    SetServerLogin(name, "", "", "");
}
