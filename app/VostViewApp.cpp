/*
 * Starts, runs and ends the viewer process. InitInstance first offers its command line to a viewer
 * that is already running; when there is none, it builds up global data, command line settings,
 * memory manager, network, codecs, login and monitor frames in that order. A false return ends the
 * start, and m_nExitCode tells a finished job from a failure. Run then holds the event loop, and
 * the destructor takes everything down again, guided by flags such as m_bGlobalsReady that record
 * how far the start got. The settings in gDataFromINI and the current CommandLineHandler are
 * shared by nearly all steps, so both must be in place early.
 */
#include "app/VostViewApp.h"

#include "app/ContextHelper.h"
#include "app/DataFolders.h"
#include "config/AppState.h"
#include "app/InstanceChannel.h"
#include "app/VostLoginDialog.h"
#include "foundation/ScreenDepth.h"
#include "cache/BackgroundCopyThread.h"
#include "config/DataFromINI.h"
#include "config/DisplayConstants.h"
#include "config/ServerList.h"
#include "config/VostViewIni.h"
#include "foundation/GuardedDelete.h"
#include "foundation/Log.h"
#include "foundation/SQLiteProvider.h"
#include "foundation/StringUtils.h"
#include "foundation/UtilitiesFiles.h"
#include "imageframe/ImageFrame.h"
#include "imaging/ImageDecoders.h"
#include "imaging/MemoryManager.h"
#include "imaging/PrivateDictionary.h"
#include "cache/DownloadItem.h"
#include "cache/DownloadTables.h"
#include "net/NetManager.h"
#include "net/ServerSessions.h"
#include "net/VostInternetSession.h"
#include "platform/Notice.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Does not own the application object: the constructor stores its own address here and the
// destructor sets it back to null as its last step.
CVostViewApp* gApp = nullptr;

void FatalBox(const std::string& text)
{
    platform::MessageBox(text, "Fatal Error", platform::MB_OK | platform::MB_ICONERROR);
}

void FileErrorBox(const std::string& text)
{
    platform::MessageBox(text, "File Error", platform::MB_OK | platform::MB_ICONERROR);
}

bool Exists(const std::string& path)
{
    return CUtilities::FileAccessCheck(path, 0) == 0;
}

// The folder of the main INI at the first reading: the current folder when it holds the INI,
// else the program's folder (where the build puts the templates).
std::string FirstIniFolder()
{
    // With an error code current_path does not throw. If the current folder cannot be determined,
    // the condition below fails and the program's folder is used.
    std::error_code error;
    const fs::path current = fs::current_path(error);
    // Whatever carries the name counts: a file that cannot be read is reported, not passed over.
    if (!error && fs::exists(fs::symlink_status(current / CVostViewIni::kMainIniFileName, error)))
        return current.string();
    // The trailing slash is cut so that both branches return a folder in the same form; the size
    // test keeps a plain "/" whole.
    std::string folder = CUtilities::GetExeFolder();
    if (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// A value of DICOMIMAGESPATH or RISMSGPATH: surrounding double quotes and trailing separators go.
std::string CommandLineFolder(std::string value)
{
    // A leading quote is taken as one of a pair, so the first and last characters go together. A
    // value that is just one quote becomes empty instead of reaching substr with a wrapped length.
    if (!value.empty() && value.front() == '"')
        value = value.size() >= 2 ? value.substr(1, value.size() - 2) : std::string();
    // Runs after the quotes are gone, because a separator inside them is not the last character
    // before that. For example "/data/img/" in quotes becomes /data/img/ and then /data/img, while
    // a lone / stays because of the size test.
    while (value.size() > 1 && (value.back() == '\\' || value.back() == '/'))
        value.pop_back();
    return value;
}

std::string ServerAddress(bool https, const std::string& host, int port)
{
    return StrFormat("%s://%s:%d", https ? "https" : "http", host.c_str(), port);
}

}  // namespace

// Null before the application object is constructed and after its destructor has finished, so
// callers that may run at those times must check.
CVostViewApp* GetVostViewApp()
{
    return gApp;
}

// Reads the handler that is current at the time of the call, so the answer can change when a
// second start forwards a new command line. Without a handler, as before InitCommandLine or late
// in the destructor, it is false.
bool IsUrlMode()
{
    const CommandLineHandler* handler = GetCommandLineHandler();
    return handler != nullptr && handler->m_bUrlMode;
}

// Needs both flags: a disc start without automatic viewing gives false, and so does automatic
// viewing without a disc.
bool IsCDAutoView()
{
    const CommandLineHandler* handler = GetCommandLineHandler();
    return handler != nullptr && handler->m_bCDROM && handler->m_bAutoView;
}

bool IsShowStudyList()
{
    const CommandLineHandler* handler = GetCommandLineHandler();
    return handler != nullptr && handler->m_bShowStudyList;
}

int GetIntegrityLevel()
{
    return 2;
}

// Does no start work that can fail visibly; that is left to InitInstance. It joins the arguments
// into one line and registers two callbacks, which the destructor must withdraw because the first
// one captures this object.
CVostViewApp::CVostViewApp(std::vector<std::string> arguments)
    : m_Arguments(std::move(arguments)), m_pScoutLines(std::make_unique<AScoutLines>())
{
    gApp = this;
    // Arguments are joined by single blanks, with none before the first: {"a", "b"} becomes "a b".
    // This text is what InitCommandLine parses and what TakeOrForwardInstance sends to a running
    // viewer.
    for (std::size_t i = 0; i < m_Arguments.size(); ++i)
        m_strCommandLine += (i > 0 ? " " : "") + m_Arguments[i];
    // Every server the application knows, for the log-off of unused sessions.
    SetAllServersSource([this] { return GetAllServers(); });
    // The HTTP client names the context's user while the viewer follows one.
    CVostInternetSession::SetUserContextProbe([] { return GetContextHelper().GetUserHandler().HasUserContext(); });
}

CVostViewApp::~CVostViewApp()
{
    // A destructor must not let an exception out, as that would end the process at once. A throw
    // skips the rest of this block, but the steps after the catch still run.
    try {
        m_IdleHook.reset();
        if (!m_bExitDone)
            CloseApplication();
        // The image frames leave the scout lines while they still exist; after m_Frames.clear()
        // the pointers needed for RemoveFrame would be gone.
        for (const auto& frame : m_Frames)
            if (CImageFrame* imageFrame = frame->GetImageFrame())
                m_pScoutLines->RemoveFrame(imageFrame);
        m_Frames.clear();
        // A start from the web page leaves the browser's launching window to close, unless the
        // settings keep it (no such window exists here: the call changes nothing else).
        if (CommandLineHandler* handler = GetCommandLineHandler();
            handler != nullptr && handler->m_bWebStart && gDataFromINI != nullptr && !gDataFromINI->NotCloseBrowser)
            handler->CloseHiddenWindows("Launch VOSTQuil");
        // Comes after the browser window step, which still needs the handler. From here on the
        // questions such as IsUrlMode answer false.
        SetCommandLineHandler(nullptr);
        UnregisterCodecs();
        // Set near the end of InitGlobals. A start that merely forwarded its command line has it
        // unset, and so does not touch the temporary folder or databases that the running viewer
        // uses.
        if (m_bGlobalsReady) {
            // The temporary folder goes with everything in it, never a protected folder.
            if (gDataFromINI != nullptr) {
                // The path is tested for empty first, so a missing setting does not turn into a
                // delete call without a target.
                const std::string temp = gDataFromINI->GetTempFullPath();
                if (!temp.empty())
                    CUtilities::DeleteInsideRoot(temp, "/", CUtilities::kProtectAll);
                // Written while m_ActivityLog is still open; it is closed at the end of this
                // block.
                UserActivityLog::LogAction(gDataFromINI->LastUserID, "", 3);
            }
            // A cache writer that would not stop keeps the databases open.
            if (!NetManager::IsCacheProcessThreadDetached())
                SQLiteProvider::DestroyAll();
            // The counterparts of InitMonitorCounters and InitStudyDownloadedStates in
            // InitGlobals, reached only when those calls were made.
            FreeMonitorCounters();
            FreeStudyDownloadedStates();
            ReleaseCachedDownloadObject(nullptr);
            // Also reached after a configure-only start, where InitInstance returns before
            // CMemoryManager::Create. Destroy therefore has to cope with a manager that was not
            // created.
            CMemoryManager::Destroy();
            m_ActivityLog.Close();
        }
        m_CoverWindows.clear();
        m_pScoutLines.reset();
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewApp::~CVostViewApp - %s", error.what());
    }
    // Stands outside the try block so that the callback holding this object is withdrawn even when
    // the cleanup above threw. Left in place, it would call GetAllServers on a destroyed object.
    SetAllServersSource({});
    CVostInternetSession::SetUserContextProbe({});
    GetContextHelper().Reset();
    gApp = nullptr;
}

// Parses the text into a new handler and makes it the current one even when the text holds no
// operation, so that later steps find a handler. The result is false only for a fatal command
// line; m_nExitCode is then kExitCommandLine.
bool CVostViewApp::InitCommandLine(const std::string& text)
{
    auto handler = std::make_unique<CommandLineHandler>();
    const bool commandLine = handler->checkForCommandLineOperation(text.c_str());
    const bool fatal = commandLine && handler->m_bFatal;
    // The error must be shown before the handler is moved away below, since the local pointer is
    // null afterwards. The outcome is kept in `fatal` for the same reason.
    if (fatal)
        handler->ShowError();
    SetCommandLineHandler(std::move(handler));
    m_strCommandLine = text;
    if (fatal) {
        m_nExitCode = kExitCommandLine;
        return false;
    }
    return true;
}

// Reads the settings in two rounds. The first INI tells where the spool lies; the folders are made
// there, the configuration is copied into them, and the copy is then read as the settings to work
// with. Protected folders, logs and databases follow because they need those final paths. Failures
// return false, and exceptions are turned into a message and false as well.
bool CVostViewApp::InitGlobals()
{
    VQ_LOG(LOG_TRACE, "Enter into CVostViewApp::InitGlobals");
    // Logs and shows the same text and returns false, so that a failing step can end the method
    // with a single return statement.
    const auto fail = [](const char* text) {
        VQ_LOG(LOG_ERROR, "CVostViewApp::InitGlobals - %s", text);
        FatalBox(text);
        return false;
    };
    try {
        if (!InitCommandLine(m_strCommandLine)) {
            if (m_nExitCode != kExitCommandLine)
                VQ_LOG(LOG_ERROR, "CVostViewApp::InitGlobals - Failed to initialize command line.");
            return false;
        }
        // There may be no primary screen, in which case the depth keeps its earlier value.
        // InitInstance reads it again once the frames are set up.
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            gDeviceScreenBits = screen->depth();

        // Has to be known before the INI is read for the first time. CopyConfigFiles later relies
        // on the templates lying in the same place.
        gIniFolder = FirstIniFolder();
        CVostViewIni ini;
        if (!ini.getINIValues(true))
            return fail("Failed to read INI file.");
        CDataFromINI& data = *gDataFromINI;
        // A disc start works with the INI as first read: nothing is copied to the spool and there
        // is no second reading.
        if (data.CDMode) {
            VQ_LOG(LOG_TRACE, "CVostViewApp::InitGlobals - Reading from CD...");
        } else {
            if (!CreateDirectories())
                return fail("Failed to create directories.");
            if (!CopyConfigFiles(ini))
                return fail("Failed to copy configuration files.");
            // Clears the first reading before the copy in the spool is read. `data` was taken
            // before this point, which is why the code below fetches the settings anew as
            // `settings`.
            ResetDataFromINI();
            CVostViewIni copy;
            if (!copy.getINIValues(false))
                return fail("Failed to read INI file from the spool.");
        }
        // For a disc start this is the first creation of the folders. For other starts it repeats
        // the step with the second reading, whose paths may differ from those of the first INI.
        if (!CreateDirectories())
            return fail("Failed to create directories.");
        CDataFromINI& settings = *gDataFromINI;

        // What no delete may ever reach.
        using namespace CUtilities;
        // Filled from `settings`, the final reading, since the paths of the first INI may no
        // longer apply. The groups are kept apart by kind so that a delete can name the kinds it
        // must spare, as the destructor does with kProtectAll.
        SetProtectedFolders(kProtectSpoolRoot, {settings.GetSpoolRootPath()});
        SetProtectedFolders(kProtectDatabases,
                            {settings.GetDatabaseFullFileName(), settings.GetUsersDatabaseFullFileName()});
        SetProtectedFolders(kProtectViewer, {GetExeFolder()});
        SetProtectedFolders(kProtectProfiles,
                            {settings.GetUsersProfilesFullPath(), settings.GetUsersProfilesBackupFullPath()});
        SetProtectedFolders(kProtectActivity,
                            {settings.GetUsersActivityLogFullPath(), settings.GetUsersActivityLogBackupFullPath()});

        // Possible only now, because the log folder comes from the final settings. Anything logged
        // further up was logged before this file name was set.
        CLog::GetInstance()->SetFileName(settings.GetUsersActivityLogFullPath() + "/Logfile.txt");
        VQ_LOG(LOG_OFF, "*****  %s %s  started.  *****", kProductName, kVersionText);

        // Unlike the context link below, this log is required: without it the start ends here.
        if (!m_ActivityLog.Create("VostQuil", settings.GetUsersActivityLogFullPath(),
                                  settings.GetUsersActivityLogBackupFullPath()))
            return fail("Failed to initialize user activity log.");
        AttachContextLink();

        VQ_LOG(LOG_TRACE, "CVostViewApp::InitGlobals - Calling SQLiteProvider::CreateInstance...");
        VQ_LOG(LOG_TRACE, "CVostViewApp::InitGlobals - %s", settings.GetDatabaseFullFileName().c_str());
        SQLiteProvider::CreateInstance(settings.GetDatabaseFullFileName(), settings.GetUsersDatabaseFullFileName(),
                                       true);
        InitMonitorCounters(1);
        InitStudyDownloadedStates();
        LoadPrivateDictionary();
        // Tells the destructor that the databases, counters and activity log above need cleaning
        // up. A new global that the destructor must release belongs before this line.
        m_bGlobalsReady = true;
        // Started last, after the databases and the other globals have been set up, and only when
        // the setting asks for it.
        if (settings.AutoCopyForOfflineServer) {
            m_BackgroundCopy = std::make_unique<CBackgroundCopyThread>();
            m_BackgroundCopy->Start();
        }
        VQ_LOG(LOG_TRACE, "Exit from CVostViewApp::InitGlobals");
        return true;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewApp::InitGlobals - %s", error.what());
        FatalBox(StrFormat("%s:\n%s", "Error during global initialization", error.what()));
        return false;
    }
}

// The order matters: on a disc start the clearing removes the spool root with everything in it, so
// the folders must be created afterwards. Without loaded settings the clearing does nothing and
// the result is false.
bool CVostViewApp::CreateDirectories()
{
    ClearTempDirectory();
    return gDataFromINI != nullptr && CreateDataFolders(*gDataFromINI);
}

void CVostViewApp::ClearTempDirectory()
{
    // On a normal start the spool holds the configuration and other data that must outlive the
    // process, so it is cleared for disc starts only.
    if (gDataFromINI == nullptr || !gDataFromINI->CDMode)
        return;
    // A disc start keeps its spool root in the temporary folder (the command line put it there).
    const char* temp = std::getenv("TMPDIR");
    // An unset and an empty TMPDIR are treated alike: both give /tmp. With TMPDIR=/var/tmp the
    // root is /var/tmp.
    const std::string root = (temp != nullptr && *temp != '\0') ? temp : "/tmp";
    CUtilities::DeleteInsideRoot(gDataFromINI->GetSpoolRootPath(), root, CUtilities::kProtectViewer);
}

// Fills the configuration folder with what it lacks and leaves files already there as they are, so
// that settings changed in the spool survive the next start. The main INI must end up there, while
// a template that is not found beside the first INI is passed over.
bool CVostViewApp::CopyConfigFiles(CVostViewIni& ini)
{
    try {
        const std::string target = gDataFromINI->GetConfigFullPath();
        const auto copy = [&](const std::string& source, const std::string& name) {
            std::error_code error;
            // With skip_existing, copy_file returns false without an error when the target is
            // already there. That is why false alone is not a failure and the error code is tested
            // next.
            if (fs::copy_file(source, target + "/" + name, fs::copy_options::skip_existing, error))
                return true;
            if (!error)
                return true;
            const std::string text = StrFormat("Could not copy \"%s\" to configuration directory \"%s\":\n%s",
                                               name.c_str(), target.c_str(), error.message().c_str());
            VQ_LOG(LOG_ERROR, "CVostViewApp::CopyConfigFiles - %s", text.c_str());
            FileErrorBox(text);
            return false;
        };
        // The copy's name is fixed by kMainIniFileName, whatever path the INI was read from,
        // because the second reading in InitGlobals expects it in the configuration folder.
        if (!Exists(target + "/" + CVostViewIni::kMainIniFileName)) {
            std::string mainIni;
            if (!ini.getINIfileName(mainIni)) {
                VQ_LOG(LOG_ERROR, "CVostViewApp::CopyConfigFiles - Could not access the main INI file.");
                return false;
            }
            if (!copy(mainIni, CVostViewIni::kMainIniFileName))
                return false;
        }
        // The templates lie beside the main INI that was read first.
        std::string source;
        // `source` is joined directly with the file names below, so it has to end with a
        // separator.
        if (!ini.BuildPathToIniFile(source)) {
            const std::string text = StrFormat("Could not get the current directory: %s", std::strerror(errno));
            VQ_LOG(LOG_ERROR, "CVostViewApp::CopyConfigFiles - %s", text.c_str());
            FileErrorBox(text);
            return false;
        }
        for (const char* name :
             {CVostViewIni::kProfileFileName, "HangingProtocols.xml", "markup-template.xml", "report_template.html"}) {
            // A template is copied only if the target lacks it and the source has it. Just a
            // failed copy of an existing template makes the method return false.
            if (!Exists(target + "/" + name) && Exists(source + name) && !copy(source + name, name))
                return false;
        }
        return true;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewApp::CopyConfigFiles - %s", error.what());
        return false;
    }
}

// True when the command line carries something to store but names no server to open. A
// DICOMIMAGESPATH alone gives true and InitInstance ends after saving; the same value together
// with a server goes on to the login.
bool CVostViewApp::IsConfigureOnlyStart() const
{
    const CommandLineHandler* handler = GetCommandLineHandler();
    return handler != nullptr &&
           (!handler->m_strAddModifyServer.empty() || !handler->m_strDicomImagesPath.empty() ||
            !handler->m_strRisMsgPath.empty()) &&
           handler->m_strServer.empty();
}

// Takes the folders first and the server entry second, and reports through `changed` whether
// either altered the stored settings. It has to run after InitGlobals, which loads the settings
// and parses the command line.
void CVostViewApp::ApplyCommandLineSettings(bool& changed)
{
    changed = false;
    const CommandLineHandler* handler = GetCommandLineHandler();
    if (handler == nullptr || gDataFromINI == nullptr)
        return;
    CDataFromINI& data = *gDataFromINI;
    if (!handler->m_strDicomImagesPath.empty()) {
        const std::string folder = CommandLineFolder(handler->m_strDicomImagesPath);
        if (!EqualsNoCase(folder, data.GetImageDirectoryFullPath())) {
            data.ImageDirectory = folder;
            changed = true;
        }
    }
    if (!handler->m_strRisMsgPath.empty()) {
        const std::string folder = CommandLineFolder(handler->m_strRisMsgPath);
        if (!EqualsNoCase(folder, data.GetImageNotificationFullPath())) {
            data.ImageNotificationPath = folder;
            changed = true;
        }
    }
    // The INI is written once for both folders, and not at all when the command line repeats what
    // is already set.
    if (changed) {
        CVostViewIni ini;
        if (ini.getINIfile())
            ini.setINIValues();
    }
    // Passes the folder result in, so a folder change still counts when the server entry is
    // missing, unchanged or refused.
    changed = ApplyAddModifyServer(changed);
}

bool CVostViewApp::ApplyAddModifyServer(bool changed)
{
    const CommandLineHandler* handler = GetCommandLineHandler();
    std::string value = handler->m_strAddModifyServer;
    if (value.empty())
        return changed;
    if (value.front() == '"')
        value = value.size() >= 2 ? value.substr(1, value.size() - 2) : std::string();
    std::vector<std::string> pieces;
    // Empty pieces are kept so that the positions stay fixed: "a;;c" gives "a", "" and "c". The
    // text after the last semicolon is also a piece, so four semicolons make five pieces.
    for (std::size_t start = 0;;) {
        const std::size_t semicolon = value.find(';', start);
        pieces.push_back(value.substr(start, semicolon == std::string::npos ? std::string::npos : semicolon - start));
        if (semicolon == std::string::npos)
            break;
        start = semicolon + 1;
    }
    // All five parts are needed because pieces[4] is read below. A shorter text is ignored and
    // further parts have no effect.
    if (pieces.size() <= 4)
        return changed;
    ServerInfoList list;
    LoadServerList(list);
    ServerInfo wanted;
    wanted.type = SERVER_TYPE_HTTP;
    wanted.nickname = pieces[0];
    wanted.host = pieces[2];
    wanted.port = std::atoi(pieces[3].c_str());
    wanted.servicePath = pieces[4] + "com.vost.Fendrix.Servlet.WebClientServlet";
    for (char& c : wanted.servicePath)
        if (c == '\\')
            c = '/';
    wanted.useHttps = EqualsNoCase(pieces[1], "https");

    // Points into `list`, so the list must not grow while it is in use. The entry "Off-line" is
    // not picked as the one to change, and among equal nicknames the last one wins.
    ServerInfo* found = nullptr;
    for (ServerInfo& server : list)
        if (server.nickname == wanted.nickname && server.nickname != "Off-line")
            found = &server;
    const bool differs = found == nullptr || found->type != wanted.type || found->host != wanted.host ||
                         found->port != wanted.port || found->servicePath != wanted.servicePath ||
                         found->useHttps != wanted.useHttps;
    if (!differs && !changed)
        return changed;
    if (found != nullptr &&
        (found->host != wanted.host || found->port != wanted.port || found->useHttps != wanted.useHttps)) {
        // A start from a link must not move an existing server elsewhere unnoticed.
        const std::string text =
            StrFormat("The command line changes the server \"%s\" from %s to %s. Apply the change?",
                      wanted.nickname.c_str(), ServerAddress(found->useHttps, found->host, found->port).c_str(),
                      ServerAddress(wanted.useHttps, wanted.host, wanted.port).c_str());
        // Anything but a yes leaves the server list unsaved. The incoming `changed` is returned,
        // since folder changes made earlier still stand.
        if (platform::MessageBox(text, "Warning", platform::MB_YESNO | platform::MB_ICONWARNING) != platform::IDYES)
            return changed;
    }
    if (found == nullptr) {
        list.push_back(wanted);
        // Taken after push_back, because growing the vector may move its elements.
        found = &list.back();
    }
    // Copied field by field instead of assigning the whole entry, so that anything else an
    // existing entry holds is kept.
    found->type = wanted.type;
    found->host = wanted.host;
    found->port = wanted.port;
    found->servicePath = wanted.servicePath;
    found->useHttps = wanted.useHttps;
    SaveServerList(list);
    return true;
}

void CVostViewApp::RegisterCodecs()
{
    // RLE stays registered with the other decoders: the image pipeline shows RLE files.
    ImageDecoders::Register();
    m_bCodecsRegistered = true;
}

// The flag makes a second call harmless: after a failed login InitInstance unregisters the
// decoders itself, and the destructor calls this again.
void CVostViewApp::UnregisterCodecs()
{
    if (!m_bCodecsRegistered)
        return;
    ImageDecoders::Cleanup();
    m_bCodecsRegistered = false;
}

void CVostViewApp::SetOnline(bool online)
{
    gIsOnline = online;
}

// Returns copies, the current server first and then the lists of the frames in order. A server
// known to several frames appears several times.
std::vector<ServerInfo> CVostViewApp::GetAllServers() const
{
    std::vector<ServerInfo> servers{m_CurrentServer};
    for (const auto& frame : m_Frames)
        for (const ServerInfo& server : frame->GetServerList())
            servers.push_back(server);
    return servers;
}

// True means this process goes on as the viewer; false means a running one has answered and this
// process ends with the exit code set here.
bool CVostViewApp::TakeOrForwardInstance()
{
    const std::string path = CInstanceChannel::SocketPath();
    if (path.empty())
        return true;  // logged; the viewer runs without the check
    // An empty result means that nobody answered, and this process starts listening itself. Any
    // state other than WindowGone counts as handed over and gives kExitNormal.
    if (const auto state = CInstanceChannel::ForwardToRunning(path, m_strCommandLine)) {
        if (*state == CInstanceChannel::State::WindowGone) {
            platform::MessageBox(
                StrFormat("Another instance of application is still running. Please close the Message Box,\nwait "
                          "about 30 seconds and run the application again. If this message appears again,\nopen "
                          "Task Manager, click the Application tab, and stop %s application.",
                          kProductName),
                "Warning", platform::MB_OK | platform::MB_ICONINFORMATION);
            m_nExitCode = kExitError;
        } else {
            m_nExitCode = kExitNormal;
        }
        return false;
    }
    m_Instance = std::make_unique<CInstanceChannel>();
    using State = CInstanceChannel::State;
    m_Instance->Listen(
        path,
        [this] {
            // An open login dialog is the window of a viewer that is still logging in.
            QWidget* window = m_pLoginDialog != nullptr && m_pLoginDialog->isVisible() ? m_pLoginDialog : nullptr;
            if (window == nullptr) {
                // NoWindow means no frame has been created yet, whereas WindowGone below means a
                // frame exists without its window. The difference matters to the sender, which
                // shows its warning just for WindowGone.
                if (m_Frames.empty())
                    return State::NoWindow;
                window = m_Frames.front()->GetWindow();
            }
            if (window == nullptr)
                return State::WindowGone;
            if (!window->isVisible())
                return State::Hidden;
            // Raising does not restore a minimized window, so that comes first.
            if (window->isMinimized())
                window->showNormal();
            window->raise();
            window->activateWindow();
            return State::Raised;
        },
        [this](const std::string& text, State state) { OnForwardedCommandLine(text, state == State::Raised); });
    return true;
}

void CVostViewApp::OnForwardedCommandLine(const std::string& text, bool raised)
{
    // The login dialog takes no command line; the main frame does once it exists.
    if (m_pLoginDialog != nullptr || m_Frames.empty())
        return;
    // Parsed into a separate handler, so that a fatal text is reported and the current handler
    // stays in use.
    auto handler = std::make_unique<CommandLineHandler>();
    if (handler->checkForCommandLineOperation(text.c_str()) && handler->m_bFatal) {
        handler->ShowError();
        return;
    }
    SetCommandLineHandler(std::move(handler));
    // The main frame asks about a new study, switches the session and runs the new study's
    // search itself.
    m_Frames.front()->OnUpdateCommandLine(raised);
}

bool CVostViewApp::InitInstance()
{
    VQ_LOG(LOG_TRACE, "Enter into CVostViewApp::InitInstance");
    // Must stay the first step: a second start then ends before it reads the INI, clears or
    // creates folders, or opens the databases of the running viewer.
    if (!TakeOrForwardInstance())
        return false;
    if (!InitGlobals()) {
        VQ_LOG(LOG_ERROR, "CVostViewApp::InitInstance - Global initializing failed.");
        return false;
    }
    bool changed = false;
    ApplyCommandLineSettings(changed);
    // The false return is no failure here, which is why the exit code is set to normal first. The
    // settings were already saved by the call above.
    if (IsConfigureOnlyStart()) {
        m_nExitCode = kExitNormal;
        return false;
    }
    const CDataFromINI& data = *gDataFromINI;
    if (!CMemoryManager::Create(static_cast<unsigned>(data.MemoryUsagePercent.load()))) {
        VQ_LOG(LOG_ERROR, "CVostViewApp::InitInstance - Memory manager initializing failed.");
        return false;
    }
    VQ_LOG(LOG_TRACE, "CVostViewApp::InitInstance - Creating download manager...");
    VQ_LOG(LOG_TRACE, "CVostViewApp::InitInstance - %s", data.GetSpoolRootPath().c_str());
    VQ_LOG(LOG_TRACE, "CVostViewApp::InitInstance - %s", data.GetImageDirectoryFullPath().c_str());
    VQ_LOG(LOG_TRACE, "CVostViewApp::InitInstance - %s", data.Database.get().c_str());
    if (!NetManager::CreateInstance(data.GetSpoolRootPath(), data.GetImageDirectoryFullPath(), data.Database, "",
                                    true)) {
        VQ_LOG(LOG_ERROR, "CVostViewApp::InitInstance - Network manager initializing failed.");
        return false;
    }
    m_bNetworkReady = true;
    VQ_LOG(LOG_TRACE, "CVostViewApp::InitInstance - Calling m_AccessManager.Init...");
    m_AccessManager.Init();
    RegisterCodecs();
    if (!Login(true)) {
        VQ_LOG(LOG_INFORMATION, "CVostViewApp::InitInstance - Login failed, exit.");
        // The destructor would also do this; the flag in UnregisterCodecs keeps the two from
        // colliding.
        UnregisterCodecs();
        return false;
    }
    VQ_LOG(LOG_TRACE, "CVostViewApp::InitInstance - Calling InitMonitors...");
    if (!InitMonitors(true)) {
        VQ_LOG(LOG_ERROR, "CVostViewApp::InitInstance - Main frame initializing failed.");
        return false;
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        gDeviceScreenBits = screen->depth();
    VQ_LOG(LOG_TRACE, "CVostViewApp::InitInstance - gDeviceScreenBits: %d", gDeviceScreenBits);
    // Eight bits must be tested first, as 8 is also below 24. A depth of 16 gets the warning and
    // the start goes on; 24 and 32 pass without a message.
    if (gDeviceScreenBits == 8) {
        gDataFromINI->useHardwareInterpolation = false;
        gUseHardwareInterpolation = 0;
    } else if (gDeviceScreenBits < 24) {
        platform::MessageBox(
            "VOST Quil supports 8, 24, and 32 bits/pixel settings\nof your graphics adapter.\n\nYour adapter is set "
            "to something like \"65k Colors\", which\nonly provides 32 shades of gray within those 65,000.\nBlame "
            "Microsoft, that is the way they defined 16 bits/pixel.\n\nYou need to QUIT the application, change your "
            "graphics adapter\nto 8 bits/pixel (256 color), 24 bits/pix (true color), or 32 bits/pix.",
            "", platform::MB_OK | platform::MB_ICONWARNING);
    }
    // A disc start shows the disc: the main frame enters its CD/DVD export mode, whose folder
    // is the disc root.
    if (data.CDMode && !m_Frames.empty())
        m_Frames.front()->SetDicomdirMode(true, false);
    // Comes after the disc mode has been set, so that the main frame starts in the mode it is to
    // show. The link state follows because it updates the titles of the frames.
    StartFrames();
    ShowContextLinkState();
    MakeShortcut();
    StartIdleHook();
    VQ_LOG(LOG_TRACE, "Exit from CVostViewApp::InitInstance.");
    m_nExitCode = kExitNormal;
    return true;
}

// To be called after InitInstance returned true. exec blocks until the event loop quits, and
// OnAppExit runs after it while the application object still exists. A loop status of 0 becomes
// kExitNormal, any other kExitError.
int CVostViewApp::Run()
{
    const int status = QApplication::exec();
    OnAppExit();
    return status == 0 ? kExitNormal : kExitError;
}

void CVostViewApp::AttachContextLink()
{
    CContextHelper& link = GetContextHelper();
    link.Attach();
    // Not attaching is no reason to stop: the viewer then works without a context.
    if (link.IsEnabled())
        VQ_LOG(LOG_INFORMATION, "CVostViewApp::InitGlobals - %s",
               link.IsAttached() ? "Attached to contextor" : "Failed to attach to contextor");
}

void CVostViewApp::ShowContextLinkState()
{
    if (!m_bOnline)
        return;
    CContextHelper& link = GetContextHelper();
    if (link.IsEnabled()) {
        // The state is set before the loop, because the frames rebuild their titles right after
        // it.
        link.SetTitleState(link.IsAttached() ? CContextHelper::kTitleLinked : CContextHelper::kTitleNotLinked);
        for (const auto& frame : m_Frames)
            frame->UpdateFrameTitles();
    }
    // Both a user and a patient context are needed; with just one of them the handlers are not
    // updated at the start.
    if (link.GetUserHandler().HasUserContext() && link.GetPatientHandler().HasPatientContext()) {
        VQ_LOG(LOG_TRACE, "CVostViewApp::InitInstance - Calling gContextHelper.UpdateHandlers...");
        link.UpdateHandlers(false);
    }
}
