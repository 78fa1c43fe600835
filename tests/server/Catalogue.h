#pragma once
// The archive's holdings, read once from a folder of DICOM files: patients, their studies,
// each study's series and objects (images, key objects, presentation states, reports).

#include <filesystem>
#include <string>
#include <vector>

namespace vqserver {

struct CatalogueObject {
    std::filesystem::path file;
    std::string objectName;  // "<study UID>/<modality>.<SOP instance UID>.dcm": what requests name
    std::string sopInstanceUID;
    std::string sopClassUID;
    int kind = 0;  // 1 image, 2 key object, 3 presentation state, 4 report, 5 document, 0 other
    std::string instanceNumber;
    std::string imageOrientation;
    std::string imagePosition;
    std::string pixelSpacing;
    std::string imagerPixelSpacing;
    std::string spacingBetweenSlices;
    std::string sliceThickness;
    std::string frameOfReferenceUID;
    std::string sliceLocation;
    std::string bitsStored;
};

struct CatalogueSeries {
    std::string seriesUID;
    std::string description;
    std::string modality;
    std::vector<CatalogueObject> objects;
};

struct CatalogueStudy {
    std::string studyUID;
    std::string patientID;
    std::string date;
    std::string time;
    std::string description;
    std::string accessionNumber;
    std::string bodyPart;
    std::string referringPhysician;
    std::vector<CatalogueSeries> series;

    std::string Modalities() const;  // the series' modalities, each once, joined by "\"
    int ImageCount() const;
    bool HasKind(int kind) const;
};

struct CataloguePatient {
    std::string patientID;
    std::string name;
    std::string sex;
    std::string birthDate;
    std::vector<std::string> studyUIDs;
};

class Catalogue {
public:
    // Reads every DICOM file under folder (sorted by path). Files without a study or SOP
    // instance UID, media directories and second copies of a SOP instance are left out and
    // named in Skipped(). A patient without an ID gets the stand-in "NOID-<n>".
    static Catalogue Read(const std::filesystem::path& folder);
    // The same over several folders, in their order (a SOP instance in two of them counts once).
    static Catalogue Read(const std::vector<std::filesystem::path>& folders);

    const std::vector<CataloguePatient>& Patients() const { return patients_; }
    const std::vector<CatalogueStudy>& Studies() const { return studies_; }
    const std::vector<std::string>& Skipped() const { return skipped_; }

    const CatalogueStudy* FindStudy(const std::string& studyUID) const;
    const CataloguePatient* FindPatient(const std::string& patientID) const;
    const CatalogueObject* FindObject(const std::string& objectName) const;
    const CatalogueObject* FindObjectBySop(const std::string& sopInstanceUID) const;
    std::size_t ObjectCount() const;

private:
    template <class Predicate>
    const CatalogueObject* FirstObject(Predicate matches) const;

    std::vector<CataloguePatient> patients_;
    std::vector<CatalogueStudy> studies_;
    std::vector<std::string> skipped_;
};

// Kind of a SOP class for the series list (1 image, 2 key object, 3 presentation state,
// 4 report, 5 document, 0 other).
int ObjectKindOfClass(const std::string& sopClassUID);

}  // namespace vqserver
