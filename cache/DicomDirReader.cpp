/*
 * Loads a DICOMDIR into a tree of patient, study, series and image records held in memory. The
 * constructor does the whole read: ReadFile walks the toolkit's record tree, and when that tree is
 * empty and the file carries one particular implementation version name, ReadRecords rebuilds the
 * levels from the order of the records. Both use the same Add methods, and CompleteFromImageFiles
 * then fills blank fields from the first image file of each series. Parents own their children,
 * while the owner pointers lead back up without owning. Pointers handed out by the getters are
 * borrowed and end with the tree.
 */
#include "cache/DicomDirReader.h"

#include "cache/MediumPath.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "imaging/DcmItemAccess.h"
#include "imaging/ToolkitLog.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdicdir.h"
#include "dcmtk/dcmdata/dcdirrec.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcmetinf.h"

#include <array>
#include <exception>
#include <memory>
#include <new>

namespace {

// Values above 4096 bytes stay in the file until asked for: a DICOMDIR read needs none of them.
// The toolkit's parser throws on some damaged files (a standard-library exception out of its
// value checks); such a file counts as one that does not load. Running out of memory is left
// to the caller.
OFCondition LoadDicomFile(DcmFileFormat& file, const std::string& path)
{
    try {
        // The transfer syntax is left for the toolkit to detect, and so is the question whether
        // the file has a meta header or is a bare data set.
        return file.loadFile(path.c_str(), EXS_Unknown, EGL_noChange, 4096, ERM_autoDetect);
    } catch (const std::bad_alloc&) {
        // std::bad_alloc derives from std::exception, so without this handler the next one would
        // report a lack of memory as a damaged file.
        throw;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in DicomDirReader::LoadDicomFile: %s", e.what());
        return EC_CorruptedData;
    }
}

std::unique_ptr<DcmDicomDir> OpenDicomDir(const std::string& path)
{
    try {
        // Null stands for an exception alone. A directory that the toolkit rejects without
        // throwing comes back as an object with its error set, which ReadFile checks separately.
        return std::make_unique<DcmDicomDir>(path.c_str());
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in DicomDirReader::OpenDicomDir: %s", e.what());
        return nullptr;
    }
}

std::string GetItemString(DcmItem& item, const DcmTagKey& tag)
{
    return DcmItemAccess(&item).GetString(tag);
}

bool IsImageLevel(E_DirRecType type)
{
    // Records of other kinds below a series, such as waveforms or RT doses, are not on this list
    // and get no entry in the tree.
    return type == ERT_Image || type == ERT_SRDocument || type == ERT_Presentation || type == ERT_KeyObjectDoc ||
           type == ERT_EncapDoc;
}

// True when the UID is `prefix` or begins with `prefix` and a point.
bool EqualsOrBegins(std::string_view uid, std::string_view prefix)
{
    // The point after the prefix keeps neighbouring numbers apart: the image prefix ending in
    // ".1.1.1" takes in ".1.1.1.2" but not ".1.1.11.1", which is a presentation state. The size
    // test comes first so that the index stays within the view.
    return uid == prefix || (uid.size() > prefix.size() && StartsWith(uid, prefix) && uid[prefix.size()] == '.');
}

// The file ID's non-empty values joined by "\"; false when a value would step out of the
// medium's folder or cut the path short (only dots, a "/" or a NUL).
bool ReadFileID(DcmItem& item, std::string& fileID)
{
    fileID.clear();
    const std::string raw = GetItemString(item, DCM_ReferencedFileID);
    std::size_t start = 0;
    // The bound is inclusive so that the last value is handled too; its end is raw.size(), which
    // moves start one past it and ends the loop. "DICOM\\IMG1" with an empty middle value becomes
    // "DICOM\IMG1", and "DICOM\..\IMG1" is refused at the second value. An absent file ID gives an
    // empty result and true.
    while (start <= raw.size()) {
        std::size_t end = raw.find('\\', start);
        if (end == std::string::npos)
            end = raw.size();
        const std::string_view value = std::string_view(raw).substr(start, end - start);
        start = end + 1;
        if (value.empty())
            continue;
        if (value.find_first_not_of('.') == std::string_view::npos || value.find('/') != std::string_view::npos ||
            value.find('\0') != std::string_view::npos)
            return false;
        if (!fileID.empty())
            fileID += '\\';
        fileID += value;
    }
    return true;
}

}  // namespace

DicomDirImageRecord* DicomDirSeriesRecord::GetImage(int index) const
{
    // The index is checked while still signed, so a negative one yields null instead of turning
    // into a huge size_t.
    return index >= 0 && index < GetImageCount() ? images[static_cast<std::size_t>(index)].get() : nullptr;
}

DicomDirSeriesRecord* DicomDirStudyRecord::GetSeries(int index) const
{
    return index >= 0 && index < GetSeriesCount() ? series[static_cast<std::size_t>(index)].get() : nullptr;
}

DicomDirStudyRecord* DicomDirPatientRecord::GetStudy(int index) const
{
    return index >= 0 && index < GetStudyCount() ? studies[static_cast<std::size_t>(index)].get() : nullptr;
}

DicomDirReader::DicomDirReader(const std::string& folder, const std::string& fileName) : folder_(folder)
{
    // Comes before the first load so that the toolkit's messages about this file reach the
    // program's log.
    ToolkitLog::RouteIntoLog();
    const std::string path = MediumFilePath(folder_, fileName);
    // An empty path counts as not read. After a failure halfway through ReadRecords the records
    // added so far stay in patients_, so isRead_, not the record count, tells whether the read
    // succeeded.
    isRead_ = !path.empty() && ReadFile(path);
}

DicomDirPatientRecord* DicomDirReader::GetRecord(int index) const
{
    return index >= 0 && index < GetRecordCount() ? patients_[static_cast<std::size_t>(index)].get() : nullptr;
}

void DicomDirReader::Clear()
{
    // Destroys the whole tree, and with it what the getters' pointers refer to; isRead_ keeps its
    // value.
    patients_.clear();
}

std::string DicomDirReader::RecordTypeForSopClass(std::string_view uid)
{
    static constexpr std::array<std::string_view, 9> kImagePrefixes = {
        "1.2.840.10008.5.1.4.1.1.1", "1.2.840.10008.5.1.4.1.1.2",  "1.2.840.10008.5.1.4.1.1.3",
        "1.2.840.10008.5.1.4.1.1.4", "1.2.840.10008.5.1.4.1.1.5",  "1.2.840.10008.5.1.4.1.1.6",
        "1.2.840.10008.5.1.4.1.1.7", "1.2.840.10008.5.1.4.1.1.12", "1.2.840.10008.5.1.4.1.1.20"};
    static constexpr std::array<std::string_view, 3> kLaterImagePrefixes = {
        "1.2.840.10008.5.1.4.1.1.128", "1.2.840.10008.5.1.4.1.1.129", "1.2.840.10008.5.1.4.1.1.481"};
    constexpr std::string_view kVisibleLight = "1.2.840.10008.5.1.4.1.1.77";
    constexpr std::string_view kStructuredReport = "1.2.840.10008.5.1.4.1.1.88";
    constexpr std::string_view kKeyObject = "1.2.840.10008.5.1.4.1.1.88.59";

    if (uid.empty())
        return "OT";
    for (const std::string_view prefix : kImagePrefixes) {
        if (EqualsOrBegins(uid, prefix))
            return "IM";
    }
    // The one excluded UID matches none of the later tests either and ends up as "OT".
    if (EqualsOrBegins(uid, kVisibleLight) && uid != "1.2.840.10008.5.1.4.1.1.77.1.5.3")
        return "IM";
    for (const std::string_view prefix : kLaterImagePrefixes) {
        if (EqualsOrBegins(uid, prefix))
            return "IM";
    }
    if (EqualsOrBegins(uid, "1.2.840.10008.5.1.4.1.1.11"))
        return "PS";
    // Has to precede the structured report test: the key object UID is the report prefix followed
    // by ".59" and would otherwise come out as "SR".
    if (uid == kKeyObject)
        return "KO";
    if (EqualsOrBegins(uid, kStructuredReport))
        return "SR";
    return "OT";
}

DicomDirPatientRecord* DicomDirReader::AddPatient(DcmItem& item)
{
    auto patient = std::make_unique<DicomDirPatientRecord>();
    patient->name = GetItemString(item, DCM_PatientName);
    patient->id = GetItemString(item, DCM_PatientID);
    patient->birthDate = MakeNiceDate(GetItemString(item, DCM_PatientBirthDate));
    patient->sex = GetItemString(item, DCM_PatientSex);
    // Records are appended without looking for an equal one, so a patient listed twice gets two
    // entries. Each record is a heap object of its own, which keeps the returned pointer and the
    // children's owner pointers valid when the container grows.
    patients_.push_back(std::move(patient));
    return patients_.back().get();
}

DicomDirStudyRecord* DicomDirReader::AddStudy(DicomDirPatientRecord& patient, DcmItem& item)
{
    auto study = std::make_unique<DicomDirStudyRecord>();
    study->studyInstanceUID = GetItemString(item, DCM_StudyInstanceUID);
    study->studyDate = MakeNiceDate(GetItemString(item, DCM_StudyDate));
    study->studyTime = GetItemString(item, DCM_StudyTime);
    study->accessionNumber = GetItemString(item, DCM_AccessionNumber);
    study->studyDescription = GetItemString(item, DCM_StudyDescription);
    // Set from the reference passed in, so the patient must already be in its final place on the
    // heap, as AddPatient leaves it.
    study->owner = &patient;
    patient.studies.push_back(std::move(study));
    return patient.studies.back().get();
}

DicomDirSeriesRecord* DicomDirReader::AddSeries(DicomDirStudyRecord& study, DcmItem& item)
{
    auto series = std::make_unique<DicomDirSeriesRecord>();
    series->seriesInstanceUID = GetItemString(item, DCM_SeriesInstanceUID);
    series->modality = GetItemString(item, DCM_Modality);
    series->bodyPart = GetItemString(item, DCM_BodyPartExamined);
    series->seriesDescription = GetItemString(item, DCM_SeriesDescription);
    series->owner = &study;
    study.series.push_back(std::move(series));
    return study.series.back().get();
}

void DicomDirReader::AddImage(DicomDirSeriesRecord& series, DcmItem& item)
{
    auto image = std::make_unique<DicomDirImageRecord>();
    // The check comes before anything else is filled in; on failure the new record is dropped and
    // the series goes on without it.
    if (!ReadFileID(item, image->referencedFileID)) {
        VQ_LOG(LOG_WARNING, "DicomDirReader: skipped a record whose file ID \"%s\" leaves the medium's folder",
               GetItemString(item, DCM_ReferencedFileID).c_str());
        return;
    }
    image->sopInstanceUID = GetItemString(item, DCM_SOPInstanceUID);
    // Directory records usually name the instance and its class in the "referenced ... in file"
    // attributes. The plain attributes win when present, and these fill the gap.
    if (image->sopInstanceUID.empty())
        image->sopInstanceUID = GetItemString(item, DCM_ReferencedSOPInstanceUIDInFile);
    image->sopClassUID = GetItemString(item, DCM_SOPClassUID);
    if (image->sopClassUID.empty())
        image->sopClassUID = GetItemString(item, DCM_ReferencedSOPClassUIDInFile);
    image->transferSyntaxUID = GetItemString(item, DCM_ReferencedTransferSyntaxUIDInFile);
    image->owner = &series;

    // The study's flags follow from the SOP class, not from the type of the directory record. They
    // are reached through series.owner, which AddSeries has to have set.
    const std::string kind = RecordTypeForSopClass(image->sopClassUID);
    if (kind == "KO")
        series.owner->hasKeyObject = true;
    else if (kind == "SR")
        series.owner->hasStructuredReport = true;
    series.images.push_back(std::move(image));
}

bool DicomDirReader::ReadFile(const std::string& path)
{
    {
        // This trial load filters out missing and damaged files, because DcmDicomDir starts a new,
        // empty directory when its file does not load, and that would pass for a DICOMDIR without
        // patients. The block releases the first copy before the file is opened again.
        DcmFileFormat file;
        if (LoadDicomFile(file, path).bad())
            return false;
    }
    const std::unique_ptr<DcmDicomDir> dicomDir = OpenDicomDir(path);
    if (dicomDir == nullptr)
        return false;
    DcmFileFormat& dirFile = dicomDir->getDirFileFormat();
    if (dirFile.error().bad())
        return false;

    DcmDirectoryRecord& root = dicomDir->getRootRecord();
    // Counts children of every type, so a root that holds records but no patient still takes the
    // normal way out below and counts as read.
    const unsigned long rootCount = root.cardSub();
    // Children by their successor: the toolkit's index access walks the list from its start.
    for (DcmDirectoryRecord* patientItem = root.nextSub(nullptr); patientItem != nullptr;
         patientItem = root.nextSub(patientItem)) {
        // A record of an unexpected type is passed over together with everything below it; the
        // same holds at the study and series levels.
        if (patientItem->getRecordType() != ERT_Patient)
            continue;
        DicomDirPatientRecord* patient = AddPatient(*patientItem);
        for (DcmDirectoryRecord* studyItem = patientItem->nextSub(nullptr); studyItem != nullptr;
             studyItem = patientItem->nextSub(studyItem)) {
            if (studyItem->getRecordType() != ERT_Study)
                continue;
            DicomDirStudyRecord* study = AddStudy(*patient, *studyItem);
            for (DcmDirectoryRecord* seriesItem = studyItem->nextSub(nullptr); seriesItem != nullptr;
                 seriesItem = studyItem->nextSub(seriesItem)) {
                if (seriesItem->getRecordType() != ERT_Series)
                    continue;
                DicomDirSeriesRecord* series = AddSeries(*study, *seriesItem);
                for (DcmDirectoryRecord* imageItem = seriesItem->nextSub(nullptr); imageItem != nullptr;
                     imageItem = seriesItem->nextSub(imageItem)) {
                    if (IsImageLevel(imageItem->getRecordType()))
                        AddImage(*series, *imageItem);
                }
            }
        }
    }
    if (rootCount > 0) {
        // The result is ignored on purpose of the flow: the tree is usable without the extra
        // fields, so an image file that cannot be opened does not fail the read.
        CompleteFromImageFiles();
        return true;
    }

    // No tree: the offsets may be unusable. Media of our own makers are then read record by record.
    const std::string version = DcmItemAccess(dirFile.getMetaInfo()).GetString(DCM_ImplementationVersionName);
    if (EqualsNoCase(version, "VOSTMODOCT96"))
        return ReadRecords(path);
    // With no children under the root, patients_ is empty here and there is nothing to complete; a
    // directory without records counts as read.
    CompleteFromImageFiles();
    return true;
}

bool DicomDirReader::ReadRecords(const std::string& path)
{
    DcmFileFormat file;
    if (LoadDicomFile(file, path).bad())
        return false;
    DcmSequenceOfItems* records = DcmItemAccess(file.getDataset()).FindSequence(DCM_DirectoryRecordSequence);
    if (records == nullptr)
        return false;

    // The depth of the last record taken: 1 patient, 2 study, 3 series, 4 image. It guards the
    // back() calls below, which are undefined on an empty container. After a second PATIENT it
    // returns to 1, so a SERIES that follows directly is refused instead of reaching into a
    // patient without studies.
    int level = 0;
    const unsigned long count = records->card();
    DcmObject* previous = nullptr;  // by successor, as in the tree walk
    for (unsigned long i = 0; i < count; ++i) {
        // A null previous asks for the first item. A null result, or an element that is not an
        // item, before count is reached ends the read as failed.
        DcmItem* item = dynamic_cast<DcmItem*>(records->nextInContainer(previous));
        if (item == nullptr)
            return false;
        previous = item;
        const std::string type = GetItemString(*item, DCM_DirectoryRecordType);
        // The type is searched for as a substring, so padding around the word does no harm. A type
        // that matches no branch is skipped and leaves the level as it was.
        if (type.find("PATIENT") != std::string::npos) {
            AddPatient(*item);
            level = 1;
        } else if (type.find("STUDY") != std::string::npos) {
            if (level < 1)
                return false;
            AddStudy(*patients_.back(), *item);
            level = 2;
        } else if (type.find("SERIES") != std::string::npos) {
            if (level < 2)
                return false;
            AddSeries(*patients_.back()->studies.back(), *item);
            level = 3;
        } else if (type.find("IMAGE") != std::string::npos || type.find("SR DOCUMENT") != std::string::npos ||
                   type.find("KEY OBJECT") != std::string::npos || type.find("PRESENTATION") != std::string::npos ||
                   type.find("ENCAP DOC") != std::string::npos) {
            if (level < 3)
                return false;
            AddImage(*patients_.back()->studies.back()->series.back(), *item);
            // Level 4 passes all the checks above, so another image, a new series or a new study
            // may follow, each attached to the latest parent.
            level = 4;
        }
    }
    CompleteFromImageFiles();
    return true;
}

bool DicomDirReader::CompleteFromImageFiles()
{
    for (const auto& patient : patients_) {
        for (const auto& study : patient->studies) {
            for (const auto& series : study->series) {
                // One file stands for the whole series. If the second of three series has an
                // unreadable file, the first is completed and the third keeps what the directory
                // gave.
                if (series->images.empty())
                    continue;
                // Only files inside the medium's folder are opened; one that cannot be ends the pass.
                const std::string path = MediumFilePath(folder_, series->images.front()->referencedFileID);
                DcmFileFormat file;
                if (path.empty() || LoadDicomFile(file, path).bad())
                    return false;
                DcmItem& data = *file.getDataset();
                // Values from the directory take precedence; the file supplies those left blank.
                // The study's fields are filled by the first of its series whose file has them,
                // and AddStudy does not set the referring physician, so that one comes from here.
                if (series->modality.empty())
                    series->modality = GetItemString(data, DCM_Modality);
                if (series->bodyPart.empty())
                    series->bodyPart = GetItemString(data, DCM_BodyPartExamined);
                if (study->referringPhysician.empty())
                    study->referringPhysician = GetItemString(data, DCM_ReferringPhysicianName);
                if (study->studyDescription.empty())
                    study->studyDescription = GetItemString(data, DCM_StudyDescription);
            }
        }
    }
    return true;
}
