// CVostViewApp: the frames at start, the first search, and the end of the program.

#include "app/VostViewApp.h"
#include "cache/BackgroundCopyThread.h"
#include "config/DataFromINI.h"
#include "foundation/EncipheredFile.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "imageframe/Workspaces.h"
#include "config/GlobaQueryParameters.h"
#include "net/NetManager.h"
#include "platform/Notice.h"
#include "platform/ui/Monitors.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

// Hands the frames their servers and first search at start, and runs the end of the program.
// SetAppFrameFactory installs the function that CreateAppFrame calls; without one it returns null.
// InitialSearchText picks the first search and StartFrames passes it to the frames with the
// session's servers. OnAppExit and CloseApplication are two ways out that share m_bExitDone, so
// the shut-down runs once, and both stop the network layer through ShutDownServices.
AppFrameFactory& FrameFactory()
{
    static AppFrameFactory factory;
    return factory;
}

}  // namespace

void SetAppFrameFactory(AppFrameFactory factory)
{
    FrameFactory() = std::move(factory);
}

std::unique_ptr<AppFrame> CreateAppFrame(int monitorIndex)
{
    return FrameFactory() ? FrameFactory()(monitorIndex) : nullptr;
}

// The command line's query comes first, then the default saved search, then the settings'
// InitialQuery. The first two are also written back to InitialQuery. An empty result means no
// search, while a bare line break means a search without criteria.
std::string CVostViewApp::InitialSearchText() const
{
    if (!m_bOnline || gDataFromINI == nullptr)
        return {};
    CDataFromINI& data = *gDataFromINI;
    if (const CommandLineHandler* handler = GetCommandLineHandler(); handler != nullptr) {
        if (std::string query = handler->GetInitialQuery(); !query.empty()) {
            data.InitialQuery = query;
            return query;
        }
    }
    if (!data.DefaultSearch.get().empty()) {
        if (const GlobaQueryParameters* search = data.FindSavedSearch(data.DefaultSearch)) {
            data.InitialQuery = search->getSearchString();
            return data.InitialQuery;
        }
        // A default search whose name matches no saved one ends the choice here; InitialQuery is
        // not tried instead.
        return {};
    }
    if (data.SkipInitialQuery)
        return {};
    // The word "default" counts as an empty query, so it ends up as a bare line break and still
    // searches.
    if (EqualsNoCase(data.InitialQuery.get(), "default\r\n"))
        data.InitialQuery = std::string();
    // An empty text still searches: the frame asks for every patient.
    return data.InitialQuery.get().empty() ? std::string("\r\n") : data.InitialQuery.get();
}

void CVostViewApp::StartFrames()
{
    const std::string search = InitialSearchText();
    for (const auto& frame : m_Frames) {
        frame->GetServerList().push_back(m_CurrentServer);
        frame->SetOnline(m_bOnline);
        if (m_bOnline) {
            frame->GetSearchServerNames().push_back(m_CurrentServer.nickname);
            for (const ServerInfo& server : m_LoggedServers) {
                frame->GetServerList().push_back(server);
                frame->GetSearchServerNames().push_back(server.nickname);
            }
        }
        frame->UpdateFrameTitles();
        if (!search.empty()) {
            GlobaQueryParameters query("InitialQuery", search);
            query.normalizationQueryParameters();
            frame->StartSearch(query.getSearchString());
        }
    }
}

void CVostViewApp::OnAppExit(bool skipConfirmation)
{
    if (m_bExitDone)
        return;
    // No keeps the program running, its queues as they are.
    if (!skipConfirmation && !ConfirmStopDownloads(true))
        return;
    // Set before the steps run, so that a call arriving while they are under way returns at once.
    m_bExitDone = true;
    m_ExitSteps.clear();
    try {
        for (const auto& frame : m_Frames)
            frame->PrepareExit();
        m_ExitSteps.push_back("StopBatchLoading");
        // The log-out comes before the network layer is freed and while the frames still hold
        // their server lists, which it walks to release the sessions.
        UserLogout();
        m_ExitSteps.push_back("UserLogout");
        // The download threads stop before what they posted is delivered.
        ShutDownServices();
        m_ExitSteps.push_back("FreeInstance");
        CUtilities::DeleteDecryptedTempCopies();
        m_ExitSteps.push_back("DeleteDecryptedTempCopies");
        if (m_BackgroundCopy != nullptr)
            m_BackgroundCopy->Stop();
        m_ExitSteps.push_back("StopBackgroundCopy");
        m_Workspaces.SelectMenuItem(CWorkspaces::kClearAllItem);
        m_ExitSteps.push_back("ClearWorkspaces");
        UnregisterCodecs();
        m_ExitSteps.push_back("UnregisterCodecs");
        // The main window closes once the current event is done (it may be its own close).
        if (AppFrame* main = GetMainFrame())
            if (QWidget* window = main->GetWindow())
                QMetaObject::invokeMethod(window, "close", Qt::QueuedConnection);
        m_ExitSteps.push_back("CloseMainWindow");
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewApp::OnAppExit - %s", error.what());
    }
}

bool CVostViewApp::IsExiting() const
{
    return m_bExitDone;
}

void CVostViewApp::ShutDownServices()
{
    // OnAppExit and CloseApplication can both get here; clearing the flag first makes the second
    // call do nothing.
    if (!m_bNetworkReady)
        return;
    m_bNetworkReady = false;
    NetManager::FreeInstance();
    // What the download threads posted before they stopped reaches its windows first.
    QApplication::sendPostedEvents();
    // The cache writer ends before the databases close.
    NetManager::FreeInstanceCacheProcessThread();
}

void CVostViewApp::CloseApplication()
{
    // After OnAppExit this only ends the message loop. Without it, the network layer and the copy
    // thread are stopped here, but there is no log-out and the workspaces are left alone.
    if (!m_bExitDone) {
        m_bExitDone = true;
        ShutDownServices();
        if (m_BackgroundCopy != nullptr)
            m_BackgroundCopy->Stop();
    }
    if (QApplication::instance() != nullptr)
        QApplication::quit();
}
