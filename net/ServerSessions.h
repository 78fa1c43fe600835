#pragma once
// The server session registry: how many places (the application's current server, the server
// lists of the frames) use one log-on to a web server, per (server, user, password). Logging
// out of one place leaves a session another still uses; LogoutUnusedServerSessions ends on the
// server (web command 4) and forgets every session nobody uses any more.
//
// The registry keeps passwords in memory only, inside its keys; they are never logged or
// written anywhere. One mutex guards it; the log-out requests run outside it.

#include "config/ServerInfo.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The key of the registry: equal when all three texts are equal exactly (case matters).
class ServerAndUser {
public:
    ServerAndUser() = default;
    ServerAndUser(std::string nickname, std::string userName, std::string password)
        : m_strNickname(std::move(nickname)), m_strUserName(std::move(userName)), m_strPassword(std::move(password))
    {}
    ServerAndUser(const ServerAndUser&) = default;
    ServerAndUser& operator=(const ServerAndUser&) = default;
    virtual ~ServerAndUser() = default;

    bool operator==(const ServerAndUser& other) const
    {
        return m_strNickname == other.m_strNickname && m_strUserName == other.m_strUserName &&
               m_strPassword == other.m_strPassword;
    }

    std::string m_strNickname;
    std::string m_strUserName;
    std::string m_strPassword;
};

// Hashed over nickname, user and password in that order (with separators, so that the split
// between the texts counts).
struct ServerAndUserHash {
    std::size_t operator()(const ServerAndUser& key) const;
};

// Count one more, or one fewer (never below 0, an unknown key stays unknown), user of the
// session of the server's nickname with its log-in user name and password.
void RegisterServerSession(const ServerInfo* server);
void UnregisterServerSession(const ServerInfo* server);
void IncrementServerSession(const std::string& nickname, const std::string& userName, const std::string& password);
void DecrementServerSession(const std::string& nickname, const std::string& userName, const std::string& password);

// For every session whose count is below 1: the server of that nickname among all servers the
// application knows loses its sites in the network services and, when it is a web (HTTP)
// server, gets the log-out request; the entry is forgotten whether or not the server was found
// or answered.
void LogoutUnusedServerSessions();

// The first server that is named `name` (nickname, or nickname:port, without regard to case).
const ServerInfo* FindServerByName(const std::string& name, const std::vector<const ServerInfo*>& servers);

// The count of a session; -1 when the registry does not know it.
int GetServerSessionCount(const std::string& nickname, const std::string& userName, const std::string& password);
std::size_t GetServerSessionEntryCount();
// Forgets every entry without a request (the end of a test, the end of the program).
void ClearServerSessions();

// Every server the application knows: its current server, then every frame's server list. The
// application shell sets the source; until it does, the configured server list stands in.
using AllServersSource = std::function<std::vector<ServerInfo>()>;
void SetAllServersSource(AllServersSource source);
