// The frame's session items: the search panel ("&SearchMore..."), the request that sets the
// user's site flag on the server, the update check, the list preferences written to the
// profile, the lists' option dialogs and the media item's state.

#include "frames/BaseFrame.h"

#include "app/VostViewApp.h"
#include "browser/PatientFormView.h"
#include "browser/SearchTab.h"
#include "browser/SearchTabWindow.h"
#include "browser/StudyFormView.h"
#include "cache/DownloadCodes.h"
#include "cache/DownloadItem.h"
#include "config/DataFromINI.h"
#include "config/ServerInfo.h"
#include "config/VostViewIni.h"
#include "foundation/Log.h"
#include "frames/FrameCommands.h"
#include "net/UpdateManager.h"
#include "platform/ui/CommandRouter.h"

#include <exception>
#include <memory>
#include <string>

using platform::UINT;
using platform::ui::CmdUI;

namespace {

constexpr UINT kVqsitToggleSiteFlag = 12;
constexpr UINT kVqsitImportOpenMedia = 35070;
constexpr UINT kVqsitApplyListPreferences = 35600;
constexpr UINT kVqsitCheckForUpdates = 35612;
constexpr UINT kVqsitStudyListSortOptions = 34349;
constexpr UINT kVqsitStudyListFilterOptions = 34350;

// What the search panel asks of its frame: the frame's message window receives the search,
// and the accession pair tells the lists which study to select.
class VqsitSearchOwner : public SearchTabOwner {
public:
    VqsitSearchOwner(platform::MessageWindow& messages, AccessionSearch& accession)
        : messages_(messages), accession_(accession)
    {}
    platform::WindowHandle GetSearchWindowHandle() const override { return messages_.Handle(); }
    void SetAccessionSearch(bool on, const std::string& accessionNumber) override
    {
        accession_.active = on;
        accession_.accessionNumber = on ? accessionNumber : std::string();
    }

private:
    platform::MessageWindow& messages_;
    AccessionSearch& accession_;
};

}  // namespace

CSearchTab& CBaseFrame::GetSearchTab()
{
    if (m_pSearchTab == nullptr) {
        m_pSearchTabOwner = std::make_unique<VqsitSearchOwner>(*m_Messages, m_Accession);
        m_pSearchTab = std::make_unique<CSearchTab>(m_pSearchTabOwner.get());
    }
    return *m_pSearchTab;
}

void CBaseFrame::RegisterSessionItemHandlers()
{
    platform::ui::CommandTarget& t = m_Commands;
    t.OnCommand(framecmd::kSearchMore, [this] { OnPatientsearch(); });
    t.OnCommand(kVqsitToggleSiteFlag, [this] { OnToggleSiteFlag(); });
    t.OnCommand(kVqsitCheckForUpdates, [this] { OnCheckForUpdates(); });
    t.OnUpdateCommandUI(kVqsitCheckForUpdates, [this](CmdUI& ui) { ui.Enable(CanCheckForUpdates()); });
    t.OnCommand(kVqsitApplyListPreferences, [this] { OnApplyListPreferences(); });
    // The lists' own option dialogs, from the list popups.
    auto patientList = [this](void (CPatientFormView::*edit)(), const char* name) {
        return [this, edit, name] {
            try {
                if (m_pPatientView != nullptr)
                    (m_pPatientView->*edit)();
            } catch (const std::exception& error) {
                VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::%s() - %s", name, error.what());
            }
        };
    };
    t.OnCommand(CPatientFormView::kColumnOptionsCommand,
                patientList(&CPatientFormView::EditColumnOptions, "OnColumnOptions"));
    t.OnCommand(CPatientFormView::kSortOptionsCommand,
                patientList(&CPatientFormView::EditSortOptions, "OnPatientListSortOptions"));
    t.OnCommand(CPatientFormView::kResetListCommand,
                patientList(&CPatientFormView::ResetListPreferences, "OnResetListPreferences"));
    auto studyList = [this](void (CStudyFormView::*edit)(), const char* name) {
        return [this, edit, name] {
            try {
                if (m_pStudyView != nullptr)
                    (m_pStudyView->*edit)();
            } catch (const std::exception& error) {
                VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::%s() - %s", name, error.what());
            }
        };
    };
    t.OnCommand(kVqsitStudyListSortOptions, studyList(&CStudyFormView::EditSortOptions, "OnStudyListSortOptions"));
    t.OnCommand(kVqsitStudyListFilterOptions,
                studyList(&CStudyFormView::EditFilterOptions, "OnStudyListFilterOptions"));
    // The media item: one frame holds opened media at a time; "Close Media" on that frame.
    t.OnUpdateCommandUI(kVqsitImportOpenMedia, [this](CmdUI& ui) {
        try {
            bool elsewhere = false;
            for (CBaseFrame* frame : AllFrames())
                elsewhere = elsewhere || (frame != this && frame->m_bDicomdirMode && frame->m_bDicomdirMedia);
            const bool holds = m_bDicomdirMode && m_bDicomdirMedia && !GetDicomdirPath().empty();
            ui.Enable(!elsewhere && (!m_bDicomdirMode || holds));
            ui.SetText(holds ? "&Close Media" : "&Open Media...");
        } catch (const std::exception& error) {
            VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnUpdateImportStudiesOpenMedia(CCmdUI* pCmdUI) - %s",
                   error.what());
        }
    });
}

// ---- the search panel ----------------------------------------------------------------------------------

void CBaseFrame::OnPatientsearch()
{
    try {
        CSearchTab& tab = GetSearchTab();
        // A second command while the panel is open does nothing.
        if (tab.IsWindowOpen())
            return;
        if (m_Servers.empty()) {
            VQ_LOG(LOG_INFORMATION, "CBaseFrame::OnPatientsearch: the frame has no server to search");
            return;
        }
        tab.server = m_Servers.front();
        const CVostViewApp* app = GetVostViewApp();
        const bool offline = (app != nullptr && !app->m_bOnline) || m_bSearchLocal;
        const int type = offline ? SERVER_TYPE_OFFLINE : tab.server.type;
        // The server's type picks the form: HTTP 191, DICOM 335, off-line 413, JSON 396.
        if (type != SERVER_TYPE_HTTP && type != SERVER_TYPE_DICOM && type != SERVER_TYPE_OFFLINE &&
            type != SERVER_TYPE_JSON) {
            VQ_LOG(LOG_INFORMATION, "CBaseFrame::OnPatientsearch: no search form for server type %d", type);
            return;
        }
        tab.formMode = type;
        // The panel counts as open while its window exists; a failed creation leaves it
        // closed, so that the next command tries again.
        m_pSearchPanel = CSearchTabWindow::Open(tab, m_Servers, this);
        if (m_pSearchPanel == nullptr)
            VQ_LOG(LOG_INFORMATION, "CBaseFrame::OnPatientsearch: the search panel could not be created");
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnPatientsearch() - %s", error.what());
    }
}

void CBaseFrame::ResetSearchPanel()
{
    if (m_pSearchTab != nullptr)
        m_pSearchTab->ResetSelections();
}

// ---- the site flag --------------------------------------------------------------------------------------

void CBaseFrame::OnToggleSiteFlag()
{
    try {
        CVostViewApp* app = GetVostViewApp();
        if (app == nullptr)
            return;
        auto item = std::make_unique<CDownloadItem>(DM_COMMAND_TOGGLE_SITE_FLAG);
        item->SiteFlag = !app->m_CurrentServer.GetCurrentSiteFlag();
        item->MonitorIndex = m_nMonitor;
        item->Requesters.front() = DownloadNotifyRecord(m_Messages->Handle(), 0, 1, 0);
        // The network layer answers 0 when a manager took the request.
        if (PushImageRequest(app->m_CurrentServer.nickname, std::move(item), 0, false) == 0)
            app->m_bPendingSiteRequest = true;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnToggleSiteFlag() - %s", error.what());
    }
}

// ---- the update check ------------------------------------------------------------------------------------

bool CBaseFrame::CanCheckForUpdates() const
{
    const CVostViewApp* app = GetVostViewApp();
    return app != nullptr && app->m_CurrentServer.type == SERVER_TYPE_HTTP && app->m_CurrentServer.isDefault;
}

void CBaseFrame::OnCheckForUpdates()
{
    try {
        // Asked for by the user: the server's answer and the settings' address both count.
        if (CanCheckForUpdates())
            TheUpdateManager().CheckForUpdate(true, true);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnCheckForUpdates() - %s", error.what());
    }
}

// ---- list preferences ------------------------------------------------------------------------------------

void CBaseFrame::OnApplyListPreferences()
{
    try {
        CVostViewApp* app = GetVostViewApp();
        if (app == nullptr)
            return;
        // Every frame's lists give their columns; the profile keeps them.
        app->CollectColumnSettings();
        CVostViewIni profile;
        profile.setINIUserProfileValues();
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnApplyListPreferences() - %s", error.what());
    }
}
