// What the frame answers about the marks made in the image frame: whether a closing series'
// marks are saved (never: the user is not asked), the audit line of marks sent to a server, the
// CAD-mark options kept equal over the viewers of one study, and the urgent-findings request.

#include "app/VostViewApp.h"
#include "config/DataFromINI.h"
#include "display/AScreen.h"
#include "display/AViewer.h"
#include "display/Allscreens.h"
#include "foundation/Log.h"
#include "foundation/SystemInfo.h"
#include "foundation/UserActivityLog.h"
#include "frames/BaseFrame.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"

#include <QMetaObject>

namespace {

// Handles four messages about marks, each carrying its object as a raw pointer in lParam and
// turning an exception into a log entry. Two of them reach across all frames: one copies CAD
// display settings from a viewer to the others showing the same study, the other looks for a
// pending urgent request before it queues the command for a new one. Both match studies by key
// text, not by pointer, so separate study objects with equal keys count as one study. The
// remaining two only give a fixed answer or write a log record.
constexpr platform::LRESULT kMarksDiscardWithoutSeries = 2 << 16;
constexpr int kMarksSentAction = 19;
constexpr int kMarksRedrawTool = 114;

}  // namespace

// The pointer is only compared with null and never followed. A null series answers 2 << 16 =
// 131072, that is 2 in the high word and 0 in the low one; any other value answers 0.
platform::LRESULT CBaseFrame::OnSavePSandKOQuestionForSeries(platform::WPARAM /*wParam*/, platform::LPARAM lParam)
{
    try {
        if (reinterpret_cast<ASeries*>(lParam) == nullptr)
            return kMarksDiscardWithoutSeries;
        // Every series answers "nothing to do": its marks stay and nothing is sent.
        return 0;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnSavePSandKOQuestionForSeries(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
    }
    return kMarksDiscardWithoutSeries;
}

// Each path returns 0, so the caller cannot tell a logged request from a skipped one.
platform::LRESULT CBaseFrame::OnSendPSandKOtoServer(platform::WPARAM /*wParam*/, platform::LPARAM lParam)
{
    try {
        if (m_pImageFrame == nullptr || !CUtilities::IsLightBoxMode(m_nViewMode))
            return 0;
        auto* study = reinterpret_cast<AStudy*>(lParam);
        // A null lParam means the study of the active viewer.
        if (study == nullptr) {
            AViewer* viewer = m_pImageFrame->GetActiveViewer();
            study = viewer != nullptr ? viewer->study : nullptr;
        }
        if (study == nullptr || study->patient == nullptr)
            return 0;
        ServerInfo server;
        // The lookup serves as an existence test: the server record it fills is not read
        // afterwards. A study whose server nickname is not in m_Servers leaves no audit line.
        if (!::GetServerByName(m_Servers, study->id.GetServerNick(), server))
            return 0;
        const CVostViewApp* app = GetVostViewApp();
        UserActivityLog::LogPatientAction(app != nullptr ? app->GetUserName() : std::string(), kMarksSentAction,
                                          study->patient->PatientName, study->patient->id, study->id,
                                          study->StudyDescription);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnSendPSandKOtoServer(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
    }
    return 0;
}

// lParam is the source viewer and is followed at once, so it must still be alive here. A non-zero
// wParam asks for a redraw as well; with 0 the options are copied and the screens stay as they
// are.
platform::LRESULT CBaseFrame::OnCopyCadMarkOptions(platform::WPARAM wParam, platform::LPARAM lParam)
{
    try {
        auto* source = reinterpret_cast<AViewer*>(lParam);
        if (source == nullptr || source->study == nullptr)
            return 0;
        const std::string studyKey = source->study->id.GetKey();
        for (CBaseFrame* frame : AllFrames()) {
            Allscreens* tree = frame->m_pImageFrame != nullptr ? frame->m_pImageFrame->GetTree() : nullptr;
            if (tree == nullptr)
                continue;
            // Kept per frame, so frames without a matching viewer are not redrawn. It records a
            // match, not a difference: equal options set it too.
            bool changed = false;
            for (int i = 0; i < tree->GetScreenCount(); ++i) {
                AScreen* screen = tree->GetScreen(i);
                if (screen == nullptr)
                    continue;
                for (const auto& viewer : screen->viewers) {
                    if (viewer == nullptr || viewer.get() == source || viewer->study == nullptr ||
                        viewer->study->id.GetKey() != studyKey)
                        continue;
                    viewer->cadMarkingsShown = source->cadMarkingsShown;
                    viewer->cadOptionalShown = source->cadOptionalShown;
                    viewer->cadOutlines = source->cadOutlines;
                    viewer->cadDensityShape = source->cadDensityShape;
                    viewer->cadCalcificationShape = source->cadCalcificationShape;
                    viewer->cadClusterShape = source->cadClusterShape;
                    changed = true;
                }
            }
            // One redraw per frame, after all its screens have been updated.
            if (changed && wParam != 0)
                tree->ImageTool(kMarksRedrawTool, nullptr);
        }
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnCopyCadMarkOptions(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
    }
    return 0;
}

platform::LRESULT CBaseFrame::OnOpenUrgentFindingsDlgRequest(platform::WPARAM /*wParam*/, platform::LPARAM lParam)
{
    try {
        auto* viewer = reinterpret_cast<AViewer*>(lParam);
        // Without loaded settings the feature counts as switched off.
        if (gDataFromINI == nullptr || !gDataFromINI->AllowUrgentFindingsManagement.load() || viewer == nullptr)
            return 0;
        // The viewer came by a posted message: it may have closed since.
        if (!Allscreens::IsOpenedViewer(viewer) || viewer->study == nullptr || !viewer->study->UrgentActionNeeded)
            return 0;
        const std::string studyKey = viewer->study->id.GetKey();
        for (CBaseFrame* frame : AllFrames()) {
            AScreen* first = frame->m_pImageFrame != nullptr ? frame->m_pImageFrame->GetFirstScreen() : nullptr;
            if (first == nullptr)
                continue;
            // Only the first screen of each frame is searched. The viewer that sent the message is
            // not excluded, so its own earlier request also ends the search.
            for (const auto& other : first->viewers)
                if (other != nullptr && other->urgentRequestSent && other->study != nullptr &&
                    other->study->id.GetKey() == studyKey)
                    return 0;  // a request for this study is already open
        }
        if (m_pImageFrame == nullptr)
            return 0;
        AViewer* selected = m_pImageFrame->GetSelectedViewer();
        if (selected == nullptr)
            return 0;
        // Makes the viewer the selected one before the command runs. If it is not on this frame's
        // first screen, the selection stays and the request still goes on.
        if (selected != viewer)
            if (AScreen* first = m_pImageFrame->GetFirstScreen())
                for (int i = 0; i < first->GetViewerCount(); ++i)
                    if (first->viewers[static_cast<std::size_t>(i)].get() == viewer) {
                        first->selectedViewerIndex = i;
                        m_pImageFrame->RefreshZoomSlider();
                        break;
                    }
        // Set before the command is queued, so that a second message arriving in between is
        // stopped by the search above.
        viewer->urgentRequestSent = true;
        m_pImageFrame->SetFocus();
        // Queued, so the command runs from the event loop after this handler has returned. With
        // the frame as context object, Qt drops the call if the frame is destroyed first.
        QMetaObject::invokeMethod(
            this, [this] { OnCommand(ID_URGENT_FINDINGS); }, Qt::QueuedConnection);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnOpenUrgentFindingsDlgRequest(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
    }
    return 0;
}
