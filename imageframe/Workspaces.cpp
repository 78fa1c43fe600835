/*
 * Keeps sets of opened patients, one entry per monitor frame, and switches the monitors between
 * them. OpenWorkspace places a patient in the current set or starts a new one; SelectMenuItem
 * saves the current set from the frames, clears them and applies the chosen one; BuildMenu then
 * shows the sets in every frame's menu. current_ is the active set's index, or -1, and
 * RemoveWorkspace keeps it right. The second half counts which series of a study have been shown,
 * warns about unseen ones and closes completed studies. FindCounterLocked expects its caller to
 * hold lock_.
 */
#include "imageframe/Workspaces.h"

#include "config/DataFromINI.h"
#include "display/AScreen.h"
#include "display/Allscreens.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "foundation/SystemInfo.h"
#include "foundation/UtilitiesMisc.h"
#include "imageframe/ImageFrame.h"
#include "imageframe/ImageFrameOwner.h"
#include "imaging/AImage.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "model/UtilitiesStudies.h"
#include "model/WorkspacePatientEntry.h"
#include "platform/Notice.h"
#include "platform/Window.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kMaxWorkspaces = 1024;
// Workspace i has the command id kFirstItem + i, and the clear command takes the id after the last
// workspace's.
constexpr platform::UINT kFirstItem = 32857;
constexpr platform::UINT kCloseAll = 32831;
constexpr platform::UINT kLightBox = 32855;
constexpr platform::UINT kDiscView = 33881;
constexpr int kWorkspacesMenuPosition = 7;

void SendFrameCommand(CImageFrameOwner* frame, platform::UINT id)
{
    platform::SendMessage(frame->GetOwnerHandle(), WM_COMMAND, id, 0);
}

// False if the frame, its image frame, the first screen or the patient on it is absent, so callers
// may pass a frame in any state.
bool ShowsPatient(CImageFrameOwner* frame)
{
    const CImageFrame* image = frame != nullptr ? frame->GetImageFrame() : nullptr;
    const AScreen* screen = image != nullptr ? image->GetFirstScreen() : nullptr;
    return screen != nullptr && screen->patient != nullptr;
}

CWorkspacePatientEntry EntryOf(const HangingData& data)
{
    CWorkspacePatientEntry entry;
    entry.patient = data.patient;
    for (const HangingStudyData& study : data.studies)
        entry.studies.push_back(study.study);
    return entry;
}

}  // namespace

CWorkspaces::~CWorkspaces()
{
    workspaces_.clear();
}

// The order matters: a frame's position here is also the position of its entry in a workspace.
void CWorkspaces::SetFrames(std::vector<CImageFrameOwner*> frames)
{
    frames_ = std::move(frames);
}

int CWorkspaces::FindFrameIndex(const CImageFrameOwner* frame) const
{
    const auto it = std::find(frames_.begin(), frames_.end(), frame);
    return it == frames_.end() ? -1 : static_cast<int>(it - frames_.begin());
}

bool CWorkspaces::IsWorkspaceEmpty(int index) const
{
    const Workspace& workspace = workspaces_.at(static_cast<std::size_t>(index));
    return std::none_of(workspace.begin(), workspace.end(), [](const HangingData& e) { return e.patient != nullptr; });
}

// Makes one entry for each frame known at this moment.
void CWorkspaces::AddEmptyWorkspace()
{
    workspaces_.emplace_back(frames_.size());
}

// The entry owns a clone, so it does not depend on the caller's patient object. The id and name
// come from the same helpers OpenWorkspace uses for its uid, so later comparisons by UID match.
void CWorkspaces::StoreCopy(HangingData& entry, APatient* patient, AStudy* study)
{
    std::unique_ptr<APatient> copy = patient->Clone(false);
    copy->id = CUtilities::GetPatientObjId(patient, study);
    copy->PatientName = CUtilities::GetPatientName(patient, study);
    entry.HoldPatient(std::move(copy));
}

// Records that a frame now shows the patient, or none if patient is null. It returns true without
// doing anything while busy, without a frame or in DICOMDIR mode; false means an unknown frame or
// a refused second patient.
bool CWorkspaces::OpenWorkspace(CImageFrameOwner* frame, APatient* patient, AStudy* study, bool addToCurrent)
{
    if (busy || frame == nullptr || frame->IsDicomDirMode())
        return true;
    const int index = FindFrameIndex(frame);
    if (index < 0)
        return false;
    const std::string uid = patient != nullptr ? CUtilities::GetPatientObjId(patient, study).GetUID() : std::string();
    bool isNew = false;
    if (patient != nullptr) {
        // A patient needs a new workspace if there is no current one, or if the current one holds
        // patients but not this one. An empty current workspace is reused.
        if (current_ < 0) {
            isNew = true;
        } else {
            const Workspace& workspace = workspaces_[static_cast<std::size_t>(current_)];
            isNew = !IsWorkspaceEmpty(current_) &&
                    std::none_of(workspace.begin(), workspace.end(), [&](const HangingData& e) {
                        return e.patient != nullptr && e.patient->id.GetUID() == uid;
                    });
        }
    }
    bool changed = false;
    // Once 1024 workspaces exist no more are made, and the patient goes into the frame's entry of
    // the current one, if there is one.
    if (isNew && WorkspaceCount() < kMaxWorkspaces) {
        if (addToCurrent && current_ >= 0) {
            QWidget* owner = frame->GetOwnerWidget();
            static_cast<void>(owner);
            if (ShowsPatient(frame)) {
                platform::MessageBox("It is not possible to open second patient in the monitor.", "New workspace",
                                     platform::MB_OK | platform::MB_ICONERROR);
                return false;
            }
            std::vector<std::string> patients;
            // Counts distinct patients, not monitors: entries A, A and B make two, so a third
            // patient C is refused, while A, A still leaves room for one.
            for (const HangingData& e : workspaces_[static_cast<std::size_t>(current_)])
                if (e.patient != nullptr &&
                    std::find(patients.begin(), patients.end(), e.patient->id.GetUID()) == patients.end())
                    patients.push_back(e.patient->id.GetUID());
            if (patients.size() >= 2) {
                platform::MessageBox("Workspace can contain only 1 or 2 patients.", "New workspace",
                                     platform::MB_OK | platform::MB_ICONERROR);
                return false;
            }
        } else {
            // Saving reads what the frames show, so it has to come before ClearAllFrames. It may
            // also remove the old workspace if that proves empty, hence the new index is taken
            // from the count afterwards.
            if (current_ >= 0)
                SaveWorkspace(current_);
            AddEmptyWorkspace();
            current_ = WorkspaceCount() - 1;
            ClearAllFrames();
            changed = true;
        }
    }
    if (current_ >= 0) {
        HangingData& entry = workspaces_[static_cast<std::size_t>(current_)][static_cast<std::size_t>(index)];
        if (patient != nullptr && entry.patient == nullptr) {
            StoreCopy(entry, patient, study);
            changed = true;
        } else if (patient != nullptr && entry.patient->id.GetUID() != uid) {
            // The frame still belongs to another patient, which is closed before the entry takes
            // the new copy.
            ClearFrame(index);
            StoreCopy(entry, patient, study);
            changed = true;
        } else if (patient == nullptr && entry.patient != nullptr) {
            entry.ReleasePatient();
            entry.studies.clear();
            changed = true;
        }
        // With its last patient gone the workspace is dropped, which sets current_ to -1 and so
        // skips the search for shared patients below.
        if (IsWorkspaceEmpty(current_)) {
            RemoveWorkspace(current_);
            changed = true;
        }
    }
    // A patient belongs to one workspace only: any other that shares a patient with the current
    // one is removed whole, including its second patient.
    if (current_ >= 0) {
        std::vector<CObjID> held;
        for (const HangingData& e : workspaces_[static_cast<std::size_t>(current_)])
            if (e.patient != nullptr)
                held.push_back(e.patient->id);
        // Runs from the end, so a removal does not shift the indexes still to be visited. If one
        // before the current goes, RemoveWorkspace lowers current_ with it: current 3 becomes 2
        // when 1 is removed.
        for (int i = WorkspaceCount(); i-- > 0;) {
            if (i == current_)
                continue;
            const Workspace& other = workspaces_[static_cast<std::size_t>(i)];
            const bool shared = std::any_of(other.begin(), other.end(), [&](const HangingData& e) {
                return e.patient != nullptr && std::find(held.begin(), held.end(), e.patient->id) != held.end();
            });
            if (shared) {
                RemoveWorkspace(i);
                changed = true;
            }
        }
    }
    if (changed)
        BuildMenu();
    return true;
}

// Rebuilds each entry from what its frame shows now. An index of -1 is ignored, so callers pass
// current_ without checking it.
void CWorkspaces::SaveWorkspace(int index)
{
    std::lock_guard lock(lock_);
    if (index < 0 || index >= WorkspaceCount())
        return;
    Workspace& workspace = workspaces_[static_cast<std::size_t>(index)];
    for (std::size_t i = 0; i < frames_.size() && i < workspace.size(); ++i) {
        HangingData& entry = workspace[i];
        // The old content goes first, so a frame in DICOMDIR mode or without a patient leaves an
        // empty entry.
        entry.ReleasePatient();
        entry.studies.clear();
        CImageFrameOwner* frame = frames_[i];
        CImageFrame* image = frame->GetImageFrame();
        if (frame->IsDicomDirMode() || !ShowsPatient(frame))
            continue;
        // Study format and compare mode are reset before the hanging data is read, so the entry
        // records the layout after the reset.
        if (Allscreens* tree = image->GetTree()) {
            tree->ResetStudyFormat(true, true, true);
            tree->CloseCompareMode(true, true);
        }
        image->GetHangingData(entry, true);
        entry.marker1 = entry.marker2 = -1;
        // The complete flag lives in the counters; a copy goes into the entry so that
        // ApplyWorkspace can put it back.
        for (HangingStudyData& study : entry.studies)
            if (study.study != nullptr)
                if (const CStudyCounter* counter = FindCounterLocked(study.study->id.GetUID()))
                    study.completelyOpened = counter->complete;
    }
    // If no frame showed a patient, the workspace is removed, which may shift later ones down. A
    // caller holding an index must allow for that.
    if (IsWorkspaceEmpty(index)) {
        RemoveWorkspace(index);
        BuildMenu();
    }
}

// Sends each frame its stored entry, then has the frames check the studies. Entries without a
// patient are skipped, so those frames stay as they are.
void CWorkspaces::ApplyWorkspace(int index)
{
    std::lock_guard lock(lock_);
    if (index < 0 || index >= WorkspaceCount())
        return;
    Workspace& workspace = workspaces_[static_cast<std::size_t>(index)];
    for (std::size_t i = 0; i < frames_.size() && i < workspace.size(); ++i) {
        HangingData& entry = workspace[i];
        CImageFrameOwner* frame = frames_[i];
        if (entry.patient == nullptr)
            continue;
        if (frame->IsDicomDirMode())
            SendFrameCommand(frame, kDiscView);
        // The message carries the address of the stored entry itself, not of a copy, so the
        // workspace must stay in place while it is handled.
        platform::SendMessage(frame->GetOwnerHandle(), platform::RegisterMessage("RWM_OPEN_HANGING_DATA_MSG"), 0,
                              reinterpret_cast<platform::LPARAM>(&entry));
        if (CImageFrame* image = frame->GetImageFrame())
            image->SaveFullPatient(entry.patient);
        // Only sets the flag: a study saved as not complete leaves its counter unchanged, and one
        // without a counter is passed over.
        for (const HangingStudyData& study : entry.studies)
            if (study.completelyOpened && study.study != nullptr)
                if (CStudyCounter* counter = FindCounterLocked(study.study->id.GetUID()))
                    counter->complete = true;
    }
    // Asks frame by frame about each study; the first answer of 0 ends the questions for all
    // remaining frames as well.
    bool stop = false;
    for (std::size_t i = 0; i < frames_.size() && i < workspace.size() && !stop; ++i)
        for (const HangingStudyData& study : workspace[i].studies)
            if (platform::SendMessage(frames_[i]->GetOwnerHandle(),
                                      platform::RegisterMessage("RWM_IS_STUDY_MATCHES_REPORT_ORDER_PANELS"), 130,
                                      reinterpret_cast<platform::LPARAM>(study.study)) == 0) {
                stop = true;
                break;
            }
    if (IsWorkspaceEmpty(index)) {
        RemoveWorkspace(index);
        BuildMenu();
    }
}

void CWorkspaces::SelectMenuItem(int index)
{
    // The clear command is recognised either by its fixed value or by its place after the last
    // workspace: with three workspaces, that is index 3.
    if (index == kClearAllItem || (clearAllPosition_ >= 0 && index == clearAllPosition_)) {
        // Removing from the end moves no other workspace. When the frames are cleared, current_ is
        // already -1.
        while (!workspaces_.empty())
            RemoveWorkspace(WorkspaceCount() - 1);
        BuildMenu();
        ClearAllFrames();
        return;
    }
    if (index < 0 || index >= WorkspaceCount())
        return;
    // Choosing the active workspace switches nothing; frames that show a patient and are not yet
    // in light box mode are sent the light box command.
    if (index == current_) {
        for (CImageFrameOwner* frame : frames_)
            if (!CUtilities::IsLightBoxMode(frame->GetViewMode()) && ShowsPatient(frame) && !frame->IsDicomDirMode())
                SendFrameCommand(frame, kLightBox);
        return;
    }
    SaveWorkspace(current_);
    // Saving may have removed an emptied workspace before the chosen one.
    if (index >= WorkspaceCount())
        return;
    // While the frames are cleared there is no current workspace, so an OpenWorkspace call without
    // a patient in that time cannot release entries just saved. The index is set again before the
    // menu is built, as the check mark depends on it.
    current_ = -1;
    ClearAllFrames();
    current_ = index;
    BuildMenu();
    ApplyWorkspace(index);
}

// busy is lowered last; until then OpenWorkspace returns at once, so the set being saved is not
// altered through it.
void CWorkspaces::ResetCurrent()
{
    SaveWorkspace(current_);
    BuildMenu();
    busy = false;
}

// Takes a study out of the stored entries. An entry that loses its last study releases its
// patient, and a workspace left without patients is removed.
void CWorkspaces::UpdateFromServerMessage(const CObjID& studyId)
{
    for (int w = 0; w < WorkspaceCount(); ++w) {
        bool emptied = false;
        for (HangingData& entry : workspaces_[static_cast<std::size_t>(w)]) {
            bool removed = false;
            // Walks backwards because erasing shifts only the studies behind it, which have been
            // checked. Both key and UID must match.
            for (std::size_t s = entry.studies.size(); s-- > 0;) {
                const AStudy* study = entry.studies[s].study;
                if (study != nullptr && study->id.GetKey() == studyId.GetKey() &&
                    study->id.GetUID() == studyId.GetUID()) {
                    entry.studies.erase(entry.studies.begin() + static_cast<std::ptrdiff_t>(s));
                    removed = true;
                }
            }
            if (removed && entry.studies.empty()) {
                entry.ReleasePatient();
                emptied = true;
            }
        }
        if (emptied) {
            if (IsWorkspaceEmpty(w)) {
                RemoveWorkspace(w);
                BuildMenu();
            }
            // Stops at the first workspace where an entry was emptied; after a removal w would
            // already mean the next one.
            return;
        }
    }
}

// Keeps current_ on the same workspace: with current 3, removing 1 makes it 2, removing 5 leaves
// it, removing 3 makes it -1. The menu is not rebuilt here; the callers do that.
void CWorkspaces::RemoveWorkspace(int index)
{
    if (index < 0 || index >= WorkspaceCount())
        return;
    workspaces_.erase(workspaces_.begin() + index);
    if (current_ == index)
        current_ = -1;
    else if (current_ > index)
        --current_;
}

void CWorkspaces::ClearFrame(int index)
{
    CImageFrameOwner* frame = frames_.at(static_cast<std::size_t>(index));
    if (frame->IsDicomDirMode())
        return;
    // The flag is up only while the close command is sent, marking the closing as part of a
    // workspace change.
    CImageFrame* image = frame->GetImageFrame();
    if (image != nullptr)
        image->workspaceClearing = true;
    SendFrameCommand(frame, kCloseAll);
    if (image != nullptr)
        image->workspaceClearing = false;
}

void CWorkspaces::ClearAllFrames()
{
    for (int i = 0; i < static_cast<int>(frames_.size()); ++i)
        ClearFrame(i);
}

// Builds the menu from scratch and gives each frame a copy, so it must be called after any change
// to the workspaces or to current_.
void CWorkspaces::BuildMenu()
{
    menu_ = platform::ui::Menu();
    for (int i = 0; i < WorkspaceCount(); ++i) {
        std::vector<std::string> labels;
        for (const HangingData& entry : workspaces_[static_cast<std::size_t>(i)]) {
            if (entry.patient == nullptr)
                continue;
            const CWorkspacePatientEntry patient = EntryOf(entry);
            const std::string label = CUtilities::GetWorkspacePatientObjId(&patient).GetUID() + " " +
                                      CUtilities::GetWorkspacePatientName(&patient);
            // A patient shown on several monitors is listed once; labels are compared without
            // regard to case.
            if (std::none_of(labels.begin(), labels.end(),
                             [&](const std::string& l) { return EqualsNoCase(l, label); }))
                labels.push_back(label);
        }
        char number[32];
        // The ampersand makes the digit after it the item's shortcut. The second workspace with
        // labels "17 A" and "18 B" reads "&2  17 A;  18 B".
        std::snprintf(number, sizeof number, "&%0d  ", i + 1);
        std::string text = number;
        for (std::size_t l = 0; l < labels.size(); ++l)
            text += (l > 0 ? ";  " : "") + labels[l];
        menu_.AppendCommand(kFirstItem + static_cast<platform::UINT>(i), text).checked = i == current_;
    }
    // Position and id both count from the number of workspaces: with three, the command has
    // position 3 and id kFirstItem + 3. The separator takes no id.
    if (WorkspaceCount() > 0) {
        clearAllPosition_ = WorkspaceCount();
        menu_.AppendSeparator();
        menu_.AppendCommand(kFirstItem + static_cast<platform::UINT>(clearAllPosition_), "Clear all workspaces");
    }
    for (CImageFrameOwner* frame : frames_) {
        platform::ui::Menu* bar = frame->GetFrameMenu();
        // The position counts from zero, so a menu bar needs at least eight items to have this
        // one.
        if (bar == nullptr || bar->ItemCount() <= kWorkspacesMenuPosition)
            continue;
        platform::ui::MenuItem& item = bar->Item(kWorkspacesMenuPosition);
        item.popup = std::make_unique<platform::ui::Menu>(menu_);
        item.grayed = menu_.ItemCount() == 0;
        frame->MenuChanged();
    }
}

// ---- counters -------------------------------------------------------------------------------------------

CStudyCounter* CWorkspaces::FindCounterLocked(const std::string& studyUid)
{
    for (CStudyCounter& counter : counters_)
        if (counter.studyUid == studyUid)
            return &counter;
    return nullptr;
}

CStudyCounter* CWorkspaces::FindStudyCounter(const std::string& studyUid)
{
    std::lock_guard lock(lock_);
    return FindCounterLocked(studyUid);
}

// Returns the study's counter, making it on first use. Null means no study was given or no frame's
// patient list holds it.
CStudyCounter* CWorkspaces::GetStudyCounter(AStudy* study)
{
    if (study == nullptr)
        return nullptr;
    std::lock_guard lock(lock_);
    if (CStudyCounter* counter = FindCounterLocked(study->id.GetUID()))
        return counter;
    // The counter is built from the study found in a frame's patient list, not from the object
    // passed in.
    AStudy* source = nullptr;
    for (CImageFrameOwner* frame : frames_) {
        const CImageFrame* image = frame->GetImageFrame();
        const Allpatients* list = image != nullptr ? image->GetPatientList() : nullptr;
        if (list == nullptr)
            continue;
        for (const auto& patient : list->patients)
            if (AStudy* found = patient->FindStudy(study->id, nullptr)) {
                source = found;
                break;
            }
        if (source != nullptr)
            break;
    }
    if (source == nullptr)
        return nullptr;
    CStudyCounter counter;
    counter.studyUid = source->id.GetUID();
    counter.studyDescription = source->StudyDescription;
    // Only series whose first image is of an image kind are counted, so empty series and other
    // objects never cause a warning about unseen series.
    for (const auto& series : source->series)
        if (!series->images.empty() && IsImageObjectKind(series->images.front()->objectKind))
            counter.series.push_back(CSeriesCounter{series->SeriesInstanceUID, false, 0});
    counters_.push_back(std::move(counter));
    return &counters_.back();
}

// A study without a counter counts as not seen; one whose counter lists no series counts as seen.
bool CWorkspaces::AreAllSeriesSeen(const std::string& studyUid)
{
    std::lock_guard lock(lock_);
    const CStudyCounter* counter = FindCounterLocked(studyUid);
    return counter != nullptr &&
           std::all_of(counter->series.begin(), counter->series.end(), [](const CSeriesCounter& s) { return s.seen; });
}

void CWorkspaces::AddStudyCounter(const std::string& studyUid, const std::vector<std::string>& imageSeriesUids)
{
    std::lock_guard lock(lock_);
    // An existing counter is kept with its counts, so adding a study twice does not lose what was
    // seen.
    if (FindCounterLocked(studyUid) != nullptr)
        return;
    CStudyCounter counter;
    counter.studyUid = studyUid;
    for (const std::string& uid : imageSeriesUids)
        counter.series.push_back(CSeriesCounter{uid, false, 0});
    counters_.push_back(std::move(counter));
}

void CWorkspaces::MarkSeriesSeen(const std::string& studyUid, const std::string& seriesUid, int delta)
{
    std::lock_guard lock(lock_);
    CStudyCounter* counter = FindCounterLocked(studyUid);
    if (counter == nullptr)
        return;
    for (CSeriesCounter& series : counter->series) {
        if (series.seriesUid != seriesUid)
            continue;
        // shownCount follows how often the series is on display, while seen stays set: after +1
        // and -1 the count is 0 and seen is still true.
        series.shownCount += delta;
        if (series.shownCount > 0)
            series.seen = true;
    }
    // Taking a series off display withdraws the study's complete mark.
    if (delta < 0)
        counter->complete = false;
}

void CWorkspaces::MarkSeriesSeen(ASeries* series, int delta, bool warn)
{
    if (series == nullptr || series->study == nullptr)
        return;
    CStudyCounter* counter = GetStudyCounter(series->study);
    if (counter == nullptr)
        return;
    MarkSeriesSeen(counter->studyUid, series->SeriesInstanceUID, delta);
    WarnUnseenSeries(counter, warn);
}

void CWorkspaces::MarkSeriesListSeen(AStudy* study, int delta, bool warn)
{
    CStudyCounter* counter = GetStudyCounter(study);
    // A null study ends here too, as GetStudyCounter returns null for it.
    if (counter == nullptr)
        return;
    // All series are marked before the one check below, so the warning judges the final state.
    // Series the counter does not list are passed over.
    for (const auto& series : study->series)
        MarkSeriesSeen(counter->studyUid, series->SeriesInstanceUID, delta);
    WarnUnseenSeries(counter, warn);
}

void CWorkspaces::WarnUnseenSeries(CStudyCounter* counter, bool warn)
{
    std::string description;
    bool show = false;
    {
        std::lock_guard lock(lock_);
        int shown = 0;
        bool unseen = false;
        for (const CSeriesCounter& series : counter->series) {
            shown += series.shownCount;
            unseen = unseen || !series.seen;
        }
        // Acts only when nothing of the study is on display any more. If A was shown and closed
        // and B never shown, the total is 0 and B is unseen, so the warning comes when warn is
        // set.
        if (shown > 0)
            return;
        show = unseen && warn;
        description = counter->studyDescription;
        // The study starts afresh whether or not the user is warned, so opening it again counts
        // from nothing.
        for (CSeriesCounter& series : counter->series) {
            series.seen = false;
            series.shownCount = 0;
        }
    }
    // The box waits for the user, so it is shown after the block has released lock_, with the
    // description copied beforehand.
    if (show)
        platform::MessageBox("You haven't seen some series in study " + description, "",
                             platform::MB_OK | platform::MB_ICONWARNING);
}

// Marks the study of the first series as complete if the list covers every series its counter
// holds. Extra series in the list do no harm, and null ones are ignored.
void CWorkspaces::MarkStudyComplete(const std::vector<ASeries*>& seriesList)
{
    if (seriesList.empty() || seriesList.front() == nullptr)
        return;
    CStudyCounter* counter = GetStudyCounter(seriesList.front()->study);
    if (counter == nullptr)
        return;
    std::lock_guard lock(lock_);
    const bool all = std::all_of(counter->series.begin(), counter->series.end(), [&](const CSeriesCounter& counted) {
        return std::any_of(seriesList.begin(), seriesList.end(),
                           [&](const ASeries* s) { return s != nullptr && s->SeriesInstanceUID == counted.seriesUid; });
    });
    if (all)
        counter->complete = true;
}

// ---- automatic closing ---------------------------------------------------------------------------------

void CWorkspaces::CloseCompletedStudies(CImageFrameOwner* frame, AStudy* study)
{
    // Closes the active patient's completed studies on all frames, except the given study, if the
    // setting allows it. A null study means no exception.
    if (gDataFromINI == nullptr || !gDataFromINI->AutoCloseStudies || frame == nullptr)
        return;
    CImageFrame* image = frame->GetImageFrame();
    APatient* patient = image != nullptr ? image->GetFullActivePatient() : nullptr;
    if (patient == nullptr)
        return;
    // The keys are gathered first, so the closing happens without lock_ and not while
    // patient->studies is being walked.
    std::vector<std::string> keys;
    {
        std::lock_guard lock(lock_);
        for (const auto& shown : patient->studies) {
            if (study != nullptr && shown->id.GetUID() == study->id.GetUID())
                continue;
            const CStudyCounter* counter = FindCounterLocked(shown->id.GetUID());
            if (counter != nullptr && counter->complete)
                keys.push_back(shown->id.GetKey());
        }
    }
    for (const std::string& key : keys)
        for (CImageFrameOwner* other : frames_) {
            if (other->IsDicomDirMode() || other->GetImageFrame() == nullptr)
                continue;
            other->GetImageFrame()->StudyCloseByUID(key);
            other->SetStudiesClosedMark(true);
        }
}

// Closes one completed study on every frame but the given one; with a null frame, none is left
// out. A study without a counter is treated as not complete.
void CWorkspaces::CloseStudyEverywhere(CImageFrameOwner* frame, AStudy* study)
{
    if (gDataFromINI == nullptr || !gDataFromINI->AutoCloseStudies || study == nullptr)
        return;
    {
        std::lock_guard lock(lock_);
        const CStudyCounter* counter = FindCounterLocked(study->id.GetUID());
        if (counter == nullptr || !counter->complete)
            return;
    }
    const std::string key = study->id.GetKey();
    for (CImageFrameOwner* other : frames_)
        if (other != frame && !other->IsDicomDirMode() && other->GetImageFrame() != nullptr)
            other->GetImageFrame()->StudyCloseByUID(key);
}
