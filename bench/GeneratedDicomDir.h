/*
 * Builds a DICOMDIR in memory and writes it out as one file. WriteGeneratedDicomDir runs four
 * nested loops over patients, studies, series and images; AddRecord hangs each record below its
 * parent, and Put fills in its string values. These values are constants or come from the loop
 * counters, so equal shapes give equal records.
 */
#pragma once
// A DICOMDIR of generated records, written with the toolkit's DICOMDIR classes, for the
// benchmarks that read media. It names image files that are not there: the readers' completion
// pass ends at the first series.

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcdicdir.h"
#include "dcmtk/dcmdata/dcdirrec.h"
#include "dcmtk/dcmdata/dcuid.h"

#include <cstdio>
#include <string>

namespace benchmedia {

// The counts multiply down the levels: 2 patients, 3 studies, 4 series and 5 images make 2 + 6 +
// 24 + 120 = 152 records. A zero leaves out its own level and those below it, so the default shape
// has no records.
struct DicomDirShape {
    int patients = 0;
    int studies = 0;  // per patient
    int series = 0;   // per study
    int images = 0;   // per series
};

inline DcmDirectoryRecord* AddRecord(DcmDirectoryRecord& parent, E_DirRecType type)
{
    // No referenced file or source file is named, so the toolkit has no image to open; the file ID
    // is put in later as a plain string.
    auto* record = new DcmDirectoryRecord(type, nullptr, OFFilename());
    // The parent takes ownership here. Callers must not delete the returned record, and it is
    // valid only as long as the DICOMDIR object.
    parent.insertSub(record);
    return record;
}

inline void Put(DcmDirectoryRecord* record, const DcmTagKey& tag, const std::string& value)
{
    // The toolkit copies the characters, so passing a temporary string is enough.
    record->putAndInsertString(tag, value.c_str());
}

// Writes <folder>/DICOMDIR; false when the toolkit cannot write it.
inline bool WriteGeneratedDicomDir(const std::string& folder, const DicomDirShape& shape)
{
    DcmDicomDir dir((folder + "/DICOMDIR").c_str(), "BENCH");
    const std::string root = "1.2.826.0.1.3680043.2.1143.";
    for (int p = 0; p < shape.patients; ++p) {
        DcmDirectoryRecord* patient = AddRecord(dir.getRootRecord(), ERT_Patient);
        Put(patient, DCM_PatientName, "Bench^Patient^" + std::to_string(p));
        // The offset keeps the IDs at equal length for up to 900000 patients: patient 7 becomes
        // BP100007.
        Put(patient, DCM_PatientID, "BP" + std::to_string(100000 + p));
        Put(patient, DCM_PatientBirthDate, "19600101");
        Put(patient, DCM_PatientSex, "O");
        for (int s = 0; s < shape.studies; ++s) {
            const std::string study = root + std::to_string(p) + "." + std::to_string(s);
            DcmDirectoryRecord* studyRecord = AddRecord(*patient, ERT_Study);
            Put(studyRecord, DCM_StudyInstanceUID, study);
            Put(studyRecord, DCM_StudyDate, "20240229");
            Put(studyRecord, DCM_StudyTime, "101500");
            // Numbered across patients, so no two studies share a number: with 3 studies each,
            // patient 2 and study 1 give ACC7.
            Put(studyRecord, DCM_AccessionNumber, "ACC" + std::to_string(p * shape.studies + s));
            Put(studyRecord, DCM_StudyDescription, "CT CHEST WITH CONTRAST");
            for (int r = 0; r < shape.series; ++r) {
                const std::string series = study + "." + std::to_string(r);
                DcmDirectoryRecord* seriesRecord = AddRecord(*studyRecord, ERT_Series);
                Put(seriesRecord, DCM_SeriesInstanceUID, series);
                Put(seriesRecord, DCM_Modality, "CT");
                Put(seriesRecord, DCM_SeriesNumber, std::to_string(r + 1));
                for (int i = 0; i < shape.images; ++i) {
                    DcmDirectoryRecord* image = AddRecord(*seriesRecord, ERT_Image);
                    char fileID[64];
                    // The doubled backslash is one character in the result, the separator between
                    // the parts of a DICOM file ID. For p = 1, s = 2, r = 0, i = 4 the text is
                    // P00001\S02\R00\I004.
                    std::snprintf(fileID, sizeof fileID, "P%05d\\S%02d\\R%02d\\I%03d", p, s, r, i);
                    Put(image, DCM_ReferencedFileID, fileID);
                    Put(image, DCM_ReferencedSOPClassUIDInFile, UID_CTImageStorage);
                    Put(image, DCM_ReferencedSOPInstanceUIDInFile, series + "." + std::to_string(i));
                    Put(image, DCM_ReferencedTransferSyntaxUIDInFile, UID_LittleEndianExplicitTransferSyntax);
                    Put(image, DCM_InstanceNumber, std::to_string(i + 1));
                }
            }
        }
    }
    // The records reach the disk only with this call, and its condition is the one result that the
    // caller gets.
    return dir.write(EXS_LittleEndianExplicit, EET_UndefinedLength, EGL_withoutGL).good();
}

}  // namespace benchmedia
