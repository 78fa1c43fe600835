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

bool CVostViewApp::InitMonitors(bool show)
{
    // The main frame alone, on the primary screen's work area.
    std::unique_ptr<AppFrame> frame = CreateAppFrame(0);
    if (frame == nullptr)
        return false;
    QRect area(0, 0, 1024, 768);
    const std::vector<platform::ui::MonitorInfo> monitors = platform::ui::EnumMonitors(kMonitorLimit);
    if (!monitors.empty())
        area = monitors.front().workArea;  // the primary monitor comes first
    frame->SetUrlMode(IsUrlMode());
    frame->Place(area.x(), area.y(), area.width(), area.height(), show);
    m_Frames.push_back(std::move(frame));
    return true;
}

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
        return {};
    }
    if (data.SkipInitialQuery)
        return {};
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

void CVostViewApp::OnAppExit()
{
    if (m_bExitDone)
        return;
    m_bExitDone = true;
    try {
        for (const auto& frame : m_Frames)
            frame->PrepareExit();
        UserLogout();
        ShutDownServices();
        CUtilities::DeleteDecryptedTempCopies();
        if (m_BackgroundCopy != nullptr)
            m_BackgroundCopy->Stop();
        m_Workspaces.SelectMenuItem(CWorkspaces::kClearAllItem);
        UnregisterCodecs();
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewApp::OnAppExit - %s", error.what());
    }
}

void CVostViewApp::ShutDownServices()
{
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
    if (!m_bExitDone) {
        m_bExitDone = true;
        ShutDownServices();
        if (m_BackgroundCopy != nullptr)
            m_BackgroundCopy->Stop();
    }
    if (QApplication::instance() != nullptr)
        QApplication::quit();
}
