#pragma once
// Reads the DICOMDIR of a medium (a CD, a DVD or a folder laid out like one) into a tree of
// patient, study, series and image records, from which the DICOMDIR session makes its study
// and series lists. The reader only reads: the toolkit's objects live inside one read, and no
// file is written or kept open. Texts are the bytes the DICOMDIR holds.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class DcmItem;
struct DicomDirPatientRecord;
struct DicomDirStudyRecord;
struct DicomDirSeriesRecord;

struct DicomDirImageRecord {
    // (0004,1500) with its non-empty values joined by "\"; relative to the reader's folder
    // (turn it into a path with MediumFilePath).
    std::string referencedFileID;
    std::string sopInstanceUID;     // (0008,0018), else (0004,1511)
    std::string sopClassUID;        // (0008,0016), else (0004,1510)
    std::string transferSyntaxUID;  // (0004,1512)
    DicomDirSeriesRecord* owner = nullptr;
};

struct DicomDirSeriesRecord {
    std::string seriesInstanceUID;
    std::string modality;  // filled from the series' first image when the record has none
    std::string bodyPart;  // (0018,0015), likewise
    std::string seriesDescription;
    DicomDirStudyRecord* owner = nullptr;
    std::vector<std::unique_ptr<DicomDirImageRecord>> images;

    int GetImageCount() const { return static_cast<int>(images.size()); }
    DicomDirImageRecord* GetImage(int index) const;
};

struct DicomDirStudyRecord {
    std::string studyInstanceUID;
    std::string studyDate;  // month/day/year, "N-A" when missing
    std::string studyTime;  // as stored
    std::string accessionNumber;
    std::string referringPhysician;  // only from an image file
    std::string studyDescription;    // from an image file when the record has none
    bool hasKeyObject = false;
    bool hasStructuredReport = false;
    DicomDirPatientRecord* owner = nullptr;
    std::vector<std::unique_ptr<DicomDirSeriesRecord>> series;

    int GetSeriesCount() const { return static_cast<int>(series.size()); }
    DicomDirSeriesRecord* GetSeries(int index) const;
};

struct DicomDirPatientRecord {
    std::string name;
    std::string id;
    std::string birthDate;  // month/day/year, "N-A" when missing
    std::string sex;
    std::vector<std::unique_ptr<DicomDirStudyRecord>> studies;

    int GetStudyCount() const { return static_cast<int>(studies.size()); }
    DicomDirStudyRecord* GetStudy(int index) const;
};

class DicomDirReader {
public:
    // Reads folder + "/" + fileName at once; IsRead tells whether it could.
    DicomDirReader(const std::string& folder, const std::string& fileName);
    DicomDirReader(const DicomDirReader&) = delete;
    DicomDirReader& operator=(const DicomDirReader&) = delete;

    bool IsRead() const { return isRead_; }
    const std::string& GetFolder() const { return folder_; }

    int GetRecordCount() const { return static_cast<int>(patients_.size()); }
    // The patient at the index, or null outside 0 .. count - 1.
    DicomDirPatientRecord* GetRecord(int index) const;

    // The kind of object of a SOP class: "IM", "PS", "SR", "KO" or "OT".
    static std::string RecordTypeForSopClass(std::string_view sopClassUID);

    // Deletes every record.
    void Clear();

private:
    bool ReadFile(const std::string& path);
    bool ReadRecords(const std::string& path);
    bool CompleteFromImageFiles();

    DicomDirPatientRecord* AddPatient(DcmItem& item);
    DicomDirStudyRecord* AddStudy(DicomDirPatientRecord& patient, DcmItem& item);
    DicomDirSeriesRecord* AddSeries(DicomDirStudyRecord& study, DcmItem& item);
    void AddImage(DicomDirSeriesRecord& series, DcmItem& item);

    std::string folder_;
    std::vector<std::unique_ptr<DicomDirPatientRecord>> patients_;
    bool isRead_ = false;
};
