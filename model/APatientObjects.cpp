// The patient's apply operations: each loads the study objects of one kind and hands every
// object that was not applied yet to the study's images, once.

#include "model/APatient.h"

#include "imaging/PresentationState.h"
#include "imaging/StructuredReport.h"
#include "model/AStudy.h"
#include "model/KeyObject.h"

namespace {

// The Applied flag on each object is what makes repeated calls harmless: with three key objects of
// which the second is already applied, only the first and third reach the images, and a further
// run hands over none. Empty slots are skipped.
void ApplyNewKeyObjects(AStudy& study)
{
    for (const auto& keyObject : study.keyObjects) {
        if (!keyObject || keyObject->Applied)
            continue;
        // Set before the hand-over and regardless of its outcome, so an object that matched no
        // image is not offered again on a later run.
        keyObject->Applied = true;
        study.ApplyKeyObjectToImages(keyObject.get());
    }
}

void ApplyNewPresentationStates(AStudy& study)
{
    for (const auto& state : study.presentationStates) {
        if (!state || state->applied)
            continue;
        state->applied = 1;
        study.ApplyPresentationStateToImages(state.get());
    }
}

void ApplyNewStructuredReports(AStudy& study)
{
    for (const auto& report : study.structuredReports) {
        if (!report || report->applied)
            continue;
        report->applied = 1;
        study.ApplyStructuredReport(report.get());
    }
}

}  // namespace

bool APatient::ApplyAllKeyObjects()
{
    for (const auto& study : studies) {
        // Loading must come first, because the helper walks only what the study already holds.
        study->AddKeyObjects(PatientFolder);
        ApplyNewKeyObjects(*study);
    }
    return true;
}

bool APatient::ApplyKeyObjects(AStudy* study, const std::vector<AImage*>& images)
{
    if (study == nullptr)
        return false;
    study->AddKeyObjects(PatientFolder, images);
    ApplyNewKeyObjects(*study);
    return true;
}

bool APatient::ApplyKeyObject(AStudy* study, AImage* image)
{
    // The braces build a one-element list, so the null-study check and the load order stay in one
    // place.
    return ApplyKeyObjects(study, {image});
}

bool APatient::ApplyAllPresentationStates()
{
    for (const auto& study : studies) {
        study->AddPresentationStates(PatientFolder);
        ApplyNewPresentationStates(*study);
    }
    return true;
}

bool APatient::ApplyPresentationStates(AStudy* study, const std::vector<AImage*>& images)
{
    if (study == nullptr)
        return false;
    study->AddPresentationStates(PatientFolder, images);
    ApplyNewPresentationStates(*study);
    return true;
}

bool APatient::ApplyPresentationState(AStudy* study, AImage* image)
{
    return ApplyPresentationStates(study, {image});
}

bool APatient::ApplyAllStructuredReports()
{
    bool any = false;
    for (const auto& study : studies) {
        study->AddStructuredReport(PatientFolder);
        ApplyNewStructuredReports(*study);
        // Loading and applying stand outside this expression, so the short circuit skips only the
        // emptiness test: once one study has reports, the later ones are still loaded and applied.
        any = any || !study->structuredReports.empty();
    }
    return any;
}

bool APatient::ApplyStructuredReports(AStudy* study, const std::vector<AImage*>& images)
{
    if (study == nullptr)
        return false;
    study->AddStructuredReport(PatientFolder, images);
    ApplyNewStructuredReports(*study);
    // Tells what the study holds, not what this call added: a repeat that finds nothing new still
    // gives true.
    return !study->structuredReports.empty();
}

bool APatient::ApplyStructuredReport(AStudy* study, AImage* image)
{
    return ApplyStructuredReports(study, {image});
}

bool APatient::ApplyAttachments(AStudy* study, const std::vector<AImage*>& images)
{
    if (study == nullptr)
        return false;
    study->AddAttachment(PatientFolder, images);
    // Runs over every attachment the study holds, including those from earlier calls, not just the
    // ones belonging to the given images.
    for (const auto& attachment : study->attachments)
        if (attachment && attachment->Applied == 0)
            attachment->Applied = 1;
    return !study->attachments.empty();
}
