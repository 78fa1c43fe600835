// The requests the HTTP session sends on its own behalf (log-on, log-out, features, study
// statuses, application entities, facilities) and the readers of their answers.

#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "model/StudyListText.h"
#include "net/ServerProtocol.h"
#include "net/VostInternetSession.h"

namespace {

using ServerProtocol::kHeaderWindow;

// Calls `line` with the key and value of every line of the data that splits at an "=".
template <class F>
void ForEachKeyValue(std::string_view data, F&& line)
{
    std::size_t pos = 0;
    std::string_view text;
    std::string key;
    std::string value;
    while (pos < data.size()) {
        const std::size_t before = pos;
        if (!ReadTextLine(data, pos, text)) {
            if (pos == before)
                ++pos;
            continue;
        }
        if (SplitKeyValueLine(text, key, value))
            line(key, value);
    }
}

bool IsGet(const std::string& verb)
{
    return verb == "GET";
}

}  // namespace

// ---- entry points ------------------------------------------------------------------------------

int CVostInternetSession::LogonVostServerByGet(const std::string& agent, const std::string& host, int port,
                                               const std::string& request, const std::string& userName,
                                               const std::string& password, bool useHttps, UserRoles& roles,
                                               UserAccountInfo& account)
{
    m_strUserName = userName;
    const int result = GetVostFileByGet(agent, host, "", port, request, userName, password, useHttps, true, nullptr);
    roles.Copy(m_UserRoles);
    account.Copy(m_UserAccount);
    return result;
}

int CVostInternetSession::LogonVostServerByPost(const std::string& agent, const std::string& host, int port,
                                                const std::string& request, const std::string& userName,
                                                const std::string& password, bool useHttps, UserRoles& roles,
                                                UserAccountInfo& account)
{
    m_strUserName = userName;
    const int result = GetVostFileByPost(agent, host, "", port, request, userName, password, useHttps, true, nullptr);
    roles.Copy(m_UserRoles);
    account.Copy(m_UserAccount);
    return result;
}

int CVostInternetSession::SessionCommand(const std::string& agent, const std::string& host, int port,
                                         const std::string& verb, int command, const std::string& userName,
                                         const std::string& password, bool useHttps)
{
    const bool get = IsGet(verb);
    const std::string text = ServerProtocol::SessionCommandText(command, get);
    return get ? GetVostFileByGet(agent, host, "", port, text, userName, password, useHttps, false, nullptr)
               : GetVostFileByPost(agent, host, "", port, text, userName, password, useHttps, false, nullptr);
}

int CVostInternetSession::LogoutVostServer(const std::string& agent, const std::string& host, int port,
                                           const std::string& verb, const std::string& userName,
                                           const std::string& password, bool useHttps)
{
    const int result = SessionCommand(agent, host, port, verb, 4, userName, password, useHttps);
    m_strHost = host;
    m_strUserName = userName;
    RemoveJSessionId();
    return result;
}

bool CVostInternetSession::RequestServerFeatures(const std::string& agent, const std::string& host, int port,
                                                 const std::string& verb, const std::string& userName,
                                                 const std::string& password, bool useHttps, ServerFeatures& features)
{
    VQ_LOG(LOG_TRACE, "Sending getServerFeatures command (39321) to server %s", host.c_str());
    if (SessionCommand(agent, host, port, verb, 39321, userName, password, useHttps) != 200)
        return false;
    features.Copy(m_ServerFeatures);
    return true;
}

bool CVostInternetSession::RequestServerStudyStatuses(const std::string& agent, const std::string& host, int port,
                                                      const std::string& verb, const std::string& userName,
                                                      const std::string& password, bool useHttps,
                                                      std::vector<StudyStatusDesc>& statuses)
{
    VQ_LOG(LOG_TRACE, "Sending getServerStudyStatuses command (28751) to server %s", host.c_str());
    const int result = SessionCommand(agent, host, port, verb, 28751, userName, password, useHttps);
    statuses.clear();
    if (result != 200)
        return false;
    statuses = m_StudyStatuses;
    return true;
}

bool CVostInternetSession::RequestVostLocations(const std::string& agent, const std::string& host, int port,
                                                const std::string& verb, const std::string& userName,
                                                const std::string& password, bool useHttps,
                                                std::vector<LocationDesc>& locations)
{
    VQ_LOG(LOG_TRACE, "Sending getVostLocations command (2179) to server %s", host.c_str());
    m_ApplicationEntities.clear();
    if (SessionCommand(agent, host, port, verb, 2179, userName, password, useHttps) != 200)
        return false;
    locations = m_ApplicationEntities;
    return true;
}

bool CVostInternetSession::RequestPatientLocations(const std::string& agent, const std::string& host, int port,
                                                   const std::string& verb, const std::string& userName,
                                                   const std::string& password, bool useHttps,
                                                   std::vector<LocationDesc>& locations,
                                                   std::vector<FacilityDesc>& facilities)
{
    VQ_LOG(LOG_TRACE, "Sending getPatientLocations command (1155) to server %s", host.c_str());
    if (SessionCommand(agent, host, port, verb, 1155, userName, password, useHttps) != 200)
        return false;
    locations = m_PatientLocations;
    facilities = m_Facilities;
    return true;
}

// ---- readers -----------------------------------------------------------------------------------

bool CVostInternetSession::GetLoginInformation(std::string_view data)
{
    std::size_t offset = 0;
    while (offset < data.size()) {
        const std::string_view rest = data.substr(offset);
        const std::size_t headerSize = ServerProtocol::HeaderSize(rest.substr(0, kHeaderWindow));
        if (headerSize == 0)
            return false;
        const std::string_view header = rest.substr(0, headerSize);
        if (!GetPasswordInfo(header))
            return false;
        GetAvailableUpdate(header);
        const std::int64_t bodySize = ServerProtocol::BodySize(header);
        if (bodySize == 0)
            return true;
        const std::size_t body = static_cast<std::size_t>(
            std::min<std::uint64_t>(static_cast<std::uint64_t>(bodySize), rest.size() - headerSize));
        const std::string_view text = rest.substr(headerSize, body);
        m_strMessage = std::string(text.substr(0, text.find('\0')));
        offset += headerSize + body;
    }
    return true;
}

bool CVostInternetSession::GetPasswordInfo(std::string_view header)
{
    UserAccountInfo& a = m_UserAccount;
    ServerProtocol::HeaderValue(header, "MinPasswordLength", a.minPasswordLength);
    ServerProtocol::HeaderValue(header, "MaxPasswordLength", a.maxPasswordLength);
    ServerProtocol::HeaderValue(header, "PasswordContents", a.passwordContents);
    ServerProtocol::HeaderValue(header, "PasswordExpiration", a.passwordExpiration);
    ServerProtocol::HeaderValue(header, "PasswordLock", a.passwordLock);
    ServerProtocol::HeaderValue(header, "PasswordMessage", a.passwordMessage);
    ServerProtocol::HeaderValue(header, "DefaultPassword", a.defaultPassword);
    ServerProtocol::HeaderValue(header, "AccountExpiration", a.accountExpiration);
    ServerProtocol::HeaderValue(header, "AccountMessage", a.accountMessage);
    // Display dates; "N-A" stands for none.
    a.passwordExpiration = MakeNiceDate(a.passwordExpiration);
    a.passwordLock = MakeNiceDate(a.passwordLock);
    a.accountExpiration = MakeNiceDate(a.accountExpiration);

    std::string roles;
    ServerProtocol::HeaderValue(header, "UserRoles", roles);
    m_UserRoles.Reset();
    // The roles come from the authenticated server: a plain substring test.
    m_UserRoles.Set(0, roles.find("ADMIN") != std::string::npos);
    m_UserRoles.Set(2, roles.find("TECH_SUPERVISOR") != std::string::npos);
    m_UserRoles.Set(3, roles.find("RADIOLOGIST") != std::string::npos);
    m_UserRoles.Set(4, roles.find("PHYSICIAN") != std::string::npos);
    return true;
}

void CVostInternetSession::GetAvailableUpdate(std::string_view header)
{
    ServerProtocol::HeaderValue(header, "AvailableVersion", m_strAvailableVersion);
    ServerProtocol::HeaderValue(header, "InstallURL", m_strInstallURL);
    std::string required;
    ServerProtocol::HeaderValue(header, "UpdateRequired", required);
    m_bUpdateRequired = EqualsNoCase(required, "TRUE");
}

bool CVostInternetSession::GetServerFeatures(std::string_view data)
{
    struct Flag {
        const char* key;
        bool* value;
    };
    ServerFeatures& f = m_ServerFeatures;
    const Flag flags[] = {
        {"MultipleImagesDownload", &f.MultipleImagesDownload},
        {"SendKOandPSbackToServer", &f.SendKOandPSbackToServer},
        {"SaveAndReadUserPreferences", &f.SaveAndReadUserPreferences},
        {"HoldUnholdStudy", &f.HoldUnholdStudy},
        {"UrgentFindingsForStudy", &f.UrgentFindingsForStudy},
        {"DiscordanceForStudy", &f.DiscordanceForStudy},
        {"ServerStudyStatusList", &f.ServerStudyStatusList},
        {"SendImagesBackToServer", &f.SendImagesBackToServer},
        {"CheckUpdates", &f.CheckUpdates},
    };
    for (const Flag& flag : flags) {
        std::string value;
        *flag.value = ServerProtocol::HeaderValue(data, flag.key, value) && ToUpper(value) == "TRUE";
    }
    return true;
}

bool CVostInternetSession::GetServerStudyStatuses(std::string_view data)
{
    m_StudyStatuses.clear();
    StudyStatusDesc current;
    bool started = false;
    auto add = [&] {
        if (started && !current.name.empty())
            m_StudyStatuses.push_back(current);
    };
    ForEachKeyValue(data, [&](const std::string& key, const std::string& value) {
        if (key == "Glob") {
            if (value != "StudyStatus")
                return;
            add();
            current.Reset();
            started = true;
        } else if (key == "StatusName") {
            current.name = value;
            current.displayName = value;
        } else if (key == "StatusOrder") {
            current.StatusOrder = value == "true";
        } else if (key == "StatusStudy") {
            current.StatusStudy = value == "true";
        } else if (key == "StatusNewOrder") {
            current.StatusNewOrder = value == "true";
        } else if (key == "StatusUnread") {
            current.StatusUnread = value == "true";
        } else if (key == "StatusScheduled") {
            current.StatusScheduled = value == "true";
        } else if (key == "StatusNotScheduled") {
            current.StatusNotScheduled = value == "true";
        }
    });
    add();
    return true;
}

bool CVostInternetSession::GetLocations(std::string_view data)
{
    LocationDesc scratch;
    LocationDesc* current = &scratch;
    std::size_t currentIndex = 0;
    bool haveCurrent = false;
    ForEachKeyValue(data, [&](const std::string& key, const std::string& value) {
        if (key == "Glob") {
            m_ApplicationEntities.emplace_back();
            currentIndex = m_ApplicationEntities.size() - 1;
            haveCurrent = true;
            return;
        }
        current = haveCurrent ? &m_ApplicationEntities[currentIndex] : &scratch;
        if (key == "AELocation")
            current->texts[0] = value;
        else if (key == "AETitle")
            current->texts[1] = value;
        else if (key == "AENode")
            current->texts[2] = value;
        else if (key == "AEOrganization")
            current->texts[3] = value;
    });
    return true;
}

bool CVostInternetSession::GetPatientLocations(std::string_view data)
{
    m_Facilities.clear();
    m_PatientLocations.clear();
    FacilityDesc* facility = nullptr;
    LocationDesc* location = nullptr;
    ForEachKeyValue(data, [&](const std::string& key, const std::string& value) {
        if (key == "Glob") {
            if (value == "FacilityList") {
                m_Facilities.emplace_back();
                facility = &m_Facilities.back();
                location = nullptr;
            }
            return;
        }
        if (key == "PatientLocationName") {
            if (value.empty())
                return;
            LocationDesc entry;
            entry.texts[0] = value;
            m_PatientLocations.push_back(entry);
            if (facility != nullptr) {
                facility->locations.push_back(entry);
                location = &facility->locations.back();
            }
            return;
        }
        static const std::pair<const char*, std::size_t> kLocationKeys[] = {
            {"PatientLocationFacName", 3}, {"PatientLocationDescription", 4},  {"PatientLocationContactPhone", 5},
            {"PatientLocationFaxNo", 6},   {"PatientLocationEmailAddress", 7}, {"PatientLocationNotifyReports", 8},
        };
        for (const auto& [name, index] : kLocationKeys) {
            if (key == name) {
                if (location != nullptr)
                    location->texts[index] = value;
                return;
            }
        }
        if (facility == nullptr)
            return;
        std::array<std::string, 15>& t = facility->texts;
        if (key == "Name") {
            t[0] = value;
            t[1] = value;
        } else if (key == "Description") {
            t[2] = value;
        } else if (key == "Address") {
            const std::vector<std::string> parts = SplitString(value, '^');
            for (std::size_t i = 0; i < 6; ++i)
                t[4 + i] = i < parts.size() ? parts[i] : std::string();
            std::string display = t[6];
            for (const std::size_t i : {7u, 8u}) {
                if (t[i].empty())
                    continue;
                if (!display.empty())
                    display += ", ";
                display += t[i];
            }
            t[3] = display;
        } else if (key == "ContactPhone") {
            t[10] = value;
        } else if (key == "OtherPhone") {
            t[11] = value;
        } else if (key == "FaxNumber") {
            t[12] = value;
        } else if (key == "Options") {
            t[13] = value;
        } else if (key == "SendOption") {
            t[14] = value;
        }
    });
    return true;
}
