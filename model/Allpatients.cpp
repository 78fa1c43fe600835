/*
 * Fills, trims and extends a window's patient tree. OpenPatientListByGlobA reads rows through a
 * GLOBAFile, finds or creates the patient and study of each row, and finally drops the copies that
 * less preferred servers delivered. The copying calls take a series of another tree: TargetStudyOf
 * finds or makes its patient and study here, after which the series and its images are cloned
 * under them. Patients sit in unique_ptrs, so the raw pointers handed out survive growth of the
 * list but not the removal of their patient or study.
 */
#include "model/Allpatients.h"

#include "config/AppState.h"
#include "config/DataFromINI.h"
#include "foundation/Log.h"
#include "foundation/PersonName.h"
#include "foundation/StringUtils.h"
#include "foundation/UtilitiesFiles.h"
#include "foundation/UtilitiesText.h"
#include "imaging/AImage.h"
#include "model/ASeries.h"
#include "model/FindInList.h"
#include "model/AStudy.h"
#include "model/GLOBAFile.h"
#include "model/KeyObject.h"

#include <algorithm>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// "root/name/": the folder of a medium patient, from its PatientID made one safe path element;
// empty when no such folder lies inside the root.
std::string MediumPatientFolder(const std::string& root, const std::string& patientId)
{
    // Works on a copy, since the replacement changes the string in place and the caller's
    // PatientID must stay as it is.
    std::string name = patientId;
    ReplaceInvalidFileNameChars(name);
    if (name.empty() || root.empty())
        return {};
    // A name made of dots alone has a meaning of its own in a path: ".." would lead to the parent
    // of the root. It becomes underscores of the same length, so ".." under "/cd" gives "/cd/__/".
    if (name.find_first_not_of('.') == std::string::npos)
        name.assign(name.size(), '_');
    std::string folder = root;
    if (folder.back() != '/')
        folder += '/';
    folder += name;
    // The containment test runs on the finished path, after the replacements, so it judges the
    // folder that is really returned.
    if (!CUtilities::IsInsideFolder(root, folder))
        return {};
    return folder + "/";
}

// A key object of the study references the SOP instance UID (compared ignoring case).
bool IsKeyImageOf(const AStudy& study, const std::string& sopInstanceUid)
{
    // The search ends at the first matching reference; a study without key objects gives false.
    for (const auto& keyObject : study.keyObjects)
        for (const std::string& uid : keyObject->ReferencedUIDs)
            if (EqualsNoCase(uid, sopInstanceUid))
                return true;
    return false;
}

}  // namespace

// Sorts pairs of date text and pointer rather than the patient's own list, so the order of the
// studies in the tree, and with it every stored index, stays as it was. Only StudyNumber changes,
// and it does so for all studies of the patient, not just the one passed in.
bool RenumberStudies(AStudy* study)
{
    if (study == nullptr || study->patient == nullptr || study->patient->studies.empty())
        return false;
    std::vector<std::pair<std::string, AStudy*>> byDate;
    for (const auto& one : study->patient->studies) {
        // The date is formatted in a copy, which leaves StudyDate with its own text.
        std::string date = one->StudyDate;
        CUtilities::FormatDate(date);
        byDate.emplace_back(date, one.get());
    }
    // Dates compare as text, later ones first, and the stable sort leaves equal dates in list
    // order. Three studies whose formatted dates are 2023, 2024, 2024 therefore get the numbers 3,
    // 1, 2.
    std::stable_sort(byDate.begin(), byDate.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = 0; i < byDate.size(); ++i)
        byDate[i].second->StudyNumber = static_cast<int>(i) + 1;
    return true;
}

Allpatients::Allpatients() = default;
Allpatients::~Allpatients() = default;

// The patient must not be null, as its owner is set before it is stored. The returned pointer is
// borrowed; the list keeps ownership.
APatient* Allpatients::AddPatient(std::unique_ptr<APatient> patient)
{
    patient->patients = this;
    patients.push_back(std::move(patient));
    return patients.back().get();
}

// This is a merge: patients and studies already in the list that have no row in this load stay. An
// exception ends it with false, and whatever was merged up to then remains.
bool Allpatients::OpenPatientListByGlobA(int monitorIndex, const MediaSourceInfo* mediaArg,
                                         const std::string& /*databaseFile*/,
                                         const std::vector<std::string>& serverOrder, const CObjID& patientFilter,
                                         bool allFacilities)
{
    try {
        // A null argument is replaced by a default MediaSourceInfo, so the code below can read its
        // members without a null test.
        const MediaSourceInfo media = mediaArg != nullptr ? *mediaArg : MediaSourceInfo{};
        GLOBAFile list;
        if (!list.LoadFromDB(monitorIndex, 0, patientFilter, CObjID(), true, allFacilities)) {
            VQ_LOG_TEXT(LOG_TRACE, "Allpatients::OpenPatientListByGlobA: No patients are loaded from the database.");
            return false;
        }
        const CDataFromINI* data = gDataFromINI;
        // Fetched once for the whole load; each study is then only looked up by its key.
        const std::set<std::string> unsent = list.GetStudiesWithNotSentFiles();
        for (GLOBAFile::Patient* record = list.GetFirstPatient(); record != nullptr;
             record = GLOBAFile::GetNextPatient(record)) {
            const CObjID identity = record->GetObjID();
            APatient* patient = FindPatient(identity, nullptr);
            if (patient == nullptr) {
                std::string patientFolder;
                std::string imageFolder;
                // Folders are worked out only for a patient that is new to the list; one found
                // keeps those it has. Without settings both folders stay empty.
                if (data != nullptr && !media.OnMedium) {
                    // The closing slash is added only when the cache folder could be determined.
                    // Patient data and images share this one folder.
                    if (CUtilities::GetCacheFolderChecked(data->GetImageDirectoryFullPath(), identity, patientFolder))
                        patientFolder += "/";
                    imageFolder = patientFolder;
                } else if (data != nullptr) {
                    // On a medium the two roots differ by direction: the export folders when not
                    // importing, the configured import folders when no medium folder is named,
                    // else the named folder itself. MediumPatientFolder then yields an empty path
                    // for an ID that gives no folder inside its root.
                    std::string root;
                    std::string imageRoot;
                    if (!media.Importing) {
                        root = data->GetCDExportDirectory();
                        imageRoot = data->GetCDExportImagePath();
                    } else if (media.MediumFolder.empty()) {
                        root = data->GetCDImportDirectory();
                        imageRoot = data->GetCDImportImagePath("");
                    } else {
                        root = media.MediumFolder;
                        imageRoot = data->GetCDImportImagePath(media.MediumFolder);
                    }
                    patientFolder = MediumPatientFolder(root, identity.GetUID());
                    imageFolder = MediumPatientFolder(imageRoot, identity.GetUID());
                }
                patient = AddPatient(std::make_unique<APatient>(identity, patientFolder, imageFolder,
                                                                media.OnMedium ? &media : nullptr));
            }
            // The name is taken unchanged only when the patient is not on a medium and the CCOW
            // link is active; otherwise it is put into display form.
            patient->PatientName =
                !media.OnMedium && IsCCOWLinkActive() ? record->PatientName : MakeNicePersonName(record->PatientName);
            patient->PatientSex = record->PatientSex;
            patient->PatientDOB = record->PatientDOB;
            patient->PatientSSN = record->PatientSSN;
            patient->PatientICN = record->PatientICN;

            // Counts the rows of this load, not the studies in the tree. If the patient already
            // holds A and the table delivers B and C, the text becomes "2".
            int count = 0;
            for (GLOBAFile::Study* row = record->GetFirstStudy(); row != nullptr; row = row->GetNextStudy(), ++count) {
                const CObjID studyId = row->GetObjID();
                AStudy* study = patient->FindStudy(studyId, nullptr);
                if (study == nullptr)
                    study = patient->AddStudy(std::make_unique<AStudy>());
                // The identity is written for a study that was found as well, so it ends up
                // exactly as the row has it.
                study->id = studyId;
                study->StudyDate = row->StudyDate;
                study->Modality = row->Modality;
                study->BodyPart = row->BodyPart;
                study->StudyDescription = row->StudyDescription;
                study->StudyStatus = row->StudyStatus;
                study->KeyImages = row->KeyImages;
                study->Reports = row->Reports;
                study->Orders = row->Orders;
                study->AccessionNumber = row->AccessionNumber;
                study->StudyTime = row->StudyTime;
                study->StudyImages = row->StudyImages;
                study->Priority = row->Priority;
                study->PowerModeStatus = row->PowerModeStatus;
                study->AETitle = row->AETitle;
                study->Location = row->Location;
                study->StudyArrivedDate = row->StudyArrivedDate;
                study->StudyLastUpdatedDate = row->StudyLastUpdatedDate;
                study->Radiologist = row->Radiologist;
                study->Physician = row->Physician;
                study->Comparison = row->Comparison;
                // "true" counts in any letter case; every other text, the empty one included,
                // gives false.
                study->UrgentActionNeeded = ToUpper(row->UrgentActionNeeded) == "TRUE";
                study->DiscordanceActionNeeded = ToUpper(row->DiscordanceActionNeeded) == "TRUE";
                study->DiscordanceCode = DiscordanceFromText(*row);
                study->Held = row->Held;
                study->StudyKey = row->StudyKey;
                // The mark is only set here, not cleared, so one from an earlier load outlives a
                // reload.
                if (unsent.count(GLOBAFile::NotSentKey(studyId)) != 0)
                    study->HasUnsentChanges = true;
            }
            patient->PatientStudyCount = StrFormat("%d", count);
        }
        // With fewer than two names there is no preference between servers, and copies are left
        // alone.
        if (serverOrder.size() > 1)
            RemoveStudiesOfOtherServers(serverOrder);
        return true;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in Allpatients::OpenPatientListByGlobA: %s", e.what());
        return false;
    }
}

void Allpatients::RemoveStudiesOfOtherServers(const std::vector<std::string>& serverOrder)
{
    // A patient's identity includes its server, so the copies of one study lie under the
    // patients of the different servers: the whole list is searched. A study whose copy was
    // removed no longer removes others.
    // The copies are found through their UID (letter case ignored), so that a long list is not
    // compared with itself study by study.
    std::unordered_map<std::string, std::vector<const AStudy*>> byUid;
    // Nothing may be erased while the copies are being marked, because this index and the set of
    // removed studies hold raw pointers into the lists.
    for (const auto& patient : patients)
        for (const auto& study : patient->studies)
            byUid[ToUpper(study->id.GetUID())].push_back(study.get());
    std::set<const AStudy*> removed;
    for (const std::string& nickname : serverOrder) {
        // Servers take their turn in order of preference. With the order A, B, C and a study held
        // by all three, A's copy marks those of B and C, which are then passed over in their own
        // turns. A copy from a server not in the order is marked too if a named server has the
        // study; copies held only by unnamed servers all stay.
        for (const auto& patient : patients) {
            for (const auto& study : patient->studies) {
                if (study->id.GetServerNick() != nickname || removed.count(study.get()) != 0)
                    continue;
                // The same UID at a different facility is not treated as a copy, so the facility
                // must match as well.
                for (const AStudy* other : byUid[ToUpper(study->id.GetUID())])
                    if (other->id.GetServerNick() != nickname &&
                        other->id.GetFacility().Equals(study->id.GetFacility()))
                        removed.insert(other);
            }
        }
    }
    if (removed.empty())
        return;
    std::set<const APatient*> emptied;
    for (const auto& patient : patients) {
        auto& studies = patient->studies;
        const std::size_t before = studies.size();
        studies.erase(std::remove_if(studies.begin(), studies.end(),
                                     [&](const auto& study) { return removed.count(study.get()) != 0; }),
                      studies.end());
        // A patient that lost nothing keeps its indexes. One that had no studies beforehand also
        // leaves here, so it is not taken for emptied and stays in the list.
        if (studies.size() == before)
            continue;
        // Erasing shifts positions, so the default is dropped, while the active index returns to 0
        // only when it lies past the end: with three studies, index 2 active and one removed, 2 >=
        // 2 resets it.
        patient->DefaultStudyIndex = -1;
        if (patient->ActiveStudyIndex >= static_cast<int>(studies.size()))
            patient->ActiveStudyIndex = 0;
        patient->PatientStudyCount = StrFormat("%d", static_cast<int>(studies.size()));
        if (studies.empty())
            emptied.insert(patient.get());
    }
    // A patient that only held copies delivered by another server goes with them.
    patients.erase(std::remove_if(patients.begin(), patients.end(),
                                  [&](const auto& patient) { return emptied.count(patient.get()) != 0; }),
                   patients.end());
}

// A study must pass every test in turn: its load state, the orders/reports pair, the held/urgent
// pair and the image count. The default 0x10F sets all four load state bits and 0x100 but no pair
// bit, so every load state from -1 to 4 is shown.
bool Allpatients::IsStudyShown(const AStudy* study, int loadState) const
{
    int stateBit = 0;
    switch (loadState) {
    case -1:
    case 0: stateBit = 0x01; break;
    case 1:
    case 4: stateBit = 0x02; break;
    case 2: stateBit = 0x04; break;
    case 3: stateBit = 0x08; break;
    default: return false;
    }
    const bool stateShown = (FilterFlags & stateBit) != 0;
    // Without a study only the load state can be judged, so its answer is final.
    if (study == nullptr || !stateShown)
        return stateShown;
    // Two conditions of one pair: either one when both bits are set, else each set one.
    const auto pairHolds = [&](int firstBit, bool first, int secondBit, bool second) {
        const bool firstSet = (FilterFlags & firstBit) != 0;
        const bool secondSet = (FilterFlags & secondBit) != 0;
        if (firstSet && secondSet)
            return first || second;
        // A condition whose bit is clear is not asked for, so with neither bit set the pair holds
        // for any study.
        return (!firstSet || first) && (!secondSet || second);
    };
    if (!pairHolds(0x10, study->Orders == "true", 0x20, study->Reports != "false"))
        return false;
    if (!pairHolds(0x40, !study->Held.empty(), 0x80, study->UrgentActionNeeded))
        return false;
    // An empty count means the number is not known and does not hide the study; "0" does, unless
    // 0x100 is set.
    if ((FilterFlags & 0x100) == 0 && !study->StudyImages.empty() && ParseInt(study->StudyImages) <= 0)
        return false;
    return true;
}

APatient* Allpatients::FindPatient(const CObjID& id, int* index) const
{
    return FindFirstIn(patients, index, [&](const APatient& patient) { return patient.id.Equals(id); });
}

APatient* Allpatients::FindPatientByServerAndID(const CObjID& id, int* index) const
{
    return FindFirstIn(patients, index, [&](const APatient& patient) {
        return patient.id.GetServerNick() == id.GetServerNick() && patient.id.GetUID() == id.GetUID();
    });
}

// The text is compared as given, so an empty key finds the first study whose own key is empty.
AStudy* Allpatients::FindStudyByKey(const std::string& studyKey) const
{
    for (const auto& patient : patients)
        for (const auto& study : patient->studies)
            if (study->StudyKey == studyKey)
                return study.get();
    return nullptr;
}

// All checks on the source come before the first change, so a rejected source leaves the list as
// it was. On success the target patient becomes the active one, even if it was already present.
AStudy* Allpatients::TargetStudyOf(ASeries* source)
{
    if (source == nullptr || source->study == nullptr || source->study->patient == nullptr)
        return nullptr;
    AStudy* sourceStudy = source->study;
    APatient* sourcePatient = sourceStudy->patient;
    if (sourcePatient->id.IsUIDEmpty() || sourceStudy->id.IsUIDEmpty() || source->SeriesInstanceUID.empty())
        return nullptr;
    int index = -1;
    // The facility is left out of this match, so a study from another site joins the patient
    // already listed for that server and ID.
    APatient* patient = FindPatientByServerAndID(sourcePatient->id, &index);
    if (patient == nullptr) {
        patient = AddPatient(sourcePatient->Clone(false));
        index = static_cast<int>(patients.size()) - 1;
    }
    ActivePatientIndex = index;
    AStudy* study = patient->FindStudy(sourceStudy->id, nullptr);
    if (study == nullptr) {
        // Numbering comes before cloning, so that the clone is made from a study that already has
        // its number.
        if (sourceStudy->StudyNumber < 1)
            RenumberStudies(sourceStudy);
        study = patient->AddStudy(sourceStudy->Clone(false));
        // Here the study comes from a facility other than that of the patient it was filed under,
        // so a clone of its own patient is kept with it. One already present is not replaced.
        if (study->id.GetFacility().NotEquals(patient->id.GetFacility()) && !study->SourcePatient)
            study->SourcePatient = sourcePatient->Clone(false);
    }
    return study;
}

ASeries* Allpatients::AddSeries(ASeries* source, bool allowDuplicate)
{
    try {
        AStudy* study = TargetStudyOf(source);
        if (study == nullptr)
            return nullptr;
        // With allowDuplicate the search is skipped and each call adds another series of the same
        // UID. TargetStudyOf has already ruled out a null source.
        ASeries* series = allowDuplicate ? nullptr : study->FindSeries(source->SeriesInstanceUID, nullptr);
        if (series == nullptr)
            series = study->AddSeries(source->Clone(false));
        // Images are matched by SOP instance UID: if the source has 1, 2 and 3 and the target 1
        // and 2, only 3 is cloned. An image whose clone is null is passed over.
        for (const auto& image : source->images)
            if (series->FindImage(image->ImageSopUID, nullptr) == nullptr)
                if (AImage* copy = image->Clone())
                    series->AddImage(std::unique_ptr<AImage>(copy));
        return series;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in Allpatients::AddSeries: %s", e.what());
        return nullptr;
    }
}

bool Allpatients::AddKeyImagesOfSeries(ASeries* source)
{
    try {
        AStudy* study = TargetStudyOf(source);
        if (study == nullptr)
            return false;
        ASeries* series = study->FindSeries(source->SeriesInstanceUID, nullptr);
        const bool created = series == nullptr;
        if (created)
            series = study->AddSeries(source->Clone(false));
        // Counts the key images found in the source, not the copies made, so the result is true
        // even when all of them were in the target before.
        int counted = 0;
        for (const auto& image : source->images) {
            if (!IsKeyImageOf(*source->study, image->ImageSopUID))
                continue;
            ++counted;
            if (series->FindImage(image->ImageSopUID, nullptr) == nullptr)
                if (AImage* copy = image->Clone())
                    series->AddImage(std::unique_ptr<AImage>(copy));
        }
        if (counted > 0)
            return true;
        // Only a series made here goes again: one found may be shown in windows.
        if (created) {
            auto& all = study->series;
            all.erase(std::find_if(all.begin(), all.end(), [&](const auto& one) { return one.get() == series; }));
        }
        // A patient or study that TargetStudyOf added stays, and so does the new
        // ActivePatientIndex.
        return false;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in Allpatients::AddKeyImagesOfSeries: %s", e.what());
        return false;
    }
}

// The returned pointer is the source itself and serves as a sign of success; the copy has to be
// looked up in the list. The first series that fails ends the call with null, and those copied
// before it remain.
AStudy* Allpatients::AddStudySeries(AStudy* source, bool allowDuplicate)
{
    if (source == nullptr || source->series.empty() || source->patient == nullptr)
        return nullptr;
    for (const auto& series : source->series)
        if (series == nullptr || AddSeries(series.get(), allowDuplicate) == nullptr)
            return nullptr;
    return source;
}
