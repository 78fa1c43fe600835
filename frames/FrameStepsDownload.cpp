// The download and bookkeeping steps: the series list, thumbnails, the report and the order.

#include "cache/DownloadCodes.h"
#include "display/Thumbnails.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "foundation/UserActivityLog.h"
#include "frames/BaseFrameCommands.h"
#include "frames/FrameStepSupport.h"
#include "frames/FrameSteps.h"
#include "imaging/AImage.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "net/VostInternetSession.h"

#include <filesystem>
#include <system_error>

using framesteps::NewStepRequest;
using framesteps::PushStepRequest;
using framesteps::StepTrace;
using framesteps::TraceStudy;

namespace {

constexpr int kActionQueryStudy = 5;

// The image a series' thumbnail is made from: its first viewable image.
AImage* DownloadStepsThumbnailImage(const ASeries& series)
{
    // Images are tried in their stored order, so a series holding a key object, a presentation
    // state and then a picture gives the third. A series with nothing but the excluded kinds gives
    // null, and both callers then skip it. The pointer returned is still owned by the series.
    for (const auto& image : series.images) {
        const int kind = image->objectKind;
        if (kind != kObjectKeyObject && kind != kObjectPresentationState && kind != kObjectStructuredReport)
            return image.get();
    }
    return nullptr;
}

bool DownloadStepsFileExists(const std::string& path)
{
    std::error_code error;
    // The error_code overload keeps a missing or unreadable path from throwing: it simply counts
    // as no file. A folder of that name does not count either.
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

}  // namespace

int CCmdGetStudyGlobB::ProcessCommand(BatchFrame* frame, CBaseFrameCommands* batch, platform::WPARAM /*wParam*/)
{
    StepTrace trace(Name());
    APatient* patient = batch->GetFramePatient(frame);
    AStudy* study = batch->GetFrameStudy(frame);
    if (patient == nullptr || study == nullptr)
        return kStudyGone;
    TraceStudy(study);
    const bool online = frame->IsApplicationOnline();
    auto item = NewStepRequest(REQUEST_GLOBB, frame, batch, patient, study, online ? 1 : 0);
    // A batch for the second display keeps the LocalSearch value that NewStepRequest gave the
    // item; only the others take the frame's setting.
    if (!batch->GetSecondDisplay())
        item->LocalSearch = frame->IsSearchLocal();
    // Logged before the push, so the query is recorded even when the push is refused.
    UserActivityLog::LogPatientAction(frame->GetActivityUser(), kActionQueryStudy, patient->PatientName, patient->id,
                                      study->id, study->StudyDescription);
    // On success the batch pauses here until the request completes, because the steps after this
    // one need its answer.
    return PushStepRequest(frame, study, std::move(item), 0, false) ? kSuspended : kPushRefused;
}

bool CCmdUpdateThumbnails::IsSameType(const CBaseFrameCommand* other) const
{
    return CBaseFrameCommand::IsSameType(other) &&
           static_cast<const CCmdUpdateThumbnails*>(other)->m_strSeriesUID == m_strSeriesUID;
}

int CCmdUpdateThumbnails::ProcessCommand(BatchFrame* frame, CBaseFrameCommands* batch, platform::WPARAM /*wParam*/)
{
    StepTrace trace(Name());
    APatient* patient = batch->GetFramePatient(frame);
    AStudy* study = batch->GetFrameStudy(frame);
    if (patient == nullptr || study == nullptr)
        return kStudyGone;
    TraceStudy(study);
    // The series must be loaded first: both branches below walk study->series, and the study view
    // is handed the patient with those series in place.
    patient->LoadStudySeriesFromGlobb(study, frame->GetMonitorIndex());
    if (!frame->IsDicomDirMode())
        frame->RefreshStudyState(patient);
    frame->GiveStudyViewPatient(patient);

    // An empty m_strSeriesUID means every series of the study; otherwise only the one with that
    // exact UID.
    auto wanted = [this](const ASeries& series) {
        return m_strSeriesUID.empty() || series.SeriesInstanceUID == m_strSeriesUID;
    };
    // Series 1.2.3 gives "1.2.3.jpg". The local conversion, the download request and the look-ups
    // on disk share this name, so a thumbnail made once is found again.
    auto thumbnailName = [](const ASeries& series) { return series.SeriesInstanceUID + ".jpg"; };

    // Without a server to ask, thumbnails are made here from the images on the medium; the on-line
    // path below requests them instead.
    if (!frame->IsApplicationOnline() || frame->IsDicomDirMode()) {
        // Thumbnails are made from plain files only; an enciphered medium's patient keeps none.
        if (!frame->IsApplicationCDMode() || patient->HasEncryptedFiles())
            return kDone;
        bool made = false;
        // Folder and name are joined without a separator, so the folder strings have to end in
        // one.
        const std::string cacheFolder = patient->GetPatientFolder();
        for (const auto& series : study->series) {
            if (!wanted(*series) || !CVostInternetSession::IsSafeNameElement(series->SeriesInstanceUID))
                continue;
            const std::string name = thumbnailName(*series);
            // The thumbnail may already be on the medium or in the cache folder. New ones are
            // written to the cache folder only.
            if (DownloadStepsFileExists(patient->PatientFolder + name) ||
                (!cacheFolder.empty() && DownloadStepsFileExists(cacheFolder + name)))
                continue;
            AImage* image = DownloadStepsThumbnailImage(*series);
            if (image == nullptr || cacheFolder.empty())
                continue;
            // GetFullLocalFileName reports through found whether the file is there; its returned
            // path is used only when that is true.
            bool found = false;
            const std::string source = image->GetFullLocalFileName(found);
            if (!found)
                continue;
            std::error_code error;
            std::filesystem::create_directories(cacheFolder, error);
            // A folder that cannot be made costs this series its thumbnail but does not fail the
            // step.
            if (error)
                continue;
            // The conversion stands to the left of || on purpose: with made first,
            // short-circuiting would skip every conversion after the first success.
            made = CUtilities::ConvertImageToThumbnail(patient->id, source, cacheFolder + name) || made;
        }
        // One reload covers all thumbnails made in the loop, and none is asked for when nothing
        // new was written.
        if (made)
            frame->SetReloadListsPending();
        return kDone;
    }

    for (const auto& series : study->series) {
        if (!wanted(*series))
            continue;
        AImage* image = DownloadStepsThumbnailImage(*series);
        // A series UID becomes a file name: one that could leave the patient's folder is skipped.
        if (image == nullptr || !CVostInternetSession::IsSafeNameElement(series->SeriesInstanceUID))
            continue;
        const std::string name = thumbnailName(*series);
        if (DownloadStepsFileExists(patient->PatientFolder + name))
            continue;
        // Each thumbnail gets a small batch of its own with a single step. That is why this step
        // can end with kDone instead of waiting: the answers come back to those batches, in
        // whatever order they arrive.
        auto thumbnailBatch = std::make_unique<CBaseFrameCommands>(study);
        thumbnailBatch->Add(std::make_unique<CCmdUpdateThumbnailImage>(series->SeriesInstanceUID));
        // The flag is 1, so that the arrived thumbnail marks its series; a failure posts 0.
        auto item = NewStepRequest(REQUEST_IMAGE_THUMBNAIL, frame, thumbnailBatch.get(), patient, study, 1);
        item->ImageSopUID = image->ImageSopUID;
        item->ImageFilename = image->relativePath;
        item->ImageType = "tinyjpg";
        // The file is stored under the series' name, not the image's, since the check above looks
        // for exactly that name on the next run.
        item->LocalFileName = name;
        item->OutputFileName = name;
        item->SeriesUID = series->SeriesInstanceUID;
        // The thumbnail's batch runs when its request completes; the registry holds it till then.
        const std::uint64_t id = CBaseFrameCommands::Adopt(std::move(thumbnailBatch), frame->GetBatchWindow());
        // The item was built with a raw pointer to the batch, so ownership passes to the registry
        // before the push. On refusal no completion will come to run the batch, and it is freed
        // here. The loop also ends: if the third of five pushes is refused, the first two requests
        // stay under way and the last two are not made.
        if (!PushStepRequest(frame, study, std::move(item), 0, false)) {
            CBaseFrameCommands::Free(id);
            return kPushRefused;
        }
    }
    return kDone;
}

bool CCmdUpdateThumbnailImage::IsSameType(const CBaseFrameCommand* other) const
{
    return CBaseFrameCommand::IsSameType(other) &&
           static_cast<const CCmdUpdateThumbnailImage*>(other)->m_strSeriesUID == m_strSeriesUID;
}

int CCmdUpdateThumbnailImage::ProcessCommand(BatchFrame* frame, CBaseFrameCommands* batch, platform::WPARAM wParam)
{
    StepTrace trace(Name());
    AStudy* study = batch->GetFrameStudy(frame);
    if (study == nullptr)
        return kStudyGone;
    TraceStudy(study);
    // Only a thumbnail new to its series asks for the lists' reload: the reload shows the study
    // again, which asks again for the thumbnails still missing, and a failed or repeated answer
    // would have the lists rebuilt at every tick of the timer.
    if (wParam != 0) {
        // The series may have left the study since the request was made; then nothing is marked or
        // redrawn, and the step still ends normally.
        if (ASeries* series = study->FindSeries(m_strSeriesUID, nullptr)) {
            // The old value has to be read before the flag is set. On the first arrival it is
            // false and the reload is asked for; a second arrival for the same series only
            // redraws.
            const bool arrivedBefore = series->ThumbnailArrived;
            series->ThumbnailArrived = true;
            // The picture shows at once, without waiting for the lists' reload.
            frame->RedrawSeriesThumbnail(study->id, m_strSeriesUID);
            if (!arrivedBefore)
                frame->SetReloadListsPending();
        }
    }
    return kDone;
}

int CCmdGetReportFile::ProcessCommand(BatchFrame* frame, CBaseFrameCommands* batch, platform::WPARAM /*wParam*/)
{
    StepTrace trace(Name());
    APatient* patient = batch->GetFramePatient(frame);
    AStudy* study = batch->GetFrameStudy(frame);
    if (patient == nullptr || study == nullptr)
        return kStudyGone;
    TraceStudy(study);
    // Only the exact text "false" rules the report out; an empty or other value still leads to a
    // request. The order step below is the stricter one and goes on only with "true".
    if (study->Reports == "false")
        return kDone;
    // The frame can be on-line while this study came from the "Off-line" server; there is then no
    // server to ask for its report.
    if (!frame->IsApplicationOnline() || study->id.GetServerNick() == "Off-line")
        return kDone;
    auto item = NewStepRequest(REQUEST_REPORT, frame, batch, patient, study, 0);
    item->StudyAccessionNumber = study->AccessionNumber;
    if (!PushStepRequest(frame, study, std::move(item), 0, false))
        return kPushRefused;
    // The follow-up is inserted only once the push is accepted, so a refused request leaves no
    // CCmdUpdateReport waiting. It goes directly after this step and is therefore what runs when
    // the batch resumes.
    batch->InsertBeforeNext(std::make_unique<CCmdUpdateReport>());
    return kSuspended;
}

int CCmdGetOrderFile::ProcessCommand(BatchFrame* frame, CBaseFrameCommands* batch, platform::WPARAM /*wParam*/)
{
    StepTrace trace(Name());
    APatient* patient = batch->GetFramePatient(frame);
    AStudy* study = batch->GetFrameStudy(frame);
    if (patient == nullptr || study == nullptr)
        return kStudyGone;
    TraceStudy(study);
    if (study->Orders != "true")
        return kDone;
    // The accession number goes through MakeSafeFileName because it may hold characters a file
    // name cannot.
    const std::string orderFile = patient->PatientFolder + MakeSafeFileName(study->AccessionNumber) + ".ord";
    // An order already on disk ends the step without a request, and so without a CCmdUpdateOrder
    // either.
    if (DownloadStepsFileExists(orderFile) || !frame->IsApplicationOnline() || study->id.GetServerNick() == "Off-line")
        return kDone;
    auto item = NewStepRequest(REQUEST_ORDER, frame, batch, patient, study, 0);
    item->OrderAccessionNumber = study->AccessionNumber;
    if (!PushStepRequest(frame, study, std::move(item), 0, false))
        return kPushRefused;
    // As with the report, the follow-up step exists only for an accepted request and runs first
    // when the batch resumes.
    batch->InsertBeforeNext(std::make_unique<CCmdUpdateOrder>());
    return kSuspended;
}

namespace {

// A report or an order has come (or failed): the lists are reloaded and the pane shows the file,
// or the failure's text.
int DownloadStepsUpdatePane(const char* name, BatchFrame* frame, CBaseFrameCommands* batch,
                            void (BatchFrame::*showText)(const std::string&), const char* failedText,
                            void (BatchFrame::*load)(AStudy*))
{
    StepTrace trace(name);
    AStudy* study = batch->GetFrameStudy(frame);
    if (study == nullptr)
        return CBaseFrameCommand::kStudyGone;
    TraceStudy(study);
    // The reload is set before the outcome is looked at, so it happens after a failed download as
    // well.
    frame->SetReloadListsPending();
    // The two member pointers choose the pane: the report step passes the report functions and its
    // failure text, the order step its own. Exactly one of them is called.
    if (batch->CompletionFailed())
        (frame->*showText)(failedText);
    else
        (frame->*load)(study);
    return CBaseFrameCommand::kDone;
}

}  // namespace

int CCmdUpdateReport::ProcessCommand(BatchFrame* frame, CBaseFrameCommands* batch, platform::WPARAM /*wParam*/)
{
    return DownloadStepsUpdatePane(Name(), frame, batch, &BatchFrame::ShowReportPaneText, kReportDownloadFailedText,
                                   &BatchFrame::LoadStudyReport);
}

int CCmdUpdateOrder::ProcessCommand(BatchFrame* frame, CBaseFrameCommands* batch, platform::WPARAM /*wParam*/)
{
    return DownloadStepsUpdatePane(Name(), frame, batch, &BatchFrame::ShowOrderPaneText, kOrderDownloadFailedText,
                                   &BatchFrame::LoadStudyOrder);
}

int CCmdFinishStudyUpdate::ProcessCommand(BatchFrame* frame, CBaseFrameCommands* batch, platform::WPARAM /*wParam*/)
{
    StepTrace trace(Name());
    AStudy* study = batch->GetFrameStudy(frame);
    if (study == nullptr)
        return kStudyGone;
    TraceStudy(study);
    // The mark is set only when the batch gets this far with its study still present; a study that
    // is gone returns above and stays unmarked.
    study->SeriesLoaded = true;
    return kDone;
}

int CCmdSendGlobbFinished::ProcessCommand(BatchFrame* /*frame*/, CBaseFrameCommands* /*batch*/,
                                          platform::WPARAM /*wParam*/)
{
    // This step leaves a trace and touches neither the frame nor the batch.
    StepTrace trace(Name());
    return kDone;
}

int CCmdStudyOpen::ProcessCommand(BatchFrame* frame, CBaseFrameCommands* batch, platform::WPARAM /*wParam*/)
{
    StepTrace trace(Name());
    // The id comes from the batch's own copy of the study, so the notice does not depend on the
    // frame still having the study. That copy must exist, as the pointer is used unchecked.
    frame->NotifyStudyOpen(batch->GetStudyCopy()->id);
    return kDone;
}
