/*
 * Gives the step classes their shared trace lines and their download requests: NewStepRequest
 * fills an item from the frame, patient, study and batch, and PushStepRequest passes it to the
 * frame.
 */
#include "frames/FrameStepSupport.h"

#include "foundation/Log.h"
#include "frames/BaseFrameCommands.h"
#include "frames/BatchFrame.h"
#include "model/APatient.h"
#include "model/AStudy.h"

namespace framesteps {

// The full name is built once and kept, so the destructor logs the same name on whichever path the
// step returns.
StepTrace::StepTrace(const char* className) : method_(std::string(className) + "::ProcessCommand")
{
    VQ_LOG(LOG_TRACE, "Enter into %s", method_.c_str());
}

StepTrace::~StepTrace()
{
    VQ_LOG(LOG_TRACE, "Exit from %s", method_.c_str());
}

void TraceStudy(const AStudy* study)
{
    if (study == nullptr)
        return;
    VQ_LOG(LOG_TRACE, "Study = %s, n = %i, p = %p", study->id.GetKey().c_str(), static_cast<int>(study->series.size()),
           static_cast<const void*>(study));
}

std::unique_ptr<CDownloadItem> NewStepRequest(int code, BatchFrame* frame, CBaseFrameCommands* batch,
                                              const APatient* patient, const AStudy* study, platform::WPARAM wParam)
{
    // Frame, batch, patient and study are all used without a check, so the caller must have found
    // each of them first.
    auto item = std::make_unique<CDownloadItem>(code);
    item->MonitorIndex = frame->GetMonitorIndex();
    item->PatientID = patient->id.GetUID();
    item->SetStudyID(study->id);
    item->OriginText = study->Origin;
    item->StudyUpdatePending = study->HasSeriesPendingUpdate();
    // Overwrites the first requester, which relies on a new item already having one.
    item->Requesters.front() = batch->MakeCompletionRecord(frame->GetBatchWindow(), wParam);
    return item;
}

bool PushStepRequest(BatchFrame* frame, const AStudy* study, std::unique_ptr<CDownloadItem> item, int priority,
                     bool addAtHead)
{
    // The frame reports success as 0, turned into true here. The item is moved away in either
    // case, so a caller cannot reuse it after a refusal.
    return frame->PushRequest(study->id.GetServerNick(), std::move(item), priority, addAtHead) == 0;
}

}  // namespace framesteps
