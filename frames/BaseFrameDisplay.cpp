// The open path of the frame: a study or series chosen in a list goes to its target frames,
// after an update batch when the study lacks data, and each target shows it in its image frame.

#include "frames/BaseFrame.h"

#include "app/VostViewApp.h"
#include "browser/BrowserMessages.h"
#include "browser/PatientFormView.h"
#include "browser/StudyFormView.h"
#include "browser/VostList1.h"
#include "config/DataFromINI.h"
#include "display/AViewer.h"
#include "display/AWindow.h"
#include "display/Allscreens.h"
#include "display/MultiMonitorGroups.h"
#include "display/PlayCineCtrl.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "foundation/SystemInfo.h"
#include "foundation/UserActivityLog.h"
#include "frames/BaseFrameCommands.h"
#include "frames/FrameOpenMessages.h"
#include "frames/FrameSteps.h"
#include "imageframe/Workspaces.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "model/Allpatients.h"
#include "model/GLOBBFile.h"
#include "model/HangingData.h"
#include "model/ModalityGroup.h"
#include "model/UtilitiesStudies.h"
#include "net/StudyPrefetch.h"
#include "platform/Notice.h"

#include <QGuiApplication>

#include <atomic>
#include <stdexcept>

namespace {

// A study whose Origin holds this text is displayed without download requests:
// SendStudyToFramesByDefault and SendSeriesToFrames both compare against it before they ask for
// files.
constexpr const char* kFrameDisplayRestored = "RestoredFromLocalCache";

// Pointers travel through the message parameters as plain integers, so sender and handler must
// agree on the type. The handler casts back without a check, and the meaning of wParam often
// decides which type that is.
platform::LPARAM FrameDisplayParam(const void* pointer)
{
    return reinterpret_cast<platform::LPARAM>(pointer);
}

// The handler runs before this returns, so lParam may point at a local of the caller, as the
// hanging data in SendSeriesToFrames does. A null frame answers 0, which callers read in the same
// way as a display that was refused.
platform::LRESULT FrameDisplaySend(FrameLink* frame, platform::UINT message, platform::WPARAM wParam,
                                   platform::LPARAM lParam)
{
    return frame != nullptr ? platform::SendMessage(frame->GetWindowHandle(), message, wParam, lParam) : 0;
}

// Null stands for several cases alike: no frame, no image frame, or an image frame without an
// active patient. A non-null result therefore also proves that GetImageFrame() gave a frame, which
// callers rely on.
APatient* FrameDisplayActivePatient(const FrameLink* frame)
{
    const CImageFrame* images = frame != nullptr ? frame->GetImageFrame() : nullptr;
    return images != nullptr ? images->GetActivePatient() : nullptr;
}

// Patients are compared by id and not by address, because a refreshed list or a clone holds
// another object for the same patient. Two null pointers do not count as the same patient.
bool FrameDisplaySamePatient(const APatient* a, const APatient* b)
{
    return a != nullptr && b != nullptr && a->id == b->id;
}

// Sets a setting for the length of one call and puts the old value back on every way out.
class FrameDisplaySettingGuard {
public:
    FrameDisplaySettingGuard(std::atomic<int>* setting, int value) : setting_(setting)
    {
        // exchange stores the new value and fetches the old one in one atomic step. The setting
        // itself is shared, so other readers also see the temporary value while the guard lives. A
        // null setting turns the guard into a no-op.
        if (setting_ != nullptr)
            old_ = setting_->exchange(value);
    }
    ~FrameDisplaySettingGuard()
    {
        // Being in the destructor, this also runs when the guarded call throws or the function
        // returns early.
        if (setting_ != nullptr)
            setting_->store(old_);
    }
    // A copy would write the old value back a second time, possibly over a newer one.
    FrameDisplaySettingGuard(const FrameDisplaySettingGuard&) = delete;
    FrameDisplaySettingGuard& operator=(const FrameDisplaySettingGuard&) = delete;

private:
    std::atomic<int>* setting_;
    // Only meaningful when setting_ is not null, since nothing is read otherwise.
    int old_ = 0;
};

// The Ctrl key as it is now, not as the last input event had it.
bool FrameDisplayCtrlDown()
{
    return (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) != 0;
}

// Null when there is no application object. The display handlers then skip the workspace step and
// go on, so null does not count as a refusal.
CWorkspaces* FrameDisplayWorkspaces()
{
    CVostViewApp* app = GetVostViewApp();
    return app != nullptr ? &app->GetWorkspaces() : nullptr;
}

// The frames of a display step.
CBatchFrameArray FrameDisplayBatchTargets(const CFrameWndArray& frames)
{
    CBatchFrameArray targets;
    // The batch commands take CBaseFrame targets, so entries that are null or of another FrameLink
    // type drop out here. The result can be shorter than the input, or empty.
    for (FrameLink* frame : frames)
        if (auto* monitor = dynamic_cast<CBaseFrame*>(frame))
            targets.push_back(monitor);
    return targets;
}

// The batch is given UIDs and not ASeries pointers, so its display step does not depend on these
// objects still being there after the updates. Null entries are skipped, and the order of the rest
// is kept.
std::vector<std::string> FrameDisplaySeriesUids(const CASeriesArray& series)
{
    std::vector<std::string> uids;
    for (const ASeries* each : series)
        if (each != nullptr)
            uids.push_back(each->SeriesInstanceUID);
    return uids;
}

// Without an application object the activity log entries are written with an empty user name.
std::string FrameDisplayUser()
{
    const CVostViewApp* app = GetVostViewApp();
    return app != nullptr ? app->GetUserName() : std::string();
}

}  // namespace

// ---- which updates a study needs ----------------------------------------------------------------

std::vector<FrameCommandKind> CBaseFrame::StudyNeeds::Steps() const
{
    // Names the update steps in the order in which QueueStudyBatch adds them, without its finish
    // and display commands. A change to the order or the conditions in one place has to be made in
    // the other too.
    std::vector<FrameCommandKind> steps;
    if (seriesList) {
        steps.push_back(FrameCommandKind::GetStudyGlobB);
        steps.push_back(FrameCommandKind::UpdateThumbnails);
    }
    if (keyObjects)
        steps.push_back(FrameCommandKind::UpdateKeyObjects);
    if (presentationStates)
        steps.push_back(FrameCommandKind::UpdatePSObjects);
    if (structuredReports)
        steps.push_back(FrameCommandKind::UpdateStructuredReports);
    if (attachments)
        steps.push_back(FrameCommandKind::UpdateAttachements);
    return steps;
}

// The routine number tells who asks: 0 for opening a study, 1 for sending several series, 2 for
// spreading one series. Only routine 0 looks at whether the series list is loaded; the other two
// start from series that are already at hand.
CBaseFrame::StudyNeeds CBaseFrame::DecideStudyNeeds(const AStudy& study, bool online, int routine)
{
    StudyNeeds needs;
    const APatient* patient = study.patient;
    const bool loaded = study.SeriesLoaded;
    // Without the series list nothing can be said yet about the objects of the study, so every
    // step is requested at once and the patient is not consulted. This holds off line as well.
    if (routine == 0 && !loaded) {
        needs.seriesList = true;
        needs.keyObjects = true;
        needs.presentationStates = true;
        needs.structuredReports = true;
        needs.attachments = true;
        return needs;
    }
    // The remaining questions are put to the patient object, so a study without one needs nothing.
    if (patient == nullptr)
        return needs;
    // SendOneSeriesToFrames asks without regard to the on-line state.
    const bool remote = routine == 2 || online;
    // Key objects are fetched when the patient has them, they can be reached and they are not
    // local yet. For example, under routine 1 a study with key objects that are not local gives
    // true on line and false off line.
    needs.keyObjects = patient->HasKeyObjects(&study) && remote && !patient->AreKeyObjectsLocal(&study);
    // The test differs from the other two: presentation states that count as local still need the
    // step while their files are incomplete, even off line. Once the files are complete the step
    // is dropped, whatever the on-line state.
    needs.presentationStates = patient->HasPresentationStates(&study) &&
                               (routine == 2 || online || patient->ArePresentationStatesLocal(&study)) &&
                               !patient->PresentationStateFilesComplete(&study);
    needs.structuredReports =
        patient->HasStructuredReports(&study) && remote && !patient->AreStructuredReportsLocal(&study);
    // The series list and the attachments stay false on this way out; only the branch for an
    // unloaded study asks for them.
    return needs;
}

// Builds the batch in a fixed order: series list first, then the dependent objects, then the
// finish step, and the display last so that it comes after the updates it waits for. Ownership of
// the display command moves into the batch, and the whole batch moves on to StartProcessCommands.
// A null display gives a batch that only updates.
void CBaseFrame::QueueStudyBatch(AStudy* study, const StudyNeeds& needs, bool finish,
                                 std::unique_ptr<CBaseFrameCommand> display, bool secondDisplay)
{
    auto batch = std::make_unique<CBaseFrameCommands>(study);
    batch->SetSecondDisplay(secondDisplay);
    // The two steps go together, with the thumbnails after the list that names the series.
    if (needs.seriesList) {
        batch->Add(std::make_unique<CCmdGetStudyGlobB>());
        batch->Add(std::make_unique<CCmdUpdateThumbnails>());
    }
    if (needs.keyObjects)
        batch->Add(std::make_unique<CCmdUpdateKeyObjects>());
    if (needs.presentationStates)
        batch->Add(std::make_unique<CCmdUpdatePSObjects>());
    if (needs.structuredReports)
        batch->Add(std::make_unique<CCmdUpdateStructuredReports>());
    if (needs.attachments)
        batch->Add(std::make_unique<CCmdUpdateAttachements>());
    if (finish)
        batch->Add(std::make_unique<CCmdFinishStudyUpdate>());
    if (display != nullptr)
        batch->Add(std::move(display));
    StartProcessCommands(std::move(batch));
}

// Shares the items out as evenly as possible and gives the remainder to the first frames. For 7
// items on 3 frames, each is 2 and rest is 1, so the counts are 3, 2, 2. For 2 items on 3 frames
// they are 1, 1, 0.
std::vector<int> CBaseFrame::SplitCounts(int items, int frames)
{
    std::vector<int> counts;
    // This keeps the division below from dividing by zero. The caller gets an empty list, while a
    // non-positive item count gives one zero for each frame.
    if (frames <= 0)
        return counts;
    const int each = items > 0 ? items / frames : 0;
    const int rest = items > 0 ? items % frames : 0;
    for (int k = 0; k < frames; ++k)
        counts.push_back(each + (k < rest ? 1 : 0));
    return counts;
}

// ---- sending studies and series to frames -------------------------------------------------------

platform::LRESULT CBaseFrame::OnSendStudyToFrames(platform::WPARAM wParam, platform::LPARAM lParam)
{
    try {
        // The key is read on arrival of the message, because a batch may put the display off until
        // long after the user has let go of Ctrl. The value is stored in the display command.
        const bool ctrl = FrameDisplayCtrlDown();
        SendStudyToFrames(reinterpret_cast<AStudy*>(wParam), reinterpret_cast<const CFrameWndArray*>(lParam), ctrl,
                          true, false);
    } catch (const std::exception& error) {
        // Exceptions end here and are only logged. The sender gets 0 in either case, so it cannot
        // tell a failure from a success.
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnSendStudyToFrames(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
    }
    return 0;
}

platform::LRESULT CBaseFrame::OnSendSeriesToFrames(platform::WPARAM wParam, platform::LPARAM lParam)
{
    try {
        const bool ctrl = FrameDisplayCtrlDown();
        const auto* series = reinterpret_cast<const CASeriesArray*>(wParam);
        const auto* frames = reinterpret_cast<const CFrameWndArray*>(lParam);
        // One series with several images, sent to two or more frames, is shown as one group across
        // them. A series of 120 images on 3 frames goes that way, while a single-image series, or
        // two series on 3 frames, is shared out by SendSeriesToFrames.
        if (series != nullptr && frames != nullptr && frames->size() >= 2 && series->size() == 1 &&
            series->front() != nullptr && series->front()->images.size() > 1)
            SendOneSeriesToFrames(series->front(), frames, ctrl);
        else
            SendSeriesToFrames(series, frames, ctrl, true);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnSendSeriesToFrames(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
    }
    return 0;
}

// Opens a study in the given frames in two passes. When data is lacking, it queues a batch that
// ends in a display command and returns at once; otherwise it refreshes the study, displays it and
// hands the patient to the frames that now show it.
void CBaseFrame::SendStudyToFrames(AStudy* study, const CFrameWndArray* frames, bool ctrl, bool sendOpenCommand,
                                   bool secondDisplay)
{
    try {
        if (study == nullptr || frames == nullptr || frames->empty())
            return;
        // The image count is only checked for a loaded series list. An unloaded study has nothing
        // to count yet and gets a batch below, since routine 0 then asks for every step.
        if (study->SeriesLoaded) {
            int count = 0;
            study->CountImageSeries(&count, nullptr);
            if (count == 0) {
                BalloonMessageBoxRes(platform::MB_ICONWARNING, 61216, 171, nullptr);
                return;
            }
        }
        const StudyNeeds needs = DecideStudyNeeds(*study, IsApplicationOnline(), 0);
        if (needs.NeedsBatch()) {
            QueueStudyBatch(
                study, needs, true,
                std::make_unique<CCmdDisplayStudy>(FrameDisplayBatchTargets(*frames), ctrl, sendOpenCommand),
                secondDisplay);
            return;
        }
        // The copy is made before anything is displayed, so it keeps the patient as it was before
        // the frames changed. It is owned by this block and lives past the last SaveFullPatient
        // call below.
        APatient* handOver = study->patient;
        std::unique_ptr<APatient> copy;
        if (handOver != nullptr && gDataFromINI != nullptr && gDataFromINI->AutoCloseStudies.load()) {
            copy = handOver->Clone(true);
            handOver = copy.get();
        }
        Allpatients updated;
        // Outside DICOMDIR mode this pointer is redirected into the updated list, which therefore
        // has to stay in scope until the display calls are done. In DICOMDIR mode the caller's
        // study is displayed as it is.
        AStudy* shown = study;
        if (!m_bDicomdirMode) {
            // The throw is caught at the end of this function, so a failed refresh is logged and
            // no frame is touched.
            if (!GetUpdatedStudy(updated, study) || updated.patients.empty() ||
                updated.patients.front()->studies.empty())
                throw std::invalid_argument("the updated patient list holds no study");
            shown = updated.patients.front()->studies.front().get();
        }
        // The refreshed study is examined again in there, so this call may still queue a batch of
        // its own instead of displaying.
        SendStudyToFramesByDefault(shown, frames, ctrl, secondDisplay);
        bool matched = false;
        for (FrameLink* frame : *frames) {
            // Only frames whose active patient is this one after the display get the patient. The
            // match also proves that frame and image frame are not null, so the next line can use
            // them unchecked.
            if (FrameDisplaySamePatient(FrameDisplayActivePatient(frame), handOver)) {
                frame->GetImageFrame()->SaveFullPatient(handOver);
                matched = true;
            }
        }
        // Telling the server that the study was opened belongs to the study state handlers.
        static_cast<void>(matched);
        static_cast<void>(sendOpenCommand);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR,
               "Exception in CBaseFrame::SendStudyToFrames(AStudy* pStudy, CFrameWndArray* pFrames, bool ctrlPressed) "
               "- %s",
               error.what());
    }
}

// A single target gets the whole study in one message; several targets, or none, go through
// SendSeriesToFrames with the regular series. The automatic link comes last because it works on
// what the first frame shows by then.
void CBaseFrame::SendStudyToFramesByDefault(AStudy* study, const CFrameWndArray* frames, bool ctrl, bool secondDisplay)
{
    try {
        VQ_LOG(LOG_TRACE, "Enter into CBaseFrame::SendStudyToFramesByDefault(AStudy *pStudy, CFrameWndArray *pFrames)");
        if (study == nullptr || frames == nullptr)
            return;
        // The question is asked here too, because the study can be the refreshed one and because
        // this function can be reached without SendStudyToFrames.
        const StudyNeeds needs = DecideStudyNeeds(*study, IsApplicationOnline(), 0);
        if (needs.NeedsBatch()) {
            QueueStudyBatch(study, needs, true,
                            std::make_unique<CCmdDisplayStudyDefault>(FrameDisplayBatchTargets(*frames), ctrl),
                            secondDisplay);
            return;
        }
        if (frames->size() == 1) {
            FrameLink* target = frames->front();
            // Answer 1 from OnNotifyOpenSeries means that the opening must stop. wParam 1 tells
            // that handler that lParam is a study and not a series list.
            if (FrameDisplaySend(target, RWM_NOTIFY_OPEN_SERIES_MSG(), 1, FrameDisplayParam(study)) != 1) {
                // Bit 0 carries Ctrl and bit 1 the second display, as OnDisplayStudy reads them.
                // Ctrl on the second display gives 3, the second display alone gives 2.
                const platform::WPARAM flags = (secondDisplay ? 2 : 0) | (ctrl ? 1 : 0);
                // The display comes before the file request, and a display that was refused with 0
                // requests nothing and leaves the study list open.
                if (FrameDisplaySend(target, RWM_DISPLAY_STUDY_MSG(), flags, FrameDisplayParam(study)) != 0) {
                    if (CanRequestFromServer() && study->Origin != kFrameDisplayRestored)
                        FrameDisplaySend(target, RWM_GET_STUDY_DICOM_FILES_MSG(), 0, FrameDisplayParam(study));
                    // Checked after the display, since only then is the active patient the one the
                    // message put there. It also guards the GetImageFrame() call on the next line.
                    if (FrameDisplaySamePatient(FrameDisplayActivePatient(target), study->patient))
                        target->GetImageFrame()->SaveFullPatient(study->patient);
                    if (IsShowStudyList())
                        OnShowstudylist();
                }
            }
        } else {
            // Only series of class "1" are shared out among several frames. If there are none, the
            // list stays empty and SendSeriesToFrames returns without touching a frame.
            CASeriesArray regular;
            for (const auto& series : study->series)
                if (series != nullptr && series->SeriesClass == "1")
                    regular.push_back(series.get());
            SendSeriesToFrames(&regular, frames, ctrl, true);
        }
        if (gDataFromINI != nullptr && gDataFromINI->ApplyAutoLink.load() && !frames->empty()) {
            const std::string group = CUtilities::GetModalityGroup(study->Modality);
            if (group == "CT" || group == "MR") {
                // Data from a DICOMDIR is linked without a look at the download state, which is
                // only asked for in the other mode.
                bool link = m_bDicomdirMode;
                if (!link) {
                    const int state = FindStudyDownloadedStateByID(study->id.GetKey());
                    // An unknown state, -1, never links. State 2 always does, and any other state
                    // only when no more data is expected from the server: state 1 links off line
                    // or in a local search, but not on line.
                    link = state != -1 && (state == 2 || !IsApplicationOnline() || m_bSearchLocal);
                }
                auto* first = dynamic_cast<CBaseFrame*>(frames->front());
                // Linking is limited to the first frame, and only while it shows a light box view.
                if (link && first != nullptr && first->m_pImageFrame != nullptr &&
                    CUtilities::IsLightBoxMode(first->m_nViewMode))
                    first->m_pImageFrame->LinkAutoAll(1, false, false);
            }
        }
        VQ_LOG(LOG_TRACE, "Exit from  CBaseFrame::SendStudyToFramesByDefault(AStudy *pStudy, CFrameWndArray *pFrames)");
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR,
               "Exception in CBaseFrame::SendStudyToFramesByDefault(AStudy *pStudy, CFrameWndArray *pFrames, bool "
               "ctrlPressed) - %s",
               error.what());
    }
}

// Shares the series out among the frames in order, each frame taking a consecutive run. The first
// frame that shows something may set the layout for those after it. As in the study path, lacking
// data turns the call into a batch that ends with a display command.
void CBaseFrame::SendSeriesToFrames(const CASeriesArray* seriesArray, const CFrameWndArray* frames, bool ctrl,
                                    bool requestImages)
{
    static const char* const kWhere =
        "CBaseFrame::SendSeriesToFrames(CASeriesArray* pASeriesArray, CFrameWndArray* pFrames, bool ctrlPressed)";
    try {
        VQ_LOG(LOG_TRACE, "Enter into CBaseFrame::SendSeriesToFrames(WPARAM wParam, LPARAM lParam)");
        if (seriesArray == nullptr || seriesArray->empty() || frames == nullptr || frames->empty()) {
            VQ_LOG(LOG_TRACE, "Return 1 from %s", kWhere);
            return;
        }
        // The first series stands for the whole array: needs, refresh and lookups below use its
        // study alone, so the series are expected to belong to one study.
        ASeries* firstSeries = seriesArray->front();
        AStudy* study = firstSeries != nullptr ? firstSeries->study : nullptr;
        if (study == nullptr) {
            VQ_LOG(LOG_TRACE, "Return 1 from %s", kWhere);
            return;
        }
        // Routine 1 does not ask for the series list, even if the study is not marked as loaded.
        // It only looks for key objects, presentation states and structured reports.
        const StudyNeeds needs = DecideStudyNeeds(*study, IsApplicationOnline(), 1);
        if (needs.NeedsBatch()) {
            QueueStudyBatch(study, needs, false,
                            std::make_unique<CCmdDisplaySeries>(FrameDisplayBatchTargets(*frames), ctrl,
                                                                FrameDisplaySeriesUids(*seriesArray)),
                            false);
            return;
        }
        {
            // Without image requests there is nothing to ask about the download size.
            FrameDisplaySettingGuard guard(
                requestImages || gDataFromINI == nullptr ? nullptr : &gDataFromINI->LargeImagesDownloadingWarning, -1);
            // This reaches the frame's own OnNotifyOpenSeries, where 1 means stop. With the
            // guard's value of -1 its test for 0 or more fails, so the size question is skipped.
            // The block ends right after, so the setting is restored before any display.
            if (platform::SendMessage(m_Messages->Handle(), RWM_NOTIFY_OPEN_SERIES_MSG(), 0,
                                      FrameDisplayParam(seriesArray)) == 1) {
                VQ_LOG(LOG_TRACE, "Return 2 from %s", kWhere);
                return;
            }
        }
        const std::vector<int> counts =
            SplitCounts(static_cast<int>(seriesArray->size()), static_cast<int>(frames->size()));
        // Worked out before the first display, because that display gives a frame an active
        // patient. It decides whether the first frame's layout may be carried over to the others.
        bool allEmpty = true;
        for (FrameLink* frame : *frames)
            allEmpty = allEmpty && FrameDisplayActivePatient(frame) == nullptr;

        Allpatients updated;
        // The display uses objects of the refreshed list, which must outlive the loop below. In
        // DICOMDIR mode the study of the first series is used directly.
        AStudy* current = study;
        if (!m_bDicomdirMode) {
            if (!GetUpdatedStudy(updated, study) || updated.patients.empty() ||
                updated.patients.front()->studies.empty())
                throw std::invalid_argument("the updated patient list holds no study");
            current = updated.patients.front()->studies.front().get();
        }
        // Maps a caller's series to its counterpart in the refreshed study by UID. When there is
        // none, null goes out as the message parameter, and OnDisplaySeries answers that with 0.
        auto inCurrent = [current](const ASeries* series) {
            return series != nullptr ? current->FindSeries(series->SeriesInstanceUID, nullptr) : nullptr;
        };

        HangingData layout;
        std::size_t next = 0;
        // The loop ends when either frames or series run out. With 2 series on 3 frames the counts
        // are 1, 1, 0, and next reaches 2 after the second frame, so the third keeps what it
        // shows.
        for (std::size_t k = 0; k < frames->size() && next < seriesArray->size(); ++k) {
            FrameLink* frame = (*frames)[k];
            const std::size_t end = std::min(seriesArray->size(), next + static_cast<std::size_t>(counts[k]));
            CImageFrame* images = frame != nullptr ? frame->GetImageFrame() : nullptr;
            if (layout.studies.empty()) {
                APatient* active = FrameDisplayActivePatient(frame);
                // Asked before the sends, since they change the active patient. It is true when
                // the frame was empty or its patient did not hold this study.
                const bool otherStudy = active == nullptr || active->FindStudy(study->id, nullptr) == nullptr;
                bool shown = false;
                for (std::size_t i = next; i < end; ++i) {
                    // OnDisplaySeries does not redraw by itself, so the series of this frame are
                    // sent one after another and drawn together once after the loop.
                    if (FrameDisplaySend(frame, RWM_DISPLAY_SERIES_MSG(), ctrl ? 1 : 0,
                                         FrameDisplayParam(inCurrent((*seriesArray)[i]))) != 0) {
                        shown = true;
                        if (images != nullptr)
                            images->SaveFullPatient(study->patient);
                    }
                }
                if (shown && images != nullptr) {
                    // The study key is passed only if the study was already in the frame before
                    // this call; otherwise the text is empty.
                    images->RenderActivePatient(otherStudy ? std::string() : study->id.GetKey());
                    FrameDisplaySend(frame, RWM_CHANGE_SERIES_STATE(), 0, 0);
                    if (CanRequestFromServer() && requestImages && study->Origin != kFrameDisplayRestored) {
                        // The requests name the whole array and not only this frame's share. They
                        // cover the series of the frames that are filled from the layout below,
                        // which ask for nothing themselves.
                        FrameDisplaySend(frame, RWM_GET_SERIES_DICOM_FILES_FIRST_ONLY_MSG(), 0,
                                         FrameDisplayParam(seriesArray));
                        for (ASeries* series : *seriesArray)
                            FrameDisplaySend(frame, RWM_GET_SERIES_DICOM_FILES_MSG(), 1, FrameDisplayParam(series));
                    }
                    // Only when no frame held a patient is the layout kept for the rest. Otherwise
                    // it stays empty, and the following frames also go through this branch and
                    // display their series one by one.
                    if (allEmpty)
                        images->GetHangingData(layout, false);
                }
            } else {
                // The first frame's layout is reused on the other empty frames.
                HangingData hanging;
                // The frame shows one study, so the outer grid is one by one. The split into
                // several cells is set on the study entry, from the first frame's layout.
                hanging.columns = 1;
                hanging.rows = 1;
                // A null entry at the start of the run falls back to the study of the first
                // series, so the hanging data has a study either way.
                AStudy* frameStudy = (*seriesArray)[next] != nullptr ? (*seriesArray)[next]->study : study;
                hanging.patient = frameStudy != nullptr ? frameStudy->patient : study->patient;
                HangingStudyData entry;
                entry.study = frameStudy;
                // The layout holds at least one study here, because an empty one leads into the
                // other branch.
                entry.columns = layout.studies.front().columns;
                entry.rows = layout.studies.front().rows;
                for (std::size_t i = next; i < end; ++i) {
                    HangingSeriesData seriesEntry;
                    seriesEntry.series = inCurrent((*seriesArray)[i]);
                    entry.series.push_back(seriesEntry);
                }
                hanging.studies.push_back(entry);
                // The message carries a pointer to a local, which is valid only until the handler
                // returns.
                FrameDisplaySend(frame, RWM_OPEN_HANGING_DATA_MSG(), ctrl ? 1 : 0, FrameDisplayParam(&hanging));
                if (images != nullptr)
                    images->SaveFullPatient(study->patient);
            }
            // Moves on even if this frame refused its series. They are not offered to the next
            // frame, so the split stays as SplitCounts made it.
            next = end;
        }
        VQ_LOG(LOG_TRACE, "Exit from %s", kWhere);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in %s - %s", kWhere, error.what());
    }
}

// Shows the same series in several frames and records the windows as one group. True means the
// request was dealt with, which includes a queued batch and an opening that was stopped; false
// means that nothing was started or that an exception broke it off.
bool CBaseFrame::SendOneSeriesToFrames(ASeries* series, const CFrameWndArray* frames, bool ctrl)
{
    static const char* const kWhere =
        "CBaseFrame::SendOneSeriesToFrames(ASeries* pASeries, CFrameWndArray* pFrames, bool ctrlPressed)";
    try {
        // A single frame is refused, as there is nothing to spread the series over.
        if (series == nullptr || frames == nullptr || frames->size() <= 1 || series->study == nullptr) {
            VQ_LOG(LOG_TRACE, "Return 1 from %s", kWhere);
            return false;
        }
        AStudy* study = series->study;
        CASeriesArray only{series};
        // Routine 2 leaves the on-line state out of account for key objects, presentation states
        // and structured reports, so the batch is queued off line too if they are lacking.
        const StudyNeeds needs = DecideStudyNeeds(*study, IsApplicationOnline(), 2);
        if (needs.NeedsBatch()) {
            QueueStudyBatch(study, needs, false,
                            std::make_unique<CCmdDisplaySeries>(FrameDisplayBatchTargets(*frames), ctrl,
                                                                FrameDisplaySeriesUids(only)),
                            false);
            return true;
        }
        if (platform::SendMessage(m_Messages->Handle(), RWM_NOTIFY_OPEN_SERIES_MSG(), 0, FrameDisplayParam(&only)) ==
            1) {
            VQ_LOG(LOG_TRACE, "Return 2 from %s", kWhere);
            return true;
        }
        Allpatients updated;
        // Stays null if the refresh fails or the series is no longer in the study. That ends the
        // call with false, where the other routines throw.
        ASeries* shown = nullptr;
        if (GetUpdatedStudy(updated, study) && !updated.patients.empty() && !updated.patients.front()->studies.empty())
            shown = updated.patients.front()->studies.front()->FindSeries(series->SeriesInstanceUID, nullptr);
        if (shown == nullptr) {
            VQ_LOG(LOG_TRACE, "Return 3 from %s", kWhere);
            return false;
        }
        MultiMonitorSeries& groups = MultiMonitorSeries::Instance();
        // The group is opened only after the early exits, so none of them leaves one open.
        groups.BeginGroup();
        bool shownHere = false;
        const std::size_t images = shown->images.size();
        // No more frames are used than the series has images: 2 images on 4 frames are shown in
        // the first 2.
        for (std::size_t k = 0; k < frames->size() && k < images; ++k) {
            // Targets of another type and frames in DICOMDIR mode are left out of the group.
            auto* frame = dynamic_cast<CBaseFrame*>((*frames)[k]);
            if (frame == nullptr || frame->IsDicomDirMode())
                continue;
            // The answer of OnDisplaySeries is the address of the window it filled, and 0 means
            // that it refused. A frame that refuses is passed over and the others go on.
            auto* window = reinterpret_cast<AWindow*>(
                FrameDisplaySend(frame, RWM_DISPLAY_SERIES_MSG(), ctrl ? 1 : 0, FrameDisplayParam(shown)));
            if (window == nullptr)
                continue;
            if (CImageFrame* imageFrame = frame->GetImageFrame()) {
                imageFrame->RenderActivePatient(std::string());
                imageFrame->SaveFullPatient(study->patient);
            }
            // Both modes are requested, 0 before 1. The request names the caller's series, while
            // the display above used the refreshed one.
            if (CanRequestFromServer())
                for (platform::WPARAM mode : {0, 1})
                    FrameDisplaySend(frame, RWM_GET_SERIES_DICOM_FILES_MSG(), mode, FrameDisplayParam(series));
            groups.AddWindow(frame, window);
            shownHere = shownHere || frame == this;
        }
        groups.EndGroup();
        // The series state is updated after the group is complete, and only if this frame is
        // itself among those that show the series.
        if (shownHere)
            OnChangeSeriesState(0, 0);
        VQ_LOG(LOG_TRACE, "Exit from %s", kWhere);
        return true;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in %s - %s", kWhere, error.what());
        return false;
    }
}

// ---- the display handlers ------------------------------------------------------------------------

platform::LRESULT CBaseFrame::OnDisplayStudy(platform::WPARAM wParam, platform::LPARAM lParam)
{
    static const char* const kWhere = "CBaseFrame::OnDisplayStudy(WPARAM wParam, LPARAM lParam)";
    try {
        VQ_LOG(LOG_TRACE, "Enter into %s", kWhere);
        // Key images are cleared before the payload is checked, so even a refused study takes them
        // off the display.
        if (m_bKeyImagesShown && m_pImageFrame != nullptr) {
            m_pImageFrame->ResetImageData();
            m_bKeyImagesShown = false;
        }
        auto* study = reinterpret_cast<AStudy*>(lParam);
        auto fail = [](int exit) {
            VQ_LOG(LOG_TRACE, "Return %d from %s", exit, kWhere);
            return platform::LRESULT{0};
        };
        if (study == nullptr)
            return fail(2);
        if (study->series.empty()) {
            VQ_LOG(LOG_TRACE, "pinstu->m_uid = %s", study->id.GetKey().c_str());
            return fail(3);
        }
        // One null series refuses the whole study, before the workspace or the view is changed.
        for (const auto& series : study->series)
            if (series == nullptr)
                return fail(4);
        APatient* patient = study->patient;
        if (patient == nullptr)
            return fail(5);
        // The flags are packed by SendStudyToFramesByDefault: bit 0 is Ctrl, and bit 1, read
        // further down, is the second display.
        const bool ctrl = (wParam & 1) != 0;
        CWorkspaces* workspaces = FrameDisplayWorkspaces();
        // The workspace can turn the study down, so it is asked before the view mode and the image
        // frame are touched.
        if (workspaces != nullptr && !workspaces->OpenWorkspace(this, patient, study, ctrl))
            return fail(6);
        const int mode = GetViewModeForImageView(study);
        // The views are rearranged only on a real change of mode, and before the image frame is
        // filled, so that it is filled in its new arrangement.
        if (mode != m_nViewMode) {
            m_nViewMode = mode;
            ArrangeViews();
        }
        if (study->id.GetKey().empty())
            return fail(8);
        if (m_pImageFrame == nullptr ||
            m_pImageFrame->RefreshAcivePatient(patient, study, &m_bStudyListShown, ctrl, (wParam & 2) != 0) == nullptr)
            return fail(9);
        // Drawing and the series state follow only after a successful refresh. The series handler
        // leaves both to its sender instead.
        m_pImageFrame->RenderActivePatient(std::string());
        OnChangeSeriesState(0, 0);
        UserActivityLog::LogPatientAction(FrameDisplayUser(), 6, patient->PatientName, patient->id, study->id,
                                          study->StudyDescription);
        VQ_LOG(LOG_TRACE, "Exit from  %s", kWhere);
        return 1;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in %s - %s", kWhere, error.what());
        return 0;
    }
}

// Puts one series into this frame and answers with its window, or 0 on refusal. It neither draws
// nor updates the series state, so a sender can add several series and then do both once.
platform::LRESULT CBaseFrame::OnDisplaySeries(platform::WPARAM wParam, platform::LPARAM lParam)
{
    static const char* const kWhere = "CBaseFrame::OnDisplaySeries(WPARAM wParam, LPARAM lParam)";
    try {
        if (m_bKeyImagesShown && m_pImageFrame != nullptr) {
            m_pImageFrame->ResetImageData();
            m_bKeyImagesShown = false;
        }
        auto fail = [](int exit) {
            VQ_LOG(LOG_TRACE, "Return %d from %s", exit, kWhere);
            return platform::LRESULT{0};
        };
        auto* series = reinterpret_cast<ASeries*>(lParam);
        if (series == nullptr)
            return fail(2);
        AStudy* study = series->study;
        if (study == nullptr)
            return fail(3);
        APatient* patient = study->patient;
        if (patient == nullptr)
            return fail(4);
        // Any non-zero value counts as Ctrl here. Unlike OnDisplayStudy, this handler has no flag
        // for the second display.
        const bool ctrl = wParam != 0;
        CWorkspaces* workspaces = FrameDisplayWorkspaces();
        if (workspaces != nullptr && !workspaces->OpenWorkspace(this, patient, study, ctrl))
            return fail(5);
        const int mode = GetViewModeForImageView(study);
        if (mode != m_nViewMode) {
            m_nViewMode = mode;
            ArrangeViews();
        }
        // The series is found again by UID and the study by key elsewhere on this path, so an
        // empty one is refused before the image frame is changed.
        if (series->SeriesInstanceUID.empty() || study->id.GetKey().empty())
            return fail(7);
        AWindow* window = m_pImageFrame != nullptr
                              ? m_pImageFrame->RefreshAcivePatient(patient, series, &m_bStudyListShown, ctrl, false)
                              : nullptr;
        if (window == nullptr)
            return fail(8);
        const std::string text =
            StrFormat("SeriesUID:%s SeriesNumber:%d seriesDescription:%s", series->SeriesInstanceUID.c_str(),
                      series->ImageSeriesNumber, series->SeriesDescription.c_str());
        VQ_LOG(LOG_TRACE, "DisplaySeries %s", text.c_str());
        UserActivityLog::LogPatientActionEx(FrameDisplayUser(), 7, patient->PatientName, patient->id, study->id,
                                            study->StudyDescription, text);
        // The address serves as a success flag for SendSeriesToFrames, which only tests for
        // non-zero, and as the window itself for SendOneSeriesToFrames, which casts it back.
        return reinterpret_cast<platform::LRESULT>(window);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in %s - %s", kWhere, error.what());
        return 0;
    }
}

// Brings the data of a study up to date without displaying it: the batch has no display command.
// Answer 1 means that the study was accepted, whether or not a batch was needed.
platform::LRESULT CBaseFrame::OnCheckForStudy(platform::WPARAM /*wParam*/, platform::LPARAM lParam)
{
    try {
        // The list sends the live study it found by key; an empty payload is refused.
        auto* study = reinterpret_cast<AStudy*>(lParam);
        if (study == nullptr)
            return 0;
        GLOBBFile rows("", CObjID(study->id.GetServerNick(), study->id.GetFacility(), ""), study->id.GetUID());
        const bool listed = rows.FindStudyInDB(m_nMonitor);
        // Two separate conditions lead to a batch. A study found in the database with its series
        // loaded needs none; a listed one that is not loaded still gets one, but without the list
        // step.
        if (!listed || !study->SeriesLoaded) {
            auto batch = std::make_unique<CBaseFrameCommands>(study);
            if (!listed)
                batch->Add(std::make_unique<CCmdGetStudyGlobB>());
            batch->Add(std::make_unique<CCmdUpdateThumbnails>());
            batch->Add(std::make_unique<CCmdUpdateKeyObjects>());
            batch->Add(std::make_unique<CCmdUpdatePSObjects>());
            batch->Add(std::make_unique<CCmdUpdateStructuredReports>());
            batch->Add(std::make_unique<CCmdUpdateAttachements>());
            batch->Add(std::make_unique<CCmdGetReportFile>());
            batch->Add(std::make_unique<CCmdGetOrderFile>());
            // Stands last, so that the finished notice follows the update steps and the report and
            // order files.
            batch->Add(std::make_unique<CCmdSendGlobbFinished>());
            StartProcessCommands(std::move(batch));
        }
        return 1;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnCheckForStudy\n - %s", error.what());
        return 0;
    }
}

platform::LRESULT CBaseFrame::OnOpenStudyFromStudyList(platform::WPARAM wParam, platform::LPARAM /*lParam*/)
{
    try {
        // wParam is a pointer to the sender's string. A copy is passed on, so the opening does not
        // depend on what happens to that string. Null is ignored.
        if (const auto* studyId = reinterpret_cast<const std::string*>(wParam))
            OpenStudyByID(std::string(*studyId));
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnOpenStudyFromStudyList(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
    }
    return 0;
}

void CBaseFrame::OpenStudyByID(const std::string& studyId)
{
    // A frame without a study view ignores the request; the list in that view does the actual
    // opening.
    if (m_pStudyView != nullptr)
        m_pStudyView->List().OpenStudyByID(studyId);
}

platform::LRESULT CBaseFrame::OnStudyOpenedQuestionForStudy(platform::WPARAM /*wParam*/, platform::LPARAM /*lParam*/)
{
    try {
        CVostViewApp* app = GetVostViewApp();
        if (app == nullptr)
            return 0;
        CPushedStudyNotice& notice = app->GetPushedStudyNotice();
        // The notice is suspended for as long as the question is open and resumed afterwards,
        // whatever the answer. The answer goes back to the sender unchanged, and 0 also stands for
        // a missing application or an exception.
        notice.Suspend();
        const int answer = notice.AskReopenStudy(this);
        notice.Resume(this);
        return answer;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnStudyOpenedQuestionForStudy(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
        return 0;
    }
}

// Selects a patient in the list and, if a study is named, opens it in this frame. With a patient
// id only that patient is searched, and an id on its own just selects. With a study id alone the
// list is searched and the first match wins.
void CBaseFrame::SelectStudyById(const std::string& patientId, const std::string& studyId)
{
    try {
        Allpatients* list = m_pPatientView != nullptr ? m_pPatientView->GetPatients() : nullptr;
        if (list == nullptr || (patientId.empty() && studyId.empty()))
            return;
        APatient* patient = nullptr;
        AStudy* study = nullptr;
        if (!patientId.empty()) {
            patient = list->FindPatient(CObjID(patientId), nullptr);
            if (patient == nullptr)
                return;
            // The patient is selected before the study is looked up, so the selection stays even
            // if the study is not found.
            m_pPatientView->SelectPatient(patient);
            if (studyId.empty())
                return;
            study = patient->FindStudy(CObjID(studyId), nullptr);
        } else {
            for (const auto& each : list->patients) {
                study = each != nullptr ? each->FindStudy(CObjID(studyId), nullptr) : nullptr;
                if (study != nullptr) {
                    patient = each.get();
                    m_pPatientView->SelectPatient(patient);
                    break;
                }
            }
        }
        // A study found on either way also sets patient, so it can be used below without a check.
        if (study == nullptr)
            return;
        // With no presentation states, or with all their files there, the study is displayed at
        // once by a direct call. The zero flags mean no Ctrl and no second display.
        if (!patient->HasPresentationStates(study) || patient->PresentationStateFilesComplete(study)) {
            OnDisplayStudy(0, FrameDisplayParam(study));
            return;
        }
        // Set by hand and not by DecideStudyNeeds, so the batch fetches presentation states only,
        // even if other objects are lacking.
        StudyNeeds needs;
        needs.presentationStates = true;
        QueueStudyBatch(study, needs, true, std::make_unique<CCmdDisplayStudy>(CBatchFrameArray{this}, false, true),
                        false);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::SelectStudyById(char* patID, char* studyID)\n - %s", error.what());
    }
}

// ---- the series-opened and series-closed notices -----------------------------------------------

platform::LRESULT CBaseFrame::OnNotifyOpenSeries(platform::WPARAM wParam, platform::LPARAM lParam)
{
    try {
        CASeriesArray made;
        const CASeriesArray* array = nullptr;
        // wParam tells the type behind lParam: 0 is a series list, 1 a study, 2 a single series.
        // The last two are turned into a local list, so the rest of the handler has one form to
        // deal with.
        switch (wParam) {
        case 0: array = reinterpret_cast<const CASeriesArray*>(lParam); break;
        case 1:
            if (const auto* study = reinterpret_cast<const AStudy*>(lParam))
                for (const auto& series : study->series)
                    made.push_back(series.get());
            array = &made;
            break;
        case 2:
            if (auto* series = reinterpret_cast<ASeries*>(lParam))
                made.push_back(series);
            array = &made;
            break;
        default: return 0;
        }
        if (array == nullptr || array->empty())
            return 0;
        CWorkspaces* workspaces = FrameDisplayWorkspaces();
        // This happens before the size question, so the series are marked even if the opening is
        // then stopped.
        if (!m_bDicomdirMode && workspaces != nullptr)
            workspaces->MarkStudyComplete(*array);
        // The size question is asked only on line and while the setting is 0 or more. A negative
        // value switches it off, which SendSeriesToFrames uses for calls without image requests.
        if (IsApplicationOnline() && gDataFromINI != nullptr && gDataFromINI->LargeImagesDownloadingWarning.load() >= 0)
            return CUtilities::CheckSeriesDownloadSize(this, *array) == 1 ? 1 : 0;
        return 0;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnNotifyOpenSeries(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
        return 0;
    }
}

platform::LRESULT CBaseFrame::OnNotifyCloseSeries(platform::WPARAM wParam, platform::LPARAM lParam)
{
    try {
        CWorkspaces* workspaces = FrameDisplayWorkspaces();
        // Only wParam 1 is acted on, with lParam taken as a study; other values are ignored and
        // also answered with 0.
        if (wParam == 1 && workspaces != nullptr)
            workspaces->CloseStudyEverywhere(this, reinterpret_cast<AStudy*>(lParam));
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnNotifyCloseSeries(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
    }
    return 0;
}

// ---- the handlers of the open path ---------------------------------------------------------------

void CBaseFrame::RegisterOpenPathHandlers()
{
    platform::MessageWindow& w = *m_Messages;
    using Member = platform::LRESULT (CBaseFrame::*)(platform::WPARAM, platform::LPARAM);
    // A message sent by the functions above needs an entry here or in RegisterOpenPathCommands to
    // reach its member. All members share one signature, so the compiler does not notice when a
    // message is paired with the wrong one.
    const std::pair<platform::UINT, Member> table[] = {
        {RWM_MONITOR_GET_SELECTED_MSG(), &CBaseFrame::OnMonitorGetSelected},
        {platform::RegisterMessage("RWM_MONITOR_HIT_TEST_MSG"), &CBaseFrame::OnMonitorHitTest},
        {RWM_SEND_STUDY_TO_FRAMES_MSG(), &CBaseFrame::OnSendStudyToFrames},
        {RWM_SEND_SERIES_TO_FRAMES_MSG(), &CBaseFrame::OnSendSeriesToFrames},
        {RWM_SEND_SERIES_HANGING_TO_FRAMES_MSG(), &CBaseFrame::OnSendSeriesHangingToFrames},
        {RWM_DISPLAY_STUDY_MSG(), &CBaseFrame::OnDisplayStudy},
        {RWM_DISPLAY_SERIES_MSG(), &CBaseFrame::OnDisplaySeries},
        {RWM_CHECK_FOR_STUDY_MSG(), &CBaseFrame::OnCheckForStudy},
        {RWM_NOTIFY_OPEN_SERIES_MSG(), &CBaseFrame::OnNotifyOpenSeries},
        {platform::RegisterMessage("RWM_OPEN_STUDY_FROM_STUDY_LIST"), &CBaseFrame::OnOpenStudyFromStudyList},
        {platform::RegisterMessage("RWM_STUDY_OPENED_QUESTION_FOR_STUDY"), &CBaseFrame::OnStudyOpenedQuestionForStudy},
        {RWM_NOTIFY_CLOSE_SERIES_MSG(), &CBaseFrame::OnNotifyCloseSeries},
        {RWM_CHANGE_SERIES_STATE(), &CBaseFrame::OnChangeSeriesState},
        {RWM_GET_SERIES_DICOM_FILES_MSG(), &CBaseFrame::OnGetSeriesDicomFiles},
        {RWM_GET_SERIES_DICOM_FILES_FIRST_ONLY_MSG(), &CBaseFrame::OnGetSeriesDicomFilesFirstOnly},
        {RWM_GET_STUDY_DICOM_FILES_MSG(), &CBaseFrame::OnGetStudyDicomFiles},
        {RWM_GET_STUDY_DICOM_KEYIMAGE_FILES_MSG(), &CBaseFrame::OnGetStudyDicomKeyImageFiles},
        {RWM_GLOBB_CONFLICT_FOR_VARIOUS_SERVERS_MSG(), &CBaseFrame::OnGlobbConflictForVariousServers},
        {RWM_GET_REGULAR_IMAGES_SERIES_COUNT_MSG(), &CBaseFrame::OnGetRegularImagesSeriesCount},
        {RWM_OPEN_HANGING_DATA_MSG(), &CBaseFrame::OnOpenHangingData},
        {RWM_DISPLAY_STUDY_KEY_IMAGES_MSG(), &CBaseFrame::OnDisplayStudyKeyImages},
        {RWM_ADD_SERIES_HANGING_DATA_MSG(), &CBaseFrame::OnAddSeriesHangingData},
        {RwmSplitMultimonitorSeries(), &CBaseFrame::OnSplitMultimonitorSeries},
        {RwmMultiFrameRefresh(), &CBaseFrame::OnMultiframeRefresh},
        {RwmUpdateMmSeries(), &CBaseFrame::OnUpdateMMSeries},
        {RWM_SWAP_PATIENTS_MSG(), &CBaseFrame::OnSwapPatients},
        {RWM_OPEN_SIMPLE_HANGING_DATA_MSG(), &CBaseFrame::OnOpenSimpleHangingData},
        {RWM_LINKAGE_HANGING_DATA(), &CBaseFrame::OnLinkageHangingData},
    };
    for (const auto& entry : table) {
        // Copied into the lambda by value, because the table is a local and is gone when the first
        // message arrives.
        const Member member = entry.second;
        w.OnMessage(entry.first, [this, member](platform::WPARAM wParam, platform::LPARAM lParam) {
            return (this->*member)(wParam, lParam);
        });
    }
    RegisterOpenPathCommands();
    // Completions that arrive while one is handled wait for it (see OnUpdateDicomFiles).
    w.OnMessage(RWM_UPDATE_DICOM_FILES_MSG(),
                platform::DeferrableHandler(w.Handle(), RWM_UPDATE_DICOM_FILES_MSG(),
                                            [this](platform::WPARAM wParam, platform::LPARAM lParam) {
                                                return OnUpdateDicomFiles(wParam, lParam);
                                            }));
}
