/*
 * Counts how many places use each combination of nickname, user name and password, and turns
 * counts that have dropped to zero into log-outs. Registering and unregistering only change
 * numbers under gSessionsMutex; no request leaves until LogoutUnusedServerSessions takes the idle
 * keys out of the map and then contacts their servers with the lock released. A second mutex
 * guards the replaceable source of the server list, which that sweep needs to turn a nickname back
 * into a full server record.
 */
#include "net/ServerSessions.h"

#include "foundation/Log.h"
#include "net/NetManager.h"
#include "net/VostInternetSession.h"

#include <exception>
#include <mutex>
#include <unordered_map>

namespace {

std::mutex gSessionsMutex;
// Guarded by gSessionsMutex.
std::unordered_map<ServerAndUser, int, ServerAndUserHash>& Sessions()
{
    // Allocated once and never deleted, so the map is still there for code that runs while static
    // objects are being destroyed.
    static auto* sessions = new std::unordered_map<ServerAndUser, int, ServerAndUserHash>;
    return *sessions;
}

std::mutex gSourceMutex;
AllServersSource gAllServersSource;

std::vector<ServerInfo> AllServers()
{
    AllServersSource source;
    {
        std::lock_guard<std::mutex> lock(gSourceMutex);
        // Only the copy is made under the lock. The source is called after the release, so a slow
        // source holds nobody up and one that calls SetAllServersSource does not deadlock.
        source = gAllServersSource;
    }
    if (source)
        return source();
    return GlobalServerList();
}

}  // namespace

std::size_t ServerAndUserHash::operator()(const ServerAndUser& key) const
{
    std::string text;
    text.reserve(key.m_strNickname.size() + key.m_strUserName.size() + key.m_strPassword.size() + 2);
    // With the zero bytes, ("ab", "c") and ("a", "bc") give different texts; simply joined, both
    // would be "abc".
    text.append(key.m_strNickname).append(1, '\0').append(key.m_strUserName).append(1, '\0').append(key.m_strPassword);
    return std::hash<std::string>()(text);
}

void IncrementServerSession(const std::string& nickname, const std::string& userName, const std::string& password)
{
    std::lock_guard<std::mutex> lock(gSessionsMutex);
    // operator[] creates a missing entry with the count 0, so the first user of a key brings it to
    // 1.
    ++Sessions()[ServerAndUser(nickname, userName, password)];
}

void DecrementServerSession(const std::string& nickname, const std::string& userName, const std::string& password)
{
    std::lock_guard<std::mutex> lock(gSessionsMutex);
    auto found = Sessions().find(ServerAndUser(nickname, userName, password));
    // An entry that falls to 0 stays in the map on purpose: LogoutUnusedServerSessions finds its
    // work by those entries.
    if (found != Sessions().end() && found->second > 0)
        --found->second;
}

void RegisterServerSession(const ServerInfo* server)
{
    if (server != nullptr)
        IncrementServerSession(server->nickname, server->userName, server->password);
}

void UnregisterServerSession(const ServerInfo* server)
{
    if (server != nullptr)
        DecrementServerSession(server->nickname, server->userName, server->password);
}

const ServerInfo* FindServerByName(const std::string& name, const std::vector<const ServerInfo*>& servers)
{
    for (const ServerInfo* server : servers)
        if (server != nullptr && server->IsNamed(name))
            return server;
    return nullptr;
}

void LogoutUnusedServerSessions()
{
    try {
        std::vector<ServerAndUser> unused;
        {
            std::lock_guard<std::mutex> lock(gSessionsMutex);
            auto& sessions = Sessions();
            for (auto entry = sessions.begin(); entry != sessions.end();) {
                if (entry->second < 1) {
                    // The key is copied before erase destroys it. erase returns the following
                    // entry, so only the other branch advances the iterator.
                    unused.push_back(entry->first);
                    entry = sessions.erase(entry);
                } else {
                    ++entry;
                }
            }
        }
        if (unused.empty())
            return;
        // The pointers below point into this vector, so it must stay alive and unchanged until the
        // loop over the unused keys is done.
        const std::vector<ServerInfo> servers = AllServers();
        std::vector<const ServerInfo*> pointers;
        pointers.reserve(servers.size());
        for (const ServerInfo& server : servers)
            pointers.push_back(&server);
        for (const ServerAndUser& key : unused) {
            const ServerInfo* server = FindServerByName(key.m_strNickname, pointers);
            // The entry has already left the map, so a key without a server is not tried again by
            // a later sweep.
            if (server == nullptr)
                continue;
            NetManager::RemoveServerFacilities(*server);
            if (server->type != SERVER_TYPE_HTTP)
                continue;
            CVostInternetSession session;
            session.m_sServerPath = server->servicePath;
            // The answer does not matter: the session is forgotten either way.
            static_cast<void>(session.LogoutVostServer("VOST Quil", server->host, server->port, server->GetHttpVerb(),
                                                       key.m_strUserName, key.m_strPassword, server->useHttps));
        }
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in LogoutUnusedServerSessions: %s", e.what());
    }
}

int GetServerSessionCount(const std::string& nickname, const std::string& userName, const std::string& password)
{
    std::lock_guard<std::mutex> lock(gSessionsMutex);
    auto found = Sessions().find(ServerAndUser(nickname, userName, password));
    // -1 (no entry) differs from 0, which is an entry that waits for the next sweep.
    return found != Sessions().end() ? found->second : -1;
}

std::size_t GetServerSessionEntryCount()
{
    std::lock_guard<std::mutex> lock(gSessionsMutex);
    return Sessions().size();
}

void ClearServerSessions()
{
    std::lock_guard<std::mutex> lock(gSessionsMutex);
    Sessions().clear();
}

void SetAllServersSource(AllServersSource source)
{
    std::lock_guard<std::mutex> lock(gSourceMutex);
    gAllServersSource = std::move(source);
}
