/*
 * Builds an in-memory index of DICOM files, grouped as patients, studies, series and objects, and
 * answers lookups on it. Read does the work in two passes: it lists and sorts the files of each
 * folder, then loads them one at a time and files each under its study and series, creating those
 * on first sight. Because the first file seen supplies the study, patient and series fields, file
 * order decides the result. The lookups are linear scans that return pointers into the catalogue's
 * own vectors, so a pointer must not outlive the catalogue it came from.
 */
#include "tests/server/Catalogue.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <algorithm>
#include <map>
#include <set>

namespace vqserver {

namespace {

// Multi-valued attributes come back whole, joined by backslashes, so a pixel spacing reads like
// "0.5\0.5". An absent attribute gives an empty string, which callers treat the same as an empty
// value.
std::string Text(DcmItem* item, const DcmTagKey& tag)
{
    OFString value;
    if (item->findAndGetOFStringArray(tag, value).good())
        return std::string(value.c_str());
    return {};
}

// The object attributes the series list carries, read as they stand in the file.
const std::pair<std::string CatalogueObject::*, DcmTagKey> kObjectFields[] = {
    {&CatalogueObject::instanceNumber, DCM_InstanceNumber},
    {&CatalogueObject::imageOrientation, DCM_ImageOrientationPatient},
    {&CatalogueObject::imagePosition, DCM_ImagePositionPatient},
    {&CatalogueObject::pixelSpacing, DCM_PixelSpacing},
    {&CatalogueObject::imagerPixelSpacing, DCM_ImagerPixelSpacing},
    {&CatalogueObject::spacingBetweenSlices, DCM_SpacingBetweenSlices},
    {&CatalogueObject::sliceThickness, DCM_SliceThickness},
    {&CatalogueObject::frameOfReferenceUID, DCM_FrameOfReferenceUID},
    {&CatalogueObject::sliceLocation, DCM_SliceLocation},
    {&CatalogueObject::bitsStored, DCM_BitsStored},
};

// A text shorter than the prefix compares unequal, so it needs no length check.
bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// The order of tests matters: the key object class itself lies under "88.", so it must be matched
// before the report test. Whatever else sits under the storage root falls through to 1, and UIDs
// outside the root give 0.
int ObjectKindOfClass(const std::string& uid)
{
    const std::string root = "1.2.840.10008.5.1.4.1.1.";
    if (uid == UID_KeyObjectSelectionDocumentStorage)
        return 2;
    if (StartsWith(uid, root + "11."))
        return 3;
    if (StartsWith(uid, root + "88.") || StartsWith(uid, root + "481."))
        return 4;
    if (StartsWith(uid, root + "104."))
        return 5;
    if (StartsWith(uid, root))
        return 1;
    return 0;
}

std::string CatalogueStudy::Modalities() const
{
    std::string joined;
    std::set<std::string> seen;
    for (const CatalogueSeries& s : series) {
        // insert().second is false for a modality already seen, so series CT, SR, CT give "CT\SR",
        // in order of first appearance.
        if (s.modality.empty() || !seen.insert(s.modality).second)
            continue;
        if (!joined.empty())
            joined += '\\';
        joined += s.modality;
    }
    return joined;
}

int CatalogueStudy::ImageCount() const
{
    int n = 0;
    for (const CatalogueSeries& s : series)
        n += static_cast<int>(
            std::count_if(s.objects.begin(), s.objects.end(), [](const CatalogueObject& o) { return o.kind == 1; }));
    return n;
}

bool CatalogueStudy::HasKind(int kind) const
{
    for (const CatalogueSeries& s : series) {
        for (const CatalogueObject& o : s.objects) {
            if (o.kind == kind)
                return true;
        }
    }
    return false;
}

Catalogue Catalogue::Read(const std::filesystem::path& folder)
{
    return Read(std::vector<std::filesystem::path>{folder});
}

Catalogue Catalogue::Read(const std::vector<std::filesystem::path>& folders)
{
    Catalogue catalogue;
    // Each file with the folder it is named relative to.
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> listed;
    for (const std::filesystem::path& folder : folders) {
        // Files are sorted within one folder at a time, which keeps the caller's folder order as
        // the outer order.
        std::vector<std::filesystem::path> files;
        // With an error code instead of exceptions, a folder that cannot be opened adds no files,
        // and a walk that breaks off keeps what it had found.
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_regular_file(ec))
                files.push_back(it->path());
        }
        std::sort(files.begin(), files.end());
        for (std::filesystem::path& file : files)
            listed.emplace_back(std::move(file), folder);
    }

    // Shared by all folders, so the first copy in listing order wins across them too.
    std::set<std::string> seenSops;
    std::map<std::string, std::string> standInIds;  // study UID -> stand-in patient ID
    for (const auto& [file, folder] : listed) {
        const std::string ext = file.extension().string();
        // These companion files are passed over without an entry in skipped_. The comparison is
        // case-sensitive.
        if (ext == ".md" || ext == ".png" || ext == ".xml" || ext == ".txt")
            continue;
        DcmFileFormat format;
        // EXS_Unknown lets DCMTK detect the transfer syntax, and values longer than 4096 bytes,
        // such as pixel data, stay on disk. A file that fails to load leaves no entry in skipped_.
        if (format.loadFile(file.c_str(), EXS_Unknown, EGL_noChange, 4096).bad())
            continue;
        // The dataset belongs to format and is gone after this iteration, so the strings are
        // copied out.
        DcmDataset* ds = format.getDataset();
        const std::string rel = std::filesystem::relative(file, folder).string();
        const std::string studyUID = Text(ds, DCM_StudyInstanceUID);
        const std::string sopUID = Text(ds, DCM_SOPInstanceUID);
        const std::string classUID = Text(ds, DCM_SOPClassUID);
        if (studyUID.empty() || sopUID.empty() || classUID.empty()) {
            catalogue.skipped_.push_back(rel + ": no study, SOP instance or SOP class UID");
            continue;
        }
        if (!seenSops.insert(sopUID).second) {
            catalogue.skipped_.push_back(rel + ": second copy of SOP instance " + sopUID);
            continue;
        }
        std::string patientID = Text(ds, DCM_PatientID);
        if (patientID.empty()) {
            auto [it, added] = standInIds.emplace(studyUID, "NOID-" + std::to_string(standInIds.size() + 1));
            patientID = it->second;
        }

        auto study = std::find_if(catalogue.studies_.begin(), catalogue.studies_.end(),
                                  [&](const CatalogueStudy& s) { return s.studyUID == studyUID; });
        if (study == catalogue.studies_.end()) {
            CatalogueStudy s;
            s.studyUID = studyUID;
            s.patientID = patientID;
            s.date = Text(ds, DCM_StudyDate);
            s.time = Text(ds, DCM_StudyTime);
            s.description = Text(ds, DCM_StudyDescription);
            s.accessionNumber = Text(ds, DCM_AccessionNumber);
            s.bodyPart = Text(ds, DCM_BodyPartExamined);
            s.referringPhysician = Text(ds, DCM_ReferringPhysicianName);
            catalogue.studies_.push_back(std::move(s));
            // push_back may move the vector's storage, so the iterator is taken anew.
            study = catalogue.studies_.end() - 1;

            // The patient is looked up only when a study is new, so each study UID is added to a
            // patient once.
            auto patient = std::find_if(catalogue.patients_.begin(), catalogue.patients_.end(),
                                        [&](const CataloguePatient& p) { return p.patientID == patientID; });
            if (patient == catalogue.patients_.end()) {
                CataloguePatient p;
                p.patientID = patientID;
                p.name = Text(ds, DCM_PatientName);
                p.sex = Text(ds, DCM_PatientSex);
                p.birthDate = Text(ds, DCM_PatientBirthDate);
                catalogue.patients_.push_back(std::move(p));
                patient = catalogue.patients_.end() - 1;
            }
            patient->studyUIDs.push_back(studyUID);
        }

        const std::string seriesUID = Text(ds, DCM_SeriesInstanceUID);
        auto series = std::find_if(study->series.begin(), study->series.end(),
                                   [&](const CatalogueSeries& s) { return s.seriesUID == seriesUID; });
        if (series == study->series.end()) {
            CatalogueSeries s;
            // An object without a series UID gets a series of its own: SOP instance 1.2.3 yields
            // series 1.2.3.0. Stored UIDs are thus never empty, and the search above cannot match
            // an empty one.
            s.seriesUID = seriesUID.empty() ? sopUID + ".0" : seriesUID;
            s.description = Text(ds, DCM_SeriesDescription);
            s.modality = Text(ds, DCM_Modality);
            study->series.push_back(std::move(s));
            series = study->series.end() - 1;
        }

        CatalogueObject o;
        o.file = file;
        o.sopInstanceUID = sopUID;
        o.sopClassUID = classUID;
        o.kind = ObjectKindOfClass(classUID);
        // The series' modality is used, not the file's, so the names within a series agree. "OT"
        // goes only into the name; the series keeps its empty modality.
        const std::string modality = series->modality.empty() ? std::string("OT") : series->modality;
        o.objectName = studyUID + "/" + modality + "." + sopUID + ".dcm";
        // Each table entry pairs a member pointer with its tag, so a further string attribute
        // needs only a member and a table row.
        for (const auto& [field, tag] : kObjectFields)
            o.*field = Text(ds, tag);
        series->objects.push_back(std::move(o));
    }
    return catalogue;
}

const CatalogueStudy* Catalogue::FindStudy(const std::string& studyUID) const
{
    for (const CatalogueStudy& s : studies_) {
        if (s.studyUID == studyUID)
            return &s;
    }
    return nullptr;
}

const CataloguePatient* Catalogue::FindPatient(const std::string& patientID) const
{
    for (const CataloguePatient& p : patients_) {
        if (p.patientID == patientID)
            return &p;
    }
    return nullptr;
}

// Walks studies, series and objects in stored order and stops at the first match, or returns null
// when there is none.
template <class Predicate>
const CatalogueObject* Catalogue::FirstObject(Predicate matches) const
{
    for (const CatalogueStudy& s : studies_) {
        for (const CatalogueSeries& se : s.series) {
            for (const CatalogueObject& o : se.objects) {
                if (matches(o))
                    return &o;
            }
        }
    }
    return nullptr;
}

const CatalogueObject* Catalogue::FindObject(const std::string& objectName) const
{
    return FirstObject([&](const CatalogueObject& o) { return o.objectName == objectName; });
}

const CatalogueObject* Catalogue::FindObjectBySop(const std::string& sopInstanceUID) const
{
    return FirstObject([&](const CatalogueObject& o) { return o.sopInstanceUID == sopInstanceUID; });
}

std::size_t Catalogue::ObjectCount() const
{
    std::size_t n = 0;
    // The predicate counts and refuses every object, so the walk never stops early.
    FirstObject([&n](const CatalogueObject&) {
        ++n;
        return false;
    });
    return n;
}

}  // namespace vqserver
