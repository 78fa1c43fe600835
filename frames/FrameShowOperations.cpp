/*
 * Extends the recording show operations so that each call is first recorded by the base class and
 * then carried out. Studies and series go to the owning frame's methods of the same name, with the
 * batch's frames converted to the array type those expect. The key image calls bypass the owning
 * frame and send a message to the target's window instead.
 */
#include "frames/FrameShowOperations.h"

#include "browser/BrowserMessages.h"
#include "frames/BaseFrame.h"
#include "platform/Window.h"

namespace {

// The batch's frames as the lists name them; a frame of another kind is left out.
CFrameWndArray ShowOperationsTargets(const CBatchFrameArray& frames)
{
    // The order of the frames is kept. A null entry fails the cast like a foreign one, so three
    // frames of which one is no CBaseFrame give two targets. The result can be empty, and the
    // callers pass it on even then.
    CFrameWndArray targets;
    for (BatchFrame* frame : frames)
        if (auto* monitor = dynamic_cast<CBaseFrame*>(frame))
            targets.push_back(monitor);
    return targets;
}

}  // namespace

void CFrameShowOperations::SendStudyToFrames(AStudy* study, const CBatchFrameArray& frames, bool ctrl, bool sendOpen,
                                             bool secondDisplay)
{
    // The qualified call runs the base version, which does the recording; dropping it would lose
    // the record while the study is still sent.
    CRecordingShowOperations::SendStudyToFrames(study, frames, ctrl, sendOpen, secondDisplay);
    const CFrameWndArray targets = ShowOperationsTargets(frames);
    // The target array is a local, so its address is good only until this method returns.
    frame_->SendStudyToFrames(study, &targets, ctrl, sendOpen, secondDisplay);
}

void CFrameShowOperations::SendStudyToFramesByDefault(AStudy* study, const CBatchFrameArray& frames, bool ctrl,
                                                      bool secondDisplay)
{
    CRecordingShowOperations::SendStudyToFramesByDefault(study, frames, ctrl, secondDisplay);
    const CFrameWndArray targets = ShowOperationsTargets(frames);
    frame_->SendStudyToFramesByDefault(study, &targets, ctrl, secondDisplay);
}

void CFrameShowOperations::SendOneSeriesToFrames(ASeries* series, const CBatchFrameArray& frames, bool ctrl)
{
    CRecordingShowOperations::SendOneSeriesToFrames(series, frames, ctrl);
    const CFrameWndArray targets = ShowOperationsTargets(frames);
    frame_->SendOneSeriesToFrames(series, &targets, ctrl);
}

void CFrameShowOperations::SendSeriesToFrames(const std::vector<ASeries*>& series, const CBatchFrameArray& frames,
                                              bool ctrl, bool requestImages)
{
    CRecordingShowOperations::SendSeriesToFrames(series, frames, ctrl, requestImages);
    const CFrameWndArray targets = ShowOperationsTargets(frames);
    // Copies the pointers into the array type the frame takes; the series themselves are not
    // duplicated.
    const CASeriesArray array(series.begin(), series.end());
    frame_->SendSeriesToFrames(&array, &targets, ctrl, requestImages);
}

void CFrameShowOperations::GetStudyKeyImageFiles(BatchFrame* target, AStudy* study)
{
    CRecordingShowOperations::GetStudyKeyImageFiles(target, study);
    // A null target is still recorded above, but no message goes out. The study travels as a bare
    // pointer in lParam.
    if (target != nullptr)
        platform::SendMessage(target->GetBatchWindow(), RWM_GET_STUDY_DICOM_KEYIMAGE_FILES_MSG(), 0,
                              reinterpret_cast<platform::LPARAM>(study));
}

void CFrameShowOperations::DisplayStudyKeyImages(BatchFrame* target, bool ctrl, AStudy* study)
{
    CRecordingShowOperations::DisplayStudyKeyImages(target, ctrl, study);
    // Unlike the request for the files, this message uses wParam: 1 with Ctrl held, 0 without.
    if (target != nullptr)
        platform::SendMessage(target->GetBatchWindow(), RWM_DISPLAY_STUDY_KEY_IMAGES_MSG(), ctrl ? 1 : 0,
                              reinterpret_cast<platform::LPARAM>(study));
}
