// Loading a patient into the study list: whether anything changes, the frame's study-list
// requests when the servers are to be asked again, the series lists at hand, the refill, and one
// command batch per selected study (and per other study when every study is to be loaded).

#include "browser/StudyFormView.h"

#include "config/DataFromINI.h"
#include "config/GlobaQueryParameters.h"
#include "config/ServerInfo.h"
#include "foundation/Log.h"
#include "model/APatient.h"
#include "model/AStudy.h"

#include <algorithm>

using platform::LPARAM;
using platform::WPARAM;

namespace {

// The frame tells its messages apart by numbers registered under names, so the spelling passed
// here must match the frame's exactly.
platform::UINT StudyLoadMessage(const char* name)
{
    return platform::RegisterMessage(name);
}

// The steps a batch may hold, in the order the frame runs them.
struct StudyLoadSteps {
    bool globb = false;
    bool thumbnails = false;
    bool keyObjects = false;
    bool psObjects = false;
    bool structuredReports = false;
    bool attachments = false;
    bool report = false;
    bool order = false;
};

}  // namespace

// Returns true once the patient is taken and the batches are handed over. Returns false for a null
// patient, when nothing would change, when no patient is current after the take, or on an
// exception.
bool CStudyFormView::OnLoadPatientThumbnails(APatient* patient, CObjID study, bool refreshFromServers,
                                             bool* forceReload, bool dicomdirMode, int monitor,
                                             const ServerInfo* server, bool ccowOnline)
{
    VQ_LOG(4, "Enter into CStudyFormView::OnLoadPatientThumbnails()\n");
    try {
        if (patient == nullptr)
            return false;
        const bool forced = forceReload != nullptr && *forceReload;
        const std::string studyKey = study.GetKey();
        // One failing test is enough to reload: a patient no longer in patients_, another study, a
        // pending relayout or the caller's flag. A null flag pointer counts as not forced.
        if (currentPatient_ != nullptr && patients_.FindPatient(patient->id, nullptr) != nullptr &&
            currentStudyKey_ == studyKey && !relayoutPending_ && !forced) {
            VQ_LOG(4, "Return 0 from CStudyFormView::OnLoadPatientThumbnails()\n");
            return false;
        }

        // The selection: kept for the same patient and study, else one study.
        std::string firstKey;
        std::vector<std::string> keys;
        const bool linePerStudy = gDataFromINI == nullptr || gDataFromINI->LinePerStudyPatientList.load();
        // The same patient and study get this far only through a forced reload, a pending relayout
        // or a patient missing from patients_. The expanded studies are then read back, so each of
        // them gets a batch again.
        if (currentPatient_ != nullptr && currentPatient_->id.GetKey() == patient->id.GetKey() &&
            currentStudyKey_ == studyKey) {
            list_->GetExpandedStudies(keys);
            const AStudy* first = GetFirstSelectedStudy();
            firstKey = first != nullptr ? first->id.GetKey() : std::string();
        } else if (!linePerStudy || study.GetUID().empty()) {
            if (!patient->studies.empty()) {
                // The default index is forced into the list: with 3 studies, 5 becomes 2 and -1
                // becomes 0. The check for an empty list must stay in front, since clamp needs an
                // upper bound that is not below 0.
                const int index =
                    std::clamp(patient->GetDefaultStudyIndex(), 0, static_cast<int>(patient->studies.size()) - 1);
                firstKey = patient->studies[static_cast<std::size_t>(index)]->id.GetKey();
                keys.push_back(firstKey);
            }
        } else {
            firstKey = studyKey;
            keys.push_back(firstKey);
        }

        // The selection has to be read before this call, while the list and currentPatient_ still
        // describe the old state. From here on the code works with currentPatient_ and not with
        // the argument.
        TakePatient(patient);
        currentStudyKey_ = studyKey;
        if (currentPatient_ == nullptr)
            return false;

        const bool cdMode = gDataFromINI != nullptr && gDataFromINI->CDMode.load();
        const bool refreshSetting = gDataFromINI != nullptr && gDataFromINI->refresh.load();
        // The series lists are asked for anew by setting, for a DICOM or JSON server, or while
        // ccowOnline is false. A null server is no reason by itself.
        const bool askAgain =
            refreshSetting ||
            (server != nullptr && (server->type == SERVER_TYPE_DICOM || server->type == SERVER_TYPE_JSON)) ||
            !ccowOnline;
        bool listsRequested = false;
        if (refreshFromServers && !dicomdirMode && frame_ != nullptr) {
            const platform::WindowHandle frameWindow = frame_->GetWindowHandle();
            const LPARAM current = reinterpret_cast<LPARAM>(currentPatient_);
            // The secondary servers are asked whatever askAgain says; only CD mode holds this
            // request back.
            if (!cdMode) {
                // The message carries the address of this local, which is valid only until the
                // block ends.
                GlobaQueryParameters query;
                query.PatientID = currentPatient_->id.GetUID();
                platform::SendMessage(frameWindow, StudyLoadMessage("RWM_SET_SEARCH_QUERY_MSG"),
                                      reinterpret_cast<WPARAM>(&query), 1);
                platform::SendMessage(frameWindow, StudyLoadMessage("RWM_GET_GLOBA_FILES_FOR_SECONDARY_SERVERS_MSG"), 0,
                                      current);
            }
            if (askAgain && !cdMode) {
                GlobaQueryParameters query;
                query.PatientID = currentPatient_->id.GetUID();
                query.SearchLocal = !ccowOnline;
                platform::SendMessage(frameWindow, StudyLoadMessage("RWM_SET_SEARCH_QUERY_MSG"),
                                      reinterpret_cast<WPARAM>(&query), 1);
                platform::SendMessage(frameWindow, StudyLoadMessage("RWM_GET_GLOBA_FILES_MSG"), 1, current);
                // This skips the next block, so selected and download stay unset and the batches
                // carry no step except a possible StudyOpen.
                listsRequested = true;
            }
        }

        // The series lists: from the working table when it has them, else downloaded.
        StudyLoadSteps selected;
        bool download = false;
        if (!listsRequested) {
            selected.thumbnails = selected.report = selected.order = true;
            // A forced load goes straight to the download, except in DICOMDIR or CD mode, where
            // the table is still looked at first.
            if (!forced || dicomdirMode || cdMode) {
                // Both start true, so having no patients counts as complete and leads to no
                // download. Once one patient fails a test, that test is not run for the rest.
                bool inTable = true;
                bool haveSeries = true;
                for (const auto& one : patients_.patients) {
                    inTable = inTable && one->AreAllStudiesInTempGlobb(monitor);
                    haveSeries = haveSeries && one->AllStudiesHaveSeries();
                }
                if (inTable && !haveSeries) {
                    // The first failed read ends the loop and is only logged. The studies still
                    // count as being in the table, so no download follows.
                    for (const auto& one : patients_.patients)
                        if (!one->LoadAllStudiesSeriesFromGlobb(monitor)) {
                            VQ_LOG(3, "\nOnLoadPatientThumbnails ReadGlobBFiles failed\n");
                            break;
                        }
                }
                // DICOMDIR mode never downloads: even its forced loads come through this branch
                // and not through the outer else.
                if (!inTable && !dicomdirMode)
                    download = true;
                else
                    selected.keyObjects = selected.psObjects = selected.structuredReports = selected.attachments = true;
            } else {
                download = true;
            }
        }

        // The request is used up here, so the caller's next load with the same flag is not forced
        // again. The early returns above leave the flag alone.
        if (forceReload != nullptr)
            *forceReload = false;
        // Both are passed by address, so the batches below must be built from keys as it stands
        // after this call.
        LoadMoreStudies(&keys, &firstKey);
        list_->SetContentReady(true);
        if (refreshFromServers)
            list_->update();

        // Keys are turned into studies only now, after TakePatient and LoadMoreStudies have run. A
        // key that no patient holds gives null, and its batch is left out.
        const auto findStudy = [&](const std::string& key) -> AStudy* {
            const CObjID id(key);
            for (const auto& one : patients_.patients)
                if (AStudy* found = one->FindStudy(id, nullptr))
                    return found;
            return nullptr;
        };
        const auto handOver = [&](AStudy* target, const StudyLoadSteps& steps, bool withOpen) {
            if (frame_ == nullptr)
                return;
            std::unique_ptr<FrameCommandBatch> batch = frame_->StartBatch(target);
            if (batch == nullptr)
                return;
            // The order of this table is the order of the commands; a step not wanted is skipped
            // without moving the others. Thumbnails and report alone give UpdateThumbnails, then
            // GetReportFile.
            const std::pair<bool, FrameCommandKind> order[] = {
                {steps.globb, FrameCommandKind::GetStudyGlobB},
                {steps.thumbnails, FrameCommandKind::UpdateThumbnails},
                {steps.keyObjects, FrameCommandKind::UpdateKeyObjects},
                {steps.psObjects, FrameCommandKind::UpdatePSObjects},
                {steps.structuredReports, FrameCommandKind::UpdateStructuredReports},
                {steps.attachments, FrameCommandKind::UpdateAttachements},
                {steps.report, FrameCommandKind::GetReportFile},
                {steps.order, FrameCommandKind::GetOrderFile},
            };
            for (const auto& [wanted, kind] : order)
                if (wanted)
                    batch->Append(kind);
            // StudyOpen goes last, behind the loading steps. Clearing the key makes the study open
            // once and not again at the next load.
            if (withOpen && !studyToOpen_.empty() && studyToOpen_ == target->id.GetKey()) {
                batch->Append(FrameCommandKind::StudyOpen);
                studyToOpen_.clear();
            }
            frame_->HandOverBatch(std::move(batch));
        };

        // A download implies every step. For studies already in the table globb stays false and
        // the other steps are set, but in DICOMDIR mode the report and the order drop out as well.
        StudyLoadSteps forSelection;
        forSelection.globb = download;
        forSelection.thumbnails = download || selected.thumbnails;
        forSelection.keyObjects = download || selected.keyObjects;
        forSelection.psObjects = download || selected.psObjects;
        forSelection.structuredReports = download || selected.structuredReports;
        forSelection.attachments = download || selected.attachments;
        forSelection.report = !dicomdirMode && (download || selected.report);
        forSelection.order = !dicomdirMode && (download || selected.order);
        for (const std::string& key : keys)
            if (AStudy* target = findStudy(key))
                handOver(target, forSelection, true);

        // The other studies are fetched only along with a download. DICOMDIR mode therefore never
        // gets here, and the full set of steps needs no check of its own for report and order.
        if (gDataFromINI != nullptr && gDataFromINI->LoadAllStudies.load() && download) {
            const std::string skipped = keys.empty() ? std::string() : keys.front();
            const StudyLoadSteps all{true, true, true, true, true, true, true, true};
            for (const auto& one : patients_.patients)
                for (const auto& other : one->studies)
                    if (other != nullptr && other->id.GetKey() != skipped)
                        handOver(other.get(), all, false);
        }
    } catch (const std::exception& e) {
        // Members changed before the exception keep their new values. If the flag had not been
        // cleared yet, it still forces the next load.
        VQ_LOG(1, "Exception in CStudyFormView::OnLoadPatientThumbnails(): %s\n", e.what());
        return false;
    }
    VQ_LOG(4, "Exit from CStudyFormView::OnLoadPatientThumbnails()\n");
    return true;
}
