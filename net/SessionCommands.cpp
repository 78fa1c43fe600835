// The requests the HTTP session sends on its own behalf (log-on, log-out, features, study
// statuses, application entities, facilities) and the readers of their answers.

#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "net/ServerProtocol.h"
#include "net/SessionAnswers.h"
#include "net/VostInternetSession.h"

namespace {

using ServerProtocol::kHeaderWindow;

bool IsGet(const std::string& verb)
{
    // The comparison is exact. SessionCommand sends any other text, "get" in small letters
    // included, as a POST.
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
    // Copied whatever the result is, so after a failed log-on the caller receives what the members
    // hold at that moment. Only the returned code tells whether the log-on worked.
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
    // As with the GET log-on, both outputs are filled without regard to the result code.
    roles.Copy(m_UserRoles);
    account.Copy(m_UserAccount);
    return result;
}

int CVostInternetSession::SessionCommand(const std::string& agent, const std::string& host, int port,
                                         const std::string& verb, int command, const std::string& userName,
                                         const std::string& password, bool useHttps)
{
    // One decision drives both the form of the command text and the transport, because
    // SessionCommandText builds the text differently for the two. Deciding them separately could
    // send a text in the wrong form.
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
    // RemoveJSessionId takes no arguments and works from the object's state, so the host and user
    // are stored before it runs. It runs after the request, and even when that failed, so the
    // local session id goes in either case.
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
    // On any result but 200 the caller's features stay as they were.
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
    // Unlike the other requests, this one empties the caller's list before it looks at the result,
    // so a failure leaves no old statuses behind.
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
    // The reader behind GetLocations appends. Without this, a second request on the same object
    // would return the entries of the first one again.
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
    // Both lists are replaced together, and only after a 200; after a failure the caller keeps the
    // old pair.
    locations = m_PatientLocations;
    facilities = m_Facilities;
    return true;
}

// ---- readers -----------------------------------------------------------------------------------

bool CVostInternetSession::GetLoginInformation(std::string_view data)
{
    // The data may hold several blocks, each a header followed by its body. Each pass reads one
    // block and moves the offset past it, and values from a later block overwrite those of an
    // earlier one. Empty data skips the loop and counts as success.
    std::size_t offset = 0;
    while (offset < data.size()) {
        const std::string_view rest = data.substr(offset);
        // The search for the end of the header covers at most kHeaderWindow bytes. A size of 0
        // ends the read with false, though values taken from earlier blocks remain in the members.
        const std::size_t headerSize = ServerProtocol::HeaderSize(rest.substr(0, kHeaderWindow));
        if (headerSize == 0)
            return false;
        const std::string_view header = rest.substr(0, headerSize);
        if (!GetPasswordInfo(header))
            return false;
        GetAvailableUpdate(header);
        const std::int64_t bodySize = ServerProtocol::BodySize(header);
        // A block without a body ends the walk, even if more bytes follow it.
        if (bodySize == 0)
            return true;
        // The announced size is limited to the bytes at hand. With 700 bytes left, a header of 200
        // and an announced 1000, the body is 500 and the offset lands on the end of the data. A
        // negative size turns into a huge unsigned number and so also takes all that is left.
        const std::size_t body = static_cast<std::size_t>(
            std::min<std::uint64_t>(static_cast<std::uint64_t>(bodySize), rest.size() - headerSize));
        const std::string_view text = rest.substr(headerSize, body);
        // The message ends at the first zero byte; without one, find returns npos and the whole
        // body is taken.
        m_strMessage = std::string(text.substr(0, text.find('\0')));
        offset += headerSize + body;
    }
    return true;
}

bool CVostInternetSession::GetPasswordInfo(std::string_view header)
{
    SessionAnswers::ReadPasswordInfo(header, m_UserAccount, m_UserRoles);
    // The result is constant, so the test in GetLoginInformation does not stop the read at
    // present.
    return true;
}

void CVostInternetSession::GetAvailableUpdate(std::string_view header)
{
    SessionAnswers::ReadAvailableUpdate(header, m_strAvailableVersion, m_strInstallURL, m_bUpdateRequired);
}

bool CVostInternetSession::GetServerFeatures(std::string_view data)
{
    SessionAnswers::ReadFeatures(data, m_ServerFeatures);
    return true;
}

bool CVostInternetSession::GetServerStudyStatuses(std::string_view data)
{
    SessionAnswers::ReadStudyStatuses(data, m_StudyStatuses);
    return true;
}

bool CVostInternetSession::GetLocations(std::string_view data)
{
    // Adds to the member list; RequestVostLocations empties it before the request is sent.
    SessionAnswers::ReadApplicationEntities(data, m_ApplicationEntities);
    return true;
}

bool CVostInternetSession::GetPatientLocations(std::string_view data)
{
    SessionAnswers::ReadPatientLocations(data, m_PatientLocations, m_Facilities);
    return true;
}
