#pragma once
// APatient: one patient of a patient list: its identity, demographic texts, its studies, the
// folders its files lie in, the default study to show first, the CCOW context values that
// describe it, and the loader that turns the series-list rows of one study (TEMP_GLOBB) into
// series and images. The list owns its patients; a patient owns its studies and its medium
// record. GUI thread only.

#include "foundation/ObjID.h"

#include <memory>
#include <string>
#include <vector>

class AImage;
class Allpatients;
class AStudy;
class AViewer;

// The CD/DVD medium a patient list comes from.
struct MediaSourceInfo {
    bool OnMedium = false;     // the frame is in DICOMDIR mode
    bool Importing = false;    // the medium is read as a source (not the export image being built)
    std::string MediumFolder;  // empty: the configured CD import directory
    bool Encrypted = false;
    // The key the medium's files are deciphered with: handed over at run time, kept in memory
    // only, never logged or shown.
    std::string DecryptionKeyText;
};

class APatient {
public:
    APatient();
    // Sets the identity and the two folders and copies the medium record when given.
    APatient(const CObjID& id, std::string patientFolder, std::string imageFolder,
             const MediaSourceInfo* media = nullptr);
    virtual ~APatient();
    APatient(const APatient&) = delete;
    APatient& operator=(const APatient&) = delete;

    // A new patient (the caller owns it, no list) with this one's identity, folders, medium
    // record and texts; with withStudies a copy of every study with its series.
    std::unique_ptr<APatient> Clone(bool withStudies) const;

    CObjID GetObjID() const { return id; }
    // True when the patient comes from a medium whose files are enciphered.
    bool HasEncryptedFiles() const { return MediaSource && MediaSource->Encrypted; }
    // The medium's key text; empty when the patient comes from no medium.
    std::string GetDecryptionKey() const { return MediaSource ? MediaSource->DecryptionKeyText : std::string(); }
    bool IsFromMedium() const { return MediaSource != nullptr; }

    // The checked cache folder of the identity under the image directory, with a trailing "/";
    // empty when the identity names no folder inside it.
    std::string GetPatientFolder() const;

    // Appends a study the patient then owns and sets its owner.
    AStudy* AddStudy(std::unique_ptr<AStudy> study);
    // The first study whose identity equals the given one; `index` (may be null) -1 when none.
    AStudy* FindStudy(const CObjID& studyId, int* index) const;
    // The index of the study a viewer shows; -1 for no viewer or a study of another patient.
    int FindStudyIndexOfViewer(const AViewer* viewer) const;
    // That study becomes the active one; false (no change) when it is not found.
    bool SetActiveStudyByViewer(const AViewer* viewer);

    // The study to show first: the latest date, then the latest time, then the later in the
    // list; -1 without studies, 0 when no study has a date. Kept once computed.
    int GetDefaultStudyIndex();
    // Builds the CCOW patient context for the configured search order; see the source.
    bool CCOWMakeValues(int searchOrder);

    // Builds the study's series and images from the monitor's TEMP_GLOBB rows joined with the
    // cached image attributes; a second run updates them in place. False for an empty UID.
    bool LoadStudySeriesFromGlobb(AStudy* study, int monitorIndex);
    bool LoadAllStudiesSeriesFromGlobb(int monitorIndex);
    bool AreAllStudiesInTempGlobb(int monitorIndex) const;

    // False when some study has no series; true otherwise, also without studies.
    bool AllStudiesHaveSeries() const;

    // Queries over the objects of a study, or of every study for a null one: some image is a
    // key object, presentation state or structured report; the *Local forms also need the
    // local file of every such object (and at least one of them).
    bool HasKeyObjects(const AStudy* study) const;
    bool HasPresentationStates(const AStudy* study) const;
    bool HasStructuredReports(const AStudy* study) const;
    bool AreKeyObjectsLocal(const AStudy* study) const;
    bool ArePresentationStatesLocal(const AStudy* study) const;
    bool AreStructuredReportsLocal(const AStudy* study) const;
    // True for a medium patient; otherwise false at the first presentation state whose local
    // file is missing (true when there is none).
    bool PresentationStateFilesComplete(const AStudy* study) const;
    // Some study's Orders text is exactly "true".
    bool HasOrders() const;

    // Apply operations (APatientObjects.cpp): load the study's objects of one kind (every
    // present file, or the given images' files) and hand each object not applied yet to the
    // study's images, once. The All forms visit every study. Key objects and presentation
    // states answer true; reports and attachments whether the study (studies) holds any.
    // A null study gives false.
    bool ApplyAllKeyObjects();
    bool ApplyKeyObjects(AStudy* study, const std::vector<AImage*>& images);
    bool ApplyKeyObject(AStudy* study, AImage* image);
    bool ApplyAllPresentationStates();
    bool ApplyPresentationStates(AStudy* study, const std::vector<AImage*>& images);
    bool ApplyPresentationState(AStudy* study, AImage* image);
    bool ApplyAllStructuredReports();
    bool ApplyStructuredReports(AStudy* study, const std::vector<AImage*>& images);
    bool ApplyStructuredReport(AStudy* study, AImage* image);
    // Only marks the attachments applied; the report view extracts them when it shows them.
    bool ApplyAttachments(AStudy* study, const std::vector<AImage*>& images);

    std::string CCOWValue;
    std::string CCOWKey;
    std::string CCOWValue2;
    std::string CCOWKey2;
    std::unique_ptr<unsigned char[]> ScratchBuffer;
    bool Flag1 = true;
    std::string PatientSex;
    std::string PatientDOB;
    std::string PatientName;
    std::string PatientStudyCount = "No Data";
    std::string PatientSSN;
    std::string PatientICN;
    std::string Text1;
    std::string Text2;
    std::string Text3;
    std::string Text4;
    bool Flag2 = false;
    int DefaultStudyIndex = -1;
    Allpatients* patients = nullptr;  // the owning list, not owned
    std::vector<std::unique_ptr<AStudy>> studies;
    int ActiveStudyIndex = 0;
    CObjID id;
    std::string Text5;
    std::string PatientFolder;  // ends in "/"
    std::string ImageFolder;
    std::string DatabaseFile;
    std::unique_ptr<MediaSourceInfo> MediaSource;
};

// Appends every image of the study whose object kind is `kind` to `present` when its local
// file exists, else to `missing`; false (nothing done) for a null study.
bool CollectStudyObjectsByKind(const AStudy* study, std::vector<AImage*>& present, std::vector<AImage*>& missing,
                               int kind);
