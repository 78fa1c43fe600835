// CVostViewApp: the log-in flow, the log-on to one server, log-out and the frames' set-up after
// a log-in.

#include "app/ContextHelper.h"
#include "app/SetPassword.h"
#include "app/VostLoginDialog.h"
#include "app/VostViewApp.h"
#include "config/AppState.h"
#include "config/DataFromINI.h"
#include "config/ServerList.h"
#include "config/SettingPaths.h"
#include "config/VostViewIni.h"
#include "foundation/Log.h"
#include "foundation/PasswordHash.h"
#include "foundation/StringUtils.h"
#include "foundation/UtilitiesFiles.h"
#include "config/GlobaQueryParameters.h"
#include "cache/DownloadTables.h"
#include "net/NetManager.h"
#include "net/ServerSessions.h"
#include "net/UpdateManager.h"
#include "net/VostInternetSession.h"
#include "platform/Notice.h"

#include <QApplication>
#include <QThread>

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>

namespace {

// Takes a user from credentials to a working session and back. Login collects credentials from the
// command line, the CCOW context or the dialog and gives them to TryLogin, which checks local
// accounts where needed, calls UserLogin for the log-on itself, then stores the session in the
// members and sets up the frames. Login publishes its dialog in m_pLoginDialog for that time;
// TryLogin refuses to run without it, and UserLogin shows its progress there. UserLogout and
// ReInit give back the server logins and sessions that the frames and members refer to.
constexpr const char* kLoginMessageCaption = "VOST Quil Login Message";

// The network layer for the server: a layer initialised by an earlier log-in is made anew.
bool SetUpNetworkLayer(const ServerInfo& server, const std::string& userName, const std::string& password)
{
    // A first Init that succeeds is enough. When it fails, the layer is freed, created again from
    // the current spool, image and database settings, and initialised once more; the result of
    // that second Init is final.
    if (NetManager::Init(&server, userName, password))
        return true;
    NetManager::FreeInstance();
    const CDataFromINI& data = *gDataFromINI;
    if (!NetManager::CreateInstance(data.GetSpoolRootPath(), data.GetImageDirectoryFullPath(), data.Database, "", true))
        return false;
    return NetManager::Init(&server, userName, password);
}

// A profile folder made under a user name that is no plain file name moves to the name's safe
// form, the folder the profile reader and the log-on use. An existing folder of the safe form
// is never replaced; a name that is no single folder name is left alone.
void MoveProfileToSafeName(const std::string& folder, const std::string& userName)
{
    std::string safe = userName;
    // Three cases leave the folder alone: a name that needs no replacement, a name with a slash,
    // which would point through several folders, and a name of dots only, such as "..". An empty
    // name falls under the last test too, since it has no character other than a dot.
    if (!ReplaceInvalidFileNameChars(safe) || userName.find('/') != std::string::npos ||
        userName.find_first_not_of('.') == std::string::npos)
        return;
    const std::string from = folder + "/" + userName;
    const std::string to = folder + "/" + safe;
    // RENAME_NOREPLACE lets the kernel check for an existing target and rename in one step, so no
    // folder can appear in between and be replaced. A failure is passed over in silence, as it
    // includes the ordinary case that no folder with the unsafe name exists.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        VQ_LOG(LOG_INFORMATION, "CVostViewApp::Login - the profile folder of %s was renamed to %s", userName.c_str(),
               safe.c_str());
}

}  // namespace

// Tries the credentials that need no typing first, and shows the dialog when they are missing or
// refused. The order is the disc's command line, then the ordinary command line, then the CCOW
// context. A call made while a log-in is running returns false at once; this can happen because
// the dialog and UserLogin let events through.
bool CVostViewApp::Login(bool /*atStart*/)
{
    VQ_LOG(LOG_TRACE, "Enter into CVostViewApp::Login.");
    if (m_bLoginInProcess) {
        VQ_LOG(LOG_INFORMATION, "CVostViewApp::Login - Login in process, exit.");
        return false;
    }
    m_bLoginInProcess = true;
    bool result = false;
    std::unique_ptr<CVostLoginDialog> dialog;
    try {
        LoginRecord record;
        bool direct = false;
        // The dialog's own attempts pass an empty record, which makes TryLogin read the server,
        // user and password from the dialog's fields.
        dialog = std::make_unique<CVostLoginDialog>([this](CVostLoginDialog&) {
            LoginRecord empty;
            bool noDirect = false;
            return TryLogin(empty, noDirect);
        });
        m_pLoginDialog = dialog.get();
        CDataFromINI& data = *gDataFromINI;
        CommandLineHandler* handler = GetCommandLineHandler();
        // A disc start takes the command line's user and password once.
        bool discRecord = false;
        if (data.CDMode && handler != nullptr && handler->m_bCommandLine) {
            VQ_LOG(LOG_INFORMATION,
                   "CVostViewApp::Login - Trying to take username/pass from command line (reading from CD)...");
            // A user name in the record makes the command line and context branches below skip
            // themselves, so a disc start with credentials has this one source.
            if (!handler->m_strUID.empty()) {
                record.server.type = SERVER_TYPE_OFFLINE;
                record.server.nickname = "Off-line";
                record.userName = handler->m_strUID;
                record.password = handler->m_strPWD;
                discRecord = true;
            }
        }
        // Only fills the field in advance; a user name from the command line replaces it below.
        if (data.RememberUserID && !data.LastUserID.get().empty())
            dialog->m_strUserName = data.LastUserID;

        if (record.userName.empty() && handler != nullptr && handler->m_bCommandLine && !handler->m_strUID.empty()) {
            VQ_LOG(LOG_INFORMATION, "CVostViewApp::Login - Trying to take username/pass from command line...");
            ServerInfoList servers;
            if (LoadServerList(servers)) {
                if (!handler->m_strServer.empty()) {
                    ServerInfo found;
                    // An unknown server nickname ends the log-in without showing the dialog.
                    if (!GetServerByName(servers, handler->m_strServer, found)) {
                        std::string text = StrFormat("Could not connect to \"%s\". Server nickname was not found.",
                                                     handler->m_strServer.c_str());
                        if (handler->m_bWebStart)
                            text += "\nPlease close Vostquil and enter URL into browser again."
                                    "\nIf it does not help, please contact your administrator.";
                        VQ_LOG(LOG_ERROR, "CVostViewApp::Login - %s", text.c_str());
                        platform::MessageBox(text, "Login Error", platform::MB_OK | platform::MB_ICONERROR);
                        // This return bypasses the clean-up at the end of the method, so it is
                        // done here. If m_bLoginInProcess stayed true, later calls of Login would
                        // be turned away at the top.
                        handler->ClearCredentials();
                        m_pLoginDialog = nullptr;
                        m_bLoginInProcess = false;
                        return false;
                    }
                    dialog->SetServer(found);
                } else {
                    const int index = GetDefaultServerIndex(&servers, nullptr, false);
                    if (index >= 0 && index < static_cast<int>(servers.size()))
                        dialog->SetServer(servers[static_cast<std::size_t>(index)]);
                }
            }
            dialog->m_strUserName = handler->m_strUID;
            dialog->m_strPassword = handler->m_strPWD;
            dialog->m_bOnline = !handler->m_bOffline;
            // The dialog has its copies by now, so the handler's can go; clearing them earlier
            // would leave the dialog with empty fields.
            handler->ClearCredentials();
            // An attempt without the dialog needs a named server. If the list could not be loaded
            // or gave no default, and the dialog has no server of its own, the log-in goes on to
            // the dialog instead.
            direct = !dialog->GetServer().nickname.empty();
        }

        // The context is asked even when the command line has filled the dialog, because that
        // branch leaves the record empty. If it yields an account, TryLogin uses that record
        // before the dialog's values. False means the program is already closing, so no dialog may
        // follow.
        if (record.userName.empty() && !TakeContextUser(record)) {
            m_pLoginDialog = nullptr;
            m_bLoginInProcess = false;
            return false;
        }

        // A failed attempt empties the record's user name and clears `direct`, so the loop ends
        // after one failure. That also holds when a context record and command line values are
        // both present: once the record is refused, the dialog opens.
        while (direct || !record.userName.empty()) {
            if (TryLogin(record, direct)) {
                result = true;
                break;
            }
        }
        if (discRecord)
            handler->ClearCredentials();
        if (!result) {
            // A failed start from the command line shows the dialog with its values.
            const bool online = dialog->m_bOnline;
            // OnInitDialog may change m_bOnline, so its value was kept beforehand. On-line wins if
            // either says so: a start marked off-line gives false here and leaves the choice to
            // what OnInitDialog sets.
            dialog->OnInitDialog();
            dialog->m_bOnline = online || dialog->m_bOnline;
            dialog->OnDocumentComplete();
            const int answer = m_RunLoginDialog ? m_RunLoginDialog(*dialog) : dialog->exec();
            result = answer == QDialog::Accepted;
        }
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewApp::Login() - %s", error.what());
        // The exception may come from the middle of TryLogin, after the session was marked as
        // logged in, so the mark is taken back.
        m_bLoggedIn = false;
        result = false;
    }
    VQ_LOG(LOG_TRACE, "Exit from CVostViewApp::Login.");
    // The pointer goes before the dialog is destroyed, so that code run by its destruction finds
    // null and not a dying object.
    m_pLoginDialog = nullptr;
    dialog.reset();
    m_bLoginInProcess = false;
    return result;
}

// Compares the CCOW user with the login kept in the settings and acts on the result. It returns
// false only for -2, after asking the program to close. For the other results it returns true, and
// the record is filled only for -1 with an account, a server list and a valid default server at
// hand; otherwise the log-in goes on as if there were no context.
bool CVostViewApp::TakeContextUser(LoginRecord& record)
{
    CDataFromINI& data = *gDataFromINI;
    CUserContextHandler& user = GetContextHelper().GetUserHandler();
    if (!user.HasUserContext() || !data.UseUserContext)
        return true;
    VQ_LOG(LOG_INFORMATION, "CVostViewApp::Login - Trying to take username/pass from CCOW user context...");
    // The token is a credential: never in the log.
    VQ_LOG(LOG_TRACE, "CVostViewApp::Login - context name: %s, site: %s, id: %s", user.m_strLoginNameValue.c_str(),
           user.m_strLoginSiteValue.c_str(), user.m_strIdValue.c_str());
    const int test = data.CompareLogin(user.m_strLoginNameValue, user.m_strLoginTokenValue, user.m_strLoginSiteValue);
    VQ_LOG(LOG_INFORMATION, "CVostViewApp::Login - Test Val = %d", test);
    const auto store = [&] {
        data.LoginUser = user.m_strLoginNameValue;
        data.LoginSite = user.m_strLoginSiteValue;
        data.LoginPassword = user.m_strLoginTokenValue;
    };
    // For these results the context's login is kept in the settings, but no account is taken from
    // it, so the record stays empty.
    if (test == 0 || test == 10) {
        store();
        return true;
    }
    if (test == -2) {
        VQ_LOG(LOG_INFORMATION, "CVostViewApp::Login - Val = -2, exit.");
        CloseApplication();
        return false;
    }
    if (test != -1)
        return true;
    // The context manager authenticated the user; the archive is reached with the site's
    // account handed over at start.
    std::string account;
    std::string password;
    CVostViewIni ini;
    if (!ini.decryptUsernamePassword(account, password))
        return true;
    VQ_LOG(LOG_TRACE, "CVostViewApp::Login - deciphered user name: %s", account.c_str());
    store();
    data.CCOWUserID = user.m_strIdValue;
    ServerInfoList servers;
    if (!LoadServerList(servers))
        return true;
    // The index may be out of range, for example with an empty list; the record then stays empty
    // and the log-in goes on with its other sources.
    const int index = GetDefaultServerIndex(&servers, nullptr, true);
    if (index < 0 || index >= static_cast<int>(servers.size()))
        return true;
    VQ_LOG(LOG_INFORMATION, "CCOW user %s logs in as %s", user.m_strIdValue.c_str(), account.c_str());
    record.server = servers[static_cast<std::size_t>(index)];
    record.userName = account;
    record.password = password;
    // Kept for TryLogin, which takes it out again and writes the context's user beside the site's
    // account in the activity log.
    m_strContextUser = user.m_strIdValue;
    return true;
}

// Makes one attempt with the record if it has a user name, otherwise with the dialog's fields. The
// session members change only after the log-on has succeeded, so a refused attempt leaves the
// current user, password and server in them. On refusal `directAttempt` becomes false, which
// Login's loop relies on to end.
bool CVostViewApp::TryLogin(LoginRecord& record, bool& directAttempt)
{
    if (m_pLoginDialog == nullptr)
        return false;
    CVostLoginDialog& dialog = *m_pLoginDialog;
    // Only the attempt with the context's record is the CCOW log-in.
    const std::string contextUser = record.userName.empty() ? std::string() : std::exchange(m_strContextUser, {});
    ServerInfo server;
    std::string userName;
    std::string password;
    int accessLevel = 1;
    if (!record.userName.empty()) {
        server = record.server;
        userName = record.userName;
        password = record.password;
        accessLevel = record.accessLevel;
        // A record is good for one attempt; the next call with it falls back to the dialog.
        record.userName.clear();
    } else {
        server = dialog.GetServer();
        userName = dialog.GetUserName();
        password = dialog.GetPassword();
        // In disc mode whatever server the dialog holds is replaced by a fresh off-line record.
        if (gDataFromINI->CDMode) {
            server = ServerInfo();
            server.type = SERVER_TYPE_OFFLINE;
            server.nickname = "Off-line";
        }
    }
    // Off-line and DICOM servers are checked against the local accounts here. Disc mode is left
    // out because UserLogin then checks the password against the disc's own file.
    if ((server.type == SERVER_TYPE_OFFLINE || server.type == SERVER_TYPE_DICOM) && !gDataFromINI->CDMode) {
        const bool offline = server.type == SERVER_TYPE_OFFLINE;
        const bool autoCreate = dialog.m_bOnline && gDataFromINI->AutoCreateLogins;
        if (!VostViewServerAutorization(&dialog, server.nickname, userName, password, offline, autoCreate, accessLevel,
                                        false)) {
            directAttempt = false;
            return false;
        }
        // The check may have replaced an expired password; the dialog takes the new one so that a
        // further attempt does not send the old.
        dialog.m_strPassword = password;
        // Choosing the off-line server also switches the dialog to off-line, and UserLogin is
        // called with that state. A DICOM server keeps the state the dialog had.
        if (offline)
            dialog.m_bOnline = false;
    }
    const bool loggedOn = UserLogin(dialog.m_bOnline, server, userName, password, false, false, false);
    if (!loggedOn) {
        directAttempt = false;
        // The activity log gets action 2 for a refused log-in and action 1 for a successful one
        // further down.
        UserActivityLog::LogActionWithObject(userName, server.nickname, 2, server.Describe());
        VQ_LOG(LOG_TRACE, "CVostViewApp::Login - %s",
               StrFormat("Failed to log in to %s, user: %s", server.nickname.c_str(), userName.c_str()).c_str());
        return false;
    }
    CDataFromINI& data = *gDataFromINI;
    MoveProfileToSafeName(data.GetUsersProfilesFullPath(), userName);
    VQ_LOG(LOG_TRACE, "CVostViewApp::Login - %s",
           StrFormat("Successfully logged in to %s, user: %s", server.nickname.c_str(), userName.c_str()).c_str());
    // The old session is logged out only now that the new log-on has succeeded. It has to happen
    // before the members below are overwritten, because UserLogout finds the servers to release
    // through m_CurrentServer and m_LoggedServers.
    if (m_bLoggedIn) {
        m_strPrevUserName = m_strUserName;
        m_strPrevServerNickname = m_CurrentServer.nickname;
        UserLogout();
    }
    data.RequestVerb = server.GetHttpVerb();
    // A copy, because the next line overwrites the setting that the comparison below needs.
    const std::string previousUser = data.LastUserID;
    data.LastUserID = userName;
    data.UserAccessLevel = accessLevel;
    // The settings file is written only when names are remembered and the user differs from the
    // last one.
    if (data.RememberUserID && previousUser != userName) {
        CVostViewIni ini;
        if (ini.getINIfile())
            ini.setINIValues();
    }
    m_CurrentServer = server;
    m_strUserName = userName;
    m_strPassword = password;
    m_bLoggedIn = true;
    m_bOnline = dialog.m_bOnline;
    m_bOfflineAllowed = true;
    SetOnline(dialog.m_bOnline);
    VQ_LOG(LOG_TRACE, "CVostViewApp::Login - calling getINIUserProfileValues...");
    // The new profile is read after UserLogout has written the old one. In the other order the new
    // user's values would be in the settings when the old profile is saved.
    CVostViewIni profile;
    profile.getINIUserProfileValues();
    NetManager::UpdateCDExportData(data.GetExportToCDData(), true);
    // A silent CCOW log-in names the context's user beside the site's account.
    const std::string activityUser = contextUser.empty() ? userName : contextUser + " as " + userName;
    UserActivityLog::LogActionWithObject(activityUser, server.nickname, 1, server.Describe());
    // The further servers of the earlier session must be gone before those of the chosen set are
    // added, and both steps come before the frames copy the list.
    m_LoggedServers.clear();
    if (dialog.m_nServerSetChosen == 1 && m_bOnline)
        LoginToServerSetMembers(dialog);
    SetUpFramesAfterLogin();
    RemoveDefaultUserSearch();
    return true;
}

// Builds a fresh search under the same name and compares the two search strings. Only an exact
// match is removed; a search the user has changed stays, and a missing one is no error.
void CVostViewApp::RemoveDefaultUserSearch()
{
    GlobaQueryParameters* saved = gDataFromINI->FindSavedSearch("UserDefault");
    if (saved == nullptr)
        return;
    const GlobaQueryParameters defaults("UserDefault");
    if (saved->getSearchString() != defaults.getSearchString())
        return;
    // The removal gets a copy, so its argument stays valid even if the saved entry that `saved`
    // points to goes away meanwhile.
    GlobaQueryParameters copy(*saved);
    CVostViewIni profile;
    profile.removeINIUserProfileSearch(copy);
}

// Checks a local account and, if its password has expired, lets the user set a new one.
// `accessLevel` is written only on success. In silent mode there are no boxes, and an expired
// password is a refusal because nobody can be asked. Exceptions are logged and count as a refusal.
bool CVostViewApp::VostViewServerAutorization(QWidget* parent, const std::string& nickname, const std::string& userName,
                                              std::string& password, bool offline, bool autoCreate, int& accessLevel,
                                              bool silent)
{
    try {
        const auto refuse = [&](const char* text, const char* result) {
            VQ_LOG(LOG_ERROR, "CVostViewApp::VostViewServerAutorization - Account autorization failed (%s).", result);
            if (!silent)
                platform::MessageBox(text, kProductName, platform::MB_OK | platform::MB_ICONERROR);
            return false;
        };
        int result = m_AccessManager.CheckPassword(nickname, userName, password, !offline);
        // Unless accounts may be created, an unknown account is treated as a wrong password, so
        // both show the same "Incorrect login" text and the user is not told which of the two was
        // wrong.
        if (result == AccessManager::INCORRECT_ACCOUNT && !autoCreate)
            result = AccessManager::INCORRECT_PASSWORD;
        switch (result) {
        case AccessManager::SUCCESS: accessLevel = m_AccessManager.GetAccessLevel(nickname, userName); return true;
        case AccessManager::INCORRECT_ACCOUNT: return refuse("Account authorization failed.", "INCORRECT_ACCOUNT");
        case AccessManager::INCORRECT_PASSWORD:
            return refuse("Incorrect login. Please login again.", "INCORRECT_PASSWORD");
        case AccessManager::PASSWORD_EXPIRED:
            if (silent) {
                VQ_LOG(LOG_ERROR, "CVostViewApp::VostViewServerAutorization - Account autorization failed "
                                  "(PASSWORD_EXPIRED).");
                return false;
            }
            {
                // Read before the new password is saved, so that SavePassword can write the
                // account back with the level it already had.
                const int level = m_AccessManager.GetAccessLevel(nickname, userName);
                SetPassword dialog(nickname, userName, password, nullptr, true, nullptr, parent);
                if (dialog.DoModal() != platform::IDOK) {
                    VQ_LOG(LOG_TRACE, "CVostViewApp::VostViewServerAutorization - Saving password cancelled.");
                    return false;
                }
                password = dialog.GetNewPassword();
                if (!m_AccessManager.SavePassword(nickname, userName, password, level)) {
                    VQ_LOG(LOG_ERROR, "CVostViewApp::VostViewServerAutorization - Saving password failed.");
                    platform::MessageBox("Password save failed.", kProductName,
                                         platform::MB_OK | platform::MB_ICONERROR);
                    return false;
                }
                accessLevel = level;
                return true;
            }
        default: return refuse("Account autorization failed.", "FAILED");
        }
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewApp::DICOMServerAutorization - %s", error.what());
    } catch (...) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewApp::DICOMServerAutorization");
    }
    return false;
}

// Compares the password with the hash in the user's ptemp.dat in the disc's spool folder. Missing
// settings, unusable names and an unreadable file are thrown as exceptions and caught below, so
// they end in false like a wrong password.
bool CVostViewApp::CheckLocalPassword(const std::string& userName, const std::string& password)
{
    try {
        // Only a user the CCOW link accepted skips the file; the setting alone would open a
        // disc for anybody on a workstation that has it.
        if (GetContextHelper().HasAcceptedUser()) {
            VQ_LOG(LOG_TRACE, "CVostViewApp::CheckLocalPassword - CCOW is used, return true.");
            return true;
        }
        // An empty password is refused before the file is looked at, whatever hash it holds.
        if (password.empty()) {
            VQ_LOG(LOG_ERROR, "CVostViewApp::CheckLocalPassword - Password check failed, password is empty.");
            return false;
        }
        const CDataFromINI& data = *gDataFromINI;
        const std::string spool = data.DiscSpoolPath;
        if (spool.empty())
            throw std::runtime_error("the disc's spool folder is not known");
        // The profiles' setting is taken as one folder name, as the export writes it.
        const std::string profiles = std::filesystem::path(data.UsersProfilesPath.get()).filename().string();
        std::string safeUser = userName;
        ReplaceInvalidFileNameChars(safeUser);
        // A setting of "/data/Profiles" gives the folder name "Profiles", while "/data/Profiles/"
        // gives an empty name and is refused here. The user names "." and ".." would lead out of
        // the user's own folder level and are refused as well.
        if (profiles.empty() || safeUser.empty() || safeUser == "." || safeUser == "..")
            throw std::runtime_error("no password file name");
        const std::string file = spool + "/" + profiles + "/" + safeUser + "/ptemp.dat";
        std::ifstream in(file, std::ios::binary);
        if (!in)
            throw std::runtime_error("cannot open " + file);
        // Up to 255 bytes are taken. A shorter file ends the read early without an exception, and
        // gcount then cuts the string to the bytes really read, so no zero padding reaches the
        // hash check.
        std::string stored(255, '\0');
        in.read(stored.data(), static_cast<std::streamsize>(stored.size()));
        stored.resize(static_cast<std::size_t>(in.gcount()));
        if (CUtilities::VerifyPasswordHash(password, stored)) {
            VQ_LOG(LOG_TRACE, "CVostViewApp::CheckLocalPassword - Password check succeeded.");
            return true;
        }
        VQ_LOG(LOG_ERROR, "CVostViewApp::CheckLocalPassword - Password check failed.");
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewApp::CheckLocalPassword - %s", error.what());
    } catch (...) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewApp::CheckLocalPassword");
    }
    return false;
}

// Logs on in one of three ways: with the disc's password file, with the local account when
// off-line, or at the web server. `server`, `userName` and `password` are passed by reference and
// changed: the server gets its features, roles and lists or becomes an off-line record, and the
// password may be a newly chosen one. True means that the log-on and the requested network set-up
// are both done. `silent` suppresses the message boxes raised here, and turns a required password
// change into a failure.
bool CVostViewApp::UserLogin(bool online, ServerInfo& server, std::string& userName, std::string& password,
                             bool addServer, bool silent, bool skipNetworkSetup)
{
    VQ_LOG(LOG_TRACE, "Enter into CVostViewApp::UserLogin()");
    try {
        CVostLoginDialog* dialog = m_pLoginDialog;
        if (dialog != nullptr && online) {
            dialog->ShowStatus("Connecting to server...");
            QThread::msleep(200);
        } else {
            QApplication::processEvents();
        }
        const CDataFromINI& data = *gDataFromINI;
        // With this setting the log-on goes to the web server even when the caller asked for
        // off-line work. Disc mode still comes first, because it is tested before `online`.
        if (data.UseCCOW) {
            online = true;
            SetCCOWLinkActive(true);
        }
        const CommandLineHandler* handler = GetCommandLineHandler();
        const bool fromCommandLine = handler != nullptr && handler->m_bCommandLine;
        // Ends a refused log-on. After a start from the command line it also empties the caller's
        // user name and password, as both are references. The exit text only marks the way out in
        // the trace.
        const auto refused = [&](const std::string& text, const char* exit) {
            if (!silent)
                platform::MessageBox(text, kLoginMessageCaption, platform::MB_OK);
            if (fromCommandLine) {
                userName.clear();
                password.clear();
            }
            VQ_LOG(LOG_TRACE, "Return %s from CVostViewApp::UserLogin: result false", exit);
            return false;
        };
        VQ_LOG(LOG_TRACE, "bOnLine = %s", online ? "true" : "false");

        // The disc and the off-line log-on end alike: the server becomes the "Off-line" record
        // with the settings' study states, and the network layer starts on it.
        const auto logOnOffline = [&](const char* failedExit, const char* doneExit) {
            // Only the nickname survives from the caller's record; the host, the credentials and
            // the rest are dropped when the new record is assigned. The nickname must therefore be
            // copied before that.
            ServerInfo offline;
            offline.type = SERVER_TYPE_OFFLINE;
            offline.nickname = server.nickname;
            offline.studyStatuses = data.StudyStatuses;
            server = offline;
            if (!SetUpNetworkLayer(server, userName, password)) {
                VQ_LOG(LOG_TRACE, "Return %s from CVostViewApp::UserLogin()", failedExit);
                return false;
            }
            // ReInit empties the frames' server lists, so it runs only once the network layer
            // stands; a failed set-up leaves the lists as they were.
            ReInit();
            VQ_LOG(LOG_TRACE, "Return %s from CVostViewApp::UserLogin()", doneExit);
            return true;
        };

        if (data.CDMode) {
            if (dialog != nullptr && !userName.empty())
                dialog->m_strUserName = userName;
            // Missing credentials are refused without a message box, unlike a wrong password
            // below.
            if (userName.empty() || password.empty()) {
                VQ_LOG(LOG_TRACE, "Return 1a from CVostViewApp::UserLogin: result false");
                return false;
            }
            if (!CheckLocalPassword(userName, password))
                return refused("VOST Quil Local Login Failed", "4");
            return logOnOffline("2", "3");
        }

        if (!online) {
            VQ_LOG(LOG_TRACE, "Call m_AccessManager.CheckPassword");
            // The local account is the one SavePassword writes at a successful web log-on, which
            // is how the same user can work off-line later. Anything but SUCCESS is refused, so an
            // expired password fails here too and no new one is asked for.
            if (m_AccessManager.CheckPassword(server.nickname, userName, password, false) != AccessManager::SUCCESS)
                return refused("VOST Quil Local Login Failed", "8");
            server.userName = userName;
            server.password = password;
            UnregisterServerSession(&server);
            return logOnOffline("6", "7");
        }

        CVostInternetSession session;
        session.m_sServerPath = server.servicePath;
        session.m_strSpoolRoot = data.GetSpoolRootPath();
        session.m_strImageDirectory = data.GetImageDirectoryFullPath();
        if (dialog != nullptr)
            dialog->ShowStatus("Connecting to server...");
        // The warning is given once per server nickname for the life of the application object;
        // later log-ons to the same server find the name in the list.
        if (!server.useHttps &&
            std::find(m_PlainHttpWarned.begin(), m_PlainHttpWarned.end(), server.nickname) == m_PlainHttpWarned.end()) {
            m_PlainHttpWarned.push_back(server.nickname);
            VQ_LOG(LOG_WARNING,
                   "CVostViewApp::UserLogin - The server %s is reached over plain HTTP: user name and "
                   "password travel unencrypted.",
                   server.nickname.c_str());
        }
        VQ_LOG(LOG_TRACE, "CVostViewApp::UserLogin - log on to %s as %s", server.host.c_str(), userName.c_str());
        UserRoles roles;
        UserAccountInfo account;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        int code = 0;
        if (server.GetHttpVerb() == "GET") {
            VQ_LOG(LOG_TRACE, "Call pSession->LogonVostServerByGet");
            code = session.LogonVostServerByGet(kProductName, server.host, server.port, "?Command=1&Options=", userName,
                                                password, server.useHttps, roles, account);
        } else {
            VQ_LOG(LOG_TRACE, "Call pSession->LogonVostServerByPost");
            code = session.LogonVostServerByPost(kProductName, server.host, server.port, m_strLogonRequestHead,
                                                 userName, password, server.useHttps, roles, account);
        }
        QApplication::restoreOverrideCursor();
        VQ_LOG(LOG_TRACE, "serverInfo.m_strHost=%s", server.host.c_str());
        VQ_LOG(LOG_TRACE, "serverInfo.m_nPort=%d", server.port);
        VQ_LOG(LOG_TRACE, "serverInfo.m_fUseHttps=%s", server.useHttps ? "true" : "false");
        VQ_LOG(LOG_TRACE, "Login Response Code: %d", code);
        // The server's password texts are preferred for 401 and 403, and the session's message is
        // the fallback. Other codes show the session's message if there is one: code 500 without a
        // message gives "Could not find server, error code: 500".
        if (code != 200) {
            std::string text;
            if (code == 403) {
                text = !account.passwordMessage.empty()
                           ? StrFormat("Password locked on %s\r\n%s", account.passwordLock.c_str(),
                                       account.passwordMessage.c_str())
                           : StrFormat("VOST Quil Login Failed\r\n%s", session.m_strMessage.c_str());
            } else if (code == 401) {
                text = !account.passwordMessage.empty()
                           ? account.passwordMessage
                           : StrFormat("VOST Quil Login Failed\r\n%s", session.m_strMessage.c_str());
            } else if (!session.m_strMessage.empty()) {
                text = "VOST Quil Login Failed.\n" + session.m_strMessage;
            } else {
                text = StrFormat("VOST Quil Login Failed\nCould not find server, error code: %d", code);
            }
            return refused(text, "30");
        }
        VQ_LOG(LOG_TRACE, "CVostViewApp::UserLogin - logged on to %s as %s", server.host.c_str(), userName.c_str());
        // The answer's reader gives "N-A" for an answer without an expiration date: no change.
        const bool changeRequired = !account.passwordExpiration.empty() && account.passwordExpiration != "N-A";
        // An empty text or "N-A" asks for no change. "00/00/0000" asks for a change but does not
        // count as expired, and any other text counts as both. `expired` is handed on to
        // ChangePassword, while `changeRequired` alone decides whether it is called.
        const bool expired = changeRequired && account.passwordExpiration != "00/00/0000";
        if (!account.accountMessage.empty() && !silent)
            platform::MessageBox(account.accountMessage, kLoginMessageCaption, platform::MB_OK);
        if (changeRequired) {
            VQ_LOG(LOG_INFORMATION, "Changing password is required for user %s", userName.c_str());
            // A change needs the user, so a silent log-on fails here although the server accepted
            // the password.
            if (silent) {
                VQ_LOG(LOG_INFORMATION, "Can't change password in the silence mode. CVostViewApp::UserLogin()");
                VQ_LOG(LOG_TRACE, "Return 21 from CVostViewApp::UserLogin()");
                return false;
            }
            VQ_LOG(LOG_TRACE, "Call ChangePassword(parent, serverInfo.m_strNickname, serverInfo.m_eServerType, true)");
            // `password` comes back as the new one, and the account saved below and the requests
            // that follow must use it. The last argument keeps the network layer as it is, because
            // it is set up for this server only further down.
            if (!ChangePassword(dialog, userName, password, &server, &account, expired, true)) {
                VQ_LOG(LOG_INFORMATION, "Changing password failed for user %s", userName.c_str());
                VQ_LOG(LOG_TRACE, "Return 22 from CVostViewApp::UserLogin()");
                return false;
            }
            VQ_LOG(LOG_INFORMATION, "Successfully changed password for user %s", userName.c_str());
        }
        // An older profile folder under the plain name moves first, so that its contents stay.
        MoveProfileToSafeName(data.GetUsersProfilesFullPath(), userName);
        std::string safeUser = userName;
        ReplaceInvalidFileNameChars(safeUser);
        // The profile folder and its backup are handled alike, with their own trace, failure text
        // and exit mark. If either cannot be made, the log-on fails, although the server has
        // already accepted the user.
        const struct {
            std::string folder;
            const char* trace;
            const char* failure;
            const char* exit;
        } profileFolders[] = {
            {data.GetUsersProfilesFullPath() + "/" + safeUser, "Create user profile directory=%s",
             "Could not create user profile directory \"%s\":\n%s", "23"},
            {data.GetUsersProfilesBackupFullPath() + "/" + safeUser, "Create user profile backup directory=%s",
             "Could not create user profile backup directory \"%s\":\n%s", "24"},
        };
        for (const auto& folder : profileFolders) {
            VQ_LOG(LOG_TRACE, folder.trace, folder.folder.c_str());
            std::string errorText;
            if (!CreateSettingFolder(folder.folder, errorText)) {
                const std::string text = StrFormat(folder.failure, folder.folder.c_str(), errorText.c_str());
                VQ_LOG(LOG_ERROR, "CVostViewIni::UserLogin - %s", text.c_str());
                if (!silent)
                    platform::MessageBox(text, "File Error", platform::MB_OK | platform::MB_ICONERROR);
                VQ_LOG(LOG_TRACE, "Return %s from CVostViewApp::UserLogin()", folder.exit);
                return false;
            }
        }
        VQ_LOG(LOG_TRACE, "Call m_AccessManager.SavePassword");
        // An existing account keeps its level, and one without a positive level gets 1: a stored 3
        // stays 3, and 0 becomes 1.
        const int level = m_AccessManager.GetAccessLevel(server.nickname, userName);
        if (!m_AccessManager.SavePassword(server.nickname, userName, password, level > 0 ? level : 1)) {
            VQ_LOG(LOG_TRACE, "Return 25 from CVostViewApp::UserLogin()");
            return false;
        }
        SetServerLogin(server.nickname, userName, password, "");
        if (dialog != nullptr)
            dialog->ShowStatus("Getting server features...");
        // A server that cannot list its features is still usable: this is only a warning, and the
        // steps below go by whatever `server.features` holds.
        if (!session.RequestServerFeatures(kProductName, server.host, server.port, server.GetHttpVerb(), userName,
                                           password, server.useHttps, server.features))
            VQ_LOG(LOG_WARNING, "The server %s does not support GetServerFeatures command", server.nickname.c_str());
        VQ_LOG(LOG_INFORMATION, "The server %s feature list:", server.nickname.c_str());
        server.features.LogFeatures();
        server.roles = roles;
        server.account = account;
        server.userName = userName;
        server.password = password;
        // The session is registered once the record carries its features, roles, account and
        // credentials.
        RegisterServerSession(&server);
        // Servers without this feature are not asked. A failed request is logged and the log-on
        // goes on with the states merged below.
        if (server.features.ServerStudyStatusList) {
            if (dialog != nullptr)
                dialog->ShowStatus("Getting server study statuses...");
            if (!session.RequestServerStudyStatuses(kProductName, server.host, server.port, server.GetHttpVerb(),
                                                    userName, password, server.useHttps, server.studyStatuses)) {
                VQ_LOG(LOG_ERROR, "Unable to get the server study status list from the %s server%s%s",
                       server.nickname.c_str(), session.m_strMessage.empty() ? "" : ": ", session.m_strMessage.c_str());
            }
        }
        // Comes after the server's answer, so that the settings' states are merged into the
        // server's list rather than into one about to be fetched.
        server.MergeStudyStatuses(data.StudyStatuses);
        if (dialog != nullptr)
            dialog->ShowStatus("Getting VOST Locations...");
        // The results of this request and of the one for patient locations are not tested; a
        // server that gives no locations does not stop the log-on.
        session.RequestVostLocations(kProductName, server.host, server.port, server.GetHttpVerb(), userName, password,
                                     server.useHttps, server.locations1);
        if (dialog != nullptr)
            dialog->ShowStatus("Getting Patient Locations...");
        std::vector<FacilityDesc> facilities;
        session.RequestPatientLocations(kProductName, server.host, server.port, server.GetHttpVerb(), userName,
                                        password, server.useHttps, server.locations2, facilities);
        server.facilities = facilities;
        if (dialog != nullptr)
            dialog->ShowStatus("Successful login.");

        // The update check runs before the network layer is touched. If it reports true, the
        // log-on ends as failed and no layer is set up for this server. The two callbacks let the
        // updater close the program and read the arguments it was started with.
        UpdateManager updates;
        updates.closeApplication = [this] { CloseApplication(); };
        updates.commandLineArguments = [this] { return m_Arguments; };
        updates.SetAvailableUpdate(session.m_strInstallURL, session.m_strAvailableVersion, session.m_bUpdateRequired);
        if (updates.CheckForUpdate(data.GetURLFromServer, data.GetURLFromIni)) {
            VQ_LOG(LOG_TRACE, "Return 26 from CVostViewApp::UserLogin: result false");
            return false;
        }
        // There are three outcomes: an added server joins the existing layer and the frames keep
        // their lists; an ordinary log-on sets the layer up for this server and then empties the
        // lists through ReInit; with `skipNetworkSetup` neither is touched.
        if (!skipNetworkSetup && addServer) {
            VQ_LOG(LOG_TRACE, "Call NetManager::AddServer");
            if (!NetManager::AddServer(&server, userName, password)) {
                VQ_LOG(LOG_TRACE, "Return 27 from CVostViewApp::UserLogin()");
                return false;
            }
        } else if (!skipNetworkSetup) {
            VQ_LOG(LOG_TRACE, "Call NetManager::Init");
            if (!SetUpNetworkLayer(server, userName, password)) {
                VQ_LOG(LOG_TRACE, "Return 29 from CVostViewApp::UserLogin()");
                return false;
            }
            ReInit();
        }
        CContextHelper& link = GetContextHelper();
        // The link is updated only when both a user and a patient context are present, and only
        // after the log-on has succeeded in full.
        if (link.GetUserHandler().HasUserContext() && link.GetPatientHandler().HasPatientContext()) {
            VQ_LOG(LOG_INFORMATION, "CVostViewApp::UserLogin - Call gContextHelper.UpdateHandlers()");
            link.UpdateHandlers(false);
        }
        VQ_LOG(LOG_TRACE, "Exit from CVostViewApp::UserLogin");
        return true;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in bool CVostViewApp::UserLogin - %s", error.what());
        return false;
    }
}

// Rebuilds the frames' session state from m_CurrentServer, m_LoggedServers and m_bOnline, so those
// must be final before the call. The lists are cleared before they are filled, or servers of the
// earlier session would stay in them. The current server comes first. Off-line, the server list
// holds just that one and the list of servers to search stays empty.
void CVostViewApp::SetUpFramesAfterLogin()
{
    const CDataFromINI& data = *gDataFromINI;
    for (std::size_t i = 0; i < m_Frames.size(); ++i) {
        AppFrame& frame = *m_Frames[i];
        frame.UpdateMonitorButtons();
        frame.SortPatientList(0, false, false);
        frame.PostLoadPatientList(m_bOnline);
        frame.SetOnline(m_bOnline);
        frame.GetSearchServerNames().clear();
        frame.SetLocalSearchMode(false);
        frame.GetServerList().clear();
        frame.GetServerList().push_back(m_CurrentServer);
        // UserLogin has stored this login already, but ReInit and UserLogout clear logins by
        // nickname. When the earlier session used the same server, the fresh login went with the
        // old one and has to be set again.
        SetServerLogin(m_CurrentServer.nickname, m_strUserName, m_strPassword, m_CurrentServer.currentSite);
        if (m_bOnline) {
            frame.GetSearchServerNames().push_back(m_CurrentServer.nickname);
            for (const ServerInfo& server : m_LoggedServers) {
                frame.GetServerList().push_back(server);
                frame.GetSearchServerNames().push_back(server.nickname);
            }
        }
        frame.ClearHasSearchedServer();
        frame.RecalcWindowFrame();
        // The settings may hold fewer entries than there are frames. With two entries and three
        // frames, the third gets the default widths. A missing entry for disc mode is passed as an
        // empty text.
        if (i < data.ColumnSettings.size())
            frame.ApplyColumnSettings(data.ColumnSettings[i],
                                      i < data.ColumnSettingsCD.size() ? data.ColumnSettingsCD[i] : "");
        else
            frame.ResetColumnsWidthDef();
        if (i < data.StudyListSort.size())
            frame.SetStudyListSort(data.StudyListSort[i].load());
        frame.ShowLocalOnlyCheck(m_bOnline);
        frame.UpdateFrameTitles();
        if (m_bOnline)
            frame.StartUpdateMessages();
    }
}

// Saves the user's profile, then releases the current server, the further ones and those in the
// frames' lists. A server may be in several of these places and is then released more than once,
// so the release has to bear repeats. The user name, password and current server stay in the
// members; only the logged-in mark is taken back.
void CVostViewApp::UserLogout()
{
    try {
        ClearStudyDownloadedStates();
        CVostViewIni profile;
        profile.setINIUserProfileValues();
        const auto release = [](const ServerInfo& server) {
            ClearServerLogin(server.nickname);
            UnregisterServerSession(&server);
        };
        release(m_CurrentServer);
        for (const ServerInfo& server : m_LoggedServers)
            release(server);
        for (const auto& frame : m_Frames)
            for (const ServerInfo& server : frame->GetServerList())
                release(server);
        // Comes after the loops, because a session counts as unused only once its holders have
        // been unregistered.
        LogoutUnusedServerSessions();
        m_bLoggedIn = false;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewApp::UserLogout - %s", error.what());
    }
}

// Clears the frames' server lists when a new network layer has been set up. During a log-on
// m_CurrentServer is still the earlier server, so its session is spared here and released by
// UserLogout in TryLogin; its stored login is cleared nevertheless. The lists stay empty until
// SetUpFramesAfterLogin or StartFrames fills them.
void CVostViewApp::ReInit()
{
    try {
        for (const auto& frame : m_Frames) {
            for (const ServerInfo& server : frame->GetServerList()) {
                ClearServerLogin(server.nickname);
                if (!server.IsNamed(m_CurrentServer.nickname))
                    UnregisterServerSession(&server);
            }
        }
        LogoutUnusedServerSessions();
        // The lists are emptied last, since the loop above reads from them which logins and
        // sessions to release.
        for (const auto& frame : m_Frames)
            frame->GetServerList().clear();
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewApp::ReInit - %s", error.what());
    }
}
