// Closing what the frames show: close all on one frame, on every monitor, and for one patient.

#include "app/PushedStudyNotice.h"
#include "app/VostViewApp.h"
#include "display/AScreen.h"
#include "display/AViewer.h"
#include "display/Allscreens.h"
#include "display/PlayCineCtrl.h"
#include "foundation/Log.h"
#include "frames/BaseFrame.h"
#include "imageframe/Workspaces.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"

namespace {

// The notice of pushed studies stays quiet while frames close; it is resumed on every way out.
class BaseFrameNoticeHold {
public:
    explicit BaseFrameNoticeHold(CVostViewApp* app) : app_(app)
    {
        if (app_ != nullptr)
            app_->GetPushedStudyNotice().Suspend();
    }
    ~BaseFrameNoticeHold()
    {
        if (app_ != nullptr)
            app_->GetPushedStudyNotice().Resume();
    }
    BaseFrameNoticeHold(const BaseFrameNoticeHold&) = delete;
    BaseFrameNoticeHold& operator=(const BaseFrameNoticeHold&) = delete;

private:
    CVostViewApp* app_;
};

}  // namespace

QWidget* CBaseFrame::SavePSandKOQuestion()
{
    try {
        // The per-series question answers "nothing to do" for every series, so walking the active
        // patient's series changes nothing; the frame-wide answer is always "go on".
        if (m_pImageFrame != nullptr && m_pImageFrame->IsActiveTreeStruct())
            if (APatient* patient = m_pImageFrame->GetActivePatient())
                for (const auto& study : patient->studies)
                    if (study != nullptr)
                        for (const auto& series : study->series)
                            static_cast<void>(
                                OnSavePSandKOQuestionForSeries(0, reinterpret_cast<platform::LPARAM>(series.get())));
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::SavePSandKOQuestion() - %s", error.what());
    }
    return nullptr;
}

bool CBaseFrame::Closeall()
{
    try {
        VQ_LOG(LOG_TRACE, "Enter into CBaseFrame::Closeall");
        OnDestroyCineMessage(1, 0);
        if (m_pImageFrame != nullptr && m_pImageFrame->annotationEditMode)
            OnAnnotationsOnoff();
        if (SavePSandKOQuestion() != nullptr)
            return false;
        CVostViewApp* app = GetVostViewApp();
        BaseFrameNoticeHold hold(app);
        // A swap or a move hands the images over to another frame: nothing to ask about.
        bool close = app == nullptr || (m_pImageFrame != nullptr && m_pImageFrame->movingStudies) ||
                     (app->m_bOnline && !m_bSearchLocal);
        if (!close) {
            // Off-line, the pushed objects may be opened instead; Cancel keeps what is shown. With
            // nothing pushed there is nothing to ask about.
            CPushedStudyNotice& notice = app->GetPushedStudyNotice();
            close = !(notice.IsPending() || app->HasPushedFiles()) ||
                    notice.AskReopenStudy(nullptr) != CPushedStudyNotice::kCancel;
        }
        if (!close)
            return false;
        // While the workspaces clear this frame for a new workspace they are the caller: telling
        // them of the empty frame then would remove the workspace they have just made.
        if (app != nullptr && !(m_pImageFrame != nullptr && m_pImageFrame->workspaceClearing))
            app->GetWorkspaces().OpenWorkspace(this, nullptr, nullptr, false);
        if (m_pImageFrame != nullptr)
            m_pImageFrame->ResetImageData();
        m_FloatingReport.hide();
        m_FloatingOrder.hide();
        m_nViewMode = 1;
        if (IsFullScreen())
            OnFullScreen();
        else
            ArrangeViews();
        ++m_nCloseAlls;
        VQ_LOG(LOG_TRACE, "Exit from  CBaseFrame::Closeall");
        return true;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::Closeall - %s", error.what());
    }
    return false;
}

void CBaseFrame::OnCloseAllMonitors()
{
    try {
        BaseFrameNoticeHold hold(GetVostViewApp());
        for (CBaseFrame* frame : AllFrames())
            frame->OnCommand(ID_CLOSEALL);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnCloseAllMonitors() - %s", error.what());
    }
}

void CBaseFrame::OnPatientclose()
{
    try {
        if (m_pImageFrame == nullptr || !m_pImageFrame->IsActiveTreeStruct())
            return;
        AScreen* selected = m_pImageFrame->GetSelectedScreen();
        if (selected == nullptr || selected->patient == nullptr)
            return;
        const std::string patientKey = selected->patient->id.GetKey();
        BaseFrameNoticeHold hold(GetVostViewApp());
        for (CBaseFrame* frame : AllFrames()) {
            CImageFrame* images = frame->m_pImageFrame.get();
            if (images == nullptr || images->GetTree() == nullptr)
                continue;
            images->GetTree()->CloseCompareMode(true, true);
            images->GetTree()->ResetStudyFormat(true, true, true);
            AScreen* first = images->GetFirstScreen();
            if (first != nullptr && first->patient != nullptr && first->patient->id.GetKey() == patientKey)
                frame->OnCommand(ID_CLOSEALL);
        }
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnPatientclose() - %s", error.what());
    }
}
