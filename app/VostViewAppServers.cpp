// CVostViewApp: the log-in to further servers, one at a time or the rest of a server set.

#include "app/VostLoginDialog.h"
#include "app/VostViewApp.h"
#include "config/DataFromINI.h"
#include "foundation/Log.h"
#include "foundation/UserActivityLog.h"

#include <QDialog>

#include <utility>

// Logs the user in to servers besides the current one. LoginToAdditionalServer normally tries
// silently first and turns to a dialog when that fails; the dialog's callback does its log-in
// through the same UserLogin. The flags choose the credentials, can skip the silent try and decide
// what is remembered. LoginToServerSetMembers calls it for the rest of a server set and keeps the
// servers that succeed in m_LoggedServers.
bool CVostViewApp::LoginToAdditionalServer(QWidget* parent, ServerInfo& server, unsigned flags)
{
    try {
        const bool skipNetwork = (flags & kAddSkipNetworkSetup) != 0;
        CVostLoginDialog dialog(
            [this](CVostLoginDialog& shown) {
                // The callback works on copies and puts the server back into the dialog only after
                // a successful log-in, so that GetServer yields the logged-in entry once the
                // dialog is accepted.
                ServerInfo chosen = shown.GetServer();
                std::string user = shown.GetUserName();
                std::string password = shown.GetPassword();
                if (!UserLogin(true, chosen, user, password, true, false, shown.m_bSkipNetworkSetup))
                    return false;
                shown.SetServer(chosen);
                return true;
            },
            parent);
        dialog.m_bListsGiven = true;
        dialog.m_bAddServerMode = true;
        dialog.AddServer(server);
        dialog.SetServer(server);
        dialog.m_bSkipNetworkSetup = skipNetwork;
        dialog.m_bAllowSavePassword = (flags & kAddRememberServer) != 0;
        dialog.m_bSavePassword = (flags & kAddSavePasswordChecked) != 0;
        std::string user;
        std::string password;
        // With this flag the credentials come from the server entry itself; without it they are
        // the session user's name and the password stored for the current server.
        if ((flags & kAddSessionCredentials) != 0) {
            user = server.userName;
            password = server.password;
        } else {
            user = m_strUserName;
            password = m_AccessManager.GetDecryptedPassword(m_CurrentServer.nickname, m_strUserName);
        }
        dialog.m_strUserName = user;
        // The silent try uses the password in either case; the flag only decides whether the
        // dialog starts with it filled in.
        if ((flags & kAddPasswordInDialog) != 0)
            dialog.m_strPassword = password;

        bool result = false;
        // When the flag asks for the dialog, this try is left out and result stays false, which
        // leads straight into the block below.
        if ((flags & kAddShowDialog) == 0)
            result = UserLogin(true, server, user, password, true, true, skipNetwork);
        if (!result) {
            // The second dialog takes the place of the first while it runs, so that the
            // progress texts reach the one shown.
            CVostLoginDialog* first = m_pLoginDialog;
            // Remembered so that a first dialog that was already hidden is not brought up
            // afterwards.
            const bool firstShown = first != nullptr && first->isVisible();
            if (firstShown)
                first->hide();
            m_pLoginDialog = &dialog;
            dialog.OnInitDialog();
            // A set m_RunLoginDialog takes the place of exec() and must answer with the codes of
            // QDialog, because only Accepted counts as success.
            const int answer = m_RunLoginDialog ? m_RunLoginDialog(dialog) : dialog.exec();
            m_pLoginDialog = first;
            if (firstShown)
                first->show();
            result = answer == QDialog::Accepted;
            if (result)
                server = dialog.GetServer();
        }
        // After a successful silent try the dialog was never shown, so m_bSavePassword still has
        // the value taken from the flags: 2 is passed when it is set, otherwise 1.
        if (result && (flags & kAddRememberServer) != 0)
            gDataFromINI->SetSavedServer(server.nickname, server.userName, server.password,
                                         dialog.m_bSavePassword ? 2 : 1);
        return result;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewApp::LoginToAdditionalServer - %s", error.what());
    }
    return false;
}

void CVostViewApp::LoginToServerSetMembers(const CVostLoginDialog& dialog)
{
    const ServerSet set = dialog.GetServerSet();
    // The first server of the set is the one just logged in to.
    std::vector<std::pair<std::string, bool>> members;
    // Starts at 1 to leave out that first server, while the archive servers are taken from their
    // beginning. A set of A, B, C with archive D gives B, C and D, and only D is marked true.
    for (std::size_t i = 1; i < set.servers.size(); ++i)
        members.emplace_back(set.servers[i], false);
    for (const std::string& name : set.archiveServers)
        members.emplace_back(name, true);
    for (const auto& [name, archive] : members) {
        ServerInfo server = FindServerByName(dialog.GetServers(), name);
        // A name that is not in the dialog's server list is passed over.
        if (server.nickname.empty())
            continue;
        if (archive) {
            // Set on a local copy before the log-in, so the dialog's own list keeps its values.
            server.hidden = true;
            server.startupMark = false;
        }
        QWidget* mainWindow = GetMainFrame() != nullptr ? GetMainFrame()->GetWindow() : nullptr;
        // One failed member does not stop the log-in to those after it.
        if (!LoginToAdditionalServer(mainWindow, server, 0))
            continue;
        // Stored after the log-in, so that the entry includes what the log-in dialog may have
        // changed in it.
        m_LoggedServers.push_back(server);
        UserActivityLog::LogActionWithObject(m_strUserName, server.nickname, 1, server.Describe());
    }
}
