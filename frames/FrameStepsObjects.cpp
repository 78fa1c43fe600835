// The object steps: a plural step applies the cached objects of one kind and requests the
// missing ones, inserting one singular step per request; each singular step takes one arrived
// object in (or, when its download failed, skips it) and waits for the next one.

#include "cache/DownloadCodes.h"
#include "foundation/Log.h"
#include "frames/BaseFrameCommands.h"
#include "frames/FrameStepSupport.h"
#include "frames/FrameSteps.h"
#include "imaging/AImage.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"

#include <functional>
#include <typeinfo>
#include <vector>

using framesteps::NewStepRequest;
using framesteps::PushStepRequest;
using framesteps::StepTrace;
using framesteps::TraceStudy;

namespace {

// Everything that differs between the kinds of objects, so that RunPluralObjectStep can serve all
// of them. The step built by makeSingular must handle the same kind, since it takes in what this
// kind's requests bring.
struct ObjectKindSteps {
    int kind;
    // The command alone does not identify the kind: presentation states, structured reports and
    // attachments all use REQUEST_IMAGE_PS.
    int command;
    // Applies the cached objects of the kind.
    std::function<void(APatient&, AStudy*, const std::vector<AImage*>&)> applyPresent;
    std::function<std::unique_ptr<CBaseFrameCommand>()> makeSingular;
    // True for the kinds shown in the report pane, structured reports and attachments.
    bool refreshesReport;
};

// The patient list's copy of the study takes the new reports (attachments), its row is
// selected and the report pane shows them.
void ObjectStepsRefreshReport(BatchFrame* frame, AStudy* study, int kind)
{
    // The list may hold a different object for the same study, so it is looked up by id. When the
    // study is not listed, neither the selection nor the pane changes.
    AStudy* listed = frame->FindPatientListStudy(study->id);
    if (listed == nullptr)
        return;
    // When the list holds this very object there is nothing to copy.
    if (listed != study) {
        // Every kind but structured reports falls to the attachments; callers reach this function
        // with those two kinds only.
        if (kind == kObjectStructuredReport)
            listed->CopyStructuredReportsFrom(study);
        else
            listed->CopyAttachmentsFrom(study);
    }
    frame->SelectPatientListStudy(listed);
    frame->LoadReportPane(listed);
}

int RunPluralObjectStep(const ObjectKindSteps& steps, BatchFrame* frame, CBaseFrameCommands* batch)
{
    APatient* patient = batch->GetFramePatient(frame);
    AStudy* study = batch->GetFrameStudy(frame);
    if (patient == nullptr || study == nullptr)
        return CBaseFrameCommand::kStudyGone;
    TraceStudy(study);
    std::vector<AImage*> present;
    std::vector<AImage*> missing;
    // The study's objects of this kind are split in two: present ones can be applied now, missing
    // ones have to be requested.
    CollectStudyObjectsByKind(study, present, missing, steps.kind);
    if (!present.empty())
        steps.applyPresent(*patient, study, present);
    // The report pane is refreshed last: selecting the study's row may make the study view load
    // the patient anew, and then the objects above are gone.
    const auto refreshLast = [&](int result) {
        // Each exit below goes through this lambda, so the refresh also happens off-line and after
        // a refused push. The study and patient pointers must not be used once it has run.
        if (steps.refreshesReport)
            ObjectStepsRefreshReport(frame, study, steps.kind);
        return result;
    };
    // Off-line or from a DICOMDIR nothing can be fetched: the cached objects have been applied,
    // and the missing ones are left out without an error.
    if (!frame->IsApplicationOnline() || frame->IsDicomDirMode())
        return refreshLast(CBaseFrameCommand::kDone);
    bool requested = false;
    // From the last to the first: each insertion goes right after this step, so the singular
    // steps stand in the objects' order.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // For missing objects A, B, C the pushes go C, B, A. InsertBeforeNext then gives C, next B
        // C, and finally A B C.
        AImage* object = *it;
        const std::string seriesUID = object->parentSeries != nullptr ? object->parentSeries->SeriesInstanceUID : "";
        auto item = NewStepRequest(steps.command, frame, batch, patient, study, 1);
        item->ImageSopUID = object->ImageSopUID;
        item->ImageFilename = object->relativePath;
        item->ImageType = "dcm";
        item->TransferSetting = 4;
        item->SeriesUID = seriesUID;
        // The record names the object by its UIDs and holds no pointer to it, because the study
        // may have changed by the time the file arrives. The singular step gets it through
        // TakeObjArg, so the steps need not run in the order of the downloads.
        auto arg = std::make_unique<UpdateObjArg>();
        arg->seriesUID = seriesUID;
        arg->imageName = object->ImageSopUID;
        // This replaces the requester that NewStepRequest put in; the list must not be empty here.
        // Without the replacement the completion would carry no UpdateObjArg, and the singular
        // step would stop with an error.
        item->Requesters.front() = batch->MakeCompletionRecord(frame->GetBatchWindow(), 1, std::move(arg));
        // The push comes before the insertion, so there is one waiting step for each accepted
        // request and none for the refused one.
        if (!PushStepRequest(frame, study, std::move(item), 1, true))
            return refreshLast(CBaseFrameCommand::kPushRefused);
        batch->InsertBeforeNext(steps.makeSingular());
        requested = true;
    }
    // The batch waits only if something was requested; with nothing missing it goes straight on.
    return refreshLast(requested ? CBaseFrameCommand::kSuspended : CBaseFrameCommand::kDone);
}

int RunSingularObjectStep(const CBaseFrameCommand& self, int kind, BatchFrame* frame, CBaseFrameCommands* batch)
{
    // The argument is moved out of the batch, so each completion's record is used by one step
    // only.
    std::unique_ptr<UpdateObjArg> arg = batch->TakeObjArg();
    if (arg == nullptr) {
        VQ_LOG(LOG_ERROR, "pUpdateObjArg is NULL");
        // No push happens here; the code is returned to end the step with an error.
        return CBaseFrameCommand::kPushRefused;
    }
    APatient* patient = batch->GetFramePatient(frame);
    AStudy* study = batch->GetFrameStudy(frame);
    if (patient == nullptr || study == nullptr)
        return CBaseFrameCommand::kStudyGone;
    TraceStudy(study);
    // A failed download has no file to take in: the object is skipped and the batch goes on.
    if (!batch->CompletionFailed()) {
        // A series or image no longer in the study leaves image null; the object is then not
        // applied, but the batch keeps its place in the sequence.
        ASeries* series = study->FindSeries(arg->seriesUID, nullptr);
        AImage* image = series != nullptr ? series->FindImage(arg->imageName, nullptr) : nullptr;
        if (image != nullptr) {
            switch (kind) {
            case kObjectKeyObject: patient->ApplyKeyObject(study, image); break;
            case kObjectPresentationState: patient->ApplyPresentationState(study, image); break;
            case kObjectStructuredReport: patient->ApplyStructuredReport(study, image); break;
            // Attachments arrive here. ApplyAttachments takes a list, so the one image is wrapped
            // in it.
            default: patient->ApplyAttachments(study, {image}); break;
            }
        }
        if (kind == kObjectStructuredReport || kind == kObjectEncapsulatedDocument) {
            // The study view gets the patient before the row is selected and the pane loaded.
            // After this refresh the patient's objects may be gone, so the code below uses only
            // the batch and the step.
            frame->GiveStudyViewPatient(patient);
            ObjectStepsRefreshReport(frame, study, kind);
        }
    }
    const CBaseFrameCommand* next = batch->GetNext();
    // A next step of the same class means another object of this kind is still awaited. With three
    // key objects the first two steps return kSuspended and the third kDone, which lets the batch
    // pass on to its other steps.
    return self.IsSameType(next) ? CBaseFrameCommand::kSuspended : CBaseFrameCommand::kDone;
}

const ObjectKindSteps& KeyObjectSteps()
{
    // Built once, on the first call, and shared after that, so the returned reference stays valid.
    // The same holds for the three functions below.
    static const ObjectKindSteps steps{
        kObjectKeyObject, REQUEST_IMAGE_KEY,
        [](APatient& p, AStudy* s, const std::vector<AImage*>& images) { p.ApplyKeyObjects(s, images); },
        [] { return std::make_unique<CCmdUpdateKeyObject>(); }, false};
    return steps;
}

const ObjectKindSteps& PresentationStateSteps()
{
    static const ObjectKindSteps steps{
        kObjectPresentationState, REQUEST_IMAGE_PS,
        [](APatient& p, AStudy* s, const std::vector<AImage*>& images) { p.ApplyPresentationStates(s, images); },
        [] { return std::make_unique<CCmdUpdatePSObject>(); }, false};
    return steps;
}

const ObjectKindSteps& StructuredReportSteps()
{
    // The final true makes the plural step refresh the report pane after the cached reports are
    // applied.
    static const ObjectKindSteps steps{
        kObjectStructuredReport, REQUEST_IMAGE_PS,
        [](APatient& p, AStudy* s, const std::vector<AImage*>& images) { p.ApplyStructuredReports(s, images); },
        [] { return std::make_unique<CCmdUpdateStructuredReport>(); }, true};
    return steps;
}

const ObjectKindSteps& AttachmentSteps()
{
    static const ObjectKindSteps steps{
        kObjectEncapsulatedDocument, REQUEST_IMAGE_PS,
        [](APatient& p, AStudy* s, const std::vector<AImage*>& images) { p.ApplyAttachments(s, images); },
        [] { return std::make_unique<CCmdUpdateAttachment>(); }, true};
    return steps;
}

}  // namespace

int CCmdUpdateKeyObjects::ProcessCommand(BatchFrame* frame, CBaseFrameCommands* batch, platform::WPARAM /*wParam*/)
{
    StepTrace trace(Name());
    return RunPluralObjectStep(KeyObjectSteps(), frame, batch);
}

int CCmdUpdatePSObjects::ProcessCommand(BatchFrame* frame, CBaseFrameCommands* batch, platform::WPARAM /*wParam*/)
{
    StepTrace trace(Name());
    return RunPluralObjectStep(PresentationStateSteps(), frame, batch);
}

int CCmdUpdateStructuredReports::ProcessCommand(BatchFrame* frame, CBaseFrameCommands* batch,
                                                platform::WPARAM /*wParam*/)
{
    StepTrace trace(Name());
    return RunPluralObjectStep(StructuredReportSteps(), frame, batch);
}

int CCmdUpdateAttachements::ProcessCommand(BatchFrame* frame, CBaseFrameCommands* batch, platform::WPARAM /*wParam*/)
{
    StepTrace trace(Name());
    return RunPluralObjectStep(AttachmentSteps(), frame, batch);
}

int CCmdUpdateKeyObject::ProcessCommand(BatchFrame* frame, CBaseFrameCommands* batch, platform::WPARAM /*wParam*/)
{
    StepTrace trace(Name());
    // The step passes itself in so that the shared function can compare it with the next step in
    // the batch.
    return RunSingularObjectStep(*this, kObjectKeyObject, frame, batch);
}

int CCmdUpdatePSObject::ProcessCommand(BatchFrame* frame, CBaseFrameCommands* batch, platform::WPARAM /*wParam*/)
{
    StepTrace trace(Name());
    return RunSingularObjectStep(*this, kObjectPresentationState, frame, batch);
}

int CCmdUpdateStructuredReport::ProcessCommand(BatchFrame* frame, CBaseFrameCommands* batch,
                                               platform::WPARAM /*wParam*/)
{
    StepTrace trace(Name());
    return RunSingularObjectStep(*this, kObjectStructuredReport, frame, batch);
}

int CCmdUpdateAttachment::ProcessCommand(BatchFrame* frame, CBaseFrameCommands* batch, platform::WPARAM /*wParam*/)
{
    StepTrace trace(Name());
    return RunSingularObjectStep(*this, kObjectEncapsulatedDocument, frame, batch);
}
