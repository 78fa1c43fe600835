// The DICOMDIR modes of a frame: the export mode, whose lists show the CD/DVD export folder the
// user fills, and the media mode, whose lists show a disc read as a source. One frame at a time
// is in either mode; the frame's side switches the mode, feeds the export list and shows the
// progress and the size of the export.

#include "frames/BaseFrame.h"

#include "app/VostViewApp.h"
#include "browser/MonitorSelectionFormView.h"
#include "browser/PatientFormView.h"
#include "browser/StudyFormView.h"
#include "browser/VostListCtrlCustom.h"
#include "cache/DicomDirInfoFormView.h"
#include "cache/DicomDirMediaSession.h"
#include "cache/DicomDirProgressDlg.h"
#include "cache/SaveCDDVDContentDlg.h"
#include "config/DataFromINI.h"
#include "foundation/EncipheredFile.h"
#include "foundation/Log.h"
#include "foundation/SystemInfo.h"
#include "frames/FrameCommands.h"
#include "frames/FrameUpdateMessages.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "model/Allpatients.h"
#include "net/DownloadThread.h"
#include "net/NetManager.h"

namespace {

constexpr platform::UINT kDicomDirShowHideExport = 33881;
constexpr platform::UINT kDicomDirAddSeries = 33883;
constexpr platform::UINT kDicomDirShowHideMedia = 34205;
constexpr platform::UINT kDicomDirRemoveSeries = 33884;
constexpr platform::UINT kDicomDirSaveContent = 35082;
// Not bound to a handler here: SetDicomdirMode sends it through OnCommand to close what is open.
constexpr platform::UINT kDicomDirCloseAll = 32831;
// Used only when the patient view has no earlier list whose flags could be carried over.
constexpr int kDicomDirDefaultFilterFlags = 271;

// "Repeat last search" after leaving the mode, posted so that the mode change ends first.
platform::UINT DicomDirRepeatSearchMessage()
{
    static const platform::UINT id = platform::RegisterMessage("RWM_DICOMDIR_REPEAT_LAST_SEARCH");
    return id;
}

std::vector<const ASeries*> DicomDirConstSeries(const CASeriesArray& series)
{
    // Copies the pointers, not the series, because a vector of plain pointers does not convert to
    // one of const pointers. The series must outlive the call that uses the result.
    return std::vector<const ASeries*>(series.begin(), series.end());
}

}  // namespace

CBaseFrame* CBaseFrame::DicomDirTargetFrame(platform::LPARAM target)
{
    // The lists name the target as their frame link, the image frame as itself: the pointer is
    // matched against the live frames, never cast.
    if (target == 0)
        return nullptr;
    for (CBaseFrame* frame : AllFrames()) {
        // A base class part can lie at another address than the whole object, so the frame's
        // address and its link address are compared separately. A value that matches no live frame
        // gives null, which the send handlers treat as nothing to do.
        const auto* link = static_cast<const FrameLink*>(frame);
        if (reinterpret_cast<platform::LPARAM>(frame) == target || reinterpret_cast<platform::LPARAM>(link) == target ||
            (frame->m_pImageFrame != nullptr &&
             reinterpret_cast<platform::LPARAM>(frame->m_pImageFrame.get()) == target))
            return frame;
    }
    return nullptr;
}

CBaseFrame* CBaseFrame::FindDicomDirFrame()
{
    // Returns the first match, which is enough as long as at most one frame is in a mode. The
    // update handlers keep to that by greying both menu items while another frame is in it.
    for (CBaseFrame* frame : AllFrames())
        if (frame->m_bDicomdirMode)
            return frame;
    return nullptr;
}

void CBaseFrame::RegisterDicomDirHandlers()
{
    // The message window must exist before this runs. The handlers read the pointers in wParam
    // during the call, so the sender has to keep those objects alive until the handler returns.
    platform::MessageWindow& w = *m_Messages;
    w.OnMessage(RWM_SEND_SERIES_TO_DICOMDIR_MSG(), [this](platform::WPARAM wParam, platform::LPARAM lParam) {
        return OnSendSeriesToDicomdir(reinterpret_cast<const CASeriesArray*>(wParam), DicomDirTargetFrame(lParam));
    });
    w.OnMessage(RWM_SEND_STUDY_TO_DICOMDIR_MSG(), [this](platform::WPARAM wParam, platform::LPARAM lParam) {
        return OnSendStudyToDicomdir(reinterpret_cast<AStudy*>(wParam), DicomDirTargetFrame(lParam));
    });
    w.OnMessage(RWM_DICOMDIR_INFOSIZE_MSG(), [this](platform::WPARAM wParam, platform::LPARAM lParam) {
        return OnDicomdirInfoSize(wParam, lParam);
    });
    w.OnMessage(RWM_START_DICOMDIR_PROCESS_SERIES(), [this](platform::WPARAM wParam, platform::LPARAM) {
        try {
            // The dialog pointer is set only around the modal run in SetDicomdirMode, so a
            // progress message that comes at another time is dropped here.
            if (m_pDicomdirProgressDlg != nullptr && wParam != 0)
                m_pDicomdirProgressDlg->SetCurrentItem(*reinterpret_cast<const std::string*>(wParam));
        } catch (const std::exception& error) {
            VQ_LOG(LOG_ERROR,
                   "Exception in CBaseFrame::OnStartDicomDirProcessSeries(WPARAM wParam, LPARAM lParam)\n - %s",
                   error.what());
        }
        return platform::LRESULT{0};
    });
    w.OnMessage(RWM_FINISH_DICOMDIR_PROCESS_SERIES(), [this](platform::WPARAM, platform::LPARAM) {
        try {
            if (m_pDicomdirProgressDlg != nullptr)
                m_pDicomdirProgressDlg->StepDone();
        } catch (const std::exception& error) {
            VQ_LOG(LOG_ERROR,
                   "Exception in CBaseFrame::OnFinishDicomDirProcessSeries(WPARAM wParam, LPARAM lParam)\n - %s",
                   error.what());
        }
        return platform::LRESULT{0};
    });
    w.OnMessage(RWM_DICOMDIR_GET_GLOBS_MSG(), [this](platform::WPARAM, platform::LPARAM) {
        try {
            // Such a message can arrive after the mode was left; the list then shows something
            // else and must not be reloaded from here.
            if (m_bDicomdirMode)
                OnLoadPatientList(0, 0);
        } catch (const std::exception& error) {
            VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnDicomdirGetGlobs(WPARAM wParam, LPARAM lParam) - %s",
                   error.what());
        }
        return platform::LRESULT{0};
    });
    // A search state cleared or a mode entered meanwhile leaves nothing to repeat.
    w.OnMessage(DicomDirRepeatSearchMessage(), [this](platform::WPARAM, platform::LPARAM) {
        if (m_bServerSearchDone && !m_bDicomdirMode)
            OnCommand(static_cast<int>(framecmd::kRepeatLastSearch));
        return platform::LRESULT{0};
    });
    m_Commands.OnCommand(kDicomDirShowHideExport, [this] { OnShowHideDicomdir(); });
    m_Commands.OnCommand(kDicomDirShowHideMedia, [this] { OnShowHideDicomdirReadOnly(); });
    m_Commands.OnCommand(kDicomDirAddSeries, [this] { OnAddSeriesToDicomdir(); });
    m_Commands.OnCommand(kDicomDirRemoveSeries, [this] { OnRemoveSeriesFromDicomdir(); });
    m_Commands.OnCommand(kDicomDirSaveContent, [this] { OnSaveCDDVDContent(); });
    m_Commands.OnUpdateCommandUI(kDicomDirSaveContent,
                                 [this](platform::ui::CmdUI& ui) { OnUpdateSaveCDDVDContent(ui); });
    m_Commands.OnUpdateCommandUI(kDicomDirShowHideExport,
                                 [this](platform::ui::CmdUI& ui) { OnUpdateShowHideDicomdir(ui); });
    m_Commands.OnUpdateCommandUI(kDicomDirShowHideMedia,
                                 [this](platform::ui::CmdUI& ui) { OnUpdateShowHideDicomdirReadOnly(ui); });
}

// Switches the mode in a fixed order: save or restore the search state, close the open content,
// set the flag and tell the views, replace the lists, run the reading dialog on entry, and last
// rebuild the menus and layout. The steps build on each other, so a new one has to be placed with
// regard to the flag, which changes in the middle.
void CBaseFrame::SetDicomdirMode(bool on, bool media)
{
    try {
        // Stored ahead of the early return, so the kind is updated even when the mode itself stays
        // as it is.
        m_bDicomdirMedia = media;
        if (on == m_bDicomdirMode)
            return;
        const bool cdMode = gDataFromINI != nullptr && gDataFromINI->CDMode.load();
        if (on) {
            // The selection must be read here, before the close command and the empty list further
            // down take it away. If a search was done on entry, the flag is saved as true and is
            // false during the mode; leaving restores true, and the end of this method then
            // repeats the search.
            m_bSavedServerSearchDone = m_bServerSearchDone;
            m_strSavedPatientKey.clear();
            m_strSavedStudyKey.clear();
            if (m_bServerSearchDone && m_pPatientView != nullptr) {
                if (const APatient* patient = m_pPatientView->List().GetSelectedPatient())
                    m_strSavedPatientKey = patient->id.GetKey();
                if (const AStudy* study = m_pPatientView->List().GetSelectedStudy())
                    m_strSavedStudyKey = study->id.GetKey();
            }
            m_bServerSearchDone = false;
        } else {
            m_bServerSearchDone = m_bSavedServerSearchDone;
        }
        // In CD mode both this close command and the arranging of the views near the end are left
        // out. The command runs while m_bDicomdirMode still has its old value.
        if (!cdMode)
            OnCommand(static_cast<int>(kDicomDirCloseAll));
        if (!on)
            CUtilities::DeleteDecryptedTempCopies();

        m_bDicomdirMode = on;
        // Asked once, after the flag has changed, and the same answer goes to both views and the
        // image frame, so that they agree.
        const bool request = CanRequestFromServer();
        if (m_pStudyView != nullptr) {
            m_pStudyView->SetDicomDirMode(on);
            m_pStudyView->SetCanRequestFromServer(request);
        }
        if (m_pPatientView != nullptr) {
            m_pPatientView->SetDicomDirMode(on);
            m_pPatientView->SetCanRequestFromServer(request);
        }
        if (m_pImageFrame != nullptr)
            m_pImageFrame->onlineFrame = request;
        if (!on)
            NetManager::ClearMonitorLists(m_nMonitor, false);

        if (m_pPatientView != nullptr) {
            // A swap is its own reverse, so it has to happen exactly once for each change of mode.
            // The early return above prevents a second swap when the mode is asked for again.
            m_pPatientView->SwapColumnSets();
            // The new list starts without patients but keeps the filter flags of the old one. They
            // have to be read before SetPatients replaces that list, after which the old pointer
            // must not be used.
            auto empty = std::make_unique<Allpatients>();
            const Allpatients* old = m_pPatientView->GetPatients();
            empty->FilterFlags = old != nullptr ? old->FilterFlags : kDicomDirDefaultFilterFlags;
            m_pPatientView->SetPatients(std::move(empty));
            loadDataIntoListCtrl();
        }
        if (m_pStudyView != nullptr)
            m_pStudyView->RefreshList();

        if (on) {
            // The size shown for an earlier run is reset before reading starts; the size messages
            // then bring the new count.
            m_nDicomdirShownSize = 0;
            if (auto* info = dynamic_cast<CDicomDirInfoFormView*>(m_pDicomdirInfoView))
                info->UpdateSize(0);
            auto dialog = std::make_unique<CDicomDirProgressDlg>(
                media ? CDicomDirProgressDlg::kReadMedium : CDicomDirProgressDlg::kReadExportFolder, this, this);
            dialog->SetDicomDir(&m_DicomDir);
            // DoModal does not return until the dialog ends, and meanwhile the series messages
            // reach the dialog through this member. It is set to null after the run because the
            // dialog itself dies at the end of this block.
            m_pDicomdirProgressDlg = dialog.get();
            dialog->DoModal();
            m_pDicomdirProgressDlg = nullptr;
        }
        for (CBaseFrame* frame : AllFrames())
            frame->UpdateMonitorButtons();
        EnableSubMenuOf(m_Menu, framecmd::kSearchMore, !on);
        RebuildMenuBar();
        if (!cdMode)
            ArrangeViews();
        if (!on && m_bServerSearchDone) {
            // The repeated search selects the patient that was selected before.
            if (m_pPatientView != nullptr && !m_strSavedPatientKey.empty())
                m_pPatientView->SetSelectedPatientKey(m_strSavedPatientKey);
            platform::PostMessage(m_Messages->Handle(), DicomDirRepeatSearchMessage(), 0, 0);
        }
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::SetDicomdirMode() - %s", error.what());
    }
}

void CBaseFrame::OnShowHideDicomdir()
{
    // One command both enters and leaves the export mode. In the media mode the same call would
    // end that mode instead, which is why the update handler greys the item there.
    SetDicomdirMode(!m_bDicomdirMode, false);
}

void CBaseFrame::OnShowHideDicomdirReadOnly()
{
    SetDicomdirMode(!m_bDicomdirMode, true);
}

void CBaseFrame::OnUpdateShowHideDicomdir(platform::ui::CmdUI& ui)
{
    try {
        const CBaseFrame* other = FindDicomDirFrame();
        // Enabled when no other frame is in a mode and this one is not in the media mode. A frame
        // in neither mode offers "Show", one in the export mode offers "Hide", and one in the
        // media mode keeps the "Show" text but greyed.
        ui.Enable(!((other != nullptr && other != this) || (m_bDicomdirMode && m_bDicomdirMedia)));
        ui.SetText(m_bDicomdirMode && !m_bDicomdirMedia ? "&Hide CD/DVD export content"
                                                        : "&Show CD/DVD export content");
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnUpdateShowHideDicomdir(CCmdUI* pCmdUI) - %s", error.what());
    }
}

void CBaseFrame::OnUpdateShowHideDicomdirReadOnly(platform::ui::CmdUI& ui)
{
    try {
        const CBaseFrame* other = FindDicomDirFrame();
        // The mirror of the export item: here it is the export mode of this frame that greys the
        // command, so each kind is left by the command that entered it.
        ui.Enable(!((other != nullptr && other != this) || (m_bDicomdirMode && !m_bDicomdirMedia)));
        ui.SetText(m_bDicomdirMode && m_bDicomdirMedia ? "&Hide PDI-compliant CD or DVD"
                                                       : "&View PDI-compliant CD or DVD");
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnUpdateShowHideDicomdirReadOnly(CCmdUI* pCmdUI) - %s",
               error.what());
    }
}

void CBaseFrame::OnAddSeriesToDicomdir()
{
    try {
        std::unique_ptr<CASeriesArray> series;
        // In view mode 4, or without a study view, the pointer stays null and the command ends at
        // the next check.
        if (m_nViewMode != 4 && m_pStudyView != nullptr)
            series = m_pStudyView->GetSelectedStudies();
        if (series == nullptr || series->empty())
            return;
        // When the server cannot be asked for the rest, only fully cached series can be exported
        // and the others are dropped from the selection. Online, with a search that is not local,
        // partly cached series stay in.
        const CVostViewApp* app = GetVostViewApp();
        // Runs from the back, so an erase only moves entries already visited. With three series, i
        // takes 2, 1 and 0; testing before the decrement also ends the loop for the unsigned
        // index.
        if (app == nullptr || !app->m_bOnline || m_bSearchLocal)
            for (std::size_t i = series->size(); i-- > 0;)
                if (!IsSeriesFullyCached((*series)[i]))
                    series->erase(series->begin() + static_cast<std::ptrdiff_t>(i));
        // Checked again, as the filter above may have removed the whole selection.
        if (series->empty())
            return;
        // The series go to the frame that is in a mode, even if the command came from another one.
        // When there is none, they go to this frame's own m_DicomDir, so an export can be gathered
        // before its list is shown.
        CBaseFrame* target = FindDicomDirFrame();
        (target != nullptr ? target : this)->m_DicomDir.AddSeries(DicomDirConstSeries(*series));
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnAddSeriesToDicomdir() - %s", error.what());
    }
}

void CBaseFrame::OnRemoveSeriesFromDicomdir()
{
    try {
        // Unlike adding, removing works only on this frame and only in the mode, since the
        // selection has to come from the list that shows the content.
        if (!m_bDicomdirMode || m_pStudyView == nullptr)
            return;
        const std::unique_ptr<CASeriesArray> series = m_pStudyView->GetSelectedStudies();
        if (series == nullptr || series->empty())
            return;
        m_DicomDir.RemoveSeriesList(DicomDirConstSeries(*series));
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnRemoveSeriesFromDicomdir() - %s", error.what());
    }
}

// The medium's content copied out, deciphered, for the patients this frame lists.
void CBaseFrame::OnSaveCDDVDContent()
{
    try {
        if (m_pPatientView == nullptr)
            return;
        CSaveCDDVDContentDlg dialog(this);
        dialog.SelectFolderAndStart(m_nMonitor, m_pPatientView->GetPatients(), NetManager::GetMediaKey());
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnSaveCDDVDContent() - %s", error.what());
    }
}

void CBaseFrame::OnUpdateSaveCDDVDContent(platform::ui::CmdUI& ui)
{
    try {
        // Three things are needed: the mode, a source that is a medium (the media mode or the CD
        // mode), and at least one listed patient. In the export mode outside CD mode the item
        // therefore stays grey.
        const bool cdMode = gDataFromINI != nullptr && gDataFromINI->CDMode.load();
        const Allpatients* patients = m_pPatientView != nullptr ? m_pPatientView->GetPatients() : nullptr;
        // The listed patients are what the medium's DICOMDIR gave.
        ui.Enable(m_bDicomdirMode && (m_bDicomdirMedia || cdMode) && patients != nullptr &&
                  !patients->patients.empty());
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnUpdateSaveCDDVDContent(CCmdUI* pCmdUI) - %s", error.what());
    }
}

platform::LRESULT CBaseFrame::OnSendSeriesToDicomdir(const CASeriesArray* series, CBaseFrame* target)
{
    try {
        // A target that closed meanwhile ends the call quietly, as does an empty selection. The
        // handler returns 0 in each case, so the sender cannot tell from the result whether
        // anything was added.
        if (series == nullptr || series->empty() || target == nullptr || !IsLiveFrame(target))
            return 0;
        if (!target->m_bDicomdirMode) {
            VQ_LOG(LOG_INFORMATION, "Can't export to CD/DVD. Frame is not in dicomdir mode");
            return 0;
        }
        // In the media mode the lists show a disc being read, so nothing is added to it; this case
        // is passed over without a log line.
        if (!target->m_bDicomdirMedia)
            target->m_DicomDir.AddSeries(DicomDirConstSeries(*series));
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnSendSeriesToDicomdir(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
    }
    return 0;
}

platform::LRESULT CBaseFrame::OnSendStudyToDicomdir(AStudy* study, CBaseFrame* target)
{
    try {
        if (study == nullptr || target == nullptr || !IsLiveFrame(target))
            return 0;
        if (!target->m_bDicomdirMode) {
            VQ_LOG(LOG_INFORMATION, "Can't export to CD/DVD. Frame is not in dicomdir mode");
            return 0;
        }
        // Same rules as for a series array, but the study goes over whole and m_DicomDir picks its
        // series itself.
        if (!target->m_bDicomdirMedia)
            target->m_DicomDir.OnAddSeries(study);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnSendStudyToDicomdir(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
    }
    return 0;
}

platform::LRESULT CBaseFrame::OnDicomdirInfoSize(platform::WPARAM high, platform::LPARAM low)
{
    try {
        // The two halves of the 64-bit byte count, each 32 bits wide.
        const std::uint64_t size =
            (static_cast<std::uint64_t>(high & 0xFFFFFFFFu) << 32) | (static_cast<std::uint64_t>(low) & 0xFFFFFFFFu);
        // Kept in the frame even when the info view is missing; the cast below gives null for a
        // missing view or one of another class.
        m_nDicomdirShownSize = size;
        if (auto* info = dynamic_cast<CDicomDirInfoFormView*>(m_pDicomdirInfoView))
            info->UpdateSize(size);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnDicomdirInfoSize(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
    }
    return 0;
}
