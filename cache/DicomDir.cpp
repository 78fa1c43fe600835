/*
 * Exports series to a DICOMDIR medium and removes them from it: requests are checked, the patient
 * name is settled, and media jobs go to the download queue with a registered message for the
 * frame's DICOMDIR window. OnSendStudyToDicomDir and OnSendSeriesToDicomDir check the frame's mode
 * and lead to AddSeries, which asks for the name and runs a modal progress dialog; CopySeries and
 * RemoveSeries each queue a single series. The names given are kept in one process-wide list under
 * a mutex, so one answer can serve a whole list of series. After an export or removal dialog the
 * export folder is read again.
 */
#include "cache/DicomDir.h"

#include "cache/DicomDirDownloads.h"
#include "cache/DicomDirProgressDlg.h"
#include "cache/DownloadCodes.h"
#include "cache/EditPatientName.h"
#include "config/DataFromINI.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "foundation/UserActivityLog.h"
#include "imaging/AImage.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "model/Allpatients.h"
#include "model/UtilitiesStudies.h"
#include "platform/Notice.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace {

// The names chosen for the medium, for the whole process and every frame.
struct RememberedName {
    std::string key;
    std::string name;
    // True when the name given differed from the patient's PatientName at that time.
    bool changed = false;
    // True lets ValidatePatient return the name without asking; otherwise only calls with reuse
    // set get it.
    bool keep = false;
};
std::mutex g_rememberedLock;
std::vector<RememberedName> g_remembered;

bool DicomDirSameUid(const std::string& a, const std::string& b)
{
    // The sizes are compared first because std::equal takes its length from a alone and would read
    // past a shorter b. The casts matter because tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

// The id is registered on the first call and kept in a local static, which the language
// initialises once even when threads race. The three functions below work the same way.
platform::UINT RWM_DICOMDIR_GET_GLOBS_MSG()
{
    static const platform::UINT id = platform::RegisterMessage("RWM_DICOMDIR_GET_GLOBS_MSG");
    return id;
}

platform::UINT RWM_DICOMDIR_ADD_SERIES_MSG()
{
    static const platform::UINT id = platform::RegisterMessage("RWM_DICOMDIR_ADD_SERIES_MSG");
    return id;
}

platform::UINT RWM_DICOMDIR_REMOVE_SERIES_MSG()
{
    static const platform::UINT id = platform::RegisterMessage("RWM_DICOMDIR_REMOVE_SERIES_MSG");
    return id;
}

platform::UINT RWM_UPLOAD_MANAGER_POP_ALL_FOR_SERIES_MSG()
{
    static const platform::UINT id = platform::RegisterMessage("RWM_UPLOAD_MANAGER_POP_ALL_FOR_SERIES_MSG");
    return id;
}

// Affects every frame of the process: the next ValidatePatient asks again even for names marked
// keep.
void CDicomDir::ForgetRememberedNames()
{
    const std::lock_guard<std::mutex> guard(g_rememberedLock);
    g_remembered.clear();
}

namespace {
// The user-activity action of a series queued for the disc export.
constexpr int kActionExportSeriesToCD = 11;
}  // namespace

// Builds the queue item for the requests that need no patient name. The series may be null, and a
// series without study or patient just leaves those fields unset. A completion of 0 is passed when
// the caller wants no message. False means that there is no frame or queue, or that the queue
// refused the item, which it takes over by move.
bool CDicomDir::Push(int command, const ASeries* series, platform::UINT completion, const std::string& key,
                     const std::string& folder)
{
    IDicomDirDownloads* downloads = GetDicomDirDownloads();
    if (m_pFrame == nullptr || downloads == nullptr)
        return false;
    auto item = std::make_unique<CDownloadItem>(command);
    item->MonitorIndex = m_pFrame->GetMonitorIndex();
    item->MediaKey = key;
    item->MediaFolder = folder;
    item->Requesters.front() = DownloadNotifyRecord(m_pFrame->GetDicomDirWindow(), completion);
    if (series != nullptr) {
        item->SeriesUID = series->SeriesInstanceUID;
        item->SeriesDescription = series->SeriesDescription;
        item->ImageCount = static_cast<int>(series->images.size());
        if (series->study != nullptr) {
            item->SetStudyID(series->study->id);
            if (series->study->patient != nullptr) {
                const CObjID patient = series->study->patient->GetObjID();
                item->PatientID = patient.GetUID();
                item->facility = patient.GetFacility();
            }
        }
    }
    return downloads->PushMediaRequest(std::move(item));
}

// The folder is left empty here, while RequestImportGlobs passes m_strMediaFolder. Both report
// with the same message, so the window cannot tell the two apart by its id.
bool CDicomDir::RequestGlobs(bool withCompletion)
{
    if (m_pFrame == nullptr)
        return false;
    return Push(DICOMDIR_GET_GLOBS, nullptr, withCompletion ? RWM_DICOMDIR_GET_GLOBS_MSG() : 0,
                m_pFrame->GetLoginPassword(), "");
}

bool CDicomDir::RequestImportGlobs(bool withCompletion)
{
    if (m_pFrame == nullptr)
        return false;
    return Push(DM_COMMAND_DICOMDIR_GET_IMPORT_GLOBS, nullptr, withCompletion ? RWM_DICOMDIR_GET_GLOBS_MSG() : 0,
                m_pFrame->GetLoginPassword(), m_strMediaFolder);
}

// Returns the name to write for the patient, from the remembered names or by asking. With reuse
// set, an earlier answer is taken even if it was not marked keep. When cancelled is set the
// returned name is empty and nameChanged must be ignored, as it may still hold the value of an
// older answer.
std::string CDicomDir::ValidatePatient(const APatient* patient, const AStudy* study, bool& nameChanged, bool& cancelled,
                                       bool reuse)
{
    cancelled = false;
    if (patient == nullptr || m_pFrame == nullptr)
        return "";
    // The lock is held only for this search and not while the user is asked, so other frames can
    // use the list in the meantime.
    const std::string key = CUtilities::GetPatientObjId(patient, study).GetKey();
    {
        const std::lock_guard<std::mutex> guard(g_rememberedLock);
        for (const RememberedName& entry : g_remembered)
            if (entry.key == key) {
                nameChanged = entry.changed;
                if (entry.keep || reuse)
                    return entry.name;
                break;
            }
    }
    std::optional<IDicomDirFrame::PatientNameAnswer> answer;
    // Repeats until the name is acceptable or the user cancels: 64 characters pass, 65 bring the
    // error and the question again, starting from the patient's current name and not from the
    // rejected one.
    for (;;) {
        answer = m_pFrame->AskPatientName(patient->PatientName);
        if (!answer) {
            cancelled = true;
            return "";
        }
        if (answer->name.empty())
            m_pFrame->ShowPatientNameError("Patient name cannot be empty!");
        else if (answer->name.size() > 64)
            m_pFrame->ShowPatientNameError("Patient name cannot have length more than 64 characters!");
        else
            break;
    }
    nameChanged = answer->name != patient->PatientName;
    const std::lock_guard<std::mutex> guard(g_rememberedLock);
    // Searched afresh because the list may have changed while the question was open. An existing
    // entry is overwritten, which keeps one entry per key.
    auto found = std::find_if(g_remembered.begin(), g_remembered.end(),
                              [&](const RememberedName& entry) { return entry.key == key; });
    if (found == g_remembered.end())
        found = g_remembered.insert(g_remembered.end(), RememberedName{key, "", false, false});
    found->name = answer->name;
    found->changed = nameChanged;
    found->keep = answer->keep;
    return answer->name;
}

// Any result but IDOK gives nullopt, the value ValidatePatient treats as a cancel.
std::optional<IDicomDirFrame::PatientNameAnswer> AskPatientNameByDialog(const std::string& currentName, QWidget* parent)
{
    CEditPatientName dialog(currentName, parent);
    if (dialog.DoModal() != platform::IDOK)
        return std::nullopt;
    return IDicomDirFrame::PatientNameAnswer{dialog.m_strName, dialog.m_nKeep == 1};
}

// Accepts image series only and returns false for other kinds. Since AddSeries stores its answer
// before its dialog starts, a call with reuse set finds that name and does not ask for each
// series. The item is built here and not by Push because it also carries the chosen name and the
// changed flag.
bool CDicomDir::CopySeries(const ASeries* series, bool reuse)
{
    if (series == nullptr || series->ObjectKind != kObjectImage || series->study == nullptr ||
        series->study->patient == nullptr)
        return false;
    bool changed = false;
    bool cancelled = false;
    const std::string name = ValidatePatient(series->study->patient, series->study, changed, cancelled, reuse);
    if (cancelled)
        return false;
    IDicomDirDownloads* downloads = GetDicomDirDownloads();
    if (m_pFrame == nullptr || downloads == nullptr)
        return false;
    auto item = std::make_unique<CDownloadItem>(DICOMDIR_COPY_SERIES);
    item->MonitorIndex = m_pFrame->GetMonitorIndex();
    item->Requesters.front() = DownloadNotifyRecord(m_pFrame->GetDicomDirWindow(), RWM_DICOMDIR_ADD_SERIES_MSG());
    const CObjID patient = CUtilities::GetPatientObjId(series->study->patient, series->study);
    item->PatientID = patient.GetUID();
    item->facility = patient.GetFacility();
    item->SetStudyID(series->study->id);
    item->TargetPatientIDChanged = changed;
    item->PatientName = name;
    item->SeriesUID = series->SeriesInstanceUID;
    item->SeriesDescription = series->SeriesDescription;
    item->ImageCount = static_cast<int>(series->images.size());
    const AStudy& study = *series->study;
    // Written before the push, so the entry records the request and not its outcome.
    UserActivityLog::LogPatientActionEx(
        gDataFromINI != nullptr ? gDataFromINI->LastUserID.get() : std::string(), kActionExportSeriesToCD,
        study.patient->PatientName, patient, study.id, study.StudyDescription,
        StrFormat("SeriesUID:%s SeriesNumber:%d seriesDescription:%s", series->SeriesInstanceUID.c_str(),
                  series->ImageSeriesNumber, series->SeriesDescription.c_str()));
    return downloads->PushMediaRequest(std::move(item));
}

bool CDicomDir::IsPatientListed(const APatient* patient) const
{
    if (patient == nullptr || m_pFrame == nullptr || m_pFrame->GetDicomDirPatients() == nullptr)
        return false;
    const CObjID id = patient->GetObjID();
    for (const auto& listed : m_pFrame->GetDicomDirPatients()->patients)
        if (listed->GetObjID() == id)
            return true;
    return false;
}

bool CDicomDir::IsSeriesPatientListed(const ASeries* series) const
{
    return series != nullptr && series->study != nullptr && IsPatientListed(series->study->patient);
}

// The patient must be in the frame's DICOMDIR list; that check also rejects a null series or one
// without a study.
bool CDicomDir::RemoveSeries(const ASeries* series, bool withCompletion)
{
    if (!IsSeriesPatientListed(series))
        return false;
    return Push(DICOMDIR_REMOVE_SERIES, series, withCompletion ? RWM_DICOMDIR_REMOVE_SERIES_MSG() : 0, "", "");
}

// Lists what to remove, each with a flag. Image series passed in are flagged true. If they cover
// every image series of the study, its other series are added, with only the last one flagged
// true. For a study with images A and B and reports R and S, passing A gives (A, true); passing A
// and B gives (A, true), (B, true), (R, false), (S, true).
std::vector<std::pair<const ASeries*, bool>> CDicomDir::PlanRemoval(const std::vector<const ASeries*>& series)
{
    std::vector<std::pair<const ASeries*, bool>> plan;
    for (const ASeries* s : series)
        if (s != nullptr && s->ObjectKind == kObjectImage)
            plan.emplace_back(s, true);
    if (series.empty() || series.front() == nullptr || series.front()->study == nullptr)
        return plan;
    std::vector<const ASeries*> remaining;
    for (const auto& s : series.front()->study->series) {
        const bool listed = std::any_of(series.begin(), series.end(), [&](const ASeries* l) {
            return l != nullptr && DicomDirSameUid(l->SeriesInstanceUID, s->SeriesInstanceUID);
        });
        if (listed && s->ObjectKind == kObjectImage)
            continue;
        if (s->ObjectKind == kObjectImage)
            return plan;  // an image series stays: the study stays on the medium
        remaining.push_back(s.get());
    }
    for (std::size_t i = 0; i < remaining.size(); ++i)
        plan.emplace_back(remaining[i], i + 1 == remaining.size());
    return plan;
}

// Does nothing unless the frame is in DICOMDIR mode and writable, so AddSeries and
// RemoveSeriesList can call it without checking.
void CDicomDir::ReadExportFolder()
{
    if (m_pFrame == nullptr || !m_pFrame->IsDicomDirMode() || m_pFrame->IsDicomDirReadOnly())
        return;
    CDicomDirProgressDlg reading(CDicomDirProgressDlg::kReadExportFolder, m_pFrame);
    reading.SetDicomDir(this);
    reading.DoModal();
}

// Goes ahead only if every series is fully cached and at least one is an image, structured report
// or encapsulated document. One null or partly cached entry stops the whole list.
void CDicomDir::AddSeries(const std::vector<const ASeries*>& series)
{
    if (m_pFrame == nullptr || series.empty() || series.front() == nullptr || series.front()->study == nullptr)
        return;
    bool exportable = false;
    bool cached = true;
    for (const ASeries* s : series) {
        if (s == nullptr || !IsSeriesFullyCached(s))
            cached = false;
        else if (s->ObjectKind == kObjectImage || s->ObjectKind == kObjectStructuredReport ||
                 s->ObjectKind == kObjectEncapsulatedDocument)
            exportable = true;
    }
    if (!cached || !exportable) {
        platform::MessageBox("Can't export uncached series to CD/DVD!", "Information",
                             platform::MB_OK | platform::MB_ICONINFORMATION);
        return;
    }
    const AStudy* study = series.front()->study;
    bool changed = false;
    bool cancelled = false;
    // Asked once, before the dialog, so that a cancel ends the export with nothing queued.
    const std::string name = ValidatePatient(study->patient, study, changed, cancelled, false);
    if (cancelled)
        return;
    CDicomDirProgressDlg progress(CDicomDirProgressDlg::kExport, m_pFrame);
    progress.SetDicomDir(this);
    progress.SetPatientText(name, changed);
    // The dialog gets the address of the caller's list, which stays valid because DoModal returns
    // only after the dialog has closed.
    progress.SetSeriesList(&series);
    progress.DoModal();
    ReadExportFolder();
}

// Collects plain pointers that the study still owns, so the study must outlive the export. The
// frame's mode is not checked on this path.
void CDicomDir::OnAddSeries(const AStudy* study)
{
    if (study == nullptr)
        return;
    std::vector<const ASeries*> series;
    for (const auto& s : study->series)
        series.push_back(s.get());
    AddSeries(series);
}

// True means that the frame accepted the request and AddSeries ran; it is also returned when the
// user cancels the name.
bool CDicomDir::OnSendSeriesToDicomDir(const std::vector<const ASeries*>& series)
{
    if (m_pFrame == nullptr)
        return false;
    if (!m_pFrame->IsDicomDirMode()) {
        VQ_LOG(3, "Can't export to CD/DVD. Frame is not in dicomdir mode");
        return false;
    }
    if (m_pFrame->IsDicomDirReadOnly())
        return false;
    AddSeries(series);
    return true;
}

bool CDicomDir::OnSendStudyToDicomDir(const AStudy* study)
{
    if (study == nullptr)
        return false;
    std::vector<const ASeries*> series;
    for (const auto& s : study->series)
        series.push_back(s.get());
    return OnSendSeriesToDicomDir(series);
}

// Needs a patient on the first series, whose name is shown as it stands, without ValidatePatient.
void CDicomDir::RemoveSeriesList(const std::vector<const ASeries*>& series)
{
    if (m_pFrame == nullptr || series.empty() || series.front() == nullptr || series.front()->study == nullptr ||
        series.front()->study->patient == nullptr)
        return;
    CDicomDirProgressDlg progress(CDicomDirProgressDlg::kRemove, m_pFrame);
    progress.SetDicomDir(this);
    progress.SetSeriesList(&series);
    progress.SetPatientText(series.front()->study->patient->PatientName, false);
    progress.DoModal();
    ReadExportFolder();
}
