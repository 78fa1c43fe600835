// CVostViewApp: the password change of a server, from the frames' command, a web log-on whose
// answer asks for it, or an expired local account.

#include "app/SetPassword.h"
#include "app/VostViewApp.h"
#include "config/DataFromINI.h"
#include "foundation/Log.h"
#include "net/NetManager.h"
#include "platform/Notice.h"

// Asks for a new password for one server and hands it on to the holders of the old one. The
// refusals come first, then the dialog, then the net layer, the server lists of the frames and the
// access manager; m_strPassword, the ServerInfo and the caller's string follow last. The result is
// true only when the access manager has saved the password. OnChangePasswordCommand starts the
// same path for the current server.
bool CVostViewApp::ChangePassword(QWidget* parent, const std::string& userName, std::string& password,
                                  ServerInfo* server, UserAccountInfo* account, bool expired, bool keepNetworkLayer)
{
    try {
        if (server == nullptr) {
            VQ_LOG(LOG_ERROR, "CVostViewApp::ChangePassword - Invalid ServerInfo pointer.");
            return false;
        }
        const CDataFromINI& data = *gDataFromINI;
        // Either setting alone is enough to refuse the change.
        if (data.UseCCOW || data.NoPasswordChange) {
            VQ_LOG(LOG_INFORMATION, "CVostViewApp::ChangePassword - No permission to change password.");
            platform::MessageBox("Contact the PACS Administrator!\n\nApparently the password needs to be changed,\nbut "
                                 "you don't have permission on this viewer!",
                                 kProductName, platform::MB_OK | platform::MB_ICONERROR);
            return false;
        }
        // Checked before the dialog opens, since the server is removed from NetManager and added
        // again further down while downloads for it could still be queued.
        if (NetManager::GetQueuedCount(server->nickname) > 0) {
            VQ_LOG(LOG_INFORMATION, "CVostViewApp::ChangePassword - There are items waiting to be downloaded.");
            platform::MessageBox("Can't change password right now because there are items waiting to be downloaded!",
                                 kProductName, platform::MB_OK | platform::MB_ICONERROR);
            return false;
        }
        SetPassword dialog(server->nickname, userName, password, account, expired, server, parent);
        if (dialog.DoModal() != platform::IDOK) {
            VQ_LOG(LOG_TRACE, "CVostViewApp::ChangePassword - Changing password cancelled.");
            return false;
        }
        const std::string newPassword = dialog.GetNewPassword();
        if (account != nullptr) {
            account->extra1.clear();
            account->extra2.clear();
        }
        if (!keepNetworkLayer) {
            // The server is removed first and then added with the new password. Both results are
            // taken before the test, so the add is tried even after a failed removal, and a
            // failure here only warns and does not end the change.
            const bool removed = NetManager::RemoveServer(server);
            const bool added = NetManager::AddServer(server, userName, newPassword);
            if (!removed || !added)
                platform::MessageBox("You must relogin with new credentials.", kProductName,
                                     platform::MB_OK | platform::MB_ICONWARNING);
        }
        for (const auto& frame : m_Frames) {
            for (ServerInfo& entry : frame->GetServerList()) {
                // Entries are matched by nickname, so each frame's own copy of this server gets
                // the new password.
                if (entry.nickname == server->nickname)
                    entry.password = newPassword;
            }
        }
        const int level = m_AccessManager.GetAccessLevel(server->nickname, userName);
        // An existing access level is kept, and a level of zero or less becomes 1: 3 stays 3, 0 is
        // saved as 1.
        if (!m_AccessManager.SavePassword(server->nickname, userName, newPassword, level > 0 ? level : 1)) {
            VQ_LOG(LOG_ERROR, "CVostViewApp::ChangePassword - Saving password failed.");
            platform::MessageBox("Password save failed.", kProductName, platform::MB_OK | platform::MB_ICONERROR);
            return false;
        }
        // These three are written only after the save succeeded, so a caller that gets false still
        // has its old string.
        m_strPassword = newPassword;
        server->password = newPassword;
        password = newPassword;
        return true;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewApp::ChangePassword - %s", error.what());
    } catch (...) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewApp::ChangePassword");
    }
    return false;
}

void CVostViewApp::OnChangePasswordCommand(QWidget* parent)
{
    // ChangePassword writes to its password argument, so it gets a local copy; on success it
    // updates m_strPassword itself, and the copy can be dropped.
    std::string password = m_strPassword;
    ChangePassword(parent, m_strUserName, password, &m_CurrentServer, nullptr, false, false);
}
