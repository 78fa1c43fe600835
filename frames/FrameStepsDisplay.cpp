// The display steps: the study, its series or its key images on the target frames, through
// the frames' show operations.

#include "frames/BaseFrameCommands.h"
#include "frames/FrameStepSupport.h"
#include "frames/FrameSteps.h"
#include "frames/ShowOperationsStandIn.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "platform/Notice.h"

using framesteps::StepTrace;
using framesteps::TraceStudy;

namespace {

// Light-box modes with the study list beside the images.
bool DisplayStepsIsLightBoxWithList(int viewMode)
{
    // Only view modes 3 and 7 count. CCmdDisplayStudy uses this to decide which targets need their
    // study list and thumbnails brought up to date after a send.
    return viewMode == 3 || viewMode == 7;
}

}  // namespace

bool CCmdDisplayStudy::IsSameType(const CBaseFrameCommand* other) const
{
    // The static_cast below checks nothing at run time, so the base comparison has to come first
    // and turn away steps of another class before their members are read.
    if (!CBaseFrameCommand::IsSameType(other))
        return false;
    const auto* step = static_cast<const CCmdDisplayStudy*>(other);
    return step->m_Frames == m_Frames && step->m_bCtrl == m_bCtrl && step->m_bSendOpen == m_bSendOpen;
}

int CCmdDisplayStudy::ProcessCommand(BatchFrame* frame, CBaseFrameCommands* batch, platform::WPARAM /*wParam*/)
{
    StepTrace trace(Name());
    AStudy* study = batch->GetFrameStudy(frame);
    if (study == nullptr)
        return kStudyGone;
    TraceStudy(study);
    // The show operations belong to the frame that runs the batch, while the images go to the
    // frames in m_Frames; the two need not be the same.
    frame->GetShowOperations().SendStudyToFrames(study, m_Frames, m_bCtrl, m_bSendOpen, batch->GetSecondDisplay());
    for (BatchFrame* target : m_Frames) {
        // Null entries in m_Frames are tolerated here. The view mode is read after the send, so
        // the check sees whatever mode the send has left the target in.
        if (target != nullptr && DisplayStepsIsLightBoxWithList(target->GetViewMode()) &&
            target->StudyViewHasPatient()) {
            target->SetReloadStudyList();
            target->PostLoadPatientThumbnails();
        }
    }
    return kDone;
}

bool CCmdDisplayStudyDefault::IsSameType(const CBaseFrameCommand* other) const
{
    if (!CBaseFrameCommand::IsSameType(other))
        return false;
    const auto* step = static_cast<const CCmdDisplayStudyDefault*>(other);
    return step->m_Frames == m_Frames && step->m_bCtrl == m_bCtrl;
}

int CCmdDisplayStudyDefault::ProcessCommand(BatchFrame* frame, CBaseFrameCommands* batch, platform::WPARAM /*wParam*/)
{
    StepTrace trace(Name());
    AStudy* study = batch->GetFrameStudy(frame);
    if (study == nullptr)
        return kStudyGone;
    TraceStudy(study);
    frame->GetShowOperations().SendStudyToFramesByDefault(study, m_Frames, m_bCtrl, batch->GetSecondDisplay());
    return kDone;
}

bool CCmdDisplaySeries::IsSameType(const CBaseFrameCommand* other) const
{
    if (!CBaseFrameCommand::IsSameType(other))
        return false;
    const auto* step = static_cast<const CCmdDisplaySeries*>(other);
    return step->m_Frames == m_Frames && step->m_bCtrl == m_bCtrl && step->m_SeriesUIDs == m_SeriesUIDs;
}

int CCmdDisplaySeries::ProcessCommand(BatchFrame* frame, CBaseFrameCommands* batch, platform::WPARAM /*wParam*/)
{
    StepTrace trace(Name());
    AStudy* study = batch->GetFrameStudy(frame);
    if (study == nullptr)
        return kStudyGone;
    TraceStudy(study);
    std::vector<ASeries*> found;
    for (const std::string& uid : m_SeriesUIDs) {
        // A UID that the study does not know is dropped without an error. Three UIDs asked for
        // with one known leave found with one entry, which may then take the single-series path
        // below.
        if (ASeries* series = study->FindSeries(uid, nullptr))
            found.push_back(series);
    }
    CRecordingShowOperations& show = frame->GetShowOperations();
    // One series with several images is spread over the frames: 2 frames and a single series of 40
    // images go to SendOneSeriesToFrames. A single target, a one-image series, two series or an
    // empty list all go to SendSeriesToFrames.
    if (m_Frames.size() > 1 && found.size() == 1 && found.front()->images.size() > 1)
        show.SendOneSeriesToFrames(found.front(), m_Frames, m_bCtrl);
    else
        show.SendSeriesToFrames(found, m_Frames, m_bCtrl, true);
    return kDone;
}

bool CCmdDisplayKeyImages::IsSameType(const CBaseFrameCommand* other) const
{
    if (!CBaseFrameCommand::IsSameType(other))
        return false;
    const auto* step = static_cast<const CCmdDisplayKeyImages*>(other);
    // The stored pointers are compared, not the frames finally used: a step with a null target and
    // one naming the running frame differ, though both display on the same frame.
    return step->m_pTarget == m_pTarget && step->m_bCtrl == m_bCtrl;
}

int CCmdDisplayKeyImages::ProcessCommand(BatchFrame* frame, CBaseFrameCommands* batch, platform::WPARAM /*wParam*/)
{
    StepTrace trace(Name());
    APatient* patient = batch->GetFramePatient(frame);
    AStudy* study = batch->GetFrameStudy(frame);
    if (patient == nullptr || study == nullptr)
        return kStudyGone;
    TraceStudy(study);
    // A null target stands for the frame that runs the batch.
    BatchFrame* target = m_pTarget != nullptr ? m_pTarget : frame;
    CRecordingShowOperations& show = frame->GetShowOperations();
    show.GetStudyKeyImageFiles(target, study);
    // A frame in DICOMDIR mode can still show key images when it runs the step itself; only a
    // request coming from another frame gets the message instead.
    if (target->IsDicomDirMode() && target != frame)
        platform::MessageBox("Can't show key images on CD/DVD export window!", "Information",
                             platform::MB_OK | platform::MB_ICONINFORMATION);
    else
        show.DisplayStudyKeyImages(target, m_bCtrl, study);
    return kDone;
}
