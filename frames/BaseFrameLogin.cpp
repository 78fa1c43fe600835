// CBaseFrame: the File menu's Login and the image frame made anew for another user or server.
// The login itself and the frames' session set-up after it (servers, on-line state, columns,
// titles) are the application object's; what is done here is what the frames must forget of
// the previous session.

#include "app/VostViewApp.h"
#include "cache/DownloadTables.h"
#include "config/VostViewIni.h"
#include "foundation/Log.h"
#include "foundation/UserActivityLog.h"
#include "frames/BaseFrame.h"
#include "frames/FrameCommands.h"
#include "imageframe/ImageFrame.h"
#include "imageframe/Workspaces.h"
#include "net/NetManager.h"

#include <string>

namespace {

constexpr int kLoginLogoffAction = 3;

}  // namespace

int CBaseFrame::OnVostlogin()
{
    VQ_LOG(LOG_TRACE, "Enter into CBaseFrame::OnVostlogin()");
    try {
        CVostViewApp* app = GetVostViewApp();
        if (app == nullptr)
            return 0;
        // A new log-in breaks the current connection: queued transfers would be lost.
        if (!app->ConfirmStopDownloads(false)) {
            VQ_LOG(LOG_TRACE, "Return 0 from CBaseFrame::OnVostlogin()");
            return 0;
        }
        UserActivityLog::LogAction(app->GetUserName(), "", kLoginLogoffAction);
        for (CBaseFrame* frame : AllFrames()) {
            if (frame->m_pImageFrame != nullptr && frame->m_pImageFrame->annotationEditMode)
                frame->OnAnnotationsOnoff();
            frame->SavePSandKOQuestion();
        }
        app->CollectColumnSettings();
        {
            CVostViewIni profile;
            profile.setINIUserProfileValues();
        }

        // The session before the login: a failed or cancelled login keeps it.
        const std::string previousUser = app->GetUserName();
        const std::string previousServer = app->m_CurrentServer.nickname;
        const bool loggedIn = app->Login(false);
        const int result = loggedIn ? 1 : 0;
        if (app->GetMainFrame() == nullptr) {
            VQ_LOG(LOG_TRACE, "Return 1 from CBaseFrame::OnVostlogin()");
            return 1;
        }

        bool sameUser = true;
        if (loggedIn) {
            sameUser = previousUser == app->GetUserName() && previousServer == app->m_CurrentServer.nickname;
            // Another user's session shows nothing of the previous one's workspaces.
            if (!sameUser)
                app->GetWorkspaces().SelectMenuItem(CWorkspaces::kClearAllItem);
        }
        NetManager::PopAll(false);
        for (CBaseFrame* frame : AllFrames()) {
            if (frame->m_FloatingReport.m_bCreated)
                frame->m_FloatingReport.hide();
            if (frame->m_FloatingOrder.m_bCreated)
                frame->m_FloatingOrder.hide();
            if (!sameUser) {
                frame->DestroyImageFrame();
                frame->CreateImageFrame();
            }
            if (frame->m_bDicomdirMode) {
                // Leaving the mode puts the saved flag back: the new session has not searched.
                frame->m_bSavedServerSearchDone = false;
                frame->OnShowHideDicomdir();
            }
            frame->m_nViewMode = 1;
            frame->ArrangeViews();
            frame->ReCreateFavoriteSearchMenuItems();
            frame->ResetSearchPanel();
            frame->ClearBatchLoading();
            frame->UpdatePatientStudyDownloadedState(nullptr, true);
            if (frame->m_pStudyView != nullptr)
                frame->m_pStudyView->InvalidateList();
        }
        ResetMonitorCounters();
        // Image quality is a server's choice: off-line it cannot be picked.
        for (CBaseFrame* frame : AllFrames()) {
            EnableSubMenuOf(frame->m_Menu, framecmd::kCompressionFast, app->m_bOnline);
            frame->RebuildMenuBar();
        }
        VQ_LOG(LOG_TRACE, "Exit from CBaseFrame::OnVostlogin()");
        return result;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnVostlogin() - %s", error.what());
        return 0;
    }
}

void CBaseFrame::DestroyImageFrame()
{
    if (m_pImageFrame == nullptr || m_pImageFrame->GetMainWindow() == nullptr)
        return;
    if (m_pFullScreenWnd != nullptr)
        OnFullScreen();
    m_pImageFrame->ZoomSlider().Destroy();
    m_pImageFrame->CloseMyToolbar();
    m_pImageFrame.reset();
}
