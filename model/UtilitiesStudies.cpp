/*
 * Answers questions about patients and studies from the model objects, the settings and files on
 * disk. The patient and facility getters start from the stored value and let the lines of the
 * study's Comparison text replace it, so that text is split again on each call. The study
 * orderings share one rule for missing studies and are picked by number for sorting and
 * renumbering. The one state kept here between calls is the answer of the PDF viewer test, which
 * the report search fills and FreeSharedBuffer resets.
 */
#include "model/UtilitiesStudies.h"

#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "foundation/SystemInfo.h"
#include "foundation/UtilitiesFiles.h"
#include "foundation/UtilitiesText.h"
#include "model/WorkspacePatientEntry.h"
#include "imaging/AImage.h"
#include "imaging/DcmItemAccess.h"
#include "imaging/MammoView.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "model/KeyObject.h"
#include "model/ModalityGroup.h"
#include "platform/Notice.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcsequen.h"

#include <algorithm>
#include <atomic>
#include <filesystem>

namespace {

// Lines of the reconciliation record that replace a patient's or study's values.
enum RecordLine {
    // Indices into the vector from RecordLines, counted from 0: the patient ID is its third
    // element.
    kPatientIdLine = 2,
    kNameLine = 3,
    kSexLine = 5,
    kBirthDateLine = 6,
    kFacilityLine = 9,
    kSecondFacilityLine = 10
};

std::vector<std::string> RecordLines(const AStudy* study)
{
    // No study or no text gives an empty vector, with which Override leaves every value as it is.
    if (study == nullptr || study->Comparison.empty())
        return {};
    return SplitString(study->Comparison, '\n', false);
}

// Replaces `value` by the line when the record has it.
void Override(const std::vector<std::string>& lines, int line, std::string& value)
{
    // An element that exists replaces the value even when it is empty. With 4 elements, indices 2
    // and 3 replace the ID and name, while sex (5) and birth date (6) keep the patient's values.
    if (static_cast<int>(lines.size()) > line)
        value = lines[static_cast<std::size_t>(line)];
}

// A study time in 24-hour DICOM form when it is a display time ("hh:mm AM") or already one.
bool TwentyFourHourTime(const std::string& display, std::string& out)
{
    out = display;
    FormatDicomTime(out);
    // Only a result made wholly of digits counts as converted; CompareDates relies on this when it
    // compares two such times as plain text.
    return !out.empty() && std::all_of(out.begin(), out.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int CompareDates(const AStudy& a, const AStudy& b)
{
    std::string dateA = a.StudyDate, dateB = b.StudyDate;
    CUtilities::FormatDate(dateA);
    CUtilities::FormatDate(dateB);
    // The time decides only between equal dates, compared in the form FormatDate gives them.
    if (dateA != dateB)
        return CompareNoCase(dateA, dateB);
    std::string timeA, timeB;
    // Both times must convert, because a converted time and a display text have no common order.
    if (TwentyFourHourTime(a.StudyTime, timeA) && TwentyFourHourTime(b.StudyTime, timeB))
        return timeA.compare(timeB);
    // The failed attempt may have overwritten one or both texts, so they are loaded again from the
    // studies.
    timeA = a.StudyTime;
    timeB = b.StudyTime;
    FormatTime(timeA);
    FormatTime(timeB);
    return CompareNoCase(timeA, timeB);
}

// Missing studies go last whatever the direction.
template <class Compare>
int WithNullsLast(const AStudy* a, const AStudy* b, bool descending, Compare compare)
{
    // Gives 1 when only a is missing, -1 when only b is, and 0 when both are. It returns before
    // the sign is turned below; otherwise a descending sort would bring missing studies to the
    // front.
    if (a == nullptr || b == nullptr)
        return (a == nullptr) - (b == nullptr);
    const int result = compare(*a, *b);
    return descending ? -result : result;
}

using StudyComparator = int (*)(const AStudy*, const AStudy*);

// Odd kinds ascend and even kinds descend. The null result for other kinds is what makes
// SortStudies leave the array alone.
StudyComparator ComparatorOfKind(int kind)
{
    switch (kind) {
    case 1: return CUtilities::CompareStudyDateAcending;
    case 2: return CUtilities::CompareStudyDateDecending;
    case 3: return CUtilities::CompareStudyRegionAcending;
    case 4: return CUtilities::CompareStudyRegionDecending;
    case 5: return CUtilities::CompareStudyModalityAcending;
    case 6: return CUtilities::CompareStudyModalityDecending;
    default: return nullptr;
    }
}

// The PDF viewer test asks the system once until a holder of the answer goes.
std::atomic<int> gPdfViewerKnown{-1};

bool ReportFileExists(const std::string& path)
{
    // With the error_code overload a path that cannot be examined gives false instead of an
    // exception.
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

}  // namespace

namespace CUtilities {

void GetPatientDemographics(const APatient* patient, const AStudy* study, std::string& patientId, std::string& name,
                            std::string& sex, std::string& birthDate)
{
    if (patient == nullptr)
        return;
    patientId = patient->id.GetUID();
    name = patient->PatientName;
    sex = patient->PatientSex;
    birthDate = patient->PatientDOB;
    // The patient's own values must be in place first: each line then overwrites its value
    // independently, and a short record changes only the first ones.
    const std::vector<std::string> lines = RecordLines(study);
    Override(lines, kPatientIdLine, patientId);
    Override(lines, kNameLine, name);
    Override(lines, kSexLine, sex);
    Override(lines, kBirthDateLine, birthDate);
}

CObjID GetPatientObjId(const APatient* patient, const AStudy* study)
{
    const std::vector<std::string> lines = RecordLines(study);
    // Server and facility come from the study's own ID; the record's facility lines play no part
    // here. With too few lines the patient's ID is returned whole, and without a patient an empty
    // one.
    if (study != nullptr && static_cast<int>(lines.size()) > kPatientIdLine)
        return CObjID(study->id.GetServerNick(), study->id.GetFacility(),
                      lines[static_cast<std::size_t>(kPatientIdLine)]);
    if (patient != nullptr)
        return patient->GetObjID();
    return CObjID(std::string());
}

namespace {

// The member pointer selects the field, so the three getters below share one rule. Unlike
// GetPatientDemographics, this can give a value without a patient: the text starts empty and a
// record line may still fill it.
std::string PatientText(const APatient* patient, const AStudy* study, std::string APatient::*field, int line)
{
    std::string value = patient != nullptr ? patient->*field : std::string();
    Override(RecordLines(study), line, value);
    return value;
}

}  // namespace

std::string GetPatientName(const APatient* patient, const AStudy* study)
{
    return PatientText(patient, study, &APatient::PatientName, kNameLine);
}

std::string GetPatientSex(const APatient* patient, const AStudy* study)
{
    return PatientText(patient, study, &APatient::PatientSex, kSexLine);
}

std::string GetPatientBirthDate(const APatient* patient, const AStudy* study)
{
    return PatientText(patient, study, &APatient::PatientDOB, kBirthDateLine);
}

CObjID GetWorkspacePatientObjId(const CWorkspacePatientEntry* entry)
{
    if (entry == nullptr)
        return CObjID(std::string());
    // Only the first study of the entry is asked for a record; the others have no influence on the
    // ID.
    return GetPatientObjId(entry->patient, entry->studies.empty() ? nullptr : entry->studies.front());
}

std::string GetWorkspacePatientName(const CWorkspacePatientEntry* entry)
{
    if (entry == nullptr)
        return {};
    return GetPatientName(entry->patient, entry->studies.empty() ? nullptr : entry->studies.front());
}

CFacility GetStudyFacility(const AStudy* study)
{
    if (study == nullptr)
        return CFacility();
    const CFacility facility = study->id.GetFacility();
    std::string name = facility.GetName();
    std::string secondName = facility.GetSecondName();
    const std::vector<std::string> lines = RecordLines(study);
    // The two names fall back separately: a record of 10 elements replaces the first name (index
    // 9) but keeps the second, which needs an 11th.
    Override(lines, kFacilityLine, name);
    Override(lines, kSecondFacilityLine, secondName);
    return CFacility(name, secondName);
}

std::unique_ptr<APatient> MakePatientWithOverrides(const APatient* patient, const AStudy* study)
{
    if (patient == nullptr && study == nullptr)
        return nullptr;
    std::string patientId, name, sex, birthDate;
    // GetPatientDemographics sets nothing without a patient, so the study's record is asked for
    // the ID directly; name, sex and birth date then stay empty.
    if (patient != nullptr)
        GetPatientDemographics(patient, study, patientId, name, sex, birthDate);
    else
        Override(RecordLines(study), kPatientIdLine, patientId);
    // The study's server and facility win over the patient's. The check at the top ensures that a
    // patient is there when the study is not.
    const CObjID id = study != nullptr ? CObjID(study->id.GetServerNick(), study->id.GetFacility(), patientId)
                                       : CObjID(patient->id.GetServerNick(), patient->id.GetFacility(), patientId);
    const std::string root = gDataFromINI != nullptr ? gDataFromINI->GetImageDirectoryFullPath() : std::string();
    // The folder is derived from the reconciled ID, so the ID has to be made first. Without
    // settings the root is an empty text.
    const std::string folder = GetCacheFolder(root, id) + "/";
    auto made = std::make_unique<APatient>(id, folder, folder);
    made->PatientName = name;
    made->PatientSex = sex;
    made->PatientDOB = birthDate;
    return made;
}

int CompareStudyDateAcending(const AStudy* a, const AStudy* b)
{
    return WithNullsLast(a, b, false, CompareDates);
}

int CompareStudyDateDecending(const AStudy* a, const AStudy* b)
{
    return WithNullsLast(a, b, true, CompareDates);
}

// Regions that differ only in case compare as equal. As SortStudies is stable, sorting by date
// first and by region afterwards keeps the date order within each region.
int CompareStudyRegionAcending(const AStudy* a, const AStudy* b)
{
    return WithNullsLast(a, b, false,
                         [](const AStudy& x, const AStudy& y) { return CompareNoCase(x.BodyPart, y.BodyPart); });
}

int CompareStudyRegionDecending(const AStudy* a, const AStudy* b)
{
    return WithNullsLast(a, b, true,
                         [](const AStudy& x, const AStudy& y) { return CompareNoCase(x.BodyPart, y.BodyPart); });
}

int CompareStudyModalityAcending(const AStudy* a, const AStudy* b)
{
    return WithNullsLast(a, b, false,
                         [](const AStudy& x, const AStudy& y) { return CompareNoCase(x.Modality, y.Modality); });
}

int CompareStudyModalityDecending(const AStudy* a, const AStudy* b)
{
    return WithNullsLast(a, b, true,
                         [](const AStudy& x, const AStudy& y) { return CompareNoCase(x.Modality, y.Modality); });
}

void SortStudies(AStudy** studies, int count, int kind)
{
    const StudyComparator compare = ComparatorOfKind(kind);
    if (studies == nullptr || count < 2 || compare == nullptr)
        return;
    // The test is for less than 0, so equal studies are never "less" than each other, as the sort
    // requires.
    std::stable_sort(studies, studies + count,
                     [compare](const AStudy* a, const AStudy* b) { return compare(a, b) < 0; });
}

bool RenumberStudies(AStudy* study)
{
    if (study == nullptr || study->patient == nullptr || study->patient->studies.empty())
        return false;
    // Sorts a separate array of pointers: the patient keeps its studies in their own order, and
    // only their StudyNumber changes.
    std::vector<AStudy*> order;
    for (const auto& each : study->patient->studies)
        order.push_back(each.get());
    // Kind 2 is date descending, so the newest study gets number 1. Missing entries sort last and
    // therefore leave no gap in the numbers.
    SortStudies(order.data(), static_cast<int>(order.size()), 2);
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i] != nullptr)
            order[i]->StudyNumber = static_cast<int>(i) + 1;
    return true;
}

bool IsReportStatusFinal(const std::string& status)
{
    // The comparison is exact, so "read" in small letters is not final.
    for (const char* final : {"ASSIGNED", "READ", "TRANSCRIBED", "DICTATED", "REPORTED", "SIGNED", "AMENDED"})
        if (status == final)
            return true;
    return false;
}

bool IsNewStudyStatus(const std::string& status)
{
    // ASSIGNED also passes IsReportStatusFinal, so the two tests are not opposites and their order
    // matters to a caller that uses both.
    return status == "NEWSTUDY" || status == "ASSIGNED";
}

std::string GetMammoViewName(DcmItem* dataset)
{
    if (dataset == nullptr)
        return {};
    const DcmItemAccess item(dataset);
    std::string code, modifier;
    // Only the first item of each sequence is read. The modifier sequence is looked up inside the
    // view item, not in the dataset, so without a view code item there is no modifier either.
    if (DcmSequenceOfItems* views = item.FindSequence(DCM_ViewCodeSequence); views != nullptr && views->card() > 0) {
        const DcmItemAccess view(views->getItem(0));
        code = Trim(view.GetString(DCM_CodeValue));
        if (DcmSequenceOfItems* modifiers = view.FindSequence(DCM_ViewModifierCodeSequence);
            modifiers != nullptr && modifiers->card() > 0)
            modifier = Trim(DcmItemAccess(modifiers->getItem(0)).GetString(DCM_CodeValue));
    }
    // A negative index means an unknown code; laterality, modifier and intent are then ignored and
    // the series description is tried.
    const int view = MammoView::FindView(code);
    std::string name;
    if (view >= 0) {
        const bool left = StartsWith(Trim(item.GetString(DCM_ImageLaterality)), "L");
        name = MammoView::BaseName(view, modifier, left);
        // CV and AT take no modifier suffix, but the -PROC ending still applies to them, as in
        // "CV-PROC".
        if (name != "CV" && name != "AT")
            name += MammoView::ModifierSuffix(modifier);
        if (Trim(item.GetString(DCM_PresentationIntentType)) == "FOR PROCESSING")
            name += "-PROC";
    }
    if (name.empty()) {
        const std::string description = Trim(item.GetString(DCM_SeriesDescription));
        // The description is taken only when it is itself a view name, and it gets no suffix.
        if (MammoView::IsViewName(description))
            name = description;
    }
    return name;
}

int GetReportFileName(const std::string& folder, const std::string& firstName, const std::string& secondName,
                      std::string& path, bool skipPdf)
{
    std::string base = folder;
    if (base.empty() || base.back() != '/')
        base += '/';
    // Invalid characters are replaced in copies, for the names alone; the folder part is used as
    // given.
    std::string first = firstName, second = secondName;
    ReplaceInvalidFileNameChars(first);
    ReplaceInvalidFileNameChars(second);
    // Cleared first, so that result 4 leaves an empty path and not one from an earlier call.
    path.clear();
    if (!skipPdf) {
        // -1 stands for not asked yet, 0 for no viewer and 1 for a viewer. Without a viewer an
        // existing .pdf is passed over and the other formats are tried.
        int known = gPdfViewerKnown.load();
        if (known < 0) {
            known = IsPdfControlRegistered() ? 1 : 0;
            gPdfViewerKnown = known;
        }
        if (known == 1 && ReportFileExists(base + first + ".pdf")) {
            path = base + first + ".pdf";
            return 0;
        }
    }
    // The order is both the priority and the result code: index i returns i + 1, so moving an
    // entry changes what callers are told. The second name is tried only as .rpt, after both files
    // of the first name.
    const std::string candidates[] = {base + first + ".hrpt", base + first + ".rpt", base + second + ".rpt"};
    for (int i = 0; i < 3; ++i)
        if (ReportFileExists(candidates[i])) {
            path = candidates[i];
            return i + 1;
        }
    return 4;
}

void FreeSharedBuffer()
{
    // Releases no memory; it sets the state back to not asked, so the next report search that
    // allows PDF queries the system again.
    gPdfViewerKnown = -1;
}

int FindPresetInsertIndex(const CDataFromINI::CWindowsPreset& preset)
{
    if (gDataFromINI == nullptr)
        return 0;
    return FindPresetInsertIndex(gDataFromINI->WindowsLevelPresets, preset);
}

int FindPresetInsertIndex(const std::vector<CDataFromINI::CWindowsPreset>& presets,
                          const CDataFromINI::CWindowsPreset& preset)
{
    // Relies on a list sorted by modality and then by name. This loop passes the smaller
    // modalities and stops where the preset's own group begins or would begin.
    std::size_t i = 0;
    while (i < presets.size() && presets[i].Modality.compare(preset.Modality) < 0)
        ++i;
    if (i == presets.size() || presets[i].Modality != preset.Modality)
        return static_cast<int>(i);
    // With CT/Bone, CT/Lung, MR/Brain, a new CT/Head gives 1, CT/Soft gives 2 and CT/Lung gives
    // -1. The search ends at the first greater name, so in an unsorted list a duplicate further on
    // would be missed.
    for (; i < presets.size() && presets[i].Modality == preset.Modality; ++i) {
        const int name = presets[i].Name.compare(preset.Name);
        if (name == 0)
            return -1;
        if (name > 0)
            return static_cast<int>(i);
    }
    return static_cast<int>(i);
}

int CheckSeriesDownloadSize(QWidget* /*parent*/, const std::vector<ASeries*>& series)
{
    if (series.empty() || series.front() == nullptr || gDataFromINI == nullptr)
        return 0;
    // A series takes the modality of its study.
    const AStudy* study = series.front()->study;
    // The first series sets the size per image for the whole list, even when later series belong
    // to studies of another modality.
    const std::string group = GetModalityGroup(study != nullptr ? study->Modality : std::string());
    // A rough size of one image in kilobytes; 100 holds for groups not named below, including an
    // empty group.
    int kilobytes = 100;
    if (EqualsNoCase(group, "CR") || EqualsNoCase(group, "SC") || EqualsNoCase(group, "MG") ||
        EqualsNoCase(group, "OT"))
        kilobytes = 8192;
    else if (EqualsNoCase(group, "CT") || EqualsNoCase(group, "US"))
        kilobytes = 512;
    else if (EqualsNoCase(group, "MR"))
        kilobytes = 341;
    long long missing = 0;
    for (const ASeries* each : series) {
        if (each == nullptr)
            continue;
        for (const auto& image : each->images) {
            bool found = false;
            // Only the `found` flag matters here; the returned file name is dropped. Null images
            // are not counted as missing.
            if (image)
                image->GetFullLocalFileName(found);
            if (image && !found)
                ++missing;
        }
    }
    const long long total = missing * kilobytes;
    // The setting is in megabytes and the total in kilobytes. With a setting of 150 the threshold
    // is 153600, which 300 missing CT images of 512 reach exactly, and the question is asked; with
    // 299 it is not.
    const long long threshold = static_cast<long long>(gDataFromINI->LargeImagesDownloadingWarning.load()) * 1024;
    if (total < threshold)
        return 0;
    const int answer = platform::MessageBox(
        StrFormat("Series to download have size approx. %d MB.\nContinue downloading these series?",
                  static_cast<int>(total / 1024)),
        "Warning", platform::MB_ICONQUESTION | platform::MB_YESNO);
    // Any answer other than Yes counts as declined.
    return answer == platform::IDYES ? 0 : 1;
}

}  // namespace CUtilities

bool IsKeyImageFile(const AStudy* study, const std::string& sopInstanceUid)
{
    if (study == nullptr)
        return false;
    // Null key objects are skipped, and the search ends at the first match in any of them.
    for (const auto& keyObject : study->keyObjects)
        if (keyObject)
            for (const std::string& uid : keyObject->ReferencedUIDs)
                if (EqualsNoCase(uid, sopInstanceUid))
                    return true;
    return false;
}
