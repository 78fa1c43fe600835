#pragma once
// CVostViewApp: the viewer's application object. One instance, made by the program's main on the
// GUI thread: InitInstance runs the start-up in its fixed order (single instance, command line,
// settings, folders and copies, log, databases, network layer, codecs, log-in, frames); the
// destructor releases what the start-up set up, in reverse.

#include "app/AppFrame.h"
#include "app/CommandLineHandler.h"
#include "cache/AccessManager.h"
#include "app/MonitorPlacement.h"
#include "app/PushedStudyNotice.h"
#include "config/ServerInfo.h"
#include "display/ScoutLinks.h"
#include "foundation/UserActivityLog.h"
#include "imageframe/Workspaces.h"
#include "net/UpdateManager.h"
#include "platform/ui/IdleHook.h"

#include <QRect>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CBackgroundCopyThread;
class CInstanceChannel;
class CVostLoginDialog;
class CVostViewIni;

// What a credential source hands to the login attempt; an empty user name: server, user and
// password come from the login dialog.
struct LoginRecord {
    ServerInfo server;
    std::string userName;
    std::string password;
    int accessLevel = 1;
};

class CVostViewApp {
public:
    // Exit statuses of the program.
    static constexpr int kExitNormal = 0;
    static constexpr int kExitError = 1;
    static constexpr int kExitCommandLine = 255;  // the command line's fatal error

    // The program's name and its one version text (log, titles, About box, the update check).
    static constexpr const char* kProductName = "VOST Quil";
    static constexpr const char* kVersionText = UpdateManager::kOwnVersion;

    // `arguments` without the program's name; the text is the arguments joined by one blank.
    explicit CVostViewApp(std::vector<std::string> arguments);
    virtual ~CVostViewApp();
    CVostViewApp(const CVostViewApp&) = delete;
    CVostViewApp& operator=(const CVostViewApp&) = delete;

    // The start-up; false: the program ends with ExitCode() (0 for a configure-only start or one
    // handed over to the running instance).
    bool InitInstance();
    int ExitCode() const { return m_nExitCode; }
    // The message loop until the main window closes; the exit status.
    int Run();

    bool InitGlobals();
    bool InitCommandLine(const std::string& text);
    void ApplyCommandLineSettings(bool& changed);
    // True for a command line that only adds a server or sets folders.
    bool IsConfigureOnlyStart() const;
    bool CreateDirectories();
    bool CopyConfigFiles(CVostViewIni& ini);
    // In disc mode the spool tree inside the temporary folder goes; otherwise nothing happens.
    void ClearTempDirectory();
    void RegisterCodecs();
    void UnregisterCodecs();
    void SetOnline(bool online);

    // The log-in at start and from the frames' Login command (app/VostViewAppLogin.cpp).
    bool Login(bool atStart);
    // One attempt with the record's or the dialog's credentials, then the set-up after it.
    bool TryLogin(LoginRecord& record, bool& directAttempt);
    // The log-on to one server: the web log-on on-line, the local account check off-line.
    bool UserLogin(bool online, ServerInfo& server, std::string& userName, std::string& password, bool addServer,
                   bool silent, bool skipNetworkSetup);
    // The local account check before the log-on to a DICOM server or the "Off-line" server; the
    // password may be replaced after an expiry, the level is the account's.
    bool VostViewServerAutorization(QWidget* parent, const std::string& nickname, const std::string& userName,
                                    std::string& password, bool offline, bool autoCreate, int& accessLevel,
                                    bool silent);
    // The disc viewer's check against the password file the disc export wrote.
    bool CheckLocalPassword(const std::string& userName, const std::string& password);
    // The password change of a server (app/VostViewAppPassword.cpp): asks for the new password,
    // sends it to a web server, then puts it in every frame's entry of the server and the saved
    // accounts; `password` (the current one) takes the new one. `account`: the log-on answer's,
    // may be null; `keepNetworkLayer` false restarts the server's download manager with it.
    bool ChangePassword(QWidget* parent, const std::string& userName, std::string& password, ServerInfo* server,
                        UserAccountInfo* account, bool expired, bool keepNetworkLayer);
    // Flag bits of LoginToAdditionalServer.
    static constexpr unsigned kAddSkipNetworkSetup = 1u << 0;
    static constexpr unsigned kAddSessionCredentials = 1u << 1;  // the server's own user and password
    static constexpr unsigned kAddRememberServer = 1u << 2;      // offer "Save password", keep the login
    static constexpr unsigned kAddShowDialog = 1u << 3;          // no silent attempt first
    static constexpr unsigned kAddPasswordInDialog = 1u << 4;
    static constexpr unsigned kAddSavePasswordChecked = 1u << 5;
    // One more server (app/VostViewAppServers.cpp): a silent log-on with the session's user,
    // else a second login dialog for that server alone; `server` takes the one logged in to.
    bool LoginToAdditionalServer(QWidget* parent, ServerInfo& server, unsigned flags);
    // The further servers of the set chosen in the dialog, after its first server's log-in.
    void LoginToServerSetMembers(const CVostLoginDialog& dialog);
    // The frames' Change Password command: the current user, password and server.
    void OnChangePasswordCommand(QWidget* parent);
    void UserLogout();
    // The same user again on the current server, on-line or off-line
    // (app/VostViewAppRelogin.cpp); false leaves the session logged out.
    bool ReLogin(QWidget* parent, bool online);
    void ReInit();
    // The frames take the session's servers and on-line state.
    void SetUpFramesAfterLogin();
    // How the login dialog runs (tests drive it); the default shows it modally.
    std::function<int(CVostLoginDialog&)> m_RunLoginDialog;
    CVostLoginDialog* GetLoginDialog() const { return m_pLoginDialog; }
    const std::string& GetUserName() const { return m_strUserName; }
    bool IsLoggedIn() const { return m_bLoggedIn; }
    // The frames: made by the installed factory, one per monitor, entry 0 the main frame
    // (app/VostViewAppMonitors.cpp).
    bool InitMonitors(bool show);
    // The name the frames' covering and full-screen windows are made with.
    const std::string& GetFrameClassName();
    AppFrame* GetDicomDirFrame() const;
    void RestoreDefaultFrameRects();
    void ShowZoomSliders(bool show);
    void CollectColumnSettings();
    const std::vector<MonitorParams>& GetMonitors() const { return m_Monitors; }
    const std::vector<QRect>& GetDefaultFrameRects() const { return m_DefaultFrameRects; }
    const std::vector<std::unique_ptr<QWidget>>& GetCoverWindows() const { return m_CoverWindows; }
    AppFrame* GetFrame(std::size_t index) const { return index < m_Frames.size() ? m_Frames[index].get() : nullptr; }
    std::size_t GetFrameCount() const { return m_Frames.size(); }
    AScoutLines* GetScoutLines() const { return m_pScoutLines.get(); }

    // The idle work (app/VostViewAppIdle.cpp): the idle exit, then the toolbars' dropped-down
    // menus closed. The hook runs it while the message loop runs.
    bool OnIdle(int count);
    void StartIdleHook();
    // What "now" is for the idle exit (tests set a clock; none: the system clock).
    using IdleClock = std::function<std::chrono::steady_clock::time_point()>;
    void SetIdleClock(IdleClock clock) { m_IdleClock = std::move(clock); }
    // True when the action may go on: nothing is queued, off-line, or the user said Yes.
    bool ConfirmStopDownloads(bool exiting);
    // The Exit command: the shut-down with its question.
    void OnExitCommand() { OnAppExit(false); }
    // The old cached studies go when the main frame closes ([PATH] DeleteOnExit).
    void ClearCachedStudiesOnExit();
    // The offer of a desktop entry at start-up ([PATH] MakeShortcut).
    void MakeShortcut();
    // The notification area's state: the main window is never hidden into it here.
    bool IsHiddenInTray() const;
    void SetHasPushedFiles(bool hasPushedFiles) { m_bHasPushedFiles = hasPushedFiles; }
    bool HasPushedFiles() const { return m_bHasPushedFiles; }
    CPushedStudyNotice& GetPushedStudyNotice() { return m_PushedStudyNotice; }

    // The orderly end (the main window's close): network layer, frames, cache writer, databases.
    // skipConfirmation: no question about queued transfers (the idle exit).
    void OnAppExit(bool skipConfirmation = true);
    // True once the shut-down has begun.
    bool IsExiting() const;
    // The steps of the last OnAppExit, by name, for the log and for tests.
    const std::vector<std::string>& ExitSteps() const { return m_ExitSteps; }
    // A quit without OnAppExit still stops the network layer and the cache writer before the
    // databases close.
    void CloseApplication();

    // A later start's command line reached this viewer (raised: its window came to the front).
    void OnForwardedCommandLine(const std::string& text, bool raised);

    std::vector<ServerInfo> GetAllServers() const;
    const std::string& GetOwnCommandLine() const { return m_strCommandLine; }
    const std::vector<std::string>& GetArguments() const { return m_Arguments; }
    AppFrame* GetMainFrame() const { return m_Frames.empty() ? nullptr : m_Frames.front().get(); }
    AccessManager& GetAccessManager() { return m_AccessManager; }
    UserActivityLog& GetActivityLog() { return m_ActivityLog; }

    // A saved "UserDefault" search that equals the defaults is dropped from the profile.
    void RemoveDefaultUserSearch();
    CWorkspaces& GetWorkspaces() { return m_Workspaces; }
    const std::string& GetPassword() const { return m_strPassword; }  // in memory only

    ServerInfo m_CurrentServer;
    std::vector<ServerInfo> m_LoggedServers;
    // What the frames and the browser read and write of the session.
    AppFrame* m_pActiveFrame = nullptr;  // written by a frame's activation
    bool m_bOfflineAllowed = false;      // switching between the servers and off-line work is allowed
    std::string m_strPrevUserName;       // of the login before the current one
    std::string m_strPrevServerNickname;
    bool m_bPendingSiteRequest = false;  // set by a frame's push, read and cleared by the search bar
    bool m_bOnline = true;
    bool m_bLoginInProcess = false;
    bool m_bStartLoginFailed = false;
    std::string m_strLogonRequestHead = "Command=1\n";

    // The text of the first search (command line, default saved search or the settings' initial
    // query); empty: no search.
    std::string InitialSearchText() const;
    // The frames take the session's servers and run the first search.
    void StartFrames();

private:
    // The single-instance check: false when another viewer runs (the start then ends).
    bool TakeOrForwardInstance();
    // The CCOW link at start-up and its state in the titles (app/VostViewApp.cpp).
    void AttachContextLink();
    void ShowContextLinkState();
    // The CCOW log-in: false when the stored login differs from the context's (the program
    // then quits); otherwise the record may hold the site's account (app/VostViewAppLogin.cpp).
    bool TakeContextUser(LoginRecord& record);
    bool ApplyAddModifyServer(bool changed);
    void ShutDownServices();

    std::vector<std::string> m_Arguments;
    std::string m_strCommandLine;
    int m_nExitCode = kExitError;
    std::unique_ptr<AScoutLines> m_pScoutLines;
    std::vector<std::unique_ptr<AppFrame>> m_Frames;
    std::vector<MonitorParams> m_Monitors;
    std::vector<QRect> m_DefaultFrameRects;
    std::vector<std::unique_ptr<QWidget>> m_CoverWindows;
    QRect m_ReducedWorkArea;
    QRect m_FullMonitorArea;
    std::string m_strFrameClassName;
    IdleClock m_IdleClock;
    std::unique_ptr<platform::ui::IdleHook> m_IdleHook;
    bool m_bHasPushedFiles = false;
    CPushedStudyNotice m_PushedStudyNotice;
    bool m_bCachedStudiesCleared = false;
    std::vector<std::string> m_ExitSteps;
    CWorkspaces m_Workspaces;
    AccessManager m_AccessManager;
    UserActivityLog m_ActivityLog;
    std::unique_ptr<CBackgroundCopyThread> m_BackgroundCopy;
    std::unique_ptr<CInstanceChannel> m_Instance;
    CVostLoginDialog* m_pLoginDialog = nullptr;
    std::string m_strUserName;
    std::string m_strPassword;     // in memory only
    std::string m_strContextUser;  // the CCOW user a silent log-in is made for
    bool m_bLoggedIn = false;
    std::vector<std::string> m_PlainHttpWarned;  // servers whose unencrypted log-on was logged
    bool m_bCodecsRegistered = false;
    bool m_bGlobalsReady = false;
    bool m_bNetworkReady = false;
    bool m_bExitDone = false;
};

// The one application object; null before it is made and after it is gone.
CVostViewApp* GetVostViewApp();

// What the frames ask of the command line: URL mode, automatic viewing of a disc, the study list
// shown first; false without a command line.
bool IsUrlMode();
bool IsCDAutoView();
bool IsShowStudyList();
// The process's integrity level (1 low, 2 medium, 3 high): a Linux process is always medium.
int GetIntegrityLevel();
