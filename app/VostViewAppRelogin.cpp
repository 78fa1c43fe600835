// CVostViewApp: the log-in of the same user again, on-line or off-line (the frames' Work
// offline command and its way back).

#include "app/VostViewApp.h"
#include "config/DataFromINI.h"
#include "config/ServerList.h"
#include "config/VostViewIni.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "foundation/UserActivityLog.h"
#include "net/NetManager.h"
#include "net/ServerSessions.h"

// Logs the same user in to the current server again with the name and password kept in the
// members. An existing log-in is ended first, and the server is looked up anew in the saved list.
// After the main log-in, the on-line way renews the further servers and the off-line way drops
// unused sessions; then the on-line state is set, the user profile is read and the frames are set
// up. True is returned only at the end of that sequence.
bool CVostViewApp::ReLogin(QWidget* /*parent*/, bool online)
{
    VQ_LOG(LOG_INFORMATION, "Enter into CVostViewApp::ReLogin.");
    try {
        if (m_bLoggedIn)
            UserLogout();
        ServerInfoList servers;
        if (!LoadServerList(servers)) {
            VQ_LOG(LOG_ERROR, "CVostViewApp::ReLogin - Failed to load server list.");
            return false;
        }
        ServerInfo server = FindServerByName(servers, m_CurrentServer.nickname);
        // An entry with neither nickname nor host is how a failed lookup shows.
        if (server.nickname.empty() && server.host.empty()) {
            VQ_LOG(LOG_ERROR, "CVostViewApp::ReLogin - Failed to find this server in the server list.");
            return false;
        }
        std::string userName = m_strUserName;
        std::string password = m_strPassword;
        if (!UserLogin(online, server, userName, password, false, false, false)) {
            UserActivityLog::LogActionWithObject(m_strUserName, server.nickname, 2, server.Describe());
            VQ_LOG(
                LOG_TRACE, "CVostViewApp::ReLogin - %s",
                StrFormat("Failed to log in to %s, user: %s", server.nickname.c_str(), m_strUserName.c_str()).c_str());
            return false;
        }
        VQ_LOG(LOG_TRACE, "CVostViewApp::ReLogin - %s",
               StrFormat("Successfully logged in to %s, user: %s", server.nickname.c_str(), m_strUserName.c_str())
                   .c_str());
        if (online) {
            QWidget* mainWindow = GetMainFrame() != nullptr ? GetMainFrame()->GetWindow() : nullptr;
            // The header has no increment because the body either steps on or erases. With servers
            // A, B and C and a failure on B, erase returns the position of C, and the list ends as
            // A and C.
            for (auto it = m_LoggedServers.begin(); it != m_LoggedServers.end();) {
                // Flags of 0 mean a silent try with the session user's credentials first, and a
                // dialog only when that fails.
                if (LoginToAdditionalServer(mainWindow, *it, 0)) {
                    ++it;
                    continue;
                }
                // The failure is logged before the erase, which destroys the entry that the
                // iterator refers to.
                UserActivityLog::LogActionWithObject(m_strUserName, it->nickname, 2, it->Describe());
                it = m_LoggedServers.erase(it);
            }
        } else {
            LogoutUnusedServerSessions();
        }
        m_bLoggedIn = true;
        m_bOnline = online;
        SetOnline(online);
        VQ_LOG(LOG_TRACE, "CVostViewApp::ReLogin - Calling getINIUserProfileValues...");
        CVostViewIni profile;
        profile.getINIUserProfileValues();
        CDataFromINI::CExportToCDData exportData = gDataFromINI->GetExportToCDData();
        // Changed in a local copy, so automatic cleaning is off in what NetManager receives while
        // the settings keep their own value.
        exportData.autoClean = false;
        NetManager::UpdateCDExportData(exportData, true);
        if (online)
            UserActivityLog::LogActionWithObject(m_strUserName, server.nickname, 25, server.Describe());
        else
            UserActivityLog::LogAction(m_strUserName, "", 26);
        SetUpFramesAfterLogin();
        RemoveDefaultUserSearch();
        VQ_LOG(LOG_INFORMATION, "Exit from CVostViewApp::ReLogin.");
        return true;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewApp::ReLogin - %s", error.what());
    } catch (...) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewApp::ReLogin");
    }
    // Reached only after an exception. The flag may already have been set to true when a later
    // step threw, so it is taken back here; the early returns above do not pass this line.
    m_bLoggedIn = false;
    return false;
}
